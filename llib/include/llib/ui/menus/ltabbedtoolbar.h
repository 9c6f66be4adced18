// The tabbed toolbar: a painted strip across the top of a frame window with a row of tabs (share
// icons and a help button at its right end) over the button row of the selected tab. Buttons are
// large (a 32-point picture over a caption); separators, a flexible space that pushes what follows
// to the right edge, and a chevron that appears when the row does not fit and lists the buttons
// that were cut off. A window may also use it as a single toolbar without the tab row.
//
// The window owns the facade LTabbedToolBar, which owns the painted control
// LTabbedToolBarPrivate holding the tabs and their items. Main thread only.
#pragma once

#include <llib/ui/window/lmacwindowcontrols.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/menus/lsharelinkbar.h>
#include <llib/ui/window/ltimer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LWindow;
class LTabbedToolBar;
class LGuiIcon;
namespace platform::draw {
class Canvas;
}

class LToolBar {
public:
    // One button of a window's table. Separators and spaces have command 0, no image and no text.
    struct ToolBarItem {
        std::uint8_t type = 0;
        std::int32_t command = 0;
        std::int32_t image = 0;        // the low 16 bits, signed: |value| is the picture's id; 0 none
        const char* label = nullptr;   // unused by the tabbed toolbar
        const char* caption = nullptr; // the text under the button
        const char* tooltip = nullptr;
    };

    // Item types of the tables.
    enum Type : std::uint8_t {
        kPush = 0,
        kPushDropDown = 3,        // push button with an arrow that opens a menu
        kFlexibleSpace = 5,
        kSeparator = 6,
        kExclusive = 7,           // radio button of its tab
        kExclusiveDropDown = 8,
        kExclusiveMenu = 9,       // the whole button opens a menu
        kToggle = 10,
        kPushDropDown2 = 11,
        kExclusive2 = 14,
        kToggle2 = 15,
        kMenu = 16,
        kToggleDropDown = 17,
        kToggleMenu = 18,
    };

    // Split drop-down: the button's right part is an arrow that opens a menu.
    static bool IsDropDownItem(int type);
    // The whole button opens a menu.
    static bool IsDropDownWholeItem(int type);
    // Exclusive within its tab.
    static bool IsGroupItem(int type);
    // The internal type mask of a table type (bits below).
    static std::uint32_t TypeMaskGetFromItem(int type);

    enum Mask : std::uint32_t {
        kMaskPush = 1,
        kMaskCheckable = 2,
        kMaskExclusive = 4,
        kMaskSplit = 8,
        kMaskWhole = 16,
        kMaskSeparator = 32,
        kMaskSpace = 64,
    };
};

// One tab of a window's table; a table ends with an entry whose name is null.
struct LTabbedToolBarTab {
    std::int32_t id = 0;  // the command the window gets when this tab becomes selected
    const char* name = nullptr;
    const LToolBar::ToolBarItem* items = nullptr;
    std::int32_t count = 0;
};

// One button of a tab as the toolbar keeps it.
class LToolBarItemInternal {
public:
    virtual ~LToolBarItemInternal() = default;

    bool Is(std::uint32_t maskBit) const { return (typeMask & maskBit) != 0; }
    bool IsSeparatorOrSpace() const { return Is(LToolBar::kMaskSeparator | LToolBar::kMaskSpace); }

    std::int32_t command = 0;
    std::int32_t dropdownCommand = 0;
    std::int16_t imageId = 0;
    std::string caption;  // at most 259 bytes
    std::string tooltip;  // at most 259 bytes
    int x = 0, width = 0, y = 0, height = 0;  // control pixels, as last laid out
    std::uint32_t typeMask = 0;
    bool hot = false;
    bool pressed = false;
    bool arrowPressed = false;
    bool tipShown = false;
    bool shown = false;
    bool hidden = false;
    bool chevron = false;
    bool activated = false;
    bool checked = false;
    bool disabled = false;
    bool drawn = false;        // the last layout keeps it in the row (separators included)
    bool imageLoaded = false;  // the picture was looked for since the image id last changed
    std::shared_ptr<LGuiIcon> image;
    bool hasShortcut = false;
    LKey shortcut;
    std::string shortcutText;  // at most 259 bytes
};

