// Embedded windows: binding to a parent, placing and laying out, scrolling, taking apart.
#include <llib/ui/dialogs/lembeddedwindow.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindowmanager.h>
#include <llib/ui/window/lmacwindownotify.h>
#include <llib/ui/theme/lpaintbackground.h>

#include <algorithm>

using platform::ui::Rect;
using platform::ui::View;

// Runs a dialog as a page inside another window: it creates the view, ties it to the parent and
// its window manager, and takes it all apart again. Each Init binds through
// EmbeddedWindowInitCommon and sets bInitialised near its end; until then MovePixels places the
// view without laying out controls. Sizes flow from MovePixels to LayoutControls, which sets the
// scrolled extent through SetContentSize. Destroy undoes the binding, whether the destructor calls
// it or the notice that the parent's view is going.
LEmbeddedWindow::LEmbeddedWindow(bool hScroll, bool vScroll, bool unused)
    : bHScrollFlag(hScroll), bVScrollFlag(vScroll), bUnusedFlag(unused) {
    bHScroll = hScroll;
    bVScroll = vScroll;
    pEmbeddedScrollView = &scrollView;
    scrollView.bHorizontal = hScroll;
    scrollView.bVertical = vScroll;
}

LEmbeddedWindow::~LEmbeddedWindow() { Destroy(); }

void LEmbeddedWindow::EmbeddedWindowInitCommon(LWindow& parent) {
    bTopLevel = false;
    bDarkThemeAllowed = LDarkThemeIsEnabledGlobal() && parent.IsDarkThemeEnabled();
    hWnd = CreateEmbeddedWindow(parent, bHScrollFlag, bVScrollFlag);
    if (!hWnd) return;
    if (IsScrolling()) {
        // For a scrolling page hWnd is the inner content view, and its superview has to be the
        // library's scroll view.
        View* scroll = hWnd->Superview();
        if (!LCustomCocoaScrollView::Of(scroll)) return;
        scrollView.Init(parent, scroll, hWnd);
    }
    // A page over a painted or see-through host lets the host show through.
    bOpaque = true;
    if (auto* embeddedParent = dynamic_cast<LEmbeddedWindow*>(&parent))
        if (embeddedParent->scrollView.IsSetUp() && parent.hWnd && !parent.hWnd->IsOpaque()) bOpaque = false;
    if (parent.hWnd && LPaintBackground::Of(parent.hWnd)) bOpaque = false;
    hWnd->SetOpaque(bOpaque);

    platform::ui::Window* window = parent.hWnd ? parent.hWnd->GetWindow() : nullptr;
    LMacWindowManager* manager = parent.pWindowManager;
    // On this return pParent stays null, and MovePixels, RelayoutWindow and CmHelp then do
    // nothing.
    if (!window || !manager || manager->window != window) return;
    manager->addEmbeddedWindow(this);
    // Cast to LWindow before it becomes a number, since a base can lie at another address than the
    // whole object. Whoever reads the value has to turn it back into an LWindow pointer.
    hWnd->SetValue(&kAssociatedLWindowKey, reinterpret_cast<std::intptr_t>(static_cast<LWindow*>(this)));
    pParent = &parent;
    SetParent(&parent);
    pWindowManager = manager;
    pCocoaWindow = window;
    fCharWidthPixels = manager->fCharWidthPixels;
    fCharHeightPixels = manager->fCharHeightPixels;
    fCharWidthPoints = manager->fCharWidthPoints;
    fCharHeightPoints = manager->fCharHeightPoints;
    // A host taken apart before its page takes the page with it, while the views still exist.
    parentObserver = LMacWindowDestroyNotificationAddObserver([this](NSViewHandle handle) {
        if (pParent && handle == pParent->hWnd) Destroy();
    });
    PostCommand(kCmdReady);
}

void LEmbeddedWindow::MarkInitialisedAndEnable() {
    bInitialised = true;
    EnableControls();
}

void LEmbeddedWindow::Init(LWindow& parent) {
    EmbeddedWindowInitCommon(parent);
    InitDialog();
    MarkInitialisedAndEnable();
}

void LEmbeddedWindow::Init(LWindow& parent, int w, int h) {
    EmbeddedWindowInitCommon(parent);
    // Gives the view its size before InitDialog, which may ask for it. Nothing is laid out yet, as
    // bInitialised is still false; the second MovePixels lays out the cells that InitDialog added.
    MovePixels(0, 0, w, h);
    InitDialog();
    bInitialised = true;
    MovePixels(0, 0, w, h);
    EnableControls();
}

