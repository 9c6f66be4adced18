// The tabbed toolbar's model: tabs and items, shortcuts, enable/check/hide/image by command, tab
// selection, sizes, tab widths and the layout of the button row; and the facade windows hold.
#include <llib/ui/menus/ltabbedtoolbar.h>

#include <llib/graphics/lguiimage.h>
#include <llib/ui/window/lmacwindow.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t kTextMax = 259;  // captions, tooltips, names and shortcut texts

// A null text becomes an empty string, so table rows may leave out a caption or tooltip.
std::string Cut(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > kTextMax) s.resize(kTextMax);
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Item types

bool LToolBar::IsDropDownItem(int type) { return type == 3 || type == 8 || type == 11 || type == 17; }
bool LToolBar::IsDropDownWholeItem(int type) { return type == 9 || type == 16 || type == 18; }
bool LToolBar::IsGroupItem(int type) { return type == 7 || type == 8 || type == 9 || type == 14; }

// Turns an item type into bits the rest of the code can test. Type 8, for instance, is a group
// item and a split one, so it gets checkable, exclusive and split; type 16 gets whole alone.
// Separators and flexible spaces return early with their single bit.
std::uint32_t LToolBar::TypeMaskGetFromItem(int type) {
    if (type == kFlexibleSpace) return kMaskSpace;
    if (type == kSeparator) return kMaskSeparator;
    std::uint32_t mask = (type == 10 || type == 15 || type == 17 || type == 18) ? std::uint32_t{kMaskCheckable} : 0u;
    // Assigning instead of adding loses nothing, because none of the four group types is among the
    // checkable types of the line above.
    if (IsGroupItem(type)) mask = kMaskCheckable | kMaskExclusive;
    if (IsDropDownItem(type)) mask += kMaskSplit;
    if (IsDropDownWholeItem(type)) mask += kMaskWhole;
    // The push bit is given only when no other bit applies, so it can't be used to ask whether a
    // split or checkable item is a button.
    return mask ? mask : kMaskPush;
}

// ---------------------------------------------------------------------------------------------
// Measuring through the window: its scale, its character units and Pango's widths.

