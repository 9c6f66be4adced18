// ctest-labels: gui acceptance
// ctest-links: X11
// The curve and equaliser editors on a private X display, inside a parent window that records the
// messages they send. The compressor curve takes a point added and dragged with the mouse (xdotool)
// and loses it to a right-click; the read-out shows the corners in dB; the effect's curve equals
// the points on screen; each edit reports once, 300 ms after it. The visual EQ's "Reset", shapes,
// lin/log toggle and shape dialog (its values read back with plistlib); a stepped sine sweep
// through the edited EQ measured with numpy matches the curve on screen within 1 dB. The band EQ's
// frequencies for 10 and 20 bands, "Notch 9750-10250", "Reset" and a refused band count. The band
// slider takes the focus when pressed and shows it; its frequency and Q open their edit-slider
// dialogs; both displays' "Settings..." and "Reset" carry their hover texts.
#include <llib/effects/lspcompressor.h>
#include <llib/effects/lspequalizers.h>
#include <llib/ui/controls/leditslider.h>
#include <llib/ui/sound/lcurveeditors.h>
#include <llib/ui/sound/lmultieffect.h>
#include <platform/uicontrols.h>
// Last: the X headers' macros (Bool, None) would clash with names in the headers above.
#include "../../effects/effectfixtures.h"
#include "../guitest.h"
#include "../testdialog.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace guitest;

namespace {

using FPts = std::vector<std::pair<float, float>>;

FPts PointsOf(const L2DPointLine<float>& line) {
    FPts out;
    for (uint64_t i = 0; i < line.count; ++i) out.emplace_back(line[i].x, line[i].y);
    return out;
}

void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    qtest::Run(args);
}

void MoveTo(int x, int y) { Xdo({"mousemove", std::to_string(x), std::to_string(y)}); }

class CurveWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        parent = std::make_unique<TestDialog>(960, 480);
        ASSERT_TRUE(parent->RunFloating(nullptr, kCenterScreen, true));
        ASSERT_TRUE(PumpUntil([&] { return parent->IsWindowVisible(); }));
    }
    // Messages the parent got since the last call, after a wait long enough for the one-shot
    // timers (300 ms) to have fired.
    std::vector<std::string> Messages(int waitMs = 700) {
        platform::runloop::RunUntil([] { return false; }, waitMs);
        std::vector<std::string> out;
        for (const std::string& line : parent->log)
            if (line.rfind("msg ", 0) == 0) out.push_back(line);
        parent->log.clear();
        return out;
    }
    // The screen position of a control's top-left pixel.
    static void Origin(LWindow& w, int id, int& x, int& y) { w._GetControlAbsoluteScreenPositionPixels(w.GetControlHandle(id), x, y); }

    qtest::ScopedHome home;
    std::unique_ptr<TestDialog> parent;
};

// The first embedded window of type T under a view (the view's own window included).
template <class T>
T* FindEmbedded(platform::ui::View* v) {
    if (!v) return nullptr;
    if (auto* w = dynamic_cast<T*>(LMacWindow::GetThisProperty(v))) return w;
    for (platform::ui::View* child : v->Subviews())
        if (T* found = FindEmbedded<T>(child)) return found;
    return nullptr;
}

// Runs `act` on the modal dialog titled `title` once it shows, from the main loop the dialog runs;
// `done` tells whether it came.
void WhenModal(const std::string& title, std::function<void(LWindow&)> act, bool& done) {
    platform::runloop::AddTimer(50, [=, &done] {
        platform::ui::Window* w = platform::ui::ModalWindow();
        LWindow* dialog = w && w->Title() == title && w->IsVisible() ? LMacWindow::GetThisProperty(w->ContentView()) : nullptr;
        if (!dialog) {
            WhenModal(title, act, done);
            return;
        }
        done = true;
        act(*dialog);
    });
}

bool Near(int r, int g, int b, int R, int G, int B, int tol) {
    return std::abs(r - R) <= tol && std::abs(g - G) <= tol && std::abs(b - B) <= tol;
}

}  // namespace

