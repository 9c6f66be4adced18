// ctest-labels: gui app acceptance
// ctest-links: quelor_app X11
// The program's windows as a user sees them, on a private display with openbox and a private sound
// server, in the light and the dark theme: the main window's toolbar shows its pictures (found on
// screenshots by the colours they are drawn in), the settings sheet shows its preview-mode buttons
// and its OK/Cancel/Help row at once, and the mode chosen there is stored and changes what Preview
// does; the Preview File player's seven transport buttons each show their picture and carry their
// name and tip. The effect editor opens beside the main window, not over its toolbar.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/ui/ldarktheme.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "appfixture.h"
#include "../llib/ui/wmtest.h"

using namespace apptest;

namespace {

auto* const gOpenbox = guitest::AddOpenbox();

struct Colour {
    int r, g, b;
};
// What the pictures are drawn in (data/resources/themeicons.py): strong colours in the light
// look, light tints for the pictures the dark look puts in their place.
constexpr Colour kBlue{0x1c, 0x71, 0xd8}, kBrown{0x98, 0x6a, 0x44}, kLightBlue{0x99, 0xc1, 0xf1};

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// Pixels of `shot` inside `box` within a small distance of `c` (the edges of a picture blend into
// the background; its inside is the colour itself).
int CountNear(const guitest::Shot& shot, const Box& box, Colour c)
{
    int n = 0;
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.h, shot.height); ++y)
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.w, shot.width); ++x) {
            int r, g, b;
            shot.Pixel(x, y, r, g, b);
            if (std::abs(r - c.r) + std::abs(g - c.g) + std::abs(b - c.b) <= 30) ++n;
        }
    return n;
}

// The program's largest visible window: the main window (found by its process, whatever title the
// theme gives it).
unsigned long MainWindowOf(pid_t pid)
{
    unsigned long best = 0;
    qtest::WaitUntil([&] {
        long bestArea = 0;
        std::istringstream ids(qtest::Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).out);
        for (unsigned long id; ids >> id;) {
            const std::string g = qtest::Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(id)}).out;
            const size_t w = g.find("WIDTH="), h = g.find("HEIGHT=");
            if (w == std::string::npos || h == std::string::npos) continue;
            const long area = std::atol(g.c_str() + w + 6) * std::atol(g.c_str() + h + 7);
            if (area > bestArea && area >= 600 * 400) {
                bestArea = area;
                best = id;
            }
        }
        return best != 0;
    });
    return best;
}

Box WindowBox(unsigned long xid)
{
    const std::string g = qtest::Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(xid)}).out;
    auto field = [&](const char* name) {
        const size_t at = g.find(name);
        return at == std::string::npos ? 0 : std::atoi(g.c_str() + at + std::strlen(name));
    };
    return Box{field("X="), field("Y="), field("WIDTH="), field("HEIGHT=")};
}

// The visible windows of the program.
std::vector<unsigned long> VisibleWindows(pid_t pid)
{
    std::vector<unsigned long> out;
    std::istringstream ids(qtest::Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).out);
    for (unsigned long id; ids >> id;) out.push_back(id);
    return out;
}

// The program started and ready: its main window mapped, the virtual device published and the
// keyboard with the main window.
unsigned long Started(QuelorRun& run)
{
    const unsigned long xid = MainWindowOf(run.Pid());
    EXPECT_NE(xid, 0u) << LogText();
    EXPECT_TRUE(qtest::WaitUntil([] { return DefaultSource() == enginetest::kVirtualSource; })) << LogText();
    EXPECT_TRUE(xid && FocusMainWindow(xid));
    return xid;
}

bool A11yBox(const std::string& role, const std::string& name, Box& out)
{
    const auto r = A11y({"box", role, name});
    std::istringstream in(r.out);
    return r.status == 0 && static_cast<bool>(in >> out.x >> out.y >> out.w >> out.h);
}

bool Showing(const std::string& role, const std::string& name)
{
    return qtest::WaitUntil([&] { return A11y({"showing", role, name}).status == 0; });
}

class WindowLook : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!gOpenbox->ready()) GTEST_SKIP() << "openbox: " << gOpenbox->why();
        if (!HaveA11y()) GTEST_SKIP() << "no accessibility bindings";
        if (!pulse.ok()) GTEST_SKIP() << pulse.why();
        ASSERT_TRUE(bus.ok);
        LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, dark());
        LUserSettingSetString("Settings", "LastVoice", "Chipmunk");
        PinMainWindowLayout();
    }
    void TearDown() override { LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, false); }
    bool dark() const { return GetParam(); }
    std::string Name(const std::string& what) const { return what + (dark() ? "-dark" : "-light"); }

    qtest::PulseServer pulse;
    SessionBus bus;
    qtest::TempDir dir;
};

