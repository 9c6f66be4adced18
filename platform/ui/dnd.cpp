// Drop targets and drag sources over GTK's drag and drop.
#include "uiprivate.h"

#include <platform/uidnd.h>

#include <gdk/gdkx.h>

#include <cstring>
#include <memory>

namespace platform::ui::dnd {

// What a handler sees of one drag. It holds references on the context and the widget, so a DragRef
// kept by a handler stays usable after EndDrag has let go of the target's own.
class Drag {
public:
    Drag(GdkDragContext* c, GtkWidget* w) : context(GDK_DRAG_CONTEXT(g_object_ref(c))), widget(GTK_WIDGET(g_object_ref(w))) {}
    ~Drag() {
        g_object_unref(context);
        g_object_unref(widget);
    }
    // A copy would release the same two references a second time.
    Drag(const Drag&) = delete;
    Drag& operator=(const Drag&) = delete;
    GdkDragContext* context;
    GtkWidget* widget;
    // Time of the drop event, kept because RequestPromisedFile asks for the data later, from
    // inside the handler.
    guint32 dropTime = 0;
    bool dropping = false;  // from the drop until the drag is finished
    // Set just before gtk_drag_finish on the promised-file path, where both OnDrop and OnReceived
    // may end the drag; whichever comes second sees it and leaves the context alone.
    bool finished = false;
    // Tells OnReceived that incoming data is the source's one-byte answer and not dropped content.
    bool requested = false;
    // 0 while no answer has come, 1 when the source wrote the file, -1 when it failed.
    int answer = 0;
    std::string name;  // the promised file's name, once read (the source forgets it when the drag ends)
    // Full path of the promised file; empty until SetPromisedFileFolder succeeds, and
    // RequestPromisedFile refuses while it is empty.
    std::string location;
};

namespace {

// Only the addresses of these two serve, as keys for the objects stored on a view.
char kTargetKey;
char kSourceKey;
DragRef gCurrent;

// Makes `drag` the current drag while a handler runs (handlers may run nested loops, which may
// call other handlers).
class CurrentScope {
public:
    // The previous drag is moved into the scope and put back at its end, so nested handlers unwind
    // in order: while B runs inside A the current drag is B's, then A's again.
    explicit CurrentScope(DragRef drag) : saved_(std::move(gCurrent)) { gCurrent = std::move(drag); }
    ~CurrentScope() { gCurrent = std::move(saved_); }

private:
    DragRef saved_;
};

GdkAtom DirectSaveAtom() { return gdk_atom_intern_static_string(kDirectSaveType); }
GdkAtom TextAtom() { return gdk_atom_intern_static_string("text/plain"); }

// The direct-save property of a drag's source window ("" when it is not there). The window
// belongs to another program that may be gone: X errors are caught.
std::string ReadDirectSaveProperty(GdkWindow* window) {
    if (!window) return {};
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_x11_display_error_trap_push(display);
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    // At most 4096 bytes are asked for, so a longer value arrives cut.
    const gboolean ok = gdk_property_get(window, DirectSaveAtom(), TextAtom(), 0, 4096, FALSE, &type, &format, &length, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    std::string value;
    // The data is used by its length, and only when it consists of 8-bit units; anything else
    // gives "".
    if (ok && data && format == 8 && length > 0) value.assign(reinterpret_cast<char*>(data), size_t(length));
    g_free(data);
    return value;
}

void WriteDirectSaveProperty(GdkWindow* window, const std::string& value) {
    if (!window) return;
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_x11_display_error_trap_push(display);
    gdk_property_change(window, DirectSaveAtom(), TextAtom(), 8, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(value.data()), gint(value.size()));
    // Sends the change out now, so that it is on its way to the server before the other side is
    // asked to read it.
    gdk_display_flush(display);
    gdk_x11_display_error_trap_pop_ignored(display);
}

// The name comes from another program and is appended to a folder, so whatever could lead out of
// that folder is refused: "a.txt" passes, "..", "a/b" and "" do not. The size counts bytes.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// State of one view as a drop target. The view owns it under kTargetKey while the signal handlers
// and the idle source hold bare pointers, so ClearDropTarget must detach those before it is
// released; self lets OnDrop hold it through a handler.
struct Target {
    std::weak_ptr<Target> self;
    View* view = nullptr;
    DropHandlers handlers;
    GdkDragContext* entered = nullptr;  // the drag the handlers were asked about
    DragRef drag;                       // the same drag as the handlers see it
    bool accepted = false;
    std::string take;  // the type a drop asks for
    // Id of the idle source that will tell the leave, 0 when none is waiting.
    guint pendingLeave = 0;
    // Last pointer position in the view; OnReceived hands these to the drop handler instead of its
    // own coordinates.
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

// The caller owns the returned list and must unref it.
GtkTargetList* TargetList(const std::vector<std::string>& types) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    for (const auto& t : types) gtk_target_list_add(list, gdk_atom_intern(t.c_str(), FALSE), 0, 0);
    return list;
}

// Forgetting the context makes the next motion count as a new entry, so enter is asked again even
// if GTK reuses the same address.
void EndDrag(Target* t) {
    t->entered = nullptr;
    t->accepted = false;
    t->drag.reset();
}

// Serves as both enter and over: the first motion of a drag picks the type and asks enter, later
// ones only report the position, and only if the drag was accepted.
gboolean OnMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* t = static_cast<Target*>(data);
    if (t->pendingLeave) {  // back over the view before the leave was told: no leave
        g_source_remove(t->pendingLeave);
        t->pendingLeave = 0;
    }
    if (t->entered != context) {
        t->entered = context;
        t->drag = std::make_shared<Drag>(context, widget);
        const std::vector<std::string> offered = Offered(context);
        t->take.clear();
        // The target's order decides, not the source's: wanting A then B from a source offering B
        // then A takes A.
        for (const auto& want : t->handlers.types)
            for (const auto& o : offered)
                if (t->take.empty() && o == want) t->take = want;
        CurrentScope scope(t->drag);
        t->accepted = !t->handlers.enter || t->handlers.enter(*t->view, offered, x, y, t->take);
        // Checked after enter: without a type there is nothing to ask the source for, so the drag
        // is refused even if enter agreed.
        if (t->take.empty()) t->accepted = false;
    } else if (t->accepted && t->handlers.over) {
        CurrentScope scope(t->drag);
        t->handlers.over(*t->view, x, y);
    }
    t->x = x;
    t->y = y;
    // The target is registered without GTK's default behaviour, so the source learns here whether
    // a drop would be taken; action 0 refuses it.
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
            // The source ends when this returns, so its id must not stay behind for a later
            // g_source_remove.
            t->pendingLeave = 0;
            // Both values are copied before EndDrag clears them: leave is told only for an
            // accepted drag, and CurrentDrag still gives that drag while the handler runs.
            bool told = t->accepted;
            DragRef drag = t->drag;
            EndDrag(t);
            CurrentScope scope(drag);
            if (told && t->handlers.leave) t->handlers.leave(*t->view);
            return G_SOURCE_REMOVE;
        },
        t);
}

