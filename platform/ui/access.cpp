// Accessible descriptions of painted views on GTK 3 (see <platform/uiaccess.h>).
//
// A painted view is a fixed container with a window of its own, whose accessible object is a
// plain container: the toolkit has no way to give one instance another role or a value. So the
// description is a child widget of its own class: no window (every pointer and key event still
// goes to the painted view, which owns the window), nothing drawn, never focused, always covering
// the whole view. Its accessible object carries the role and the name, and answers the value
// through ATK's value interface by asking the owner's function each time.
#include <platform/uiaccess.h>

#include "uiprivate.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

namespace {

struct Description {
    platform::ui::AccessibleRole role = platform::ui::AccessibleRole::Slider;
    std::string name;
    std::function<double()> value;
    double minimum = 0;
    double maximum = 0;
    // A view of several controls: what lists them, and their accessible objects as last listed
    // (made the first time a reader asks for them).
    std::function<std::vector<platform::ui::AccessibleItem>()> items;
    std::vector<AtkObject*> children;
    bool built = false;
    guint refresh = 0;  // the queued refresh, 0 none

    ~Description();
};

constexpr const char* kDescriptionKey = "quelor-access-description";
constexpr const char* kElementKey = "quelor-access-element";

AtkRole RoleOf(platform::ui::AccessibleRole role)
{
    using R = platform::ui::AccessibleRole;
    switch (role) {
        case R::Slider: return ATK_ROLE_SLIDER;
        case R::Label: return ATK_ROLE_LABEL;
        case R::PushButton: return ATK_ROLE_PUSH_BUTTON;
        case R::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
        case R::Link: return ATK_ROLE_LINK;
        case R::Menu: return ATK_ROLE_MENU;
        case R::PageTab: return ATK_ROLE_PAGE_TAB;
        case R::MenuBar: return ATK_ROLE_MENU_BAR;
        case R::ToolBar: return ATK_ROLE_TOOL_BAR;
        case R::StatusBar: return ATK_ROLE_STATUSBAR;
        case R::InfoBar: return ATK_ROLE_INFO_BAR;
    }
    return ATK_ROLE_UNKNOWN;
}

// One control of a view of several: its description as last listed, and the element of the view
// while it lasts (null once the view's controls are gone).
struct ItemState {
    platform::ui::AccessibleItem item;
    GtkWidget* element = nullptr;
};

}  // namespace

extern "C" {
typedef struct {
    GtkWidget parent;
} QuelorAccessElement;
typedef struct {
    GtkWidgetClass parent_class;
} QuelorAccessElementClass;
typedef struct {
    GtkWidgetAccessible parent;
} QuelorAccessElementAccessible;
typedef struct {
    GtkWidgetAccessibleClass parent_class;
} QuelorAccessElementAccessibleClass;

static void quelor_access_value_init(AtkValueIface* iface);

G_DEFINE_TYPE_WITH_CODE(QuelorAccessElementAccessible, quelor_access_element_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, quelor_access_value_init))
G_DEFINE_TYPE(QuelorAccessElement, quelor_access_element, GTK_TYPE_WIDGET)

static const Description* DescriptionOfAccessible(gpointer accessible)
{
    GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    return w ? static_cast<const Description*>(g_object_get_data(G_OBJECT(w), kDescriptionKey)) : nullptr;
}

static double CurrentValue(gpointer accessible)
{
    const Description* d = DescriptionOfAccessible(accessible);
    return d && d->value ? d->value() : 0.0;
}

static void quelor_access_get_current_value(AtkValue* obj, GValue* value)
{
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, CurrentValue(obj));
}

static void quelor_access_get_minimum_value(AtkValue* obj, GValue* value)
{
    const Description* d = DescriptionOfAccessible(obj);
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, d ? d->minimum : 0.0);
}

static void quelor_access_get_maximum_value(AtkValue* obj, GValue* value)
{
    const Description* d = DescriptionOfAccessible(obj);
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, d ? d->maximum : 0.0);
}