class LTabbedToolBarTabInternal {
public:
    std::int32_t id = 0;
    std::string name;
    bool named = false;  // false: the entry that ends the list
    std::vector<LToolBarItemInternal> items;
    int x = 0, width = 0;  // as last laid out
    int trim = 0;          // taken off the width while the tabs do not fit
    bool hidden = false;   // never drawn, measured or hit
};

// What the toolbar measures with: the window's scale and character units and text widths in the
// two fonts, all in control pixels. Tests put in a fixed one.
class LTabbedToolBarMeasure {
public:
    virtual ~LTabbedToolBarMeasure() = default;
    virtual double Scale() const = 0;
    virtual float CharWidth() const = 0;   // pixels
    virtual float CharHeight() const = 0;  // pixels
    // The text's width in the tab font (tabFont) or the button font.
    virtual double TextWidth(bool tabFont, const std::string& text) const = 0;
    virtual double TextHeight(bool tabFont, const std::string& text) const = 0;
};

// An entry of the chevron menu.
struct LTabbedToolBarMenuEntry {
    bool separator = false;
    int command = 0;
    std::string text;
    bool checked = false;
    bool hasShortcut = false;
    LKey shortcut;
};

class LTabbedToolBarPrivate : public LPaintControlPrePaint, public LTimerHandlerBase {
public:
    explicit LTabbedToolBarPrivate(LTabbedToolBar* owner = nullptr);
    ~LTabbedToolBarPrivate() override;

    // ---- Sizes (control pixels), recomputed by UpdateToolBarSizes
    int tabRowHeight = 26;     // T
    int buttonRowHeight = 59;  // H
    int tabTopInset = 2;
    int tabBodyHeight = 24;
    int minTabWidth = 74;
    int tabGap = 4;

    // ---- Model
    // Builds the tab list from a table: the hidden "File" entry, the table's tabs each followed by
    // the suite button, a flexible space and the chevron, and the entry that ends the list.
    void AddTabs(const LTabbedToolBarTab* tabs);
    void InitShortCutKeys(const LKeyToCommandMap* keys, unsigned long count);
    // From tab index `tab` on, the first tab holding the command and its first such item.
    bool GetCommandIndex(int command, int& tab, int& item) const;
    // Selects a tab: sends its id to the window when it changes; repaints.
    void TabToolBarUpdate(int tab);
    void UpdateToolBarSizes();
    // The tab list without its ending entry.
    int TabCount() const { return tabs.empty() ? 0 : static_cast<int>(tabs.size()) - 1; }
    LTabbedToolBarTabInternal* CurrentTab();
    const LTabbedToolBarTabInternal* CurrentTab() const;
    // Moves the current tab off a hidden one.
    void SkipHiddenCurrentTab();

    int MapX(float units) const;
    int MapY(float units) const;
    double Scale() const;
    // The share and help icons' size.
    int IconSize() const { return MapY(16.0f / 17.0f); }
    // The right end of the tab area at a control width.
    int TabAreaEnd(int controlWidth) const { return controlWidth - IconSize() - 2 * MapX(0.5f); }
    // The top of the button row.
    int ButtonRowTop() const { return showTabs ? tabRowHeight : 0; }
    int ControlHeight() const { return buttonRowHeight + ButtonRowTop(); }

    int TabWidth(int tab) const;
    int TabsWidth() const;
    // Places the tabs and trims them to the tab area of a control `controlWidth` wide.
    void FitTabs(int controlWidth);
    // Lays the current tab's button row out for a control `controlWidth` wide and marks what is
    // drawn (shown) and what is cut off into the chevron menu.
    void LayoutButtonRow(int controlWidth);
    void MeasureToolbarButton(LToolBarItemInternal& item, bool fromLeft, int& pos, int top, int height) const;
    // The chevron menu's entries for the current tab as last laid out.
    std::vector<LTabbedToolBarMenuEntry> ChevronMenuEntries() const;

