// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// Default cursors of views and the application's current cursor on a private X display without a
// window manager: the pointer is moved by xdotool and the cursor the X server shows is read back
// through XFixes.
#include "guitest.h"
#include "testdialog.h"
#include "cursortest.h"

#include <platform/ui.h>

#include <string>

using namespace guitest;
using UiCursor = platform::ui::Cursor;

namespace {

class DefaultCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        dialog = std::make_unique<TestDialog>();
        ASSERT_TRUE(dialog->RunFloating(nullptr, kCenterScreen, true));
        Settle();
        paint = dialog->GetControlHandle(kIdPaint);
        ASSERT_NE(paint, nullptr);
        Rect p = dialog->ScreenRect(kIdPaint);
        insideX = static_cast<int>(p.x + p.w / 2);
        insideY = static_cast<int>(p.y + p.h / 2);
        Rect input = dialog->ScreenRect(kIdInput);
        inputX = static_cast<int>(input.x + input.w / 2);
        inputY = static_cast<int>(input.y + input.h / 2);
        // The margin of the content view, where no control lies.
        Rect corner = dialog->ConvertToCocoaPointScreen(4, 4);
        outsideX = static_cast<int>(corner.x);
        outsideY = static_cast<int>(corner.y);
    }
    void TearDown() override {
        platform::ui::SetCurrentCursor(UiCursor::Default);
        dialog.reset();
    }
    std::unique_ptr<TestDialog> dialog;
    View* paint = nullptr;
    int insideX = 0, insideY = 0, outsideX = 0, outsideY = 0, inputX = 0, inputY = 0;
};

// A paint view shows the cursor bound to it as its default over its bounds, whatever the
// application's cursor is meanwhile; unbound, it shows its superview's again.
TEST_F(DefaultCursorTest, BoundDefaultCursorShowsOverThePaintViewAndUnbindingGivesTheSuperviewsBack) {
    const std::string surroundings = CursorAt(outsideX, outsideY);
    ASSERT_FALSE(surroundings.empty()) << "XFixes answered no cursor";
    EXPECT_EQ(CursorAt(insideX, insideY), surroundings);

    // The application's cursor shows over the whole window, the paint view included.
    platform::ui::SetCurrentCursor(UiCursor::Crosshair);
    const std::string crosshair = CursorAt(outsideX, outsideY);
    EXPECT_NE(crosshair, surroundings);
    EXPECT_EQ(CursorAt(insideX, insideY), crosshair);

    LViewSetDefaultCursor(paint, true);
    ASSERT_TRUE(paint->HasValue(&kDefaultCursorKey));
    EXPECT_EQ(static_cast<UiCursor>(paint->GetValue(&kDefaultCursorKey)), UiCursor::Crosshair);
    platform::ui::SetCurrentCursor(UiCursor::Default);
    EXPECT_EQ(CursorAt(outsideX, outsideY), surroundings);
    EXPECT_EQ(CursorAt(insideX, insideY), crosshair);  // bound to the view, it stays there
    Screenshot("default-cursor-bound");

    LViewSetDefaultCursor(paint, false);
    EXPECT_FALSE(paint->HasValue(&kDefaultCursorKey));
    EXPECT_EQ(CursorAt(insideX, insideY), surroundings);
    platform::ui::SetCurrentCursor(UiCursor::IBeam);
    const std::string ibeam = CursorAt(outsideX, outsideY);
    EXPECT_NE(ibeam, surroundings);
    EXPECT_EQ(CursorAt(insideX, insideY), ibeam);  // the superview's, which is the window's
}

// The current cursor is what shows under the pointer: a view's own cursor, a text input's I-beam,
// else the application's cursor (the standard one answering Arrow). Binding takes that cursor,
// also when another view shows it.
TEST_F(DefaultCursorTest, CurrentCursorIsWhatShowsUnderThePointer) {
    struct Case {
        const char* where;
        int x, y;
        UiCursor app;
        UiCursor paintOwn;
        UiCursor expected;
    };
    const Case cases[] = {
        {"margin", outsideX, outsideY, UiCursor::Default, UiCursor::Default, UiCursor::Arrow},
        {"margin", outsideX, outsideY, UiCursor::PointingHand, UiCursor::Default, UiCursor::PointingHand},
        {"paint", insideX, insideY, UiCursor::Default, UiCursor::Default, UiCursor::Arrow},
        {"paint", insideX, insideY, UiCursor::PointingHand, UiCursor::Default, UiCursor::PointingHand},
        {"paint", insideX, insideY, UiCursor::PointingHand, UiCursor::ResizeUpDown, UiCursor::ResizeUpDown},
        {"input", inputX, inputY, UiCursor::Default, UiCursor::Default, UiCursor::IBeam},
        {"input", inputX, inputY, UiCursor::Crosshair, UiCursor::ResizeUpDown, UiCursor::IBeam},
    };
    for (const Case& c : cases) {
        platform::ui::SetCurrentCursor(c.app);
        paint->SetCursor(c.paintOwn);
        CursorAt(c.x, c.y);
        EXPECT_EQ(platform::ui::CurrentCursor(), c.expected)
            << c.where << " app " << static_cast<int>(c.app) << " own " << static_cast<int>(c.paintOwn);
    }

    // A second paint view takes the cursor that the first one shows under the pointer.
    paint->SetCursor(UiCursor::ResizeLeftRight);
    platform::ui::SetCurrentCursor(UiCursor::Default);
    const std::string resize = CursorAt(insideX, insideY);
    View* second = dialog->AddPaintControl(41, 300, 170, 80, 40, LPaintControlFlags{});
    LViewSetDefaultCursor(second, true);
    EXPECT_EQ(static_cast<UiCursor>(second->GetValue(&kDefaultCursorKey)), UiCursor::ResizeLeftRight);
    Settle();
    Rect s = dialog->ScreenRect(41);
    EXPECT_EQ(CursorAt(static_cast<int>(s.x + s.w / 2), static_cast<int>(s.y + s.h / 2)), resize);
}

}  // namespace
