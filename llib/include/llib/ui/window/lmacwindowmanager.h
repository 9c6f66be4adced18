// The controller and delegate of a top-level window: turns the platform window's notifications
// into calls on the library window (close box through CmCancel, key changes, miniaturising,
// resizing, scale changes, Esc) and carries the character unit and the embedded windows that
// share the platform window. One per top-level window; embedded windows use their host's.
//
// Full screen: while the window leaves full screen, requests to close, hide, resize or redraw it
// wait for the end of the transition; the window operations register them here. The manager is
// deleted with its library window: work it queued finds out through a token, and a close that
// is still waiting for the end of the transition then finishes without it.
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <memory>
#include <vector>

class LMacWindowManager {
public:
    LMacWindowManager(platform::ui::Window* window, LMacWindow* llibWindow);
    ~LMacWindowManager();
    LMacWindowManager(const LMacWindowManager&) = delete;
    LMacWindowManager& operator=(const LMacWindowManager&) = delete;

    void closeWindow();
    void relayoutControls();
    void addEmbeddedWindow(LMacWindow* window);
    void removeEmbeddedWindow(LMacWindow* window);
    void updateCharacterSize();
    // Tells every view below `view`, depth first, that its frame changed.
    static void notifySubviewsOfView(NSViewHandle view);

    // Platform notifications.
    bool windowShouldClose();
    void windowDidBecomeKey();
    void windowDidResignKey();
    // Before the window is zoomed to `frame` (desktop points): the resizable handler may refuse.
    bool windowShouldZoom(const platform::ui::Rect& frame);
    void windowWillMiniaturize();
    void windowDidDeminiaturize();
    void windowDidResize(const platform::ui::Rect& previousFrame);
    void windowDidChangeBackingProperties(double oldScale);
    // Keys go up from the focused view: the content view of each embedded window on the way, then
    // the window's own, each through its key handler; true when one took the key.
    bool keyDown(const platform::ui::KeyEvent& event);
    bool keyUp(const platform::ui::KeyEvent& event);
    // A modifier key went down or up: the key handlers from the focus up to the window's.
    bool flagsChanged(unsigned int modifiers);
    void cancel();

    // ---- Full screen
    bool isWindowInFullScreen() const;
    bool isWindowTogglingFullScreen() const { return bTogglingFullScreenOut; }
    void closeWindowOnExitingFullScreen() { bCloseOnExitingFromFullScreen = true; }
    void hideWindowOnExitingFullScreen() { bHideOnExitingFromFullScreen = true; }
    void redrawWindowOnExitingFullScreen() { bRedrawOnExitingFromFullScreen = true; }
    void setWindowFrameOnExitingFullScreen(const platform::ui::Rect& frame) { rcFrameAfterFullScreenExiting = frame; }
    void windowWillEnterFullScreen();
    void windowDidEnterFullScreen();
    void windowWillExitFullScreen();
    void windowDidExitFullScreen();
    // ---- end of full screen

    // Sends `command` to the window each time the application becomes active (or, for the
    // second, goes to the background); 0 sends nothing. The observation ends with the window.
    void handleAppActivation(int command);
    void handleAppDeactivation(int command);
    void handleAppDidBecomeActive();
    void handleAppDidResignActive();

    platform::ui::Window* window = nullptr;
    LMacWindow* pWindow = nullptr;
    LResizable* pResizableHandler = nullptr;
    float fCharWidthPixels = 8, fCharHeightPixels = 17, fCharWidthPoints = 8, fCharHeightPoints = 17;
    std::vector<LMacWindow*> arrEmbeddedWindows;
    bool closeWindowByEsc = false;
    int commandActiveWindow = 0;
    int commandDeactiveWindow = 0;
    int commandActivateApp = 0;
    int commandDeactivateApp = 0;
    int appActivationObserver = 0;
    int appDeactivationObserver = 0;

    // ---- Full screen: true from the beginning of the way out of full screen until its end; the
    // actions waiting for that end; a frame to take then (the zero rectangle: none).
    bool bTogglingFullScreenOut = false;
    bool bCloseOnExitingFromFullScreen = false;
    bool bHideOnExitingFromFullScreen = false;
    bool bRedrawOnExitingFromFullScreen = false;
    platform::ui::Rect rcFrameAfterFullScreenExiting;
    // ---- end of full screen

private:
    void removeAppObservers();
    bool keyChain(const platform::ui::KeyEvent& event, bool down);
    // Queued work holds this token and finds the manager through it; null once it is deleted.
    std::shared_ptr<LMacWindowManager*> aliveToken = std::make_shared<LMacWindowManager*>(this);
};
