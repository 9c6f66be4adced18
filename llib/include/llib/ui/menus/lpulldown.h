// The pull-down list control: a button that shows the chosen entry and opens a list of entries.
//
// Its menu model: position 0 is the title item (empty title, tag -1, data -1), which the button
// shows and the list leaves out; after it come the entries, whose tag is their index (counting
// neither the title item nor separators), and separators. Every entry carries 64-bit data, all
// bits set until set. The selected entry carries the check mark. Main thread only.
#pragma once

#include <llib/ui/window/lkey.h>
#include <llib/ui/window/lmacwindow.h>

#include <cstdint>
#include <string>
#include <vector>

class LCocoaPullDownListImpl {
public:
    struct MenuItem {
        std::string title;
        int tag = -1;
        std::uint64_t data = ~std::uint64_t(0);
        bool separator = false;
        bool enabled = true;
        bool on = false;  // the check mark
        std::string image;
        std::string font;
        std::string keyEquivalent;
        unsigned int keyModifiers = 0;
    };

    // A new list (one reference for the caller).
    static NSViewHandle Create(const platform::ui::Rect& frame, LWindow* window);
    static LCocoaPullDownListImpl* Of(NSViewHandle view);
    void setID(int id) { view->SetTag(id); }

    int addItem(const char* text);
    int addItem(const char* text, std::uint64_t data);
    int addItem(const char* text, const std::string& imageFile, std::uint64_t data);
    // An entry drawn in the font it names (a font list shows each font in itself).
    int addItemWithFont(const char* text, const char* fontName);
    int insertItem(const char* text, int index);
    void addItemSeparator();
    void insertItemSeparatorAtIndex(int index);
    void clearSeparators();
    void deleteItemAtIndex(int index);
    void deleteAllItems();
    int findItem(const char* text) const;
    void setItemData(std::uint64_t data, int index);
    std::uint64_t getItemDataAtIndex(int index) const;
    int findItemWithData(std::uint64_t data) const;
    std::string getItemTitleAtIndex(int index) const;
    void setItemKey(LKey key, int index);
    void enableItemAtIndex(int index, bool enable);
    bool isItemAtIndexEnabled(int index) const;
    void enableAllItems(bool enable);
    int getItemCount() const;

    int getSelectedItem() const;
    void selectAtIndex(int index);
    void selectWithTitle(const char* text);
    void updateTitle();
    std::string getSelectedItemTitle() const;
    std::string getTruncatedItemTitle() const;
    // The person chose the menu item at `position`.
    void handleSelection(int position);
    // The menu opened or closed.
    void menuShown(bool open);
    bool isMenuOpen() const { return bMenuOpen; }

    const std::vector<MenuItem>& menu() const { return items; }

    LWindow* pWindow = nullptr;
    int selectionChangeCommand = -1;
    NSViewHandle view = nullptr;

private:
    // The menu position of the entry with that index, -1 when none.
    int positionOf(int index) const;
    // Shows the menu as it stands now.
    void sync();
    std::vector<MenuItem> items;
    int selected = -1;  // menu position of the selected item, -1 when none
    int remembered = -1;  // the selected item when the menu opened
    bool bMenuOpen = false;
};
