// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// Cursors over views on a private X display without a window manager: the pointer is moved by
// xdotool and the cursor the X server shows is read back through XFixes.
#include "guitest.h"
#include "testdialog.h"
#include "cursortest.h"

#include <platform/ui.h>

#include <string>

using namespace guitest;
using UiWindow = platform::ui::Window;
using UiCursor = platform::ui::Cursor;
using platform::ui::View;

namespace {

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        window = UiWindow::Create({200, 200, 300, 200}, platform::ui::kStyleTitled, false);
        View* content = View::Create(ViewKind::Plain, {0, 0, 300, 200});
        window->SetContentView(content);
        content->Release();
        paint = View::Create(ViewKind::Paint, {50, 50, 100, 80});
        content->AddSubview(paint);
        paint->Release();
        window->Show();
        Settle();
        platform::ui::Rect f = paint->FrameInWindow();
        platform::ui::Rect c = window->ContentFrame();
        insideX = static_cast<int>(c.x + f.x + f.w / 2);
        insideY = static_cast<int>(c.y + f.y + f.h / 2);
        outsideX = static_cast<int>(c.x + 10);
        outsideY = static_cast<int>(c.y + 10);
    }
    void TearDown() override {
        if (window) {
            window->Close();
            window->Release();
        }
    }
    UiWindow* window = nullptr;
    View* paint = nullptr;
    int insideX = 0, insideY = 0, outsideX = 0, outsideY = 0;
};

// Each cursor shows over the view's bounds only, and Default gives the surroundings' cursor back.
TEST_F(CursorTest, CursorShowsOverTheViewOnlyAndDefaultRestoresTheSurroundings) {
    std::string surroundings = CursorAt(outsideX, outsideY);
    ASSERT_FALSE(surroundings.empty()) << "XFixes answered no cursor";
    EXPECT_EQ(CursorAt(insideX, insideY), surroundings);  // nothing set yet

    std::vector<std::string> seen;
    for (UiCursor c : {UiCursor::IBeam, UiCursor::PointingHand, UiCursor::Crosshair}) {
        paint->SetCursor(c);
        EXPECT_EQ(paint->GetCursor(), c);
        std::string over = CursorAt(insideX, insideY);
        EXPECT_NE(over, surroundings) << static_cast<int>(c);
        for (auto& s : seen) EXPECT_NE(over, s) << static_cast<int>(c);
        seen.push_back(over);
        EXPECT_EQ(CursorAt(outsideX, outsideY), surroundings) << static_cast<int>(c);
    }
    paint->SetCursor(UiCursor::Default);
    EXPECT_EQ(CursorAt(insideX, insideY), surroundings);
}

// A cursor set before the view has a window on screen is applied when it gets one.
TEST_F(CursorTest, CursorSetBeforeShowingIsApplied) {
    std::string surroundings = CursorAt(outsideX, outsideY);
    View* late = View::Create(ViewKind::Paint, {160, 50, 100, 80});
    late->SetCursor(UiCursor::IBeam);
    window->ContentView()->AddSubview(late);
    late->Release();
    Settle();
    platform::ui::Rect c = window->ContentFrame();
    std::string over = CursorAt(static_cast<int>(c.x + 210), static_cast<int>(c.y + 90));
    EXPECT_NE(over, surroundings);
    paint->SetCursor(UiCursor::IBeam);
    EXPECT_EQ(CursorAt(insideX, insideY), over);
}

}  // namespace
