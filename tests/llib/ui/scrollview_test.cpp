// ctest-labels: gui acceptance
// ctest-links: X11
// Scroll views on a private X display: scrolling the content reaches the bound library scroll
// view and the embedded window inside it.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/layout/lresizable.h>
#include <llib/ui/window/lcocoaview.h>

#include <cstdlib>
#include <string>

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
    // Makes the page an embedded window of `host` with a vertical scroll bar, bound as the dialog
    // layer's embedded-window set-up binds it; answers its content view.
    View* EmbedIn(LWindow& host) {
        View* content = CreateEmbeddedWindow(host, false, true);
        if (!content) return nullptr;
        hWnd = content;
        content->SetValue(&kAssociatedLWindowKey, reinterpret_cast<std::intptr_t>(static_cast<LWindow*>(this)));
        return content;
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
    View* content = page.EmbedIn(d);
    ASSERT_NE(content, nullptr);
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

namespace {

// A control in a scroll view is enabled and disabled through it: a painted control reads its new
// state, and the controls of an embedded page follow their page.
TEST_F(ScrollViewTest, EnablingAScrollingControlReachesItsDocumentView) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    LPaintControlFlags scrolling;
    scrolling.vScroll = true;
    View* scroll = d.AddPaintControl(90, 10, 150, 120, 60, scrolling);
    SolidPaint painted;
    painted.Init(d, 90);
    ASSERT_EQ(painted.GetPaintView(), scroll->DocumentView());
    ASSERT_TRUE(painted.IsEnabled());

    d.EnableControl(90, false);
    EXPECT_FALSE(painted.IsEnabled());
    EXPECT_FALSE(LMacWindow::IsControlEnabled(scroll));
    d.EnableControl(90, true);
    EXPECT_TRUE(painted.IsEnabled());
    EXPECT_TRUE(LMacWindow::IsControlEnabled(scroll));

    // An embedded page in a scroll view: its controls go with it, and come back as they were.
    EmbeddedPage page;
    View* content = page.EmbedIn(d);
    ASSERT_NE(content, nullptr);
    View* pageScroll = content->Superview();
    for (int id : {1, 2}) {
        View* input = View::Create(ViewKind::Entry, Rect{0, 30.0 * id, 100, 24});
        input->SetTag(id);
        content->AddSubview(input);
        input->Release();
    }
    LMacWindow::EnableControl(page.GetControlHandle(2), false);
    LMacWindow::EnableControl(pageScroll, false);
    EXPECT_FALSE(LMacWindow::IsControlEnabled(pageScroll));
    EXPECT_FALSE(LMacWindow::IsControlEnabled(page.GetControlHandle(1)));
    EXPECT_FALSE(page.IsWindowEnabled());
    LMacWindow::EnableControl(pageScroll, true);
    EXPECT_TRUE(LMacWindow::IsControlEnabled(pageScroll));
    EXPECT_TRUE(LMacWindow::IsControlEnabled(page.GetControlHandle(1)));
    EXPECT_FALSE(LMacWindow::IsControlEnabled(page.GetControlHandle(2))) << "disabled before the page was";
    page.hWnd = nullptr;
}

// A scroll view that ignores the wheel passes it up: the enclosing scroll view scrolls instead.
TEST_F(ScrollViewTest, AScrollViewThatIgnoresTheWheelLetsTheEnclosingOneScroll) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    EmbeddedPage page;
    View* content = page.CreateEmbeddedWindow(d, false, true);
    View* outer = content->Superview();
    outer->SetFrame(Rect{250, 20, 200, 150});
    content->SetFrame(Rect{0, 0, 180, 800});
    View* inner = LCustomCocoaScrollView::Create(Rect{10, 10, 150, 80}, 95);
    inner->SetScrollBars(false, true);
    View* document = View::Create(ViewKind::Paint, Rect{0, 0, 130, 600});
    LCustomCocoaScrollView::Of(inner)->setSubView(document);
    document->Release();
    content->AddSubview(inner);
    inner->Release();
    LCustomCocoaScrollView::Of(inner)->setIgnoreScrollWheel(true);
    EXPECT_TRUE(LCustomCocoaScrollView::Of(inner)->isIgnoringScrollWheel());
    ASSERT_TRUE(PumpUntil([&] { return outer->HasVisibleScrollBar() && inner->HasVisibleScrollBar(); }));
    Settle(200);

    const Rect c = d.pCocoaWindow->ContentFrame();
    const std::string x = std::to_string(static_cast<int>(c.x + 250 + 10 + 60));
    const std::string y = std::to_string(static_cast<int>(c.y + 20 + 10 + 40));
    qtest::Run({"xdotool", "mousemove", "--sync", x, y});
    Settle(50);
    auto wheelDown = [] { qtest::Run({"xdotool", "click", "--repeat", "3", "5"}); };
    auto offset = [](View* v) {
        double ox = 0, oy = 0;
        v->ScrollOffset(ox, oy);
        return oy;
    };
    wheelDown();
    EXPECT_TRUE(PumpUntil([&] { return offset(outer) > 0; })) << "the enclosing view did not scroll";
    EXPECT_EQ(offset(inner), 0);

    // Taking the wheel again, the inner view scrolls and the enclosing one stays.
    LCustomCocoaScrollView::Of(inner)->setIgnoreScrollWheel(false);
    outer->SetScrollOffset(0, 0);
    Settle(100);
    wheelDown();
    EXPECT_TRUE(PumpUntil([&] { return offset(inner) > 0; })) << "the inner view did not scroll";
    EXPECT_EQ(offset(outer), 0);
}