static void quelor_access_get_value_and_text(AtkValue* obj, gdouble* value, gchar** text)
{
    const double v = CurrentValue(obj);
    if (value) *value = v;
    if (text) *text = g_strdup_printf("%g", v);
}

static AtkRange* quelor_access_get_range(AtkValue* obj)
{
    const Description* d = DescriptionOfAccessible(obj);
    return d ? atk_range_new(d->minimum, d->maximum, nullptr) : nullptr;
}

static void quelor_access_value_init(AtkValueIface* iface)
{
    iface->get_current_value = quelor_access_get_current_value;
    iface->get_minimum_value = quelor_access_get_minimum_value;
    iface->get_maximum_value = quelor_access_get_maximum_value;
    iface->get_value_and_text = quelor_access_get_value_and_text;
    iface->get_range = quelor_access_get_range;
}

static const gchar* quelor_access_element_get_name(AtkObject* obj)
{
    const Description* d = DescriptionOfAccessible(obj);
    return d ? d->name.c_str() : nullptr;
}

static AtkRole quelor_access_element_get_role(AtkObject* obj)
{
    const Description* d = DescriptionOfAccessible(obj);
    return d ? RoleOf(d->role) : ATK_ROLE_UNKNOWN;
}

static void EnsureChildren(GtkWidget* element, Description* d);

static gint quelor_access_element_get_n_children(AtkObject* obj)
{
    GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
    auto* d = w ? static_cast<Description*>(g_object_get_data(G_OBJECT(w), kDescriptionKey)) : nullptr;
    if (!d) return 0;
    EnsureChildren(w, d);
    return static_cast<gint>(d->children.size());
}

static AtkObject* quelor_access_element_ref_child(AtkObject* obj, gint i)
{
    GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
    auto* d = w ? static_cast<Description*>(g_object_get_data(G_OBJECT(w), kDescriptionKey)) : nullptr;
    if (!d) return nullptr;
    EnsureChildren(w, d);
    if (i < 0 || static_cast<std::size_t>(i) >= d->children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(d->children[static_cast<std::size_t>(i)]));
}

static void quelor_access_element_accessible_class_init(QuelorAccessElementAccessibleClass* klass)
{
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = quelor_access_element_get_name;
    atk->get_role = quelor_access_element_get_role;
    atk->get_n_children = quelor_access_element_get_n_children;
    atk->ref_child = quelor_access_element_ref_child;
}

// ---- One control of a view of several

typedef struct {
    AtkObject parent;
    ItemState* state;
} QuelorAccessItem;
typedef struct {
    AtkObjectClass parent_class;
} QuelorAccessItemClass;

static void quelor_access_item_component_init(AtkComponentIface* iface);
static void quelor_access_item_action_init(AtkActionIface* iface);
static void quelor_access_item_value_init(AtkValueIface* iface);

G_DEFINE_TYPE_WITH_CODE(QuelorAccessItem, quelor_access_item, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, quelor_access_item_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, quelor_access_item_action_init)
                                G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, quelor_access_item_value_init))

static ItemState* StateOf(gpointer obj) { return reinterpret_cast<QuelorAccessItem*>(obj)->state; }

static const gchar* quelor_access_item_get_name(AtkObject* obj) { return StateOf(obj)->item.name.c_str(); }

static const gchar* quelor_access_item_get_description(AtkObject* obj)
{
    return StateOf(obj)->item.description.c_str();
}

static AtkRole quelor_access_item_get_role(AtkObject* obj) { return RoleOf(StateOf(obj)->item.role); }

static gint quelor_access_item_get_index_in_parent(AtkObject* obj)
{
    const ItemState* s = StateOf(obj);
    if (!s->element) return -1;
    const auto* d = static_cast<const Description*>(g_object_get_data(G_OBJECT(s->element), kDescriptionKey));
    if (!d) return -1;
    const auto at = std::find(d->children.begin(), d->children.end(), obj);
    return at == d->children.end() ? -1 : static_cast<gint>(at - d->children.begin());
}

