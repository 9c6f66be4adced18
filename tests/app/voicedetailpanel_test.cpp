// ctest-labels: gui app
// ctest-links: quelor_app X11
// The voice detail panel inside an owner window on a private X display: one box per effect probed
// on the screen (green when on, grey when off) with an arrow between two boxes, only the background
// without a voice, the value texts of the parameter kinds, and a double click and the preview button
// reaching the owner.
#include "mainwindow/panelmessages.h"
#include "voices/voice.h"
#include "mainwindow/voicedetailpanel.h"

#include <llib/effects/lspgain.h>
#include <llib/effects/lsoundprocess.h>

#include <string>
#include <vector>

#include "../llib/ui/testdialog.h"

using namespace guitest;
namespace ui = platform::ui;

namespace {

constexpr int kPanelTop = 200;  // below the test window's own controls
constexpr int kPanelWidth = 360, kPanelHeight = 420;

struct ColourRun {
    std::string colour;
    int from, to;
};

class DetailPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui::Init()) << "no display";
        owner.onMessage = [this](int message, long, long) { messages.push_back(message); };
        ASSERT_TRUE(owner.RunFloating(nullptr, kCenterScreen, true));
        ASSERT_TRUE(WaitForFocus(owner.pCocoaWindow->NativeId()));
        panel.Init(owner);
        panel.MovePixels(0, kPanelTop, kPanelWidth, kPanelHeight);
        owner._GetControlAbsoluteScreenPositionPixels(owner.hWnd, sx, sy);
        sy += kPanelTop;
    }
    void TearDown() override { panel.Destroy(); }

    // The colour runs down the panel's middle column, as "blue", "green", "grey", "dark" or "other".
    static std::string Name(int r, int g, int b)
    {
        if (r == 116 && g == 191 && b == 243) return "blue";
        if (r == 138 && g == 250 && b == 129) return "green";
        if (r == 211 && g == 211 && b == 211) return "grey";
        if (r < 60 && g < 60 && b < 60) return "dark";
        return "other";
    }
    std::vector<ColourRun> Column(const Shot& s, int x)
    {
        std::vector<ColourRun> runs;
        for (int y = 0; y < kPanelHeight; ++y) {
            int r, g, b;
            s.Pixel(sx + x, sy + y, r, g, b);
            const std::string n = Name(r, g, b);
            if (!runs.empty() && runs.back().colour == n)
                runs.back().to = y;
            else
                runs.push_back({n, y, y});
        }
        return runs;
    }
    static int Count(const std::vector<ColourRun>& runs, const std::string& colour, int minLength = 3)
    {
        int n = 0;
        for (const ColourRun& r : runs) n += r.colour == colour && r.to - r.from + 1 >= minLength;
        return n;
    }

    TestDialog owner{kPanelWidth + 40, kPanelTop + kPanelHeight + 20};
    VVoiceDetailPanel panel;
    std::vector<int> messages;
    int sx = 0, sy = 0;
};

TEST_F(DetailPanelTest, OneBoxPerEffectWithArrowsBetween)
{
    VVoice voice("Robot");
    voice.chain.AddTail(new LSPGain);
    voice.chain.AddTail(new LSPGain);
    voice.chain.head->next->bDisabled = true;
    voice.chain.AddTail(new LSPGain);
    panel.SetVoice(&voice);

    // Down the middle column: each box (green when on, grey when off; its text counts as part of
    // it) and the black arrow that joins two boxes, in order.
    auto segments = [&](const Shot& s) {
        std::vector<std::string> out;
        for (const ColourRun& r : Column(s, panel.painter.width / 2)) {
            std::string token = r.colour == "dark" ? "arrow" : r.colour;
            if (token != "green" && token != "grey" && token != "arrow") continue;
            if (out.empty() && token == "arrow") continue;
            if (out.empty() || out.back() != token) out.push_back(token);
        }
        return out;
    };
    const std::vector<std::string> want = {"green", "arrow", "grey", "arrow", "green"};
    Shot shot = ScreenshotWhen("detailpanel", [&](const Shot& s) { return panel.painter.width > 0 && segments(s) == want; });
    ASSERT_TRUE(shot.ok());
    EXPECT_EQ(segments(shot), want) << [&] {
        std::string d = "width " + std::to_string(panel.painter.width) + ": ";
        for (const ColourRun& r : Column(shot, panel.painter.width / 2))
            d += r.colour + " " + std::to_string(r.from) + "-" + std::to_string(r.to) + ", ";
        return d;
    }();
    EXPECT_EQ(panel.painter.arrows, 2);
    // The background fills the rest of the panel.
    int r, g, b;
    shot.Pixel(sx + 2, sy + kPanelHeight - 4, r, g, b);
    EXPECT_EQ(Name(r, g, b), "blue");

    // The content's height estimate: a head row, then per effect its head and two rows a parameter.
    const int perEffect = panel.painter.MapCharacterUnitsToPixelsY(1.5f) +
                          voice.chain.head->GetNumParameters() * 2 * panel.painter.MapCharacterUnitsToPixelsY(1.0f);
    EXPECT_EQ(panel.painter.GetPaintHeight(), panel.painter.MapCharacterUnitsToPixelsY(2.2f) + 3 * perEffect);

    // The preview button's picture beside the name.
    const int B = panel.painter.MapCharacterUnitsToPixelsY(1.41f);
    EXPECT_TRUE(panel.painter.previewPicture.HasImage());
    shot.Pixel(sx + panel.painter.buttonLeft + B / 2, sy + panel.painter.buttonTop + B / 2, r, g, b);
    EXPECT_NE(Name(r, g, b), "blue") << "no preview button";

    // A double click anywhere asks for the editor; a click on the preview button toggles the preview.
    messages.clear();
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(sx + panel.painter.buttonLeft + B / 2),
                std::to_string(sy + panel.painter.buttonTop + B / 2), "click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.front(), kVMsgTogglePreview);
    messages.clear();
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(sx + 6), std::to_string(sy + kPanelHeight - 10),
                "click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(PumpUntil([&] {
        return std::find(messages.begin(), messages.end(), kVMsgEditCurrentVoice) != messages.end();
    }));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kVMsgTogglePreview), 0);
}

