// The library's own views and the command plumbing of every view.
#include <llib/ui/window/lcocoaview.h>

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/theme/lpaintbackground.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/layout/lresizable.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/window/lmacwindownotify.h>
#include <platform/runloop.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;

// Each of these is used by its address, as a key for a value stored on a view. The contents do not
// matter, but they have to remain separate objects so that the addresses differ.
const char keyCmdTextChanged = 0, keyCmdTextPaste = 0, keyCmdTextClick = 0, keyCmdTextDoubleClick = 0,
           keyCmdTextFocusSet = 0, keyCmdTextFocusLost = 0, keyCmdTextMaximumLength = 0,
           keyCmdTextSelectionChanged = 0, keyCmdCoolButtonCommandDown = 0, keyCmdCoolButtonCommandUp = 0,
           keyCmdPDLDropDown = 0, keyCmdPDLDropDownClosed = 0, keyCmdTrackBarChanged = 0, keyCmdTrackBarStart = 0,
           keyCmdTrackBarEnd = 0, keyCmdScrollBarChanged = 0, keyCmdCtrlRightClick = 0, keyCmdDTPChanged = 0,
           keyCmdTVFocusSet = 0;

namespace {

const char kViewBaseKey = 0;
const char kScrollViewKey = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------
// LCocoaViewBase

LCocoaViewBase::~LCocoaViewBase() {
    // The capture is shared by the whole application and must not go on naming a view that is
    // being destroyed.
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    if (capture.captureView() == view) capture.releaseCapture();
}

LCocoaViewBase* LCocoaViewBase::Of(NSViewHandle v) {
    if (!v) return nullptr;
    return static_cast<LCocoaViewBase*>(v->GetObject(&kViewBaseKey).get());
}

// Hands this object over to the view, so it has to come from new and must not be deleted by anyone
// else. The handlers hold a plain pointer to it, which works because the view owns both them and
// the object.
void LCocoaViewBase::Attach(NSViewHandle v) {
    view = v;
    v->SetObject(&kViewBaseKey, std::shared_ptr<void>(this, [](void* p) { delete static_cast<LCocoaViewBase*>(p); }));
    v->onMouseButton = [this](View&, const platform::ui::MouseEvent& e) { mouseButton(e); };
    v->onMouseMove = [this](View&, double x, double y, bool dragging) { mouseMoved(x, y, dragging); };
    v->onMouseCrossing = [this](View&, bool entered) { mouseCrossed(entered); };
    v->onScroll = [this](View&, double x, double y, double dx, double dy, bool precise) {
        scrollWheel(x, y, dx, dy, precise);
    };
    v->onKeyDown = [this](View&, const platform::ui::KeyEvent& e) { return handleKeyDown(e); };
    v->onKeyUp = [this](View&, const platform::ui::KeyEvent& e) { return handleKeyUp(e); };
}

void LCocoaViewBase::setMouseHandler(LMouseHandler* handler) {
    if (handler == pMouseHandler) return;
    pMouseHandler = handler;
    // What the view knew of the pointer belonged to the old handler; a new one learns at once
    // that the pointer is already over the view, as it would from an entry.
    bMouseIn = false;
    if (handler && view && view->IsPointerInside()) mouseCrossed(true);
}

// Accepts the first handler and a null one, but not a replacement: with A set, B is ignored until
// the handler has been cleared with null.
void LCocoaViewBase::setKeyHandler(LKeyHandler* handler) {
    if (handler == pKeyHandler || !handler || !pKeyHandler) pKeyHandler = handler;
}

bool LCocoaViewBase::handleKeyDown(const platform::ui::KeyEvent& event) {
    if (!pKeyHandler || !isEnabled()) return false;
    LKey key = LKeyFromKeyEvent(event);
    // Recorded before the handler is called, so that it can already read the pressed key from
    // there.
    LKeyHandler::KeyDown = key;
    if (event.repeat ? pKeyHandler->EvKeyRepeat(key) : pKeyHandler->EvKeyDown(key)) return true;
    // A press the handler did not take goes on as a character, except with the command modifier,
    // where it is left for others to handle.
    if (key.value & LKey::kCommand) return false;
    return pKeyHandler->EvChar(static_cast<char>(key.GetCharUCS2()));
}

bool LCocoaViewBase::handleKeyUp(const platform::ui::KeyEvent& event) {
    if (!pKeyHandler || !isEnabled()) return false;
    LKey key = LKeyFromKeyEvent(event);
    // The handler hears of a release without the modifier bits, whereas a press was reported with
    // them.
    LKey bare(key.value & ~LKey::kModifierMask);
    if (bare.value & 0xFF00FFFFull) LKeyHandler::KeyDown = LKey(LKeyHandler::KeyDown.value & LKey::kModifierMask);
    return event.repeat ? pKeyHandler->EvKeyRepeat(bare) : pKeyHandler->EvKeyUp(bare);
}

bool LCocoaViewBase::flagsChanged(unsigned int modifiers) {
    return pKeyHandler && isEnabled() && pKeyHandler->EvKeyFlagsChanged(modifiers);
}

namespace {

// The view in which a drag is under way. A drag move sets it, the next press or the release clears
// it, and mouseCrossed uses it to keep the other views quiet meanwhile.
NSViewHandle gDraggedView = nullptr;

// Backing pixels of a point (points) of a view, relative to the view: a scroll view's document
// view counts from the visible area's corner. The toolkit's y already points down.
void ToViewPixels(NSViewHandle view, double x, double y, int& px, int& py) {
    // In a scroll view scrolled down by 200 points, the document's point (10, 250) lies 50 points
    // below the visible corner and becomes pixel (20, 100) at scale 2.
    if (View* s = view->Superview())
        if (LCustomCocoaScrollView::Of(s) && s->DocumentView() == view) {
            double ox = 0, oy = 0;
            s->ScrollOffset(ox, oy);
            x -= ox;
            y -= oy;
        }
    const double scale = LMacWindow::GetBackingScaleFactor(view);
    px = static_cast<int>(x * scale);
    py = static_cast<int>(y * scale);
}

// A point of one view in another view's points (both in the same window).
void ToOtherView(NSViewHandle from, NSViewHandle to, double& x, double& y) {
    // Goes through window coordinates: x = 5 in a view at 100 is x = 75 in a view at 30.
    if (from == to) return;
    const Rect a = from->FrameInWindow(), b = to->FrameInWindow();
    x += a.x - b.x;
    y += a.y - b.y;
}

// While a modal window is key, other windows' views do not see the pointer move.
bool BehindModal(NSViewHandle view) {
    // A modal window that is not active does not count, so the other views see the pointer again.
    platform::ui::Window* modal = platform::ui::ModalWindow();
    return modal && modal != view->GetWindow() && modal->IsActive();
}

}  // namespace

NSViewHandle LCocoaViewBase::draggedView() { return gDraggedView; }

void LCocoaViewBase::mouseButton(const platform::ui::MouseEvent& e) {
    // The left button with the Control key counts as the right button.
    const bool right = e.button == 3 || (e.button == 1 && (e.modifiers & platform::ui::kModSuper));
    const bool middle = e.button == 2;
    // A press with the left button ends text editing before the handler hears of it. One that
    // counts as a right click leaves the focus alone.
    if (e.down && e.button == 1 && !right) LViewLoseEditControlFocus(view);
    if (e.down) gDraggedView = nullptr;
    int px = 0, py = 0;
    ToViewPixels(view, e.x, e.y, px, py);
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    LMouseHandler* holder = capture.getCapture();
    // The event is converted to the capturing view's points and handed to its own mouseButton. It
    // goes no further from there, since that view is then the capturing one.
    if (holder && capture.captureView() && capture.captureView() != view) {
        // While captured, every button of the application goes to the capturing view.
        if (LCocoaViewBase* target = LCocoaViewBase::Of(capture.captureView())) {
            platform::ui::MouseEvent t = e;
            ToOtherView(view, capture.captureView(), t.x, t.y);
            target->mouseButton(t);
        }
        return;
    }
    if (middle) {
        // Only painted controls hear of the middle button.
        LPaintControl* control = dynamic_cast<LPaintControl*>(holder ? holder : pMouseHandler);
        if (!control || (!holder && !isEnabled())) return;
        if (e.down)
            control->EvMButtonDown(px, py);
        else
            control->EvMButtonUp(px, py);
        return;
    }
    // A release goes to the holder even if the press was not seen by this view. A press during the
    // capture falls through to the view's own handler below.
    if (holder && !e.down) {
        gDraggedView = nullptr;
        bMouseDown = false;
        if (right)
            holder->EvRButtonUp(px, py);
        else
            holder->EvLButtonUp(px, py);
        return;
    }
    if (!pMouseHandler || !isEnabled()) return;
    if (e.down) {
        // Remembers that the press was made here; without it, a release or a drag that began
        // elsewhere is not reported.
        bMouseDown = true;
        if (right)
            pMouseHandler->EvRButtonDown(px, py);
        else if (e.clicks == 2)
            pMouseHandler->EvDoubleClick(px, py);
        else
            pMouseHandler->EvLButtonDown(px, py);
    } else if (bMouseDown) {
        bMouseDown = false;
        if (right)
            pMouseHandler->EvRButtonUp(px, py);
        else
            pMouseHandler->EvLButtonUp(px, py);
        if (bMouseDragging) {
            bMouseDragging = false;
            gDraggedView = nullptr;
            // The exit held back during the drag.
            if (!bMouseIn) pMouseHandler->EvMouseOut();
        }
    }
}

void LCocoaViewBase::mouseMoved(double x, double y, bool dragging) {
    if (BehindModal(view)) return;
    int px = 0, py = 0;
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    if (LMouseHandler* holder = capture.getCapture()) {
        if (dragging) gDraggedView = view;
        // The capturing handler hears the move in its own view's pixels, wherever the pointer is.
        NSViewHandle target = capture.captureView() ? capture.captureView() : view;
        ToOtherView(view, target, x, y);
        ToViewPixels(target, x, y, px, py);
        holder->EvMouseMove(px, py);
        return;
    }
    if (!pMouseHandler || !isEnabled()) return;
    if (dragging) {
        // A drag that began in another view is not passed to this one's handler.
        if (!bMouseDown) return;
        bMouseDragging = true;
        gDraggedView = view;
    }
    ToViewPixels(view, x, y, px, py);
    // A painted control hears moves outside its pixels only while it holds the capture.
    if (LPaintControl* control = dynamic_cast<LPaintControl*>(pMouseHandler))
        if (px < 0 || py < 0 || px >= control->width || py >= control->height) return;
    pMouseHandler->EvMouseMove(px, py);
}

void LCocoaViewBase::mouseCrossed(bool entered) {
    if (BehindModal(view)) return;
    if (!pMouseHandler || !isEnabled()) return;
    // The end of a grab repeats a crossing that was reported already.
    const bool wasIn = bMouseIn;
    // Stored before the tests below, so that the state stays right even when the crossing is not
    // reported. The end of a drag relies on it to decide whether an exit is still due.
    bMouseIn = entered;
    if (wasIn == entered) return;
    // While another view is being dragged in, this one neither lights up nor goes out.
    if (gDraggedView && gDraggedView != view) return;
    if (entered) {
        pMouseHandler->EvMouseIn();
    } else if (bMouseDown) {
        // Leaving with the button held is a drag: the exit is reported at the button's up.
        bMouseDragging = true;
    } else if (!bMouseDragging) {
        pMouseHandler->EvMouseOut();
    }
}

void LCocoaViewBase::scrollWheel(double x, double y, double dx, double dy, bool precise) {
    if (!pMouseHandler || !isEnabled()) return;
    int px = 0, py = 0;
    ToViewPixels(view, x, y, px, py);
    // Up and left are positive, as the library expects. Deltas are rounded away from zero (a
    // touchpad's -0.3 is -1), and a wheel step without precise deltas counts 8.
    const auto whole = [precise](double d) {
        const int n = static_cast<int>(d < 0 ? std::floor(d) : std::ceil(d));
        return precise ? n : n * 8;
    };
    const int vertical = whole(-dy), horizontal = whole(-dx);
    // One event gives one call, and the vertical direction wins. A dy of 1.2 without precise
    // deltas is rounded to -2 and reported as -16; a horizontal step counts only when the vertical
    // one is 0.
    if (vertical == 0 && horizontal != 0)
        pMouseHandler->EvMouseHWheel(px, py, horizontal);
    else if (vertical != 0)
        pMouseHandler->EvMouseWheel(px, py, vertical);
}

// ---------------------------------------------------------------------------------------------
// LCocoaWindowContentView

NSViewHandle LCocoaWindowContentView::Create(const Rect& frame, LWindow* window) {
    View* v = View::Create(ViewKind::Plain, frame);
    auto* c = new LCocoaWindowContentView;
    c->pWindow = window;
    c->Attach(v);
    v->SetOpaque(true);
    // Picks one of three sources: a bound painter, the window's background colour when the view is
    // opaque and not dark, or the dark theme's colour.
    v->onPaint = [c](View& view, platform::draw::Context& context, const Rect& dirty) {
        // A bound background painter paints what is dirty.
        if (LPaintBackground* background = LPaintBackground::Of(&view)) {
            background->EvPaint(context, dirty);
            return;
        }
        if (!c->hasDarkBackground) {
            // An opaque content view shows the window's background, also where it lies over
            // something else (an embedded window in a scroll view).
            if (view.IsOpaque())
                if (platform::ui::Window* w = view.GetWindow())
                    context.FillRect(0, 0, view.Frame().w, view.Frame().h, w->BackgroundColor());
            return;
        }
        LGuiColor bg = LDarkThemeColorBackground();
        context.FillRect(0, 0, view.Frame().w, view.Frame().h,
                         platform::draw::Color{bg.Red8() / 255.0, bg.Green8() / 255.0, bg.Blue8() / 255.0, 1});
    };
    v->onFrameChanged = [](View& view) {
        if (LPaintBackground* background = LPaintBackground::Of(&view)) {
            background->repaintPending = true;
            background->UpdateSizeAndPaint();
        }
        LMacInvalidateHierarchy(&view);
    };
    return v;
}

// Returns null also for a view that carries another kind of LCocoaViewBase, such as a painted
// control.
LCocoaWindowContentView* LCocoaWindowContentView::Of(NSViewHandle view) {
    return dynamic_cast<LCocoaWindowContentView*>(LCocoaViewBase::Of(view));
}

void LCocoaWindowContentView::setEnabled(bool flag) {
    // Needed for the list below: a second disabling would find every child disabled already,
    // record them all, and none would come back on.
    if (flag == enabled) return;
    enabled = flag;
    if (!flag) {
        // Remembers the children that were off before. If B of A, B and C was disabled, switching
        // the view off and on again enables A and C and leaves B as it was.
        arrDisabledChildren.clear();
        for (View* s : view->Subviews()) {
            if (s->IsEnabled())
                LMacWindow::EnableControl(s, false);
            else
                arrDisabledChildren.push_back(s);
        }
    } else {
        // The list is only compared with the present children and its pointers are not followed,
        // so a child removed in between does no harm. A child added in between is enabled.
        for (View* s : view->Subviews())
            if (std::find(arrDisabledChildren.begin(), arrDisabledChildren.end(), s) == arrDisabledChildren.end())
                LMacWindow::EnableControl(s, true);
    }
    view->QueueDraw();
}

// An embedded window counts as enabled only if what encloses it is enabled too. A scroll view in
// between is skipped, and the question climbs on through further embedded windows.
bool LCocoaWindowContentView::isEnabled() const {
    if (isParentEmbeddedWindow && view && view->Superview()) {
        View* s = view->Superview();
        if (LCustomCocoaScrollView::Of(s)) s = s->Superview();
        if (LCocoaWindowContentView* c = LCocoaWindowContentView::Of(s)) return enabled && c->isEnabled();
        if (s) return enabled && s->IsEnabled();
    }
    return enabled;
}

// ---------------------------------------------------------------------------------------------
// LCocoaPaintControlImpl

NSViewHandle LCocoaPaintControlImpl::Create(const Rect& frame, int tag, LWindow* window) {
    View* v = View::Create(ViewKind::Paint, frame);
    v->SetTag(tag);
    auto* p = new LCocoaPaintControlImpl;
    p->pWindow = window;
    p->Attach(v);
    v->onFrameChanged = [p](View&) { p->updatePaintControlSize(); };
    v->onShowChanged = [p](View&, bool shown) {
        if (p->pPaintControl) p->pPaintControl->EvShow(shown);
    };
    v->onPaint = [p](View& view, platform::draw::Context& context, const Rect& dirty) {
        LWindow* w = p->pWindow;
        // Nothing is painted before the window is ready to lay out its controls, because the paint
        // handler would otherwise run too early.
        if (!w || !w->IsWindowValid() || !w->IsReadyToCallLayoutControls()) return;
        if (view.IsOpaque()) {
            if (LDarkThemeIsEnabledGlobal() && w->bDarkThemeAllowed) {
                LGuiColor bg = LDarkThemeColorBackground();
                context.FillRect(0, 0, view.Frame().w, view.Frame().h,
                                 platform::draw::Color{bg.Red8() / 255.0, bg.Green8() / 255.0, bg.Blue8() / 255.0, 1});
            }
        }
        // An image that was handed over takes the place of the control's own painting and is
        // stretched over the view.
        if (p->wantsUpdateLayer()) {
            context.DrawImage(*p->imgLayer, 0, 0, view.Frame().w, view.Frame().h, p->layerOpacity);
            return;
        }
        if (p->pPaintControl) p->pPaintControl->EvPaint(context, dirty);
    };
    return v;
}

void LCocoaPaintControlImpl::updateLayer() {
    if (wantsUpdateLayer()) view->QueueDraw();
}

void LCocoaPaintControlImpl::updateLayerWithImage(const platform::draw::Image* image, int, int, int alpha) {
    // An image is recognised by its address, so the same object passed again does nothing, even
    // with another alpha.
    if (!layerBacked || !image || image == imgLayerSource) return;
    // A copy, so the caller's image need not live on; imgLayerSource is kept just for the
    // comparison.
    imgLayer = std::make_shared<const platform::draw::Image>(*image);
    imgLayerSource = image;
    // Alpha runs from 0 to 255 and is held to that range: 128 gives about 0.5 and 300 gives 1.
    layerOpacity = std::clamp(alpha, 0, 255) / 255.0;
    view->SetOpaque(false);
    updateLayer();
}

LCocoaPaintControlImpl::~LCocoaPaintControlImpl() {
    // The control lives apart from its view and has to learn that the view is gone.
    if (pPaintControl) pPaintControl->PaintViewGone();
}

LCocoaPaintControlImpl* LCocoaPaintControlImpl::Of(NSViewHandle view) {
    return dynamic_cast<LCocoaPaintControlImpl*>(LCocoaViewBase::Of(view));
}

void LCocoaPaintControlImpl::updatePaintControlSize() {
    if (!pWindow || !pPaintControl) return;
    Rect f = view->Frame();
    if (View* s = view->Superview())
        if (LCustomCocoaScrollView::Of(s)) f = s->Frame();
    double scale = LMacWindow::GetBackingScaleFactor(view);
    // A window that moved to a screen of another whole backing scale repaints at the new one.
    if (static_cast<int>(scale + 0.5) != static_cast<int>(pPaintControl->fBackingScale + 0.5)) {
        pPaintControl->EvDisplayScaleFactorChanged(scale);
        // The call before may have detached the control, so the pointer is tested again.
        if (!pPaintControl) return;
        if (pPaintControl->GetWindow()) view->QueueDraw();
        // Updated last, so during the event the control still holds the old scale and can compare
        // the two.
        pPaintControl->fBackingScale = scale;
    }
    // Rounded to the nearest pixel: 100.3 points at scale 2 are 201 pixels.
    int w = static_cast<int>(f.w * scale + 0.5), h = static_cast<int>(f.h * scale + 0.5);
    if (w == pPaintControl->width && h == pPaintControl->height) return;
    pPaintControl->width = w;
    pPaintControl->height = h;
    pPaintControl->EvSize();
}

// Goes straight to the painted control, without the key handler and the enabled test of the base
// class. A repeat ends here and gives no character.
bool LCocoaPaintControlImpl::handleKeyDown(const platform::ui::KeyEvent& event) {
    if (!pPaintControl) return false;
    LKey key = LKeyFromKeyEvent(event);
    if (event.repeat) return pPaintControl->EvKeyRepeat(key);
    if (pPaintControl->EvKeyDown(key)) return true;
    if (key.value & LKey::kCommand) return false;
    // The toolkit has already applied the keyboard layout, Shift and caps lock to the character.
    std::uint32_t c = event.character;
    // EvChar takes a single char, so a character above 255 has no value to be passed as.
    if (c == 0 || c > 255) return false;
    return pPaintControl->EvChar(static_cast<char>(c));
}

bool LCocoaPaintControlImpl::handleKeyUp(const platform::ui::KeyEvent& event) {
    return pPaintControl && pPaintControl->EvKeyUp(LKeyFromKeyEvent(event));
}

// ---------------------------------------------------------------------------------------------
// LCustomCocoaScrollView

NSViewHandle LCustomCocoaScrollView::Create(const Rect& frame, int tag) {
    View* v = View::Create(ViewKind::Scroll, frame);
    v->SetTag(tag);
    v->SetScrollBars(true, true);
    auto* s = new LCustomCocoaScrollView;
    s->view = v;
    // Kept under its own key and not as an LCocoaViewBase, so Of for a scroll view and Of for the
    // other views do not find each other's objects. The view owns it and deletes it.
    v->SetObject(&kScrollViewKey, std::shared_ptr<void>(s, [](void* p) { delete static_cast<LCustomCocoaScrollView*>(p); }));
    v->onBoundsChanged = [s](View&) { s->boundsDidChange(); };
    return v;
}

LCustomCocoaScrollView* LCustomCocoaScrollView::Of(NSViewHandle view) {
    if (!view) return nullptr;
    return static_cast<LCustomCocoaScrollView*>(view->GetObject(&kScrollViewKey).get());
}

void LCustomCocoaScrollView::boundsDidChange() {
    View* document = view->DocumentView();
    // The library's scroll view is told only once both of its views are set and a scroll bar is
    // visible.
    if (pScrollView && pScrollView->scrollView && pScrollView->documentView && view->HasVisibleScrollBar()) {
        pScrollView->UpdateScroll();
        // An embedded window in the scroll view follows its content; its tip would float away.
        if (LWindow* w = LCocoaWindow::GetThisProperty(pScrollView->documentView)) {
            w->UpdateScrollEmbeddedWindow();
            w->BubbleTipHide();
        }
    }
    // Redraws the document on every change, also when no library scroll view is attached.
    if (document) document->QueueDraw();
}

void LCustomCocoaScrollView::setEnabled(bool flag) {
    // The document is switched in the way its kind needs: a content view passes the state on to
    // its children, a painted control keeps a flag of its own beside the view's, and any other
    // view has just the view's.
    if (View* document = view->DocumentView()) {
        if (LCocoaWindowContentView* c = LCocoaWindowContentView::Of(document)) {
            c->setEnabled(flag);
        } else if (LCocoaPaintControlImpl* p = LCocoaPaintControlImpl::Of(document)) {
            p->enabled = flag;
            document->SetEnabled(flag);
            document->QueueDraw();
        } else {
            document->SetEnabled(flag);
        }
    }
    // The scroll bars go with the scroll view's own state.
    view->SetEnabled(flag);
}

// Answers for the document and not for the scroll view's own state. An empty scroll view counts as
// enabled.
bool LCustomCocoaScrollView::isEnabled() const {
    View* document = view->DocumentView();
    if (!document) return true;
    if (LCocoaViewBase* base = LCocoaViewBase::Of(document)) return base->isEnabled();
    return document->IsEnabled();
}

void LCustomCocoaScrollView::setIgnoreScrollWheel(bool ignore) {
    ignoreScrollWheel = ignore;
    view->SetIgnoresScrollWheel(ignore);
}

void LCustomCocoaScrollView::setSubView(NSViewHandle document) {
    view->SetDocumentView(document);
    hasSubView = document != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Command plumbing

void LViewSetCommandId(NSViewHandle view, int command, const void* key) {
    if (view) view->SetValue(key, command);
}

// Returns -1 when no command is stored; the functions that send commands take a negative number as
// no command.
int LViewGetCommandId(NSViewHandle view, const void* key) {
    if (!view || !view->HasValue(key)) return -1;
    return static_cast<int>(view->GetValue(key));
}

bool LViewSendCommandWithKey(NSViewHandle view, const void* key, LWindow* window) {
    return LViewSendCommand(view, LViewGetCommandId(view, key), window);
}

bool LViewSendCommand(NSViewHandle view, int command, LWindow* window) {
    return LViewSendCommandWithExtraDetail(view, command, 0, window);
}

bool LViewSendCommandWithExtraDetail(NSViewHandle view, int command, int detail, LWindow* window) {
    if (!window || !view || !view->GetWindow()) return false;
    // A window that has left the hierarchy or is being destroyed gets no commands.
    if (!window->hWnd || !LViewIsInHierarchy(window->hWnd) || window->bDestroying) return false;
    // Without a command the event still refreshes the enabled states, as they may depend on what
    // was changed, but false tells the caller that nothing was sent.
    if (command < 0) {
        if (window->IsWindowVisible()) window->EnableControls();
        return false;
    }
    window->Command(command, detail);
    // Help is the one command after which the enabled states are not refreshed.
    if (command != kCmdHelp && window->IsWindowValid() && window->IsWindowVisible()) window->EnableControls();
    return true;
}

bool LViewPostCommand(NSViewHandle view, int command, LWindow* window) {
    // Unlike the direct sending, a negative command is dropped here without a refresh.
    if (!window || !window->hWnd || !LViewIsInHierarchy(window->hWnd) || command < 0 || window->bDestroying)
        return false;
    window->PostCommand(command);
    return true;
}

void LViewPostCommandToPaintControl(NSViewHandle view, int command, int detail) {
    if (!view) return;
    // Keeps the view alive until the posted call has run; the Release at its end is the
    // counterpart.
    view->Retain();
    platform::runloop::Post([view, command, detail] {
        if (LWindow* w = LCocoaWindow::GetThisProperty(view)) {
            // Tested when the call runs and not when it is posted, since the window may have gone
            // in the meantime.
            if (w->hWnd && LViewIsInHierarchy(w->hWnd) && !w->bDestroying) {
                w->Command(command, detail);
                if (command != kCmdHelp && w->IsWindowValid() && w->IsWindowVisible()) w->EnableControls();
            }
        } else if (!LCocoaWindowContentView::Of(view)) {
            if (LPaintControl* control = LPaintControl::GetThisProperty(view)) control->PaintControlCommand(command, detail);
        }
        view->Release();
    });
}

namespace {
// The windows whose text focus was already dealt with in the current turn of the run loop.
std::set<platform::ui::Window*> gResignDone;
}

bool LWindowFirstResponderResignDone(platform::ui::Window* window) { return gResignDone.count(window) != 0; }

void LViewLoseEditControlFocus(NSViewHandle view) {
    platform::ui::Window* w = view ? view->GetWindow() : nullptr;
    if (!w || gResignDone.count(w)) return;
    // Only a text entry loses the focus; any other focused view keeps it.
    if (View* focus = w->FocusView())
        if (focus->Kind() == ViewKind::Entry) w->ClearFocus();
    gResignDone.insert(w);
    // The entry is removed in a later turn, so further calls for the same event do nothing. The
    // pointer serves just as a key there and is not followed, in case the window has closed.
    platform::runloop::Post([w] { gResignDone.erase(w); });
}

namespace {
const char kIsWindowViewKey = 0;
}

void LViewSetIsWindowView(NSViewHandle view, bool isWindowView) {
    if (view) view->SetValue(&kIsWindowViewKey, isWindowView ? 1 : 0);
}

bool LViewIsWindowView(NSViewHandle view) { return view && view->GetValue(&kIsWindowViewKey) != 0; }

void LViewPostCommandUp(NSViewHandle view, int command, int notifyCode) {
    if (command == 0) return;
    // Climbs from the view to the nearest window that has a matching event handler. A view marked
    // as a window's view ends the search if it did not match, so the command does not leave that
    // window.
    for (View* v = view; v; v = v->Superview()) {
        LWindow* w = LCocoaWindow::GetThisProperty(v);
        if (w && w->hWnd == v && gIOSEventHandlerList.FindMatch(v)) {
            LIOSEventHandler::Post(v, -1, command, notifyCode, false);
            return;
        }
        if (LViewIsWindowView(v)) return;
    }
}

// ---------------------------------------------------------------------------------------------
// Window operations on views

NSViewHandle LMacWindow::GetControlHandle(NSViewHandle container, int id) {
    if (!container) return nullptr;
    for (View* s : container->Subviews()) {
        if (s->Tag() == id) return s;
        // These two kinds hold their controls one level deeper, so their children are searched as
        // well. Other nested views are not, and the first match wins.
        if (s->Kind() == ViewKind::UpDown || s->Kind() == ViewKind::RadioGroup)
            for (View* inner : s->Subviews())
                if (inner->Tag() == id) return inner;
    }
    return nullptr;
}

NSViewHandle LMacWindow::ControlGetRealControlHandle(int id) const {
    View* v = GetControlHandle(id);
    // For a scroll view the id leads to the view inside it, which is null while there is none.
    if (v && LCustomCocoaScrollView::Of(v)) return v->DocumentView();
    return v;
}

NSViewHandle LMacWindow::AddPaintControl(int id) { return AddPaintControl(id, 0, 0, 0, 0, LPaintControlFlags{}); }

NSViewHandle LMacWindow::AddPaintControl(int id, const LPaintControlFlags& flags) {
    return AddPaintControl(id, 0, 0, 0, 0, flags);
}

NSViewHandle LMacWindow::AddPaintControl(int id, int x, int y, int width, int height, const LPaintControlFlags& flags) {
    if (!hWnd) return nullptr;
    Rect frame{double(x), double(y), double(width), double(height)};
    // Without scroll bars the painted view carries the id itself and sits directly in the window.
    if (!flags.hScroll && !flags.vScroll) {
        View* v = LCocoaPaintControlImpl::Create(frame, id, static_cast<LWindow*>(this));
        LCocoaPaintControlImpl::Of(v)->layerBacked = flags.layerBacked;
        LCocoaPaintControlImpl::Of(v)->ignoresMouseEvents = flags.ignoresMouseEvents;
        hWnd->AddSubview(v);
        // The window holds the view from here on, so the reference from creation is given up and
        // the returned pointer is a borrowed one.
        v->Release();
        return v;
    }
    View* scroll = LCustomCocoaScrollView::Create(frame, id);
    scroll->SetScrollBars(flags.hScroll, flags.vScroll);
    if (LDarkThemeIsEnabledGlobal() && bDarkThemeAllowed) LViewEnableDarkTheme(scroll, true);
    // The id belongs to the scroll view, and the painted view inside gets -1. GetControlHandle
    // therefore finds the scroll view, and ControlGetRealControlHandle leads on to the painted
    // one.
    View* paint = LCocoaPaintControlImpl::Create(Rect{0, 0, frame.w, frame.h}, -1, static_cast<LWindow*>(this));
    LCustomCocoaScrollView::Of(scroll)->setSubView(paint);
    LCocoaPaintControlImpl::Of(paint)->layerBacked = flags.layerBacked;
    LCocoaPaintControlImpl::Of(paint)->ignoresMouseEvents = flags.ignoresMouseEvents;
    paint->Release();
    hWnd->AddSubview(scroll);
    scroll->Release();
    return scroll;
}

void LMacWindow::DestroyPaintControls(NSViewHandle view) {
    if (!view) return;
    // Works on a copy of the list, as destroying a control may change the children. The deeper
    // levels go before the view itself.
    std::vector<View*> children = view->Subviews();
    if (View* d = view->DocumentView()) children.push_back(d);
    for (View* s : children) {
        DestroyPaintControls(s);
        if (LCocoaPaintControlImpl* p = LCocoaPaintControlImpl::Of(s))
            if (p->pPaintControl) p->pPaintControl->DestroyPaintControl();
    }
}

void LMacWindow::UpdateScrollEmbeddedWindow() {
    // Concerns only a window embedded in a scroll view; each direction is handled if the window
    // scrolls that way.
    if (bTopLevel || !pEmbeddedScrollView) return;
    if (bHScroll) EvScrollX(0);
    if (bVScroll) EvScrollY(0);
}

// ---------------------------------------------------------------------------------------------
// The window-destroyed notification

namespace {
std::map<LMacWindowObserverId, std::function<void(NSViewHandle)>> gDestroyObservers;
LMacWindowObserverId gLastObserver = 0;
}  // namespace

LMacWindowObserverId LMacWindowDestroyNotificationAddObserver(std::function<void(NSViewHandle)> observer) {
    // Ids start at 1, so 0 does not name an observer.
    gDestroyObservers[++gLastObserver] = std::move(observer);
    return gLastObserver;
}

void LMacWindowDestroyNotificationRemoveObserver(LMacWindowObserverId id) { gDestroyObservers.erase(id); }

void LMacWindowDestroyNotificationPost(NSViewHandle handle) {
    // Because of the copy, an observer that another one removes during the round is still called
    // in it, and one added during the round is not.
    auto observers = gDestroyObservers;  // an observer may remove itself
    for (auto& [id, fn] : observers)
        if (fn) fn(handle);
}

// ---------------------------------------------------------------------------------------------
// What the window layer asks of every view

namespace {
const char kWindowSpecificKey = 0;

LViewWindowSpecific& SpecificOf(NSViewHandle view) {
    // Shared by the views without an object of their own, so it must not keep anything about a
    // single view. That is why each call passes the view along.
    static LViewWindowSpecific defaults;
    // The cast is not checked at run time, so nothing but an LViewWindowSpecific may be stored
    // under this key. The reference holds as long as the view keeps the object.
    if (auto s = std::static_pointer_cast<LViewWindowSpecific>(view->GetObject(&kWindowSpecificKey))) return *s;
    return defaults;
}
}  // namespace

void LViewWindowSpecific::setLWindowRect(NSViewHandle view, const Rect& rect) { view->SetFrame(rect); }

// By default the edit mode calls move on to the enclosing view until one has its own handling. The
// climb ends at the top, where a null view is ignored.
void LViewWindowSpecific::startLWindowEditMode(NSViewHandle view) { LViewStartLWindowEditMode(view->Superview()); }
void LViewWindowSpecific::finishLWindowEditMode(NSViewHandle view) { LViewFinishLWindowEditMode(view->Superview()); }
void LViewWindowSpecific::relayoutLWindowEditMode(NSViewHandle view) {
    LViewRelayoutLWindowEditMode(view->Superview());
}

void LViewSetWindowSpecific(NSViewHandle view, std::shared_ptr<LViewWindowSpecific> specific) {
    if (view) view->SetObject(&kWindowSpecificKey, std::move(specific));
}

void LViewSetLWindowRect(NSViewHandle view, const Rect& rect) {
    if (view) SpecificOf(view).setLWindowRect(view, rect);
}

void LViewSetLWindowOrigin(NSViewHandle view, double x, double y) {
    if (!view) return;
    const Rect f = view->Frame();
    // Moving and resizing both go through LViewSetLWindowRect with the other half of the frame
    // unchanged, so a view with its own setLWindowRect sees every change made here.
    LViewSetLWindowRect(view, Rect{x, y, f.w, f.h});
}

void LViewSetLWindowSize(NSViewHandle view, double w, double h) {
    if (!view) return;
    const Rect f = view->Frame();
    LViewSetLWindowRect(view, Rect{f.x, f.y, w, h});
}

void LViewSetLWindowText(NSViewHandle view, const char* text) {
    if (view) SpecificOf(view).setLWindowText(view, text ? text : "");
}

std::string LViewGetLWindowText(NSViewHandle view) { return view ? SpecificOf(view).getLWindowText(view) : std::string(); }

void LViewGetLWindowText(NSViewHandle view, char* buffer, unsigned long size) {
    if (!buffer || size == 0) return;
    const std::string text = LViewGetLWindowText(view);
    // The cut must not split a UTF-8 character, so it moves back over continuation bytes. The
    // three bytes of "aé" in a buffer of 3 would be cut after the second; the third is a
    // continuation byte, so only "a" is copied.
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

void LViewStartLWindowEditMode(NSViewHandle view) {
    if (view) SpecificOf(view).startLWindowEditMode(view);
}

void LViewFinishLWindowEditMode(NSViewHandle view) {
    if (view) SpecificOf(view).finishLWindowEditMode(view);
}

void LViewRelayoutLWindowEditMode(NSViewHandle view) {
    if (view) SpecificOf(view).relayoutLWindowEditMode(view);
}

void LViewAdjustLWindowSize(NSViewHandle view) {
    if (view) SpecificOf(view).adjustLWindowSize(view);
}

NSViewHandle LViewGetLWindowControlHandle(NSViewHandle view, int id) {
    return view ? SpecificOf(view).getLWindowControlHandle(view, id) : nullptr;
}

NSViewHandle LViewGetControlContainer(NSViewHandle view) {
    if (!view) return nullptr;
    // The pointer is stored as an integer. A stored null counts as none, and the view then is its
    // own container.
    if (View* stored = reinterpret_cast<View*>(view->GetValue(&kControlContainerKey))) return stored;
    return view;
}

void LViewSetControlContainer(NSViewHandle view, NSViewHandle container) {
    // Not kept alive: the container encloses the view, and holding it would hold the view too.
    if (view) view->SetValue(&kControlContainerKey, reinterpret_cast<std::intptr_t>(container));
}