gboolean OnDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* t = static_cast<Target*>(data);
    // Cancelling the waiting leave keeps accepted, take and drag from the last motion, which the
    // rest of this function relies on.
    if (t->pendingLeave) {
        g_source_remove(t->pendingLeave);
        t->pendingLeave = 0;
    }
    GdkAtom target = t->accepted ? gdk_atom_intern(t->take.c_str(), FALSE) : GDK_NONE;
    t->x = x;
    t->y = y;
    // A refused drop must still be finished, or the source would go on waiting.
    if (target == GDK_NONE) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        EndDrag(t);
        return TRUE;
    }
    if (t->take == kDirectSaveType && t->drag) {
        // A promised file: the handler names the folder (it may ask the user first), asks the
        // source to write it and waits; the source's answer finishes the drag.
        std::shared_ptr<Target> keep = t->self.lock();
        // A nested loop in the handler may change t->drag, so the code after the handler works on
        // this reference.
        DragRef drag = t->drag;
        // Opens the span in which RequestPromisedFile works; it closes when the handler returns.
        drag->dropping = true;
        drag->dropTime = time;
        bool ok = false;
        if (t->handlers.drop) {
            CurrentScope scope(drag);
            // The data is empty because the content goes straight into the file and not through
            // the selection.
            ok = t->handlers.drop(*t->view, t->take, {}, x, y);
        }
        drag->dropping = false;
        // If the answer came while the handler ran, OnReceived has already finished the drag and
        // the handler's result has no effect. If none came, answer is still 0 and the drag ends as
        // failed, even when the handler returned true.
        if (!drag->finished) {
            drag->finished = true;
            gtk_drag_finish(context, ok && drag->answer > 0, FALSE, time);
        }
        // Another drag may have entered during the handler; its state must not be wiped.
        if (t->drag == drag) EndDrag(t);
        return TRUE;
    }
    // An ordinary drop continues in OnReceived, which calls the handler and finishes the drag.
    gtk_drag_get_data(widget, context, target, time);
    return TRUE;
}

void OnReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
                gpointer data) {
    auto* t = static_cast<Target*>(data);
    bool ok = false;
    // Negative when the source could not deliver; 0 is a valid, empty drop and reaches the
    // handler.
    gint length = gtk_selection_data_get_length(selection);
    if (t->drag && t->drag->context == context && t->drag->requested) {
        // The source's answer to a promised file: "S" written; "E" (error) and "F" (it wants the
        // target to save the data itself, which nothing here asks for) are failures.
        const guchar* bytes = gtk_selection_data_get_data(selection);
        const bool written = length == 1 && bytes && bytes[0] == 'S';
        t->drag->answer = written ? 1 : -1;
        if (!t->drag->finished) {
            t->drag->finished = true;
            gtk_drag_finish(context, written, FALSE, time);
        }
        // No EndDrag here: OnDrop is normally still inside the handler that waits for this answer
        // and clears the state itself.
        return;
    }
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
    // Called when a target asks for the data, not when the drag begins.
    std::function<std::vector<unsigned char>()> provide;
};

void OnGet(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
    auto* s = static_cast<Source*>(data);
    std::vector<unsigned char> bytes = s->provide ? s->provide() : std::vector<unsigned char>{};
    // GTK copies the bytes, so the local vector may go away afterwards.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes.data(), gint(bytes.size()));
}

// write gets the local path chosen by the target and tells whether the file was written.
struct PromisingSource {
    std::string name;
    std::function<bool(const std::string&)> write;
};

// The property first carries the bare name; the target later replaces it with the full address,
// which OnPromiseGet reads.
void OnPromiseBegin(GtkWidget*, GdkDragContext* context, gpointer data) {
    auto* s = static_cast<PromisingSource*>(data);
    WriteDirectSaveProperty(gdk_drag_context_get_source_window(context), s->name);
}

// The target has put the file's address in the property: the file is written there, only when it
// is a local file of this machine.
void OnPromiseGet(GtkWidget*, GdkDragContext* context, GtkSelectionData* selection, guint, guint, gpointer data) {
    auto* s = static_cast<PromisingSource*>(data);
    const std::string uri = ReadDirectSaveProperty(gdk_drag_context_get_source_window(context));
    gchar* host = nullptr;
    // Gives null for an address that is not a valid file address; the answer is then an error.
    gchar* path = uri.empty() ? nullptr : g_filename_from_uri(uri.c_str(), &host, nullptr);
    const bool local = !host || !*host || std::strcmp(host, "localhost") == 0 || std::strcmp(host, g_get_host_name()) == 0;
    // The conditions are tested from left to right, so write runs only with a local path, and a
    // missing or failing write answers 'E'.
    const char answer = path && local && s->write && s->write(path) ? 'S' : 'E';
    g_free(path);
    g_free(host);
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(&answer), 1);
}

// Removes the property so that neither name nor address stays on the source window for a later
// drag.
void OnPromiseEnd(GtkWidget*, GdkDragContext* context, gpointer) {
    GdkWindow* window = gdk_drag_context_get_source_window(context);
    if (window) gdk_property_delete(window, DirectSaveAtom());
}

}  // namespace

DragRef CurrentDrag() { return gCurrent; }

std::string PromisedFileName(const DragRef& drag) {
    if (!drag) return {};
    // The remembered name is needed once SetPromisedFileFolder has overwritten the property:
    // reading again would give an address, whose slashes IsPlainName refuses.
    if (!drag->name.empty()) return drag->name;
    bool offered = false;
    for (GList* t = gdk_drag_context_list_targets(drag->context); t; t = t->next)
        offered = offered || GDK_POINTER_TO_ATOM(t->data) == DirectSaveAtom();
    if (!offered) return {};
    std::string name = ReadDirectSaveProperty(gdk_drag_context_get_source_window(drag->context));
    // Some sources count the final zero byte in.
    while (!name.empty() && name.back() == 0) name.pop_back();
    // A refused name is not stored, so the caller gets "" as if nothing had been promised.
    if (IsPlainName(name)) drag->name = name;
    return drag->name;
}

