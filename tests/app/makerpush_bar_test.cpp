// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The push notification bar of the running program under Xvfb, seen and used as a person would:
// the maker's notification file from a loopback stand-in of the component host appears as the
// main window's yellow information bar (found in a screenshot: a strip above the status line, with
// two buttons and the close cross), and a click on a button or the cross leads to its outcome.
// More opens the https page on the maker's host through the desktop's https handler (a recorder in
// the private home) and marks the notification viewed; an address that is not https, or on another
// host, opens nothing; Later reminds in twelve hours; the cross marks it viewed. Each outcome hides
// the bar. The settings are read back once the program has ended.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>

#include <ctime>
#include <string>
#include <vector>

#include "makerprogramfixture.h"
#include "makerstandin.h"

using namespace apptest;
using namespace makerrun;

namespace {

bool Yellow(const guitest::Shot& shot, int x, int y)
{
    int r = 0, g = 0, b = 0;
    shot.Pixel(x, y, r, g, b);
    return r > 220 && g > 210 && b < 190;
}

// The bar as seen on the screen: its middle row, the buttons (runs of at least 30 pixels that are
// not the bar's colour, left to right) and the close cross (the rightmost mark on the row).
struct Bar {
    bool found = false;
    int y = 0;
    std::vector<std::pair<int, int>> buttons;  // first and last x of each
    int cross = -1;
};

// Looks for the bar at the bottom of the main window (pinned at the top-left corner, 1000 by 700).
Bar FindBar(const guitest::Shot& shot)
{
    Bar bar;
    if (!shot.ok()) return bar;
    const int left = 2, right = std::min(shot.width, 1000) - 2;
    // The strip: the lowest rows of the window's lower part that are yellow at the left edge.
    int top = -1, bottom = -1;
    for (int y = std::min(shot.height, 740) - 1; y > 400; --y) {
        // The bar's left end holds nothing but its colour.
        const bool yellow = Yellow(shot, left + 3, y) && Yellow(shot, left + 150, y);
        if (yellow && bottom < 0) bottom = y;
        if (yellow) top = y;
        if (!yellow && bottom >= 0) break;
    }
    if (top < 0 || bottom - top < 12) return bar;
    bar.found = true;
    bar.y = (top + bottom) / 2;
    int runStart = -1;
    for (int x = left; x <= right; ++x) {
        const bool mark = !Yellow(shot, x, bar.y);
        if (mark) bar.cross = x;
        if (mark && runStart < 0) runStart = x;
        if (!mark && runStart >= 0) {
            if (x - runStart >= 30) bar.buttons.emplace_back(runStart, x - 1);
            runStart = -1;
        }
    }
    return bar;
}

struct Outcome {
    std::vector<std::string> pages;
    std::string viewed, remind;
};

// One run: the notification shows as the bar, `click` chooses what is clicked ("button1",
// "button2" or "cross"); the pages opened (waited for when one `opens`) and the notification's
// record afterwards.
Outcome RunCase(const std::string& line, const std::string& click, const std::string& name, bool opens = false)
{
    Outcome out;
    qtest::PulseServer pulse;
    if (!pulse.ok()) {
        ADD_FAILURE() << pulse.why();
        return out;
    }
    PageRecorder recorder(pulse.home());
    MakerNotificationsStandIn standIn(line);
    EXPECT_TRUE(standIn.ready());
    PinMainWindowLayout();
    LUserSettingSetString("Settings", "Runs", "3");
    LUserSettingSetString("Settings", "LastVoice", "Normal");
    const long long before = time(nullptr);
    QuelorRun run({}, {{"QUELOR_PUSH_WAIT_MS", "0"}, {"QUELOR_PUSH_RETRY_MS", "300"}});
    const unsigned long xid = WaitForMainWindow(run.Pid());
    EXPECT_NE(xid, 0u);
    if (!xid) return out;
    // The notification shows while the main window is the one the user works in: the window is
    // given the keyboard until the bar is there (the device's dialog may hold it for a while).
    Bar bar;
    EXPECT_TRUE(qtest::WaitUntil([&] {
        bar = FindBar(guitest::Screenshot("pushbar-" + name));
        if (!bar.found) qtest::Run({"xdotool", "windowfocus", std::to_string(xid)});
        return bar.found && bar.buttons.size() == 2;
    })) << "no bar with two buttons";
    if (!bar.found || bar.buttons.size() != 2) return out;
    EXPECT_LT(bar.buttons[1].second, bar.cross) << "the cross is right of the buttons";
    EXPECT_GT(bar.buttons[0].first, 300) << "the buttons follow the message";
    int x = bar.cross - 4;
    if (click == "button1") x = (bar.buttons[0].first + bar.buttons[0].second) / 2;
    if (click == "button2") x = (bar.buttons[1].first + bar.buttons[1].second) / 2;
    // The bar goes away with the click. The pointer comes from the side, so that the bar sees it
    // arrive; a click the bar has not taken yet (it is still drawn) is given again.
    EXPECT_TRUE(qtest::WaitUntil([&] {
        if (!FindBar(guitest::Screenshot("pushbar-" + name + "-after")).found) return true;
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x - 3), std::to_string(bar.y)});
        guitest::Click(x, bar.y);
        return false;
    })) << "the bar stayed after the click";
    // The desktop's handler runs on its own: a page that opens is waited for.
    if (opens) { EXPECT_TRUE(qtest::WaitUntil([&] { return !recorder.Pages().empty(); })) << name; }
    EXPECT_EQ(run.Stop(), 0);
    out.pages = recorder.Pages();
    char value[64] = {};
    LUserSettingGetString("PushNotifications/w1", "Viewed", "", value);
    out.viewed = value;
    value[0] = 0;
    LUserSettingGetString("PushNotifications/w1", "RemindLater", "", value);
    out.remind = value;
    // Times are the current time in seconds.
    for (const std::string* t : {&out.viewed, &out.remind})
        if (!t->empty()) {
            EXPECT_GE(std::stoll(*t), before) << name;
            EXPECT_LE(std::stoll(*t), static_cast<long long>(time(nullptr))) << name;
        }
    return out;
}

