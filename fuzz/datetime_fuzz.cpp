// ctest-labels: core
// The date parsers with texts from the fuzzer, and the formatting and month arithmetic of whatever
// moment they produce.
#include <llib/core/ldatetime.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line is the date text, the second the time text; the first byte also picks a month
    // offset for the arithmetic.
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\n');
    std::string date = input.substr(0, cut);
    std::string time = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    date = date.c_str();  // up to the first NUL, as a C text
    time = time.c_str();
    int months = size ? int(int8_t(data[0])) * 1000003 : 0;

    time_t moments[2] = {12345, 12345};
    LDateTime::SetDateTime(moments[0], date.c_str(), time.c_str());
    LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(moments[1], input.c_str());

    for (time_t t : moments) {
        char d[260], c[260], f[260];
        LDateTime::GetDateTime(t, d, c);
        LDateTime::GetTimeHHHMMHSS(t, f);
        if (std::strlen(d) > 259 || std::strlen(c) > 259 || std::strlen(f) > 259) std::abort();
        LDateTime moment(t);
        time_t later = moment.AdjustByMonths(months);
        LDateTime::GetDateYYYYHMMHDD(later, d);
    }
    return 0;
}
