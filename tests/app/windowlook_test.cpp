// ctest-labels: gui app acceptance
// ctest-links: quelor_app X11
// The program's windows as a user sees them, on a private display with openbox and a private sound
// server, in the light and the dark theme: the main window's toolbar shows its pictures (found on
// screenshots by the colours they are drawn in), and so do the text-to-speech window's toolbar,
// the product suite window (search and link icons, task bullets, banner) and the recordings
// browser's upload menu; at a scale of 2 the toolbar draws its pictures from their double-size
// files, not blown up from the normal ones; the settings sheet shows its preview-mode buttons
// and its OK/Cancel/Help row at once, and the mode chosen there is stored and changes what Preview
// does; the Preview File player's seven transport buttons each show their picture and carry their
// name and tip. The effect editor opens beside the main window, not over its toolbar. Texts get
// the room they need: an effect box of the voice's chain is as wide as its title, and the Echo
// editor's labels keep their text on one line; the chevron's tip never stands over its menu;
// prompts and alerts take the program's look; the recordings browser shares the free width among
// its stretching columns and shows a Latin-1 file name as its text; the Change Voice picker
// chooses by OK, a double click and Return. The band equaliser's values that open a dialog when
// clicked (each band's Q and centre frequency) are drawn underlined, its gain is not.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/effects/lspequalizers.h>
#include <llib/ui/theme/ldarktheme.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "appfixture.h"
#include "categorypath.h"
#include "voices/quelordata.h"
#include "voices/voice.h"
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
constexpr Colour kGreen{0x26, 0xa2, 0x69}, kLightGreen{0x8f, 0xf0, 0xa4}, kViolet{0x81, 0x3d, 0x9c};
// The suite window's link icons take the colour of its links in each look; its banner's picture
// is white.
constexpr Colour kLink{0x00, 0x32, 0xc6}, kLightLink{0xa0, 0xd9, 0xff}, kWhite{0xff, 0xff, 0xff};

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

struct Point {
    int x, y;
};
// Where the main window's tab row shows its suite button (screen), and where the recordings
// browser's toolbar has its Upload item (in the browser), the main toolbar's Tools tab and the
// Synthesize button on it, and the toolbar's Recordings button (screen).
constexpr Point kSuiteButton{751, 99}, kUploadButton{296, 27}, kToolsTab{128, 57}, kSynthesizeButton{751, 99};
constexpr Point kRecordingsButton{523, 115};

// Opens a window by clicking `clicks` in turn, as a user does, and waits for the window titled
// `title`; its id, or 0 when it never came. A window busy finishing its start on a loaded machine
// may miss the first clicks: they are given again while the window has not come.
unsigned long OpenByClicks(const std::vector<Point>& clicks, const std::string& title)
{
    unsigned long xid = 0;
    for (int attempt = 0; attempt < 3 && !xid; ++attempt) {
        if (attempt > 0 && (xid = guitest::WaitForWindowNamed(title, 0))) break;
        for (const Point& p : clicks) guitest::Click(p.x, p.y);
        xid = guitest::WaitForWindowNamed(title, attempt < 2 ? 10000 : qtest::kReadyMs);
    }
    return xid;
}

// The menu bar's "File" and "Tools" titles (screen), at the same places in both looks.
constexpr Point kFileMenu{79, 32}, kToolsMenu{123, 32};

// Chooses `item` of the menu under the menu bar's `title`, as a user does: a click on the title,
// then the item found through the accessibility tree. A menu that did not open is asked for again
// (Escape first, so a menu that opened late closes instead of taking the next click).
bool ChooseFromMenuBar(Point title, const std::string& item)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) guitest::PressKey("Escape");
        guitest::Click(title.x, title.y);
        if (qtest::WaitUntil([&] { return A11y({"activate", item}).status == 0; }, attempt < 2 ? 10000 : qtest::kReadyMs))
            return true;
    }
    return false;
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

