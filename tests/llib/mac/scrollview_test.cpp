// ctest-labels: gui acceptance
// ctest-links: X11
// Scroll views on a private X display: scrolling the content reaches the bound library scroll
// view and the embedded window inside it.
#include "guitest.h"
#include "testdialog.h"

#include <llib/gui/lresizable.h>

using namespace guitest;

namespace {

class CountingScroll : public LScrollView {
public:
    void UpdateScroll() override { ++updates; }
    int updates = 0;
};

class EmbeddedPage : public LWindow {
public:
    ~EmbeddedPage() {
        if (hWnd) DestroyCommon();
    }
    void EvScrollX(int) override { ++scrollX; }
    void EvScrollY(int) override { ++scrollY; }
    int scrollX = 0, scrollY = 0;
};

class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

TEST_F(ScrollViewTest, ScrollingTheContentUpdatesTheBoundScrollViewAndEmbeddedWindow) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    EmbeddedPage page;
    View* content = page.CreateEmbeddedWindow(d, false, true);
    ASSERT_NE(content, nullptr);
    // Bound as the dialog layer's embedded-window set-up binds it.
    page.hWnd = content;
    content->SetValue(&kAssociatedLWindowKey, reinterpret_cast<std::intptr_t>(static_cast<LWindow*>(&page)));
    View* scroll = content->Superview();
    ASSERT_NE(scroll, nullptr);
    ASSERT_EQ(scroll->Kind(), ViewKind::Scroll);
    scroll->SetFrame(Rect{10, 10, 200, 100});
    content->SetFrame(Rect{0, 0, 180, 600});

    // Scrolling before a library scroll view is bound reaches nobody and breaks nothing.
    PumpUntil([&] { return scroll->HasVisibleScrollBar(); }, 2000);
    ASSERT_TRUE(scroll->HasVisibleScrollBar());
    scroll->SetScrollOffset(0, 50);
    Settle(100);
    EXPECT_EQ(page.scrollY, 0);

    CountingScroll sv;
    sv.Init(page, scroll, content);
    page.pEmbeddedScrollView = &sv;
    scroll->SetScrollOffset(0, 120);
    PumpUntil([&] { return sv.updates > 0 && page.scrollY > 0; });
    EXPECT_GT(sv.updates, 0);
    EXPECT_GT(page.scrollY, 0);
    double x = -1, y = -1;
    scroll->ScrollOffset(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 120);
    EXPECT_EQ(page.scrollX, 0);  // no horizontal scrolling asked for

    // The same position again is no scroll.
    const int before = sv.updates;
    scroll->SetScrollOffset(0, 120);
    Settle(100);
    EXPECT_EQ(sv.updates, before);
    Screenshot("scrollview-embedded");
    page.pEmbeddedScrollView = nullptr;
}

}  // namespace

namespace {

// Both scroll bars shown: the corner between them has the window's background colour.
TEST_F(ScrollViewTest, CornerBetweenTheScrollBarsHasTheWindowBackground) {
    using UiWindow = platform::ui::Window;
    UiWindow* window = UiWindow::Create({300, 300, 240, 200}, platform::ui::kStyleTitled, false);
    View* content = View::Create(ViewKind::Plain, {0, 0, 240, 200});
    window->SetContentView(content);
    content->Release();
    View* scroll = View::Create(ViewKind::Scroll, {20, 20, 150, 120});
    View* doc = View::Create(ViewKind::Plain, {0, 0, 600, 600});
    scroll->SetDocumentView(doc);
    doc->Release();
    scroll->SetScrollBars(true, true);
    content->AddSubview(scroll);
    scroll->Release();
    window->Show();
    Settle(400);
    ASSERT_TRUE(scroll->HasVisibleScrollBar());
    Shot shot = Screenshot("scrollview-corner");
    ASSERT_TRUE(shot.ok());
    platform::ui::Rect c = window->ContentFrame();
    int br, bg, bb, r, g, b;
    shot.Pixel(static_cast<int>(c.x + 200), static_cast<int>(c.y + 170), br, bg, bb);  // window background
    shot.Pixel(static_cast<int>(c.x + 20 + 150 - 4), static_cast<int>(c.y + 20 + 120 - 4), r, g, b);  // the corner
    EXPECT_EQ(r, br);
    EXPECT_EQ(g, bg);
    EXPECT_EQ(b, bb);
    window->Close();
    window->Release();
}

}  // namespace
