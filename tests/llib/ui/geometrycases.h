// Geometry, stored window sizes and text measuring: the cases that must hold at every backing
// scale. Included by one test program per scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/data/lsettings.h>

#include <cmath>

namespace guitest {

class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
    qtest::ScopedHome home;
};

inline double ExpectedScale() {
#ifdef QTEST_GDK_SCALE
    return std::atof(QTEST_GDK_SCALE);
#else
    return 1;
#endif
}

TEST_F(GeometryTest, TheWindowRunsAtTheDisplaysScale) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    Settle(100);
    EXPECT_EQ(d.GetBackingScaleFactor(), ExpectedScale());
    // The monitor in global pixels is the whole Xvfb screen (no window manager, no panels).
    LRectangle m;
    ASSERT_TRUE(d.GetMonitorRect(m));
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.top, 0);
    EXPECT_EQ(m.right, kScreenWidth);
    EXPECT_EQ(m.bottom, kScreenHeight);
    // The character unit is the system font's, in whole points, times the scale.
    EXPECT_EQ(d.fCharWidthPixels, d.fCharWidthPoints * ExpectedScale());
    EXPECT_EQ(d.fCharHeightPixels, d.fCharHeightPoints * ExpectedScale());
    EXPECT_EQ(d.fCharWidthPoints, std::round(d.fCharWidthPoints));
}

TEST_F(GeometryTest, SizeAndPositionAreStoredUnderTheSectionAndRestored) {
    const double f = ExpectedScale();
    {
        TestDialog d(400, 300, platform::ui::kStyleTitled | platform::ui::kStyleResizable);
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterNone, true));
        d.MoveWindowPixels(300, 200, 400, 300, false);
        Settle(200);
        int x, y, w, h;
        d.GetWindowPosition(x, y);
        d.GetWindowSize(w, h);
        EXPECT_EQ(x, 300);
        EXPECT_EQ(y, 200);
        EXPECT_EQ(w, 400);
        EXPECT_EQ(h, 300);
        d.WindowSizeSettingsStore("GeometryTest");
    }
    // The settings file, read by python's plistlib.
    qtest::RunResult r = qtest::Run(
        {"python3", "-c",
         "import plistlib,os,sys\n"
         "p=os.path.join(os.environ['XDG_CONFIG_HOME'],'com.tolviksoftware.quelor.plist')\n"
         "d=plistlib.load(open(p,'rb'))\n"
         "print(' '.join(d['GeometryTest/'+k] for k in ('X','Y','Width','Height','Maximized')))\n"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "300 200 400 300 0\n");
    TestDialog again(100, 100, platform::ui::kStyleTitled | platform::ui::kStyleResizable);
    ASSERT_TRUE(again.RunFloating(nullptr, kCenterNone, true));
    again.WindowSizeSettingsRestore("GeometryTest", 640, 480, 100, 100, false);
    Settle(200);
    int x, y, w, h;
    again.GetWindowPosition(x, y);
    again.GetWindowSize(w, h);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    int cw, ch;
    again.GetClientSize(cw, ch);
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(static_cast<int>(again.pCocoaWindow->ContentFrame().w * f + 0.5), 400);
}