TEST_P(WindowLook, TheSpeechWindowsToolbarShowsItsPictures)
{
    QuelorRun run;
    // The pictures need no sound device: the window mapped and with the keyboard.
    const unsigned long xid = MainWindowOf(run.Pid());
    ASSERT_NE(xid, 0u) << LogText();
    ASSERT_TRUE(FocusMainWindow(xid));
    // The main toolbar's Tools tab, then its Synthesize button (at the same places of the screen in
    // both looks).
    const unsigned long speech = OpenByClicks({kToolsTab, kSynthesizeButton}, "Synthesize Text into Speech");
    ASSERT_NE(speech, 0u) << guitest::Screenshot(Name("no-speech")).path << "\n" << LogText();
    const Box window = WindowBox(speech);
    const Box band{window.x, window.y, window.w, 140};
    // Both looks: Load Text and Save Speech in blue, Other Tools in violet, Options in brown. The
    // light look's Read Aloud and Preview Mode in green; the dark look puts its own light tints in
    // their place. (Select All waits for text, greyed.)
    guitest::Shot shot;
    qtest::WaitUntil([&] {
        shot = guitest::Screenshot(Name("speech-toolbar"));
        return shot.ok() && CountNear(shot, band, kBrown) > 100;
    });
    EXPECT_GT(CountNear(shot, band, kBrown), 100) << "no Options picture on " << shot.path;
    EXPECT_GT(CountNear(shot, band, kBlue), 200) << "no Load Text or Save Speech picture on " << shot.path;
    EXPECT_GT(CountNear(shot, band, kViolet), 100) << "no Other Tools picture on " << shot.path;
    if (dark()) {
        EXPECT_GT(CountNear(shot, band, kLightGreen), 200) << "no dark Read Aloud or Preview Mode on " << shot.path;
        EXPECT_LT(CountNear(shot, band, kGreen), 20) << "a light picture left in the dark toolbar on " << shot.path;
    } else {
        EXPECT_GT(CountNear(shot, band, kGreen), 200) << "no Read Aloud or Preview Mode on " << shot.path;
        EXPECT_LT(CountNear(shot, band, kLightGreen), 20) << shot.path;
    }
    // Below the toolbar none of it.
    EXPECT_LT(CountNear(shot, Box{window.x, window.y + 160, window.w, window.h - 160}, kBrown), 20) << shot.path;
    guitest::CloseBox(speech);
    EXPECT_TRUE(WindowGone("Synthesize Text into Speech"));
    EXPECT_EQ(run.Stop(), 0);
}

TEST_P(WindowLook, TheSuiteWindowAndTheUploadMenuShowTheirPictures)
{
    // A recording to upload.
    const std::string folder = std::string(getenv("XDG_DATA_HOME")) + "/Quelor/Recording";
    qtest::Run({"mkdir", "-p", folder});
    ASSERT_TRUE(qtest::MakeToneWav(folder + "/plain tone.wav", 440, 1, 0.3));
    QuelorRun run;
    // The pictures need no sound device: the window mapped and with the keyboard.
    const unsigned long xid = MainWindowOf(run.Pid());
    ASSERT_NE(xid, 0u) << LogText();
    ASSERT_TRUE(FocusMainWindow(xid));
    // The tab row's suite button (at the same place of the screen in both looks).
    const unsigned long suite = OpenByClicks({kSuiteButton}, "Tolvik Software Suite");
    ASSERT_NE(suite, 0u) << guitest::Screenshot(Name("no-suite")).path << "\n" << LogText();
    Box more;
    ASSERT_TRUE(qtest::WaitUntil([&] { return A11yBox("push button", "See more of our software", more); }));
    const Box window = WindowBox(suite);
    // Left of the links and of the search box their icons, the featured tasks' green bullets above
    // them, the banner's white picture at its left end (the banner lies level with the links).
    const Colour link = dark() ? kLightLink : kLink, go = dark() ? kLightGreen : kGreen;
    const Box linkIcons{more.x - 40, more.y - 4, 40, 64}, searchIcon{more.x - 40, more.y - 40, 40, 34};
    const Box bullets{more.x - 32, more.y - 36 - 12 - 96, 34, 96};
    const Box bannerPicture{window.x + window.w - 12 - 200, more.y, 64, 64};
    guitest::Shot shot;
    qtest::WaitUntil([&] {
        shot = guitest::Screenshot(Name("suite"));
        return shot.ok() && CountNear(shot, linkIcons, link) > 80 && CountNear(shot, bullets, go) > 15;
    });
    EXPECT_GT(CountNear(shot, linkIcons, link), 80) << "no link icons on " << shot.path;
    EXPECT_GT(CountNear(shot, searchIcon, link), 30) << "no search icon on " << shot.path;
    EXPECT_GT(CountNear(shot, bullets, go), 15) << "no task bullets on " << shot.path;
    EXPECT_GT(CountNear(shot, bannerPicture, kWhite), 80) << "no banner picture on " << shot.path;
    guitest::CloseBox(suite);
    EXPECT_TRUE(WindowGone("Tolvik Software Suite"));

    // The recordings browser's upload menu: each entry with its picture.
    ASSERT_TRUE(FocusMainWindow(xid));
    const unsigned long browser = OpenByClicks({kRecordingsButton}, "Find and Play Recordings");
    ASSERT_NE(browser, 0u) << guitest::Screenshot(Name("no-browser")).path << "\n" << LogText();
    ASSERT_TRUE(qtest::WaitUntil([] { return A11y({"cell", "plain tone"}).status == 0; }));
    // The recording chosen (the list's first row), then Upload.
    // (Escape would close the browser: a menu that did not open is simply asked for again.)
    const Box b = WindowBox(browser);
    Box drive, dropbox;
    bool menu = false;
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
        guitest::Click(b.x + 200, b.y + 92);
        guitest::Click(b.x + kUploadButton.x, b.y + kUploadButton.y);
        menu = qtest::WaitUntil([&] { return A11yBox("menu item", "Upload to Google Drive", drive); },
                                attempt < 2 ? 10000 : qtest::kReadyMs);
    }
    ASSERT_TRUE(menu) << guitest::Screenshot(Name("no-upload-menu")).path;
    ASSERT_TRUE(A11yBox("menu item", "Upload to Dropbox", dropbox));
    qtest::WaitUntil([&] {
        shot = guitest::Screenshot(Name("upload-menu"));
        return shot.ok() && CountNear(shot, drive, dark() ? kLightGreen : kGreen) > 20;
    });
    EXPECT_GT(CountNear(shot, drive, dark() ? kLightGreen : kGreen), 20) << shot.path;
    EXPECT_GT(CountNear(shot, dropbox, dark() ? kLightBlue : kBlue), 20) << shot.path;
    guitest::PressKey("Escape");
    guitest::CloseBox(browser);
    EXPECT_TRUE(WindowGone("Find and Play Recordings"));
    EXPECT_EQ(run.Stop(), 0);
}

