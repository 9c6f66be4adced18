// ctest-labels: data acceptance
// Two-way split tests kept in "Software/SVar": a value named anywhere in the setting answers, an
// unnamed pair draws once and records its answer, pins answer without touching the settings; the
// settings file is read back by python3's plistlib.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>

#include <string>

#include "../../app/storedsettings.h"
#include "testsupport.h"

namespace {

constexpr const char* kOn = "QUELORDarkv3on";
constexpr const char* kOff = "QUELORDarkv3off";

class SplitTest : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    void SetUp() override { LSVariantUnpin(kOn, kOff); }
    void TearDown() override { LSVariantPin(kOn, kOff, false); }
    static std::string Stored() { return apptest::StoredSettings()["Software/SVar"]; }
};

TEST_F(SplitTest, ANamedValueAnswersWithoutDrawing) {
    struct Case {
        const char* svar;
        bool answer;
    };
    const Case cases[] = {
        {"QUELORDarkv3on", true},
        {"QUELORDarkv3off", false},
        {"CFRcQUELORDarkv3offTr2fon", false},
        {"XQUELORDarkv3onY", true},                 // found inside other text
        {"QUELORDarkv3offQUELORDarkv3on", true},    // the first value is looked for first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svar);
        ASSERT_TRUE(LUserSettingSetString("Software", "SVar", c.svar));
        EXPECT_EQ(LSVariant(kOn, kOff), c.answer);
        EXPECT_EQ(Stored(), c.svar) << "nothing is drawn or appended";
    }
}

TEST_F(SplitTest, AnUnnamedPairDrawsOnceAndAppendsItsAnswer) {
    for (const char* before : {"", "CFRcABCdefon"}) {
        SCOPED_TRACE(before);
        ASSERT_TRUE(LUserSettingSetString("Software", "SVar", before));
        const bool first = LSVariant(kOn, kOff);
        const std::string after = Stored();
        EXPECT_EQ(after, std::string(before) + (first ? kOn : kOff));
        for (int i = 0; i < 5; ++i) EXPECT_EQ(LSVariant(kOn, kOff), first);
        EXPECT_EQ(Stored(), after) << "a recorded test never draws again";
        LStringLongTemplate<char> report;
        LSVariantGetReport(report);
        EXPECT_EQ(std::string(report.c_str()), after);
    }
}

TEST_F(SplitTest, DrawsGiveBothAnswers) {
    // 62 draws span three pool values; both bits turn up (a stuck bit would fail with certainty,
    // a fair one with a chance of 2^-61).
    int ones = 0;
    for (int i = 0; i < 62; ++i) ones += LSVariantDrawBit();
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, 62);
    for (int i = 0; i < 10; ++i) {
        const int v = LSVariantRandomBitsGenerate();
        EXPECT_GE(v, 0) << "31 bits";
    }
}

TEST_F(SplitTest, HostNameHashShiftsEachByteSixMoreModulo25) {
    struct Case {
        const char* name;
        unsigned hash;
    };
    const Case cases[] = {
        {"", 0u},
        {"a", 97u},
        {"ab", 97u ^ (98u << 6)},
        {"abcde", 97u ^ (98u << 6) ^ (99u << 12) ^ (100u << 18) ^ (101u << 24)},
        // The sixth byte comes back round to a shift of 5 (30 mod 25).
        {"abcdef", 97u ^ (98u << 6) ^ (99u << 12) ^ (100u << 18) ^ (101u << 24) ^ (102u << 5)},
        // A byte above 127 is taken as negative and widened with its sign.
        {"\xC3", 0xFFFFFFC3u},
    };
    for (const Case& c : cases) EXPECT_EQ(LSVariantNameHash(c.name), c.hash) << c.name;
}

TEST_F(SplitTest, APinnedPairAnswersAndLeavesTheSettingsAlone) {
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "CFRc"));
    for (bool pin : {true, false}) {
        LSVariantPin(kOn, kOff, pin);
        EXPECT_EQ(LSVariant(kOn, kOff), pin);
    }
    EXPECT_EQ(Stored(), "CFRc");
    // A program started now inherits the pin.
    EXPECT_EQ(qtest::Run({"printenv", "QUELOR_SPLIT_TEST_PINS"}).out, "QUELORDarkv3on|QUELORDarkv3off=0;\n");
    LSVariantUnpin(kOn, kOff);
    EXPECT_EQ(qtest::Run({"printenv", "QUELOR_SPLIT_TEST_PINS"}).out, "");
    const bool drawn = LSVariant(kOn, kOff);
    EXPECT_EQ(Stored(), std::string("CFRc") + (drawn ? kOn : kOff));
}

}  // namespace
