// ctest-labels: gui acceptance
// ctest-links: X11 PkgConfig::QUELOR_TEST_GTK
// The status window and the log window on a private X display: lines from eight threads at once
// (the buffer stays within its size, cut where characters start), long lines cut whole, the text
// coloured by the level of the last line (read back from a screenshot), lines kept from before the
// control was bound, and the log's lines reaching the log window as they reach the day file. Any
// toolkit critical or warning fails the test that runs when it comes.
#include "guitest.h"
#include "testdialog.h"
#include "toolkitcomplaints.h"

#include <llib/core/lcharset.h>
#include <llib/core/llog.h>
#include <llib/ui/dialogs/llogwindow.h>
#include <llib/ui/dialogs/lstatuswindow.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace guitest;

namespace {

constexpr int kIdLog = 70;

// A window with nothing but a status control filling most of it.
class LogDialog : public TestDialog {
public:
    LogDialog() : TestDialog(480, 300) {}
    void InitDialog() override {
        AddStatusWindow(kIdLog);
        const double s = GetBackingScaleFactor();
        MoveControlPixels(kIdLog, static_cast<int>(10 * s), static_cast<int>(10 * s), static_cast<int>(460 * s),
                          static_cast<int>(200 * s));
    }
    std::string Shown() {
        LStringLongTemplate<char> text;
        GetText(kIdLog, text);
        return text.c_str() ? std::string(text.c_str()) : std::string();
    }
};

class StatusWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

// Every complete line of the text is "time<TAB>text".
void ExpectLinesWellFormed(const std::string& text) {
    std::size_t start = text.find('\n');  // the first line may start anywhere after a cut
    ASSERT_NE(start, std::string::npos);
    for (std::size_t at = start + 1; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the text does not end with a line feed";
        const std::string line = text.substr(at, end - at);
        EXPECT_EQ(line.rfind("12:00:0", 0), 0u) << line;
        EXPECT_NE(line.find('\t'), std::string::npos) << line;
        at = end + 1;
    }
}

TEST_F(StatusWindowTest, EightThreadsFeedItWithoutBreakingACharacter) {
    LogDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    LStatusWindow status;
    status.Init(d, kIdLog);
    ASSERT_NE(status.textView, nullptr);

    constexpr int kThreads = 8, kLines = 200;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&status, &finished, t] {
            for (int i = 0; i < kLines; ++i) {
                // Two- and three-byte characters, so that a cut at a fixed byte lands inside some.
                const std::string text = "th\xc3\xa9" "ad " + std::to_string(t) + " \xe2\x9c\x93 line " +
                                         std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), 'x');
                status.DisplayStatus(("12:00:0" + std::to_string(t)).c_str(), text.c_str(),
                                     i % 2 ? kLLogLevelInfo : kLLogLevelPlain);
            }
            ++finished;
        });
    EXPECT_TRUE(PumpUntil([&] { return finished == kThreads; }));
    for (auto& t : threads) t.join();

    const std::string kept = status.GetText();
    EXPECT_LT(kept.size(), LStatusWindow::kBufferSize);
    EXPECT_GT(kept.size(), LStatusWindow::kBufferSize / 2);
    EXPECT_TRUE(LIsValidUTF8(kept.c_str()));
    EXPECT_NE((static_cast<unsigned char>(kept[0]) & 0xC0), 0x80u) << "the text starts inside a character";
    ExpectLinesWellFormed(kept);
    // The control shows the buffer once the last update has come.
    EXPECT_TRUE(PumpUntil([&] { return d.Shown() == status.GetText(); }));

    // A line longer than its room is cut before the character that does not fit.
    const std::string longText(300, 'a');
    const std::string accented = std::string(254, 'b') + "\xc3\xa9\xc3\xa9";
    for (const std::string& text : {longText, accented}) {
        status.DisplayStatus("12:00:09", text.c_str(), kLLogLevelPlain);
        const std::string now = status.GetText();
        const std::size_t lineStart = now.rfind('\n', now.size() - 2) + 1;
        const std::string line = now.substr(lineStart);
        EXPECT_LE(line.size(), LStatusWindow::kLineSize - 1);
        EXPECT_EQ(line.back(), '\n');
        EXPECT_TRUE(LIsValidUTF8(line.c_str()));
    }
}