namespace {

// Looks up the control's window at each call, so it can be created in the constructor, before a
// window is set. Until then it answers with scale 1 and characters of 8 by 17 pixels.
class WindowMeasure : public LTabbedToolBarMeasure {
public:
    explicit WindowMeasure(const LTabbedToolBarPrivate& c) : control(c) {}
    double Scale() const override {
        return control.window ? std::max(1.0, control.window->GetBackingScaleFactor()) : 1.0;
    }
    float CharWidth() const override { return control.window ? control.window->fCharWidthPixels : 8.0f; }
    float CharHeight() const override { return control.window ? control.window->fCharHeightPixels : 17.0f; }
    double TextWidth(bool tabFont, const std::string& text) const override {
        // The font is measured at its unscaled size and the result multiplied, so callers get
        // device pixels, the unit the layout works in.
        return platform::draw::TextWidth(Font(tabFont), text) * Scale();
    }
    double TextHeight(bool tabFont, const std::string& text) const override {
        // An empty text is measured as "Ag", so that it still yields the height of a line.
        return platform::draw::TextLineHeight(Font(tabFont), text.empty() ? std::string("Ag") : text) * Scale();
    }
    static platform::draw::Font Font(bool tabFont) {
        platform::draw::Font f = platform::draw::SystemFont();
        f.size *= tabFont ? LTabbedToolBarPrivate::kTabFontFactor : LTabbedToolBarPrivate::kButtonFontFactor;
        return f;
    }

private:
    const LTabbedToolBarPrivate& control;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The private part: model

LTabbedToolBarPrivate::LTabbedToolBarPrivate(LTabbedToolBar* o) : owner(o), measure(new WindowMeasure(*this)) {}

LTabbedToolBarPrivate::~LTabbedToolBarPrivate() {
    {
        // The timer is destroyed under its mutex, and the inner block ends so that the lock is
        // released before the rest of the teardown.
        std::lock_guard<std::recursive_mutex> lock(timerMutex);
        TimerDestroy();
    }
    if (tracked) tracked = nullptr;
    DestroyPaintControl();
}

double LTabbedToolBarPrivate::Scale() const { return measure->Scale(); }

// Character units to pixels, rounded by adding a half and truncating, which suits units of zero or
// more. With 8-pixel characters, 0.4 gives 3.2 + 0.5, so 3, and 1.875 gives 15.
int LTabbedToolBarPrivate::MapX(float units) const { return static_cast<int>(units * measure->CharWidth() + 0.5f); }

int LTabbedToolBarPrivate::MapY(float units) const { return static_cast<int>(units * measure->CharHeight() + 0.5f); }

// Replaces the whole model from a table that ends at the first row without a name; a null table
// counts as empty. Texts are copied into the tabs, so the table's strings needn't outlive the
// call. Row k lands at index k + 1, behind the File entry.
void LTabbedToolBarPrivate::AddTabs(const LTabbedToolBarTab* table) {
    int n = 0;
    while (table && table[n].name) ++n;
    // Two more than the table has: the hidden File entry in front and a default entry at the end.
    tabs.assign(static_cast<std::size_t>(n) + 2, LTabbedToolBarTabInternal{});
    tabs[0].name = "File";
    tabs[0].named = true;
    tabs[0].hidden = true;
    for (int k = 0; k < n; ++k) {
        LTabbedToolBarTabInternal& tab = tabs[static_cast<std::size_t>(k) + 1];
        tab.id = table[k].id;
        tab.name = Cut(table[k].name);
        tab.named = true;
        const int count = std::max(0, static_cast<int>(table[k].count));
        // Three items follow the table's own. With five of them, the suite button is item 5, the
        // flexible space item 6 and the chevron item 7. The chevron has to stay last:
        // LayoutButtonRow and BubbleTipRun both find it with back().
        tab.items.resize(static_cast<std::size_t>(count) + 3);
        for (int i = 0; i < count; ++i) {
            const LToolBar::ToolBarItem& in = table[k].items[i];
            LToolBarItemInternal& item = tab.items[static_cast<std::size_t>(i)];
            item.command = in.command;
            // Keeps the low 16 bits of the image number. SetToolBarItemImage narrows in the same
            // way, so the two can be compared.
            item.imageId = static_cast<std::int16_t>(in.image & 0xFFFF);
            item.caption = Cut(in.caption);
            item.tooltip = Cut(in.tooltip);
            item.typeMask = LToolBar::TypeMaskGetFromItem(in.type);
        }
        LToolBarItemInternal& suite = tab.items[static_cast<std::size_t>(count)];
        suite.command = kSuiteCommand;
        suite.imageId = 333;
        suite.caption = "Tolvik Suite";
        suite.tooltip = "Browse the other products that Tolvik produces";
        suite.typeMask = LToolBar::kMaskPush;
        // This space ends the left group in LayoutButtonRow, unless the table brought an earlier
        // flexible space of its own.
        tab.items[static_cast<std::size_t>(count) + 1].typeMask = LToolBar::kMaskSpace;
        LToolBarItemInternal& chevron = tab.items[static_cast<std::size_t>(count) + 2];
        chevron.tooltip = "Show the hidden options";
        chevron.typeMask = LToolBar::kMaskPush;
        chevron.hidden = true;
        chevron.chevron = true;
    }
}

// Must run after AddTabs, because the shortcuts are written into the items made there.
void LTabbedToolBarPrivate::InitShortCutKeys(const LKeyToCommandMap* keys, unsigned long count) {
    if (!keys) return;
    // From the last row to the first, so that the earlier of two rows for a command wins.
    for (unsigned long r = count; r-- > 0;) {
        for (int t = 0; t < TabCount(); ++t)
            for (LToolBarItemInternal& item : tabs[static_cast<std::size_t>(t)].items)
                if (item.command == keys[r].command) {
                    item.hasShortcut = true;
                    item.shortcut = keys[r].key;
                    item.shortcutText = LKeyGetDescription(keys[r].key);
                    if (item.shortcutText.size() > kTextMax) item.shortcutText.resize(kTextMax);
                    // Stops at the first match in this tab. The same command in other tabs gets
                    // the shortcut too.
                    break;
                }
    }
}

// tab is both input and output: the search starts there and, on success, leaves the tab and item
// found. Callers walk a command through the tabs by adding one to tab and asking again, which
// visits at most one item per tab. On failure both arguments keep their values. The chevron is
// passed over, whatever its command.
bool LTabbedToolBarPrivate::GetCommandIndex(int command, int& tab, int& item) const {
    if (tab < 0) return false;
    for (int t = tab; t < TabCount(); ++t) {
        const auto& items = tabs[static_cast<std::size_t>(t)].items;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].command == command && !items[i].chevron) {
                tab = t;
                item = static_cast<int>(i);
                return true;
            }
    }
    return false;
}

// Gives null when the selection lies outside the tabs, so callers have to check before they use
// it.
LTabbedToolBarTabInternal* LTabbedToolBarPrivate::CurrentTab() {
    return currentTab >= 0 && currentTab < TabCount() ? &tabs[static_cast<std::size_t>(currentTab)] : nullptr;
}

const LTabbedToolBarTabInternal* LTabbedToolBarPrivate::CurrentTab() const {
    return currentTab >= 0 && currentTab < TabCount() ? &tabs[static_cast<std::size_t>(currentTab)] : nullptr;
}

// An index out of range is ignored. Without a valid window the selection doesn't change, but a
// repaint is still asked for.
void LTabbedToolBarPrivate::TabToolBarUpdate(int tab) {
    if (tab < 0 || tab >= TabCount()) return;
    if (HasWindow() && tab != currentTab) {
        // Set before the command goes out, so that a handler asking for the current tab already
        // gets the new one.
        currentTab = tab;
        SendToWindow(tabs[static_cast<std::size_t>(tab)].id);
    }
    Repaint();
}

