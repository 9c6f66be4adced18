// The dark theme of one window: the caption view over the window's own title bar, the window
// title, and turning the dark theme on for generated windows or off for a window and its hosts.
//
// The platform's window manager draws the title bars of other windows; a titled window in the
// dark theme draws its own (the platform window's title bar view) and shows its title in a
// white, centred label on it, the caption view. The title bar view stands for the top of the
// window's frame view: its origin is the frame's top-left corner and its width the frame's.
#include <llib/ui/window/lmacwindow.h>

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/window/lcontrolclass.h>
#include <platform/draw.h>

#include <algorithm>
#include <memory>

using platform::ui::Rect;
using platform::ui::View;

namespace {

// The caption view's place: 65 points in from either side of the frame, 3 points below its top,
// one line of 17 points.
constexpr double kCaptionX = 65;
constexpr double kCaptionTop = 3;
constexpr double kCaptionHeight = 17;
constexpr double kCaptionMargins = 2 * kCaptionX;

// Autoresizing of the frame view's subviews, horizontally as the platform does it: the change of
// the frame's width is shared equally among the flexible parts of each subview (left margin,
// width, right margin). The title bar keeps its height, so a subview keeps its distance to the top.
const char kAutoresizingMaskKey = 0;  // on a subview: its mask
const char kFrameViewWidthKey = 0;    // on the frame view: the width its subviews were sized for
constexpr std::intptr_t kMinXMargin = 1, kWidthSizable = 2, kMaxXMargin = 4, kMinYMargin = 8;

void RememberFrameWidth(View& frameView) {
    frameView.SetObject(&kFrameViewWidthKey, std::make_shared<double>(frameView.Frame().w));
}

void AutoresizeSubviews(View& frameView) {
    auto last = std::static_pointer_cast<double>(frameView.GetObject(&kFrameViewWidthKey));
    const double width = frameView.Frame().w;
    if (!last) {
        RememberFrameWidth(frameView);
        return;
    }
    const double delta = width - *last;
    *last = width;
    if (delta == 0) return;
    for (View* s : std::vector<View*>(frameView.Subviews())) {
        const std::intptr_t mask = s->GetValue(&kAutoresizingMaskKey);
        const int parts = ((mask & kMinXMargin) != 0) + ((mask & kWidthSizable) != 0) + ((mask & kMaxXMargin) != 0);
        if (parts == 0) continue;
        const double share = delta / parts;
        Rect r = s->Frame();
        if (mask & kMinXMargin) r.x += share;
        if (mask & kWidthSizable) r.w = std::max(0.0, r.w + share);
        s->SetFrame(r);
    }
}

platform::draw::Color DarkBackground() {
    const LGuiColor bg = LDarkThemeColorBackground();
    return platform::draw::Color{bg.Red8() / 255.0, bg.Green8() / 255.0, bg.Blue8() / 255.0, 1};
}

}  // namespace

void LMacWindow::SetCaption(const char* text) {
    if (!pCocoaWindow || !(pCocoaWindow->Style() & platform::ui::kStyleTitled)) return;
    if (IsDarkThemeEnabled()) {
        caption = LMacTextFromString(text);
        // The caption view paints the title; the window manager, taskbars and screen readers
        // still read it from the platform window.
        pCocoaWindow->SetTitle(caption);
        if (pDarkCaptionView) {
            pCocoaWindow->SetTitleShownInBar(false);
            pDarkCaptionView->SetText(caption);
        } else {
            DarkThemeWindowCaptionViewAdd();
        }
        ResizeCaptionFrame();
        return;
    }
    pCocoaWindow->SetTitle(LMacTextFromString(text));
}

