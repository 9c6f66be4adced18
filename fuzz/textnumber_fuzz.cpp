// ctest-labels: gui
// The number texts of the text controls on arbitrary bytes: what a whole-number or decimal input
// accepts while typed into, the integer and decimal values read from a text, and the UTF-16
// length that maximum lengths count. Besides memory safety it checks that an accepted whole number
// reads as digits, that a refusal for the text's content always carries the reason, and that the
// length never exceeds the bytes.
#include <llib/ui/window/lmacwindowtext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the maximum length; the rest is the text (cut at a NUL, as a C string).
    const std::uint64_t maxLength = data[0] % 16;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* text = body.c_str();
    const std::uint64_t units = LUTF16Length(text);
    Check(units <= std::strlen(text));
    for (bool decimal : {false, true}) {
        std::string error;
        const bool valid = LNumberPartialStringValid(text, decimal, maxLength, &error);
        Check(!(valid && !error.empty()));
        if (maxLength != 0 && units > maxLength) Check(!valid && error.empty());
        if (!decimal && !valid && (maxLength == 0 || units <= maxLength)) Check(!error.empty());
        if (!decimal && valid && *text && std::strcmp(text, "-") != 0) {
            // An accepted whole number is blanks, a sign and digits: it has a digit.
            Check(std::strpbrk(text, "0123456789") != nullptr);
        }
    }
    (void)LTextToInt(text);
    (void)LTextToDouble(text);
    return 0;
}
