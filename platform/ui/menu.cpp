// Context menus on GTK 3. A menu is a model of items; each time it is shown, a GtkMenu is built
// from it, popped up at a desktop point and destroyed again once it has closed. The chosen item's
// action runs after the toolkit menu is gone, before Popup returns.
#include <platform/runloop.h>
#include <platform/ui.h>

#include "uiprivate.h"

#include <platform/drawcairo.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace platform::ui {

class MenuItemImpl {
public:
    MenuItem* owner = nullptr;
    int refs = 1;
    std::string title;
    int tag = 0;
    bool separator = false;
    bool enabled = true;
    int state = 0;
    bool hidden = false;
    std::string key;  // the shortcut shown, empty for none
    unsigned int keyModifiers = 0;
    std::shared_ptr<const draw::Image> image;
    double imagePoints = 16;
    Menu* submenu = nullptr;
    MenuImpl* parent = nullptr;
    GtkWidget* widget = nullptr;  // the toolkit item while the menu shows
};

class MenuImpl {
public:
    Menu* owner = nullptr;
    int refs = 1;
    std::string title;
    std::vector<MenuItem*> items;
    std::map<const void*, std::intptr_t> values;
    std::map<const void*, std::shared_ptr<void>> objects;
    GtkWidget* shown = nullptr;  // the toolkit menu while it shows (top-level menus only)
};

namespace {

// One showing of a menu: what the toolkit menu holds on to and what was chosen.
struct PopupSession {
    std::vector<MenuItem*> built;  // every item with a toolkit widget, retained
    MenuItem* chosen = nullptr;    // retained
};

struct ItemBinding {
    MenuItem* item;
    PopupSession* session;
};

void OnItemActivate(GtkMenuItem*, gpointer data) {
    auto* b = static_cast<ItemBinding*>(data);
    MenuItemImpl* i = b->item->impl();
    if (i->submenu || i->separator || !i->enabled) return;
    if (b->session->chosen) return;  // one choice per showing
    b->item->Retain();
    b->session->chosen = b->item;
}

// Shows the item's shortcut in its accelerator label (display only: the window's key table acts on
// the key).
void ShowKeyEquivalent(GtkWidget* item, const MenuItemImpl* i) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (!label || !GTK_IS_ACCEL_LABEL(label)) return;
    const gunichar c = g_utf8_get_char_validated(i->key.c_str(), -1);
    const bool one = c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) &&
                     g_utf8_next_char(i->key.c_str()) == i->key.c_str() + i->key.size();
    const guint keyval = one ? gdk_unicode_to_keyval(c) : gdk_keyval_from_name(i->key.c_str());
    unsigned mods = 0;
    if (i->keyModifiers & kModShift) mods |= GDK_SHIFT_MASK;
    if (i->keyModifiers & kModControl) mods |= GDK_CONTROL_MASK;
    if (i->keyModifiers & kModAlt) mods |= GDK_MOD1_MASK;
    if (i->keyModifiers & kModSuper) mods |= GDK_SUPER_MASK;
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval, static_cast<GdkModifierType>(mods));
}

// Puts the item's picture before its title: the title's label moves into a row after it.
void ShowImage(GtkWidget* item, const MenuItemImpl* i) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (!label || !i->image || i->image->Width() < 1 || i->image->Height() < 1) return;
    cairo_surface_t* surface = draw::SurfaceOf(*i->image);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    // Pixels per point: the picture is shown `imagePoints` high.
    const double scale = i->image->Height() / (i->imagePoints > 0 ? i->imagePoints : 16);
    cairo_surface_set_device_scale(surface, scale, scale);
    GtkWidget* picture = gtk_image_new_from_surface(surface);
    cairo_surface_destroy(surface);
    g_object_ref(label);
    gtk_container_remove(GTK_CONTAINER(item), label);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(row), picture, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    g_object_unref(label);
    gtk_widget_show_all(row);
    gtk_container_add(GTK_CONTAINER(item), row);
}

// Builds the toolkit menu of `menu`; with a session, items report their activation to it and
// remember their widgets.
GtkWidget* Build(MenuImpl* menu, PopupSession* session) {
    GtkWidget* gm = gtk_menu_new();
    for (MenuItem* item : menu->items) {
        MenuItemImpl* i = item->impl();
        if (i->hidden) continue;
        GtkWidget* w = nullptr;
        if (i->separator) {
            w = gtk_separator_menu_item_new();
        } else if (i->state) {
            w = gtk_check_menu_item_new_with_label(i->title.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
        } else {
            w = gtk_menu_item_new_with_label(i->title.c_str());
        }
        if (!i->separator) gtk_widget_set_sensitive(w, i->enabled);
        if (!i->separator && !i->key.empty()) ShowKeyEquivalent(w, i);
        if (!i->separator && i->image) ShowImage(w, i);
        if (i->submenu && !i->separator) gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), Build(i->submenu->impl(), session));
        if (session) {
            item->Retain();
            session->built.push_back(item);
            i->widget = w;
            if (!i->separator && !i->submenu)
                g_signal_connect_data(w, "activate", G_CALLBACK(OnItemActivate), new ItemBinding{item, session},
                                      [](gpointer p, GClosure*) { delete static_cast<ItemBinding*>(p); },
                                      GConnectFlags(0));
        }
        gtk_widget_show(w);
        gtk_menu_shell_append(GTK_MENU_SHELL(gm), w);
    }
    return gm;
}