// Reads the name before overwriting the property that holds it. The folder must be an absolute
// path; on false the property and location are unchanged.
bool SetPromisedFileFolder(const DragRef& drag, const std::string& folder) {
    const std::string name = PromisedFileName(drag);
    if (name.empty() || folder.empty() || folder[0] != '/') return false;
    std::string path = folder;
    // "/tmp" and "/tmp/" both give "/tmp/a.txt" for the name "a.txt".
    if (path.back() != '/') path += '/';
    path += name;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return false;
    WriteDirectSaveProperty(gdk_drag_context_get_source_window(drag->context), uri);
    g_free(uri);
    drag->location = path;
    return true;
}

std::string PromisedFileLocation(const DragRef& drag) { return drag ? drag->location : std::string(); }

// Works only inside the drop handler and after SetPromisedFileFolder. It does not report the
// outcome: the handler keeps the main loop running and watches PromisedFileAnswer, which
// OnReceived sets.
bool RequestPromisedFile(const DragRef& drag) {
    if (!drag || !drag->dropping || drag->finished || drag->location.empty()) return false;
    // A repeated call before the answer returns true without asking the source to write the file
    // again.
    if (!drag->requested) {
        drag->requested = true;
        gtk_drag_get_data(drag->widget, drag->context, DirectSaveAtom(), drag->dropTime);
    }
    return true;
}

// Without a drag the result is failure rather than 0, so a caller waiting for an answer does not
// wait forever.
int PromisedFileAnswer(const DragRef& drag) { return drag ? drag->answer : -1; }

void SetPromisedFileSource(View& view, const std::string& name, std::function<bool(const std::string& path)> write) {
    GtkWidget* w = detail::ViewWidget(&view);
    if (!w) return;
    auto s = std::make_shared<PromisingSource>();
    s->name = name;
    s->write = std::move(write);
    GtkTargetEntry entry{const_cast<gchar*>(kDirectSaveType), 0, 0};
    gtk_drag_source_set(w, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
    g_signal_connect(w, "drag-begin", G_CALLBACK(OnPromiseBegin), s.get());
    g_signal_connect(w, "drag-data-get", G_CALLBACK(OnPromiseGet), s.get());
    g_signal_connect(w, "drag-end", G_CALLBACK(OnPromiseEnd), s.get());
    // The view keeps the source alive, since the signal handlers above hold only its bare address.
    // SetDragSource stores under the same key.
    view.SetObject(&kSourceKey, s);
}

void SetDropTarget(View& view, DropHandlers handlers) {
    // Disconnects an earlier target first, so one drag is not handled by two sets of handlers.
    ClearDropTarget(view);
    GtkWidget* w = detail::ViewWidget(&view);
    if (!w) return;
    auto t = std::make_shared<Target>();
    t->self = t;
    t->view = &view;
    t->handlers = std::move(handlers);
    // With no defaults GTK neither answers motions nor fetches or finishes drops; OnMotion, OnDrop
    // and OnReceived do that. The accepted types follow as a list.
    gtk_drag_dest_set(w, GtkDestDefaults(0), nullptr, 0, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    GtkTargetList* list = TargetList(t->handlers.types);
    gtk_drag_dest_set_target_list(w, list);
    // The widget holds its own reference to the list.
    gtk_target_list_unref(list);
    g_signal_connect(w, "drag-motion", G_CALLBACK(OnMotion), t.get());
    g_signal_connect(w, "drag-leave", G_CALLBACK(OnLeave), t.get());
    g_signal_connect(w, "drag-drop", G_CALLBACK(OnDrop), t.get());
    g_signal_connect(w, "drag-data-received", G_CALLBACK(OnReceived), t.get());
    view.SetObject(&kTargetKey, t);
}

void ClearDropTarget(View& view) {
    // This reference keeps the target alive until the end of the function, while the view lets go
    // of it.
    auto t = std::static_pointer_cast<Target>(view.GetObject(&kTargetKey));
    if (!t) return;
    if (GtkWidget* w = detail::ViewWidget(&view)) {
        g_signal_handlers_disconnect_by_data(w, t.get());
        gtk_drag_dest_unset(w);
    }
    // The idle source holds a bare pointer to the target and must not run after its release.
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
