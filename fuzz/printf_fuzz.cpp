// ctest-labels: core
// The printf engine with format strings from the fuzzer. The arguments are fixed and plentiful: every
// integer or pointer slot holds a pointer to a valid text (so %s and %J always have one), and there
// are more slots than the conversions a kept input can ask for, so no conversion reads past them.
#include <llib/core/lstring.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each conversion takes at most 24 bytes of the stacked arguments (a 16-byte long double plus its
// alignment); 240 pointer arguments cover kMaxConversions with room to spare.
constexpr size_t kMaxConversions = 64;

const char kText[] = "text \"with\" \\ escapes\x01 and \xc3\xa9\xe2\x82\xac";

#define P kText
#define P10 P, P, P, P, P, P, P, P, P, P
#define P80 P10, P10, P10, P10, P10, P10, P10, P10
#define ARGS 1.5, -2.25, 3e300, 4e-300, 0.0, -0.0, 7.0, 8.5, P80, P80, P80

void Check(bool ok) {
    if (!ok) std::abort();
}

void Run(const char* format) {
    // A fixed 260-byte string: at most 259 characters, terminated.
    LStringShortTemplate<char> fixed;
    size_t n = fixed.sprintf(format, ARGS);
    Check(n <= 259 && std::strlen(fixed.data) == n);

    // A growable string, replaced and then added to.
    LStringLongTemplate<char> grow("seed");
    size_t g = grow.sprintf(format, ARGS);
    Check(g == grow.len && g < grow.capacity && std::strlen(grow.c_str()) == g);
    size_t a = grow.tsprintfappend(format, ARGS);
    Check(a == 2 * g && std::strlen(grow.c_str()) == a);

    // A tiny fixed writer.
    char small[8];
    LFixedLengthStringWriterTemplate<char> w(small, sizeof small - 1);
    tplwprintf(w, format, ARGS);
    Check(w.Terminate() <= 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep the input up to its first NUL and at most kMaxConversions "%" signs.
    std::string format;
    size_t percents = 0;
    for (size_t i = 0; i < size && data[i]; ++i) {
        if (data[i] == '%' && ++percents > kMaxConversions) break;
        format += char(data[i]);
    }
    Run(format.c_str());
    return 0;
}
