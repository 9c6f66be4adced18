// Drop targets and drag sources over GTK's drag and drop.
#include "uiprivate.h"

#include <platform/uidnd.h>

#include <memory>

namespace platform::ui::dnd {
namespace {

char kTargetKey;
char kSourceKey;

struct Target {
    View* view = nullptr;
    DropHandlers handlers;
    GdkDragContext* entered = nullptr;  // the drag the handlers were asked about
    bool accepted = false;
    std::string take;  // the type a drop asks for
    guint pendingLeave = 0;
    double x = 0, y = 0;
};

std::vector<std::string> Offered(GdkDragContext* context) {
    std::vector<std::string> types;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        if (name) types.emplace_back(name);
        g_free(name);
    }
    return types;
}

GtkTargetList* TargetList(const std::vector<std::string>& types) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    for (const auto& t : types) gtk_target_list_add(list, gdk_atom_intern(t.c_str(), FALSE), 0, 0);
    return list;
}

void EndDrag(Target* t) {
    t->entered = nullptr;
    t->accepted = false;
}

gboolean OnMotion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* t = static_cast<Target*>(data);
    if (t->pendingLeave) {  // back over the view before the leave was told: no leave
        g_source_remove(t->pendingLeave);
        t->pendingLeave = 0;
    }
    if (t->entered != context) {
        t->entered = context;
        const std::vector<std::string> offered = Offered(context);
        t->take.clear();
        for (const auto& want : t->handlers.types)
            for (const auto& o : offered)
                if (t->take.empty() && o == want) t->take = want;
        t->accepted = !t->handlers.enter || t->handlers.enter(*t->view, offered, x, y, t->take);
        if (t->take.empty()) t->accepted = false;
    } else if (t->accepted && t->handlers.over) {
        t->handlers.over(*t->view, x, y);
    }
    t->x = x;
    t->y = y;
    gdk_drag_status(context, t->accepted ? GDK_ACTION_COPY : GdkDragAction(0), time);
    return TRUE;
}

// GTK tells a leave before every drop as well: the leave waits for the next turn, and a drop
// meanwhile takes it back.
void OnLeave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* t = static_cast<Target*>(data);
    if (!t->entered || t->pendingLeave) return;
    t->pendingLeave = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* t = static_cast<Target*>(data);
            t->pendingLeave = 0;
            bool told = t->accepted;
            EndDrag(t);
            if (told && t->handlers.leave) t->handlers.leave(*t->view);
            return G_SOURCE_REMOVE;
        },
        t);
}

gboolean OnDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* t = static_cast<Target*>(data);
    if (t->pendingLeave) {
        g_source_remove(t->pendingLeave);
        t->pendingLeave = 0;
    }
    GdkAtom target = t->accepted ? gdk_atom_intern(t->take.c_str(), FALSE) : GDK_NONE;
    t->x = x;
    t->y = y;
    if (target == GDK_NONE) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        EndDrag(t);
        return TRUE;
    }
    gtk_drag_get_data(widget, context, target, time);
    return TRUE;
}

void OnReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
                gpointer data) {
    auto* t = static_cast<Target*>(data);
    bool ok = false;
    gint length = gtk_selection_data_get_length(selection);
    if (length >= 0 && t->handlers.drop) {
        const guchar* bytes = gtk_selection_data_get_data(selection);
        gchar* type = gdk_atom_name(gtk_selection_data_get_target(selection));
        std::vector<unsigned char> copy(bytes, bytes + length);
        ok = t->handlers.drop(*t->view, type ? type : "", copy, t->x, t->y);
        g_free(type);
    }
    gtk_drag_finish(context, ok, FALSE, time);
    EndDrag(t);
}

struct Source {
    std::string type;
    std::function<std::vector<unsigned char>()> provide;
};

void OnGet(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
    auto* s = static_cast<Source*>(data);
    std::vector<unsigned char> bytes = s->provide ? s->provide() : std::vector<unsigned char>{};
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes.data(), gint(bytes.size()));
}

}  // namespace

void SetDropTarget(View& view, DropHandlers handlers) {
    ClearDropTarget(view);
    GtkWidget* w = detail::ViewWidget(&view);
    if (!w) return;
    auto t = std::make_shared<Target>();
    t->view = &view;
    t->handlers = std::move(handlers);
    gtk_drag_dest_set(w, GtkDestDefaults(0), nullptr, 0, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    GtkTargetList* list = TargetList(t->handlers.types);
    gtk_drag_dest_set_target_list(w, list);
    gtk_target_list_unref(list);
    g_signal_connect(w, "drag-motion", G_CALLBACK(OnMotion), t.get());
    g_signal_connect(w, "drag-leave", G_CALLBACK(OnLeave), t.get());
    g_signal_connect(w, "drag-drop", G_CALLBACK(OnDrop), t.get());
    g_signal_connect(w, "drag-data-received", G_CALLBACK(OnReceived), t.get());
    view.SetObject(&kTargetKey, t);
}

void ClearDropTarget(View& view) {
    auto t = std::static_pointer_cast<Target>(view.GetObject(&kTargetKey));
    if (!t) return;
    if (GtkWidget* w = detail::ViewWidget(&view)) {
        g_signal_handlers_disconnect_by_data(w, t.get());
        gtk_drag_dest_unset(w);
    }
    if (t->pendingLeave) g_source_remove(t->pendingLeave);
    view.ClearValue(&kTargetKey);
    view.SetObject(&kTargetKey, nullptr);
}

void SetDragSource(View& view, const std::string& type, std::function<std::vector<unsigned char>()> provide) {
    GtkWidget* w = detail::ViewWidget(&view);
    if (!w) return;
    auto s = std::make_shared<Source>();
    s->type = type;
    s->provide = std::move(provide);
    GtkTargetEntry entry{const_cast<gchar*>(s->type.c_str()), 0, 0};
    gtk_drag_source_set(w, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
    g_signal_connect(w, "drag-data-get", G_CALLBACK(OnGet), s.get());
    view.SetObject(&kSourceKey, s);
}

}  // namespace platform::ui::dnd
