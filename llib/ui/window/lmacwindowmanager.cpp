// The controller and delegate of a top-level window.
#include <llib/ui/window/lmacwindowmanager.h>

#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/layout/lresizable.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lguifont.h>
#include <platform/runloop.h>

#include <cmath>

using platform::ui::KeyEvent;
using platform::ui::Rect;
using platform::ui::View;

// Every callback captures this, so the manager has to stay at one address, and the destructor
// clears them all before the object goes. Callbacks with a flag are split here into the separate
// handlers for each direction.
LMacWindowManager::LMacWindowManager(platform::ui::Window* w, LMacWindow* llibWindow) : window(w), pWindow(llibWindow) {
    window->onShouldClose = [this](platform::ui::Window&) { return windowShouldClose(); };
    window->onActiveChanged = [this](platform::ui::Window&, bool active) {
        if (active)
            windowDidBecomeKey();
        else
            windowDidResignKey();
    };
    window->onMiniaturizedChanged = [this](platform::ui::Window&, bool mini) {
        if (mini)
            windowWillMiniaturize();
        else
            windowDidDeminiaturize();
    };
    window->onResized = [this](platform::ui::Window&, const Rect& previous) { windowDidResize(previous); };
    window->onScaleChanged = [this](platform::ui::Window&, double old) { windowDidChangeBackingProperties(old); };
    window->onKeyDown = [this](platform::ui::Window&, const KeyEvent& e) { return keyDown(e); };
    window->onKeyUp = [this](platform::ui::Window&, const KeyEvent& e) { return keyUp(e); };
    window->onFlagsChanged = [this](platform::ui::Window&, unsigned int m) { return flagsChanged(m); };
    window->onCancel = [this](platform::ui::Window&) { cancel(); };
    window->onFullScreenWillChange = [this](platform::ui::Window&, bool full) {
        if (full)
            windowWillEnterFullScreen();
        else
            windowWillExitFullScreen();
    };
    window->onFullScreenChanged = [this](platform::ui::Window&, bool full) {
        if (full)
            windowDidEnterFullScreen();
        else
            windowDidExitFullScreen();
    };
    // Gives the library window its character metrics at once, before any scale change is reported.
    updateCharacterSize();
}

namespace {

// A close that waits for the end of the way out of full screen after the library window and its
// manager are gone. The views go at once, as they would with an immediate close: they refer to
// the library window. The platform window stays, empty, until the transition has ended.
void CloseWhenFullScreenEnds(platform::ui::Window* window) {
    window->SetContentView(nullptr);
    // This reference keeps the platform window alive until the posted call has closed it; the
    // Release there is its counterpart.
    window->Retain();
    // Shared between copies of the callback, so a repeated notification can't post a second Close
    // and Release.
    auto queued = std::make_shared<bool>(false);
    window->onFullScreenWillChange = nullptr;
    window->onFullScreenChanged = [window, queued](platform::ui::Window&, bool full) {
        if (full || *queued) return;
        *queued = true;
        // Posted so that the window is not closed and released while its own callback is still
        // running.
        platform::runloop::Post([window] {
            window->Close();
            window->Release();
        });
    };
}

}  // namespace

LMacWindowManager::~LMacWindowManager() {
    *aliveToken = nullptr;
    // The observers capture this too and are not tied to the platform window, so they are removed
    // even when window is null.
    removeAppObservers();
    if (!window) return;
    window->onShouldClose = nullptr;
    window->onActiveChanged = nullptr;
    window->onMiniaturizedChanged = nullptr;
    window->onResized = nullptr;
    window->onScaleChanged = nullptr;
    window->onKeyDown = nullptr;
    window->onKeyUp = nullptr;
    window->onFlagsChanged = nullptr;
    window->onCancel = nullptr;
    window->onFullScreenWillChange = nullptr;
    window->onFullScreenChanged = nullptr;
    // Has to follow the clearing above, because it installs its own onFullScreenChanged, which
    // would otherwise be wiped and the window would never close.
    if (bCloseOnExitingFromFullScreen && !window->IsClosed()) CloseWhenFullScreenEnds(window);
}