TEST_F(GeometryTest, RestoredRectanglesAreClampedToTheMonitor) {
    struct Case {
        const char* name;
        const char *x, *y, *width, *height;  // null: not stored
        int minW, minH;
        int ex, ey, ew, eh;
    };
    const int W = kScreenWidth, H = kScreenHeight;
    const Case cases[] = {
        {"nothing stored", nullptr, nullptr, nullptr, nullptr, 100, 100, 200, 200, 640, 480},
        {"left of the monitor", "-500", "10", "400", "300", 100, 100, 0, 10, 400, 300},
        {"sticks out at the right", "1000", "900", "600", "300", 100, 100, W - 600, H - 300, 600, 300},
        {"larger than the monitor", "50", "50", "5000", "5000", 100, 100, 0, 0, W, H},
        {"below the minimum", "50", "50", "10", "10", 120, 90, 50, 50, 120, 90},
        {"minimum above the monitor", "50", "50", "10", "10", 9000, 9000, 0, 0, W, H},
        {"unreadable numbers", "abc", "50", "xyz", "300", 150, 100, 0, 50, 150, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LUserSettingDeleteSection("Clamp");
        if (c.x) LUserSettingSetString("Clamp", "X", c.x);
        if (c.y) LUserSettingSetString("Clamp", "Y", c.y);
        if (c.width) LUserSettingSetString("Clamp", "Width", c.width);
        if (c.height) LUserSettingSetString("Clamp", "Height", c.height);
        TestDialog d(100, 100, platform::ui::kStyleTitled | platform::ui::kStyleResizable);
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterNone, true));
        d.WindowSizeSettingsRestore("Clamp", 640, 480, c.minW, c.minH, false);
        Settle(150);
        int x, y, w, h;
        d.GetWindowPosition(x, y);
        d.GetWindowSize(w, h);
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
    }
}

TEST_F(GeometryTest, MaximizedSettingDecidesWhetherTheRectangleIsRestored) {
    struct Case {
        const char* stored;  // null: not stored
        bool defaultMaximized;
        bool moved;
    };
    const Case cases[] = {{nullptr, true, false}, {"", true, false}, {"0", true, true}, {"1", false, false}, {nullptr, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        LUserSettingDeleteSection("Max");
        LUserSettingSetString("Max", "X", "400");
        if (c.stored) LUserSettingSetString("Max", "Maximized", c.stored);
        TestDialog d(100, 100, platform::ui::kStyleTitled | platform::ui::kStyleResizable);
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterNone, true));
        d.MoveWindowPixels(20, 20, 200, 100, false);
        d.WindowSizeSettingsRestore("Max", 300, 200, 50, 50, c.defaultMaximized);
        Settle(100);
        int x, y;
        d.GetWindowPosition(x, y);
        EXPECT_EQ(x == 400, c.moved);
    }
}

TEST_F(GeometryTest, CentringOverTheParentStaysInsideTheVisibleFrame) {
    TestDialog parent(120, 60);
    ASSERT_TRUE(parent.RunFloating(nullptr, kCenterNone, true));
    parent.MoveWindowPixels(0, kScreenHeight - 60, 120, 60, false);
    TestDialog child(400, 300);
    child.SetParent(&parent);
    child.CenterToParent();
    Settle(100);
    EXPECT_EQ(child.iPositioned, kPositionedParent);
    int x, y;
    child.GetWindowPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, kScreenHeight - 300);
    // Centring on the screen does not clamp and marks the state.
    child.CenterDialog();
    child.GetWindowPosition(x, y);
    EXPECT_EQ(child.iPositioned, kPositionedScreen);
    EXPECT_EQ(x, (kScreenWidth - 400) / 2);
    EXPECT_EQ(y, (kScreenHeight - 300) / 2);
    // A zero client size becomes one pixel.
    child.SizeDialogPixelsMac(0, 0, false);
    int w, h;
    child.GetClientSize(w, h);
    EXPECT_EQ(w, static_cast<int>(ExpectedScale()));
    EXPECT_EQ(LMacWindow::GetTitleBarHeightPixels(child.hWnd), 0) << "no window manager draws a title bar";
}

TEST_F(GeometryTest, ControlsArePlacedInPixelsWithTheBezelCorrections) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    const int f = static_cast<int>(ExpectedScale());
    struct Case {
        int id;
        int dx, dy, dw, dh;  // in units of the scale
    };
    const Case cases[] = {{kIdAction, -6, -1, 12, 3}, {kIdCheck, -2, -1, 4, 3}, {kIdRadio1, 0, 0, 0, 0}, {kIdLabel, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        d.MoveControlPixels(c.id, 100 * f, 50 * f, 80 * f, 20 * f);
        int x, y, w, h;
        d.GetControlPixels(c.id, x, y, w, h);
        const int base = c.id == kIdRadio1 ? 16 * 0 : 0;
        (void)base;
        if (c.id == kIdRadio1) {
            // Inside its group: the group's origin comes first.
            View* group = d.GetControlHandle(kIdRadioGroup);
            x -= static_cast<int>(group->Frame().x * f);
            y -= static_cast<int>(group->Frame().y * f);
        }
        EXPECT_EQ(x, (100 + c.dx) * f) << c.id;
        EXPECT_EQ(y, (50 + c.dy) * f) << c.id;
        EXPECT_EQ(w, (80 + c.dw) * f) << c.id;
        EXPECT_EQ(h, (20 + c.dh) * f) << c.id;
    }
}