// The alpha channel of a picture file, `percent` of its size (ImageMagick's triangle filter for
// another size); empty when it does not read.
struct Alpha {
    int width = 0, height = 0;
    std::string a;
    int At(int x, int y) const { return static_cast<unsigned char>(a[static_cast<size_t>(y * width + x)]); }
};
Alpha ReadAlpha(const std::string& file, int percent = 100)
{
    Alpha out;
    const auto size = qtest::Run({"identify", "-format", "%w %h", file});
    if (std::sscanf(size.out.c_str(), "%d %d", &out.width, &out.height) != 2) return {};
    out.width = out.width * percent / 100;
    out.height = out.height * percent / 100;
    out.a = qtest::Run({"convert", file, "-filter", "Triangle", "-resize", std::to_string(percent) + "%", "-alpha",
                        "extract", "-depth", "8", "gray:-"})
                .out;
    if (out.a.size() != static_cast<size_t>(out.width * out.height)) return {};
    return out;
}

// How well a picture drawn as `drawn` lies on `shot` with its top-left at (x, y), over the pixels
// that `sharp` draws wholly or not at all: the share where the screen shows `c` exactly when
// `drawn` is (nearly) opaque there.
double Match(const guitest::Shot& shot, const Alpha& sharp, const Alpha& drawn, int x, int y, Colour c)
{
    int hits = 0, all = 0;
    for (int py = 0; py < sharp.height; ++py)
        for (int px = 0; px < sharp.width; ++px) {
            const int a = sharp.At(px, py);
            if ((a != 255 && a != 0) || x + px < 0 || y + py < 0 || x + px >= shot.width || y + py >= shot.height)
                continue;
            int r, g, b;
            shot.Pixel(x + px, y + py, r, g, b);
            const bool near = std::abs(r - c.r) + std::abs(g - c.g) + std::abs(b - c.b) <= 30;
            hits += (drawn.At(px, py) >= 237) == near;
            ++all;
        }
    return all ? static_cast<double>(hits) / all : 0;
}

TEST_P(WindowLook, AtScaleTwoTheToolbarDrawsItsPicturesFromTheirDoubleSizeFiles)
{
    QuelorRun run({}, {{"GDK_SCALE", "2"}});
    const unsigned long xid = MainWindowOf(run.Pid());
    ASSERT_NE(xid, 0u) << LogText();
    const Box window = WindowBox(xid);
    const Box band{window.x, window.y, std::min(window.w, guitest::kScreenWidth - window.x), 280};
    guitest::Shot shot;
    ASSERT_TRUE(qtest::WaitUntil([&] {
        shot = guitest::Screenshot(Name("toolbar-scale2"));
        return shot.ok() && CountNear(shot, band, kBrown) > 400;
    })) << "no Settings or Hotkey picture on " << shot.path;
    // The first brown picture of the toolbar (Settings or Hot Keys, both 32 points: 64 pixels).
    int left = shot.width, top = shot.height;
    for (int y = band.y; y < band.y + band.h && y < shot.height; ++y)
        for (int x = band.x; x < band.x + band.w; ++x)
            if (CountNear(shot, Box{x, y, 1, 1}, kBrown)) left = std::min(left, x);
    for (int y = band.y; y < band.y + band.h && y < shot.height; ++y)
        for (int x = left; x < left + 64; ++x)
            if (CountNear(shot, Box{x, y, 1, 1}, kBrown)) top = std::min(top, y);
    ASSERT_LT(top, shot.height) << shot.path;
    // It lies on the screen as its double-size file draws it, pixel for pixel; the normal-size file
    // blown up to the same size would not (its edges blur), so the check tells the two apart.
    const std::string folder = std::string(QUELOR_SOURCE_DIR) + "/data/resources/png/";
    double best = 0, blownUp = 0;
    for (const char* name : {"496", "421"}) {
        const Alpha sharp = ReadAlpha(folder + name + "@2x.png"), blurred = ReadAlpha(folder + name + ".png", 200);
        ASSERT_EQ(sharp.width, 64) << name;
        ASSERT_EQ(blurred.width, 64) << name;
        // Where the drawing starts inside its file places the file on the screen.
        int ox = 64, oy = 64;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (sharp.At(x, y) == 255) {
                    ox = std::min(ox, x);
                    oy = std::min(oy, y);
                }
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const double m = Match(shot, sharp, sharp, left - ox + dx, top - oy + dy, kBrown);
                if (m > best) {
                    best = m;
                    blownUp = Match(shot, sharp, blurred, left - ox + dx, top - oy + dy, kBrown);
                }
            }
    }
    EXPECT_GT(best, 0.97) << "the toolbar's picture is not its double-size file (" << best << ") on " << shot.path;
    EXPECT_LT(blownUp, best - 0.02) << "the check cannot tell a blown-up picture (" << blownUp << ") on " << shot.path;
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

