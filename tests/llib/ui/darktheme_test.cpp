// ctest-labels: gui acceptance
// ctest-links: X11
// The dark theme of windows on a private X display: the caption view over the window's own title
// bar, the geometry of a window with that bar, the window title as the X server holds it, turning
// the dark theme off for a window and its host, the dark theme of generated windows and the dark
// look of controls. The dark theme is on for this whole program.
#include "darkthemetest.h"

#include <llib/ui/window/lcocoaview.h>
#include <platform/draw.h>

#include <cstdio>

using namespace guitest;

namespace {

const bool kDarkDecided = (LDarkThemeDecideGlobal(true), true);

class DarkThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kDarkDecided);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(LDarkThemeIsEnabledGlobal());
    }
};

bool HasDarkBackground(NSViewHandle content) {
    LCocoaWindowContentView* c = LCocoaWindowContentView::Of(content);
    return c && c->hasDarkBackground;
}

// A caption whose text is wider than the window's centred place but narrower than the place up to
// the right button margin: between W - 130 and W - 65 points.
std::string MediumTitle(const platform::draw::Font& font, double W) {
    std::string t = "Voice";
    while (platform::draw::TextWidth(font, t) <= W - 130) t += " and voice";
    return t;
}

// ---- The window's own title bar and the geometry around it

TEST_F(DarkThemeTest, TitledWindowDrawsItsOwnBarAndTheContentStaysTheContentArea) {
    TestDialog d(480, 260, platform::ui::kStyleTitled | platform::ui::kStyleClosable | platform::ui::kStyleResizable);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    d.SetCaption("Voices");
    Settle();
    platform::ui::Window* w = d.pCocoaWindow;
    ASSERT_NE(w->TitleBarView(), nullptr);
    EXPECT_NE(w->Style() & platform::ui::kStyleTextured, 0ul);

    // The bar lies above the content area: the frame holds both, the content view only the content.
    const Rect frame = w->Frame(), content = w->ContentFrame();
    EXPECT_EQ(w->TitleBarHeight(), 22);
    EXPECT_EQ(frame.x, content.x);
    EXPECT_EQ(frame.w, content.w);
    EXPECT_EQ(frame.y + 22, content.y);
    EXPECT_EQ(frame.h, content.h + 22);
    EXPECT_EQ(content.w, 480);
    EXPECT_EQ(content.h, 260);
    EXPECT_EQ(w->TitleBarView()->Frame(), (Rect{0, 0, 480, 22}));
    EXPECT_EQ(LMacWindow::GetTitleBarHeightPixels(d.hWnd), 22);
    ExpectSizes(d, 480, 260, 480, 282);
    int cw, ch, ww, wh;
    // The X server holds one window: the bar and the content.
    EXPECT_EQ(XGeometry(w->NativeId()), frame);

    // The painted control sits where the library's pixels say: the content starts below the bar.
    const Rect paint = d.ScreenRect(kIdPaint);
    const Rect caption = d.pDarkCaptionView->Frame();
    // Drawn: the painted control, the bar and the caption's text.
    Shot s = ScreenshotWhen("dark-window-caption", [&](const Shot& shot) {
        return IsPaintRed(shot, static_cast<int>(paint.x) + 1, static_cast<int>(paint.y) + 1) &&
               IsGrey(shot, static_cast<int>(frame.x) + 45, static_cast<int>(frame.y) + 11, 75) &&
               Brightest(shot, Rect{frame.x + caption.x, frame.y + caption.y, caption.w, caption.h}) >= 3 * 250;
    });
    ASSERT_TRUE(s.ok());
    auto red = [&](int x, int y) { return IsPaintRed(s, x, y); };
    EXPECT_TRUE(red(static_cast<int>(paint.x) + 1, static_cast<int>(paint.y) + 1));
    EXPECT_TRUE(red(static_cast<int>(paint.x + paint.w) - 2, static_cast<int>(paint.y + paint.h) - 2));
    EXPECT_FALSE(red(static_cast<int>(paint.x) + 1, static_cast<int>(paint.y) - 2));
    // The bar is the dark grey left of the caption, and the caption's text is white.
    EXPECT_TRUE(IsGrey(s, static_cast<int>(frame.x) + 45, static_cast<int>(frame.y) + 11, 75));
    EXPECT_TRUE(IsGrey(s, static_cast<int>(frame.x) + 55, static_cast<int>(frame.y) + 2, 75));
    EXPECT_GE(Brightest(s, Rect{frame.x + caption.x, frame.y + caption.y, caption.w, caption.h}), 3 * 250);
    // And the content area is the dark grey too.
    EXPECT_TRUE(IsGrey(s, static_cast<int>(content.x + content.w) - 5, static_cast<int>(content.y) + 5, 75));

    // Sizing and moving keep the bar on top of the asked client area.
    d.SizeDialogPixelsMac(300, 200, false);
    ASSERT_TRUE(PumpUntil([&] { return XGeometry(w->NativeId()).h == 222 && w->ContentFrame().h == 200; }));
    d.GetClientSize(cw, ch);
    d.GetWindowSize(ww, wh);
    EXPECT_EQ(cw, 300);
    EXPECT_EQ(ch, 200);
    EXPECT_EQ(wh, 222);
    EXPECT_EQ(w->Frame().y, frame.y) << "the top-left corner stays";
    d.MoveWindowPixels(100, 80, 400, 300, false);
    ASSERT_TRUE(PumpUntil([&] {
        return XGeometry(w->NativeId()) == Rect{100, 80, 400, 300} && w->ContentFrame() == Rect{100, 102, 400, 278};
    }));
    int x, y;
    d.GetWindowPosition(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 80);
    d.GetClientSize(cw, ch);
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(ch, 278);
    EXPECT_EQ(w->ContentFrame(), (Rect{100, 102, 400, 278}));
}