void LEmbeddedWindow::Init(LWindow& parent, const LDialogGenData& description) {
    bGenerated = true;
    EmbeddedWindowInitCommon(parent);
    description.CreateControlsEmbeddedWindow(*this);
    int w = 0, h = 0;
    // Measured after the generator has run, so cells it added can raise the described size.
    SizeFromDescription(description, w, h);
    if (IsScrolling()) SetContentSize(w, h);
    MovePixels(0, 0, w, h);
    InitDialog();
    bInitialised = true;
    MovePixels(0, 0, w, h);
    EnableControls();
}

int LEmbeddedWindow::ScrollerWidth() const { return scrollView.GetScrollerWidthPixels(); }

// Takes the outer size, scroll bars included, and lays out in what the visible bars leave. With a
// 30 pixel bar and w of 600 the layout gets 570; if that layout makes the bar vanish, w returns to
// 600 and the controls are laid out once more. There is no third round, so a bar that comes and
// goes cannot loop.
void LEmbeddedWindow::MovePixels(int x, int y, int w, int h) {
    if (!pParent || !hWnd) return;
    const int bar = ScrollerWidth();
    bool vTaken = false, hTaken = false;
    if (IsScrolling()) {
        scrollView.MoveScrollViewPixels(x, y, w, h);
        if (bVScrollFlag && scrollView.IsVScrollVisible()) {
            w -= bar;
            vTaken = true;
        }
        if (bHScrollFlag && scrollView.IsHScrollVisible()) {
            h -= bar;
            hTaken = true;
        }
    } else {
        pParent->MoveControlPixels(hWnd, x, y, w, h);
    }
    if (!bInitialised) return;
    LayoutControls(0, 0, w, h);
    // The layout may have made a scroll bar come or go: the room it takes changes hands.
    bool changed = false;
    if (bVScrollFlag) {
        const bool shown = scrollView.IsVScrollVisible();
        if (shown != vTaken) {
            w += shown ? -bar : bar;
            changed = true;
        }
    }
    if (bHScrollFlag) {
        const bool shown = scrollView.IsHScrollVisible();
        if (shown != hTaken) {
            h += shown ? -bar : bar;
            changed = true;
        }
    }
    if (changed) LayoutControls(0, 0, w, h);
}

void LEmbeddedWindow::LayoutControls(int x, int y, int w, int h) {
    if (!HasLayoutCells()) return;
    int cw = 0, ch = 0;
    if (scrollView.IsSetUp()) {
        int vx, vy;
        scrollView.GetViewSize(vx, vy, cw, ch);
    } else {
        GetClientSize(cw, ch);
    }
    rootTable.Layout(layoutWindow, x, y, w, h);
    // Say view and given size are both 600 by 400 at origin 0, the table needs 300 by 500 and a
    // bar takes 30. needW is 300 and needH 500, so the height overflows, availW drops to 570, the
    // table is laid out again at that width, and the content becomes 570 by 500.
    const int needW = cw + rootTable.attr.minWidth - w;
    const int needH = y + ch + rootTable.attr.minHeight - x - h;
    const int bar = ScrollerWidth();
    const int availW = ch < needH ? cw - bar : cw;
    int availH = ch;
    if (cw < needW) {
        availH = ch - bar;
        rootTable.Layout(layoutWindow, x, y, availW, availH);
    } else if (ch < needH) {
        rootTable.Layout(layoutWindow, x, y, availW, ch);
    }
    const int newW = std::max(needW, availW), newH = std::max(needH, availH);
    int curW = 0, curH = 0;
    GetContentSize(curW, curH);
    if (newW != curW || newH != curH) SetContentSize(newW, newH);
}

// A zero width or height stands for the parent's client size, each taken on its own.
void LEmbeddedWindow::SetContentSize(int w, int h) {
    if ((w == 0 || h == 0) && pParent) {
        int pw = 0, ph = 0;
        pParent->GetClientSize(pw, ph);
        if (w == 0) w = pw;
        if (h == 0) h = ph;
    }
    if (IsScrolling()) {
        scrollView.SetContentSize(w, h);
        return;
    }
    if (!hWnd) return;
    const double s = GetBackingScaleFactor(hWnd);
    const Rect f = hWnd->Frame();
    // Frames are in points and the arguments in pixels: 600 pixels at scale 2 make a frame 300
    // wide.
    hWnd->SetFrame(Rect{f.x, f.y, w / s, h / s});
    hWnd->QueueDraw();
}

