// ctest-labels: gui app
// ctest-links: quelor_app X11
// The information panel inside an owner window on a private X display: its background and "Good
// Mic Level" bracket on the screen, the engine's reports turned into log lines, usage counts (read
// back with plistlib) and messages to the owner, the volume slider and the record-device picture.
// The application's headers come before the X11 ones the test window brings (its macros clash).
#include "mainwindow/infopanel.h"
#include "mainwindow/panelmessages.h"
#include "maker/splittest.h"
#include "storedsettings.h"
#include "voices/voice.h"

#include <llib/core/llog.h>

#include <string>
#include <vector>

#include "../llib/ui/testdialog.h"

using namespace guitest;
namespace ui = platform::ui;

namespace {

class LogLines : public LLogWindowSink {
public:
    void DisplayStatus(const char*, const char* text, unsigned char level) override
    {
        lines.push_back(text);
        levels.push_back(level);
    }
    std::vector<std::string> lines;
    std::vector<unsigned char> levels;
};

LDBMultiChannel<LdB<signed char> > Levels(std::vector<signed char> values)
{
    LDBMultiChannel<LdB<signed char> > l;
    l.nChannels = static_cast<std::uint8_t>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) l.Set(static_cast<int>(i), values[i]);
    return l;
}

// The panel sits below the test window's own controls.
constexpr int kPanelTop = 200;

class InfoPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui::Init()) << "no display";
        LSVariantAppSet("YDDg", true);
        gLLog.SetWindow(&log);
        owner.onMessage = [this](int message, long a, long) { messages.emplace_back(message, a); };
        ASSERT_TRUE(owner.RunFloating(nullptr, kCenterScreen, true));
        ASSERT_TRUE(WaitForFocus(owner.pCocoaWindow->NativeId()));
        panel.Init(owner);
        panel.MovePixels(0, kPanelTop, 480, 90);
        VInfoPanel::numLevelReports = 0;
    }
    void TearDown() override
    {
        gLLog.SetWindow(nullptr);
        panel.Destroy();
    }
    // The panel's top-left corner on the screen once it shows its background there.
    Shot WaitPainted(const char* name, int& sx, int& sy)
    {
        owner._GetControlAbsoluteScreenPositionPixels(owner.hWnd, sx, sy);
        sy += kPanelTop;
        const int px = sx + 2, py = sy + 2;
        return ScreenshotWhen(name, [&](const Shot& s) {
            int r, g, b;
            s.Pixel(px, py, r, g, b);
            return r == 199 && g == 227 && b == 247;
        });
    }
    int Count(int message) const
    {
        int n = 0;
        for (auto& m : messages) n += m.first == message;
        return n;
    }
    // The settings file's UsageStats section as "key=value" lines, read by plistlib.
    static std::string UsageStats()
    {
        std::string out;
        for (const auto& [key, value] : apptest::StoredSettings())
            if (key.rfind("UsageStats/", 0) == 0) out += key.substr(11) + "=" + value + "\n";
        return out;
    }

    qtest::ScopedHome home;
    LogLines log;
    TestDialog owner{520, kPanelTop + 100};
    VInfoPanel panel;
    std::vector<std::pair<int, long>> messages;
};

TEST_F(InfoPanelTest, LoudOutputIsReportedOncePerTenLevels)
{
    struct Case {
        signed char level;
        int reports, warnings;
    };
    // Eleven reports of +7 dB average 7 over ten: one warning; +6 never; steady loud input warns
    // once per ten reports.
    const Case cases[] = {{7, 11, 1}, {6, 11, 0}, {0, 30, 0}, {9, 31, 3}};
    for (const Case& c : cases) {
        messages.clear();
        VInfoPanel::numLevelReports = 0;
        panel.levelSum = 0;
        for (int i = 0; i < c.reports; ++i) panel.vsentfLevel(Levels({c.level, -40}));
        EXPECT_EQ(Count(kVMsgOutputTooHigh), c.warnings) << int(c.level) << " x " << c.reports;
        // Every report goes on to the owner with the record's address.
        EXPECT_EQ(Count(kVMsgLevel), c.reports);
    }
    // A record without channels counts as -127: ten of them then one loud one stay quiet.
    messages.clear();
    VInfoPanel::numLevelReports = 0;
    panel.levelSum = 0;
    for (int i = 0; i < 10; ++i) panel.vsentfLevel(Levels({}));
    panel.vsentfLevel(Levels({127}));
    EXPECT_EQ(Count(kVMsgOutputTooHigh), 0);
    EXPECT_EQ(panel.meter.ShownLevels().GetChannels(), 1);
}

