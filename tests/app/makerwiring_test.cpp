// ctest-labels: app
// ctest-links: quelor_app
// How the application wires the maker's services: the component notices the about box shows, the
// windows' split tests as one-name tests, the exit sequence the main window runs, the per-command
// counts the main dialog loads and saves, and the start-up system check. Nothing reaches the
// network: hosts point at a dead loopback port and pages go to a capturing opener.
#include <gtest/gtest.h>

#include <llib/core/lstring.h>
#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/net/llicenseterms.h>
#include <llib/net/lmakerexit.h>
#include <llib/net/lmakerservices.h>
#include <llib/ui/dialogs/laboutbox.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <mainwindow/maindialog.h>
#include <maker/makerwiring.h>
#include <maker/splittest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

std::string Setting(const char* section, const char* key)
{
    char value[260] = {};
    LUserSettingGetString(section, key, "", value);
    return value;
}

std::vector<std::string> gOpened;
int gRateMenus = 0;

void CapturePage(const char* address) { gOpened.emplace_back(address); }
int NoRating(NSViewHandle) {
    ++gRateMenus;
    return -1;
}

// Every maker host at a loopback port nothing listens on.
void HostsNowhere()
{
    for (const char* kind :
         {"Component", "SecureWeb", "Web", "SecondaryWeb", "Help", "Forum", "CGI", "ProductWeb", "SupportWeb"})
        LUserSettingSetString("Settings", (std::string(kind) + "Host").c_str(), "127.0.0.1:1");
}

std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

}  // namespace

TEST(MakerWiring, TheAboutBoxReadsTheFiveComponentNoticesNewestFirst)
{
    QuelorMakerRegisterNotices();
    QuelorMakerRegisterNotices();  // a second start-up call adds nothing
    ASSERT_NE(gLGetLicenseTermsAndCreditsHook, nullptr);
    std::string terms, credits;
    gLGetLicenseTermsAndCreditsHook(terms, credits);
    const std::vector<std::string> parts = Split(terms, kLLicenseTermsSeparator);
    ASSERT_EQ(parts.size(), 5u) << terms;
    const char* const order[] = {"LAME", "FAAC", "a52dec", "FAAD2", "FFmpeg"};
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].rfind(order[i], 0), 0u) << parts[i];
    EXPECT_NE(parts[4].find("Lesser General Public License version 2.1"), std::string::npos);
    EXPECT_NE(parts[1].find("version 2.1"), std::string::npos);
    EXPECT_TRUE(credits.empty()) << credits;
}

TEST(MakerWiring, WindowSplitTestsAreOneNameTestsOfTheClassLibrary)
{
    qtest::ScopedHome home;
    LSVariantUnpin("Tosc", "");
    const bool first = LSVariantApp("Tosc");
    // Recorded by the four-character rule: itself when on, its fourth character raised by 12 off.
    LStringLongTemplate<char> report;
    LSVariantGetReport(report);
    EXPECT_EQ(std::string(report.c_str()), first ? "Tosc" : "Toso");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(LSVariantApp("Tosc"), first);
    EXPECT_EQ(Setting("SplitTest", "Tosc"), "") << "the old per-window section is not written";
    // A pin answers without touching what was recorded.
    LSVariantAppSet("Tosc", !first);
    EXPECT_EQ(LSVariantApp("Tosc"), !first);
    report.Free();
    LSVariantGetReport(report);
    EXPECT_EQ(std::string(report.c_str()), first ? "Tosc" : "Toso");
    LSVariantUnpin("Tosc", "");
}

TEST(MakerWiring, TheMainWindowsExitRunsTheMakersSequenceWithoutTheNetwork)
{
    qtest::ScopedHome home;
    HostsNowhere();
    gOpened.clear();
    gRateMenus = 0;
    auto* const savedOpen = gLMainWindowOpenPageHook;
    auto* const savedRate = gLMakerRateMenuHook;
    gLMainWindowOpenPageHook = CapturePage;
    gLMakerRateMenuHook = NoRating;
    QuelorMakerWireExitSequence();
    // The ninth counted exit offers the rating menu; each exit counts a run.
    LUserSettingSetString("Settings", "Runs", "7");
    const auto start = std::chrono::steady_clock::now();
    LMainWindowUtilBase::MainWindowCloseProgramSequence(nullptr);
    EXPECT_EQ(Setting("Settings", "Runs"), "8");
    EXPECT_EQ(gRateMenus, 0);
    LMainWindowUtilBase::MainWindowCloseProgramSequence(nullptr);
    EXPECT_EQ(Setting("Settings", "Runs"), "9");
    EXPECT_EQ(gRateMenus, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the exit never waits";
    for (const std::string& page : gOpened) EXPECT_EQ(page.rfind("https://127.0.0.1:1/", 0), 0u) << page;
    gLMainWindowCloseProgramSequenceHook = nullptr;
    gLMainWindowOpenPageHook = savedOpen;
    gLMakerRateMenuHook = savedRate;
}

TEST(MakerWiring, TheMainDialogLoadsAndSavesTheCommandCounts)
{
    qtest::ScopedHome home;
    const std::string path = LOptionsCountPath();
    // One record {id 4711, count 3} written by python3 in the counts file's layout.
    const auto wrote = qtest::Run({"python3", "-c",
                                   "import struct,sys; open(sys.argv[1],'wb').write(struct.pack('<Iii',1,4711,3))",
                                   path});
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    {
        MainDialog dialog;
        ASSERT_FALSE(LCmdCounts().empty());
        EXPECT_EQ(LCmdCounts()[0].id, 4711);
        EXPECT_EQ(LCmdCounts()[0].count, 3);
        LCmdCounts()[0].count = 4;
    }
    const auto read = qtest::Run({"python3", "-c",
                                  "import struct,sys; d=open(sys.argv[1],'rb').read(); n=struct.unpack_from('<I',d)[0];"
                                  "print(n >= 1, len(d) == 4 + 8 * n, struct.unpack_from('<ii',d,4))",
                                  path});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "True True (4711, 4)\n");
}

TEST(MakerWiring, TheStartUpCheckAfterACrashAsksTheDeadHostAndStartsQuickly)
{
    qtest::ScopedHome home;
    HostsNowhere();
    LUserSettingSetString("Settings", "VersionCheckAfterCrash", "1");
    LUserSettingSetString("Settings", "OSCheckRequired", "1");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(QuelorMakerStartUpCheck()) << "no version information never keeps the program from starting";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(Setting("Settings", "VersionCheckAfterCrash"), "");
    EXPECT_NE(Setting("Settings", "LastCrashCheck"), "");
    // The setting is the window start's to delete once the program starts.
    EXPECT_EQ(Setting("Settings", "OSCheckRequired"), "1");
}
