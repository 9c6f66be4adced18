// ctest-labels: data acceptance
// One-name split tests kept in "Software/SVar": the 4-character rule (on = the name, off = its
// fourth character raised by 12), other names followed by "on" or "off", the token rule that reads
// them back, the 31-draw pool and pins; the settings file is read back by python3's plistlib.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>

#include <string>

#include "../../app/storedsettings.h"
#include "testsupport.h"

namespace {

class SplitTestOneName : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    static std::string Stored() { return apptest::StoredSettings()["Software/SVar"]; }
};

TEST(SplitTestTokens, TagsAreFoundByTheTokenRule) {
    struct Case {
        const char* name;
        const char* svar;
        bool found;
        bool on;
    };
    const Case cases[] = {
        {"CFRc", "CFRc", true, true},
        {"CFRc", "CFRo", true, false},
        {"CFRc", "CFRx", false, false},             // neither the name nor its raised form
        {"CFRc", "Tr2fonCFRoABCdefoff", true, false},
        {"ABCdef", "ABCdefon", true, true},
        {"ABCdef", "ABCdefoff", true, false},
        {"ABCdefgh", "ABCdefon", true, true},       // a stored stem that is a prefix of the name matches
        {"ABCdef", "ABCdefgon", false, false},      // a longer stored stem does not
        {"QUELORDarkv3", "QUELORDarkv3on", true, true},  // upper-case runs stay in one token
        {"CFRc", "CF", false, false},               // short tokens never match
        {"CFRc", "", false, false},
        {"Abcd", "xAbcd", true, true},              // the first character always starts a token
        {"ABCdef", "ABCdefonXYZw", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.svar);
        bool on = !c.on;
        EXPECT_EQ(LSVariantTestExists(c.name, LStringLongTemplate<char>(c.svar), on), c.found);
        EXPECT_EQ(on, c.on);
    }
}

TEST_F(SplitTestOneName, FirstQuestionDrawsThenTheAnswerStays) {
    struct Case {
        const char* name;
        const char* onTag;
        const char* offTag;
    };
    const Case cases[] = {{"CFRc", "CFRc", "CFRo"}, {"ABCdef", "ABCdefon", "ABCdefoff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Tr2fon"));
        const bool first = LSVariant(c.name);
        const std::string after = Stored();
        EXPECT_EQ(after, std::string("Tr2fon") + (first ? c.onTag : c.offTag));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(LSVariant(c.name), first);
        EXPECT_EQ(LSVariantLLib(c.name), first);
        EXPECT_EQ(Stored(), after) << "a recorded test never draws again";
    }
    // The recorded state answers, whatever the pool would draw.
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "CFRo"));
    EXPECT_FALSE(LSVariant("CFRc"));
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "CFRc"));
    EXPECT_TRUE(LSVariant("CFRc"));
}

TEST_F(SplitTestOneName, PinnedOneNameTestsTouchNoSetting) {
    LSVariantPin("Ztst", "", true);
    EXPECT_TRUE(LSVariant("Ztst"));
    LSVariantPin("Ztst", "", false);
    EXPECT_FALSE(LSVariant("Ztst"));
    EXPECT_EQ(apptest::StoredSettings().count("Software/SVar"), 0u);
    LSVariantUnpin("Ztst", "");
}

TEST_F(SplitTestOneName, APoolValueServesThirtyOneDraws) {
    int bits = 0, used = 0;
    // Use up whatever the pool holds, then count: the 32nd draw of a fresh pool regenerates it.
    LSVariantDrawBit();
    LSVariantPoolGet(bits, used);
    while (used < 31) {
        LSVariantDrawBit();
        LSVariantPoolGet(bits, used);
    }
    EXPECT_EQ(bits, 0) << "31 shifts leave nothing of a 31-bit value";
    LSVariantDrawBit();
    LSVariantPoolGet(bits, used);
    EXPECT_EQ(used, 1) << "a new pool value after 31 draws";
    for (int i = 2; i <= 31; ++i) {
        LSVariantDrawBit();
        LSVariantPoolGet(bits, used);
        EXPECT_EQ(used, i);
    }
    LStringLongTemplate<char> report;
    LSVariantGetReport(report);
    EXPECT_TRUE(!report.c_str() || !report.c_str()[0]) << "a never-written setting reports the empty text";
}

}  // namespace
