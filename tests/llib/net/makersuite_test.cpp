// ctest-labels: net acceptance
// The product suite's catalogue: tabs in order, each tab's products pane ordered (programs not
// installed first, then popularity, then title), this program's own row only when asked for, up
// to three different featured tasks, the programs' https pages and the counted clicks (read back
// by python3's plistlib).
#include <llib/net/lmakersuite.h>

#include <llib/data/lsettings.h>

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <string>

#include "../../app/storedsettings.h"
#include "testsupport.h"

namespace {

// Checks the suite catalogue by calling its pane, web page and click functions and comparing what
// they return or store. The fixture points PATH at an empty temporary folder, so a program counts
// as installed once a test writes a file of its name there. The pane test relies on that: it takes
// one pane, installs the program at its head, takes the pane again and compares the two. The click
// test goes through the settings of the scratch home instead, and must put the old PATH back
// before they are read.
class MakerSuite : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    qtest::TempDir bin;
    // Taken when the fixture is built, before SetUp replaces PATH. The fallback matters because a
    // std::string must not be built from a null pointer.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Only the programs this test installs count as installed.
    void SetUp() override { setenv("PATH", bin.path().c_str(), 1); }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
};

TEST_F(MakerSuite, TabsAndTheirRows) {
    const std::vector<std::string> expected = {"Popular", "Audio", "Dictation", "Business",
                                               "Video", "Graphics", "Utilities", "Converters"};
    EXPECT_EQ(LSuiteTabs(), expected);
    EXPECT_STREQ(kLSuiteDefaultTab, "Audio");
    int audio = 0;
    // The std::string makes == compare text rather than addresses, and each match adds 1. The pane
    // test below relies on the same total of 21.
    for (const LSuiteTopic& t : kLSuiteTopics) audio += std::string(t.tab) == "Audio";
    EXPECT_EQ(audio, 21);
}

TEST_F(MakerSuite, PaneOrderAndOwnRow) {
    // Install one program of the Audio tab: it moves behind every program that is not installed.
    const auto before = LSuiteProductsPane("audio", false);
    // Stops here on a short pane, since front() on an empty one is undefined. The lower-case tab
    // name has to find rows too.
    ASSERT_GT(before.size(), 2u);
    const std::string first = before.front().product->buildKey;
    std::string lower = first;
    // The program is looked for under its build key in lower case. The cast is needed because
    // tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    qtest::WriteFile(bin / lower, "#!/bin/sh\n");
    chmod((bin / lower).c_str(), 0755);
    const auto pane = LSuiteProductsPane("Audio", false);
    // It is the one installed program, so it must go from the first row to the last.
    EXPECT_EQ(std::string(pane.back().product->buildKey), first);
    EXPECT_TRUE(pane.back().installed);
    // Checking neighbours is enough to prove the order of the whole pane. Writing i + 1 < size()
    // avoids the wrap-around that size() - 1 has on an empty pane.
    for (std::size_t i = 0; i + 1 < pane.size(); ++i) {
        const auto& a = pane[i];
        const auto& b = pane[i + 1];
        SCOPED_TRACE(std::string(a.product->buildKey) + " before " + b.product->buildKey);
        EXPECT_LE(a.installed, b.installed);
        // A popularity of 0 means unranked. Two ranked rows may tie, two unranked rows need
        // strictly rising titles whatever their case, and an unranked row may not stand before a
        // ranked one.
        if (a.installed == b.installed && a.product->popularity && b.product->popularity) {
            EXPECT_GE(a.product->popularity, b.product->popularity);
        }
        if (a.installed == b.installed && !a.product->popularity && !b.product->popularity) {
            EXPECT_LT(strcasecmp(a.product->title, b.product->title), 0);
        }
        if (a.installed == b.installed) { EXPECT_FALSE(!a.product->popularity && b.product->popularity); }
    }
    std::size_t tasks = 0;
    for (const auto& e : pane) {
        tasks += e.tasks.size();
        EXPECT_STRNE(e.product->buildKey, "Quelor");
    }
    std::size_t own = 0;
    for (const LSuiteTopic& t : kLSuiteTopics) own += std::string(t.tab) == "Audio" && std::string(t.buildKey) == "Quelor";
    // Without a task of its own in this tab, leaving the program out would change nothing and the
    // next check would prove nothing.
    ASSERT_GT(own, 0u);
    EXPECT_EQ(tasks, 21u - own) << "the own program's tasks are left out";
    std::size_t withOwn = 0;
    for (const auto& e : LSuiteProductsPane("Audio", true)) withOwn += e.tasks.size();
    EXPECT_EQ(withOwn, 21u);

    // Repeated so that a choice that differs from call to call has many chances to pick a task
    // twice. The set holds addresses, so a repeated topic leaves it with fewer than three.
    for (int i = 0; i < 20; ++i) {
        const auto featured = LSuiteFeaturedPane("Utilities", true);
        std::set<const LSuiteTopic*> seen;
        for (const auto& e : featured)
            for (const auto* t : e.tasks) seen.insert(t);
        EXPECT_EQ(seen.size(), 3u) << "three different tasks";
    }
}

TEST_F(MakerSuite, WebPagesAndClickCounts) {
    setenv("PATH", oldPath.c_str(), 1);  // python3 reads the settings back
    LUserSettingSetString("Settings", "WebHost", "web.test");
    LUserSettingSetString("Settings", "SecondaryWebHost", "web2.test");
    // The leading + selects WebHost and is dropped from the address; a folder without it goes to
    // SecondaryWebHost.
    const LSuiteProduct main{"A", "A", "", "+afolder", 0, ""}, second{"B", "B", "", "bfolder", 0, ""};
    EXPECT_EQ(LSuiteProgramWebPage(main), "https://web.test/afolder/index.html?ref=tolviksuite");
    EXPECT_EQ(LSuiteProgramWebPage(second), "https://web2.test/bfolder/index.html?ref=tolviksuite");

    LSuiteUsageAppLinkClickCountIncrement("Wavora", "Audio", "Audio task 2", false);
    LSuiteUsageAppLinkClickCountIncrement("Wavora", "Audio", "Audio task 2", true);
    LSuiteUsageAppLinkClickCountIncrement("Wavora", "Audio", "", false);
    const auto s = apptest::StoredSettings();
    // The flag splits the totals: two calls with false give ai 2, one with true gives ar 1. The
    // link records ignore it, so the first two calls share record 1 with lc 2, and the empty task
    // gets record 2.
    EXPECT_EQ(s.at("SuiteUsage/ai"), "2");
    EXPECT_EQ(s.at("SuiteUsage/ar"), "1");
    EXPECT_EQ(s.at("SuiteUsage\\Links/1/lk"), "Wavora");
    EXPECT_EQ(s.at("SuiteUsage\\Links/1/lc"), "2");
    EXPECT_EQ(s.at("SuiteUsage\\Links/2/lf"), "");
    EXPECT_EQ(s.at("SuiteUsage\\Links/2/lc"), "1");
    EXPECT_EQ(s.count("SuiteUsage\\Links/0/lk"), 0u);  // numbered from 1
}

}  // namespace