// What the menu asks for is what it gets on the screen; a hidden widget would ask for nothing.
Rect NaturalSize(GtkWidget* gm) {
    gtk_widget_show(gm);
    GtkWidget* top = gtk_widget_get_toplevel(gm);
    GtkRequisition natural{0, 0};
    gtk_widget_get_preferred_size(top ? top : gm, nullptr, &natural);
    return Rect{0, 0, static_cast<double>(natural.width), static_cast<double>(natural.height)};
}

Rect WidgetOnScreen(GtkWidget* w) {
    if (!w || !gtk_widget_get_mapped(w)) return Rect{};
    GtkWidget* top = gtk_widget_get_toplevel(w);
    GdkWindow* g = top ? gtk_widget_get_window(top) : nullptr;
    if (!g) return Rect{};
    int ox = 0, oy = 0, x = 0, y = 0;
    gdk_window_get_origin(g, &ox, &oy);
    if (w != top && !gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y)) return Rect{};
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    if (w == top) {
        a.width = gdk_window_get_width(g);
        a.height = gdk_window_get_height(g);
    }
    return Rect{double(ox + x), double(oy + y), double(a.width), double(a.height)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MenuItem

MenuItem* MenuItem::Create(const std::string& title, int tag) {
    auto* i = new MenuItemImpl;
    i->title = title;
    i->tag = tag;
    auto* item = new MenuItem(i);
    i->owner = item;
    return item;
}

MenuItem* MenuItem::CreateSeparator() {
    MenuItem* item = Create(std::string(), 0);
    item->impl_->separator = true;
    return item;
}

MenuItem::~MenuItem() = default;

void MenuItem::Retain() { ++impl_->refs; }

void MenuItem::Release() {
    if (--impl_->refs > 0) return;
    MenuItemImpl* i = impl_;
    if (i->submenu) i->submenu->Release();
    delete this;
    delete i;
}

bool MenuItem::IsSeparator() const { return impl_->separator; }
std::string MenuItem::Title() const { return impl_->title; }
void MenuItem::SetTitle(const std::string& title) { impl_->title = title; }
int MenuItem::Tag() const { return impl_->tag; }
void MenuItem::SetTag(int tag) { impl_->tag = tag; }
bool MenuItem::IsEnabled() const { return impl_->enabled; }
void MenuItem::SetEnabled(bool enabled) { impl_->enabled = enabled; }
int MenuItem::State() const { return impl_->state; }
void MenuItem::SetState(int state) { impl_->state = state ? 1 : 0; }
bool MenuItem::IsHidden() const { return impl_->hidden; }
void MenuItem::SetHidden(bool hidden) { impl_->hidden = hidden; }
void MenuItem::SetImage(std::shared_ptr<const draw::Image> image, double points) {
    impl_->image = std::move(image);
    impl_->imagePoints = points;
}

std::shared_ptr<const draw::Image> MenuItem::Image() const { return impl_->image; }

void MenuItem::SetKeyEquivalent(const std::string& key, unsigned int modifiers) {
    impl_->key = key;
    impl_->keyModifiers = key.empty() ? 0 : modifiers;
}
std::string MenuItem::KeyEquivalent() const { return impl_->key; }
unsigned int MenuItem::KeyEquivalentModifiers() const { return impl_->keyModifiers; }
Menu* MenuItem::Submenu() const { return impl_->submenu; }

void MenuItem::SetSubmenu(Menu* submenu) {
    if (submenu == impl_->submenu) return;
    if (submenu) submenu->Retain();
    if (impl_->submenu) impl_->submenu->Release();
    impl_->submenu = submenu;
}

Menu* MenuItem::ParentMenu() const { return impl_->parent ? impl_->parent->owner : nullptr; }

// ---------------------------------------------------------------------------------------------
// Menu

Menu* Menu::Create(const std::string& title) {
    auto* i = new MenuImpl;
    i->title = title;
    auto* m = new Menu(i);
    i->owner = m;
    return m;
}

Menu::~Menu() = default;

void Menu::Retain() { ++impl_->refs; }

void Menu::Release() {
    if (--impl_->refs > 0) return;
    MenuImpl* i = impl_;
    RemoveAllItems();
    i->objects.clear();
    delete this;
    delete i;
}

std::string Menu::Title() const { return impl_->title; }
void Menu::SetTitle(const std::string& title) { impl_->title = title; }
int Menu::ItemCount() const { return static_cast<int>(impl_->items.size()); }

MenuItem* Menu::ItemAt(int index) const {
    if (index < 0 || index >= ItemCount()) return nullptr;
    return impl_->items[static_cast<std::size_t>(index)];
}

int Menu::IndexOf(const MenuItem* item) const {
    auto it = std::find(impl_->items.begin(), impl_->items.end(), item);
    return it == impl_->items.end() ? -1 : static_cast<int>(it - impl_->items.begin());
}

void Menu::AddItem(MenuItem* item) { InsertItem(item, ItemCount()); }

void Menu::InsertItem(MenuItem* item, int index) {
    if (!item) return;
    item->Retain();
    if (MenuImpl* old = item->impl()->parent) {
        Menu* m = old->owner;
        m->RemoveItemAt(m->IndexOf(item));
    }
    index = std::clamp(index, 0, ItemCount());
    impl_->items.insert(impl_->items.begin() + index, item);
    item->impl()->parent = impl_;
}

void Menu::RemoveItemAt(int index) {
    MenuItem* item = ItemAt(index);
    if (!item) return;
    impl_->items.erase(impl_->items.begin() + index);
    item->impl()->parent = nullptr;
    item->Release();
}

void Menu::RemoveAllItems() {
    while (ItemCount() > 0) RemoveItemAt(ItemCount() - 1);
}

void Menu::SetValue(const void* key, std::intptr_t value) { impl_->values[key] = value; }

std::intptr_t Menu::GetValue(const void* key) const {
    auto it = impl_->values.find(key);
    return it == impl_->values.end() ? 0 : it->second;
}

void Menu::SetObject(const void* key, std::shared_ptr<void> object) {
    if (object)
        impl_->objects[key] = std::move(object);
    else
        impl_->objects.erase(key);
}

std::shared_ptr<void> Menu::GetObject(const void* key) const {
    auto it = impl_->objects.find(key);
    return it == impl_->objects.end() ? nullptr : it->second;
}

Rect Menu::Size() const {
    if (!Available()) return Rect{};
    GtkWidget* gm = Build(impl_, nullptr);
    g_object_ref_sink(gm);
    Rect size = NaturalSize(gm);
    gtk_widget_destroy(gm);
    g_object_unref(gm);
    return size;
}

bool Menu::Popup(Window* window, Point topLeft) {
    if (!Available() || impl_->shown) return false;
    // A menu without a visible item shows nothing (and nothing could close it).
    if (std::none_of(impl_->items.begin(), impl_->items.end(), [](MenuItem* i) { return !i->impl()->hidden; }))
        return false;
    Retain();
    PopupSession session;
    GtkWidget* gm = Build(impl_, &session);
    g_object_ref_sink(gm);
    // The menu keeps to the point we give it: the caller has kept it on the screen already.
    g_object_set(gm, "anchor-hints", GDK_ANCHOR_SLIDE | GDK_ANCHOR_RESIZE, "menu-type-hint",
                 GDK_WINDOW_TYPE_HINT_POPUP_MENU, nullptr);

    GdkDisplay* display = gdk_display_get_default();
    GtkWidget* top = detail::WindowWidget(window);
    GdkWindow* anchor = top && gtk_widget_get_realized(top) ? gtk_widget_get_window(top) : nullptr;
    if (!anchor) anchor = gdk_screen_get_root_window(gdk_screen_get_default());
    int ox = 0, oy = 0;
    gdk_window_get_origin(anchor, &ox, &oy);
    GdkRectangle rect{static_cast<int>(std::lround(topLeft.x)) - ox, static_cast<int>(std::lround(topLeft.y)) - oy, 1, 1};

    // The menu opens as from a right press at the point, so that it takes the pointer and keys.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(anchor));
    trigger->button.send_event = TRUE;
    trigger->button.time = gtk_get_current_event_time();
    trigger->button.x = rect.x;
    trigger->button.y = rect.y;
    trigger->button.x_root = topLeft.x;
    trigger->button.y_root = topLeft.y;
    trigger->button.button = 3;
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));

    gtk_menu_popup_at_rect(GTK_MENU(gm), anchor, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);

    const bool shown = gtk_widget_get_visible(gm);
    if (shown) {
        impl_->shown = gm;
        // The toolkit hides the menu when it closes, before it activates the chosen item; that
        // activation runs in the same dispatch, so the loop ends with the choice made.
        runloop::RunUntil([gm] { return !gtk_widget_get_visible(gm); }, -1);
        impl_->shown = nullptr;
    }
    for (MenuItem* item : session.built) {
        item->impl()->widget = nullptr;
    }
    gtk_widget_destroy(gm);
    g_object_unref(gm);
    for (MenuItem* item : session.built) item->Release();
    if (MenuItem* chosen = session.chosen) {
        if (chosen->onAction) {
            auto action = chosen->onAction;
            action(*chosen);
        }
        chosen->Release();
    }
    Release();
    return shown;
}

bool Menu::IsShowing() const { return impl_->shown != nullptr; }

void Menu::Cancel() {
    if (impl_->shown) gtk_menu_shell_cancel(GTK_MENU_SHELL(impl_->shown));
}

Rect Menu::ShownFrame() const { return impl_->shown ? WidgetOnScreen(gtk_widget_get_toplevel(impl_->shown)) : Rect{}; }

Rect Menu::ShownItemFrame(int index) const {
    MenuItem* item = ItemAt(index);
    if (!item || !item->impl()->widget) return Rect{};
    return WidgetOnScreen(item->impl()->widget);
}

}  // namespace platform::ui