static bool ItemShowing(const ItemState* s)
{
    return s->element && gtk_widget_get_mapped(s->element) && s->item.frame.w > 0 && s->item.frame.h > 0;
}

// The states a toolkit control of the same kind has: enabled and sensitive unless it is not,
// visible and showing while on the screen, a held toggle button pressed and checked, the tab shown
// selected.
static AtkStateSet* quelor_access_item_ref_state_set(AtkObject* obj)
{
    const ItemState* s = StateOf(obj);
    AtkStateSet* set = atk_state_set_new();
    if (!s->element) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        atk_state_set_add_state(set, ATK_STATE_TRANSIENT);
        return set;
    }
    const platform::ui::AccessibleItem& item = s->item;
    if (item.enabled) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    if (ItemShowing(s)) {
        atk_state_set_add_state(set, ATK_STATE_VISIBLE);
        atk_state_set_add_state(set, ATK_STATE_SHOWING);
    }
    using R = platform::ui::AccessibleRole;
    if (item.role == R::ToggleButton) {
        atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
        if (item.pressed) {
            atk_state_set_add_state(set, ATK_STATE_PRESSED);
            atk_state_set_add_state(set, ATK_STATE_CHECKED);
        }
    } else if (item.role == R::PageTab) {
        atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
        if (item.pressed) atk_state_set_add_state(set, ATK_STATE_SELECTED);
    } else if (item.pressed) {
        atk_state_set_add_state(set, ATK_STATE_PRESSED);
    }
    return set;
}

static void quelor_access_item_finalize(GObject* obj)
{
    delete StateOf(obj);
    G_OBJECT_CLASS(quelor_access_item_parent_class)->finalize(obj);
}

static void quelor_access_item_class_init(QuelorAccessItemClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = quelor_access_item_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = quelor_access_item_get_name;
    atk->get_description = quelor_access_item_get_description;
    atk->get_role = quelor_access_item_get_role;
    atk->get_index_in_parent = quelor_access_item_get_index_in_parent;
    atk->ref_state_set = quelor_access_item_ref_state_set;
}

static void quelor_access_item_init(QuelorAccessItem* self) { self->state = new ItemState; }

static void quelor_access_item_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                                           AtkCoordType type)
{
    *x = *y = *width = *height = 0;
    const ItemState* s = StateOf(component);
    GdkWindow* window = s->element ? gtk_widget_get_window(s->element) : nullptr;
    if (!window) return;
    const platform::ui::Rect& f = s->item.frame;
    *width = static_cast<gint>(std::lround(f.w));
    *height = static_cast<gint>(std::lround(f.h));
    if (type == ATK_XY_PARENT) {
        *x = static_cast<gint>(std::lround(f.x));
        *y = static_cast<gint>(std::lround(f.y));
        return;
    }
    // The element has no window of its own: its allocation is in its host's.
    GtkAllocation a;
    gtk_widget_get_allocation(s->element, &a);
    gint ox = 0, oy = 0;
    gdk_window_get_origin(window, &ox, &oy);
    if (type == ATK_XY_WINDOW) {
        gint tx = 0, ty = 0;
        gdk_window_get_origin(gdk_window_get_toplevel(window), &tx, &ty);
        ox -= tx;
        oy -= ty;
    }
    *x = ox + a.x + static_cast<gint>(std::lround(f.x));
    *y = oy + a.y + static_cast<gint>(std::lround(f.y));
}

static void quelor_access_item_component_init(AtkComponentIface* iface)
{
    iface->get_extents = quelor_access_item_get_extents;
}

// A press waiting for the main loop: the control is found again by its place and name, so a
// press that comes after the view changed never reaches another control.
struct PendingPress {
    GWeakRef element;
    std::size_t index;
    std::string name;
};

