// Dialogs from generated descriptions and blank dialogs on a private X display: the window's size
// in points whatever the backing scale, OK by Return and Cancel by Escape, the standard buttons in
// their places, and the root layout table emptied after a run. Included once per backing scale,
// each program naming its own fixture (DIALOG_FIXTURE).
#include "guitest.h"

#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/menus/lmainmenu.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace guitest;

namespace {

constexpr int kIdText = 101;

class GenDialog : public LDialog {
public:
    void InitDialog() override
    {
        if (onInit)
            onInit(*this);
    }
    void EvWindowReady() override
    {
        if (onReady)
            onReady(*this);
    }
    std::function<void(GenDialog&)> onInit, onReady;
};

// A description's generator: a text label and, when asked, OK and Cancel, placed away from the
// standard button row so that the dialog has to move them there.
int gGenerated = 0;  // how often the generator ran

void GenerateTextDialog(LDialog& d, int x, int y, bool withButtons)
{
    ++gGenerated;
    d.AddStatic(kIdText, "Text", x + 18, y + 18, 444, 21);
    if (withButtons) {
        d.AddCancel(x + 100, y + 50, 100);
        d.AddOk(x + 210, y + 50, 100);
    }
}

double Scale()
{
    const char* s = std::getenv("GDK_SCALE");
    return s ? std::atof(s) : 1.0;
}

// The X window's width and height as xwininfo reports them (device pixels).
std::pair<int, int> XSize(unsigned long xid)
{
    qtest::RunResult r = qtest::Run({"xwininfo", "-id", std::to_string(xid)});
    auto field = [&r](const char* name) {
        const std::size_t at = r.out.find(name);
        return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + std::strlen(name));
    };
    return {field("Width:"), field("Height:")};
}

class DIALOG_FIXTURE : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

struct KeyCase {
    const char* key;
    bool result;
};

TEST_F(DIALOG_FIXTURE, DescriptionGivesItsSizeInPointsAndKeysCloseIt)
{
    const double s = Scale();
    for (const KeyCase& c : {KeyCase{"Return", true}, KeyCase{"Escape", false}}) {
        GenDialog d;
        int clientW = 0, clientH = 0;
        std::pair<int, int> xSize;
        int okX = -1, okY = -1, okW = -1, okH = -1, cancelX = -1;
        bool standardPlaces = false;
        Later later;
        d.onReady = [&](GenDialog& self) {
            self.GetClientSize(clientW, clientH);
            xSize = XSize(self.pCocoaWindow->NativeId());
            self.GetControlPixels(kCmdOk, okX, okY, okW, okH);
            int y, w, h;
            self.GetControlPixels(kCmdCancel, cancelX, y, w, h);
            // The buttons stand where the standard button row puts them, not where the generator
            // added them: placing them again moves nothing.
            self.LayoutOkCancelHelp(0, 0, clientW, clientH);
            int x2, y2, w2, h2;
            self.GetControlPixels(kCmdOk, x2, y2, w2, h2);
            standardPlaces = x2 == okX && y2 == okY && w2 == okW && h2 == okH;
            later.Run([xid = self.pCocoaWindow->NativeId(), key = c.key] {
                EXPECT_TRUE(WaitForFocus(xid)) << "the dialog did not get the keyboard focus";
                PressKey(key);
            });
        };
        LDialog::OpenGenData data("Enter your text", 480, 125, GenerateTextDialog, true);
        EXPECT_EQ(d.Open(nullptr, data), c.result) << c.key;
        EXPECT_EQ(d.hWnd, nullptr);
        EXPECT_EQ(clientW, static_cast<int>(480 * s));
        EXPECT_EQ(clientH, static_cast<int>(125 * s));
        EXPECT_EQ(xSize.first, static_cast<int>(480 * s)) << "xwininfo";
        EXPECT_TRUE(standardPlaces);
        EXPECT_GT(okX, static_cast<int>(300 * s)) << "OK is still where the generator put it";
        EXPECT_GT(okY, static_cast<int>(80 * s));
        EXPECT_LT(cancelX, okX);
    }
}

TEST_F(DIALOG_FIXTURE, BlankDialogSizesAndTheLayoutEmptiedAfterTheRun)
{
    const double s = Scale();
    struct Case {
        bool chars;
        float a, b;
        int w, h;  // expected client size in pixels
    } cases[] = {
        {true, 60.0f, 9.0f, LLayoutPx(60.0f * static_cast<float>(8 * s)), LLayoutPx(9.0f * static_cast<float>(17 * s))},
        {false, 350, 136, static_cast<int>(2 * 350 * s), static_cast<int>(2 * 136 * s)},
    };
    for (const Case& c : cases) {
        GenDialog d;
        int clientW = 0, clientH = 0, runs = 0;
        int textX = -1, textY, textW = -1, textH;
        Later later;
        // The dialog builds its layout in InitDialog: a control stretched across the margins.
        d.onInit = [&](GenDialog& self) {
            ++runs;
            self.AddStatic(kIdText, "Text", 0, 0, 10, 10);
            LGUILayoutTable* inner = self.GetDialogLayout().AddSubTableWithMargin(16, 16, 16, 16);
            inner->AddRowControlElastic(kIdText, 50, LLayoutPx(1.23f * self.fCharHeightPixels), 100, 0);
            inner->EndTable(self.layoutWindow);
        };
        d.onReady = [&](GenDialog& self) {
            self.GetClientSize(clientW, clientH);
            self.LayoutControls(0, 0, clientW, clientH);
            self.GetControlPixels(kIdText, textX, textY, textW, textH);
            later.Run([xid = self.pCocoaWindow->NativeId()] {
                EXPECT_TRUE(WaitForFocus(xid));
                PressKey("Escape");
            });
        };
        const bool ok = c.chars ? d.OpenBlankNonResizable(nullptr, c.a, c.b)
                                : d.OpenBlankNonResizable(nullptr, static_cast<int>(c.a), static_cast<int>(c.b));
        EXPECT_FALSE(ok);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(clientW, c.w) << c.a;
        EXPECT_EQ(clientH, c.h) << c.b;
        EXPECT_EQ(textX, 16);
        EXPECT_EQ(textW, clientW - 32);
        EXPECT_FALSE(d.HasLayoutCells()) << "the run leaves the root table empty";
        EXPECT_EQ(d.GetDialogLayout().responsiveMode, 1);
    }
}

TEST_F(DIALOG_FIXTURE, OpeningAgainWhileOnScreenOnlyShowsIt)
{
    gGenerated = 0;
    GenDialog d;
    LDialog::OpenGenData data("Press Key", 480, 93, GenerateTextDialog, false);
    ASSERT_TRUE(d.CreateFromLXA(data));
    EXPECT_EQ(gGenerated, 1);
    EXPECT_TRUE(d.bGenerated);
    EXPECT_FALSE(d.pCocoaWindow->Style() & platform::ui::kStyleClosable);
    NSViewHandle first = d.hWnd;
    EXPECT_TRUE(d.CreateFromLXA(data));
    EXPECT_EQ(gGenerated, 1) << "the controls were added again";
    EXPECT_EQ(d.hWnd, first);
    EXPECT_TRUE(d.IsWindowVisible());
    Later later;
    d.onReady = [&](GenDialog& self) {
        later.Run([xid = self.pCocoaWindow->NativeId()] {
            EXPECT_TRUE(WaitForFocus(xid));
            PressKey("Return");
        });
    };
    EXPECT_TRUE(d.Open(nullptr, data));
    EXPECT_EQ(gGenerated, 1);
}

}  // namespace
