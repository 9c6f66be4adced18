// The explorer bar: topics and items, their layout, painting, hover and clicks, and the stored
// open states.
#include <llib/ui/controls/lexplorerbar.h>

#include <llib/data/lsettings.h>
#include <llib/ui/controls/lcocoabutton.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lioseventhandler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using platform::draw::Color;
using platform::ui::Rect;
using platform::ui::View;

namespace {

Color Grey(int v) { return Color{v / 255.0, v / 255.0, v / 255.0, 1}; }

// Names the settings section after the bar's id, "ExplorerBar7" for id 7. AddTopic reads from it
// and DestroyExplorerBar writes to it, so two bars with the same id would share their stored
// states.
std::string Section(int barId) {
    char section[32];
    std::snprintf(section, sizeof section, "ExplorerBar%d", barId);
    return section;
}

// The key comes from the topic's position, not its title: inserting or reordering topics hands a
// stored state to a different topic.
std::string TopicKey(int index) {
    char key[32];
    std::snprintf(key, sizeof key, "Topic%d", index);
    return key;
}

}  // namespace

// The button keeps a plain pointer back to this bar, so the bar must stay at the same address for
// as long as the button is in use.
LExplorerBar::LExplorerBar(int id) : LEmbeddedWindow(false, true), barId(id) { closeButton.pBar = this; }

LExplorerBar::~LExplorerBar() = default;

// Converts character units to whole pixels, adding a half before truncating: with a character
// height of 16, 0.9 gives 14.4 + 0.5, cut to 14.
int LExplorerBar::Units(float value, bool height) const {
    return static_cast<int>(value * (height ? fCharHeightPixels : fCharWidthPixels) + 0.5f);
}

// Creates no controls; InitDialog makes them from the topics present when it runs. Returns the
// topic's index, which AddTopicItem and SetTopicOpen take.
int LExplorerBar::AddTopic(const char* title, int triangleId, int titleId, bool open) {
    LExplorerBarTopic t;
    t.title = title ? title : "";
    t.triangleId = triangleId;
    t.titleId = titleId;
    char stored[8] = {0};
    // The size before push_back is the index the new topic will get, so the key matches the one
    // DestroyExplorerBar writes.
    LUserSettingGetString(Section(barId).c_str(), TopicKey(static_cast<int>(topics.size())).c_str(), "", stored);
    // A stored state wins over the caller's `open`, which counts only when nothing was stored. A
    // first character other than '0' means open.
    t.initiallyOpen = stored[0] ? stored[0] != '0' : open;
    topics.push_back(t);
    return static_cast<int>(topics.size()) - 1;
}

void LExplorerBar::AddTopicItem(int topic, const char* text, int id) {
    if (topic < 0 || topic >= static_cast<int>(topics.size())) return;
    topics[static_cast<std::size_t>(topic)].items.push_back(LExplorerBarItem{text ? text : "", id, true});
}

void LExplorerBar::Create(LWindow& parent) {
    Init(parent);
    // The bar is the control `barId` of its parent: the scroll view around it.
    if (View* outer = scrollView.scrollView ? scrollView.scrollView : hWnd) outer->SetTag(barId);
}

// Builds the controls at no particular place; LayoutControls positions them and decides which are
// shown.
void LExplorerBar::InitDialog() {
    MouseHandlerInit(*this);
    PaintBackgroundInit(*this);
    for (LExplorerBarTopic& t : topics) {
        if (View* tri = AddButton(t.triangleId, ""))
            if (LCocoaButtonImpl* b = LCocoaButtonImpl::Of(tri)) b->setTypeDisclosureTriangle();
        // From here on the triangle holds the open state and initiallyOpen is just its starting
        // value.
        DisclosureTriangleSetOpen(t.triangleId, t.initiallyOpen);
        AddHyperLink(t.titleId, t.title.c_str());
        for (LExplorerBarItem& item : t.items) AddHyperLink(item.id, item.text.c_str());
    }
    AddPaintControl(kIdExplorerBarClose, 0, 0, 0, 0, LPaintControlFlags{});
    closeButton.Init(*this, kIdExplorerBarClose);
}

