// Natural-order comparison of texts.
#include <llib/ui/controls/lnaturalorder.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t DigitRun(const char* s) {
    std::size_t n = 0;
    while (IsDigit(s[n])) ++n;
    return n;
}

// The run's value, saturated at the largest signed 64-bit value.
std::int64_t RunValue(const char* s, std::size_t n) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = s[i] - '0';
        // Tests before multiplying, so v cannot overflow. At v = 922337203685477580 a next digit 7
        // still fits and gives exactly kMax, while 8 returns kMax early.
        if (v > (kMax - d) / 10) return kMax;
        v = v * 10 + d;
    }
    return v;
}

int Upper(char c) {
    // The signed cast makes bytes from 0x80 up negative on every platform, so they sort before
    // ASCII.
    const int v = static_cast<signed char>(c);
    return v >= 'a' && v <= 'z' ? v - ('a' - 'A') : v;
}

}  // namespace

// Compares letters without case and digit runs by value: "file9" comes before "file10" because 9 <
// 10. Null counts as empty, and a text that ends first is the smaller.
int LStringCompareLogical(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;;) {
        if (!*a) return *b ? -1 : 0;
        if (!*b) return 1;
        const std::size_t runA = DigitRun(a), runB = DigitRun(b);
        if (runA == 0 || runB == 0) {
            const int ca = Upper(*a), cb = Upper(*b);
            if (ca != cb) return ca > cb ? 1 : -1;
            ++a;
            ++b;
            continue;
        }
        const std::int64_t va = RunValue(a, runA), vb = RunValue(b, runB);
        if (va != vb) return va < vb ? -1 : 1;
        // Leading zeros decide only when both texts end here: "a07" follows "a7", but "07b" and
        // "7b" compare equal.
        if (!a[runA] && !b[runB]) return runA == runB ? 0 : (runA > runB ? 1 : -1);
        a += runA;
        b += runB;
    }
}