TEST_F(CurveWindowTest, CompressorCurveTakesAddDragAndDeleteAndSendsWhatIsOnScreen) {
    LSPDRCPointLine fx;
    LDRCPointLineEditor editor;
    editor.pEffect = &fx;
    editor.control.pEffect = &fx;
    editor.Init(*parent);
    editor.MovePixels(0, 0, 640, 360);
    LDRCPointLineControl& c = editor.control;
    ASSERT_TRUE(PumpUntil([&] { return c.width > 100 && c.height > 100 && editor.IsWindowVisible(); }));
    Settle(300);
    Messages(0);
    int sx = 0, sy = 0;
    Origin(editor, LDRCPointLineEditor::kIdCurve, sx, sy);
    const int W = c.width, H = c.height;
    const lcurvemap::DBDB map = c.Mapping();

    // The read-out at the plot's corners.
    MoveTo(sx + 20, sy + H - 20);
    EXPECT_TRUE(PumpUntil([&] { return std::string(c.szCaption) == "-60.00 dB In, -60.00 dB Out"; }, 5000)) << c.szCaption;
    MoveTo(sx + W - 20, sy + 20);
    EXPECT_TRUE(PumpUntil([&] { return std::string(c.szCaption) == " 0.00 dB In,  0.00 dB Out"; }, 5000)) << c.szCaption;

    // Press on empty space at (-30 in, -10 out), drag to (-20, -6), release.
    const int ax = map.InToX(-30), ay = map.OutToY(-10), bx = map.InToX(-20), by = map.OutToY(-6);
    MoveTo(sx + ax, sy + ay);
    Xdo({"mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return c.line.count == 3; }, 5000));
    MoveTo(sx + (ax + bx) / 2, sy + (ay + by) / 2);
    MoveTo(sx + bx, sy + by);
    EXPECT_TRUE(PumpUntil([&] { return c.line.count == 3 && c.line[1].x == bx; }, 5000)) << c.line[1].x << " " << bx;
    Xdo({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return fx.curve.count == 3; }, 5000));
    EXPECT_EQ(c.line[1].x, bx);
    EXPECT_EQ(c.line[1].y, by);
    for (uint64_t i = 0; i < 3; ++i) {
        float in = 0, out = 0;
        map.XToIn(c.line[i].x, in);
        map.YToOut(c.line[i].y, out);
        EXPECT_FLOAT_EQ(fx.curve[i].x, in) << i;
        EXPECT_FLOAT_EQ(fx.curve[i].y, out) << i;
    }
    EXPECT_NEAR(fx.curve[1].x, -20, 0.2);
    EXPECT_NEAR(fx.curve[1].y, -6, 0.3);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 11 0 0"})) << "one report, after the release";
    EXPECT_EQ(editor.PDLGetCurSel(LDRCPointLineEditor::kIdPresets), 0);

    // What the screen shows: the handle of the new point in black, the trace in light grey.
    Settle(200);
    const Shot shot = Screenshot("compressor_curve");
    int r, g, b;
    shot.Pixel(sx + bx, sy + by, r, g, b);
    EXPECT_TRUE(Near(r, g, b, 0, 0, 0, 20)) << r << " " << g << " " << b;
    const int mx = (c.line[1].x + c.line[2].x) / 2, my = (c.line[1].y + c.line[2].y) / 2;
    shot.Pixel(sx + mx, sy + my, r, g, b);
    EXPECT_TRUE(Near(r, g, b, 200, 200, 200, 50)) << r << " " << g << " " << b;

    // Right-click on it: gone, the effect back to the two ends, one report.
    MoveTo(sx + bx, sy + by);
    Xdo({"click", "3"});
    ASSERT_TRUE(PumpUntil([&] { return fx.curve.count == 2; }, 5000));
    EXPECT_EQ(PointsOf(fx.curve), (FPts{{-60, -60}, {0, 0}}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 11 0 0"}));

    // A right-click on an end point removes nothing.
    MoveTo(sx + W - 20, sy + 20);
    Xdo({"click", "3"});
    Settle(200);
    EXPECT_EQ(fx.curve.count, 2u);
    editor.Destroy();
}

TEST_F(CurveWindowTest, VisualEqResetShapesScaleDialogAndSweep) {
    LSPEqPointLine fx;
    fx.curve.Clear();
    for (auto [f, g] : FPts{{10, 5}, {1000, -10}, {20000, 5}}) fx.curve.AddPoint(f, g);
    LEqPointLineDisplay display;
    display.pEffect = &fx;
    display.control.pEffect = &fx;
    display.Init(*parent);
    display.MovePixels(0, 0, 900, 420);
    LEqPointLineControl& c = display.control;
    ASSERT_TRUE(PumpUntil([&] { return c.width > 100 && c.height > 100 && display.IsWindowVisible(); }));
    Settle(300);
    Messages(0);

    // "Reset": the flat line, "Select Preset", one report after the delay.
    display.SendCommand(LEqDisplay::kIdReset);
    EXPECT_EQ(PointsOf(fx.curve), (FPts{{10, 0}, {20000, 0}}));
    EXPECT_EQ(display.PDLGetCurSel(LEqDisplay::kIdPresets), 0);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 10 0 0"}));

    // Shapes at their dialogs' defaults give their point lists.
    const std::vector<std::pair<int, FPts>> shapes = {
        {kEqShapeBandStop, {{10, 0}, {7000, 0}, {8000, -20}, {12000, -20}, {13000, 0}, {20000, 0}}},
        {kEqShapeNotch, {{10, 0}, {9750, 0}, {9750, -60}, {10250, -60}, {10250, 0}, {20000, 0}}},
        {kEqShapeHighPass, {{10, -60}, {3000, -60}, {4000, 0}, {20000, 0}}},
        {kEqShapeLowShelf, {{10, 0}, {4000, 0}, {5000, -20}, {20000, -20}}},
        {kEqShapeHighShelf, {{10, -20}, {3000, -20}, {4000, 0}, {20000, 0}}},
    };
    for (const auto& [shape, points] : shapes) {
        display.PDLSetCurSel(LEqDisplay::kIdPresets, shape);
        LWindow::PostInterWinMessage(display.GetHandle(), kPLMsgParamChanged, 0, 0);
        EXPECT_TRUE(PumpUntil([&, &pts = points] { return PointsOf(fx.curve) == pts; }, 5000)) << kEqShapeNames[shape];
    }
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 10 0 0"})) << "a run of changes reports once";

    // Linear to log: the points move, the curve stays, nothing is reported.
    L2DPointLine<int> before = c.line;
    const FPts curve = PointsOf(fx.curve);
    display.SendCommand(LEqPointLineDisplay::kIdLog);
    EXPECT_TRUE(fx.bFlag);
    EXPECT_TRUE(display.GetRadioCheck(LEqPointLineDisplay::kIdLog));
    EXPECT_NE(c.line[1].x, before[1].x);
    EXPECT_EQ(PointsOf(fx.curve), curve);
    EXPECT_TRUE(Messages().empty());
    display.SendCommand(LEqPointLineDisplay::kIdLinear);
    EXPECT_EQ(c.line[1].x, before[1].x);

    // What the editor shows is what the effect does: tones through the effect, measured by numpy,
    // against the curve read back from the screen's points (interpolated in percent, as the filter
    // takes it).
    FPts screen;
    for (uint64_t i = 0; i < c.line.count; ++i) {
        double f;
        int g;
        ASSERT_TRUE(c.PixelToEqUnits(c.line[i].x, c.line[i].y, f, g));
        screen.emplace_back(static_cast<float>(f), static_cast<float>(g));
    }
    auto expected = [&](double f) {
        for (size_t i = 1; i < screen.size(); ++i)
            if (f <= screen[i].first) {
                const double p0 = std::pow(10.0, screen[i - 1].second / 20), p1 = std::pow(10.0, screen[i].second / 20);
                const double t = (f - screen[i - 1].first) / (screen[i].first - screen[i - 1].first);
                return 20 * std::log10(p0 + t * (p1 - p0));
            }
        return static_cast<double>(screen.back().second);
    };
    const std::vector<double> tones = {100, 500, 1500, 2500, 3200, 3600, 4500, 8000, 15000};
    const long long n = 32768;
    std::vector<float> in;
    for (double f : tones) {
        std::vector<float> s = fxtest::Sine(n, 1, f, 0.5);
        in.insert(in.end(), s.begin(), s.end());
    }
    LSoundSource src = fxtest::MemSource(in, 1);
    LSoundSource out = fx.OpenSource(src);
    std::vector<float> y = fxtest::Pull(out, static_cast<long long>(in.size()));
    qtest::TempDir dir;
    const std::string path = dir / "out.f32";
    {
        std::ofstream o(path, std::ios::binary);
        o.write(reinterpret_cast<const char*>(y.data()), static_cast<std::streamsize>(y.size() * sizeof(float)));
    }
    std::string freqs;
    for (double f : tones) freqs += std::to_string(f) + ",";
    const qtest::RunResult r = qtest::Run(
        {"/usr/bin/python3", "-c",
         "import numpy as np,sys\n"
         "y=np.fromfile(sys.argv[1],dtype=np.float32)\n"
         "n=int(sys.argv[2]); fs=[float(v) for v in sys.argv[3].split(',') if v]\n"
         "for k,f in enumerate(fs):\n"
         "  seg=y[k*n+8192:(k+1)*n-4096].astype(np.float64)\n"
         "  t=np.arange(len(seg))/44100.0\n"
         "  a=2*abs(np.dot(seg,np.exp(-2j*np.pi*f*t)))/len(seg)\n"
         "  print('%.3f'%(20*np.log10(max(a,1e-9)/0.5)))\n",
         path, std::to_string(n), freqs});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    for (double f : tones) {
        double measured = 0;
        ASSERT_TRUE(lines >> measured) << r.out;
        EXPECT_NEAR(measured, expected(f), 1.0) << f << " Hz";
    }

    // The notch dialog: a change lands in its settings section at once and in the curve; Cancel
    // keeps it.
    display.PDLSetCurSel(LEqDisplay::kIdPresets, kEqShapeNotch);
    LEQNotchDlg& dlg = display.dialogs.notch;
    bool driven = false;
    std::function<void()> drive = [&] {
        if (dlg.GetHandle() && dlg.IsWindowVisible() && !driven) {
            driven = true;
            dlg.UDSetInt(101, 7000);
            dlg.Command(101, 0);
            platform::runloop::AddTimer(400, [&] { dlg.SendCommand(kCmdCancel); });
            return;
        }
        if (!driven) platform::runloop::AddTimer(50, drive);
    };
    platform::runloop::AddTimer(50, drive);
    display.SendCommand(LEqDisplay::kIdSettings);
    EXPECT_TRUE(driven);
    EXPECT_TRUE(PumpUntil([&] { return fx.curve.count == 6 && fx.curve[1].x == 7000; }, 5000));
    const qtest::RunResult plist = qtest::Run(
        {"python3", "-c",
         "import plistlib,os\n"
         "p=os.path.join(os.environ['XDG_CONFIG_HOME'],'com.tolviksoftware.quelor.plist')\n"
         "d=plistlib.load(open(p,'rb'))\n"
         "print(d['LEQNotchDlg/FrequencyStart'],d['LEQNotchDlg/FrequencyEnd'])\n"});
    EXPECT_EQ(plist.status, 0) << plist.err;
    EXPECT_EQ(plist.out, "7000 10250\n");
    display.Destroy();
}

TEST_F(CurveWindowTest, BandEqFrequenciesNotchResetAndBandCount) {
    LSPGraphicEqBand fx;
    LEqBandDisplay display(1000, 5000);
    display.pEffect = &fx;
    display.Init(*parent);
    display.MovePixels(0, 0, 940, 460);
    ASSERT_TRUE(PumpUntil([&] { return display.IsWindowVisible() && display.sliders.size() == 20; }));
    Settle(300);
    Messages(0);
    auto freqs = [&] {
        std::vector<int> v;
        for (unsigned long i = 0; i < fx.GetBandsCount(); ++i) v.push_back(fx.GetBand(i)->nFrequency);
        return v;
    };
    EXPECT_EQ(freqs(), (std::vector<int>{24, 34, 48, 68, 96, 136, 193, 273, 386, 546, 772, 1092, 1545, 2185, 3090,
                                         4370, 6180, 8740, 12360, 17480}));
    display.UDSetInt(LEqBandDisplay::kIdBands, 10);
    display.Command(LEqBandDisplay::kIdBands, 0);
    EXPECT_EQ(freqs(), (std::vector<int>{30, 60, 120, 240, 480, 960, 1920, 3840, 7680, 15360}));
    EXPECT_EQ(display.sliders.size(), 10u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 10 0 0"}));

    // "Notch" at 9750-10250 pulls no band down.
    display.PDLSetCurSel(LEqDisplay::kIdPresets, kEqShapeNotch);
    LWindow::PostInterWinMessage(display.GetHandle(), kPLMsgParamChanged, 0, 0);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 10 0 0"}));
    for (unsigned long i = 0; i < 10; ++i) EXPECT_EQ(fx.GetBand(i)->nGain, 0) << i;

    // "Band Stop/Cut" at its defaults cuts the 7680 Hz band by 20 dB... after a ramp: it lies
    // below 8000 by 320 Hz of a 1000 Hz slope.
    display.PDLSetCurSel(LEqDisplay::kIdPresets, kEqShapeBandStop);
    LWindow::PostInterWinMessage(display.GetHandle(), kPLMsgParamChanged, 0, 0);
    Messages();
    EXPECT_EQ(fx.GetBand(8)->nGain, leqshape::PositionToGain(leqshape::GainToPosition(-13)));
    EXPECT_EQ(fx.GetBand(0)->nGain, 0);

    // "Reset": every slider in the middle (0 dB), "Select Preset", one report.
    display.SendCommand(LEqDisplay::kIdReset);
    for (EQVerticalSlider* s : display.sliders) EXPECT_EQ(s->nPosition, 25);
    for (unsigned long i = 0; i < 10; ++i) EXPECT_EQ(fx.GetBand(i)->nGain, 0);
    EXPECT_EQ(display.PDLGetCurSel(LEqDisplay::kIdPresets), 0);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 10 0 0"}));

    // The thumb of the first slider is drawn at position 25.
    Settle(200);
    EQVerticalSlider& s0 = *display.sliders[0];
    int sx = 0, sy = 0;
    Origin(display, display.SliderId(0), sx, sy);
    const int t = s0.MapCharacterUnitsToPixelsY(1.54f);
    const int cy = s0.nTrackHeight * 25 / 101 + t;
    const int tx = s0.width / 2 - s0.MapCharacterUnitsToPixelsX(2.67f) / 2;
    const Shot shot = Screenshot("band_eq");
    int r, g, b;
    shot.Pixel(sx + tx + 1, sy + cy + 2, r, g, b);
    EXPECT_TRUE(Near(r, g, b, 180, 180, 180, 12)) << r << " " << g << " " << b;

    // A band count outside 3..20 is refused with the bubble tip, and nothing changes.
    display.SetText(LEqBandDisplay::kIdBandsText, "2");
    display.Command(LEqBandDisplay::kIdBandsText, 0);
    EXPECT_EQ(display.lastTip, "Please enter values from 3 to 20.");
    EXPECT_EQ(fx.GetBandsCount(), 10u);
    display.Command(LEqBandDisplay::kCmdBandsFocusLost, 0);
    EXPECT_EQ(display.UDGetInt(LEqBandDisplay::kIdBands), 10);
    display.Destroy();
}

TEST_F(CurveWindowTest, EffectPanelHostsTheEditorsAndTurnsTheirReportsIntoChanges) {
    LSPDRCPointLine drc;
    LSPEqPointLine visual;
    LSPParametricEqBand bands;
    struct Case {
        LSoundProcess* effect;
        int type;
    };
    for (const Case& k : {Case{&drc, LSP_EDITOR_DRC_CURVE}, Case{&visual, LSP_EDITOR_POINT_LINE_EQ},
                          Case{&bands, LSP_EDITOR_BAND_EQ}}) {
        LMultiEffectPanelGUI panel;
        panel.pEffect = k.effect;
        panel.Init(*parent);
        panel.MovePixels(0, 0, 940, 460);
        ASSERT_TRUE(PumpUntil([&] { return panel.IsWindowVisible(); }));
        EXPECT_EQ(panel.ShownEditorType(), k.type);
        EXPECT_EQ(panel.drcEditor.GetHandle() != nullptr, k.type == LSP_EDITOR_DRC_CURVE);
        EXPECT_EQ(panel.curveDisplay.GetHandle() != nullptr, k.type == LSP_EDITOR_POINT_LINE_EQ);
        EXPECT_EQ(panel.bandDisplay.GetHandle() != nullptr, k.type == LSP_EDITOR_BAND_EQ);
        EXPECT_FALSE(panel.sliderEditor.GetHandle()) << "no slider editor for the graphic editors";
        EXPECT_FALSE(panel.presets.GetHandle()) << "and no presets strip";
        Messages(0);
        parent->log.clear();
        // An edit in the editor: one change for the window, after the editor's delay.
        if (k.type == LSP_EDITOR_DRC_CURVE) panel.drcEditor.SendCommand(LDRCPointLineEditor::kIdDefault);
        if (k.type == LSP_EDITOR_POINT_LINE_EQ) panel.curveDisplay.SendCommand(LEqDisplay::kIdReset);
        if (k.type == LSP_EDITOR_BAND_EQ) panel.bandDisplay.SendCommand(LEqDisplay::kIdReset);
        platform::runloop::RunUntil([] { return false; }, 700);
        int changes = 0;
        for (const std::string& line : parent->log)
            if (line.rfind("cmd 2000", 0) == 0) ++changes;
        EXPECT_EQ(changes, 1) << k.type;
        panel.Destroy();
    }
}

TEST_F(CurveWindowTest, BandSliderTakesTheFocusAndEditsItsFrequencyAndQOnEditSliders) {
    LSPParametricEqBand fx;
    if (fx.GetBandsCount() > 3) fx.DeleteBand(fx.GetBandsCount() - 3);
    LEqBandDisplay display(1000, 5000);
    display.pEffect = &fx;
    display.Init(*parent);
    display.MovePixels(0, 0, 940, 460);
    ASSERT_TRUE(PumpUntil([&] { return display.IsWindowVisible() && display.sliders.size() == 3; }));
    Settle(300);
    Messages(0);
    EQVerticalSlider& s0 = *display.sliders[0];
    ASSERT_TRUE(PumpUntil([&] { return s0.nFreqTop > 0 && s0.nQTop > s0.nFreqTop; }));

    // The layout's sizes, in the window's dialog units: slider cells 5 by 14, the buttons stacked
    // as wide as the wider text (at least 12) and 1.23 high with a 0.59 gap, the band-count label
    // 18 wide.
    {
        const float ux = display.fCharWidthPixels, uy = display.fCharHeightPixels;
        int x, y, w, h, x2, y2, w2, h2;
        display.GetControlPixels(display.SliderId(0), x, y, w, h);
        EXPECT_EQ(w, LLayoutPx(5 * ux));
        EXPECT_EQ(h, LLayoutPx(14 * uy));
        display.GetControlPixels(LEqDisplay::kIdSettings, x, y, w, h);
        display.GetControlPixels(LEqDisplay::kIdReset, x2, y2, w2, h2);
        const int wider = std::max(display.MeasureTextWidth(LEqDisplay::kIdSettings, "Settings..."),
                                   display.MeasureTextWidth(LEqDisplay::kIdReset, "Reset"));
        // (A cool button's frame reaches a border beyond the size it is given, on every side.)
        EXPECT_EQ(w - h, std::max(LLayoutPx(12 * ux), wider) - LLayoutPx(1.23f * uy));
        EXPECT_EQ(w2, w);
        EXPECT_EQ(h2, h);
        EXPECT_EQ(x2, x);
        EXPECT_EQ(y2 - y, LLayoutPx(1.23f * uy) + LLayoutPx(0.59f * uy));
        display.GetControlPixels(LEqBandDisplay::kIdBandsLabel, x, y, w, h);
        EXPECT_EQ(w, LLayoutPx(18 * ux));
    }

    // The hover texts of the two buttons.
    EXPECT_EQ(platform::ui::Tooltip(display.GetControlHandle(LEqDisplay::kIdSettings)),
              "Adjust frequency values of selected preset");
    EXPECT_EQ(platform::ui::Tooltip(display.GetControlHandle(LEqDisplay::kIdReset)), "Set to the default values");

    // A press on the track: the slider takes the keyboard focus and draws the focus rectangle at
    // its edge; a press on the next slider takes both away from it.
    int sx = 0, sy = 0, tx = 0, ty = 0;
    Origin(display, display.SliderId(0), sx, sy);
    Origin(display, display.SliderId(1), tx, ty);
    const int trackY = s0.MapCharacterUnitsToPixelsY(1.54f) + s0.nTrackHeight / 2;
    Click(sx + s0.width / 2, sy + trackY);
    ASSERT_TRUE(PumpUntil([&] { return s0.HasKeyboardFocus(); })) << "the pressed slider has no focus";
    Settle(200);
    int r, g, b;
    Screenshot("band_slider_focus").Pixel(sx, sy + trackY, r, g, b);
    EXPECT_TRUE(Near(r, g, b, 0x30, 0x8C, 0xC6, 40)) << r << " " << g << " " << b;
    Click(tx + s0.width / 2, ty + trackY);
    ASSERT_TRUE(PumpUntil([&] { return display.sliders[1]->HasKeyboardFocus() && !s0.HasKeyboardFocus(); }));
    Settle(200);
    Screenshot("band_slider_focus_gone").Pixel(sx, sy + trackY, r, g, b);
    EXPECT_FALSE(Near(r, g, b, 0x30, 0x8C, 0xC6, 40)) << r << " " << g << " " << b;
    Messages();

    // The frequency: its dialog shows it on an edit slider; OK takes the new value and reports it.
    const int f0 = s0.nFrequency;
    bool came = false;
    int shown = -1, bar = -1;
    WhenModal("Change Frequency", [&](LWindow& dialog) {
        LEditSlider* edit = FindEmbedded<LEditSlider>(dialog.GetHandle());
        if (!edit) return dialog.SendCommand(kCmdCancel);
        shown = edit->GetValue();
        Screenshot("eq_frequency_dialog");
        edit->SetValueNoNotify(10005);
        bar = edit->TBGetPosition(LEditSlider::kIdTrackBar);
        dialog.SendCommand(kCmdOk);
    }, came);
    s0.EvLButtonDown(s0.width / 2, s0.nFreqTop + 2);
    ASSERT_TRUE(came);
    EXPECT_EQ(shown, f0);
    EXPECT_EQ(bar, 50) << "the bar follows the field over 10 ... 20000";
    EXPECT_EQ(s0.nFrequency, 10005);
    EXPECT_EQ(fx.GetBand(0)->nFrequency, 10005);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 10 0 0"}));

    // Cancel keeps the frequency and reports nothing.
    came = false;
    WhenModal("Change Frequency", [&](LWindow& dialog) {
        if (LEditSlider* edit = FindEmbedded<LEditSlider>(dialog.GetHandle())) edit->SetValueNoNotify(500);
        dialog.SendCommand(kCmdCancel);
    }, came);
    s0.EvLButtonDown(s0.width / 2, s0.nFreqTop + 2);
    ASSERT_TRUE(came);
    EXPECT_EQ(s0.nFrequency, 10005);
    EXPECT_TRUE(Messages().empty());

    // The Q, on a decimal edit slider.
    came = false;
    double q = -1;
    WhenModal("Change Bandwidth Q", [&](LWindow& dialog) {
        LEditSliderDouble* edit = FindEmbedded<LEditSliderDouble>(dialog.GetHandle());
        if (!edit) return dialog.SendCommand(kCmdCancel);
        q = edit->GetValueDouble();
        edit->SetValueDoubleNoNotify(2.5);
        dialog.SendCommand(kCmdOk);
    }, came);
    s0.EvLButtonDown(s0.width / 2, s0.nQTop + 2);
    ASSERT_TRUE(came);
    EXPECT_NEAR(q, fx.GetBand(1)->fWidth, 1e-3);
    EXPECT_FLOAT_EQ(s0.fQ, 2.5f);
    EXPECT_FLOAT_EQ(fx.GetBand(0)->fWidth, 2.5f);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 10 0 0"}));
    display.Destroy();

    // The visual EQ's buttons carry the same texts.
    LSPEqPointLine visual;
    LEqPointLineDisplay curve;
    curve.pEffect = &visual;
    curve.control.pEffect = &visual;
    curve.Init(*parent);
    EXPECT_EQ(platform::ui::Tooltip(curve.GetControlHandle(LEqDisplay::kIdSettings)),
              "Adjust frequency values of selected preset");
    EXPECT_EQ(platform::ui::Tooltip(curve.GetControlHandle(LEqDisplay::kIdReset)), "Set to the default values");
    curve.Destroy();
}