// Clicks change the triangle and not initiallyOpen, so the field can be trusted only while there
// is no window. An index out of range counts as closed.
bool LExplorerBar::IsTopicOpen(int topic) const {
    if (topic < 0 || topic >= static_cast<int>(topics.size())) return false;
    const LExplorerBarTopic& t = topics[static_cast<std::size_t>(topic)];
    return hWnd ? DisclosureTriangleIsOpen(t.triangleId) : t.initiallyOpen;
}

void LExplorerBar::SetTopicOpen(int topic, bool open) {
    if (topic < 0 || topic >= static_cast<int>(topics.size())) return;
    LExplorerBarTopic& t = topics[static_cast<std::size_t>(topic)];
    // Both copies are written, so IsTopicOpen gives the same answer whether or not the window
    // exists.
    t.initiallyOpen = open;
    if (hWnd) DisclosureTriangleSetOpen(t.triangleId, open);
    Update();
}

// Takes and returns pixels but measures in points. At scale 2, a width of 300 is measured as 150
// points, and two lines of 17 points come back as 68 pixels. Empty text is measured as a sample
// word, so it still takes up one line.
int LExplorerBar::LineHeight(const std::string& text, int width) const {
    const platform::draw::Font font = platform::draw::SystemFont();
    const double s = std::max(1.0, GetBackingScaleFactor());
    const int lines = std::max(1, platform::draw::LineCount(font, text.empty() ? "MYTEXT" : text, width / s));
    return static_cast<int>(std::ceil(lines * platform::draw::TextLineHeight(font, "MYTEXT") * s));
}

// Walks down the topics with `v` as the running top edge in pixels, placing what is shown and
// explicitly hiding the rest, since the controls exist whatever the state of their topic.
void LExplorerBar::LayoutControls(int, int, int w, int) {
    const int indent = Units(1, false);
    const int tri = Units(0.9f, true);
    const int textWidth = std::max(w, Units(3.75f, false)) - Units(3.75f, false) - tri;
    const int spacing = Units(0.59f, true);
    int v = Units(1, true) - GetScrollOffsetY();
    for (std::size_t n = 0; n < topics.size(); ++n) {
        LExplorerBarTopic& t = topics[n];
        // A hidden topic adds nothing to `v`, so the next one moves up into its place.
        if (!t.visible) {
            ShowControl(t.triangleId, false);
            ShowControl(t.titleId, false);
            for (const LExplorerBarItem& item : t.items) ShowControl(item.id, false);
            continue;
        }
        ShowControl(t.triangleId, true);
        ShowControl(t.titleId, true);
        MoveControlPixels(t.triangleId, indent, v, tri, tri);
        // The height comes from the sample word, not the title's own text, so the titles are
        // equally high.
        const int titleH = LineHeight("MYTEXT", textWidth);
        MoveControlPixels(t.titleId, indent + tri, v, std::max(w - indent - tri, 0), titleH);
        v += titleH + Units(0.5f, true);
        if (IsTopicOpen(static_cast<int>(n))) {
            for (const LExplorerBarItem& item : t.items) {
                if (!item.visible) {
                    ShowControl(item.id, false);
                    continue;
                }
                const int h = LineHeight(item.text, textWidth);
                ShowControl(item.id, true);
                MoveControlPixels(item.id, indent + tri, v, textWidth, h);
                v += h + spacing;
            }
            v += Units(1, true) - Units(0.5f, true);
        } else {
            for (const LExplorerBarItem& item : t.items) ShowControl(item.id, false);
        }
    }
    const int button = Units(4, false);
    MoveControlPixels(kIdExplorerBarClose, barWidth - button - Units(1.25f, false), Units(0.59f, true), button, button);
    barWidth = w;
    contentWidth = w;
    contentHeight = v + Units(0.59f, true);
}

// The scroll view answers in points; the layout needs pixels, so 12.5 points at scale 2 become 25.
// Without a scroll view the offset is 0.
int LExplorerBar::GetScrollOffsetY() const {
    double x = 0, y = 0;
    if (scrollView.scrollView) scrollView.scrollView->ScrollOffset(x, y);
    return static_cast<int>(y * std::max(1.0, GetBackingScaleFactor()));
}

