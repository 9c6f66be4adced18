// The explorer bar: a side panel of collapsible topics. Each topic has a disclosure triangle and a
// title link and, while open, a column of link items; an item click sends the item's id as a
// command to the window that holds the bar. The panel is an embedded window with a painted
// background that draws each topic's box, a mouse handler that tracks the link under the pointer,
// and a painted close button in its top right corner. Which topics are open is stored in the
// settings (section "ExplorerBar<id>", keys "Topic<index>", "1" open, "0" closed) and read back
// when the bar is made. Main thread only.
#pragma once

#include <llib/ui/dialogs/lembeddedwindow.h>
#include <llib/ui/theme/lpaintbackground.h>
#include <llib/ui/theme/lpaintcontrol.h>

#include <memory>
#include <string>
#include <vector>

class LExplorerBar;

// The message the close button sends the window that holds the bar.
inline constexpr int kMsgExplorerBarClosed = 23;
inline constexpr int kIdExplorerBarClose = 9590;

struct LExplorerBarItem {
    std::string text;
    int id = 0;  // the item's link control and the command it sends
    bool visible = true;
};

struct LExplorerBarTopic {
    int triangleId = 0;
    int titleId = 0;
    std::string title;
    bool visible = true;
    bool initiallyOpen = true;
    std::vector<LExplorerBarItem> items;
};

// The close button: draws its picture (or a cross) and hides the bar when clicked.
class LExplorerBarButton : public LPaintControl {
public:
    void EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty) override;
    void EvMouseIn() override;
    void EvMouseOut() override;
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;

    LExplorerBar* pBar = nullptr;
    bool bPressed = false;
    bool bUnderMouse = false;
};

class LExplorerBar : public LEmbeddedWindow, public LPaintBackground, public LMouseHandler {
public:
    // `barId` names the settings section and is the bar's control id in its parent window.
    explicit LExplorerBar(int barId = 0);
    ~LExplorerBar();

    // ---- Topics and items (before Init)
    // Adds a topic; its open state comes from the settings when stored, else `open`. Answers the
    // topic's index.
    int AddTopic(const char* title, int triangleId, int titleId, bool open = true);
    void AddTopicItem(int topic, const char* text, int id);

    // Makes the bar in the parent window with its controls.
    void Create(LWindow& parent);

    void InitDialog() override;
    void Command(int id, int notifyCode) override;
    void LayoutControls(int x, int y, int w, int h) override;
    void PaintSubBackground(platform::draw::Context& context, const platform::ui::Rect& region) override;
    void EvMouseMove(int x, int y) override;

    // The first item with the control id, or null.
    LExplorerBarItem* GetTopicItem(int id);
    // Hides or shows an item; the bar is laid out again only when that changed anything.
    void HideTopicItem(int id, bool hide);
    // Replaces an item's text (and its link's); false for an id no item has.
    bool SetTopicItemText(int id, const char* text);
    // Lays the bar out again (or, while updates are suspended, remembers to).
    void Update();
    void SuspendUpdates(bool suspend);
    // Stores the topics' open states and takes the bar apart.
    void DestroyExplorerBar();
    bool IsTopicOpen(int topic) const;
    void SetTopicOpen(int topic, bool open);

    std::vector<LExplorerBarTopic> topics;
    int barId;
    int hoverItem = -1;
    int contentWidth = 0, contentHeight = 0;
    int barWidth = 0;
    bool bUpdatesSuspended = false;
    bool bUpdatePending = false;
    // How many times the bar was laid out again (Update while not suspended).
    int updates = 0;
    LExplorerBarButton closeButton;

    // The scrolled offset of the content in pixels.
    int GetScrollOffsetY() const;

private:
    int Units(float value, bool height) const;
    int LineHeight(const std::string& text, int width) const;
};
