// ctest-labels: gui app acceptance
// ctest-links: quelor_app X11
// The real program's first run under Xvfb with the related-programs offer on: the installation
// wizard offers only the maker's programs that are missing, and the ticked ones go to a second copy
// of the program, seen in the process table with "-installrelated" and the mask in hex. The wizard's
// controls are found through the accessibility tree and clicked with xdotool. The second copy's
// modes on their own: "5" (both found), "0" and texts that are no mask. The desktop's https
// handler is a recorder in the private home: nothing opens while every program is found.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "makerprogramfixture.h"

using namespace apptest;
using namespace makerrun;

namespace {

constexpr const char* kInstallerCaption = "Installing Quelor v 10.00";

// The maker's hosts that the first run may reach, all at a closed loopback port.
void HostsNowhere()
{
    for (const char* kind : {"SecureWebHost", "WebHost", "SecondaryWebHost", "ComponentHost"})
        LUserSettingSetString("Settings", kind, "127.0.0.1:9");
}

std::string RelatedRuns()
{
    char value[64] = {};
    LSharedSettingGetString("Settings", "RelatedRuns", "", value);
    return value;
}

}  // namespace

TEST(FirstRunWindow, TheOfferHandsTheTickedProgramsToASecondCopy)
{
    if (!HaveA11y()) GTEST_SKIP() << "python3-pyatspi is not installed";
    qtest::ScopedHome home;
    SessionBus bus;
    ASSERT_TRUE(bus.ok);
    PageRecorder recorder(home.path());
    PrivateBin bin(home.path());
    for (const char* key : {"Undalo", "Halvorn", "Morrant"}) bin.Install(key);  // rows 0 and 2 missing
    HostsNowhere();
    PinMainWindowLayout();
    QuelorRun run({}, {{"QUELOR_RELATED_OFFER", "on"}, {"PATH", bin.path}});
    ASSERT_TRUE(run.started());
    const pid_t pid = run.Pid();
    ASSERT_NE(WaitForWindowOf(pid, kInstallerCaption), 0u) << "no installation wizard";

    // Only the missing programs are offered, and Finish waits for a tick.
    std::vector<std::string> labels;
    ASSERT_TRUE(qtest::WaitUntil([&] {
        labels = Names(pid, "label");
        return std::find(labels.begin(), labels.end(), "Fennick Sound Recording Software") != labels.end();
    })) << "the offer's rows are not in the accessibility tree";
    auto has = [&](const char* text) { return std::find(labels.begin(), labels.end(), text) != labels.end(); };
    EXPECT_TRUE(has("Brantel Multitrack Software"));
    EXPECT_FALSE(has("Undalo Audio Editing Software"));
    EXPECT_FALSE(has("Halvorn Audio Converter"));
    EXPECT_TRUE(has("Optional Programs and Extras"));
    EXPECT_TRUE(has("Optional useful programs and utilities"));
    EXPECT_FALSE(Enabled(pid, "push button", "Finish"));
    EXPECT_TRUE(Enabled(pid, "push button", "Skip All"));

    // The packages arrive meanwhile, so the second copy finds both programs and ends by itself.
    bin.Install("Brantel");
    bin.Install("Fennick");
    ASSERT_TRUE(ClickNamed(pid, "check box", "Select all"));
    ASSERT_TRUE(qtest::WaitUntil([&] { return Enabled(pid, "push button", "Finish"); }));
    ASSERT_TRUE(ClickNamed(pid, "push button", "Finish"));

    // The second copy: this program again, with the mask of rows 0 and 2, showing only its progress.
    std::vector<pid_t> copies;
    ASSERT_TRUE(qtest::WaitUntil([&] {
        copies = ProcessesWithArguments({ProgramPath(), "-installrelated", "5"});
        return !copies.empty();
    })) << "no second copy with -installrelated 5";
    const pid_t copy = copies.front();
    EXPECT_NE(WaitForWindowOf(copy, "Optional Programs and Extras"), 0u);
    // A copy that has ended is a zombie until this program collects it: its command line is empty.
    EXPECT_TRUE(qtest::WaitUntil([&] { return ProcessesWithArguments({ProgramPath(), "-installrelated", "5"}).empty(); }))
        << "the second copy did not end";
    EXPECT_EQ(recorder.Pages(), std::vector<std::string>{});

    // This copy goes on to its main window; the offer was answered.
    EXPECT_NE(WaitForMainWindow(pid), 0u);
    EXPECT_EQ(RelatedRuns(), "-1");
    EXPECT_EQ(run.Stop(), 0);
}