static gboolean RunPress(gpointer data)
{
    auto* p = static_cast<PendingPress*>(data);
    if (GtkWidget* element = GTK_WIDGET(g_weak_ref_get(&p->element))) {
        const auto* d = static_cast<const Description*>(g_object_get_data(G_OBJECT(element), kDescriptionKey));
        if (d && d->items && gtk_widget_get_parent(element)) {
            const std::vector<platform::ui::AccessibleItem> now = d->items();
            if (p->index < now.size() && now[p->index].name == p->name && now[p->index].enabled && now[p->index].press)
                now[p->index].press();
        }
        g_object_unref(element);
    }
    g_weak_ref_clear(&p->element);
    delete p;
    return G_SOURCE_REMOVE;
}

static gint quelor_access_item_get_n_actions(AtkAction* action) { return StateOf(action)->item.press ? 1 : 0; }

static const gchar* quelor_access_item_action_name(AtkAction* action, gint i)
{
    return i == 0 && StateOf(action)->item.press ? "click" : nullptr;
}

static gboolean quelor_access_item_do_action(AtkAction* action, gint i)
{
    const ItemState* s = StateOf(action);
    if (i != 0 || !s->element || !s->item.press || !s->item.enabled) return FALSE;
    const gint index = quelor_access_item_get_index_in_parent(ATK_OBJECT(action));
    if (index < 0) return FALSE;
    auto* p = new PendingPress{{}, static_cast<std::size_t>(index), s->item.name};
    g_weak_ref_init(&p->element, s->element);
    g_idle_add(RunPress, p);
    return TRUE;
}

static void quelor_access_item_action_init(AtkActionIface* iface)
{
    iface->get_n_actions = quelor_access_item_get_n_actions;
    iface->get_name = quelor_access_item_action_name;
    iface->do_action = quelor_access_item_do_action;
}

static double ItemValue(gpointer obj)
{
    const ItemState* s = StateOf(obj);
    return s->element && s->item.value ? s->item.value() : 0.0;
}

static void quelor_access_item_get_current_value(AtkValue* obj, GValue* value)
{
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, ItemValue(obj));
}

static void quelor_access_item_get_minimum_value(AtkValue* obj, GValue* value)
{
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, StateOf(obj)->item.minimum);
}

static void quelor_access_item_get_maximum_value(AtkValue* obj, GValue* value)
{
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, StateOf(obj)->item.maximum);
}

static void quelor_access_item_get_value_and_text(AtkValue* obj, gdouble* value, gchar** text)
{
    const double v = ItemValue(obj);
    if (value) *value = v;
    if (text) *text = g_strdup_printf("%g", v);
}

static AtkRange* quelor_access_item_get_range(AtkValue* obj)
{
    const ItemState* s = StateOf(obj);
    return atk_range_new(s->item.minimum, s->item.maximum, nullptr);
}

static void quelor_access_item_value_init(AtkValueIface* iface)
{
    iface->get_current_value = quelor_access_item_get_current_value;
    iface->get_minimum_value = quelor_access_item_get_minimum_value;
    iface->get_maximum_value = quelor_access_item_get_maximum_value;
    iface->get_value_and_text = quelor_access_item_get_value_and_text;
    iface->get_range = quelor_access_item_get_range;
}

static void quelor_access_element_accessible_init(QuelorAccessElementAccessible*) {}

static void quelor_access_element_preferred(GtkWidget*, gint* minimum, gint* natural)
{
    *minimum = 0;
    *natural = 0;
}

// Whatever its host gives it, the element covers the host's whole area.
static void quelor_access_element_size_allocate(GtkWidget* widget, GtkAllocation* allocation)
{
    GtkAllocation full = *allocation;
    if (GtkWidget* host = gtk_widget_get_parent(widget)) {
        GtkAllocation h;
        gtk_widget_get_allocation(host, &h);
        full.x = gtk_widget_get_has_window(host) ? 0 : h.x;
        full.y = gtk_widget_get_has_window(host) ? 0 : h.y;
        full.width = h.width;
        full.height = h.height;
    }
    gtk_widget_set_allocation(widget, &full);
}

