// ctest-labels: gui
// What a numeric combo box lets through while it is typed into.
#include <llib/ui/controls/lcombobox.h>

#include <gtest/gtest.h>

namespace {

TEST(ComboNumberFormatter, Table) {
    struct Case {
        const char* text;
        bool deletion;
        bool valid;
    } cases[] = {
        {"", false, true},   {"0", false, true},       {"12", false, true},
        {"12a", false, false}, {"12a", true, true},    // deleting is always accepted
        {" 1", false, false}, {"+1", false, false},    {"-1", false, false},
        {"1 ", false, false}, {"18446744073709551615", false, true},
        {"18446744073709551616", false, false},        // beyond 64 bits
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(LCocoaComboBoxNumberFormatter::isPartialStringValid(c.text, c.deletion, &error), c.valid) << c.text;
        EXPECT_EQ(error, c.valid ? "" : "You can only type a number here.") << c.text;
    }
}

}  // namespace