void LExplorerBar::PaintSubBackground(platform::draw::Context& context, const Rect& region) {
    const double s = std::max(1.0, GetBackingScaleFactor());
    const bool dark = LDarkThemeIsEnabledGlobal() && bDarkThemeAllowed;
    // Regions and fills are in points while the sums below are in pixels, hence the divisions by
    // `s` when a box is drawn.
    context.FillRect(region.x, region.y, region.w, region.h, Grey(48));
    const Color box = Grey(dark ? 48 : 246);
    const int spacing = Units(0.59f, true);
    int y = Units(1, true) - GetScrollOffsetY();
    const int textWidth = std::max(barWidth, Units(3.75f, false)) - Units(3.75f, false) - Units(0.9f, true);
    for (std::size_t n = 0; n < topics.size(); ++n) {
        const LExplorerBarTopic& t = topics[n];
        if (!t.visible) continue;
        const bool open = IsTopicOpen(static_cast<int>(n));
        int h = LineHeight("MYTEXT", textWidth);
        if (open) {
            h += Units(0.5f, true);
            for (const LExplorerBarItem& item : t.items) {
                if (!item.visible) continue;
                const bool hover = item.id == hoverItem;
                // This is where hovering becomes visible: EvMouseMove merely records the id, and
                // the brighter text colour is set during painting.
                HLSetTextColor(item.id, hover ? 255 : 205, hover ? 255 : 205, hover ? 255 : 205);
                h += spacing + LineHeight(item.text, textWidth);
            }
        }
        context.FillRect(Units(1, false) / s, y / s, (barWidth - Units(2, false)) / s, h / s, box);
        y += h + (open ? Units(1, true) : Units(0.5f, true));
    }
}

// Finds the item under the mouse; -1 stands for none and also keeps the outer loop going. Closed
// and hidden topics are passed over because their items are not on show.
void LExplorerBar::EvMouseMove(int x, int y) {
    hoverItem = -1;
    for (std::size_t n = 0; n < topics.size() && hoverItem == -1; ++n) {
        const LExplorerBarTopic& t = topics[n];
        if (!t.visible || !IsTopicOpen(static_cast<int>(n))) continue;
        for (const LExplorerBarItem& item : t.items) {
            if (!item.visible) continue;
            int ix, iy, iw, ih;
            GetControlPixels(item.id, ix, iy, iw, ih);
            const double s = std::max(1.0, GetBackingScaleFactor());
            const platform::draw::Font font = platform::draw::SystemFont();
            // The width of the text is tested, not that of the control, so the blank space to the
            // right of a short item does not light up.
            const int tw = static_cast<int>(std::ceil(platform::draw::TextWidth(font, item.text) * s));
            const int th = LineHeight(item.text, std::max(tw, 1));
            if (x >= ix && x <= ix + tw && y >= iy && y <= iy + th) {
                hoverItem = item.id;
                break;
            }
        }
    }
    Update();
}

// Sorts clicks by id: triangles and titles are handled here, kCmdReady is swallowed, other
// non-zero ids go to the parent, and zero goes to the base class. An item's id is therefore a
// command of the parent window.
void LExplorerBar::Command(int id, int notifyCode) {
    for (LExplorerBarTopic& t : topics) {
        if (id == t.triangleId) {
            Update();  // the triangle has changed its state already
            return;
        }
        if (id == t.titleId) {
            // A click on the title leaves the triangle alone, so it has to be flipped here before
            // the layout reads it.
            DisclosureTriangleSetOpen(t.triangleId, !DisclosureTriangleIsOpen(t.triangleId));
            Update();
            return;
        }
    }
    if (id == kCmdReady) return;
    if (id != 0) {
        if (LWindow* parent = GetParentWindow()) parent->SendCommand(id);
        return;
    }
    LEmbeddedWindow::Command(id, notifyCode);
}

// Returns the first item with the id, or null. The pointer leads into a vector, so don't keep it
// across AddTopic or AddTopicItem, which may move the elements.
LExplorerBarItem* LExplorerBar::GetTopicItem(int id) {
    for (LExplorerBarTopic& t : topics)
        for (LExplorerBarItem& item : t.items)
            if (item.id == id) return &item;
    return nullptr;
}

