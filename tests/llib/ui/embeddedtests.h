// Embedded windows on a private X display: binding to a host window, the three forms of Init,
// layout in a scroll view that gives the scroll bar's room back when it goes, content sizes,
// help going to the host, and taking a page apart (by its owner or with its host). Included once
// per backing scale, each program naming its own fixture (EMBEDDED_FIXTURE).
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/dialogs/lembeddedwindow.h>

#include <cstdlib>
#include <functional>

using namespace guitest;

namespace {

constexpr int kIdTall = 101;

double Scale() {
    const char* s = std::getenv("GDK_SCALE");
    return s ? std::atof(s) : 1.0;
}

// A page with one label stretched across its width and `tallPixels` high.
class Page : public LEmbeddedWindow {
public:
    Page(bool h, bool v, int tallPixels = 0) : LEmbeddedWindow(h, v), tall(tallPixels) {}
    void InitDialog() override {
        ++inits;
        initialisedDuringInit = bInitialised;
        if (!GetControlHandle(kIdTall)) AddStatic(kIdTall, "Tall", 0, 0, 10, 10);
        if (tall > 0) GetDialogLayout().AddRowControlElastic(kIdTall, 50, tall, 100, 0);
    }
    void EvWindowReady() override { ++ready; }
    void DestroyDialog() override { ++destroyed; }
    int ControlWidth() const {
        int x, y, w = -1, h;
        GetControlPixels(kIdTall, x, y, w, h);
        return w;
    }
    int tall;
    int inits = 0, ready = 0, destroyed = 0;
    bool initialisedDuringInit = true;
};

class EMBEDDED_FIXTURE : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

TEST_F(EMBEDDED_FIXTURE, InitBindsToTheHostAndRunsInitDialogOnce) {
    TestDialog host;
    ASSERT_TRUE(host.RunFloating(nullptr, kCenterScreen, true));
    Page page(false, false);
    page.Init(host);
    EXPECT_EQ(page.inits, 1);
    EXPECT_FALSE(page.initialisedDuringInit) << "layout is allowed only after InitDialog";
    EXPECT_TRUE(page.IsReadyToCallLayoutControls());
    ASSERT_NE(page.hWnd, nullptr);
    EXPECT_EQ(page.hWnd->Superview(), host.hWnd);
    EXPECT_EQ(LCocoaWindow::GetThisProperty(page.hWnd), static_cast<LWindow*>(&page));
    EXPECT_EQ(page.pParent, static_cast<LWindow*>(&host));
    EXPECT_EQ(page.pWindowManager, host.pWindowManager);
    EXPECT_EQ(page.fCharHeightPixels, host.fCharHeightPixels);
    EXPECT_FALSE(page.scrollView.IsSetUp()) << "a page without scroll bars has no scroll view";
    EXPECT_TRUE(PumpUntil([&] { return page.ready == 1; })) << "no window-ready command";

    // Placed like a control; its content size is its client size, and 0 means the host's.
    const double s = Scale();
    page.MovePixels(static_cast<int>(10 * s), static_cast<int>(20 * s), static_cast<int>(200 * s),
                    static_cast<int>(100 * s));
    int w, h;
    page.GetContentSize(w, h);
    EXPECT_EQ(w, static_cast<int>(200 * s));
    EXPECT_EQ(h, static_cast<int>(100 * s));
    EXPECT_EQ(page.GetClientAreaWidth(), w);
    page.SetContentSize(0, 0);
    int hostW, hostH;
    host.GetClientSize(hostW, hostH);
    page.GetContentSize(w, h);
    EXPECT_EQ(w, hostW);
    EXPECT_EQ(h, hostH);

    // Disabled and enabled as a whole.
    page.EnableWindow(false);
    EXPECT_FALSE(page.IsWindowEnabled());
    page.EnableWindow(true);
    EXPECT_TRUE(page.IsWindowEnabled());

    // Help is the host's.
    page.CmHelp();
    EXPECT_TRUE(PumpUntil([&] { return host.helpCount == 1; }));

    // Taken apart by its owner: out of the host, unbound, and it can be bound again.
    page.Destroy();
    EXPECT_EQ(page.destroyed, 1);
    EXPECT_EQ(page.hWnd, nullptr);
    EXPECT_EQ(page.pParent, nullptr);
    for (View* v : host.hWnd->Subviews()) EXPECT_EQ(LCocoaWindow::GetThisProperty(v), nullptr);
    page.Init(host);
    EXPECT_EQ(page.inits, 2);
    EXPECT_NE(page.hWnd, nullptr);
}

TEST_F(EMBEDDED_FIXTURE, ADescriptionGivesThePageItsSize) {
    TestDialog host(700, 400);
    ASSERT_TRUE(host.RunFloating(nullptr, kCenterScreen, true));
    Page page(false, true);
    static int generated = 0;
    generated = 0;
    LDialogGenData description("Page", 300, 120,
                               [](LDialog& d, int x, int y, bool buttons) {
                                   ++generated;
                                   EXPECT_FALSE(buttons) << "a page has no button row";
                                   d.AddStatic(kIdTall, "Text", x + 18, y + 18, 264, 21);
                               },
                               false);
    page.Init(host, description);
    EXPECT_EQ(generated, 1);
    EXPECT_EQ(page.inits, 1);
    EXPECT_TRUE(page.bGenerated);
    ASSERT_TRUE(page.scrollView.IsSetUp());
    const double s = Scale();
    int x, y, w, h;
    page.scrollView.GetViewSize(x, y, w, h);
    EXPECT_EQ(w, static_cast<int>(300 * s));
    EXPECT_EQ(h, static_cast<int>(120 * s));
}

TEST_F(EMBEDDED_FIXTURE, AScrollBarThatComesTakesItsRoomAndGivesItBackWhenItGoes) {
    const double s = Scale();
    TestDialog host(500, 760);
    ASSERT_TRUE(host.RunFloating(nullptr, kCenterScreen, true));
    const int tall = static_cast<int>(600 * s);
    Page page(false, true, tall);
    page.Init(host);
    ASSERT_TRUE(page.scrollView.IsSetUp());
    const int bar = page.scrollView.GetScrollerWidthPixels();
    ASSERT_GT(bar, 0);
    View* scroll = page.scrollView.scrollView;

    struct Step {
        int height;      // of the view, pixels at scale 1
        bool scrolls;    // the vertical scroll bar shows
    } steps[] = {{400, true}, {700, false}, {300, true}};
    const int width = static_cast<int>(300 * s);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.height);
        const int height = static_cast<int>(step.height * s);
        page.MovePixels(0, 0, width, height);
        EXPECT_EQ(page.scrollView.IsVScrollVisible(), step.scrolls);
        EXPECT_FALSE(page.scrollView.IsHScrollVisible());
        EXPECT_EQ(page.ControlWidth(), step.scrolls ? width - bar : width);
        int cw, ch;
        page.GetContentSize(cw, ch);
        EXPECT_EQ(ch, step.scrolls ? tall : height);
        EXPECT_EQ(page.scrollView.GetPageWidthPixels(), step.scrolls ? width - bar : width);
        // Laid out again at its visible size, it stays as it is.
        page.RelayoutWindow();
        EXPECT_EQ(page.ControlWidth(), step.scrolls ? width - bar : width);
        // The toolkit agrees once it has laid the scroll view out.
        EXPECT_TRUE(PumpUntil([&] { return scroll->HasVisibleScrollBar() == step.scrolls; }));
    }
    // Scrolled down, a reset goes back to the top.
    page.scrollView.ScrollToPixels(0, static_cast<int>(100 * s));
    EXPECT_TRUE(PumpUntil([&] { return page.scrollView.GetScrolledPositionVerticalPixels() > 0; }));
    page.ResetScroll();
    EXPECT_EQ(page.scrollView.GetScrolledPositionVerticalPixels(), 0);
    Screenshot(std::string("embedded-scroll-") + (s > 1 ? "2" : "1"));
}

