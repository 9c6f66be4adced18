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
};

constexpr const char* kDescriptionKey = "quelor-access-description";
constexpr const char* kElementKey = "quelor-access-element";

AtkRole RoleOf(platform::ui::AccessibleRole role)
{
    switch (role) {
        case platform::ui::AccessibleRole::Slider: return ATK_ROLE_SLIDER;
        case platform::ui::AccessibleRole::Label: return ATK_ROLE_LABEL;
    }
    return ATK_ROLE_UNKNOWN;
}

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

static void quelor_access_element_accessible_class_init(QuelorAccessElementAccessibleClass* klass)
{
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = quelor_access_element_get_name;
    atk->get_role = quelor_access_element_get_role;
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

// An accessible object can outlive its control: the accessibility bridge keeps what it has
// announced for a while, and lists it to every reader that asks meanwhile. Several of the toolkit's
// kinds (labels, buttons of every kind, windows, entries, check menu items, expanders) then answer
// with no state set at all, which the bridge does not expect (a critical per question); the plain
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

}  // namespace detail

void SetAccessibleControl(View* view, AccessibleRole role, const std::string& name, std::function<double()> value,
                          double minimum, double maximum)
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
    auto* d = new Description{role, name, std::move(value), minimum, maximum};
    g_object_set_data_full(G_OBJECT(element), kDescriptionKey, d,
                           [](gpointer p) { delete static_cast<Description*>(p); });
    // A description replaced: whoever reads the old one hears of the change.
    if (!described) return;
    if (AtkObject* accessible = gtk_widget_get_accessible(element)) {
        g_object_notify(G_OBJECT(accessible), "accessible-name");
        g_object_notify(G_OBJECT(accessible), "accessible-role");
    }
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