void LExplorerBar::HideTopicItem(int id, bool hide) {
    LExplorerBarItem* item = GetTopicItem(id);
    // Leaves early for an unknown id or when the item is already in the wanted state, which spares
    // a layout.
    if (!item || item->visible == !hide) return;
    item->visible = !hide;
    Update();
}

bool LExplorerBar::SetTopicItemText(int id, const char* text) {
    LExplorerBarItem* item = GetTopicItem(id);
    if (!item) return false;
    item->text = text ? text : "";
    if (hWnd) HLSetText(id, item->text.c_str());
    // The new text may wrap to a different number of lines, so the items below it may have to
    // move.
    Update();
    return true;
}

// A flag, not a counter: one call with false ends the suspension however many calls with true came
// before. Three text changes made while suspended cost a single layout on release.
void LExplorerBar::SuspendUpdates(bool suspend) {
    bUpdatesSuspended = suspend;
    if (!suspend && bUpdatePending) {
        bUpdatePending = false;
        Update();
    }
}

void LExplorerBar::Update() {
    if (bUpdatesSuspended) {
        bUpdatePending = true;
        return;
    }
    // Counts the updates that were not held back, including those made before there is a window.
    ++updates;
    if (!hWnd) return;
    RelayoutWindow();
    // LayoutControls computes these sizes, so they are passed on after the relayout; while either
    // is still zero there is nothing to report.
    if (contentWidth && contentHeight) SetContentSize(contentWidth, contentHeight);
    LPaintBackground::Update();
}

// The states are saved first, while the triangles can still be asked; after Destroy the user's
// clicks would be lost. Without a window the starting states are written instead.
void LExplorerBar::DestroyExplorerBar() {
    for (std::size_t n = 0; n < topics.size(); ++n)
        LUserSettingSetString(Section(barId).c_str(), TopicKey(static_cast<int>(n)).c_str(),
                              IsTopicOpen(static_cast<int>(n)) ? "1" : "0");
    if (hWnd) {
        PaintBackgroundDestroy(*this);
        MouseHandlerDestroy();
        Destroy();
    }
}

// ---------------------------------------------------------------------------------------------
// The close button

void LExplorerBarButton::EvPaint(platform::draw::Context& context, const Rect& dirty) {
    View* v = GetPaintView();
    if (!v) return;
    context.FillRect(dirty.x, dirty.y, dirty.w, dirty.h, Grey(48));
    // A cross in the theme's light grey, darker while pressed.
    const Rect f = v->Frame();
    const Color c = Grey(bPressed && bUnderMouse ? 150 : 205);
    const double inset = f.w / 4, t = std::max(1.0, f.w / 12);
    // Small squares at half-point steps overlap into two diagonals. A frame 48 wide has an inset
    // of 12 and a thickness of 4, and `d` runs from 0 to 24.
    for (double d = 0; d <= f.w - 2 * inset; d += 0.5) {
        context.FillRect(inset + d, inset + d, t, t, c);
        context.FillRect(f.w - inset - d - t, inset + d, t, t, c);
    }
}

void LExplorerBarButton::EvMouseIn() {
    bUnderMouse = true;
    Update();
}

// bPressed is kept, so moving back in with the button still down shows the pressed colour again.
void LExplorerBarButton::EvMouseOut() {
    bUnderMouse = false;
    Update();
}

void LExplorerBarButton::EvLButtonDown(int, int) {
    bPressed = true;
    Update();
}

void LExplorerBarButton::EvLButtonUp(int, int) {
    if (bPressed && pBar) {
        if (LWindow* parent = pBar->GetParentWindow()) {
            // The bar is hidden through its id in the parent and not destroyed, so its topics and
            // open states live on. The button's members are written after Send, so the bar must
            // still exist when that returns.
            parent->ShowControl(pBar->barId, false);
            LIOSEventHandler::Send(parent->hWnd, kMsgExplorerBarClosed, 0, 0);
        }
    }
    bPressed = false;
    Update();
}