void LMacWindow::DarkThemeWindowCaptionViewAdd() {
    if (pDarkCaptionView || !pCocoaWindow) return;
    // An embedded window shares its host's title bar, whose caption is the host's own.
    if (!bTopLevel) return;
    View* frameView = pCocoaWindow->TitleBarView();
    if (!frameView) {
        View* v = View::Create(platform::ui::ViewKind::Plain);
        v->onFrameChanged = AutoresizeSubviews;
        pCocoaWindow->SetTitleBarView(v);
        v->Release();
        frameView = pCocoaWindow->TitleBarView();
        if (!frameView) return;
    }
    const Rect T = frameView->Frame();
    View* label =
        View::Create(platform::ui::ViewKind::Label, Rect{kCaptionX, kCaptionTop, T.w - kCaptionMargins, kCaptionHeight});
    label->SetTextAlignment(View::TextAlign::Center);
    label->SetTruncatesTail(true);
    const platform::draw::Color white{1, 1, 1, 1};
    label->SetTextColor(&white);
    label->SetFont(platform::draw::SystemFont());
    label->SetValue(&kAutoresizingMaskKey, kWidthSizable | kMinYMargin);
    RememberFrameWidth(*frameView);
    frameView->AddSubview(label);
    label->Release();  // the frame view holds it
    pDarkCaptionView = label;
    // A title given before the window turned dark moves into the caption view; the platform
    // window keeps carrying it to the window manager and the accessibility tree, and only its
    // bar stops painting it.
    if (caption.empty()) caption = pCocoaWindow->Title();
    pCocoaWindow->SetTitle(caption);
    pCocoaWindow->SetTitleShownInBar(false);
    label->SetText(caption);
}

void LMacWindow::ResizeCaptionFrame() {
    View* c = pDarkCaptionView;
    if (!c) return;
    const View* frameView = c->Superview();
    const double W = frameView ? frameView->Frame().w : (pCocoaWindow ? pCocoaWindow->Frame().w : 0);
    const double textWidth = platform::draw::TextWidth(c->GetFont(), caption);
    Rect r = c->Frame();
    r.x = kCaptionX;
    r.w = W - kCaptionMargins;
    // A title wider than the centred place runs on to the right, up to the right button margin.
    if (textWidth > W - kCaptionMargins) r.w = std::min(textWidth + 2, W - kCaptionX);
    c->SetFrame(r);
}

void LMacWindow::DisableDarkTheme() {
    LMacWindow* w = this;
    while (w && w->bDarkThemeAllowed) {
        // The window's own title bar and background go back to the theme's.
        if (w->bTopLevel && w->pCocoaWindow) w->pCocoaWindow->SetBackgroundColor(nullptr);
        if (LCocoaWindowContentView* c = LCocoaWindowContentView::Of(w->hWnd)) {
            c->hasDarkBackground = false;
            w->hWnd->QueueDraw();
        }
        w->bDarkThemeAllowed = false;
        if (View* c = w->pDarkCaptionView) {
            c->SetHidden(true);
            if (w->pCocoaWindow) {
                w->pCocoaWindow->SetTitle(c->Text());
                w->pCocoaWindow->SetTitleShownInBar(true);
            }
            c->SetText("");
        }
        if (w->hWnd) LDarkThemeInitChildControls(w->hWnd, false);
        LMacWindow* parent = w->GetRealParent();
        if (!parent || parent == w) break;
        w = parent;
    }
}

void LMacWindow::DarkThemeInitLXA() {
    if (bDarkThemeAllowed && !bGenerated) return;
    bDarkThemeAllowed = true;
    if (!LDarkThemeIsEnabledGlobal()) return;
    if (bTopLevel) {
        if (pCocoaWindow) {
            const platform::draw::Color grey = DarkBackground();
            pCocoaWindow->SetBackgroundColor(&grey);
        }
    } else {
        LMacWindow* realParent = GetRealParent();
        if (realParent && !realParent->IsDarkThemeEnabled()) {
            bDarkThemeAllowed = false;
            return;
        }
    }
    if (LCocoaWindowContentView* c = LCocoaWindowContentView::Of(hWnd)) {
        c->hasDarkBackground = true;
        hWnd->QueueDraw();
    }
    if (pCocoaWindow) pCocoaWindow->SetStyle(pCocoaWindow->Style() | platform::ui::kStyleTextured);
    if (pCocoaWindow && (pCocoaWindow->Style() & platform::ui::kStyleTitled)) {
        if (pDarkCaptionView) {
            pDarkCaptionView->RemoveFromSuperview();
            pDarkCaptionView = nullptr;
        }
        DarkThemeWindowCaptionViewAdd();
    }
    if (hWnd) LDarkThemeInitChildControls(hWnd, true);
}
