// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The exit sequence of the running program under Xvfb: the main window is closed as a person
// closes it, and at the exit where it belongs each of the sequence's windows appears (found by its
// title with xdotool), is answered by a button press through the accessibility tree, and leads to
// the settings and pages it should; the program then really ends. Pages go to a recording https
// handler of the private home, read back by python3's parse_qs. Every maker host points at
// loopback, so nothing leaves the machine and nothing waits.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>

#include <sstream>
#include <string>
#include <vector>

#include "appfixture.h"
#include "makerprogramfixture.h"

using namespace apptest;

namespace {

// A value of the shared settings file (its sections one after the other) as python3's XML reader
// sees it ("" when there is none).
std::string SharedSetting(const char* section, const char* name)
{
    const auto r = qtest::Run({"python3", "-c",
                               "import re, sys, xml.etree.ElementTree as E\n"
                               "try: text = open(sys.argv[1]).read()\n"
                               "except FileNotFoundError: text = ''\n"
                               "text = re.sub(r'<\\?xml[^>]*\\?>', '', text)\n"
                               "n = E.fromstring('<all>' + text + '</all>').find(sys.argv[2] + '/' + sys.argv[3])\n"
                               "print('' if n is None else n.get('value', ''), end='')\n",
                               std::string(getenv("XDG_DATA_HOME")) + "/Quelor/Shared/SharedSettings.xml", section,
                               name});
    return r.out;
}

// The first page of `pages` whose path is `path`, read by python3: "scheme netloc path" and then
// one "key=value" line per query key (blank values kept); empty when none was opened.
std::string Parsed(const makerrun::PageRecorder& pages, const std::string& path)
{
    for (const std::string& page : pages.Pages()) {
        const auto r = qtest::Run({"python3", "-c",
                                   "import sys, urllib.parse as u\n"
                                   "p = u.urlsplit(sys.argv[1])\n"
                                   "print(p.scheme, p.netloc, p.path)\n"
                                   "for k, v in u.parse_qs(p.query, keep_blank_values=True).items():"
                                   " print(k + '=' + v[0])\n",
                                   page});
        if (r.out.find(" " + path + "\n") != std::string::npos) return r.out;
    }
    return "";
}

class ExitSequenceWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveA11y()) GTEST_SKIP() << "python3-pyatspi is not installed";
        ASSERT_TRUE(bus.ok);
        PinMainWindowLayout();
        // Only the windows a case asks for: the related-programs reminder is off unless pinned on.
        LSVariantPin("CFRc", "", false);
    }
    void TearDown() override { LSVariantUnpin("CFRc", ""); }

    // Starts the program and closes its main window as a person does; false when the window did
    // not come.
    static bool StartAndClose(QuelorRun& run)
    {
        if (!run.started()) return false;
        const unsigned long xid = WaitForMainWindow(run.Pid());
        if (!xid) return false;
        guitest::CloseBox(xid);
        return true;
    }
    // A window of the run titled exactly `title`, once it is on the screen; 0 when none came. It is
    // answered through the accessibility tree, which needs no keyboard focus (without a window
    // manager a window may not get it).
    static unsigned long WindowOf(QuelorRun& run, const std::string& title)
    {
        if (const unsigned long xid = makerrun::WaitForWindowOf(run.Pid(), title)) return xid;
        // What was there instead.
        std::string names;
        std::istringstream ids(
            qtest::Run({"xdotool", "search", "--pid", std::to_string(run.Pid()), "--name", "."}).out);
        for (unsigned long id = 0; ids >> id;) names += " \"" + WindowTitle(id) + "\"";
        ADD_FAILURE() << "no window " << title << "; the run's windows:" << names
                      << (run.Running() ? "" : " (the program ended)");
        guitest::Screenshot("exitsequence-" + title);
        return 0;
    }
    // Presses the push button `name` of the program's windows through the accessibility tree,
    // as a screen reader's user would; false when there is none.
    static bool Press(const std::string& name)
    {
        return qtest::WaitUntil([&] { return A11y({"press", name}).status == 0; });
    }

    qtest::ScopedHome home;
    SessionBus bus;
    makerrun::PageRecorder browser{home.path()};
};