TEST_F(DarkThemeTest, CaptionGeometryFollowsTheWideningRule) {
    const double W = 480;
    TestDialog d(static_cast<int>(W), 260);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    View* c = d.pDarkCaptionView;
    ASSERT_NE(c, nullptr);
    // Before any caption: the centred place, empty.
    EXPECT_EQ(c->Frame(), (Rect{65, 3, W - 130, 17}));
    EXPECT_EQ(c->Text(), "");
    EXPECT_EQ(c->GetTextAlignment(), View::TextAlign::Center);
    EXPECT_TRUE(c->TruncatesTail());
    EXPECT_EQ(c->Superview(), d.pCocoaWindow->TitleBarView());

    const platform::draw::Font font = c->GetFont();
    const std::string medium = MediumTitle(font, W);
    const double mediumWidth = platform::draw::TextWidth(font, medium);
    ASSERT_GT(mediumWidth, W - 130);
    ASSERT_LT(mediumWidth + 2, W - 65);
    const std::string longTitle(120, 'W');
    struct Case {
        const char* name;
        std::string title;
        double width;
    };
    const Case cases[] = {
        {"fits the centred place", "Voices", W - 130},
        {"wider: runs on to the right", medium, mediumWidth + 2},
        {"wider than the frame allows", longTitle, W - 65},
        {"short again", "Effects", W - 130},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        d.SetCaption(k.title.c_str());
        EXPECT_EQ(c, d.pDarkCaptionView) << "the caption view is kept";
        EXPECT_EQ(c->Frame(), (Rect{65, 3, k.width, 17}));
        EXPECT_EQ(c->Text(), k.title);
        EXPECT_EQ(d.caption, k.title);
        // The caption view paints the title and the bar does not; the window manager (and so
        // taskbars, switchers and screen readers) still has the title.
        EXPECT_EQ(d.pCocoaWindow->Title(), k.title);
        EXPECT_FALSE(d.pCocoaWindow->TitleShownInBar());
        Settle(50);
        std::map<std::string, std::string> names = XTitle(d.pCocoaWindow->NativeId());
        EXPECT_EQ(names["WM_NAME"], k.title);
        EXPECT_EQ(names["_NET_WM_NAME"], k.title);
    }
    d.SetCaption(medium.c_str());
    Settle();
    Screenshot("dark-caption-medium");
}

