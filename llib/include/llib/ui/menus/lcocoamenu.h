// Every menu operation on a platform menu by command id, and the action of every item. An item
// carries its command as its tag (-1 for none); the window a menu was made for is associated with
// the menu, and the window a context menu is being shown for is the current context-menu window.
#pragma once

#include <llib/ui/window/lmacwindow.h>
#include <platform/ui.h>

#include <vector>

class LPaintControl;

class LCocoaMenuImpl {
public:
    using Menu = platform::ui::Menu;
    using MenuItem = platform::ui::MenuItem;

    // A new menu (one reference for the caller) with the title, associated with `window` when
    // there is one.
    static Menu* createMenu(const char* title, LWindow* window);
    // A new item (one reference for the caller): tag = command and the item's action, or tag -1
    // and no action for a command below 0; enabled.
    static MenuItem* createItem(int command, const char* title);
    // Creates the item and appends it; the menu holds it.
    static MenuItem* addItem(Menu* menu, int command, const char* title);
    static void addSeparator(Menu* menu);
    // Depth first: each item in order, its own tag first, then its submenu; null for command -1.
    static MenuItem* findFirstItem(Menu* menu, int command);
    // Every item with the command in the menu and its submenus; nothing for command -1.
    static void findItems(Menu* menu, int command, std::vector<MenuItem*>& items);
    static void enableItem(Menu* menu, int command, bool enabled);
    // The first item's state; false when no item has the command.
    static bool isItemEnabled(Menu* menu, int command);
    // Every direct item of the menu (not those of submenus); nothing for a null menu.
    static void enableItems(Menu* menu, bool enabled);
    // The check mark of the first item with the command.
    static void checkItem(Menu* menu, int command, bool checked);
    static int getItemCount(Menu* menu);
    static void clearMenu(Menu* menu);
    // The action of every item: sends the item's tag to its window (or to the registered painted
    // control).
    static void handleItemClick(MenuItem* item);
    // Items work while a modal window is up.
    static bool worksWhenModal() { return true; }

    // The window a context menu is being shown for, or null; a window destroyed meanwhile reads
    // as null.
    static void setCurrentPopupMenuWindow(LWindow* window);
    static LWindow* currentPopupMenuWindow();
    // A painted control that receives the commands of the context menu being shown instead of a
    // window, or null. Whoever registers a control clears it again; a control that goes away
    // clears its own registration.
    static void setCurrentPopupMenuPaintControl(LPaintControl* control);
    static LPaintControl* currentPopupMenuPaintControl();

    // The window associated with a menu, or null (also when that window has been destroyed).
    static LWindow* associatedWindow(Menu* menu);
    static void associateWindow(Menu* menu, LWindow* window);
};