// Moves the selection off a hidden tab, to the nearest shown one on the right or, failing that, on
// the left. If tabs 1 and 3 are shown and 2 is current but hidden, 3 is chosen. With no tab shown
// the selection stays. No command is sent to the window.
void LTabbedToolBarPrivate::SkipHiddenCurrentTab() {
    const int n = TabCount();
    if (n <= 0 || currentTab < 0 || currentTab >= n || !tabs[static_cast<std::size_t>(currentTab)].hidden) return;
    for (int t = currentTab + 1; t < n; ++t)
        if (!tabs[static_cast<std::size_t>(t)].hidden) {
            currentTab = t;
            return;
        }
    for (int t = currentTab - 1; t >= 0; --t)
        if (!tabs[static_cast<std::size_t>(t)].hidden) {
            currentTab = t;
            return;
        }
}

void LTabbedToolBarPrivate::UpdateToolBarSizes() {
    const double s = Scale();
    tabRowHeight = static_cast<int>(26 * s);
    buttonRowHeight = static_cast<int>(32 * s + static_cast<int>(26 * s) + 1);
    tabTopInset = static_cast<int>(2 * s);
    tabBodyHeight = tabRowHeight - tabTopInset;
    minTabWidth = static_cast<int>(74 * s);
    tabGap = static_cast<int>(4 * s);
}

// ---------------------------------------------------------------------------------------------
// Tabs

int LTabbedToolBarPrivate::TabWidth(int t) const {
    const LTabbedToolBarTabInternal& tab = tabs[static_cast<std::size_t>(t)];
    const int text = static_cast<int>(std::ceil(measure->TextWidth(true, tab.name)));
    // At scale 1 with 8-pixel characters, a name 50 pixels wide gives max(74, 58) + 2 * 3 = 80.
    // The trim comes off last, so the answer depends on what FitTabs has stored.
    return std::max(minTabWidth, text + static_cast<int>(8 * Scale())) + 2 * MapX(0.4f) - tab.trim;
}

int LTabbedToolBarPrivate::TabsWidth() const {
    int total = 0;
    const int n = TabCount();
    for (int t = 0; t < n; ++t) {
        if (tabs[static_cast<std::size_t>(t)].hidden) continue;
        total += TabWidth(t);
        // The gap is left out only for the last index. A shown tab with nothing but hidden ones
        // after it still brings its gap.
        if (t + 1 < n) total += tabGap;
    }
    return total;
}

// Shortens tabs from the last towards the first until the row fits, then sets their positions from
// the left. Hidden tabs are passed over and keep their old position.
void LTabbedToolBarPrivate::FitTabs(int controlWidth) {
    const int n = TabCount();
    // Old trims must go first: TabWidth subtracts them, and the excess would otherwise be measured
    // on tabs already shortened.
    for (int t = 0; t < n; ++t) tabs[static_cast<std::size_t>(t)].trim = 0;
    int excess = TabsWidth() - TabAreaEnd(controlWidth);
    for (int t = n - 1; t >= 0 && excess > 0; --t) {
        LTabbedToolBarTabInternal& tab = tabs[static_cast<std::size_t>(t)];
        if (tab.hidden || tab.name.empty()) continue;
        const int text = static_cast<int>(std::ceil(measure->TextWidth(true, tab.name)));
        // A name is never cut below its text and 8 pixels.
        tab.trim = std::max(0, std::min(excess, TabWidth(t) - 8 - text));
        // What this tab can't give up passes to the one on its left. A tab 80 wide with 50 pixels
        // of text gives at most 80 - 8 - 50 = 22, so of an excess of 30, 8 remain.
        excess -= tab.trim;
    }
    int end = -1;  // the right edge of the nearest earlier tab shown
    for (int t = 0; t < n; ++t) {
        LTabbedToolBarTabInternal& tab = tabs[static_cast<std::size_t>(t)];
        if (tab.hidden) continue;
        tab.width = TabWidth(t);
        tab.x = end < 0 ? tabGap : end + tabGap;
        end = tab.x + tab.width;
    }
}

// ---------------------------------------------------------------------------------------------
// The button row

void LTabbedToolBarPrivate::MeasureToolbarButton(LToolBarItemInternal& item, bool fromLeft, int& pos, int top,
                                                 int height) const {
    // A hidden item takes no room and keeps the place and size it last had. For the others pos is
    // a running edge: the left edge of the next item when going right, the right edge when going
    // left.
    if (item.hidden) return;
    item.y = top;
    item.height = height;
    const double s = Scale();
    int w = 0;
    if (item.IsSeparatorOrSpace()) {
        w = static_cast<int>(10 * s);
    } else if (item.chevron) {
        w = static_cast<int>(22 * s);
        // The chevron is placed from the right, whichever direction the caller asked for.
        fromLeft = false;
    } else {
        const int tw = static_cast<int>(std::ceil(measure->TextWidth(false, item.caption)));
        // Room for the text and two units, or for 32 scaled pixels and four units, whichever is
        // larger. With 8-pixel characters at scale 1, a 60-pixel caption gives max(76, 64) = 76
        // and a 30-pixel one 64.
        const int base = std::max(tw + MapX(2), static_cast<int>(32 * s) + MapX(4));
        const int arrow = MapX(1.875f);
        // With that 30-pixel caption the minimum left 64 - 46 = 18 pixels spare. The arrow adds 15
        // and the 18 are taken back, giving 61. The 60-pixel caption has nothing spare and becomes
        // 76 + 15 = 91.
        if (item.Is(LToolBar::kMaskSplit))
            // Takes back up to 2.5 character units of the room the minimum width left.
            w = base + arrow - std::max(0, std::min(MapX(2.5f), base - (tw + MapX(2))));
        else if (item.Is(LToolBar::kMaskWhole))
            w = base + arrow;
        else
            w = base;
    }
    item.width = w;
    if (fromLeft) {
        item.x = pos;
        pos += w;
    } else {
        pos -= w;
        item.x = pos;
    }
}