TEST_F(DetailPanelTest, WithoutAVoiceOnlyTheBackground)
{
    VVoice voice("Robot");
    voice.chain.AddTail(new LSPGain);
    panel.SetVoice(&voice);
    panel.SetVoice(nullptr);
    EXPECT_EQ(panel.painter.GetPaintHeight(), 0);
    int w = 0, h = 0;
    panel.GetContentSize(w, h);
    EXPECT_EQ(h, 50);
    Shot shot = ScreenshotWhen("detailpanel-empty", [&](const Shot& s) {
        const std::vector<ColourRun> runs = Column(s, kPanelWidth / 2);
        return runs.size() == 1 && runs[0].colour == "blue";
    });
    const std::vector<ColourRun> runs = Column(shot, kPanelWidth / 2);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].colour, "blue");
    // Escape does not close the panel.
    EXPECT_FALSE(panel.CmCancel());
}

TEST(DetailPanelText, ParameterLinesByKind)
{
    struct Case {
        int type;
        double value;
        const char* want;
    };
    const Case cases[] = {
        {LSPP_INT32, -12, "Gain: -12 %"},     {LSPP_INT16, 7, "Gain: 7 %"},      {LSPP_UINT8, 200, "Gain: 200 %"},
        {LSPP_DOUBLE, 1.005, "Gain: 1.00 %"}, {LSPP_DB, -20, "Gain: -20 %"},     {LSPP_BOOL, 1, "Gain: True %"},
        {LSPP_TIME, 1500, "Gain: 1500 %"},    {LSPP_FLOAT, 0.5, "Gain: 0.50 %"}, {LSPP_UINT16, 44100, "Gain: 44100 %"},
    };
    for (const Case& c : cases) {
        LSoundProcessParameter p;
        switch (c.type) {
        case LSPP_INT32: p.Init<std::int32_t>(c.type, 0, 0, "Gain", "%"); *static_cast<std::int32_t*>(p.value) = int(c.value); break;
        case LSPP_INT16: p.Init<std::int16_t>(c.type, 0, 0, "Gain", "%"); *static_cast<std::int16_t*>(p.value) = short(c.value); break;
        case LSPP_UINT8: p.Init<std::uint8_t>(c.type, 0, 0, "Gain", "%"); *static_cast<std::uint8_t*>(p.value) = std::uint8_t(c.value); break;
        case LSPP_DOUBLE: p.Init<double>(c.type, 0, 0, "Gain", "%"); *static_cast<double*>(p.value) = c.value; break;
        case LSPP_DB: p.Init<signed char>(c.type, 0, 0, "Gain", "%"); *static_cast<signed char*>(p.value) = static_cast<signed char>(c.value); break;
        case LSPP_BOOL: p.Init<bool>(c.type, false, true, "Gain", "%"); *static_cast<bool*>(p.value) = c.value != 0; break;
        case LSPP_TIME: p.Init<LSoundTime>(c.type, LSoundTime(0), LSoundTime(0), "Gain", "%"); *static_cast<LSoundTime*>(p.value) = LSoundTime(static_cast<long long>(c.value)); break;
        case LSPP_FLOAT: p.Init<float>(c.type, 0, 0, "Gain", "%"); *static_cast<float*>(p.value) = float(c.value); break;
        case LSPP_UINT16: p.Init<std::uint16_t>(c.type, 0, 0, "Gain", "%"); *static_cast<std::uint16_t*>(p.value) = std::uint16_t(c.value); break;
        }
        EXPECT_EQ(VVoiceDetailPainter::ParameterLine(p), c.want) << c.type;
    }
}

}  // namespace