TEST_P(WindowLook, TheToolbarShowsItsPictures)
{
    QuelorRun run;
    const unsigned long xid = MainWindowOf(run.Pid());
    ASSERT_NE(xid, 0u) << LogText();
    // The pictures are drawn once the window has painted its toolbar; the band of the toolbar is
    // the top 140 pixels under the title.
    const Box window = WindowBox(xid);
    const Box band{window.x, window.y, window.w, 140};
    guitest::Shot shot;
    ASSERT_TRUE(qtest::WaitUntil([&] {
        shot = guitest::Screenshot(Name("toolbar"));
        return shot.ok() && CountNear(shot, band, kBrown) > 100;
    })) << "no Settings or Hotkey picture on " << shot.path;
    // New (and the light toolbar's Edit and Save) in blue; the dark toolbar's own Recordings in its
    // light tint.
    EXPECT_GT(CountNear(shot, band, kBlue), 100) << shot.path;
    if (dark()) {
        EXPECT_GT(CountNear(shot, band, kLightBlue), 100) << "no dark Recordings picture on " << shot.path;
    }
    // Below the toolbar none of it.
    EXPECT_LT(CountNear(shot, Box{window.x, window.y + 160, window.w, 300}, kBrown), 20) << shot.path;
    EXPECT_EQ(run.Stop(), 0);
}

TEST_P(WindowLook, TheSettingsSheetShowsItsModeAndButtonsAtOnceAndStoresTheMode)
{
    LUserSettingSetString("Audio", "LiveMode", "1");
    QuelorRun run;
    const unsigned long xid = Started(run);
    ASSERT_NE(xid, 0u);
    guitest::PressKey("ctrl+comma");
    // On first open, without any change of tab: both modes and the button row.
    const char* const sentence = "Speak a sentence, then listen to the result";
    EXPECT_TRUE(Showing("radio button", sentence));
    EXPECT_TRUE(Showing("radio button", "Listen to the voice effect as you speak"));
    EXPECT_TRUE(Showing("push button", "OK"));
    EXPECT_TRUE(Showing("push button", "Cancel"));
    guitest::Screenshot(Name("settings"));
    // The other mode chosen and the sheet closed with OK: it is stored...
    ASSERT_EQ(A11y({"click", "radio button", sentence}).status, 0);
    ASSERT_EQ(A11y({"click", "push button", "OK"}).status, 0);
    EXPECT_TRUE(qtest::WaitUntil([] { return StoredSettings()["Audio/LiveMode"] == "0"; }))
        << StoredSettings()["Audio/LiveMode"];
    // ... and Preview now listens first: it opens its dialog instead of playing along.
    ASSERT_TRUE(qtest::WaitUntil([] { return A11y({"showing", "push button", "OK"}).status != 0; }));
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == enginetest::kVirtualSource; })) << LogText();
    ASSERT_TRUE(FocusMainWindow(xid));
    const size_t before = VisibleWindows(run.Pid()).size();
    guitest::PressKey("shift+ctrl+p");
    std::vector<unsigned long> now;
    EXPECT_TRUE(qtest::WaitUntil([&] { return (now = VisibleWindows(run.Pid())).size() > before; })) << "no preview dialog";
    EXPECT_TRUE(Showing("push button", "Listen")) << "no preview dialog with its Listen button";
    // The dialog closed by its close box, the program ends as a session ends it.
    for (unsigned long id : now)
        if (id != xid) guitest::CloseBox(id);
    EXPECT_TRUE(qtest::WaitUntil([&] { return VisibleWindows(run.Pid()).size() <= before; }));
    EXPECT_EQ(run.Stop(), 0);
}