TEST_F(DarkThemeTest, ResizingTheWindowKeepsTheCaptionsRule) {
    TestDialog d(480, 260, platform::ui::kStyleTitled | platform::ui::kStyleClosable | platform::ui::kStyleResizable);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    platform::ui::Window* w = d.pCocoaWindow;
    View* c = d.pDarkCaptionView;
    ASSERT_NE(c, nullptr);

    // A short caption keeps 65 points on either side, whoever resizes the window.
    d.SetCaption("Voices");
    d.SizeDialogPixels(600, 300);
    EXPECT_EQ(c->Frame(), (Rect{65, 3, 600 - 130, 17}));
    Settle();
    EXPECT_EQ(c->Frame(), (Rect{65, 3, 600 - 130, 17}));
    // The X server resizes the window, as a window manager or the user does.
    qtest::Run({"xdotool", "windowsize", std::to_string(w->NativeId()), "700", "322"});
    ASSERT_TRUE(PumpUntil([&] { return w->ContentFrame().w == 700; }));
    EXPECT_EQ(w->ContentFrame().h, 300);
    EXPECT_EQ(w->TitleBarView()->Frame(), (Rect{0, 0, 700, 22}));
    EXPECT_EQ(c->Frame(), (Rect{65, 3, 700 - 130, 17}));

    // A caption that runs to the right margin keeps that margin: its width follows the frame's.
    d.SetCaption(std::string(120, 'W').c_str());
    EXPECT_EQ(c->Frame(), (Rect{65, 3, 700 - 65, 17}));
    d.SizeDialogPixels(500, 300);
    EXPECT_EQ(c->Frame(), (Rect{65, 3, 500 - 65, 17}));
    Settle();
    EXPECT_EQ(c->Frame(), (Rect{65, 3, 500 - 65, 17}));
    Screenshot("dark-caption-long-resized");
}

TEST_F(DarkThemeTest, UntitledWindowsHaveNoCaptionAndKeepTheirFrame) {
    TestDialog d(300, 200, 0);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    Settle();
    platform::ui::Window* w = d.pCocoaWindow;
    EXPECT_EQ(d.pDarkCaptionView, nullptr);
    EXPECT_EQ(w->TitleBarView(), nullptr);
    EXPECT_EQ(w->TitleBarHeight(), 0);
    EXPECT_EQ(w->Frame(), w->ContentFrame());
    EXPECT_EQ(XGeometry(w->NativeId()), w->ContentFrame());
    EXPECT_EQ(LMacWindow::GetTitleBarHeightPixels(d.hWnd), 0);
    // The caption of an untitled window cannot be set.
    d.SetCaption("Voices");
    EXPECT_EQ(d.pDarkCaptionView, nullptr);
    EXPECT_EQ(w->Title(), "");
    EXPECT_EQ(d.caption, "");
    // Its content is dark all the same.
    EXPECT_TRUE(HasDarkBackground(d.hWnd));
    const Rect c = w->ContentFrame();
    Shot s = ScreenshotWhen("dark-untitled", [&](const Shot& shot) {
        return IsGrey(shot, static_cast<int>(c.x + c.w) - 5, static_cast<int>(c.y) + 3, 75);
    });
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(IsGrey(s, static_cast<int>(c.x + c.w) - 5, static_cast<int>(c.y) + 3, 75));
}

// ---- Turning the dark theme off