// Opens the Preview File player on `file` through Tools > Preview a File... and the open panel;
// what did not come is returned (empty when the player shows).
std::string OpenPlayer(const std::string& file)
{
    if (!ChooseFromMenuBar(kToolsMenu, "Preview a File...")) return "no Tools > Preview a File...";
    const unsigned long panel = guitest::WaitForWindowNamed("Load Sound File");
    if (!panel) return "no \"Load Sound File\" panel";
    if (!qtest::WaitUntil([&] {
            qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(panel)});
            return guitest::WaitForFocus(panel);
        }))
        return "the panel never had the keyboard";
    guitest::PressKey("ctrl+l");
    qtest::Run({"xdotool", "type", "--delay", "10", file});
    guitest::PressKey("Return");
    if (!Showing("push button", "Change Voice")) return "no player after the panel took " + file;
    return "";
}

TEST_P(WindowLook, ThePlayersButtonsShowTheirPicturesNamesAndTips)
{
    const std::string tone = dir / "tone.wav";
    ASSERT_TRUE(qtest::MakeToneWav(tone, 440, 30, 0.3));
    QuelorRun run;
    const unsigned long xid = Started(run);
    ASSERT_NE(xid, 0u);
    ASSERT_EQ(OpenPlayer(tone), "") << run.State() << "; " << guitest::Screenshot(Name("no-player")).path << "\n" << LogText();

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

// The colour most pixels of `box` have on `shot` (a window's background).
Colour MostCommon(const guitest::Shot& shot, const Box& box)
{
    std::map<int, int> counts;
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.h, shot.height); ++y)
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.w, shot.width); ++x) {
            int r, g, b;
            shot.Pixel(x, y, r, g, b);
            ++counts[(r << 16) | (g << 8) | b];
        }
    int best = 0, n = 0;
    for (const auto& [colour, count] : counts)
        if (count > n) {
            n = count;
            best = colour;
        }
    return Colour{best >> 16, (best >> 8) & 0xff, best & 0xff};
}

// The client area of a window on the screen (xwininfo: inside the window manager's frame).
Box ClientBox(unsigned long xid)
{
    const std::string out = qtest::Run({"xwininfo", "-id", std::to_string(xid)}).out;
    auto value = [&](const char* label) {
        const size_t at = out.find(label);
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + std::strlen(label));
    };
    return Box{value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
}

// Numbers printed on one line by the accessibility helper.
std::vector<int> Numbers(const std::string& text)
{
    std::vector<int> out;
    std::istringstream in(text);
    for (int v; in >> v;) out.push_back(v);
    return out;
}

// Double-clicks the voice tree's row `name` (which selects the voice and opens its editor); the
// editor's window, or 0.
// The program's new window over 400 pixels wide, among those not in `before`, or 0.
unsigned long NewWideWindow(QuelorRun& run, const std::vector<unsigned long>& before)
{
    unsigned long editor = 0;
    qtest::WaitUntil([&] {
        for (unsigned long id : VisibleWindows(run.Pid()))
            if (std::find(before.begin(), before.end(), id) == before.end() && WindowBox(id).w > 400) editor = id;
        return editor != 0;
    });
    return editor;
}

unsigned long OpenEditorOn(QuelorRun& run, const std::string& name)
{
    const std::vector<unsigned long> before = VisibleWindows(run.Pid());
    qtest::RunResult row;
    if (!qtest::WaitUntil([&] { return (row = A11y({"row", name})).status == 0; })) return 0;
    const std::vector<int> at = Numbers(row.out);
    if (at.size() != 2) return 0;
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(at[0]), std::to_string(at[1]), "click", "--repeat", "2", "1"});
    return NewWideWindow(run, before);
}