TEST_F(InfoPanelTest, StreamStatesAreLoggedOnceAndUsesCounted)
{
    VVoice voice("Chipmunk Deluxe");
    panel.vsentfIdle();  // the first state is idle already
    panel.vsentfActive(kStreamStateActive, &voice, false);
    panel.vsentfActive(kStreamStateActive, &voice, false);
    panel.vsentfIdle();
    panel.vsentfActive(kStreamStatePreviewActive, &voice, true);
    panel.vsentfIdle();
    panel.vsentfError(kStreamStateDriverFailed);
    panel.vsentfError(kStreamStateNoAudio);
    const std::vector<std::string> want = {
        "An application is using the Quelor Virtual Device.",
        "Quelor is successfully applying the \"Chipmunk Deluxe\" voice effect to the audio stream. Background noise "
        "is Off.",
        "The Quelor Virtual Device is no longer being used by any applications.",
        "Quelor is waiting for an application to use the Quelor Virtual Device.",
        "PREVIEW MODE started successfully. Speak into your microphone to preview the \"Chipmunk Deluxe\" voice "
        "effect. Background noise is On.",
        "Exiting preview mode...",
        "Quelor is waiting for an application to use the Quelor Virtual Device.",
        "Driver connection failed. Please restart Quelor to try again.",
        "Quelor is unable to detect an audio stream.",
        "Please check that your audio devices are selected correctly by clicking on the Settings button.",
        "Please read the help documentation for further information.",
    };
    EXPECT_EQ(log.lines, want);
    // Errors are logged as errors.
    ASSERT_EQ(log.levels.size(), want.size());
    EXPECT_EQ(log.levels[0], 0);
    EXPECT_EQ(log.levels.back(), 1);
    // A user's voice is never counted by its name (the counters reach the maker's pages): it
    // counts as "Custom", "B:" first with the background sound on.
    EXPECT_EQ(UsageStats(), "B:Custom=1\nCustom=1\n");
}

TEST_F(InfoPanelTest, OnlyShippedVoicesAreCountedByName)
{
    // Shipped voices count under their name's first nine bytes; a user's voice never by name,
    // whatever it is called.
    struct Case {
        const char* name;
        bool builtIn, noise;
        const char* key;
    };
    const Case cases[] = {
        {"Chipmunk Deluxe", true, false, "Chipmunk "},
        {"Chipmunk Deluxe", true, true, "B:Chipmun"},
        {"Jane Doe 555-0199", false, false, "Custom"},
        {"Robot", false, true, "B:Custom"},
    };
    for (const Case& c : cases) {
        VVoice voice(c.name);
        voice.bBuiltIn = c.builtIn;
        panel.vsentfIdle();
        panel.vsentfActive(kStreamStateActive, &voice, c.noise);
        EXPECT_NE(UsageStats().find(std::string(c.key) + "="), std::string::npos) << c.name;
    }
    const std::string all = UsageStats();
    EXPECT_EQ(all.find("Jane"), std::string::npos) << all;
    EXPECT_EQ(all.find("Robot"), std::string::npos) << all;
}

TEST_F(InfoPanelTest, PaintsItsBackgroundAndBracket)
{
    int a = 0, b = 0;
    panel.GoodMicLevelSpan(480, a, b);
    ASSERT_LT(a, b);
    int sx = 0, sy = 0;
    const int top = 3 * static_cast<int>(0.59 * panel.fCharHeightPixels + 0.5);
    // The panel's blue where nothing else is (left of the bracket, above the meter), and the
    // bracket's tick at its left end.
    Shot shot = WaitPainted("infopanel", sx, sy);
    ASSERT_TRUE(shot.ok());
    int r, g, bl;
    shot.Pixel(sx + a - 6, sy + 2, r, g, bl);
    EXPECT_EQ(std::vector<int>({r, g, bl}), std::vector<int>({199, 227, 247}));
    shot.Pixel(sx + a, sy + top - 2, r, g, bl);
    EXPECT_LT(r + g + bl, 199 + 227 + 247 - 60) << "no tick at the bracket's left end";
    // The label is drawn between the ends.
    int dark = 0;
    for (int x = a + 1; x < b; ++x)
        for (int y = 0; y < top; ++y) {
            shot.Pixel(sx + x, sy + y, r, g, bl);
            dark += r < 120 && g < 120 && bl < 150;
        }
    EXPECT_GT(dark, 20) << "no label over the meter";
}

TEST_F(InfoPanelTest, SliderAndRecordDeviceTellTheOwner)
{
    EXPECT_EQ(panel.GetVolumeLevel(), 100);
    panel.SetVolumeLevel(50);
    EXPECT_EQ(panel.GetVolumeLevel(), 50);
    EXPECT_EQ(panel.volume.GetDB(), -24);
    int px = 0, py = 0;
    ASSERT_TRUE(WaitPainted("infopanel-slider", px, py).ok());

    // A click on the slider moves it and the owner hears of it.
    int x = 0, y = 0, w = 0, h = 0;
    panel.GetControlPixels(VInfoPanel::kIdVolume, x, y, w, h);
    int sx = 0, sy = 0;
    panel._GetControlAbsoluteScreenPositionPixels(panel.GetControlHandle(VInfoPanel::kIdVolume), sx, sy);
    // The track lies between the two volume pictures.
    const int trackRight = sx + w - int(LCocoaVolumeSliderImpl::kIcon) - 6;
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(trackRight), std::to_string(sy + h / 2), "click",
                "1"});
    ASSERT_TRUE(PumpUntil([&] { return Count(kVMsgVolumeChanged) > 0; }));

    // The record-device picture asks for the audio settings only with its split test on.
    panel._GetControlAbsoluteScreenPositionPixels(panel.GetControlHandle(VInfoPanel::kIdRecordDevice), sx, sy);
    const int cx = sx + (panel.recordRect.right - panel.recordRect.left) / 2;
    const int cy = sy + (panel.recordRect.bottom - panel.recordRect.top) / 2;
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(cx), std::to_string(cy), "click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return Count(kVMsgOpenAudioSettings) == 1; }));
    // With its split test off the picture is only a picture (the press is handled at once).
    LSVariantAppSet("YDDg", false);
    panel.recordButton.EvLButtonDown(2, 2);
    EXPECT_EQ(Count(kVMsgOpenAudioSettings), 1);
}

}  // namespace