    // ---- Painting (control pixels)
    void Prepaint(LPaintContext& ctx) override;
    void EvSize() override;
    void PaintControlCommand(int, int) override {}
    void EvDisplayScaleFactorChanged(double scale) override;
    // Paints the whole control, `controlWidth` pixels wide, into a canvas in control pixels.
    void PaintInto(platform::draw::Canvas& canvas, int controlWidth);

    // ---- Screen readers: the tabs, the shown buttons of the current tab, the chevron and help.
    std::vector<platform::ui::AccessibleItem> AccessibleItems() const override;
    // What a click on the item does.
    void PressItem(int command, bool chevron);

    // ---- Mouse (the control's pixels)
    void EvLButtonDown(int x, int y) override;
    void EvDoubleClick(int x, int y) override { EvLButtonDown(x, y); }
    void EvLButtonUp(int x, int y) override;
    void EvRButtonDown(int x, int y) override;
    void EvMouseIn() override {}
    void EvMouseOut() override;
    void EvMouseMove(int x, int y) override;
    void EvTimer(int id) override;
    // What the handlers do (tests call them directly).
    void PressAt(int x, int y);
    void ReleaseAt(int x, int y);
    void MoveAt(int x, int y);
    void RightPressAt(int x, int y);

    int WhichButtonHit(int x, int y) const;
    bool IsTabUnderPoint(int tab, int x, int y, int slack) const;
    int GetTabUnderPoint(int x, int y) const;
    bool InButtonRow(int y) const { return y >= ButtonRowTop() && y <= ButtonRowTop() + buttonRowHeight; }
    static bool OnArrowPart(const LToolBarItemInternal& item, int x) { return x >= item.x + item.width / 2 + 19; }

    // The text the control's tooltip shows now (empty: none).
    const std::string& CurrentToolTip() const { return toolTipText; }

    // ---- Window effects; a test stands in for them
    virtual bool HasWindow() const;
    virtual void SendToWindow(int command);
    virtual void PostToWindow(int command);
    virtual void Repaint();
    virtual void RepaintRect(int x, int y, int w, int h);
    virtual void SetToolTip(const std::string& text);
    virtual void ShowChevronMenu();
    virtual void ShowShareMenu();
    virtual void RunHelp();
    virtual void CaptureMouse();
    virtual void ReleaseMouse();
    virtual bool MouseButtonDown() const;
    virtual bool HoldsCapture() const;
    // Shows the window's bubble tip with `text` at a screen pixel.
    virtual void ShowBubbleTipAt(const char* text, int x, int y);
    // The control's top-left corner on the screen, in pixels.
    virtual void ControlScreenPosition(int& x, int& y) const;

    void BubbleTipRun(int command, const char* text);
    bool GetControlBounds(int command, int& x, int& y, int& w, int& h) const;
    void DisplayBubbleTipOnTabItem(const LToolBarItemInternal& item, const char* text);
    void ShareLinkBarShow();
    void ShareLinkBarHide();
    void UpdateShareLinkBar();

    LTabbedToolBar* owner = nullptr;
    LWindow* window = nullptr;
    LMacWindowControls::LToolTip toolTip;
    std::vector<LTabbedToolBarTabInternal> tabs;
    int controlId = 0;
    int currentTab = 1;
    int hoveredTab = -1;
    int pressedTab = -1;
    bool showTabs = true;
    bool shareWanted = true;
    int tabAreaEnd = 0;
    int helpX = 0, helpY = 0;
    bool helpHover = false;
    int helpPressed = 0;
    bool helpDrawnPressed = false;
    int tipOwner = 0;
    int paintedWidth = 0, paintedHeight = 0;  // the control as last painted
    LToolBarItemInternal* tracked = nullptr;
    LToolBarShareLinkBar shareLinkBar;
    std::unique_ptr<LTabbedToolBarMeasure> measure;
    std::recursive_mutex timerMutex;
    bool timerArmed = false;
    std::string toolTipText;
    // Called with the chevron menu, filled, just before it shows.
    std::function<void(LCocoaMenu& menu)> chevronMenuWillShow;
    double lastChevronClose = -1;  // seconds on the monotonic clock
    // Fonts as a factor of the dialog font.
    static constexpr double kTabFontFactor = 1.0, kButtonFontFactor = 0.9;