TEST_F(DarkThemeTest, DisableDarkThemeGivesTheTitleBackToThePlatform) {
    TestDialog d(480, 260);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    d.SetCaption("Voices");
    LDarkThemeInputInit(d, kIdInput);
    LDarkThemeButtonInit(d, kIdAction);
    ASSERT_TRUE(LViewIsDarkThemeEnabled(d.GetControlHandle(kIdInput)));
    ASSERT_TRUE(LViewIsDarkThemeEnabled(d.GetControlHandle(kIdAction)));
    View* c = d.pDarkCaptionView;
    platform::ui::Window* w = d.pCocoaWindow;

    d.DisableDarkTheme();
    EXPECT_FALSE(d.bDarkThemeAllowed);
    EXPECT_FALSE(d.IsDarkThemeEnabled());
    EXPECT_FALSE(HasDarkBackground(d.hWnd));
    EXPECT_TRUE(c->IsHidden());
    EXPECT_EQ(c->Text(), "");
    EXPECT_EQ(w->Title(), "Voices");
    EXPECT_TRUE(w->TitleShownInBar());
    for (int id : {kIdInput, kIdAction}) {
        View* v = d.GetControlHandle(id);
        EXPECT_FALSE(LViewIsDarkThemeEnabled(v)) << id;
        EXPECT_FALSE(v->HasDarkLook()) << id;
    }
    // The geometry does not move: the bar stays, in the theme's colours, and shows the title.
    EXPECT_EQ(w->TitleBarHeight(), 22);
    Settle();
    std::map<std::string, std::string> names = XTitle(w->NativeId());
    EXPECT_EQ(names["WM_NAME"], "Voices");
    EXPECT_EQ(names["_NET_WM_NAME"], "Voices");
    const Rect frame = w->Frame();
    const Rect paint = d.ScreenRect(kIdPaint);
    // Drawn again: the window is on the screen and its bar has left the dark grey.
    Shot s = ScreenshotWhen("dark-disabled", [&](const Shot& shot) {
        return IsPaintRed(shot, static_cast<int>(paint.x) + 1, static_cast<int>(paint.y) + 1) &&
               !IsGrey(shot, static_cast<int>(frame.x) + 45, static_cast<int>(frame.y) + 11, 75);
    });
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(IsGrey(s, static_cast<int>(frame.x) + 45, static_cast<int>(frame.y) + 11, 75));

    // From now on captions go to the platform title.
    d.SetCaption("Effects");
    EXPECT_EQ(w->Title(), "Effects");
    EXPECT_EQ(c->Text(), "");
    EXPECT_TRUE(c->IsHidden());
    Settle(50);
    EXPECT_EQ(XTitle(w->NativeId())["_NET_WM_NAME"], "Effects");
    d.DisableDarkTheme();  // the flag is clear: nothing changes
    EXPECT_EQ(w->Title(), "Effects");
}

TEST_F(DarkThemeTest, DisableDarkThemeOnAnEmbeddedWindowAlsoTurnsItsHostOff) {
    TestDialog host(480, 260);
    ASSERT_TRUE(host.RunFloating(nullptr, kCenterScreen, true));
    host.SetCaption("Host");
    EmbeddedPage page;
    page.Embed(host);
    ASSERT_TRUE(HasDarkBackground(page.hWnd));
    ASSERT_EQ(page.GetRealParent(), &host);
    page.AddInput();
    LDarkThemeInputInit(page, kIdPageInput);
    ASSERT_TRUE(LViewIsDarkThemeEnabled(page.GetControlHandle(kIdPageInput)));

    page.DisableDarkTheme();
    EXPECT_FALSE(page.bDarkThemeAllowed);
    EXPECT_FALSE(HasDarkBackground(page.hWnd));
    EXPECT_FALSE(LViewIsDarkThemeEnabled(page.GetControlHandle(kIdPageInput)));
    // The walk goes up to the host: its flag, background, caption and controls.
    EXPECT_FALSE(host.bDarkThemeAllowed);
    EXPECT_FALSE(HasDarkBackground(host.hWnd));
    EXPECT_TRUE(host.pDarkCaptionView->IsHidden());
    EXPECT_EQ(host.pCocoaWindow->Title(), "Host");
    Settle(50);
    EXPECT_EQ(XTitle(host.pCocoaWindow->NativeId())["WM_NAME"], "Host");
}

// ---- The dark theme of generated windows

