// ctest-labels: gui
// The main window's services for the maker: the one-week and first-exit thanks pages (once each,
// in their windows of time, over https), the run-time statistics written at exit, and the percent
// encoding of addresses. The clock and the page opener are the test's own.
#include <llib/data/lsettings.h>
#include <llib/ui/frame/lapplication.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <testsupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gPages;
void Record(const char* address) { gPages.emplace_back(address); }

class MainWindowUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = gLMainWindowOpenPageHook;
        gLMainWindowOpenPageHook = Record;
        gPages.clear();
        LMainWindowUtilBase::now = [this] { return clock; };
    }
    void TearDown() override {
        gLMainWindowOpenPageHook = previous;
        LMainWindowUtilBase::now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
        LApplication::bIsLaunchedFromScheduler = false;
    }
    qtest::ScopedHome home;
    std::int64_t clock = 1700000000;
    void (*previous)(const char*) = nullptr;
};

TEST_F(MainWindowUtilTest, TheOneWeekPageOpensOnceInTheSecondWeekAfterInstallation) {
    constexpr std::int64_t kInstalled = 1700000000, kDay = 86400;
    struct Case {
        const char* name;
        const char* installDate;  // null: none stored
        std::int64_t now;
        bool scheduled;
        bool opens;
    };
    const Case cases[] = {
        {"never installed", nullptr, kInstalled + 8 * kDay, false, false},
        {"six days on", "1700000000", kInstalled + 6 * kDay, false, false},
        {"exactly seven days on", "1700000000", kInstalled + 7 * kDay, false, true},
        {"a scheduled run", "1700000000", kInstalled + 8 * kDay, true, false},
        {"exactly fourteen days on", "1700000000", kInstalled + 14 * kDay, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LUserSettingDeleteItem("Settings", "ThanksWeekShown");
        LUserSettingDeleteItem("Settings", "InstallDate");
        if (c.installDate) LUserSettingSetString("Settings", "InstallDate", c.installDate);
        LApplication::bIsLaunchedFromScheduler = c.scheduled;
        clock = c.now;
        gPages.clear();
        LMainWindowUtilBase::ThanksForTheWeekCheck();
        ASSERT_EQ(gPages.size(), c.opens ? 1u : 0u);
        if (!c.opens) continue;
        EXPECT_EQ(gPages[0].rfind("https://www.tolviksoftware.com/software/thanksfortheweek.html", 0), 0u);
        // Once only.
        LMainWindowUtilBase::ThanksForTheWeekCheck();
        EXPECT_EQ(gPages.size(), 1u);
    }
}

TEST_F(MainWindowUtilTest, TheExitWritesTheRunTimeAndOpensTheFirstExitPageOnce) {
    {
        LMainWindowUtilBase first;  // starts at the clock's time
        clock += 95;
        first.EvMainWindowUtilBaseDestroy(nullptr);
    }
    EXPECT_EQ(LUserSettingGet<int>("Settings", "FirstRunDurationSeconds", -1), 95);
    EXPECT_EQ(LUserSettingGet<int>("Settings", "MinutesRunSinceLastInstall", -1), 2);  // (95 + 30) / 60
    ASSERT_EQ(gPages.size(), 1u);
    EXPECT_EQ(gPages[0], "https://www.tolviksoftware.com/software/thanks.html?software=Quelor&secsfr=95");
    {
        LMainWindowUtilBase second;
        clock += 20;
        second.EvMainWindowUtilBaseDestroy(nullptr);
    }
    // The first run's length stays; the minutes add up; the page does not open again.
    EXPECT_EQ(LUserSettingGet<int>("Settings", "FirstRunDurationSeconds", -1), 95);
    EXPECT_EQ(LUserSettingGet<int>("Settings", "MinutesRunSinceLastInstall", -1), 2);
    EXPECT_EQ(gPages.size(), 1u);
    // A quit for a log-out writes the statistics but runs no exit-time sequence.
    LUserSettingDeleteItem("Settings", "Thanks");
    {
        LMainWindowUtilBase third;
        third.bSkipExitSequence = true;
        clock += 600;
        third.EvMainWindowUtilBaseDestroy(nullptr);
    }
    EXPECT_EQ(LUserSettingGet<int>("Settings", "MinutesRunSinceLastInstall", -1), 12);
    EXPECT_EQ(gPages.size(), 1u);
}

TEST_F(MainWindowUtilTest, PercentEncodingAndTheProductPage) {
    EXPECT_EQ(LPercentEncode("a b"), "a%20b");
    EXPECT_EQ(LPercentEncode("A-z_0.9~!/?"), "A-z_0.9~!%2F%3F");
    EXPECT_EQ(LPercentEncode(""), "");
    // At most 259 characters, an escape that does not fit whole left out.
    EXPECT_EQ(LPercentEncode(std::string(300, 'x').c_str()).size(), 259u);
    EXPECT_EQ(LPercentEncode((std::string(258, 'x') + " ").c_str()), std::string(258, 'x'));
    LMainWindowUtilBase util;
    EXPECT_STREQ(util.productPage, "www.tolviksoftware.com/voicechanger/index.html");
    EXPECT_STREQ(util.productPageEncoded, "www.tolviksoftware.com%2Fvoicechanger%2Findex.html");
    EXPECT_EQ(util.startTime, clock);
}

}  // namespace