// Before the ninth counted exit no menu comes and the program ends by itself; at it the rating
// menu "Rate Quelor" holds the end until it is answered (here closed without a choice with its
// Cancel: no rating page). Choosing a rating is the in-process exit sequence test's.
TEST_F(ExitSequenceWindows, TheRatingMenuComesAtTheNinthCountedExit)
{
    for (const char* runs : {"7", "8"}) {
        SCOPED_TRACE(runs);
        LUserSettingSetString("Settings", "Runs", runs);
        QuelorRun run;
        ASSERT_TRUE(StartAndClose(run));
        if (std::string(runs) == "7") {
            EXPECT_EQ(run.WaitExit(), 0) << "no window holds the end";
            EXPECT_EQ(StoredSettings()["Settings/Runs"], "8");
            continue;
        }
        ASSERT_NE(WindowOf(run, "Rate Quelor"), 0u) << "no rating menu";
        EXPECT_TRUE(run.Running()) << "the program waits for the answer";
        ASSERT_TRUE(Press("Cancel"));
        EXPECT_EQ(run.WaitExit(), 0);
        EXPECT_EQ(StoredSettings()["Settings/Runs"], "9");
    }
    EXPECT_EQ(Parsed(browser, "/software/rateit.html"), "") << "no rating was chosen";
}

// A survey an earlier exit postponed comes in the rating check's place (the run is not counted):
// "Ask Me Later" postpones it again.
TEST_F(ExitSequenceWindows, APostponedLikeSurveyTakesTheRatingChecksPlace)
{
    LUserSettingSetString("Settings", "Runs", "8");
    LUserSettingSetString("Software", "ShowSurvey", "1");
    QuelorRun run;
    ASSERT_TRUE(StartAndClose(run));
    ASSERT_NE(WindowOf(run, "Rate Quelor"), 0u) << "no survey";
    EXPECT_TRUE(run.Running());
    ASSERT_TRUE(Press("Ask Me Later"));
    EXPECT_EQ(run.WaitExit(), 0);
    EXPECT_EQ(StoredSettings()["Settings/Runs"], "8") << "the survey's exit is not counted";
    EXPECT_EQ(StoredSettings()["Software/ShowSurvey"], "1");
    EXPECT_EQ(StoredSettings()["Software/ShowSurveyNow"], "");
    EXPECT_EQ(Parsed(browser, "/software/rateit.html"), "");
}

// At the fourth counted exit for the offer, with its split test on and the related programs
// missing, the reminder "Optional Extras for Quelor" holds the end until answered; "No Thanks"
// ends the offer for good and "Ask Me Later" starts the count again.
TEST_F(ExitSequenceWindows, TheRelatedProgramsReminderComesAtTheFourthCountedExit)
{
    LSVariantPin("CFRc", "", true);
    struct Case {
        const char* button;
        const char* runs;
    };
    for (const Case c : {Case{"Ask Me Later", "0"}, Case{"No Thanks", "-1"}}) {
        SCOPED_TRACE(c.button);
        LSharedSettingSetString("Settings", "RelatedRuns", "3");
        QuelorRun run;
        ASSERT_TRUE(StartAndClose(run));
        ASSERT_NE(WindowOf(run, "Optional Extras for Quelor"), 0u) << "no reminder";
        EXPECT_TRUE(run.Running()) << "the reminder holds the end";
        ASSERT_TRUE(Press(c.button));
        EXPECT_EQ(run.WaitExit(), 0);
        EXPECT_EQ(SharedSetting("Settings", "RelatedRuns"), c.runs);
    }
    // Counted no further: the next exit shows nothing.
    QuelorRun run;
    ASSERT_TRUE(StartAndClose(run));
    EXPECT_EQ(run.WaitExit(), 0);
    EXPECT_EQ(SharedSetting("Settings", "RelatedRuns"), "-1");
}

}  // namespace