// ---- Text measuring with the test font

// Advance widths from the font file itself, summed by python: the outside measure of a line.
inline double PythonAdvanceWidth(const std::string& text, double size) {
    static const char* kScript = R"(
import struct,sys
f=open('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf','rb').read()
n=struct.unpack('>H',f[4:6])[0]
t={}
for i in range(n):
    tag,cs,off,ln=struct.unpack('>4sIII',f[12+16*i:28+16*i]); t[tag]=off
upem=struct.unpack('>H',f[t[b'head']+18:t[b'head']+20])[0]
nh=struct.unpack('>H',f[t[b'hhea']+34:t[b'hhea']+36])[0]
c=t[b'cmap']; sub=None
for i in range(struct.unpack('>H',f[c+2:c+4])[0]):
    p,e,o=struct.unpack('>HHI',f[c+4+8*i:c+12+8*i])
    if p==3 and e==1: sub=c+o
seg=struct.unpack('>H',f[sub+6:sub+8])[0]//2
ends=struct.unpack('>%dH'%seg,f[sub+14:sub+14+2*seg]); b=sub+16+2*seg
starts=struct.unpack('>%dH'%seg,f[b:b+2*seg]); d=struct.unpack('>%dh'%seg,f[b+2*seg:b+4*seg]); ro=b+4*seg
def glyph(ch):
    for i in range(seg):
        if starts[i]<=ch<=ends[i]:
            r=struct.unpack('>H',f[ro+2*i:ro+2*i+2])[0]
            if r==0: return (ch+d[i])&0xFFFF
            g=struct.unpack('>H',f[ro+2*i+r+2*(ch-starts[i]):][:2])[0]
            return (g+d[i])&0xFFFF if g else 0
    return 0
def adv(g):
    g=min(g,nh-1); return struct.unpack('>H',f[t[b'hmtx']+4*g:t[b'hmtx']+4*g+2])[0]
text=sys.stdin.read(); print(sum(adv(glyph(ord(ch))) for ch in text)*float(sys.argv[1])/upem)
)";
    qtest::RunResult r = qtest::Run({"python3", "-c", kScript, std::to_string(size)}, text);
    return r.status == 0 ? std::atof(r.out.c_str()) : -1;
}