TEST_P(WindowLook, EffectBoxesAndEditorLabelsHoldTheirWholeText)
{
    // A voice whose first effect has short parameter names under a long title.
    LUserSettingSetString("Settings", "LastVoice", "AM Radio");
    QuelorRun run;
    const unsigned long xid = Started(run);
    ASSERT_NE(xid, 0u);
    // The detail panel's boxes (green) and the effect titles in them (in the effect text's blue
    // grey): on the first box's title rows, no title pixel lies outside the box.
    constexpr Colour kBoxGreen{138, 250, 129}, kEffectText{58, 96, 121};
    const Box window = WindowBox(xid);
    guitest::Shot shot;
    int top = -1;
    ASSERT_TRUE(qtest::WaitUntil([&] {
        shot = guitest::Screenshot(Name("effect-boxes"));
        top = -1;
        for (int y = window.y + 150; y < window.y + window.h && y < shot.height && top < 0; ++y)
            if (CountNear(shot, Box{window.x, y, window.w, 1}, kBoxGreen) > 20) top = y;
        return top >= 0;
    })) << "no effect box on " << shot.path;
    int textOutside = 0, textInside = 0;
    for (int y = top; y < top + 24; ++y) {
        int left = shot.width, right = -1;
        for (int x = window.x; x < window.x + window.w; ++x)
            if (CountNear(shot, Box{x, y, 1, 1}, kBoxGreen) == 1) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (right < 0) continue;
        for (int x = window.x; x < window.x + window.w; ++x) {
            int r, g, b;
            shot.Pixel(x, y, r, g, b);
            if (std::abs(r - kEffectText.r) + std::abs(g - kEffectText.g) + std::abs(b - kEffectText.b) > 40) continue;
            // Only the title's ink near its row: the band of the box around it.
            if (x < left - 60 || x > right + 60) continue;
            (x < left || x > right ? textOutside : textInside)++;
        }
    }
    EXPECT_GT(textInside, 20) << "no title in the box on " << shot.path;
    EXPECT_EQ(textOutside, 0) << "the title runs past its box on " << shot.path;

    // The Echo editor: each slider's label shows its whole text on one line inside its box.
    const unsigned long editor = OpenEditorOn(run, "Cave");
    ASSERT_NE(editor, 0u) << "no editor window";
    for (const char* text : {"Gain (%):", "Time (ms):"}) {
        SCOPED_TRACE(text);
        qtest::RunResult r;
        ASSERT_TRUE(qtest::WaitUntil([&] { return (r = A11y({"label", text})).status == 0; }))
            << guitest::Screenshot(Name("echo-editor")).path;
        const std::vector<int> v = Numbers(r.out);
        ASSERT_EQ(v.size(), 12u) << r.out;
        const Box box{v[0], v[1], v[2], v[3]}, first{v[4], v[5], v[6], v[7]}, last{v[8], v[9], v[10], v[11]};
        EXPECT_EQ(last.y, first.y) << "the text wraps: " << r.out;
        EXPECT_LE(last.x + last.w, box.x + box.w) << "the last character is cut: " << r.out;
        EXPECT_LE(last.y + last.h, box.y + box.h) << r.out;
    }
    guitest::Screenshot(Name("echo-editor"));
    guitest::CloseBox(editor);
    EXPECT_EQ(run.Stop(), 0);
}

// Whether most of the window's client area is in the look's background: grey 75 in the dark
// look, a light colour in the light one.
bool InTheLook(const guitest::Shot& shot, unsigned long xid, bool dark, std::string& seen)
{
    const Box area = ClientBox(xid);
    const Colour c = MostCommon(shot, area);
    seen = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + " on " + shot.path;
    if (dark) return std::abs(c.r - 75) + std::abs(c.g - 75) + std::abs(c.b - 75) <= 6;
    return c.r > 200 && c.g > 200 && c.b > 200;
}

TEST_P(WindowLook, AlertsAndPromptsTakeTheProgramsLook)
{
    QuelorRun run;
    const unsigned long xid = Started(run);
    ASSERT_NE(xid, 0u);
    // A prompt: the name of a new voice.
    guitest::PressKey("ctrl+n");
    const unsigned long prompt = guitest::WaitForWindowNamed("New Voice Name");
    ASSERT_NE(prompt, 0u) << LogText();
    std::string seen;
    EXPECT_TRUE(qtest::WaitUntil([&] { return InTheLook(guitest::Screenshot(Name("prompt")), prompt, dark(), seen); }))
        << seen;
    ASSERT_TRUE(qtest::WaitUntil([&] {
        qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(prompt)});
        return guitest::WaitForFocus(prompt);
    }));
    qtest::Run({"xdotool", "type", "--delay", "20", "Looked"});
    guitest::PressKey("Return");
    ASSERT_TRUE(WindowGone("New Voice Name"));
    const unsigned long editor = guitest::WaitForWindowNamed("Quelor - Edit Looked Voice");
    ASSERT_NE(editor, 0u) << LogText();
    guitest::CloseBox(editor);
    ASSERT_TRUE(WindowGone("Quelor - Edit Looked Voice"));
    // An alert: the session ends with a voice unsaved.
    kill(run.Pid(), SIGTERM);
    const unsigned long alert = guitest::WaitForWindowNamed("Some voices have unsaved changes");
    ASSERT_NE(alert, 0u) << LogText();
    guitest::Shot shot;
    EXPECT_TRUE(qtest::WaitUntil([&] { return InTheLook(shot = guitest::Screenshot(Name("alert")), alert, dark(), seen); }))
        << seen;
    // Its text in the look's ink: white on the dark grey, dark on the light background.
    const Colour ink = dark() ? Colour{255, 255, 255} : Colour{0x2e, 0x34, 0x36};
    EXPECT_GT(CountNear(shot, ClientBox(alert), ink), 30) << shot.path;
    // Its text and buttons are readable on it: the answer's button is there and works.
    ASSERT_TRUE(qtest::WaitUntil([] { return A11y({"press", "No, discard the changes"}).status == 0; }));
    EXPECT_EQ(run.WaitExit(), 0);
}

