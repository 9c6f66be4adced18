// The mouse capture taken with no button held, as a control that follows the pointer after a click
// takes it: the capture stays while its window stays active (taking the pointer must not count as
// the window losing the keyboard), and a press anywhere on the screen reaches the capturing control
// in its own pixels until the capture is released. Included by a program without a window manager
// (the pointer decides which window is active) and by one under a window manager.
#pragma once

#include "paintcontroltest.h"

#include <algorithm>

namespace guitest {

class CaptureTest : public PaintControlTest {
protected:
    void SetUp() override {
        PaintControlTest::SetUp();
        if (HasFatalFailure()) return;
        d.ShowWindow(true);
        ASSERT_TRUE(WaitForFocus(d.pCocoaWindow->NativeId())) << "the window never took the keyboard";
        MoveInto(10 * kPaintScale, 6 * kPaintScale);
        ASSERT_TRUE(PumpUntil([&] { return d.pCocoaWindow->IsActive(); })) << "the window never became active";
    }
};

TEST_F(CaptureTest, ACaptureTakenWithNoButtonHeldStaysAndTakesPressesAnywhere) {
    const int s = kPaintScale;
    // The pointer over the control, and over the window beside it, when the capture is taken.
    for (int dx : {10 * s, 150 * s}) {
        SCOPED_TRACE(dx);
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(static_cast<int>(at.x) + dx),
                    std::to_string(static_cast<int>(at.y) + 6 * s)});
        ASSERT_TRUE(PumpUntil([&] { return d.pCocoaWindow->IsActive(); }));
        painted.SetCapture();
        ASSERT_TRUE(painted.IsCaptured());
        // Taking the pointer is no reason to give the capture back: nothing ends it within a second.
        EXPECT_FALSE(PumpUntil([&] { return !painted.IsCaptured(); }, 1000)) << "the capture was given back";
        EXPECT_TRUE(d.pCocoaWindow->IsActive());
        // A press outside the window, above and left of it, reaches the control in its pixels.
        painted.log.clear();
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(static_cast<int>(at.x) - 60 * s),
                    std::to_string(static_cast<int>(at.y) - 40 * s)});
        const std::string down = "down " + RecordingControl::At(-60 * s, -40 * s);
        Xdo({"click", "1"}, 3);  // leaving the control, the press and the release
        EXPECT_NE(std::find(painted.log.begin(), painted.log.end(), down), painted.log.end())
            << ::testing::PrintToString(painted.log);
        painted.ReleaseCapture();
        EXPECT_FALSE(painted.IsCaptured());
        EXPECT_EQ(platform::ui::PointerGrabView(), nullptr) << "the pointer is given back with the capture";
    }
}

}  // namespace guitest