void LEmbeddedWindow::GetContentSize(int& w, int& h) const {
    if (IsScrolling()) {
        w = scrollView.GetContentSizeHorizontalPixels();
        h = scrollView.GetContentSizeVerticalPixels();
        return;
    }
    GetClientSize(w, h);
}

// For a scrolling page this is the size of the view, whereas GetContentSize gives the whole
// scrolled extent.
void LEmbeddedWindow::GetClientArea(int& w, int& h) const {
    int x = 0, y = 0;
    w = h = 0;
    if (IsScrolling())
        scrollView.GetViewSize(x, y, w, h);
    else
        GetClientSize(w, h);
}

int LEmbeddedWindow::GetClientAreaWidth() const {
    int w, h;
    GetClientArea(w, h);
    return w;
}

int LEmbeddedWindow::GetClientAreaHeight() const {
    int w, h;
    GetClientArea(w, h);
    return h;
}

void LEmbeddedWindow::RelayoutWindow() {
    if (!pParent || !bInitialised || !hWnd) return;
    int w = 0, h = 0;
    if (IsScrolling()) {
        w = scrollView.GetPageWidthPixels();
        h = scrollView.GetPageHeightPixels();
    } else {
        const double s = GetBackingScaleFactor(pParent->hWnd);
        const Rect f = hWnd->Frame();
        w = static_cast<int>(f.w * s);
        h = static_cast<int>(f.h * s);
    }
    // Both sizes are zero while the page has not been placed; a layout then would squeeze the
    // controls into nothing.
    if (w == 0 && h == 0) return;
    LayoutControls(0, 0, w, h);
}

void LEmbeddedWindow::ResetScroll() {
    if (scrollView.IsSetUp()) scrollView.ScrollToPixels(0, 0);
}

void LEmbeddedWindow::EnableWindow(bool enable) {
    if (IsScrolling()) {
        if (scrollView.scrollView) EnableControl(scrollView.scrollView, enable);
    } else if (hWnd) {
        EnableControl(hWnd, enable);
    }
}

void LEmbeddedWindow::CmHelp() {
    if (pParent) pParent->PostCommand(kCmdHelp);
}

void LEmbeddedWindow::Destroy() {
    // Done before the hWnd test, so that no observer holding this object is left behind even when
    // there is no view.
    if (parentObserver) LMacWindowDestroyNotificationRemoveObserver(parentObserver);
    parentObserver = 0;
    if (!hWnd) return;
    View* content = hWnd;
    // Keeps the view alive after it leaves its superview, because its associated value is still
    // cleared below.
    content->Retain();
    bDestroying = true;
    DestroyDialog();
    // Pages inside this one compare the posted view with their parent's hWnd and destroy
    // themselves, so hWnd must still be set here.
    LMacWindowDestroyNotificationPost(content);
    DestroyPaintControls(content);
    if (!IsScrolling()) content->RemoveFromSuperview();
    deleteWithWindow.Clear();
    if (pWindowManager) pWindowManager->removeEmbeddedWindow(this);
    SetParent(nullptr);
    pParent = nullptr;
    if (IsScrolling()) {
        // The scroll view is fetched before Reset, which takes scrollView back to its unbound
        // state. It is removed with the content in it, so the content is taken out by itself only
        // on pages that do not scroll.
        View* scroll = scrollView.scrollView ? scrollView.scrollView : content->Superview();
        scrollView.Reset();
        if (scroll) scroll->RemoveFromSuperview();
    }
    content->ClearValue(&kAssociatedLWindowKey);
    rootTable.Clear();
    hWnd = nullptr;
    content->Release();
    bDestroying = false;
    bInitialised = false;
    pCocoaWindow = nullptr;
    pWindowManager = nullptr;
}

// Climbs from page to parent and returns the first window that is not embedded, or the last page
// reached when that one has no parent. Null gives null.
LWindow* LEmbeddedWindowTopLevel(LWindow* window) {
    for (LWindow* w = window; w;) {
        auto* embedded = dynamic_cast<LEmbeddedWindow*>(w);
        if (!embedded) return w;
        if (!embedded->pParent) return w;
        w = embedded->pParent;
    }
    return window;
}
