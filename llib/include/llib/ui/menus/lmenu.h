// Menus built by command id: the menu handle a window fills and shows as a context menu at a
// point. Choosing an item sends its command to the window the menu was made for (or to the window
// the menu is shown over), exactly as a button of that window would.
#pragma once

#include <llib/ui/window/lmacwindow.h>
#include <platform/ui.h>

class LPaintControl;

// A menu that can be shown at a point. The context-menu flag is true for menus that their creator
// shows and releases when done; `menu` is the platform menu (null before Create and after Release).
class LPopupMenu {
public:
    bool bContextMenu = true;
    platform::ui::Menu* menu = nullptr;

    // Shows the menu as a context menu for `window` at `point` and returns when it has closed; the
    // chosen item's command has reached its window by then. `point` is in desktop points when
    // `pointOnScreen`, else in the points of `view` (the window's content view when null).
    void ShowPopupMenu(LWindow& window, NSViewHandle view, platform::ui::Point point, bool pointOnScreen);
};

// A menu of a window: created for the window (or none), filled with items by command, then shown
// through the window (DisplayPopupMenu and kin) and released.
class LCocoaMenu : public LPopupMenu {
public:
    explicit LCocoaMenu(bool contextMenu = true) { bContextMenu = contextMenu; }
    ~LCocoaMenu();
    LCocoaMenu(const LCocoaMenu&) = delete;
    LCocoaMenu& operator=(const LCocoaMenu&) = delete;

    // Makes a new empty menu for `window` (may be null), replacing one held already.
    void Create(LWindow* window, const char* title);
    // Appends an item that sends `command`; the text loses its "&" marks and is cut at a tab. A
    // command with a row in the menu's key table shows that row's key as its shortcut.
    void AppendMenuItem(int command, const char* text);
    // Appends an item showing `key` as its shortcut; a key of value 0 gives a plain item.
    void AppendMenuItemWithShortcut(int command, const char* text, LKey key);
    // Shows `key` as the shortcut of every item with the command (value 0 removes it).
    void SetMenuItemShortcut(int command, LKey key);
    void AppendMenuSeparator();
    int GetNumberOfItems() const;
    // Every item with the command.
    void EnableMenuItem(int command, bool enable);
    // The first item with the command.
    void CheckMenuItem(int command, bool check);
    // Releases the menu; the field is cleared.
    void Release();

    LWindow* pWindow = nullptr;
    // The key table AppendMenuItem consults (not owned), with its row count.
    const LKeyToCommandMap* keys = nullptr;
    unsigned long keyCount = 0;
};

// The shortcut a menu shows for a key: one character or an X key name, and KeyModifier bits. A
// letter is shown in lower case with its Shift; a shiftable character (a digit or punctuation key)
// is shown as its shifted character without Shift. False for a key with nothing to show.
bool LMenuKeyEquivalent(LKey key, std::string& equivalent, unsigned int& modifiers);
