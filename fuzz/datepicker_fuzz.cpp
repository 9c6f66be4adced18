// ctest-labels: gui
// What a person types into a date and time picker, from the fuzzer: the parser never reads past the
// text, and whatever it accepts is shown again as a text it accepts.
#include <llib/ui/controls/lcocoadatetime.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const unsigned kElements[] = {kLDatePickerDate, kLDatePickerTime, kLDatePickerDate | kLDatePickerTime, 0};
    const unsigned elements = kElements[data[0] % 4];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::int64_t out = 0;
    if (!LDateTimePickerParse(text.c_str(), elements, 1614950400, out)) return 0;
    const std::string shown = LDateTimePickerFormat(out, elements);
    std::int64_t again = 0;
    if (!LDateTimePickerParse(shown.c_str(), elements, out, again)) abort();
    return 0;
}