    static constexpr int kSuiteCommand = 98;
    static constexpr int kTimerDropDown = 1;

    std::shared_ptr<LGuiIcon> helpIcon;

private:
    // set: 0 none, 1 the selected tab's colours, 2 the hovered tab's
    void DrawTab(platform::draw::Canvas& c, const LTabbedToolBarTabInternal& tab, int set);
    void DrawToolbar(platform::draw::Canvas& c, int controlWidth);
    void DrawButton(platform::draw::Canvas& c, LToolBarItemInternal& item);
    void MenuDownLook(platform::draw::Canvas& c, int x, int y, int w, int h) const;
    void DrawChevron(platform::draw::Canvas& c, int x, int y, int w, int h) const;
    // The pixels of the control.
    int ControlWidth() const;
    void RepaintItem(const LToolBarItemInternal& item) { RepaintRect(item.x, item.y, item.width, item.height); }
    void OpenPopupMenu(int x, int y);
    void DepressToolbarButton(int x, int y);
};

class LTabbedToolBar {
public:
    LTabbedToolBar();
    ~LTabbedToolBar();
    LTabbedToolBar(const LTabbedToolBar&) = delete;
    LTabbedToolBar& operator=(const LTabbedToolBar&) = delete;

    void TabbedToolBarInit(LWindow& window, const LTabbedToolBarTab* tabs, const LKeyToCommandMap* keys,
                           unsigned long keyCount, int controlId);
    // The single-toolbar form: no tab row, no share icons.
    void TabbedToolBarInit(LWindow& window, int tabId, const LToolBar::ToolBarItem* items, unsigned long count,
                           const LKeyToCommandMap* keys, unsigned long keyCount, int controlId);
    void TabbedToolBarDestroy() {}
    void ShareLinkBarHide();
    void HideToolBarItem(int command, bool hide);
    void EnableToolBarItem(int command, bool enable);
    bool IsToolBarItemEnabled(int command) const;
    void SetToolBarItemCheck(int command, bool check);
    bool IsToolBarItemChecked(int command) const;
    void SetToolBarItemImage(int command, int imageId);
    // The command a split button's arrow posts.
    void HandleToolBarItemDropdown(LWindow& window, int command, int dropdownCommand) {
        HandleToolBarItemDropdown(command, dropdownCommand);
    }
    void HandleToolBarItemDropdown(int command, int dropdownCommand);
    void SetTabToolBarCurSel(int tab);
    int GetTabToolBarCurSel() const;
    void TabbedToolBarBubbleTipRun(int command, const char* text, const char* title);
    bool GetTabbedToolBarControlBounds(int command, int& x, int& y, int& w, int& h) const;
    // Puts the control at the top of the window from `y` on, as wide as `width`, and moves `y` below it.
    void TabbedToolBarLayout(int& y, int& width, int& third);

    LTabbedToolBarPrivate* Private() const { return priv.get(); }
    // A toolbar whose private part is given (tests); the facade owns it.
    explicit LTabbedToolBar(std::unique_ptr<LTabbedToolBarPrivate> p);

private:
    void InitCommon(LWindow& window, const LTabbedToolBarTab* tabs, const LKeyToCommandMap* keys,
                    unsigned long keyCount, int controlId);
    std::unique_ptr<LTabbedToolBarPrivate> priv;
};