TEST_P(WindowLook, TheRecordingsBrowserGivesTheFreeWidthToItsStretchingColumnsAndShowsLatin1Names)
{
    // Two recordings, one named in Latin-1 (as an older system or a copied disk names files).
    const std::string folder = std::string(getenv("XDG_DATA_HOME")) + "/Quelor/Recording";
    qtest::Run({"mkdir", "-p", folder});
    ASSERT_TRUE(qtest::MakeToneWav(folder + "/plain tone.wav", 440, 1, 0.3));
    ASSERT_TRUE(qtest::MakeToneWav(folder + "/caf\xe9 tone.wav", 440, 1, 0.3));
    QuelorRun run;
    const unsigned long xid = Started(run);
    ASSERT_NE(xid, 0u);
    // The toolbar's Recordings button (at the same place of the screen in both looks).
    const unsigned long browser = OpenByClicks({kRecordingsButton}, "Find and Play Recordings");
    ASSERT_NE(browser, 0u) << guitest::Screenshot(Name("no-browser")).path << "\n" << LogText();
    // The Latin-1 name shown as the text it is.
    EXPECT_TRUE(qtest::WaitUntil([] { return A11y({"cell", "caf\u00e9 tone"}).status == 0; }))
        << guitest::Screenshot(Name("recordings")).path;
    EXPECT_TRUE(qtest::WaitUntil([] { return A11y({"cell", "plain tone"}).status == 0; }));
    // The columns: Name and Recording Location stretch and share what the others leave; the
    // columns reach the list's right side.
    qtest::RunResult r;
    ASSERT_TRUE(qtest::WaitUntil([&] { return (r = A11y({"columns", "Name"})).status == 0; })) << r.err;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    const std::vector<int> list = Numbers(line);
    ASSERT_EQ(list.size(), 4u) << r.out;
    std::map<std::string, std::pair<int, int>> columns;
    int right = 0;
    while (std::getline(in, line)) {
        const size_t a = line.find('|'), b = line.rfind('|');
        if (a == std::string::npos || a == b) continue;
        const int x = std::atoi(line.c_str() + a + 1), w = std::atoi(line.c_str() + b + 1);
        columns[line.substr(0, a)] = {x, w};
        right = std::max(right, x + w);
    }
    guitest::Screenshot(Name("recordings"));
    ASSERT_TRUE(columns.count("Name") && columns.count("Recording Location")) << r.out;
    EXPECT_GE(right, list[0] + list[2] - 24) << "free width right of the columns: " << r.out;
    // Both stretching columns grew past their least widths (15 and 30 characters of 8 points).
    EXPECT_GT(columns["Name"].second, 15 * 8 + 40) << r.out;
    EXPECT_GT(columns["Recording Location"].second, 30 * 8) << r.out;
    guitest::CloseBox(browser);
    EXPECT_TRUE(WindowGone("Find and Play Recordings"));
    EXPECT_EQ(run.Stop(), 0);
}