TEST_F(DarkThemeTest, DarkThemeInitLXAReturnsEarlyForOrdinaryWindowsAndLightHosts) {
    // An ordinary window that allows the dark theme has it already: nothing is done again.
    Dialog plain(platform::ui::kStyleTitled | platform::ui::kStyleClosable, true, false);
    View* caption = plain.pDarkCaptionView;
    ASSERT_NE(caption, nullptr);
    plain.DarkThemeInitLXA();
    EXPECT_EQ(plain.pDarkCaptionView, caption);
    EXPECT_FALSE(LViewIsDarkThemeEnabled(plain.GetControlHandle(kIdInput)));

    // An embedded window of a host without the dark theme stays light.
    Dialog lightHost(platform::ui::kStyleTitled, false, false);
    ASSERT_FALSE(HasDarkBackground(lightHost.hWnd));
    EmbeddedPage page;
    page.bDarkThemeAllowed = false;
    page.Embed(lightHost);
    page.AddInput();
    page.DarkThemeInitLXA();
    EXPECT_FALSE(page.bDarkThemeAllowed);
    EXPECT_FALSE(HasDarkBackground(page.hWnd));
    EXPECT_FALSE(LViewIsDarkThemeEnabled(page.GetControlHandle(kIdPageInput)));
    EXPECT_EQ(lightHost.pCocoaWindow->TitleBarView(), nullptr);

    // An embedded window of a dark host turns dark; the title bar stays the host's.
    Dialog darkHost(platform::ui::kStyleTitled, true, false);
    EmbeddedPage darkPage;
    darkPage.bDarkThemeAllowed = false;
    darkPage.Embed(darkHost);
    darkPage.AddInput();
    darkPage.DarkThemeInitLXA();
    EXPECT_TRUE(darkPage.bDarkThemeAllowed);
    EXPECT_TRUE(HasDarkBackground(darkPage.hWnd));
    EXPECT_TRUE(LViewIsDarkThemeEnabled(darkPage.GetControlHandle(kIdPageInput)));
    EXPECT_EQ(darkPage.pDarkCaptionView, nullptr);
    EXPECT_EQ(darkHost.pCocoaWindow->TitleBarView()->Subviews().size(), 1u);
}