TEST_F(EMBEDDED_FIXTURE, APageGoesWithItsHostOrStaysUnboundWithoutOne) {
    Page scrolling(true, true), plain(false, false);
    {
        TestDialog host;
        ASSERT_TRUE(host.RunFloating(nullptr, kCenterScreen, true));
        scrolling.Init(host);
        plain.Init(host);
        ASSERT_NE(scrolling.hWnd, nullptr);
        host.DestroyCommon();
    }
    EXPECT_EQ(scrolling.hWnd, nullptr) << "the page outlived its host";
    EXPECT_EQ(plain.hWnd, nullptr);
    EXPECT_EQ(scrolling.destroyed, 1);
    EXPECT_FALSE(scrolling.scrollView.IsSetUp());

    // A host view that is in no window: the page is made but not bound to anything.
    class Loose : public LWindow {
    } loose;
    loose.hWnd = View::Create(ViewKind::Plain, Rect{0, 0, 100, 100});
    Page orphan(false, false);
    orphan.Init(loose);
    EXPECT_NE(orphan.hWnd, nullptr);
    EXPECT_EQ(orphan.pParent, nullptr);
    EXPECT_EQ(LCocoaWindow::GetThisProperty(orphan.hWnd), nullptr);
    orphan.MovePixels(0, 0, 50, 50);  // without a parent: nothing
    orphan.Destroy();
    loose.hWnd->Release();
    loose.hWnd = nullptr;
}

}  // namespace