// Detaches the library window first, so callbacks arriving during the close find pWindow null and
// do nothing with it. The platform window then closes now or after full screen has ended.
void LMacWindowManager::closeWindow() {
    removeAppObservers();
    pWindow = nullptr;
    pResizableHandler = nullptr;
    if (!window) return;
    for (platform::ui::Window* child : window->Children()) child->SetTransientFor(nullptr);
    // In full screen the close waits for the end of the way out.
    if (isWindowInFullScreen()) {
        // The request is recorded before the exit starts, because windowDidExitFullScreen looks
        // for it when the transition ends.
        closeWindowOnExitingFullScreen();
        window->SetFullScreen(false);
        return;
    }
    // The way out is already running, so only the request is recorded and no second exit is
    // started.
    if (bTogglingFullScreenOut) {
        closeWindowOnExitingFullScreen();
        return;
    }
    window->SetContentView(nullptr);
    window->Close();
}

void LMacWindowManager::relayoutControls() {
    if (pResizableHandler && pWindow) pResizableHandler->RelayoutControls(*static_cast<LWindow*>(pWindow));
}

// The list holds plain pointers and owns nothing. An embedded window has to be removed before it
// is destroyed, since updateCharacterSize writes through every entry.
void LMacWindowManager::addEmbeddedWindow(LMacWindow* w) { arrEmbeddedWindows.push_back(w); }

// Drops the first match only and ignores a window that isn't listed; returning right after the
// erase avoids using the invalidated iterator.
void LMacWindowManager::removeEmbeddedWindow(LMacWindow* w) {
    for (auto it = arrEmbeddedWindows.begin(); it != arrEmbeddedWindows.end(); ++it)
        if (*it == w) {
            arrEmbeddedWindows.erase(it);
            return;
        }
}

// Measures the font once and copies the same figures to the library window and each embedded one,
// so layouts in all of them agree.
void LMacWindowManager::updateCharacterSize() {
    if (!pWindow) return;
    float w = 0, h = 0;
    LMacCharacterSize(w, h);
    // Points are rounded before scaling, so pixel sizes derive from whole points: a width of 6.6
    // becomes 7 points and 14 pixels at scale 2, not 13.2.
    fCharWidthPoints = std::round(w);
    fCharHeightPoints = std::round(h);
    // A closed window, or one on no screen, keeps the pixel sizes it had; only the point sizes are
    // refreshed.
    if (window && !window->IsClosed() && window->ScreenIndex() >= 0) {
        double scale = window->ScaleFactor();
        fCharWidthPixels = static_cast<float>(fCharWidthPoints * scale);
        fCharHeightPixels = static_cast<float>(fCharHeightPoints * scale);
    }
    auto copy = [this](LMacWindow* target) {
        target->fCharWidthPixels = fCharWidthPixels;
        target->fCharHeightPixels = fCharHeightPixels;
        target->fCharWidthPoints = fCharWidthPoints;
        target->fCharHeightPoints = fCharHeightPoints;
    };
    copy(pWindow);
    for (LMacWindow* e : arrEmbeddedWindows) copy(e);
}

// Returning false tells the platform not to close the window itself, either because CmCancel
// refused or because the library closes it along its own path.
bool LMacWindowManager::windowShouldClose() {
    if (!pWindow) return true;
    LMacWindow* w = pWindow;
    // Copied to locals because CmCancel can delete this manager; after that call no member may be
    // read until the token has been checked.
    platform::ui::Window* platformWindow = window;
    const std::shared_ptr<LMacWindowManager*> alive = aliveToken;
    window->Show();
    // A refusal returns without touching a member, so it holds even if the manager has gone
    // meanwhile.
    if (!w->CmCancel()) return false;
    // CmCancel may have closed the library window itself, and deleted this manager with it: the
    // platform window is then closed already, or kept for the end of the way out of full screen.
    if (!*alive) return platformWindow->IsClosed();
    if (isWindowInFullScreen()) {
        closeWindowOnExitingFullScreen();
        window->SetFullScreen(false);
        return false;
    }
    // CmCancel can also have led to closeWindow, which clears pWindow; then there is no library
    // window left to ask and the platform may go ahead.
    if (pWindow) {
        pWindow->Close();
        return false;
    }
    return true;
}