// Places the current tab's items and decides which are drawn. The left group runs from the left
// edge to the first flexible space, the rest hangs from the right edge, and left buttons that
// don't fit are marked for the chevron menu. The steps depend on each other's positions, so their
// order matters.
void LTabbedToolBarPrivate::LayoutButtonRow(int controlWidth) {
    LTabbedToolBarTabInternal* tab = CurrentTab();
    if (!tab || tab->items.empty()) return;
    auto& items = tab->items;
    const int n = static_cast<int>(items.size());
    LToolBarItemInternal& chevron = items.back();
    const int top = ButtonRowTop();

    // 1.
    chevron.hidden = true;

    // 2. Separators: one between groups of visible buttons, none at either end.
    bool sawButton = false;
    // The index of the leftmost separator or space kept by the pass below, or -1.
    int lowestKept = -1;
    for (int i = n - 1; i >= 0; --i) {
        LToolBarItemInternal& item = items[static_cast<std::size_t>(i)];
        if (item.IsSeparatorOrSpace()) {
            if (sawButton) {
                // Shown again here because an earlier layout may have hidden it while its
                // neighbours were hidden.
                item.hidden = false;
                sawButton = false;
                lowestKept = i;
            } else if (item.Is(LToolBar::kMaskSeparator)) {
                // A second separator in a row, or one with no button to its right, is hidden. A
                // flexible space in that position is left as it is, since it still divides the
                // row.
                item.hidden = true;
            }
        } else if (!item.hidden) {
            sawButton = true;
        }
    }
    // The pass from the right knows only that a button follows. For separator, A, separator,
    // separator, B it keeps the first and the last separator; this check finds no button before
    // the first and hides it, leaving A, separator, B.
    if (lowestKept >= 0) {
        bool before = false;
        for (int i = 0; i < lowestKept && !before; ++i) {
            const LToolBarItemInternal& item = items[static_cast<std::size_t>(i)];
            before = !item.hidden && !item.IsSeparatorOrSpace();
        }
        if (!before) items[static_cast<std::size_t>(lowestKept)].hidden = true;
    }

    // 3. The left group, up to and including the first flexible space.
    int pos = 0;
    // The index of the flexible space that ends the left group. If there is none it stays -1, and
    // step 4 places the whole row again from the right edge.
    int c = -1;
    for (int i = 0; i < n; ++i) {
        LToolBarItemInternal& item = items[static_cast<std::size_t>(i)];
        MeasureToolbarButton(item, true, pos, top, buttonRowHeight - 2);
        if (item.Is(LToolBar::kMaskSpace)) {
            c = i;
            break;
        }
    }

    // 4. The right group, from the right edge.
    pos = controlWidth - 1;
    // Runs from the last item back, because each one is put to the left of the one before; the
    // items still read in table order.
    for (int i = n - 1; i > c; --i) MeasureToolbarButton(items[static_cast<std::size_t>(i)], false, pos, top, buttonRowHeight);

    // 5. Where the chevron would go: just left of the right group.
    chevron.hidden = false;
    // Made visible just for the measurement, since MeasureToolbarButton ignores hidden items.
    // Steps 6 and 7 use the resulting x even while the chevron is hidden.
    MeasureToolbarButton(chevron, false, pos, top, buttonRowHeight);
    chevron.hidden = true;

    // 6. Overflow: the left group reaches the right group, so the chevron takes the right edge.
    if (c >= 0) {
        const LToolBarItemInternal* first = nullptr;
        for (int i = c + 1; i < n && !first; ++i) {
            const LToolBarItemInternal& item = items[static_cast<std::size_t>(i)];
            if (!item.hidden || item.chevron) first = &item;
        }
        // The space's x is where the left group ends. At scale 1, with a width of 400 and nothing
        // but the chevron on the right, the chevron would start at 399 - 22 = 377, so a left group
        // ending at 377 or beyond overflows.
        if (first && items[static_cast<std::size_t>(c)].x >= first->x) {
            chevron.hidden = false;
            pos = controlWidth - 1;
            // Placed anew with the chevron visible: as the last item it now takes the right edge,
            // and the other items of the right group move left by its width.
            for (int i = n - 1; i > c; --i)
                MeasureToolbarButton(items[static_cast<std::size_t>(i)], false, pos, top, buttonRowHeight);
        }
    }

    // 7.
    int limit = 0;
    for (int i = c + 1; i < n; ++i) {
        const LToolBarItemInternal& item = items[static_cast<std::size_t>(i)];
        // The chevron counts here even when hidden, so the room it would need stays clear of left
        // buttons.
        if (item.chevron || !item.hidden) {
            limit = item.x;
            break;
        }
    }

    // 8. What is drawn; the rest goes into the chevron menu.
    for (int i = n - 1; i >= 0; --i) {
        LToolBarItemInternal& item = items[static_cast<std::size_t>(i)];
        // The right group is drawn whenever it isn't hidden; a left item must end before the
        // limit. With a limit of 377, a button at 300 that is 76 wide ends at 376 and is drawn,
        // while one 77 wide goes to the menu.
        const bool drawn = !item.hidden && (i > c || c == n - 1 || item.x + item.width < limit);
        item.drawn = drawn;
        if (drawn) {
            // shown means a button that is really in the row. Separators never get it, and the
            // chevron menu, the bubble tips and the accessible items rely on that.
            item.shown = !item.IsSeparatorOrSpace();
        } else {
            item.shown = false;
            // A button that drops out of the row loses its hover, press and tip marks, so they
            // don't come back with it when the window widens.
            if (!item.hidden) {
                item.tipShown = false;
                item.hot = false;
                item.pressed = false;
            }
        }
    }
}