TEST_P(WindowLook, TheChangeVoicePickerChoosesByOkDoubleClickAndReturn)
{
    const std::string tone = dir / "tone.wav";
    ASSERT_TRUE(qtest::MakeToneWav(tone, 440, 30, 0.3));
    QuelorRun run;
    const unsigned long xid = Started(run);
    ASSERT_NE(xid, 0u);
    ASSERT_EQ(OpenPlayer(tone), "") << run.State() << "; " << guitest::Screenshot(Name("no-player")).path << "\n" << LogText();
    const char* const picker = "Change Voice";
    auto open = [&] {
        EXPECT_TRUE(qtest::WaitUntil([] { return A11y({"press", "Change Voice"}).status == 0; }));
        const unsigned long id = guitest::WaitForWindowNamed(picker);
        EXPECT_TRUE(Showing("push button", "OK")) << "the picker has no OK";
        return id;
    };
    auto selected = [] { return A11y({"selected"}).out; };

    // OK keeps the voice selected in the picker and closes it.
    ASSERT_NE(open(), 0u) << LogText();
    ASSERT_TRUE(qtest::WaitUntil([&] { return A11y({"in", picker, "select", "Cave"}).status == 0; }));
    guitest::Screenshot(Name("voice-picker"));
    ASSERT_TRUE(qtest::WaitUntil([] { return A11y({"press", "OK"}).status == 0; }));
    EXPECT_TRUE(WindowGone(picker));
    EXPECT_TRUE(qtest::WaitUntil([&] { return selected() == "Cave\n"; })) << selected();

    // A double click on a voice chooses it and closes the picker.
    ASSERT_NE(open(), 0u);
    qtest::RunResult row;
    ASSERT_TRUE(qtest::WaitUntil([&] { return (row = A11y({"in", picker, "row", "Robot"})).status == 0; }))
        << guitest::Screenshot(Name("voice-picker-rows")).path;
    const std::vector<int> at = Numbers(row.out);
    ASSERT_EQ(at.size(), 2u);
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(at[0]), std::to_string(at[1]), "click", "--repeat", "2", "1"});
    EXPECT_TRUE(WindowGone(picker));
    EXPECT_TRUE(qtest::WaitUntil([&] { return selected() == "Robot\n"; })) << selected();

    // Return chooses the selected voice.
    const unsigned long id = open();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(qtest::WaitUntil([&] { return A11y({"in", picker, "select", "Cave"}).status == 0; }));
    ASSERT_TRUE(qtest::WaitUntil([&] {
        qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(id)});
        return guitest::WaitForFocus(id);
    }));
    guitest::PressKey("Return");
    EXPECT_TRUE(WindowGone(picker));
    EXPECT_TRUE(qtest::WaitUntil([&] { return selected() == "Cave\n"; })) << selected();

    for (unsigned long w : VisibleWindows(run.Pid()))
        if (w != xid) guitest::CloseBox(w);
    EXPECT_TRUE(qtest::WaitUntil([] { return A11y({"showing", "push button", "Change Voice"}).status != 0; }));
    EXPECT_EQ(run.Stop(), 0);
}

// The program's visible windows of an X window type ("TOOLTIP", "POPUP_MENU"): their boxes.
std::vector<Box> WindowsOfType(pid_t pid, const std::string& type)
{
    std::vector<Box> out;
    for (unsigned long id : VisibleWindows(pid)) {
        const std::string t = qtest::Run({"xprop", "-id", std::to_string(id), "_NET_WM_WINDOW_TYPE"}).out;
        if (t.find("_NET_WM_WINDOW_TYPE_" + type) != std::string::npos) out.push_back(ClientBox(id));
    }
    return out;
}

bool Overlap(const Box& a, const Box& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST_P(WindowLook, TheChevronsTipLeavesItsMenuInSight)
{
    // A main window too narrow for its toolbar: the buttons that do not fit go to the chevron at
    // the toolbar's right end.
    LUserSettingSetString("MainWindow", "Width", "560");
    QuelorRun run;
    const unsigned long xid = Started(run);
    ASSERT_NE(xid, 0u);
    const Box window = ClientBox(xid);
    // The chevron: the button at the right end of the row, named by its tip, where a screen
    // reader finds it.
    const char* const tip = "Show the hidden options";
    int x = 0, y = 0;
    {
        int bx = 0, by = 0, bw = 0, bh = 0;
        qtest::WaitUntil([&] {
            std::istringstream box(A11y({"box", "push button", tip}).out);
            return static_cast<bool>(box >> bx >> by >> bw >> bh);
        });
        x = bx + bw / 2;
        y = by + bh / 2;
    }
    ASSERT_GT(x, window.x + window.w - 64) << "no chevron at the row's right end on "
                                            << guitest::Screenshot(Name("chevron")).path;
    // Onto it as a hand moves: the first motion over the button gives the toolbar its tip, the
    // next one starts the toolkit's wait for showing it.
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x - 1), std::to_string(y)});
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
    // Its tip shows while the pointer rests on it...
    ASSERT_TRUE(qtest::WaitUntil([&] { return !WindowsOfType(run.Pid(), "TOOLTIP").empty(); }))
        << guitest::Screenshot(Name("chevron-tip")).path;
    // ... and no tip stands over the menu a click opens, while it is open: also when the click
    // comes before the tip's delay has passed (the tip then comes while the menu is open).
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(window.x + 40), std::to_string(window.y + 300)});
    ASSERT_TRUE(qtest::WaitUntil([&] { return WindowsOfType(run.Pid(), "TOOLTIP").empty(); }));
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    std::vector<Box> menus;
    ASSERT_TRUE(qtest::WaitUntil([&] { return !(menus = WindowsOfType(run.Pid(), "POPUP_MENU")).empty(); }))
        << guitest::Screenshot(Name("chevron-menu")).path;
    bool covered = false;
    // The toolkit shows a tip again when the pointer moves on the control and rests: a hand on the
    // mouse moves it a pixel now and then; watch for a while.
    int wiggle = 0;
    qtest::WaitUntil(
        [&] {
            qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x + (++wiggle % 2)), std::to_string(y)});
            for (const Box& t : WindowsOfType(run.Pid(), "TOOLTIP"))
                for (const Box& m : menus) covered |= Overlap(t, m);
            return covered;
        },
        3000);
    const guitest::Shot shot = guitest::Screenshot(Name("chevron-menu"));
    EXPECT_FALSE(covered) << "a tip over the menu on " << shot.path;
    guitest::PressKey("Escape");
    EXPECT_TRUE(qtest::WaitUntil([&] { return WindowsOfType(run.Pid(), "POPUP_MENU").empty(); }));
    EXPECT_EQ(run.Stop(), 0);
}

