// The main menu's modal count, the dark theme switch,
// and the resizable-layout and scroll-view bases.
#include <llib/ui/ldarktheme.h>
#include <llib/ui/lkey.h>
#include <llib/ui/lmainmenu.h>
#include <llib/ui/lpaintcontrol.h>
#include <llib/ui/lresizable.h>
#include <llib/ui/lcocoamenu.h>
#include <llib/ui/lcocoaview.h>
#include <llib/ui/lcontrolclass.h>
#include <llib/ui/lmacwindow.h>
#include <platform/ui.h>

#include <algorithm>
#include <cctype>

// ---- Main menu

LMainMenu* LMainMenu::theMainMenu = nullptr;
std::uint64_t LMainMenu::uRefCount = 0;

void LMainMenu::DisableMenus() {
    if (!theMainMenu) return;
    if (++uRefCount == 1) theMainMenu->EnableItems(false);
}

void LMainMenu::EnableMenus() {
    if (!theMainMenu || uRefCount == 0) return;
    if (--uRefCount == 0) theMainMenu->EnableItems(true);
}

// ---- Dark theme

namespace {
int gDarkTheme = -1;  // -1 undecided, 0 off, 1 on
}

bool LDarkThemeIsEnabledGlobal() {
    if (gDarkTheme < 0) gDarkTheme = 0;
    return gDarkTheme == 1;
}

void LDarkThemeDecideGlobal(bool on) {
    if (gDarkTheme < 0) gDarkTheme = on ? 1 : 0;
}

LGuiColor LDarkThemeColorBackground() { return LGuiColor::FromRGB8(75, 75, 75); }

const char kLViewDarkThemeKey = 0;

bool LViewIsDarkThemeEnabled(NSViewHandle view) { return view && view->GetValue(&kLViewDarkThemeKey) != 0; }

void LViewEnableDarkTheme(NSViewHandle view, bool enable) {
    if (!view) return;
    // The dark look needs a dark window behind it: a view that is already in a window takes it
    // only while the window's content view has the dark background.
    if (enable)
        if (platform::ui::Window* w = view->GetWindow()) {
            LCocoaWindowContentView* c = LCocoaWindowContentView::Of(w->ContentView());
            if (!c || !c->hasDarkBackground) enable = false;
        }
    view->SetValue(&kLViewDarkThemeKey, enable ? 1 : 0);
    view->SetDarkLook(enable);
}

// ---- Resizable layout and scroll views

void LResizable::EvWindowDidResize(platform::ui::Window*, const platform::ui::Rect&) {
    if (pWindow) RelayoutControls(*pWindow);
}

bool LResizable::RelayoutControls(LWindow& window) {
    if (!window.IsReadyToCallLayoutControls() || !window.IsWindowValid()) return false;
    if (window.pCocoaWindow && window.bTopLevel) {
        // Keeps the window on its screen.
        std::vector<LScreenInfo> screens = LScreens();
        int idx = window.pCocoaWindow->ScreenIndex();
        if (idx >= 0 && static_cast<std::size_t>(idx) < screens.size()) {
            const platform::ui::Rect& s = screens[static_cast<std::size_t>(idx)].frame;
            platform::ui::Rect f = window.pCocoaWindow->Frame();
            platform::ui::Rect c = f;
            c.w = std::min(c.w, s.w);
            c.h = std::min(c.h, s.h);
            c.x = std::clamp(c.x, s.x, s.x + s.w - c.w);
            c.y = std::clamp(c.y, s.y, s.y + s.h - c.h);
            if (!(c == f)) window.pCocoaWindow->SetFrame(c);
        }
    }
    int w = 0, h = 0;
    window.GetClientSize(w, h);
    window.bLayoutIdle = false;
    const bool result = LayoutControls(w, h);
    window.bLayoutIdle = true;
    return result;
}