// Lists what the last layout cut off, so it is right only after LayoutButtonRow has run for the
// current tab. Items hidden by command stay out of the menu as well.
std::vector<LTabbedToolBarMenuEntry> LTabbedToolBarPrivate::ChevronMenuEntries() const {
    std::vector<LTabbedToolBarMenuEntry> out;
    const LTabbedToolBarTabInternal* tab = CurrentTab();
    if (!tab) return out;
    bool pendingSeparator = false;
    for (const LToolBarItemInternal& item : tab->items) {
        if (item.shown || item.hidden || item.chevron) continue;
        if (item.IsSeparatorOrSpace()) {
            // A separator is remembered, and written only when another entry follows. So the menu
            // neither starts nor ends with one, and several in a row become one: A, separator,
            // separator, B gives A, separator, B.
            pendingSeparator = !out.empty();
            continue;
        }
        if (pendingSeparator) {
            LTabbedToolBarMenuEntry separator;
            separator.separator = true;
            out.push_back(separator);
        }
        pendingSeparator = false;
        LTabbedToolBarMenuEntry e;
        const bool split = item.Is(LToolBar::kMaskSplit);
        // A menu entry has no arrow to click, so a split button appears there with its dropdown
        // command and dots after the caption.
        e.command = split ? item.dropdownCommand : item.command;
        e.text = split ? item.caption + "..." : item.caption;
        e.checked = item.checked;
        e.hasShortcut = item.hasShortcut;
        e.shortcut = item.shortcut;
        out.push_back(e);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Screen readers

std::vector<platform::ui::AccessibleItem> LTabbedToolBarPrivate::AccessibleItems() const {
    using platform::ui::AccessibleItem;
    using platform::ui::AccessibleRole;
    std::vector<AccessibleItem> out;
    const double s = Scale();
    // The layout is in device pixels, while these frames are given unscaled: at scale 2, x 100
    // becomes 50.
    const auto frame = [s](int x, int y, int w, int h) { return platform::ui::Rect{x / s, y / s, w / s, h / s}; };
    // The press callbacks run later and change the toolbar, hence the cast. They hold a bare
    // pointer, so they mustn't be called once this object is gone.
    auto* self = const_cast<LTabbedToolBarPrivate*>(this);
    if (showTabs) {
        for (int t = 0; t < TabCount(); ++t) {
            const LTabbedToolBarTabInternal& tab = tabs[static_cast<std::size_t>(t)];
            if (tab.hidden) continue;
            AccessibleItem item;
            item.role = AccessibleRole::PageTab;
            item.name = tab.name;
            item.frame = frame(tab.x, tabTopInset, tab.width, tabBodyHeight);
            item.pressed = t == currentTab;
            item.press = [self, t] { self->TabToolBarUpdate(t); };
            out.push_back(std::move(item));
        }
    }
    if (const LTabbedToolBarTabInternal* tab = CurrentTab())
        for (const LToolBarItemInternal& button : tab->items) {
            // What the row shows; the buttons cut off are in the chevron's menu.
            if (!button.shown || button.hidden || button.IsSeparatorOrSpace()) continue;
            AccessibleItem item;
            item.role = button.Is(LToolBar::kMaskCheckable) ? AccessibleRole::ToggleButton : AccessibleRole::PushButton;
            // AddTabs gives the chevron no caption, so its tooltip serves as the name.
            item.name = button.chevron ? button.tooltip : button.caption;
            item.description = button.tooltip;
            item.frame = frame(button.x, button.y, button.width, button.height);
            item.enabled = !button.disabled;
            item.pressed = button.checked;
            // Captures the command and not the item, because the row may have been laid out again
            // by the time of the press. PressItem then looks for the button where it is now.
            item.press = [self, command = button.command, chevron = button.chevron] { self->PressItem(command, chevron); };
            out.push_back(std::move(item));
        }
    if (showTabs) {
        AccessibleItem help;
        help.name = "Help";
        help.frame = frame(helpX, helpY, IconSize(), IconSize());
        help.press = [self] { self->RunHelp(); };
        out.push_back(std::move(help));
    }
    return out;
}

// Turns a screen reader's press into a click at the button's present place, so it takes the same
// path as the mouse. A button that is hidden or cut off is not pressed. The chevron is matched by
// its flag alone.
void LTabbedToolBarPrivate::PressItem(int command, bool chevron) {
    const LTabbedToolBarTabInternal* tab = CurrentTab();
    if (!tab) return;
    for (const LToolBarItemInternal& button : tab->items)
        if (button.shown && !button.hidden && button.chevron == chevron && (chevron || button.command == command)) {
            // A click in the button's middle, clear of a split button's arrow.
            const int x = button.x + button.width / 4, y = button.y + button.height / 2;
            // The point is worked out before the press and the loop ends after the release, so no
            // item is read here once a command may have changed the row.
            PressAt(x, y);
            ReleaseAt(x, y);
            return;
        }
}

// ---------------------------------------------------------------------------------------------
// Window effects

bool LTabbedToolBarPrivate::HasWindow() const { return window && window->IsWindowValid(); }

void LTabbedToolBarPrivate::SendToWindow(int command) {
    if (HasWindow()) window->SendCommand(command);
}

void LTabbedToolBarPrivate::PostToWindow(int command) {
    if (HasWindow()) window->PostCommand(command);
}

void LTabbedToolBarPrivate::Repaint() { Update(); }

void LTabbedToolBarPrivate::RepaintRect(int x, int y, int w, int h) { Update(x, y, w, h); }

// The text is kept even without a window, where there is no tool to update.
void LTabbedToolBarPrivate::SetToolTip(const std::string& text) {
    toolTipText = text;
    if (HasWindow()) window->UpdateTool(toolTip, controlId, text.c_str(), nullptr, nullptr, 0);
}

void LTabbedToolBarPrivate::RunHelp() {
    if (HasWindow()) window->CmHelp();
}

void LTabbedToolBarPrivate::CaptureMouse() { SetCapture(); }

void LTabbedToolBarPrivate::ReleaseMouse() { ReleaseCapture(); }

// Goes by the capture and not by the state of the mouse: a button counts as down for as long as
// this control holds the capture.
bool LTabbedToolBarPrivate::MouseButtonDown() const { return HoldsCapture(); }

bool LTabbedToolBarPrivate::HoldsCapture() const { return IsCaptured(); }

// TabbedToolBarLayout sets paintedWidth, and that width takes precedence. Until it is positive,
// the control's own width is used.
int LTabbedToolBarPrivate::ControlWidth() const { return paintedWidth > 0 ? paintedWidth : width; }

void LTabbedToolBarPrivate::ShareLinkBarShow() {
    shareWanted = true;
    shareLinkBar.visible = true;
    shareLinkBar.menu.EnableMenuItem(kCmShareHide, true);
    shareLinkBar.menu.EnableMenuItem(kCmShareShow, false);
    UpdateShareLinkBar();
}

void LTabbedToolBarPrivate::ShareLinkBarHide() {
    shareWanted = false;
    shareLinkBar.visible = false;
    shareLinkBar.menu.EnableMenuItem(kCmShareHide, false);
    shareLinkBar.menu.EnableMenuItem(kCmShareShow, true);
    UpdateShareLinkBar();
}

void LTabbedToolBarPrivate::UpdateShareLinkBar() {
    // The bar has no control until its Init has run, and so no place that could be repainted.
    if (!shareLinkBar.control) return;
    RepaintRect(shareLinkBar.right - shareLinkBar.width, shareLinkBar.top, shareLinkBar.width, IconSize());
}

// ---------------------------------------------------------------------------------------------
// Bubble tips and bounds

void LTabbedToolBarPrivate::BubbleTipRun(int command, const char* text) {
    const LTabbedToolBarTabInternal* tab = CurrentTab();
    if (!tab || !HasWindow()) return;
    const LToolBarItemInternal* match = nullptr;
    for (const LToolBarItemInternal& item : tab->items)
        if (item.command == command && !item.chevron) {
            match = &item;
            break;
        }
    // A hidden command gets no tip. One that was cut off gets its tip at the chevron, whose menu
    // contains it.
    if (!match || match->hidden) return;
    if (match->shown) {
        DisplayBubbleTipOnTabItem(*match, text);
        return;
    }
    // The list can't be empty here, because match points into it.
    const LToolBarItemInternal& chevron = tab->items.back();
    if (chevron.shown && !chevron.hidden) DisplayBubbleTipOnTabItem(chevron, text);
}

void LTabbedToolBarPrivate::DisplayBubbleTipOnTabItem(const LToolBarItemInternal& item, const char* text) {
    int sx = 0, sy = 0;
    ControlScreenPosition(sx, sy);
    // Keeps the tip's anchor inside the control when a button reaches the right edge. With 8-pixel
    // characters the margin is 10, so a control at 100 that is 400 wide gives a limit of 490.
    const int edge = sx + ControlWidth() - static_cast<int>(1.25 * measure->CharWidth() + 0.5);
    const int ax = std::min(sx + item.x + item.width / 2, edge);
    const int ay = sy + ButtonRowTop() + buttonRowHeight;
    ShowBubbleTipAt(text, ax, ay);
}

void LTabbedToolBarPrivate::ShowBubbleTipAt(const char* text, int x, int y) {
    if (!HasWindow()) return;
    // Hides the previous tip first, so that the new one replaces it.
    window->BubbleTipHide();
    window->BubbleTipShowAbsolute(text, x, y, 0, nullptr, false);
}

// Without a window or a paint view the position is 0, 0.
void LTabbedToolBarPrivate::ControlScreenPosition(int& x, int& y) const {
    x = y = 0;
    if (HasWindow() && GetPaintView()) window->_GetControlAbsoluteScreenPositionPixels(GetPaintView(), x, y);
}

// Gives the place of a command's button in the current tab. It doesn't ask whether the button is
// drawn: a hidden or cut-off one answers with the place it was last given. On failure the
// arguments keep their values.
bool LTabbedToolBarPrivate::GetControlBounds(int command, int& x, int& y, int& w, int& h) const {
    const LTabbedToolBarTabInternal* tab = CurrentTab();
    if (!HasWindow() || !tab) return false;
    for (const LToolBarItemInternal& item : tab->items) {
        if (item.command != command || item.chevron) continue;
        x = item.x + static_cast<int>(Scale());
        int top = 0;
        // The view's frame is in unscaled units, so its top is multiplied into pixels before the
        // button row's offset is added.
        if (GetPaintView()) top = static_cast<int>(std::lround(GetPaintView()->FrameInWindow().y * Scale()));
        y = top + ButtonRowTop();
        w = item.width;
        h = buttonRowHeight;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The facade

LTabbedToolBar::LTabbedToolBar() : priv(new LTabbedToolBarPrivate(this)) {}

// Takes over a ready-made private part and points it back at this facade. A null one is accepted;
// the methods below check for it.
LTabbedToolBar::LTabbedToolBar(std::unique_ptr<LTabbedToolBarPrivate> p) : priv(std::move(p)) {
    if (priv) priv->owner = this;
}

LTabbedToolBar::~LTabbedToolBar() = default;

// The order matters. The window comes before the sizes and the share bar, which need its scale and
// character size, and the tabs come before the shortcuts, which are written into their items.
// Without a native window the model is still built, but no paint control is attached.
void LTabbedToolBar::InitCommon(LWindow& window, const LTabbedToolBarTab* tabs, const LKeyToCommandMap* keys,
                                unsigned long keyCount, int controlId) {
    if (!priv) return;
    LTabbedToolBarPrivate& p = *priv;
    p.owner = this;
    p.controlId = controlId;
    p.window = &window;
    p.UpdateToolBarSizes();
    p.AddTabs(tabs);
    // A control the window already has under this number is used as it is; otherwise one is added.
    if (window.hWnd && !window.GetControlHandle(controlId)) window.AddPaintControl(controlId);
    if (window.hWnd) {
        p.Init(window, controlId);
        p.DescribeAccessibleChildren(platform::ui::AccessibleRole::ToolBar, "Toolbar");
    }
    p.shareLinkBar.Init(p);
    if (keys) p.InitShortCutKeys(keys, keyCount);
}

void LTabbedToolBar::TabbedToolBarInit(LWindow& window, const LTabbedToolBarTab* tabs, const LKeyToCommandMap* keys,
                                       unsigned long keyCount, int controlId) {
    InitCommon(window, tabs, keys, keyCount, controlId);
}

void LTabbedToolBar::TabbedToolBarInit(LWindow& window, int tabId, const LToolBar::ToolBarItem* items,
                                       unsigned long count, const LKeyToCommandMap* keys, unsigned long keyCount,
                                       int controlId) {
    if (!priv) return;
    priv->showTabs = false;
    // A single tab followed by an empty row, the nameless end that AddTabs looks for. The table
    // can be local because AddTabs copies what it needs.
    const LTabbedToolBarTab table[2] = {{tabId, "Toolbar", items, static_cast<std::int32_t>(count)}, {}};
    InitCommon(window, table, keys, keyCount, controlId);
    // Has to follow InitCommon, which builds the menu whose two entries this call switches.
    priv->ShareLinkBarHide();
}

void LTabbedToolBar::ShareLinkBarHide() {
    if (priv) priv->ShareLinkBarHide();
}

void LTabbedToolBar::HideToolBarItem(int command, bool hide) {
    if (!priv) return;
    LTabbedToolBarPrivate& p = *priv;
    // GetCommandIndex moves t to the tab where it found the command, and the increment continues
    // from the next tab. The loop thus reaches the first matching item of each tab that has one.
    for (int t = 0, i = 0; p.GetCommandIndex(command, t, i); ++t) {
        LToolBarItemInternal& item = p.tabs[static_cast<std::size_t>(t)].items[static_cast<std::size_t>(i)];
        if (item.hidden != hide) {
            item.hidden = hide;
            if (t == p.currentTab) p.RepaintRect(item.x, item.y, item.width, item.height);
        }
    }
    // Hiding or showing an item shifts its neighbours, so its own rectangle isn't enough.
    p.Repaint();
}

void LTabbedToolBar::EnableToolBarItem(int command, bool enable) {
    if (!priv) return;
    LTabbedToolBarPrivate& p = *priv;
    for (int t = 0, i = 0; p.GetCommandIndex(command, t, i); ++t) {
        LToolBarItemInternal& item = p.tabs[static_cast<std::size_t>(t)].items[static_cast<std::size_t>(i)];
        // The two flags have opposite senses, so being equal means that the state has to change.
        if (item.disabled == enable) {
            item.disabled = !enable;
            if (t == p.currentTab) p.RepaintRect(item.x, item.y, item.width, item.height);
        }
    }
}

// The first match in tab order answers for the command. An unknown command counts as disabled.
bool LTabbedToolBar::IsToolBarItemEnabled(int command) const {
    if (!priv) return false;
    int t = 0, i = 0;
    if (!priv->GetCommandIndex(command, t, i)) return false;
    return !priv->tabs[static_cast<std::size_t>(t)].items[static_cast<std::size_t>(i)].disabled;
}

// Applies the check in each tab that has the command, but gives up at the first match that isn't
// checkable.
void LTabbedToolBar::SetToolBarItemCheck(int command, bool check) {
    if (!priv) return;
    LTabbedToolBarPrivate& p = *priv;
    for (int t = 0, i = 0; p.GetCommandIndex(command, t, i); ++t) {
        auto& items = p.tabs[static_cast<std::size_t>(t)].items;
        LToolBarItemInternal& item = items[static_cast<std::size_t>(i)];
        if (!item.Is(LToolBar::kMaskCheckable)) return;
        const bool exclusive = item.Is(LToolBar::kMaskExclusive);
        // An exclusive button is unchecked only by checking another one.
        if (exclusive && !check) return;
        if (item.checked == check) continue;
        if (exclusive) {
            // The exclusive items of one tab form a single group, whatever separators lie between
            // them. One unchecking is enough, since checking through here leaves at most one of
            // them checked.
            for (LToolBarItemInternal& other : items)
                if (&other != &item && other.checked && other.Is(LToolBar::kMaskExclusive)) {
                    other.checked = false;
                    break;
                }
            item.checked = true;
            // Two buttons may have changed, so the whole control is repainted and not just this
            // item.
            p.Repaint();
        } else {
            item.checked = check;
            if (t == p.currentTab) p.RepaintRect(item.x, item.y, item.width, item.height);
        }
    }
}

bool LTabbedToolBar::IsToolBarItemChecked(int command) const {
    if (!priv) return false;
    int t = 0, i = 0;
    if (!priv->GetCommandIndex(command, t, i)) return false;
    return priv->tabs[static_cast<std::size_t>(t)].items[static_cast<std::size_t>(i)].checked;
}

void LTabbedToolBar::SetToolBarItemImage(int command, int imageId) {
    if (!priv) return;
    LTabbedToolBarPrivate& p = *priv;
    for (int t = 0, i = 0; p.GetCommandIndex(command, t, i); ++t) {
        LToolBarItemInternal& item = p.tabs[static_cast<std::size_t>(t)].items[static_cast<std::size_t>(i)];
        // Narrowed before the comparison, because the stored number has only 16 bits; a larger
        // number would otherwise look new each time.
        const auto id = static_cast<std::int16_t>(imageId & 0xFFFF);
        if (item.imageId != id) {
            item.imageId = id;
            item.imageLoaded = false;  // loads again on the next paint
        }
    }
    p.Repaint();
}

// Unlike the setters above, this reaches each matching item, even several in one tab. The command
// set here is what a split button sends from the chevron menu.
void LTabbedToolBar::HandleToolBarItemDropdown(int command, int dropdownCommand) {
    if (!priv) return;
    for (LTabbedToolBarTabInternal& tab : priv->tabs)
        for (LToolBarItemInternal& item : tab.items)
            if (item.command == command && !item.chevron) item.dropdownCommand = dropdownCommand;
}

void LTabbedToolBar::SetTabToolBarCurSel(int tab) {
    if (!priv) return;
    // Index 0 is the hidden File entry that AddTabs puts in front, so it can't be selected from
    // here; the call then just repaints.
    if (tab != 0) priv->TabToolBarUpdate(tab);
    priv->Repaint();
}

int LTabbedToolBar::GetTabToolBarCurSel() const { return priv ? priv->currentTab : 0; }

void LTabbedToolBar::TabbedToolBarBubbleTipRun(int command, const char* text, const char*) {
    if (priv) priv->BubbleTipRun(command, text);
}

bool LTabbedToolBar::GetTabbedToolBarControlBounds(int command, int& x, int& y, int& w, int& h) const {
    return priv && priv->GetControlBounds(command, x, y, w, h);
}

// Puts the toolbar at y across the given width and moves y down by its height, so the caller can
// place the next control there.
void LTabbedToolBar::TabbedToolBarLayout(int& y, int& width, int&) {
    if (!priv) return;
    LTabbedToolBarPrivate& p = *priv;
    // The sizes are taken again before the height is asked for, as the window's scale may differ
    // from the last time.
    p.UpdateToolBarSizes();
    const int h = p.ControlHeight();
    if (p.window && p.window->hWnd) p.window->MoveControlPixels(p.controlId, 0, y, width, h);
    // Recorded here so that ControlWidth answers with the new width straight away.
    p.paintedWidth = width;
    y += h;
    p.Repaint();
    p.UpdateShareLinkBar();
}
