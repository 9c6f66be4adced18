// The main menu's modal count and the dark theme switch.
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lkey.h>
#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/layout/lresizable.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/window/lmacwindow.h>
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

const char kLViewDarkThemeKey = 0;

bool LViewIsDarkThemeEnabled(NSViewHandle view) { return view && view->GetValue(&kLViewDarkThemeKey) != 0; }

void LViewEnableDarkTheme(NSViewHandle view, bool enable) {
    if (!view) return;
    // The dark look needs a dark window behind it: a view that is already in a window takes it
    // only while the window's content view has the dark background (a window without a content
    // view does not object).
    if (enable)
        if (platform::ui::Window* w = view->GetWindow())
            if (platform::ui::View* content = w->ContentView()) {
                LCocoaWindowContentView* c = LCocoaWindowContentView::Of(content);
                if (!c || !c->hasDarkBackground) enable = false;
            }
    view->SetValue(&kLViewDarkThemeKey, enable ? 1 : 0);
    view->SetDarkLook(enable);
}