// The longest row of `shot` inside `box` drawn without a break in the colour `c` on the
// background `paper`: pixels at least a third of the way from the paper to the ink (a thin line is
// blended with the paper).
int LongestRun(const guitest::Shot& shot, const Box& box, Colour c, Colour paper)
{
    const double ir = c.r - paper.r, ig = c.g - paper.g, ib = c.b - paper.b, length = ir * ir + ig * ig + ib * ib;
    int best = 0;
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.h, shot.height); ++y) {
        int run = 0;
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.w, shot.width); ++x) {
            int r, g, b;
            shot.Pixel(x, y, r, g, b);
            const double along = ((r - paper.r) * ir + (g - paper.g) * ig + (b - paper.b) * ib) / length;
            run = along >= 1.0 / 3 ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

TEST_P(WindowLook, TheEqualisersClickableValuesAreUnderlined)
{
    // A voice of one parametric equaliser with five bands, so that each band's values have room.
    {
        char folder[kLFilePathSize];
        VQuelorData::GetUserVoicesFolder(folder);
        VVoice v("Band EQ");
        v.category = MakeCategory({"Custom"});
        auto* eq = new LSPParametricEqBand;
        eq->DeleteBand(eq->GetBandsCount() - 5);
        v.chain.AddTail(eq);
        ASSERT_TRUE(v.SaveToSDF((std::string(folder) + "/Band EQ.quelor").c_str())) << folder;
    }
    // The voice is the one selected at start (under the stock voices its row is scrolled out of
    // sight) and File > Edit Voice... opens the editor on it.
    LUserSettingSetString("Settings", "LastVoice", "Band EQ");
    QuelorRun run;
    const unsigned long xid = Started(run);
    ASSERT_NE(xid, 0u);
    const std::vector<unsigned long> before = VisibleWindows(run.Pid());
    ASSERT_TRUE(ChooseFromMenuBar(kFileMenu, "Edit Voice..."));
    const unsigned long editor = NewWideWindow(run, before);
    ASSERT_NE(editor, 0u) << "no editor window: " << guitest::Screenshot(Name("no-eq-editor")).path;
    const Box window = ClientBox(editor);
    // Each band shows its gain, frequency and Q as text, each in its own colour in the light look
    // (the dark look draws all three in one light grey: its screenshot is kept to be looked at).
    // An underline is a row of the text's colour as wide as the text: longer than any stroke of a
    // digit.
    struct Ink {
        const char* what;
        Colour colour;
        bool underlined;
    };
    const Ink inks[] = {{"Q", {0, 102, 0}, true}, {"frequency", {163, 0, 0}, true}, {"gain", {0, 51, 204}, false}};
    guitest::Shot shot;
    ASSERT_TRUE(qtest::WaitUntil([&] {
        shot = guitest::Screenshot(Name("eq-bands"));
        return dark() || CountNear(shot, window, inks[0].colour) >= 10;
    })) << "no band values on " << shot.path;
    if (dark()) {
        guitest::CloseBox(editor);
        EXPECT_EQ(run.Stop(), 0);
        return;
    }
    // The bands' columns: from the leftmost to the rightmost pixel of any value's text.
    int left = shot.width, right = -1;
    for (int x = window.x; x < std::min(window.x + window.w, shot.width); ++x)
        for (const Ink& ink : inks)
            if (CountNear(shot, Box{x, window.y, 1, window.h}, ink.colour) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left) << shot.path;
    // Each value's rows: those where its text's ink lies, and the three below them (where an
    // underline goes), across the bands.
    auto rowsOf = [&](Colour ink) {
        int top = shot.height, bottom = -1;
        for (int y = window.y; y < std::min(window.y + window.h, shot.height); ++y)
            if (CountNear(shot, Box{left, y, right - left + 1, 1}, ink) > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        return Box{left - 2, top, right - left + 5, bottom < 0 ? 0 : bottom - top + 4};
    };
    const Colour paper{200, 200, 200};  // the bands' background
    for (const Ink& ink : inks) {
        const Box rows = rowsOf(ink.colour);
        ASSERT_GT(rows.h, 0) << ink.what << " not found on " << shot.path;
        const int run = LongestRun(shot, rows, ink.colour, paper);
        if (ink.underlined)
            EXPECT_GE(run, 12) << ink.what << " is not underlined on " << shot.path;
        else
            EXPECT_LT(run, 9) << ink.what << " is underlined on " << shot.path;
    }
    guitest::CloseBox(editor);
    EXPECT_EQ(run.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowLook, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