TEST_F(GeometryTest, TextMeasuresFollowTheFormulasWithTheTestFont) {
    ASSERT_TRUE(platform::draw::HaveFamily("DejaVu Sans"));
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    const double f = ExpectedScale();
    // One line of a 13-point font: 13 + 2 × floor(13 / 3) points.
    EXPECT_EQ(d.MeasureStaticTextHeightPixels("Hello", static_cast<int>(500 * f)), static_cast<int>(21 * f));
    EXPECT_EQ(d.MeasureStaticTextHeightPixels("", 500), 0);
    // Wrapped into three lines: 3 × 13 + 4 × 4 points.
    const int narrow = static_cast<int>(d.MeasureStaticTextWidthPixels("WWW") * 1.1);
    EXPECT_EQ(d.MeasureStaticTextHeightPixels("WWW WWW WWW", narrow), static_cast<int>(55 * f));
    // Line widths agree with the font file's advance widths (texts without kerning pairs).
    for (const char* text : {"0123456789", "Quelor", "minimum"}) {
        const double points = PythonAdvanceWidth(text, 13);
        ASSERT_GT(points, 0) << text;
        EXPECT_NEAR(d.MeasureStaticTextWidthPixels(text), std::ceil(points * f), 1.0) << text;
    }
    // The label's own text in its font, as the label lays it out (its glyphs on whole pixels: the
    // exact width or a pixel or two more, never less), and the id-less forms.
    EXPECT_GE(d.MeasureStaticTextWidthPixels(kIdLabel), d.MeasureStaticTextWidthPixels("Voice name:"));
    EXPECT_LE(d.MeasureStaticTextWidthPixels(kIdLabel), d.MeasureStaticTextWidthPixels("Voice name:") + 3 * f);
    EXPECT_EQ(d.MeasureTextWidth(0, "Quelor"), d.MeasureStaticTextWidthPixels("Quelor"));
    EXPECT_EQ(d.MeasureTextWidth(999, "Quelor"), 0);
    EXPECT_EQ(d.MeasureTextWidth(kIdPaint, "Quelor"), 0) << "a control without a font measures 0";
    EXPECT_GE(d.MeasureCancelButtonWidthPixels(), static_cast<int>(96 * f));
    EXPECT_EQ(d.MeasureButtonWidthPixels(kIdLabel), 0);
    EXPECT_GT(d.MeasureButtonWidthPixels(kIdAction), d.MeasureStaticTextWidthPixels("Apply"));
    EXPECT_EQ(d.MeasureCheckBoxWidthPixels(kIdCheck),
              d.MeasureStaticTextWidthPixels("Monitor") + static_cast<int>(3 * d.fCharWidthPixels + 0.5));
    int ascent = 0, descent = 0;
    d.GetTextMetricsPixels(kIdLabel, ascent, descent);
    EXPECT_GT(ascent, 0);
    EXPECT_GT(descent, 0);
    EXPECT_EQ(LMacWindow::MapCharacterUnitsToPixelsX(nullptr, 4), 32);
    EXPECT_EQ(LMacWindow::MapCharacterUnitsToPixelsX(d.hWnd, 4), static_cast<int>(4 * d.fCharWidthPixels + 0.5));
    // The character unit: the sample string's width / 62 against the font file's advances.
    float cw = 0, ch = 0;
    LMacCharacterSize(cw, ch);
    EXPECT_NEAR(cw, PythonAdvanceWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 13) / 62, 0.05);
}

TEST_F(GeometryTest, ControlFontsComeBackAtPixelSize) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    LGuiFont font;
    LMacWindow::GetControlFont(d.GetControlHandle(kIdLabel), font);
    ASSERT_TRUE(font.IsValid());
    const float ratio = LMacFontSizeGetRatio();
    EXPECT_NEAR(font.font.size, std::trunc(ExpectedScale() * std::round(ratio * 13)) / ratio, 1e-4);
    // Bold as the base, on, off.
    LGuiFont bold;
    bold.CocoaFontCreate("DejaVu Sans", 13 * static_cast<float>(ExpectedScale()), true, false, 0);
    d.SetControlFont(d.GetControlHandle(kIdLabel), bold);
    LGuiFont derived;
    derived.CreateFromControl(d.GetControlHandle(kIdLabel), 1, "", kLFontStyleAsBase, kLFontStyleAsBase, 0, 0);
    EXPECT_TRUE(derived.font.bold);
    derived.CreateFromControl(d.GetControlHandle(kIdLabel), 1, "", kLFontStyleOff, kLFontStyleAsBase, 0, 0);
    EXPECT_FALSE(derived.font.bold);
    EXPECT_TRUE(derived.systemFont);
}

// The rows of a screen rectangle with their count of dark (text) pixels.
inline std::vector<int> DarkPixelsPerRow(const Shot& s, const Rect& r) {
    std::vector<int> rows;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y) {
        int n = 0;
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
            int cr, cg, cb;
            s.Pixel(x, y, cr, cg, cb);
            if (cr + cg + cb < 600) ++n;
        }
        rows.push_back(n);
    }
    return rows;
}

// Rows (from the rectangle's top) in which at least `atLeast` pixels are dark: the lines drawn
// through or under the text.
inline std::vector<int> RowsWithLines(const std::vector<int>& rows, int atLeast) {
    std::vector<int> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] >= atLeast) out.push_back(static_cast<int>(i));
    return out;
}

