// The main menu bar: tables of rows into menus, operations by command, key equivalents and the
// painted strip of titles.
#include <llib/ui/menus/lmainmenu.h>

#include <llib/system/lmacsystem.h>
#include <llib/graphics/lguiimage.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>

using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::Rect;
using platform::ui::View;

// Nesting depth while LMenuAddItems fills submenus from a table. At 0 LMenuAdd takes a titled row
// for a top-level menu and replaces the one of the same title, so each raise needs its matching
// decrease.
int iChild = 0;

namespace {

// The key equivalents of a menu's own items, by command.
const char kMenuShortcutsKey = 0;
using ShortcutMap = std::map<int, LKey>;

// The map is attached to the menu, which shares its ownership, so the pointer returned is borrowed
// and must not outlive the menu. Without `make` a menu that has no shortcuts yet gives null.
ShortcutMap* Shortcuts(Menu* menu, bool make) {
    if (!menu) return nullptr;
    auto held = std::static_pointer_cast<ShortcutMap>(menu->GetObject(&kMenuShortcutsKey));
    if (!held && make) {
        held = std::make_shared<ShortcutMap>();
        menu->SetObject(&kMenuShortcutsKey, held);
    }
    return held.get();
}

std::string Prepared(const char* title) {
    char out[260];
    LPrepareForMenuItem(out, title ? title : "");
    return out;
}

// The submenu of the direct item titled `title`, or null.
Menu* SubmenuTitled(Menu* menu, const std::string& title) {
    if (!menu) return nullptr;
    for (int i = 0; i < menu->ItemCount(); ++i) {
        MenuItem* item = menu->ItemAt(i);
        // Titles are compared as stored in the items, so the caller must pass a title that has
        // gone through Prepared.
        if (item->Submenu() && item->Title() == title) return item->Submenu();
    }
    return nullptr;
}

// Removes the direct item that carries the submenu.
void RemoveSubmenu(Menu* menu, Menu* submenu) {
    if (!menu || !submenu) return;
    for (int i = 0; i < menu->ItemCount(); ++i)
        if (menu->ItemAt(i)->Submenu() == submenu) {
            // Removing shifts the later items down, so the loop stops at once; a submenu hangs on
            // one item.
            menu->RemoveItemAt(i);
            return;
        }
}

const LKeyToCommandMap* KeyRow(int command, const LKeyToCommandMap* keys, unsigned long keyCount) {
    for (unsigned long i = 0; keys && i < keyCount; ++i)
        if (keys[i].command == command) return &keys[i];
    return nullptr;
}

// Every item with the command: depth first through the menu and its submenus.
std::vector<MenuItem*> ItemsWith(Menu* menu, int command) {
    std::vector<MenuItem*> items;
    LCocoaMenuImpl::findItems(menu, command, items);
    return items;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Key equivalents

LKey LMenuShortcutKey(LKey key) {
    // Puts a key into the form in which shortcuts are stored and compared. Bits 16 to 23 are
    // dropped unless they belong to the modifier mask, and an ASCII small letter becomes its
    // capital: 0x61 turns into 0x41, so "a" and "A" match with the same modifiers.
    std::uint64_t v = key.value & (0xFF00FFFFull | LKey::kModifierMask);
    const std::uint64_t c = v & 0xFFFF;
    if (c < 128 && std::islower(static_cast<int>(c))) v = (v & ~0xFFFFull) | static_cast<std::uint64_t>(std::toupper(static_cast<int>(c)));
    return LKey(v);
}

// Sets the shortcut on every item with the command, at all levels. Each menu's map holds its own
// items only, and LMenuFindShortcut relies on that. A command of -1 is refused because the items
// that carry submenus have that tag.
void LMenuSetItemShortcut(Menu* menu, int command, LKey key) {
    if (!menu || command == -1) return;
    for (int i = 0; i < menu->ItemCount(); ++i) {
        MenuItem* item = menu->ItemAt(i);
        if (!item->IsSeparator() && item->Tag() == command) {
            ShortcutMap* map = Shortcuts(menu, true);
            std::string shown;
            unsigned int modifiers = 0;
            if (key.value && LMenuKeyEquivalent(key, shown, modifiers)) {
                (*map)[command] = LMenuShortcutKey(key);
                item->SetKeyEquivalent(shown, modifiers);
            } else {
                // A zero key, or one that has no menu equivalent, removes the shortcut from both
                // the map and the item, so what is shown and what is matched stay the same.
                map->erase(command);
                item->SetKeyEquivalent(std::string(), 0);
            }
        }
        LMenuSetItemShortcut(item->Submenu(), command, key);
    }
}

LKey LMenuGetItemShortcut(Menu* menu, int command) {
    MenuItem* item = LCocoaMenuImpl::findFirstItem(menu, command);
    if (!item) return LKey();
    // The map to read is that of the menu holding the item, which may be a submenu of the one
    // passed in.
    ShortcutMap* map = Shortcuts(item->ParentMenu(), false);
    if (!map) return LKey();
    auto it = map->find(command);
    return it == map->end() ? LKey() : it->second;
}

// Searches depth first and returns the first match. A hidden or disabled item is skipped along
// with its whole submenu, so disabling the top-level items also silences the shortcuts below them.
MenuItem* LMenuFindShortcut(Menu* menu, LKey key) {
    if (!menu || !key.value) return nullptr;
    const LKey want = LMenuShortcutKey(key);
    ShortcutMap* map = Shortcuts(menu, false);
    for (int i = 0; i < menu->ItemCount(); ++i) {
        MenuItem* item = menu->ItemAt(i);
        if (item->IsSeparator() || item->IsHidden() || !item->IsEnabled()) continue;
        if (platform::ui::Menu* sub = item->Submenu()) {
            if (MenuItem* found = LMenuFindShortcut(sub, key)) return found;
            continue;
        }
        // A menu without a map has no shortcuts of its own, but the loop goes on because its
        // submenus may have some.
        if (!map) continue;
        auto it = map->find(item->Tag());
        if (it != map->end() && it->second == want) return item;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Operations on the bar

void LMainMenu::SetMenuTitle(int command, const char* title) {
    const std::string t = Prepared(title);
    for (MenuItem* item : ItemsWith(Menu(), command)) item->SetTitle(t);
    // The bar paints the titles itself, so a changed one shows only after a repaint. The cast
    // gives null when there is no bar or the main menu is of another kind.
    if (auto* bar = dynamic_cast<LMainMenuBar*>(theMainMenu)) bar->Update();
}

void LMainMenu::SetMenuShortcut(int command, const LKeyToCommandMap* keys, unsigned long keyCount) {
    // A command without a row in the table keeps the shortcut it has.
    if (const LKeyToCommandMap* row = KeyRow(command, keys, keyCount)) LMenuSetItemShortcut(Menu(), command, row->key);
}

void LMainMenu::EnableMenuItem(int command, bool enable) {
    LCocoaMenuImpl::enableItem(Menu(), command, enable);
    if (auto* bar = dynamic_cast<LMainMenuBar*>(theMainMenu)) bar->Update();
}

void LMainMenu::RemoveMenuItem(int command) {
    // The items are collected before the first removal, since removing during the walk would shift
    // the positions being walked. The index is looked up anew each time for the same reason.
    for (MenuItem* item : ItemsWith(Menu(), command))
        if (platform::ui::Menu* parent = item->ParentMenu()) parent->RemoveItemAt(parent->IndexOf(item));
    if (auto* bar = dynamic_cast<LMainMenuBar*>(theMainMenu)) bar->Update();
}

namespace {
// The tooltips of the bar's items, by command (the toolkit's menus show none; kept for the
// windows that ask).
std::map<int, std::string>& ItemTips() {
    static std::map<int, std::string> tips;
    return tips;
}
}  // namespace

void LMainMenu::SetMenuItemToolTipText(int command, const char* text) {
    // A tip is kept only for a command the menu has at this moment, so the items must be added
    // first.
    if (!LCocoaMenuImpl::findFirstItem(Menu(), command)) return;
    ItemTips()[command] = text ? text : "";
}

// Clears the whole range, both ends included, then checks one item. With 10, 12 and 11, items 10
// and 12 end up unchecked and 11 checked. A `checked` of -1 finds no item and leaves the range
// clear.
void LMainMenu::CheckMenuItem(int first, int last, int checked) {
    for (int c = first; c <= last; ++c) LCocoaMenuImpl::checkItem(Menu(), c, false);
    LCocoaMenuImpl::checkItem(Menu(), checked, true);
}

void LMainMenu::CheckMenuRadioItem(int first, int last, int checked) { CheckMenuItem(first, last, checked); }

void LMainMenu::InsertMenuItem(int command, int before, const char* title) {
    // The new item goes into whichever menu holds the first item with the command `before`,
    // directly ahead of it. If there is no such item, nothing is inserted.
    MenuItem* anchor = LCocoaMenuImpl::findFirstItem(Menu(), before);
    platform::ui::Menu* parent = anchor ? anchor->ParentMenu() : nullptr;
    if (!parent) return;
    MenuItem* item = LCocoaMenuImpl::createItem(command, title);
    parent->InsertItem(item, parent->IndexOf(anchor));
    // The menu holds the item now, so the reference from createItem is given up.
    item->Release();
}

void LMainMenu::InsertMenuSeparator(int before, int) {
    MenuItem* anchor = LCocoaMenuImpl::findFirstItem(Menu(), before);
    platform::ui::Menu* parent = anchor ? anchor->ParentMenu() : nullptr;
    if (!parent) return;
    MenuItem* item = MenuItem::CreateSeparator();
    parent->InsertItem(item, parent->IndexOf(anchor));
    item->Release();
}

// ---------------------------------------------------------------------------------------------
// Tables

void LMenuAddItem(LCocoaMenu& menu, int command, const char* text, const LKeyToCommandMap* keys,
                  unsigned long keyCount, int image) {
    if (!menu.menu) return;
    MenuItem* item = LCocoaMenuImpl::addItem(menu.menu, command, text);
    if (!item) return;
    // A row command of -12 stands for command 12, and its key row is looked up under 12 as well.
    const int sent = command < -1 ? -command : command;
    if (command < -1) {
        // The row's command negated: the item sends it, and never shows a picture.
        item->SetTag(sent);
        // For a negative command addItem made an item with tag -1 and no action, so both have to
        // be supplied here, or the item could neither be found nor send anything.
        item->onAction = [](MenuItem& chosen) { LCocoaMenuImpl::handleItemClick(&chosen); };
        image = 0;
    }
    if (const LKeyToCommandMap* row = KeyRow(sent, keys, keyCount)) {
        // An item with a key row is finished here and gets no picture.
        LMenuSetItemShortcut(menu.menu, sent, row->key);
        return;
    }
    if (image > 0) {
        // The picture of the resource named by the id, before the title, at its size in points;
        // the dark look takes its own tint ("<id>-dark") where there is one.
        LGuiJPG picture;
        int w = 0, h = 0;
        const std::string name = std::to_string(image);
        const bool loaded = (LDarkThemeIsEnabledGlobal() && picture.LoadFromResource((name + "-dark").c_str())) ||
                            picture.LoadFromResource(name.c_str());
        if (loaded && picture.GetSize(w, h) && h > 0) {
            // The window supplies the backing scale for the picture: the menu's own window first,
            // then the one associated with it. Without either the scale is 1.
            LWindow* window = menu.pWindow ? menu.pWindow : LCocoaMenuImpl::associatedWindow(menu.menu);
            const double scale = window ? window->GetBackingScaleFactor() : 1;
            item->SetImage(picture.PixelsFor(scale), h);
        }
    }
}

// Adds the row at index, with its whole submenu if it opens one, and returns the index of the next
// row to read. For the rows "File" (-1), "Open" (1), end (-1, no text), "Edit" (-1), the call at 0
// returns 3.
unsigned long LMenuAdd(LCocoaMenu& menu, const LMenuItem* items, unsigned long index, unsigned long count,
                       const LKeyToCommandMap* keys, unsigned long keyCount) {
    // The index moves on even when nothing can be added, so a caller that loops over the result
    // cannot get stuck on a row.
    if (!items || index >= count || !menu.menu) return index + 1;
    const LMenuItem& row = items[index];
    const std::string title = Prepared(row.text);
    // A top-level menu added again replaces the one of the same title.
    if (iChild == 0 && row.text)
        if (platform::ui::Menu* old = SubmenuTitled(LMainMenu::Menu(), title)) RemoveSubmenu(menu.menu, old);
    if (row.command == -1 && row.text) {
        LCocoaMenu sub(false);
        LWindow* window = menu.pWindow ? menu.pWindow : LCocoaMenuImpl::associatedWindow(menu.menu);
        sub.Create(window, row.text);
        MenuItem* holder = MenuItem::Create(title, -1);
        holder->SetSubmenu(sub.menu);
        menu.menu->AddItem(holder);
        holder->Release();
        unsigned long next = index + 1;
        // Takes `next` by reference and leaves it just past the row that ends the submenu, or at
        // count if the table stops first.
        LMenuAddItems(sub, items, next, count, keys, keyCount);
        return next;
    }
    // Rows that fit neither form, such as command 0 with a text, add nothing and are stepped over.
    if (row.text && (row.command > 0 || row.command < -1))
        LMenuAddItem(menu, row.command, row.text, keys, keyCount, row.image);
    else if (row.command == 0 && !row.text)
        LCocoaMenuImpl::addSeparator(menu.menu);
    return index + 1;
}

// Fills one level of a menu. A row of -1 without text ends the level, one of -1 with text opens a
// submenu through LMenuAdd, which calls back here for its rows. The index is shared by all levels,
// so each level resumes where the inner one stopped.
void LMenuAddItems(LCocoaMenu& menu, const LMenuItem* items, unsigned long& index, unsigned long count,
                   const LKeyToCommandMap* keys, unsigned long keyCount) {
    while (items && index < count) {
        const LMenuItem& row = items[index];
        if (row.command == -1 && !row.text) {
            ++index;  // the end of this level
            return;
        }
        if (row.command == -1) {
            // The raised depth keeps an inner submenu from removing a top-level menu that happens
            // to have the same title.
            ++iChild;
            index = LMenuAdd(menu, items, index, count, keys, keyCount);
            --iChild;
            continue;
        }
        if (row.text && (row.command > 0 || row.command < -1))
            LMenuAddItem(menu, row.command, row.text, keys, keyCount, row.image);
        else if (row.command == 0 && !row.text)
            LCocoaMenuImpl::addSeparator(menu.menu);
        ++index;
    }
}

// ---------------------------------------------------------------------------------------------
// The painted bar

namespace {
constexpr double kTitlePadding = 8;  // points on each side of a title
}

LMainMenuBar::LMainMenuBar() = default;

LMainMenuBar::~LMainMenuBar() { Destroy(); }

void LMainMenuBar::Create(LWindow& window) {
    // The control starts with no size; Layout gives it its place. It has to exist before Init
    // binds this object to its id.
    window.AddPaintControl(kIdMainMenuBar, 0, 0, 0, 0, LPaintControlFlags{});
    LPaintControl::Init(window, kIdMainMenuBar);
    DescribeAccessibleChildren(platform::ui::AccessibleRole::MenuBar, "");
    menu.Create(&window, "MainMenu");
    // The bar is published after its menu is made, so the static operations find a menu to work
    // on.
    theMainMenu = this;
    // A modal run that began before the bar existed keeps it disabled.
    if (uRefCount > 0) EnableItems(false);
}

void LMainMenuBar::Destroy() {
    // Another bar may have become the main menu since, and it must keep that role. The pointer is
    // dropped before the menu is released, so that the static operations no longer reach it.
    if (theMainMenu == this) theMainMenu = nullptr;
    menu.Release();
}

void LMainMenuBar::EnableItems(bool enable) {
    // Only the top-level items are touched. That is enough to block the bar, since OpenMenu and
    // LMenuFindShortcut both stop at a disabled item.
    LCocoaMenuImpl::enableItems(menu.menu, enable);
    Update();
}

int LMainMenuBar::BarHeightPixels() const {
    View* v = GetPaintView();
    if (!v) return 0;
    return static_cast<int>(kMainMenuBarHeightPoints * std::max(1.0, LMacWindow::GetBackingScaleFactor(v)));
}

// Places the bar at `top` across the full width and moves `top` down by the bar's height in
// pixels, so the caller can lay out the rest below. Without a window or a view `top` stays as it
// was.
void LMainMenuBar::Layout(int width, int& top) {
    LWindow* window = GetWindow();
    if (!window || !GetPaintView()) return;
    const int h = BarHeightPixels();
    window->MoveControlPixels(kIdMainMenuBar, 0, top, width, h);
    top += h;
}

// Gives one rectangle in points for each item of the bar, in order. Hidden items and separators
// get an empty one, because callers use the same index for rectangle and item.
std::vector<Rect> LMainMenuBar::TitleRects() const {
    std::vector<Rect> rects;
    if (!menu.menu) return rects;
    const platform::draw::Font font = platform::draw::SystemFont();
    double x = 0;
    for (int i = 0; i < menu.menu->ItemCount(); ++i) {
        MenuItem* item = menu.menu->ItemAt(i);
        if (item->IsHidden() || item->IsSeparator()) {
            rects.push_back(Rect{});
            continue;
        }
        // A title 30.2 points wide is rounded up to 31 and padded by 8 on each side, 47 in all, so
        // the next title starts at 47.
        const double w = std::ceil(platform::draw::TextWidth(font, item->Title())) + 2 * kTitlePadding;
        rects.push_back(Rect{x, 0, w, double(kMainMenuBarHeightPoints)});
        x += w;
    }
    return rects;
}

void LMainMenuBar::OpenMenu(int index) {
    LWindow* window = GetWindow();
    View* v = GetPaintView();
    // An openIndex other than -1 means that a menu is already showing, and a second one is not
    // opened over it.
    if (!window || !v || !menu.menu || openIndex != -1) return;
    MenuItem* item = menu.menu->ItemAt(index);
    if (!item || !item->IsEnabled() || item->IsHidden()) return;
    platform::ui::Window* cocoa = LMacWindow::GetCocoaWindow(window->hWnd);
    if (!cocoa) return;
    const std::vector<Rect> rects = TitleRects();
    const Rect in = v->FrameInWindow();
    const Rect content = cocoa->ContentFrame();
    // Adds up the content area's origin, the bar's place in the window and the title's offset:
    // with 100, 0 and 47 the menu opens at x = 147, directly under the bar.
    platform::ui::Point at{content.x + in.x + rects[static_cast<std::size_t>(index)].x,
                           content.y + in.y + v->Frame().h};
    if (platform::ui::Menu* sub = item->Submenu()) {
        // A command chosen in the popup may rebuild the bar and drop this submenu, so a reference
        // is held until Popup has returned.
        sub->Retain();
        // Set around Popup so that the title is painted as open meanwhile; the repaint after the
        // reset takes the highlight away.
        openIndex = index;
        Update();
        sub->Popup(cocoa, at);
        openIndex = -1;
        Update();
        sub->Release();
    } else if (item->Tag() > 0) {
        LCocoaMenuImpl::handleItemClick(item);  // a top-level item that is a command
    }
}

std::vector<platform::ui::AccessibleItem> LMainMenuBar::AccessibleItems() const {
    std::vector<platform::ui::AccessibleItem> out;
    if (!menu.menu) return out;
    const std::vector<Rect> rects = TitleRects();
    // Pressing a title opens a menu and so changes openIndex, which this const method cannot do
    // through its own pointer.
    auto* self = const_cast<LMainMenuBar*>(this);
    for (int i = 0; i < menu.menu->ItemCount() && i < static_cast<int>(rects.size()); ++i) {
        MenuItem* item = menu.menu->ItemAt(i);
        if (item->IsHidden() || item->IsSeparator()) continue;
        platform::ui::AccessibleItem title;
        title.role = item->Submenu() ? platform::ui::AccessibleRole::Menu : platform::ui::AccessibleRole::PushButton;
        title.name = item->Title();
        title.frame = rects[static_cast<std::size_t>(i)];
        title.enabled = item->IsEnabled();
        title.pressed = i == openIndex;
        // The action keeps the bar's address and the item's position, so it must not outlive the
        // bar. OpenMenu checks the item's state again when it runs.
        title.press = [self, i] { self->OpenMenu(i); };
        out.push_back(std::move(title));
    }
    return out;
}

bool LMainMenuBar::OpenFirstMenu() {
    if (!menu.menu || openIndex != -1) return false;
    for (int i = 0; i < menu.menu->ItemCount(); ++i) {
        MenuItem* item = menu.menu->ItemAt(i);
        // Titles that are plain commands are passed over, so this never sends a command; it
        // returns false when no title has a menu to open.
        if (item->IsHidden() || item->IsSeparator() || !item->IsEnabled() || !item->Submenu()) continue;
        OpenMenu(i);
        return true;
    }
    return false;
}

void LMainMenuBar::EvLButtonDown(int x, int) {
    View* v = GetPaintView();
    if (!v) return;
    const double s = std::max(1.0, LMacWindow::GetBackingScaleFactor(v));
    // The click comes in pixels and the title rectangles are in points: x = 100 at scale 2 is 50,
    // which lies in the second title if the first ends at 47.
    const double px = x / s;
    const std::vector<Rect> rects = TitleRects();
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].w > 0 && px >= rects[i].x && px < rects[i].x + rects[i].w) {
            OpenMenu(static_cast<int>(i));
            return;
        }
}

void LMainMenuBar::EvPaint(platform::draw::Context& context, const Rect& dirty) {
    View* v = GetPaintView();
    if (!v || !menu.menu) return;
    const double s = std::max(1.0, LMacWindow::GetBackingScaleFactor(v));
    const Rect f = v->Frame();
    // The dark theme's bar has the status bar's colours: grey 48, its line 32, titles 205 (100 disabled).
    const LWindow* window = GetWindow();
    // Both the global switch and the window's own permission are needed, so one window can keep
    // the light bar while the theme is on.
    const bool dark = LDarkThemeIsEnabledGlobal() && window && window->bDarkThemeAllowed;
    const auto grey = [](int g) { return platform::draw::Color{g / 255.0, g / 255.0, g / 255.0, 1}; };
    context.FillRect(dirty.x, dirty.y, dirty.w, dirty.h, dark ? grey(48) : platform::draw::Color{0.94, 0.94, 0.94, 1});
    // The line is 1 / s points high, exactly one pixel at any scale of 1 or more, and the open
    // title's highlight stops just above it.
    context.FillRect(0, f.h - 1 / s, f.w, 1 / s, dark ? grey(32) : platform::draw::Color{0.75, 0.75, 0.75, 1});
    const platform::draw::Font font = platform::draw::SystemFont();
    // The text is centred and rounded down to a whole point: a bar of 24 and a line of 15 give
    // 4.5, so the text starts at 4.
    const double textTop = std::floor((f.h - platform::draw::TextLineHeight(font, "")) / 2);
    const std::vector<Rect> rects = TitleRects();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].w <= 0) continue;
        MenuItem* item = menu.menu->ItemAt(static_cast<int>(i));
        if (static_cast<int>(i) == openIndex)
            context.FillRect(rects[i].x, 0, rects[i].w, f.h - 1 / s, platform::draw::Color{0.29, 0.56, 0.85, 1});
        const bool on = item->IsEnabled();
        // The open title is white on its highlight whatever its state or theme; the others take
        // their colour from the enabled state and the theme.
        const platform::draw::Color text = static_cast<int>(i) == openIndex ? platform::draw::Color{1, 1, 1, 1}
                                           : on ? (dark ? grey(205) : platform::draw::Color{0, 0, 0, 1})
                                                : (dark ? grey(100) : platform::draw::Color{0.6, 0.6, 0.6, 1});
        context.DrawText(rects[i].x + kTitlePadding, textTop, font, item->Title(), text);
    }
}