TEST_P(WindowLook, ThePlayersButtonsShowTheirPicturesNamesAndTips)
{
    const std::string tone = dir / "tone.wav";
    ASSERT_TRUE(qtest::MakeToneWav(tone, 440, 30, 0.3));
    QuelorRun run;
    const unsigned long xid = Started(run);
    ASSERT_NE(xid, 0u);
    // Tools > Preview a File... ("Tools" is the third title of the menu bar, which the window,
    // pinned to the screen's corner, has at the same place in both looks), and the file's path
    // typed into the panel.
    guitest::Click(123, 32);
    ASSERT_TRUE(qtest::WaitUntil([] { return A11y({"activate", "Preview a File..."}).status == 0; }));
    const unsigned long panel = guitest::WaitForWindowNamed("Load Sound File");
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(qtest::WaitUntil([&] {
        qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(panel)});
        return guitest::WaitForFocus(panel);
    }));
    guitest::PressKey("ctrl+l");
    qtest::Run({"xdotool", "type", "--delay", "10", tone});
    guitest::PressKey("Return");

    const struct {
        const char* name;
    } buttons[] = {{"Play"}, {"Pause"}, {"Stop"}, {"Go to Start"}, {"Rewind"}, {"Forward"}, {"Go to End"}};
    ASSERT_TRUE(Showing("push button", "Play"))
        << "no player, or its Play button has no name: " << guitest::Screenshot(Name("no-player")).path;
    guitest::Shot shot;
    std::vector<Box> boxes;
    for (const auto& b : buttons) {
        Box box;
        ASSERT_TRUE(A11yBox("push button", b.name, box)) << b.name << " has no name";
        boxes.push_back(box);
        EXPECT_EQ(A11y({"tip", "push button", b.name}).out, std::string(b.name) + "\n");
    }
    // Each button's picture, in the look's colour.
    const Colour ink = dark() ? kLightBlue : kBlue;
    qtest::WaitUntil([&] {
        shot = guitest::Screenshot(Name("player"));
        for (const Box& box : boxes)
            if (CountNear(shot, box, ink) < 12) return false;
        return true;
    });
    for (size_t i = 0; i < boxes.size(); ++i)
        EXPECT_GE(CountNear(shot, boxes[i], ink), 12) << buttons[i].name << " shows no picture on " << shot.path;
    // Closed again, the program ends as a session ends it.
    for (unsigned long id : VisibleWindows(run.Pid()))
        if (id != xid) guitest::CloseBox(id);
    EXPECT_TRUE(qtest::WaitUntil([] { return A11y({"showing", "push button", "Play"}).status != 0; }));
    EXPECT_EQ(run.Stop(), 0);
}

TEST_P(WindowLook, TheEditorOpensBesideTheMainWindowLeavingItsToolbarInSight)
{
    QuelorRun run;
    const unsigned long xid = Started(run);
    ASSERT_NE(xid, 0u);
    const Box main = WindowBox(xid);
    const std::vector<unsigned long> before = VisibleWindows(run.Pid());
    // A double-click on a voice opens the effect editor on it.
    qtest::RunResult row;
    ASSERT_TRUE(qtest::WaitUntil([&] { return (row = A11y({"row", "Chipmunk"})).status == 0; })) << row.err;
    const int x = std::atoi(row.out.c_str()), y = std::atoi(row.out.c_str() + row.out.find(' '));
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "1"});
    unsigned long editor = 0;
    ASSERT_TRUE(qtest::WaitUntil([&] {
        for (unsigned long id : VisibleWindows(run.Pid()))
            if (std::find(before.begin(), before.end(), id) == before.end() && WindowBox(id).w > 400) editor = id;
        return editor != 0;
    })) << "no editor window";
    // Wherever it stands, the main window's title, menus and toolbar (its top 140 pixels) stay in
    // sight, and it does not lie exactly over the main window.
    Box e;
    ASSERT_TRUE(qtest::WaitUntil([&] {
        e = WindowBox(editor);
        return e.w > 400;
    }));
    const bool overToolbar = e.x < main.x + main.w && e.x + e.w > main.x && e.y < main.y + 140 && e.y + e.h > main.y;
    EXPECT_FALSE(overToolbar) << "editor at " << e.x << "," << e.y << " " << e.w << "x" << e.h << ", main window at "
                              << main.x << "," << main.y << " " << main.w << "x" << main.h;
    EXPECT_FALSE(e.x == main.x && e.y == main.y);
    guitest::Screenshot(Name("editor"));
    // The editor as the README shows it.
    if (!dark()) {
        EXPECT_EQ(qtest::Run({"import", "-window", std::to_string(editor), guitest::OutputDir() + "/quelor-editor.png"}).status,
                  0);
    }
    EXPECT_EQ(run.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowLook, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