TEST_F(GeometryTest, ControlFontsCarryUnderlineStrikeThroughAndTheLineSpacingOfStaticTexts) {
    const int f = static_cast<int>(ExpectedScale());
    TestDialog d(600 * f, 500 * f);
    enum { kPlain = 90, kUnderlined, kStruck, kEmpty, kLines };
    for (int id : {kPlain, kUnderlined, kStruck, kEmpty, kLines})
        d.Add(ViewKind::Label, id, id == kEmpty ? "" : id == kLines ? "X\nX\nX" : "Voice Voice");
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterNone, true));
    d.MoveWindowPixels(20, 0, 600 * f, 500 * f, false);
    // Below the dialog's own controls, on the screen at both scales.
    for (int id : {kPlain, kUnderlined, kStruck, kEmpty})
        d.MoveControlPixels(id, 20 * f, (200 + 40 * (id - kPlain)) * f, 200 * f, 30 * f);
    d.MoveControlPixels(kLines, 300 * f, 200 * f, 60 * f, 90 * f);

    // Fonts made from a control with the decoration on, set, and read back.
    LGuiFont plain, underlined, struck;
    plain.CreateFromControl(d.GetControlHandle(kPlain), 1, "", 0, 0, 0, 0);
    underlined.CreateFromControl(d.GetControlHandle(kUnderlined), 1, "", 0, 0, kLFontStyleOn, 0);
    struck.CreateFromControl(d.GetControlHandle(kStruck), 1, "", 0, 0, 0, kLFontStyleOn);
    EXPECT_FALSE(plain.underline || plain.strikeThrough);
    EXPECT_TRUE(underlined.underline && !underlined.strikeThrough);
    EXPECT_TRUE(struck.strikeThrough && !struck.underline);
    d.SetControlFont(d.GetControlHandle(kPlain), plain);
    d.SetControlFont(d.GetControlHandle(kUnderlined), underlined);
    d.SetControlFont(d.GetControlHandle(kStruck), struck);
    d.SetControlFont(d.GetControlHandle(kEmpty), underlined);
    d.SetControlFont(d.GetControlHandle(kLines), plain);
    struct Read {
        int id;
        bool underline, strikeThrough;
    };
    for (const Read& r : {Read{kPlain, false, false}, Read{kUnderlined, true, false}, Read{kStruck, false, true},
                          Read{kEmpty, false, false}}) {
        LGuiFont back;
        LMacWindow::GetControlFont(d.GetControlHandle(r.id), back);
        EXPECT_EQ(back.underline, r.underline) << r.id;
        EXPECT_EQ(back.strikeThrough, r.strikeThrough) << r.id;
    }
    // A font made "as the control has it" takes the control's decoration; setting a plain font
    // adds nothing and takes nothing away.
    LGuiFont asBase;
    asBase.CreateFromControl(d.GetControlHandle(kUnderlined), 1, "", 0, 0, kLFontStyleAsBase, kLFontStyleAsBase);
    EXPECT_TRUE(asBase.underline);
    EXPECT_FALSE(asBase.strikeThrough);
    d.SetControlFont(d.GetControlHandle(kUnderlined), plain);
    LGuiFont still;
    LMacWindow::GetControlFont(d.GetControlHandle(kUnderlined), still);
    EXPECT_TRUE(still.underline);

    // On the screen: a line under the underlined text, one through the struck text above the
    // other's place, none in the plain text; the static text's lines 13 + 4 points apart.
    const int textWidth = d.MeasureTextWidth(kPlain, "Voice Voice");
    const int atLeast = textWidth * 8 / 10;
    // Drawn with the new fonts: the underline and the strike-through are on the screen.
    Shot s = ScreenshotWhen("font-decoration-" + std::to_string(f), [&](const Shot& shot) {
        return !RowsWithLines(DarkPixelsPerRow(shot, d.ScreenRect(kUnderlined)), atLeast).empty() &&
               !RowsWithLines(DarkPixelsPerRow(shot, d.ScreenRect(kStruck)), atLeast).empty();
    });
    ASSERT_TRUE(s.ok());
    const std::vector<int> plainLines = RowsWithLines(DarkPixelsPerRow(s, d.ScreenRect(kPlain)), atLeast);
    const std::vector<int> underLines = RowsWithLines(DarkPixelsPerRow(s, d.ScreenRect(kUnderlined)), atLeast);
    const std::vector<int> strikeLines = RowsWithLines(DarkPixelsPerRow(s, d.ScreenRect(kStruck)), atLeast);
    EXPECT_TRUE(plainLines.empty()) << ::testing::PrintToString(plainLines);
    ASSERT_FALSE(underLines.empty());
    ASSERT_FALSE(strikeLines.empty());
    EXPECT_LT(strikeLines.back(), underLines.front()) << "the strike-through runs above the underline";
    // The tops of the three X: where a run of dark rows begins.
    const std::vector<int> rows = DarkPixelsPerRow(s, d.ScreenRect(kLines));
    std::vector<int> tops;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] > 0 && (i == 0 || rows[i - 1] == 0)) tops.push_back(static_cast<int>(i));
    ASSERT_EQ(tops.size(), 3u) << ::testing::PrintToString(rows);
    // Unhinted glyphs start on whole pixels by rounding: a pixel either way.
    EXPECT_NEAR(tops[1] - tops[0], 17 * f, 1);
    EXPECT_NEAR(tops[2] - tops[1], 17 * f, 1);
}