static void quelor_access_element_class_init(QuelorAccessElementClass* klass)
{
    GtkWidgetClass* w = GTK_WIDGET_CLASS(klass);
    w->get_preferred_width = quelor_access_element_preferred;
    w->get_preferred_height = quelor_access_element_preferred;
    w->size_allocate = quelor_access_element_size_allocate;
    gtk_widget_class_set_accessible_type(w, quelor_access_element_accessible_get_type());
}

static void quelor_access_element_init(QuelorAccessElement* self)
{
    gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
    gtk_widget_set_can_focus(GTK_WIDGET(self), FALSE);
}
}

namespace {

bool SameFrame(const platform::ui::Rect& a, const platform::ui::Rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Gives the accessible object of a control its new description; with `announce`, readers hear
// what changed of what they may have kept.
void Describe(AtkObject* child, platform::ui::AccessibleItem item, bool announce)
{
    ItemState* s = StateOf(child);
    const platform::ui::AccessibleItem old = std::move(s->item);
    const bool wasShowing = ItemShowing(s);
    s->item = std::move(item);
    if (!announce) return;
    const platform::ui::AccessibleItem& now = s->item;
    if (old.role != now.role) g_object_notify(G_OBJECT(child), "accessible-role");
    if (old.name != now.name) g_object_notify(G_OBJECT(child), "accessible-name");
    if (old.description != now.description) g_object_notify(G_OBJECT(child), "accessible-description");
    if (old.enabled != now.enabled) {
        atk_object_notify_state_change(child, ATK_STATE_ENABLED, now.enabled);
        atk_object_notify_state_change(child, ATK_STATE_SENSITIVE, now.enabled);
    }
    if (old.pressed != now.pressed || old.role != now.role) {
        using R = platform::ui::AccessibleRole;
        if (now.role == R::PageTab) {
            atk_object_notify_state_change(child, ATK_STATE_SELECTED, now.pressed);
        } else {
            atk_object_notify_state_change(child, ATK_STATE_PRESSED, now.pressed);
            if (now.role == R::ToggleButton) atk_object_notify_state_change(child, ATK_STATE_CHECKED, now.pressed);
        }
    }
    if (wasShowing != ItemShowing(s)) atk_object_notify_state_change(child, ATK_STATE_SHOWING, ItemShowing(s));
    if (!SameFrame(old.frame, now.frame)) {
        AtkRectangle r{static_cast<gint>(now.frame.x), static_cast<gint>(now.frame.y), static_cast<gint>(now.frame.w),
                       static_cast<gint>(now.frame.h)};
        g_signal_emit_by_name(child, "bounds-changed", &r);
    }
}

// The control's accessible object stays with whoever holds it, answering "defunct".
void Drop(AtkObject* child)
{
    StateOf(child)->element = nullptr;
    g_object_unref(child);
}

// Lists the view's controls again: each keeps its accessible object by its place in the list.
void Refresh(GtkWidget* element, Description* d, bool announce)
{
    std::vector<platform::ui::AccessibleItem> now;
    if (d->items) now = d->items();
    AtkObject* parent = gtk_widget_get_accessible(element);
    const std::size_t kept = std::min(now.size(), d->children.size());
    for (std::size_t i = 0; i < kept; ++i) Describe(d->children[i], std::move(now[i]), announce);
    while (d->children.size() > now.size()) {
        AtkObject* child = d->children.back();
        d->children.pop_back();
        if (announce)
            g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(d->children.size()), child);
        Drop(child);
    }
    for (std::size_t i = kept; i < now.size(); ++i) {
        auto* child = ATK_OBJECT(g_object_new(quelor_access_item_get_type(), nullptr));
        StateOf(child)->element = element;
        Describe(child, std::move(now[i]), false);
        atk_object_set_parent(child, parent);
        d->children.push_back(child);
        if (announce) g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), child);
    }
    d->built = true;
}