const std::string kWithMore(const std::string& address)
{
    return "id=w1&body=Hello+from+the+maker&btn1act=webpage&btn1label=More&btn1data=" + address +
           "&btn2act=later&btn2label=Later\n";
}

}  // namespace

TEST(PushBar, MoreOpensOnlyTheMakersHttpsPage)
{
    struct Case {
        const char* name;
        const char* address;  // URL-encoded as in the file
        std::vector<std::string> pages;
    } cases[] = {
        {"https", "https%3A%2F%2Fwww.tolviksoftware.com%2Fnews", {"https://www.tolviksoftware.com/news"}},
        {"http", "http%3A%2F%2Fwww.tolviksoftware.com%2Fnews", {}},
        {"elsewhere", "https%3A%2F%2Fexample.org%2Fnews", {}},
    };
    for (const Case& c : cases) {
        const Outcome out = RunCase(kWithMore(c.address), "button1", c.name, !c.pages.empty());
        EXPECT_EQ(out.pages, c.pages) << c.name;
        EXPECT_NE(out.viewed, "") << c.name << ": dealt with, never shown again";
        EXPECT_EQ(out.remind, "") << c.name;
    }
}

TEST(PushBar, LaterRemindsAndTheCrossDismisses)
{
    const std::string line = kWithMore("https%3A%2F%2Fwww.tolviksoftware.com%2Fnews");
    const Outcome later = RunCase(line, "button2", "later");
    EXPECT_EQ(later.pages, std::vector<std::string>{});
    EXPECT_EQ(later.viewed, "");
    EXPECT_NE(later.remind, "");
    const Outcome closed = RunCase(line, "cross", "cross");
    EXPECT_EQ(closed.pages, std::vector<std::string>{});
    EXPECT_NE(closed.viewed, "");
    EXPECT_EQ(closed.remind, "");
}
