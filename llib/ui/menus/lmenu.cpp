// Menu handles of windows and showing a menu as a context menu.
#include <llib/ui/menus/lmenu.h>

#include <llib/ui/menus/lcocoamenu.h>

#include <algorithm>

using platform::ui::Menu;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::View;

// ---------------------------------------------------------------------------------------------
// LCocoaMenu

LCocoaMenu::~LCocoaMenu() { Release(); }

void LCocoaMenu::Create(LWindow* window, const char* title) {
    Release();
    menu = LCocoaMenuImpl::createMenu(title, window);
    pWindow = window;
}

void LCocoaMenu::AppendMenuItem(int command, const char* text) {
    for (unsigned long i = 0; keys && i < keyCount; ++i)
        if (keys[i].command == command) return AppendMenuItemWithShortcut(command, text, keys[i].key);
    LCocoaMenuImpl::addItem(menu, command, text);
}

void LCocoaMenu::AppendMenuSeparator() { LCocoaMenuImpl::addSeparator(menu); }

int LCocoaMenu::GetNumberOfItems() const { return LCocoaMenuImpl::getItemCount(menu); }

void LCocoaMenu::EnableMenuItem(int command, bool enable) { LCocoaMenuImpl::enableItem(menu, command, enable); }

void LCocoaMenu::CheckMenuItem(int command, bool check) { LCocoaMenuImpl::checkItem(menu, command, check); }

void LCocoaMenu::Release() {
    if (menu) menu->Release();
    menu = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Showing a context menu

void LPopupMenu::ShowPopupMenu(LWindow& window, NSViewHandle view, Point point, bool pointOnScreen) {
    if (!menu) return;
    // 1. The window must be on the screen's side: it needs its platform window.
    LWindow* target = &window;
    platform::ui::Window* cocoa = LMacWindow::GetCocoaWindow(window.hWnd);
    if (!cocoa) return;
    // 2. A right click released in another of our windows shows the menu for that window.
    platform::ui::CurrentEvent event = platform::ui::GetCurrentEvent();
    if (event.type == platform::ui::CurrentEvent::kMouseUp && event.button == 3 && event.window &&
        event.window != cocoa) {
        if (LWindow* other = LCocoaWindow::GetThisProperty(event.window->ContentView())) {
            target = other;
            cocoa = event.window;
            view = other->hWnd;
        }
    }
    if (!view) view = target->hWnd;
    if (!view) return;
    // 3. A point in the view goes through the window to the screen.
    if (!pointOnScreen) {
        Rect in = view->FrameInWindow();
        Rect content = cocoa->ContentFrame();
        point.x += in.x + content.x;
        point.y += in.y + content.y;
    }
    // 4. The menu stays 10 points inside the window's screen.
    const std::vector<platform::ui::Screen> screens = platform::ui::Screens();
    const int index = cocoa->ScreenIndex();
    if (index >= 0 && static_cast<std::size_t>(index) < screens.size()) {
        const Rect& s = screens[static_cast<std::size_t>(index)].frame;
        const Rect size = menu->Size();
        constexpr double kMargin = 10;
        point.x = std::max(point.x, s.x + kMargin);
        if (point.x + size.w > s.x + s.w - kMargin) point.x = s.x + s.w - kMargin - size.w;
        point.y = std::max(point.y, s.y + kMargin);
        if (point.y + size.h > s.y + s.h - kMargin) point.y = s.y + s.h - kMargin - size.h;
    }
    // 5. The window the commands go to, brought to the front.
    if (!LCocoaMenuImpl::currentPopupMenuPaintControl()) LCocoaMenuImpl::setCurrentPopupMenuWindow(target);
    if (cocoa->Level() != platform::ui::WindowLevel::PopUpMenu) cocoa->Show();
    // 6. Shown until it closes; the chosen item has sent its command by then.
    menu->Popup(cocoa, point);
    LCocoaMenuImpl::setCurrentPopupMenuWindow(nullptr);
}