gboolean RunRefresh(gpointer data)
{
    auto* element = static_cast<GtkWidget*>(data);
    if (auto* d = static_cast<Description*>(g_object_get_data(G_OBJECT(element), kDescriptionKey))) {
        d->refresh = 0;
        if (gtk_widget_get_parent(element)) Refresh(element, d, true);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

Description::~Description()
{
    if (refresh) g_source_remove(refresh);
    for (AtkObject* child : children) Drop(child);
}

static void EnsureChildren(GtkWidget* element, Description* d)
{
    if (!d->built && d->items) Refresh(element, d, false);
}

namespace {

// An accessible object can outlive its control: the accessibility bridge keeps what it has
// announced for a while, and lists it to every reader that asks meanwhile. Several of the toolkit's
// kinds (labels, buttons of every kind, windows, entries, check menu items, expanders) then answer
// with no state set at all, which the bridge does not expect (a critical per question), and a
// popover's asks the popover that is gone whether it is modal (a critical of its own); the plain
// widget answers "defunct", and so do these here. They also answer "transient": the bridge's cache
// leaves out an object that answers so, as it left out one that answered nothing, so a menu built
// anew never lists the items of the menu it replaced.
GType (*const kMendedKinds[])() = {
    gtk_label_accessible_get_type,           gtk_button_accessible_get_type,
    gtk_toggle_button_accessible_get_type,   gtk_radio_button_accessible_get_type,
    gtk_link_button_accessible_get_type,     gtk_menu_button_accessible_get_type,
    gtk_scale_button_accessible_get_type,    gtk_lock_button_accessible_get_type,
    gtk_window_accessible_get_type,          gtk_entry_accessible_get_type,
    gtk_spin_button_accessible_get_type,     gtk_check_menu_item_accessible_get_type,
    gtk_radio_menu_item_accessible_get_type, gtk_expander_accessible_get_type,
    gtk_popover_accessible_get_type,
};
constexpr std::size_t kMendedKindCount = std::size(kMendedKinds);
// The toolkit's own answer of each kind, for controls still there.
AtkStateSet* (*gToolkitStateSet[kMendedKindCount])(AtkObject*) = {};

// One answer per kind: a kind's own answer asks its parent kind's through the parent's class, so
// each must go on to the toolkit answer of its own kind.
template <std::size_t Kind>
AtkStateSet* StateSetOrDefunct(AtkObject* accessible)
{
    if (gToolkitStateSet[Kind] && GTK_IS_ACCESSIBLE(accessible) && gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)))
        return gToolkitStateSet[Kind](accessible);
    AtkStateSet* set = atk_state_set_new();
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    atk_state_set_add_state(set, ATK_STATE_TRANSIENT);
    return set;
}

template <std::size_t... Kind>
constexpr std::array<AtkStateSet* (*)(AtkObject*), sizeof...(Kind)> MendedAnswers(std::index_sequence<Kind...>)
{
    return {StateSetOrDefunct<Kind>...};
}
constexpr auto kMendedAnswers = MendedAnswers(std::make_index_sequence<kMendedKindCount>());

}  // namespace

namespace platform::ui {

namespace detail {

void MendAccessiblesOfGoneControls()
{
    // Before any of their accessible objects exists, parents before the kinds derived from them; a
    // kind that does not answer by itself keeps its parent's mended answer.
    for (std::size_t i = 0; i < kMendedKindCount; ++i) {
        const GType type = kMendedKinds[i]();
        if (!g_type_is_a(type, GTK_TYPE_ACCESSIBLE)) continue;
        auto* klass = ATK_OBJECT_CLASS(g_type_class_ref(type));
        if (std::find(kMendedAnswers.begin(), kMendedAnswers.end(), klass->ref_state_set) != kMendedAnswers.end())
            continue;
        gToolkitStateSet[i] = klass->ref_state_set;
        klass->ref_state_set = kMendedAnswers[i];
    }
}

void NoteRedraw(GtkWidget* host)
{
    auto* element = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(host), kElementKey));
    auto* d = element ? static_cast<Description*>(g_object_get_data(G_OBJECT(element), kDescriptionKey)) : nullptr;
    // Nothing to tell before a reader has read the controls.
    if (!d || !d->items || !d->built || d->refresh) return;
    d->refresh = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, RunRefresh, g_object_ref(element), g_object_unref);
}

}  // namespace detail