// How many pixels of the control's rectangle are near a colour.
int CountNear(const Shot& shot, const Rect& r, LGuiColorRef c, int tolerance) {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
            int pr, pg, pb;
            shot.Pixel(x, y, pr, pg, pb);
            if (std::abs(pr - int(c.Red8())) <= tolerance && std::abs(pg - int(c.Green8())) <= tolerance &&
                std::abs(pb - int(c.Blue8())) <= tolerance)
                ++n;
        }
    return n;
}

TEST_F(StatusWindowTest, TheTextTakesTheColourOfTheLastLinesLevel) {
    LogDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    LStatusWindow status;
    // Kept before the control is bound, shown with the next line after.
    status.DisplayStatus("12:00:00", "before binding", kLLogLevelPlain);
    status.Init(d, kIdLog);
    EXPECT_EQ(status.GetTextColor().Red8(), 0u) << "black at first";
    EXPECT_EQ(d.Shown(), "");

    struct Step {
        const char* text;
        unsigned char level;
        LGuiColorRef colour;
        LGuiColorRef other;
    } steps[] = {
        {"The sound engine could not start.", kLLogLevelError, LStatusWindow::ColorError(), LStatusWindow::ColorText()},
        {"The sound engine started.", kLLogLevelInfo, LStatusWindow::ColorText(), LStatusWindow::ColorError()},
    };
    const Rect area = d.ScreenRect(kIdLog);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        status.DisplayStatus("12:00:01", step.text, step.level);
        EXPECT_EQ(status.GetTextColor().Red8(), step.colour.Red8());
        EXPECT_EQ(status.GetTextColor().Green8(), step.colour.Green8());
        EXPECT_NE(d.Shown().find("before binding"), std::string::npos);
        // Text pixels in the line's colour on the light theme's blue, none in the other colour.
        Shot shot = ScreenshotWhen(std::string("statuswindow-level-") + std::to_string(step.level),
                                   [&](const Shot& s) { return s.ok() && CountNear(s, area, step.colour, 12) > 20; });
        ASSERT_TRUE(shot.ok());
        EXPECT_GT(CountNear(shot, area, step.colour, 12), 20);
        EXPECT_EQ(CountNear(shot, area, step.other, 12), 0);
        EXPECT_GT(CountNear(shot, area, LStatusWindow::ColorBackgroundLight(), 4), area.w * area.h / 2);
    }
}

TEST_F(StatusWindowTest, TheLogWindowShowsTheLinesOfTheDayFile) {
    qtest::ScopedHome home;
    LogDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    {
        LLogWindow window;
        EXPECT_EQ(gLLog.GetWindow(), static_cast<LLogWindowSink*>(&window));
        window.Init(d, kIdLog);
        LOG("Voice Robot selected");
        // From another thread as well.
        std::thread([] { LOGERROR("No microphone"); }).join();
        EXPECT_TRUE(PumpUntil([&] { return d.Shown().find("No microphone") != std::string::npos; }));
        EXPECT_TRUE(PumpUntil([&] { return window.GetTextColor().Red8() == 0xF6; })) << "an error line turns it red";
        LOG("");  // nothing, not even to the window

        LFilePath path;
        gLLog.GetDayFilePath(path, time(nullptr));
        const std::string file = qtest::ReadFile(path);
        const std::string shown = d.Shown();
        // Each line of the day file, "hh:mm:ss text\r\n", shows as "hh:mm:ss<TAB>text\n".
        int lines = 0;
        for (std::size_t at = 0; at < file.size();) {
            const std::size_t end = file.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            std::string line = file.substr(at, end - at);
            line[8] = '\t';
            EXPECT_NE(shown.find(line + "\n"), std::string::npos) << line;
            ++lines;
            at = end + 2;
        }
        EXPECT_EQ(lines, 2);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2);
    }
    EXPECT_EQ(gLLog.GetWindow(), nullptr) << "the window left the log";
    LOG("after the window");  // reaches no window that is gone
}

}  // namespace
