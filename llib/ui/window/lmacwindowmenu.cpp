// Context menus of a window.
#include <llib/ui/window/lmacwindow.h>

#include <llib/ui/menus/lmenu.h>

// Opens a context menu at the pointer or at a client point in window pixels; right alignment
// subtracts the menu's width from x, so the menu ends at the point instead of starting there.
void LMacWindow::DisplayPopupMenu(LPopupMenu& menu, bool rightAlign) {
    if (!menu.menu) return;
    platform::ui::Point at;
    platform::ui::PointerPosition(at.x, at.y);
    if (rightAlign) at.x -= menu.menu->Size().w;
    menu.ShowPopupMenu(*static_cast<LWindow*>(this), nullptr, at, true);
}

void LMacWindow::DisplayPopupMenuAtPointLeftAlign(LPopupMenu& menu, const LPoint& point) {
    if (!menu.menu) return;
    // The point is turned from window pixels into screen points, the same unit as the menu's
    // width.
    const platform::ui::Rect screen = ConvertToCocoaPointScreen(point.x, point.y);
    menu.ShowPopupMenu(*static_cast<LWindow*>(this), nullptr, platform::ui::Point{screen.x, screen.y}, true);
}

void LMacWindow::DisplayPopupMenuAtPointRightAlign(LPopupMenu& menu, const LPoint& point) {
    if (!menu.menu) return;
    const platform::ui::Rect screen = ConvertToCocoaPointScreen(point.x, point.y);
    const double width = menu.menu->Size().w;
    menu.ShowPopupMenu(*static_cast<LWindow*>(this), nullptr, platform::ui::Point{screen.x - width, screen.y}, true);
}