// A page inside a tab counts as visible only while its tab is selected; a scrolling area inside
// the tab is no page and counts as visible while it is shown.
TEST_F(ScrollViewTest, OnlyPagesWithoutScrollBarsFollowTheSelectionOfTheirTab) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    View* tab = View::Create(ViewKind::Plain, Rect{10, 10, 300, 200});
    d.hWnd->AddSubview(tab);
    tab->Release();
    tab->SetValue(&kTabViewItemKey, 0);  // a tab that is not selected
    CountingScroll sv;
    for (bool scroll : {false, true}) {
        SCOPED_TRACE(scroll ? "scrolling" : "page");
        EmbeddedPage page;
        View* content = page.CreateEmbeddedWindow(d, false, scroll);
        View* embedded = scroll ? content->Superview() : content;
        embedded->Retain();
        embedded->RemoveFromSuperview();
        tab->AddSubview(embedded);
        embedded->Release();
        page.hWnd = content;
        page.pEmbeddedScrollView = &sv;
        EXPECT_EQ(page.IsWindowVisible(), scroll);
        tab->SetValue(&kTabViewItemKey, 1);
        EXPECT_TRUE(page.IsWindowVisible());
        tab->SetValue(&kTabViewItemKey, 0);
        embedded->SetHidden(true);
        EXPECT_FALSE(page.IsWindowVisible());
        page.pEmbeddedScrollView = nullptr;
        page.hWnd = nullptr;
    }
}

// A scroll view's own background is white; an embedded window inside it shows the window's
// background over it, as its content view is opaque.
TEST_F(ScrollViewTest, PageInAScrollViewShowsTheWindowBackgroundOverTheScrollViewsWhite) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    EmbeddedPage page;
    View* content = page.EmbedIn(d);
    ASSERT_NE(content, nullptr);
    View* scroll = content->Superview();
    scroll->SetFrame(Rect{20, 20, 200, 120});
    content->SetFrame(Rect{0, 0, 100, 60});  // covers only part of the scroll view
    Settle(300);
    Shot shot = Screenshot("scrollview-page-background");
    ASSERT_TRUE(shot.ok());
    const Rect c = d.pCocoaWindow->ContentFrame();
    struct Px {
        int r, g, b;
    };
    auto at = [&](double x, double y) {
        Px p{};
        shot.Pixel(static_cast<int>(c.x + x), static_cast<int>(c.y + y), p.r, p.g, p.b);
        return p;
    };
    // Cairo and the toolkit may round a channel of the same colour apart by one.
    auto near = [](const Px& a, const Px& b) {
        return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
    };
    auto text = [](const Px& p) { return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b); };
    const Px window = at(300, 230);  // the dialog's own background, away from every control
    const platform::draw::Color bg = d.pCocoaWindow->BackgroundColor();
    const Px expected{static_cast<int>(bg.r * 255 + 0.5), static_cast<int>(bg.g * 255 + 0.5),
                      static_cast<int>(bg.b * 255 + 0.5)};
    EXPECT_TRUE(near(window, expected)) << text(window) << " vs " << text(expected);
    EXPECT_TRUE(near(at(20 + 50, 20 + 30), window)) << "the page: " << text(at(20 + 50, 20 + 30));
    EXPECT_EQ(text(at(20 + 150, 20 + 100)), "255,255,255") << "the scroll view beside the page";
    page.hWnd = nullptr;
}

}  // namespace