TEST_F(DarkThemeTest, DarkThemeInitLXAMakesGeneratedAndExcludedWindowsDark) {
    struct Case {
        const char* name;
        bool allowed, generated, shownFirst;
    };
    const Case cases[] = {
        {"generated", true, true, false},
        {"excluded before, not shown yet", false, false, false},
        {"excluded before, shown already", false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Dialog d(platform::ui::kStyleTitled | platform::ui::kStyleClosable, k.allowed, k.generated);
        d.SetCaption("Generated");
        const bool hadCaption = d.pDarkCaptionView != nullptr;
        EXPECT_EQ(hadCaption, k.allowed);
        EXPECT_EQ(d.pCocoaWindow->Title(), "Generated");
        EXPECT_EQ(d.pCocoaWindow->TitleShownInBar(), !k.allowed);
        if (k.shownFirst) {
            d.Show();
            Settle();
        }
        d.DarkThemeInitLXA();
        EXPECT_TRUE(d.bDarkThemeAllowed);
        EXPECT_TRUE(HasDarkBackground(d.hWnd));
        EXPECT_NE(d.pCocoaWindow->Style() & platform::ui::kStyleTextured, 0ul);
        ASSERT_NE(d.pDarkCaptionView, nullptr);
        // A caption view made before is replaced, not doubled.
        ASSERT_NE(d.pCocoaWindow->TitleBarView(), nullptr);
        EXPECT_EQ(d.pCocoaWindow->TitleBarView()->Subviews().size(), 1u);
        // A title given before the window turned dark moves into the caption view; the window
        // keeps it for the window manager.
        EXPECT_EQ(d.pDarkCaptionView->Text(), "Generated");
        EXPECT_EQ(d.pDarkCaptionView->Frame(), (Rect{65, 3, 400 - 130, 17}));
        EXPECT_EQ(d.pCocoaWindow->Title(), "Generated");
        EXPECT_FALSE(d.pCocoaWindow->TitleShownInBar());
        EXPECT_TRUE(LViewIsDarkThemeEnabled(d.GetControlHandle(kIdInput)));
        if (!k.shownFirst) d.Show();
        Settle();
        platform::ui::Window* w = d.pCocoaWindow;
        EXPECT_TRUE(w->IsVisible());
        EXPECT_EQ(w->TitleBarHeight(), 22);
        EXPECT_EQ(w->Frame().h, w->ContentFrame().h + 22);
        EXPECT_EQ(w->ContentFrame().h, 200);
        EXPECT_EQ(XGeometry(w->NativeId()), w->Frame());
    }
}

// ---- The dark look of controls

TEST_F(DarkThemeTest, ScrollViewsOfPagesAndPaintedControlsTakeTheirWindowsTheme) {
    // A scrolling page and a scrolling painted control of a dark window: their scroll views are dark.
    Dialog darkHost(platform::ui::kStyleTitled, true, false);
    EmbeddedPage darkPage;
    NSViewHandle darkContent = darkPage.CreateEmbeddedWindow(darkHost, false, true);
    ASSERT_NE(darkContent->Superview(), nullptr);
    EXPECT_TRUE(LViewIsDarkThemeEnabled(darkContent->Superview()));
    EXPECT_TRUE(darkContent->Superview()->HasDarkLook());
    EXPECT_TRUE(HasDarkBackground(darkContent));
    EXPECT_TRUE(darkPage.bDarkThemeAllowed);
    LPaintControlFlags scrolling;
    scrolling.vScroll = true;
    NSViewHandle darkScroll = darkHost.AddPaintControl(80, 10, 10, 120, 60, scrolling);
    EXPECT_TRUE(LViewIsDarkThemeEnabled(darkScroll));
    EXPECT_TRUE(darkScroll->HasDarkLook());

    // The same in a window without the dark theme: the scroll views stay light, and the pages give
    // the dark theme up, so that the controls they make later stay light as well.
    Dialog lightHost(platform::ui::kStyleTitled, false, false);
    for (bool scroll : {false, true}) {
        EmbeddedPage page;
        NSViewHandle content = page.CreateEmbeddedWindow(lightHost, false, scroll);
        EXPECT_FALSE(page.bDarkThemeAllowed) << "scroll " << scroll;
        EXPECT_FALSE(page.IsDarkThemeEnabled());
        EXPECT_FALSE(HasDarkBackground(content));
        if (scroll) { EXPECT_FALSE(content->Superview()->HasDarkLook()); }
        page.hWnd = content;
        page.pCocoaWindow = lightHost.pCocoaWindow;
        page.AddInput();
        LDarkThemeInputInit(page, kIdPageInput);
        EXPECT_FALSE(LViewIsDarkThemeEnabled(page.GetControlHandle(kIdPageInput)));
        page.hWnd = nullptr;
        page.pCocoaWindow = nullptr;
    }
    NSViewHandle lightScroll = lightHost.AddPaintControl(80, 10, 10, 120, 60, scrolling);
    EXPECT_FALSE(LViewIsDarkThemeEnabled(lightScroll));
    EXPECT_FALSE(lightScroll->HasDarkLook());
}

TEST_F(DarkThemeTest, ControlsTakeTheDarkLookOnlyOnADarkWindow) {
    TestDialog d(480, 260);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    LDarkThemeInputInit(d, kIdInput);
    LDarkThemeButtonInit(d, kIdAction);
    LDarkThemeCheckBoxInit(d, kIdCheck);
    LDarkThemeButtonInit(d, 4711);  // no such control: nothing
    for (int id : {kIdInput, kIdAction, kIdCheck}) {
        EXPECT_TRUE(LViewIsDarkThemeEnabled(d.GetControlHandle(id))) << id;
        EXPECT_TRUE(d.GetControlHandle(id)->HasDarkLook()) << id;
    }
    EXPECT_FALSE(LViewIsDarkThemeEnabled(d.GetControlHandle(kIdRadio1)));
    // A dark push button is placed exactly at its layout rectangle.
    d.MoveControlPixels(kIdAction, 240, 130, 110, 24);
    int x, y, w, h;
    d.GetControlPixels(kIdAction, x, y, w, h);
    EXPECT_EQ((Rect{double(x), double(y), double(w), double(h)}), (Rect{240, 130, 110, 24}));
    // The input's field is the dark grey of inputs (its right end, clear of the text).
    const Rect input = d.ScreenRect(kIdInput);
    Shot s = ScreenshotWhen("dark-controls", [&](const Shot& shot) {
        return IsGrey(shot, static_cast<int>(input.x + input.w) - 12, static_cast<int>(input.y + input.h / 2), 48);
    });
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(IsGrey(s, static_cast<int>(input.x + input.w) - 12, static_cast<int>(input.y + input.h / 2), 48));

    // The whole tree, nested controls at any depth included, turns dark and light again.
    View* insideBox = d.GetControlHandle(kIdBox)->Subviews().front();
    ASSERT_EQ(insideBox->Tag(), kIdInsideBox);
    LDarkThemeInitChildControls(d.hWnd, true);
    for (int id : {kIdRadio1, kIdRadio2, kIdUpDownInput, kIdLabel})
        EXPECT_TRUE(LViewIsDarkThemeEnabled(d.GetControlHandle(id))) << id;
    EXPECT_TRUE(LViewIsDarkThemeEnabled(insideBox));
    EXPECT_FALSE(LViewIsDarkThemeEnabled(d.hWnd)) << "the content view keeps its own dark background";
    LDarkThemeInitChildControls(d.hWnd, false);
    for (int id : {kIdInput, kIdRadio1, kIdUpDownInput, kIdLabel})
        EXPECT_FALSE(LViewIsDarkThemeEnabled(d.GetControlHandle(id))) << id;
    EXPECT_FALSE(LViewIsDarkThemeEnabled(insideBox));

    // A window excluded from the dark theme: the initialisers do nothing, and a control cannot
    // take the dark look on a window whose content is not dark.
    Dialog light(platform::ui::kStyleTitled, false, false);
    LDarkThemeInputInit(light, kIdInput);
    EXPECT_FALSE(LViewIsDarkThemeEnabled(light.GetControlHandle(kIdInput)));
    LViewEnableDarkTheme(light.GetControlHandle(kIdInput), true);
    EXPECT_FALSE(LViewIsDarkThemeEnabled(light.GetControlHandle(kIdInput)));
    EXPECT_FALSE(light.GetControlHandle(kIdInput)->HasDarkLook());
}

// ---- The platform's title bar

TEST_F(DarkThemeTest, TitleBarViewSpansTheBarAndKeepsTheWindowsButtons) {
    using UiWindow = platform::ui::Window;
    UiWindow* w = UiWindow::Create({200, 200, 300, 150},
                                   platform::ui::kStyleTitled | platform::ui::kStyleClosable, false);
    View* bar = View::Create(ViewKind::Plain);
    std::vector<Rect> frames;
    bar->onFrameChanged = [&frames](View& v) { frames.push_back(v.Frame()); };
    w->SetTitleBarView(bar);
    EXPECT_EQ(w->TitleBarView(), bar);
    EXPECT_EQ(bar->Frame(), (Rect{0, 0, 300, 22}));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), (Rect{0, 0, 300, 22}));
    EXPECT_EQ(bar->GetWindow(), w);
    // Its subviews belong to the window too, at frames on the bar.
    View* label = View::Create(ViewKind::Label, Rect{10, 2, 50, 17});
    bar->AddSubview(label);
    label->Release();
    EXPECT_EQ(label->GetWindow(), w);
    EXPECT_EQ(label->FrameInWindow(), (Rect{10, 2, 50, 17}));

    int closeRequests = 0;
    w->onShouldClose = [&closeRequests](UiWindow&) {
        ++closeRequests;
        return false;
    };
    w->Show();
    Settle();
    EXPECT_EQ(w->ContentFrame(), (Rect{200, 200, 300, 150}));
    EXPECT_EQ(w->Frame(), (Rect{200, 178, 300, 172}));
    // The close button sits at the left end of the bar and asks the window to close.
    Click(200 + 12, 178 + 11);
    ASSERT_TRUE(PumpUntil([&] { return closeRequests == 1; }));

    // Closing gives the view back: it outlives the window with the caller's reference.
    bar->Retain();
    w->Close();
    EXPECT_EQ(w->TitleBarView(), nullptr);
    EXPECT_EQ(bar->GetWindow(), nullptr);
    EXPECT_EQ(bar->Subviews().size(), 1u);
    bar->Release();
    bar->Release();
    w->Release();
}

// In full screen the toolkit hides the bar: the frame is the content, and the title bar height
// is the one the window has outside full screen.
TEST_F(DarkThemeTest, FullScreenWindowsShowNoTitleBar) {
    using UiWindow = platform::ui::Window;
    UiWindow* w = UiWindow::Create({100, 100, 300, 200}, platform::ui::kStyleTitled, false);
    View* bar = View::Create(ViewKind::Plain);
    w->SetTitleBarView(bar);
    bar->Release();
    w->SetFullScreen(true);
    w->Show();
    ASSERT_TRUE(PumpUntil([&] { return w->IsFullScreen(); }));
    Settle();
    EXPECT_EQ(w->TitleBarHeight(), 22);
    EXPECT_EQ(w->Frame(), w->ContentFrame());
    EXPECT_EQ(XGeometry(w->NativeId()), w->ContentFrame());
    w->Close();
    w->Release();
}

}  // namespace
