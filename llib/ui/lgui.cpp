// The main menu's modal count and the dark theme switch.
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