void LMacWindowManager::windowDidBecomeKey() {
    if (!pWindow) return;
    LMacWindow* w = pWindow;
    w->BubbleTipHide();
    // Controls are enabled and redrawn only once the window is initialised; EvActivate is called
    // either way.
    if (w->bInitialised) {
        w->EnableControls();
        w->RedrawWindow();
    }
    w->EvActivate();
    // pWindow is tested again because EvActivate may have closed the window. A command of 0 means
    // none was set.
    if (pWindow && commandActiveWindow) pWindow->SendCommand(commandActiveWindow);
}

void LMacWindowManager::windowDidResignKey() {
    if (pWindow) {
        LMacWindow* w = pWindow;
        w->BubbleTipHide();
        // A window that loses focus by being miniaturised skips the refresh of its controls.
        if (!window->IsMiniaturized()) {
            w->EnableControls();
            w->RedrawWindow();
        }
        w->EvDeactivate();
        if (pWindow && commandDeactiveWindow) pWindow->SendCommand(commandDeactiveWindow);
    }
    // Released even without a library window, so a mouse capture doesn't outlive the window's
    // active state.
    LCocoaMouseCaptureImpl::sharedMouseCapture().releaseCapture();
}

// EvHide here is matched by EvShow in windowDidDeminiaturize, so the library window sees
// miniaturising as hiding.
void LMacWindowManager::windowWillMiniaturize() {
    if (pWindow) {
        pWindow->BubbleTipHide();
        pWindow->EvHide();
    }
    if (pResizableHandler) pResizableHandler->EvWindowWillMiniaturize(window);
}

// Without a resizable handler zooming is allowed. WindowSizeSettingsRestore also asks here before
// it zooms in code.
bool LMacWindowManager::windowShouldZoom(const Rect& frame) {
    if (!pResizableHandler) return true;
    return pResizableHandler->EvWindowShouldZoom(window, frame);
}

void LMacWindowManager::windowDidDeminiaturize() {
    if (pWindow) pWindow->EvShow();
}

void LMacWindowManager::windowDidResize(const Rect& previousFrame) {
    if (pResizableHandler) pResizableHandler->EvWindowDidResize(window, previousFrame);
}

void LMacWindowManager::windowDidChangeBackingProperties(double oldScale) {
    if (static_cast<int>(oldScale) == static_cast<int>(window->ScaleFactor())) return;
    if (!pWindow) return;
    // Character sizes come first, so the frame-change handlers and the new layout already work
    // with the new scale.
    updateCharacterSize();
    // Frames in points stay, but every view's size in pixels changed: painted controls take theirs
    // again as after a frame change.
    if (pWindow->hWnd) notifySubviewsOfView(pWindow->hWnd);
    relayoutControls();
    if (pWindow) pWindow->RedrawWindow();
}

void LMacWindowManager::notifySubviewsOfView(NSViewHandle view) {
    if (!view) return;
    // A copy: a frame-change handler may add or remove views.
    std::vector<View*> children = view->Subviews();
    // The document view is added to the copied list explicitly so that its subtree is visited too.
    if (View* d = view->DocumentView()) children.push_back(d);
    // All children are retained before the first handler runs: it may remove a sibling that is
    // still waiting in the list.
    for (View* child : children) child->Retain();
    for (View* child : children) {
        if (child->onFrameChanged) child->onFrameChanged(*child);
        notifySubviewsOfView(child);
    }
    for (View* child : children) child->Release();
}

bool LMacWindowManager::keyDown(const KeyEvent& event) { return keyChain(event, true); }

bool LMacWindowManager::keyUp(const KeyEvent& event) { return keyChain(event, false); }

