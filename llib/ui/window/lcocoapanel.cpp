/*
 * Gives a window the behaviour of a panel: a floating level that gives way while the application
 * is inactive, a pop-up level for panels that close on losing focus, and the answer whether it
 * takes input beside a modal window. The state hangs on the content view, so Attach has to run
 * before Of finds it. Application observers switch the level, with wasVisible carried from
 * deactivation to activation, and they go when floating ends or the state is destroyed.
 */
#include <llib/ui/window/lcocoapanel.h>

#include <memory>

using platform::ui::Window;
using platform::ui::WindowLevel;

namespace {
// Only the address serves as the key; the value is not read.
const char kPanelStateKey = 0;
}

LCocoaPanelImpl::~LCocoaPanelImpl() { removeObservers(); }

LCocoaPanelImpl* LCocoaPanelImpl::Of(Window* window) {
    if (!window || !window->ContentView()) return nullptr;
    return static_cast<LCocoaPanelImpl*>(window->ContentView()->GetObject(&kPanelStateKey).get());
}

LCocoaPanelImpl* LCocoaPanelImpl::Attach(Window* window) {
    if (!window || !window->ContentView()) return nullptr;
    // A second call returns the existing state, so its levels and observers are not lost.
    if (LCocoaPanelImpl* p = Of(window)) return p;
    auto state = std::make_shared<LCocoaPanelImpl>(window);
    window->ContentView()->SetObject(&kPanelStateKey, state);
    // The modal run lets the panel take input while it works when modal.
    window->onWorksWhenModal = [](Window& w) {
        LCocoaPanelImpl* p = Of(&w);
        return p && p->worksWhenModal();
    };
    return state.get();
}

void LCocoaPanelImpl::removeObservers() {
    if (appDeactivationObserver) platform::ui::RemoveAppActiveObserver(appDeactivationObserver);
    if (appActivationObserver) platform::ui::RemoveAppActiveObserver(appActivationObserver);
    appDeactivationObserver = appActivationObserver = 0;
}

void LCocoaPanelImpl::setFloatingPanel(bool floating) {
    window->SetLevel(floating ? WindowLevel::Floating : WindowLevel::Normal);
    if (!floating) {
        removeObservers();
        return;
    }
    // Registered once, however often floating is switched on.
    if (!appDeactivationObserver)
        appDeactivationObserver = platform::ui::AddAppActiveObserver([this](bool active) {
            if (!active) appWillResignActive();
        });
    if (!appActivationObserver)
        appActivationObserver = platform::ui::AddAppActiveObserver([this](bool active) {
            if (active) appWillBecomeActive();
        });
}

bool LCocoaPanelImpl::isFloatingPanel() const { return window->Level() == WindowLevel::Floating; }

void LCocoaPanelImpl::appWillResignActive() {
    if (window->IsClosed() || (window->Style() & platform::ui::kStyleFullScreen)) return;
    wasVisible = window->IsVisible();
    if (!wasVisible) return;
    // Out of the way of the program that takes over, but still in front of our other windows.
    window->SetLevel(WindowLevel::Normal);
}

void LCocoaPanelImpl::appWillBecomeActive() {
    if (window->IsClosed() || (window->Style() & platform::ui::kStyleFullScreen)) return;
    if (wasVisible) window->SetLevel(WindowLevel::Floating);
}

void LCocoaPanelImpl::setAutoCloseOnFocusLost(bool on) {
    if (on == bAutoCloseOnFocusLost) return;
    bAutoCloseOnFocusLost = on;
    window->UpdateWorksWhenModal();
    if (on) {
        // The level is remembered on the way in and restored on the way out. The early return for
        // an unchanged flag keeps a second call from storing PopUpMenu as the level to return to.
        iNonAutoCloseLevel = window->Level();
        window->SetLevel(WindowLevel::PopUpMenu);
        return;
    }
    // A panel that was at the normal level comes back floating: it was shown over its owner.
    if (iNonAutoCloseLevel == WindowLevel::Normal) iNonAutoCloseLevel = WindowLevel::Floating;
    window->SetLevel(iNonAutoCloseLevel);
}

bool LCocoaPanelImpl::worksWhenModal() const {
    Window* modal = platform::ui::ModalWindow();
    Window* parent = window->TransientFor();
    // A panel that belongs to the modal window stays usable during the modal run.
    if (parent && modal && parent == modal) return true;
    return bAutoCloseOnFocusLost;
}
