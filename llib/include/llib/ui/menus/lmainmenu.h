// The application's main menu bar and the menus built from tables of rows.
//
// The bar is disabled while any modal run or modal panel is in progress (a count of them). Its
// menus are built by command id from LMenuItem tables: each row is an item, a separator, the
// start of a submenu or its end. A command listed in a key map gets that key as its key
// equivalent: pressing it in the main window sends the command, as choosing the item would.
//
// On this platform the bar is a strip at the top of the main window's client area (a painted
// control); clicking a title opens its menu below it. Main thread only.
#pragma once

#include <llib/ui/window/lkey.h>
#include <llib/ui/window/lmacwindowcontrols.h>
#include <llib/ui/menus/lmenu.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <platform/ui.h>

#include <cstdint>
#include <string>
#include <vector>

class LWindow;

class LMainMenu {
public:
    virtual ~LMainMenu() = default;
    // Enables or disables every item of the menu.
    virtual void EnableItems(bool enable) = 0;
    // The menu that holds the bar's top-level items, or null.
    virtual platform::ui::Menu* BarMenu() const { return nullptr; }

    // The application's main menu, or null.
    static LMainMenu* theMainMenu;
    // Modal runs and modal panels in progress.
    static std::uint64_t uRefCount;

    // A modal run begins: counts it and disables the menu when it is the first.
    static void DisableMenus();
    // A modal run ends: counts it down and enables the menu when it was the last.
    static void EnableMenus();

    // ---- Operations on the main menu bar by command (nothing without a bar)
    static platform::ui::Menu* Menu() { return theMainMenu ? theMainMenu->BarMenu() : nullptr; }
    // The title of every item with the command.
    static void SetMenuTitle(int command, const char* title);
    // The first key-map row with the command gives every item with the command its key.
    static void SetMenuShortcut(int command, const LKeyToCommandMap* keys, unsigned long keyCount);
    static void EnableMenuItem(int command, bool enable);
    static void RemoveMenuItem(int command);
    static void SetMenuItemToolTipText(int command, const char* text);
    // Both uncheck every command from first to last and check `checked`.
    static void CheckMenuItem(int first, int last, int checked);
    static void CheckMenuRadioItem(int first, int last, int checked);
    // A new item before the first item with `before`, in that item's menu.
    static void InsertMenuItem(int command, int before, const char* title);
    static void InsertMenuSeparator(int before, int unused);
};

// ---- Menu tables

// A row of a menu table:
//   command > 0 with text: an item (with its picture when image > 0)
//   command < -1 with text: an item sending -command, never with a picture
//   command -1 with text: opens a submenu titled text; the following rows fill it
//   command -1 without text: ends the current submenu
//   command 0 without text: a separator
// Any other row is skipped.
struct LMenuItem {
    std::int32_t command;
    const char* text;
    std::int32_t image;
};

// Where a window attaches a menu table; it does nothing by itself.
class LMenuContainer {
public:
    virtual ~LMenuContainer() = default;
    virtual void SetMenu(const LMenuItem*, unsigned long, const LKeyToCommandMap*, unsigned long) {}
};

// The depth of submenu nesting while a table is being added.
extern int iChild;

// Adds the top-level entry at `index` (an item, or a submenu with its rows) to the menu and
// answers the index after the rows it used. A top-level submenu whose title the main menu bar
// has already is replaced.
unsigned long LMenuAdd(LCocoaMenu& menu, const LMenuItem* items, unsigned long index, unsigned long count,
                       const LKeyToCommandMap* keys, unsigned long keyCount);
// Adds the rows of one level from `index` until the level ends; `index` comes back after them.
void LMenuAddItems(LCocoaMenu& menu, const LMenuItem* items, unsigned long& index, unsigned long count,
                   const LKeyToCommandMap* keys, unsigned long keyCount);
// One item, with the key-map key of its command or else its picture.
void LMenuAddItem(LCocoaMenu& menu, int command, const char* text, const LKeyToCommandMap* keys,
                  unsigned long keyCount, int image);

// ---- Key equivalents
// The key equivalent of every item with the command in the menu and its submenus (a zero key
// removes it). Stored with the menu that holds each item.
void LMenuSetItemShortcut(platform::ui::Menu* menu, int command, LKey key);
// The key equivalent of the first item with the command, or a zero key.
LKey LMenuGetItemShortcut(platform::ui::Menu* menu, int command);
// The key as a key equivalent compares it: letters upper-cased, caps lock and the key's further
// modifier byte dropped.
LKey LMenuShortcutKey(LKey key);
// The first visible, enabled item (whose menus are enabled up to `menu`) whose key equivalent is
// the key; null when none.
platform::ui::MenuItem* LMenuFindShortcut(platform::ui::Menu* menu, LKey key);

// ---- The bar

inline constexpr int kIdMainMenuBar = 9597;
inline constexpr int kMainMenuBarHeightPoints = 24;

// The main menu bar of a window: a painted strip of the titles of its top-level menus.
class LMainMenuBar : public LMainMenu, public LPaintControl {
public:
    LMainMenuBar();
    ~LMainMenuBar() override;

    // Makes the bar's control on the window and an empty menu titled "MainMenu" for it, and makes
    // it the application's main menu.
    void Create(LWindow& window);
    // Gives up the bar (and the main-menu role).
    void Destroy();

    void EnableItems(bool enable) override;
    platform::ui::Menu* BarMenu() const override { return menu.menu; }

    // Places the bar at the top of the client area (pixels) and moves `top` below it.
    void Layout(int width, int& top);
    // The bar's height in pixels (0 without a bar).
    int BarHeightPixels() const;
    // The titles' rectangles in the bar's points, one per top-level item (empty for a hidden one).
    std::vector<platform::ui::Rect> TitleRects() const;
    // Opens the top-level menu at `index` below its title; returns when it has closed.
    void OpenMenu(int index);
    // Opens the first top-level menu that can open (shown, enabled, with items); false for none.
    bool OpenFirstMenu();
    // The top-level menu open now, or -1.
    int OpenIndex() const { return openIndex; }

    void EvLButtonDown(int x, int y) override;
    void EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty) override;
    // Screen readers: each title a menu that opens when pressed.
    std::vector<platform::ui::AccessibleItem> AccessibleItems() const override;

    LCocoaMenu menu{false};

private:
    int openIndex = -1;
};