// Returns true once a handler has consumed the key. The walk goes from the focused view outwards
// and stops short of the window's own view, which gets the event last.
bool LMacWindowManager::keyChain(const KeyEvent& event, bool down) {
    if (!pWindow || !pWindow->hWnd) return false;
    View* focus = window->FocusView();
    // Typing in a text input belongs to the input; only Return and Esc pass through the window.
    if (focus && focus->Kind() == platform::ui::ViewKind::Entry && event.key != platform::ui::kKeyReturn &&
        event.key != platform::ui::kKeyEscape)
        return false;
    View* top = pWindow->hWnd;
    // A copy of the shared token outlives the manager, so it can still be read after a handler has
    // deleted this object.
    const std::shared_ptr<LMacWindowManager*> alive = aliveToken;
    // The embedded windows around the focus first, innermost first, as the responder chain has it.
    for (View* v = focus; v && v != top; v = v->Superview())
        if (LCocoaWindowContentView* c = LCocoaWindowContentView::Of(v))
            if (c->pKeyHandler && (down ? c->handleKeyDown(event) : c->handleKeyUp(event))) return true;
    // A handler may have closed the window.
    if (!*alive || !pWindow || !pWindow->hWnd) return false;
    if (LCocoaViewBase* base = LCocoaViewBase::Of(pWindow->hWnd))
        return down ? base->handleKeyDown(event) : base->handleKeyUp(event);
    return false;
}

// Unlike keyChain, this doesn't hold back events for a focused text input, and it offers them to
// every library view on the way, not only to content views of embedded windows.
bool LMacWindowManager::flagsChanged(unsigned int modifiers) {
    if (!pWindow || !pWindow->hWnd) return false;
    View* top = pWindow->hWnd;
    const std::shared_ptr<LMacWindowManager*> alive = aliveToken;
    // The focused view first, then the embedded windows around it, as the responder chain has it.
    for (View* v = window->FocusView(); v && v != top; v = v->Superview())
        if (LCocoaViewBase* b = LCocoaViewBase::Of(v))
            if (b->flagsChanged(modifiers)) return true;
    if (!*alive || !pWindow || !pWindow->hWnd) return false;
    if (LCocoaViewBase* base = LCocoaViewBase::Of(pWindow->hWnd)) return base->flagsChanged(modifiers);
    return false;
}

// Esc goes to the window's key handler first, as a key press. Only if that declines, and closing
// by Esc is enabled, is the cancel command sent.
void LMacWindowManager::cancel() {
    if (!pWindow) return;
    if (LCocoaViewBase* base = LCocoaViewBase::Of(pWindow->hWnd))
        if (base->pKeyHandler && base->pKeyHandler->EvKeyDown(LKey(kLKeyEscape))) return;
    if (closeWindowByEsc && pWindow) pWindow->SendCommand(kCmdCancel);
}

// Later calls only replace the command, as the observer is registered once. A command of 0 keeps
// the observer but sends nothing.
void LMacWindowManager::handleAppActivation(int command) {
    commandActivateApp = command;
    if (!appActivationObserver)
        appActivationObserver = platform::ui::AddAppActiveObserver([this](bool active) {
            if (active) handleAppDidBecomeActive();
        });
}

void LMacWindowManager::handleAppDeactivation(int command) {
    commandDeactivateApp = command;
    // A second observer on the same notification; this one reacts to the loss of activity, the
    // other to the gain.
    if (!appDeactivationObserver)
        appDeactivationObserver = platform::ui::AddAppActiveObserver([this](bool active) {
            if (!active) handleAppDidResignActive();
        });
}

void LMacWindowManager::handleAppDidBecomeActive() {
    if (pWindow && commandActivateApp) pWindow->SendCommand(commandActivateApp);
}

void LMacWindowManager::handleAppDidResignActive() {
    if (pWindow && commandDeactivateApp) pWindow->SendCommand(commandDeactivateApp);
}

void LMacWindowManager::removeAppObservers() {
    if (appActivationObserver) platform::ui::RemoveAppActiveObserver(appActivationObserver);
    if (appDeactivationObserver) platform::ui::RemoveAppActiveObserver(appDeactivationObserver);
    // Zeroing the ids makes a repeated call harmless, as when the destructor follows closeWindow,
    // and lets an observer be registered again.
    appActivationObserver = appDeactivationObserver = 0;
}

