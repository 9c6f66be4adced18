// ctest-labels: gui acceptance
// ctest-links: X11
// The cool buttons of a window managed by id on a private X display: a button set down becomes a
// toggle that stays pressed, a press and a release by xdotool send the button's two commands, the
// pointer over it makes it hot, the dialog paints over a button it draws itself (found on the
// screenshot), and an unbound container or a control that is no button does nothing.
#include "controlscases.h"

#include <llib/ui/controls/lcocoabutton.h>
#include <llib/ui/controls/lcoolbutton.h>

using namespace guitest;

namespace {

enum : int { kCool = 701, kUpDown, kStatic, kDown = 801, kUp = 802 };

// Paints a red square into the top-left corner of the button it draws.
class Painter : public LCoolButtonContainer {
public:
    void CoolButtonCustomDraw(LPaintContext& ctx, int id) override {
        ++draws;
        lastId = id;
        lastScale = ctx.backingScale;
        LPaintSurface::FillRect(ctx, LGuiSolidBrush(LGuiColor::FromRGB8(220, 20, 20)), 4, 4, 12, 12);
    }
    int draws = 0, lastId = 0, lastScale = 0;
};

class CoolButtonContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPrivateHome);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        const int k = kScale;
        w.onInit = [k](ControlsWindow& d) {
            d.AddButton(kCool, "Cool", LButtonFlags{}, 10 * k, 10 * k, 100 * k, 30 * k, false);
            d.AddButton(kUpDown, "Hold", LButtonFlags{}, 10 * k, 60 * k, 100 * k, 30 * k, false);
            d.AddStatic(kStatic, "Text", 150 * k, 10 * k, 100 * k, 20 * k);
        };
        ASSERT_TRUE(w.Open());
        c.CoolButtonContainerInit(w);
    }
    ControlsWindow w{300, 120};
    Painter c;
};

TEST_F(CoolButtonContainerTest, SetDownMakesAToggleThatStaysPressed) {
    EXPECT_FALSE(c.IsCoolButtonDown(kCool));
    c.SetCoolButtonDown(kCool, true);
    EXPECT_TRUE(LCocoaButtonImpl::Of(w.GetControlHandle(kCool))->isTypeCheckButton());
    EXPECT_TRUE(c.IsCoolButtonDown(kCool));
    EXPECT_TRUE(platform::ui::IsButtonLatched(w.GetControlHandle(kCool)));
    c.SetCoolButtonDown(kCool, false);
    EXPECT_FALSE(c.IsCoolButtonDown(kCool));
    // Not a button, or no such control: nothing.
    c.SetCoolButtonDown(kStatic, true);
    EXPECT_FALSE(c.IsCoolButtonDown(kStatic));
    EXPECT_FALSE(c.IsCoolButtonHot(kStatic));
    EXPECT_FALSE(c.IsCoolButtonDown(4711));
}

TEST_F(CoolButtonContainerTest, PressAndReleaseSendTheirCommandsAndThePointerMakesItHot) {
    c.CoolButtonInitUpDown(kUpDown, kUp, kDown, true);
    const Rect r = w.ScreenRect(kUpDown);
    PointerTo(r.x + r.w / 2, r.y + r.h / 2);
    EXPECT_TRUE(c.IsCoolButtonHot(kUpDown));
    EXPECT_FALSE(c.IsCoolButtonHot(kCool));
    // The buttons' commands (the window sends commands of its own as well).
    auto ours = [&] {
        std::vector<int> ids;
        for (int id : w.Ids())
            if (id == kDown || id == kUp) ids.push_back(id);
        return ids;
    };
    w.commands.clear();
    Xdo({"mousedown", "1"});
    EXPECT_EQ(Soon(ours, std::vector<int>{kDown}), std::vector<int>{kDown});
    Xdo({"mouseup", "1"});
    EXPECT_EQ(Soon(ours, std::vector<int>{kDown, kUp}), (std::vector<int>{kDown, kUp}));
    PointerTo(r.x + r.w + 40 * kScale, r.y + r.h / 2);
    EXPECT_FALSE(c.IsCoolButtonHot(kUpDown));
}

TEST_F(CoolButtonContainerTest, TheDialogPaintsOverAButtonItDraws) {
    c.CoolButtonHandleCustomDraw(kCool);
    const Rect r = w.ScreenRect(kCool);
    const int x = int(r.x) + 8, y = int(r.y) + 8;
    Shot s = ScreenshotWhen("coolbutton-custom", [&](const Shot& shot) { return IsPaintRed(shot, x, y); });
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(IsPaintRed(s, x, y)) << "the red square over the button";
    EXPECT_GT(c.draws, 0);
    EXPECT_EQ(c.lastId, kCool);
    EXPECT_EQ(c.lastScale, kScale);
    // Drawn in backing pixels: the square ends 16 pixels in, whatever the scale.
    EXPECT_FALSE(IsPaintRed(s, int(r.x) + 18, int(r.y) + 8));
    // Unbound, the button draws itself again and the container is not called.
    c.CoolButtonContainerDestroy(w);
    const int before = c.draws;
    EXPECT_FALSE(c.IsCoolButtonDown(kCool));
    w.GetControlHandle(kCool)->QueueDraw();
    Shot t = ScreenshotWhen("coolbutton-plain", [&](const Shot& shot) { return !IsPaintRed(shot, x, y); });
    EXPECT_FALSE(IsPaintRed(t, x, y));
    EXPECT_EQ(c.draws, before);
}

}  // namespace
