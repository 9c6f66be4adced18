// The window toolbar: a strip of item views across the top of a window's content, one per entry
// of a toolbar table (separators are left out, flexible spaces push what follows to the right):
// a button with its caption below it, drop-down buttons drawn by the library (a split one with a
// separate arrow part, a whole one that opens a menu), and check items whose background shows
// while they are on. Items are addressed by command; the first item with a command is used.
// No window of the application uses it (they use the tabbed toolbar). Main thread only.
#pragma once

#include <llib/ui/menus/ltabbedtoolbar.h>
#include <platform/ui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class LMacWindow;
class LGuiIcon;

// A drop-down button's geometry and state, in points inside the button.
class LCocoaDropDownButton {
public:
    LCocoaDropDownButton(double width, double height, bool whole) : width(width), height(height), bWholeType(whole) {}
    // The left of the 50-point picture-and-arrow group.
    double C() const { return (width - (bWholeType ? 50 : 49)) / 2; }
    // A press there opens the menu: always for a whole button, right of the separator for a split one.
    bool IsArrowPart(double x) const { return bWholeType || x >= C() + 36; }
    void Draw(platform::draw::Canvas& canvas, const LGuiIcon* icon, bool enabled) const;

    double width, height;
    bool bWholeType;
    bool bClicked = false;
    bool bSplitTypeArrowClicked = false;
    int dropDownCommand = 0;
    bool darkMode = false;
};

class LCocoaToolbarItemImpl {
public:
    const LToolBar::ToolBarItem* entry = nullptr;
    std::string identifier;
    int commandID = -1;
    int iconID = -1;
    std::string caption, tooltip;
    bool isDropDown = false;       // types 3, 8, 9, 11, 16, 17, 18
    bool isDropDownWhole = false;  // types 9, 16, 18
    bool isCheckable = false;      // types 10, 15, 17, 18
    bool isFlexibleSpace = false;  // no views: takes a share of the room left
    bool enabled = true;
    bool on = false;               // a check item's state, or the selected item
    bool darkMode = false;
    double x = 0;                  // the item's left in the strip, points
    double width = 48;             // the item's width in points
    double buttonWidth = 48, buttonHeight = 42;
    std::unique_ptr<LCocoaDropDownButton> dropDown;
    std::shared_ptr<LGuiIcon> icon;
    platform::ui::View* itemView = nullptr;    // the item (button over caption), owned by the strip
    platform::ui::View* buttonView = nullptr;  // the painted button
    platform::ui::View* labelView = nullptr;
};

class LCocoaToolbarImpl {
public:
    static constexpr double kCaptionHeight = 14;  // points below the button
    static constexpr double kLabelFontSize = 11;
    static constexpr const char* kFlexibleSpaceIdentifier = "flexible-space";
    static constexpr const char* kSeparatorIdentifier = "separator";

    LCocoaToolbarImpl(LMacWindow* window, const std::string& toolbarID);
    ~LCocoaToolbarImpl();
    LCocoaToolbarImpl(const LCocoaToolbarImpl&) = delete;
    LCocoaToolbarImpl& operator=(const LCocoaToolbarImpl&) = delete;

    void SetItems(const LToolBar::ToolBarItem* items, unsigned long count);
    // Makes the items of the table (only with a table and a valid window, or headless for tests).
    void CreateItems();
    void ShowToolbar(bool show);
    bool IsToolbarVisible() const { return visible; }
    void ResetItems();
    void EnableItem(int command, bool enable);
    bool IsItemEnabled(int command) const;
    void ShowItem(int command, bool show);
    bool IsItemVisible(int command) const;
    void SetItemLabel(int command, const std::string& label);
    void SetItemIcon(int command, int icon);
    void SetItemTooltip(int command, const std::string& tooltip);
    void SelectItem(int command, bool select);
    bool IsItemSelected(int command) const;
    void SetDropDownCommand(int command, int dropDownCommand);
    // The item's frame in the window's content (points); empty when there is none.
    platform::ui::Rect GetDropDownItemBounds(int command) const;
    void DestroyToolbar();
    // A click on an item: its drop-down command when the arrow part was hit, else its command;
    // sent to the window at once. Disabled items and an invalid window send nothing.
    void HandleItemClick(LCocoaToolbarItemImpl& item, bool arrowPart);

    std::string GetItemIdentifier(const LToolBar::ToolBarItem& entry) const;
    // The identifiers a window toolbar offers: every created item's, and the selectable ones
    // (exclusive items).
    std::vector<std::string> AllowedItemIdentifiers() const;
    std::vector<std::string> SelectableItemIdentifiers() const;
    // The created items in their order.
    const std::vector<std::unique_ptr<LCocoaToolbarItemImpl>>& Items() const { return arrItems; }
    LCocoaToolbarItemImpl* ItemFor(int command) const;
    // Places the items across the strip, `width` points wide.
    void LayoutItems(double width);
    // The strip's height in points.
    double Height() const { return 42 + kCaptionHeight; }
    // Measures a caption's width in points (the label font); tests put in their own.
    std::function<double(const std::string&)> measureCaption;
    // Sends a command to the window; tests put in their own.
    std::function<void(int)> sendCommand;

    LMacWindow* pWindow = nullptr;
    std::string toolbarID;
    platform::ui::View* strip = nullptr;

private:
    std::unique_ptr<LCocoaToolbarItemImpl> CreateItem(const LToolBar::ToolBarItem& entry);
    void LayoutItems();
    void MakeViews(LCocoaToolbarItemImpl& item);
    void DropViews(LCocoaToolbarItemImpl& item);
    std::vector<const LToolBar::ToolBarItem*> pItems;
    std::vector<std::unique_ptr<LCocoaToolbarItemImpl>> arrItems;
    std::string selectedIdentifier;
    bool visible = true;
};