// An embedded window measures in its own client coordinates: its controls from its content view's
// origin, and its points on the screen through its place in the host.
TEST_F(GeometryTest, AnEmbeddedWindowMeasuresFromItsOwnContentView) {
    class Page : public LWindow {};
    const int f = static_cast<int>(ExpectedScale());
    TestDialog host;
    ASSERT_TRUE(host.RunFloating(nullptr, kCenterNone, true));
    host.MoveWindowPixels(100, 80, 480, 260, false);
    Page page;
    NSViewHandle content = page.CreateEmbeddedWindow(host, false, false);
    page.hWnd = content;
    content->SetValue(&kAssociatedLWindowKey, reinterpret_cast<std::intptr_t>(static_cast<LWindow*>(&page)));
    page.pCocoaWindow = host.pCocoaWindow;
    page.pWindowManager = host.pWindowManager;
    page.SetParent(&host);
    content->SetFrame(Rect{120, 75, 200, 80});
    View* input = View::Create(ViewKind::Entry);
    input->SetTag(5);
    content->AddSubview(input);
    input->Release();
    page.MoveControlPixels(5, 10 * f, 20 * f, 100 * f, 24 * f);
    Settle(100);

    int x, y, w, h;
    page.GetControlPixels(5, x, y, w, h);
    EXPECT_EQ(x, 10 * f);
    EXPECT_EQ(y, 20 * f);
    EXPECT_EQ(w, 100 * f);
    EXPECT_EQ(h, 24 * f);
    LPoint hostOrigin(0, 0), pageOrigin(0, 0);
    host.ClientToScreen(host.hWnd, &hostOrigin);
    page.ClientToScreen(page.hWnd, &pageOrigin);
    EXPECT_EQ(pageOrigin.x, hostOrigin.x + 120 * f);
    EXPECT_EQ(pageOrigin.y, hostOrigin.y + 75 * f);
    int sx, sy;
    page._GetControlAbsoluteScreenPositionPixels(input, sx, sy);
    EXPECT_EQ(sx, hostOrigin.x + 130 * f);
    EXPECT_EQ(sy, hostOrigin.y + 95 * f);
    page.GetWindowPosition(sx, sy);
    EXPECT_EQ(sx, pageOrigin.x);
    EXPECT_EQ(sy, pageOrigin.y);
    page.hWnd = nullptr;  // the host's window goes with the host
    page.pCocoaWindow = nullptr;
    page.pWindowManager = nullptr;
}

}  // namespace guitest