// ---------------------------------------------------------------------------------------------
// Full screen

bool LMacWindowManager::isWindowInFullScreen() const {
    // Reads the platform's style bit, while the way out is tracked separately in
    // bTogglingFullScreenOut.
    return window && (window->Style() & platform::ui::kStyleFullScreen) != 0;
}

void LMacWindowManager::windowWillEnterFullScreen() {
    // The caption view stands in for the title bar, which full screen does without.
    if (pWindow && pWindow->pDarkCaptionView) {
        pWindow->pDarkCaptionView->SetHidden(true);
        pWindow->pDarkCaptionView->QueueDraw();
    }
}

void LMacWindowManager::windowDidEnterFullScreen() {
    // The posted call captures the token instead of this, since the manager may be deleted before
    // the loop gets to it.
    std::shared_ptr<LMacWindowManager*> alive = aliveToken;
    platform::runloop::Post([alive] {
        if (LMacWindowManager* m = *alive)
            if (m->pWindow) m->relayoutControls();
    });
}

// Stays set until windowDidExitFullScreen; in between, closeWindow defers its close.
void LMacWindowManager::windowWillExitFullScreen() { bTogglingFullScreenOut = true; }

void LMacWindowManager::windowDidExitFullScreen() {
    bTogglingFullScreenOut = false;
    if (pWindow && pWindow->pDarkCaptionView) {
        pWindow->pDarkCaptionView->SetHidden(false);
        pWindow->pDarkCaptionView->QueueDraw();
    }
    // At most one waiting action, the first that applies; each runs on a later turn of the loop
    // and only while this manager (and so its library window) still exists.
    std::shared_ptr<LMacWindowManager*> alive = aliveToken;
    // Closing outranks hiding, hiding a waiting frame, and a frame a redraw. Requests in the
    // branches not taken stay recorded.
    if (bCloseOnExitingFromFullScreen) {
        // Cleared before posting, so a later exit from full screen doesn't repeat the action.
        bCloseOnExitingFromFullScreen = false;
        platform::runloop::Post([alive] {
            LMacWindowManager* m = *alive;
            if (!m) return;
            // A live library window closes through its own Close. After closeWindow has cleared
            // pWindow, only the platform window is left to close.
            if (m->pWindow && m->pWindow->IsWindowValid()) {
                m->pWindow->Close();
            } else if (m->window && !m->window->IsClosed()) {
                m->window->SetContentView(nullptr);
                m->window->Close();
            }
        });
    } else if (bHideOnExitingFromFullScreen) {
        bHideOnExitingFromFullScreen = false;
        platform::runloop::Post([alive] {
            if (LMacWindowManager* m = *alive)
                if (m->window) m->window->Hide();
        });
    } else if (rcFrameAfterFullScreenExiting.w != 0 || rcFrameAfterFullScreenExiting.h != 0 ||
               rcFrameAfterFullScreenExiting.x != 0 || rcFrameAfterFullScreenExiting.y != 0) {
        platform::runloop::Post([alive] {
            LMacWindowManager* m = *alive;
            if (!m || !m->window) return;
            // Read and reset in the posted call, so a frame set between the end of the transition
            // and this turn is the one applied. An all-zero rectangle means none is waiting.
            const Rect frame = m->rcFrameAfterFullScreenExiting;
            m->rcFrameAfterFullScreenExiting = Rect{};
            m->window->SetFrame(frame);
        });
    } else if (bRedrawOnExitingFromFullScreen) {
        bRedrawOnExitingFromFullScreen = false;
        platform::runloop::Post([alive] {
            LMacWindowManager* m = *alive;
            // Visibility is checked at the time of the redraw, as the window may have been hidden
            // since the call was posted.
            if (m && m->pWindow && LMacWindow::IsWindowReallyVisible(m->pWindow->hWnd)) m->pWindow->RedrawWindow();
        });
    }
}
