// The panel side of a utility window: its floating state, which it gives up while the application
// is in the background (so it does not sit over other programs) and takes again on return; closing
// on losing the focus (raised to the pop-up menu level meanwhile); and the top-most flag that
// SetWindowFocusNoTop clears. One per panel, made with the window and kept on its content view.
#pragma once

#include <platform/ui.h>

class LCocoaPanelImpl {
public:
    explicit LCocoaPanelImpl(platform::ui::Window* window) : window(window) {}
    ~LCocoaPanelImpl();
    LCocoaPanelImpl(const LCocoaPanelImpl&) = delete;
    LCocoaPanelImpl& operator=(const LCocoaPanelImpl&) = delete;

    // The panel state of a platform window, null for a window that is not a library panel.
    static LCocoaPanelImpl* Of(platform::ui::Window* window);
    // Makes the state for a panel window whose content view is set.
    static LCocoaPanelImpl* Attach(platform::ui::Window* window);

    void setFloatingPanel(bool floating);
    bool isFloatingPanel() const;
    void setAutoCloseOnFocusLost(bool on);
    bool autoCloseOnFocusLost() const { return bAutoCloseOnFocusLost; }
    bool isTopMost() const { return _isTopMost; }
    void setIsTopMost(bool topMost) { _isTopMost = topMost; }
    bool enabled() const { return _enabled; }
    void setEnabled(bool e) { _enabled = e; }
    // Whether the panel takes input while another window runs modally.
    bool worksWhenModal() const;

    // Application notifications (public so tests and the observers reach them).
    void appWillResignActive();
    void appWillBecomeActive();

    platform::ui::Window* window = nullptr;
    bool wasVisible = false;
    int appDeactivationObserver = 0;
    int appActivationObserver = 0;
    bool bAutoCloseOnFocusLost = false;
    platform::ui::WindowLevel iNonAutoCloseLevel = platform::ui::WindowLevel::Normal;
    bool _enabled = true;
    bool _isTopMost = false;

private:
    void removeObservers();
};
