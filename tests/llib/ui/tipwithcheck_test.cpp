// ctest-labels: gui acceptance
// ctest-links: X11
// The tooltip that follows a control: the same text at the same offset only moves with the
// control, another text or offset shows anew, and without a window nothing shows.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/dialogs/ltipwithcheck.h>

#include <cmath>

using namespace guitest;

namespace {

class TipWithCheckTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

TEST_F(TipWithCheckTest, TheSameTextOnlyFollowsTheControl) {
    LTipWithCheck<LTrackableToolTip> unbound;
    unbound.TipShow("Volume", 0, 0, nullptr);
    EXPECT_EQ(unbound.tip.tooltip, nullptr) << "a tip without a window";

    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    LTipWithCheck<LTrackableToolTip> tip;
    tip.Init(d, kIdAction);
    tip.TipShow("Volume", 0, 30, "Level");
    ASSERT_NE(tip.tip.tooltip, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return tip.tip.tooltip->IsShown(); }));
    EXPECT_EQ(tip.tip.tooltip->Text(), "Volume");
    const auto frame = [&] { return tip.tip.tooltip->Frame(); };
    const auto centre = [](const Rect& r) { return r.x + r.w / 2; };
    PumpUntil([&] { return frame().w > 0; });
    const Rect first = frame();
    const double controlFirst = d.ScreenRect(kIdAction).x;

    struct Step {
        const char* text;
        int y;
        int moveControl;  // points the control moves right before the call
        const char* shown;
    } steps[] = {
        {"VOLUME", 30, 0, "Volume"},  // the same text in another case: kept
        {"Volume", 30, 40, "Volume"},  // the control moved: the tip follows
        {"Gain", 30, 0, "Gain"},       // another text
        {"Gain", 50, 0, "Gain"},       // another offset
    };
    double moved = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        if (step.moveControl) {
            int x, y, w, h;
            d.GetControlPixels(kIdAction, x, y, w, h);
            const int by = static_cast<int>(step.moveControl * d.GetBackingScaleFactor());
            d.MoveControlPixels(kIdAction, x + by, y, w, h);
            moved = (d.ScreenRect(kIdAction).x - controlFirst) / d.GetBackingScaleFactor();
            EXPECT_GT(moved, 0);
        }
        tip.TipShow(step.text, 0, step.y, nullptr);
        EXPECT_EQ(tip.tip.tooltip->Text(), step.shown);
        // The tip's top edge is centred under its point (to the half point a text's width leaves).
        EXPECT_TRUE(PumpUntil([&] { return std::abs(centre(frame()) - (centre(first) + moved)) <= 1; }))
            << centre(frame()) << " " << centre(first);
    }
    EXPECT_TRUE(PumpUntil([&] { return frame().y > first.y; })) << "the larger offset puts the tip lower";
    tip.TipHide();
    EXPECT_FALSE(tip.tip.tooltip->IsShown());
}

}  // namespace