TEST(FirstRunWindow, WithEveryProgramInstalledNothingIsOffered)
{
    qtest::ScopedHome home;
    PrivateBin bin(home.path());
    for (const char* key : {"Brantel", "Undalo", "Fennick", "Halvorn", "Morrant"}) bin.Install(key);
    HostsNowhere();
    PinMainWindowLayout();
    QuelorRun run({}, {{"QUELOR_RELATED_OFFER", "on"}, {"PATH", bin.path}});
    ASSERT_TRUE(run.started());
    // The main window comes up with no wizard before it (a wizard would hold the start).
    const unsigned long xid = WaitForMainWindow(run.Pid());
    ASSERT_NE(xid, 0u);
    EXPECT_EQ(WindowTitle(xid).find("Installing"), std::string::npos);
    EXPECT_EQ(RelatedRuns(), "");
    EXPECT_EQ(run.Stop(), 0);
}

// A session that ends while the offer is open (a log-out, a shut-down) ends the program: the
// offer closes unanswered and start-up goes no further. (The end used to close nothing: the offer
// stayed open and the program ran on until it was killed.)
TEST(FirstRunWindow, ASessionEndDuringTheOfferEndsTheProgram)
{
    qtest::ScopedHome home;
    PrivateBin bin(home.path());
    HostsNowhere();
    PinMainWindowLayout();
    QuelorRun run({}, {{"QUELOR_RELATED_OFFER", "on"}, {"PATH", bin.path}});
    ASSERT_TRUE(run.started());
    ASSERT_NE(WaitForWindowOf(run.Pid(), kInstallerCaption), 0u) << "no installation wizard";
    EXPECT_EQ(run.Stop(), 0) << run.State();
    EXPECT_EQ(RelatedRuns(), "") << "the offer was taken as answered";
}

// The second copy's option on its own: 5 checks rows 0 and 2 and ends by itself once both are
// there (the questions about a missing program are tested in the program's own process); 0 does
// nothing; a text that is no hexadecimal mask is refused with a message.
TEST(FirstRunWindow, TheInstallRelatedOption)
{
    qtest::ScopedHome home;
    PrivateBin bin(home.path());
    for (const char* key : {"Brantel", "Fennick"}) bin.Install(key);
    HostsNowhere();
    {
        QuelorRun copy({"-installrelated", "5"}, {{"PATH", bin.path}});
        ASSERT_TRUE(copy.started());
        EXPECT_NE(WaitForWindowOf(copy.Pid(), "Optional Programs and Extras"), 0u);
        EXPECT_EQ(copy.WaitExit(), 0);
        const std::string log = LogText();
        EXPECT_NE(log.find("related program Brantel is installed"), std::string::npos) << log;
        EXPECT_NE(log.find("related program Fennick is installed"), std::string::npos) << log;
        for (const char* other : {"Undalo", "Halvorn", "Morrant"})
            EXPECT_EQ(log.find(std::string("related program ") + other), std::string::npos) << other;
    }
    const auto zero = qtest::Run({ProgramPath(), "-installrelated", "0"});
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(zero.err, "");
    for (const char* bad : {"zz", "5z", "123456789"}) {
        const auto refused = qtest::Run({ProgramPath(), "-installrelated", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("hexadecimal mask"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(bad), std::string::npos) << refused.err;
    }
}