namespace {

void Describe(View* view, AccessibleRole role, const std::string& name, std::function<double()> value, double minimum,
              double maximum, std::function<std::vector<AccessibleItem>()> items)
{
    GtkWidget* host = detail::ViewWidget(view);
    if (!host || !GTK_IS_FIXED(host)) return;
    auto* element = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(host), kElementKey));
    const bool described = element != nullptr;
    if (!element) {
        element = GTK_WIDGET(g_object_new(quelor_access_element_get_type(), nullptr));
        gtk_fixed_put(GTK_FIXED(host), element, 0, 0);
        gtk_widget_show(element);
        // The host holds the element as a child; the key goes when the element does.
        g_object_set_data(G_OBJECT(host), kElementKey, element);
        g_signal_connect(element, "destroy", G_CALLBACK(+[](GtkWidget* e, gpointer h) {
                             if (g_object_get_data(G_OBJECT(h), kElementKey) == e)
                                 g_object_set_data(G_OBJECT(h), kElementKey, nullptr);
                         }),
                         host);
    }
    auto* d = new Description;
    d->role = role;
    d->name = name;
    d->value = std::move(value);
    d->minimum = minimum;
    d->maximum = maximum;
    d->items = std::move(items);
    // The controls' accessible objects stay what readers know them as.
    if (auto* old = static_cast<Description*>(g_object_get_data(G_OBJECT(element), kDescriptionKey))) {
        std::swap(d->children, old->children);
        d->built = old->built;
    }
    g_object_set_data_full(G_OBJECT(element), kDescriptionKey, d,
                           [](gpointer p) { delete static_cast<Description*>(p); });
    if (d->built) Refresh(element, d, true);
    // A description replaced: whoever reads the old one hears of the change.
    if (!described) return;
    if (AtkObject* accessible = gtk_widget_get_accessible(element)) {
        g_object_notify(G_OBJECT(accessible), "accessible-name");
        g_object_notify(G_OBJECT(accessible), "accessible-role");
    }
}

}  // namespace

void SetAccessibleControl(View* view, AccessibleRole role, const std::string& name, std::function<double()> value,
                          double minimum, double maximum)
{
    Describe(view, role, name, std::move(value), minimum, maximum, {});
}

void SetAccessibleChildren(View* view, AccessibleRole role, const std::string& name,
                           std::function<std::vector<AccessibleItem>()> items)
{
    Describe(view, role, name, {}, 0, 0, std::move(items));
}

void ForgetAccessibleChildren(View* view)
{
    GtkWidget* host = detail::ViewWidget(view);
    auto* element = host ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(host), kElementKey)) : nullptr;
    auto* d = element ? static_cast<Description*>(g_object_get_data(G_OBJECT(element), kDescriptionKey)) : nullptr;
    if (!d || !d->items) return;
    d->items = nullptr;
    if (d->built) Refresh(element, d, true);
}

void SetAccessibleName(View* view, const std::string& name)
{
    GtkWidget* w = detail::ViewWidget(view);
    if (!w) return;
    if (AtkObject* accessible = gtk_widget_get_accessible(w)) atk_object_set_name(accessible, name.c_str());
}

std::string AccessibleName(const View* view)
{
    GtkWidget* host = detail::ViewWidget(view);
    if (!host) return {};
    auto* element = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(host), kElementKey));
    if (!element) return {};
    const auto* d = static_cast<const Description*>(g_object_get_data(G_OBJECT(element), kDescriptionKey));
    return d ? d->name : std::string{};
}

}  // namespace platform::ui
