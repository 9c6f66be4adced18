// The X clipboard through GTK's clipboard object, always on the main thread.
#include <platform/runloop.h>
#include <platform/uiclipboard.h>

#include <gtk/gtk.h>

#include <map>

namespace platform::ui::clipboard {
namespace {

// Runs `f` on the main thread, where GTK keeps its clipboard.
template <class F>
void OnMain(F&& f) {
    if (runloop::IsMainThread()) {
        f();
        return;
    }
    runloop::PostAndWait([&] { f(); });
}

GtkClipboard* Board() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// Main-thread state of the watch on the owner.
unsigned long gChanges = 0;
bool gConnected = false;
int gNextToken = 1;
std::map<int, std::function<void()>>& Watchers() {
    static std::map<int, std::function<void()>> watchers;
    return watchers;
}

void OnOwnerChange(GtkClipboard*, GdkEvent*, gpointer) {
    ++gChanges;
    // A copy: a watcher may remove itself (or others) while it runs.
    auto watchers = Watchers();
    for (auto& [token, f] : watchers)
        if (Watchers().count(token)) f();
}

void Connect() {
    if (gConnected) return;
    gConnected = true;
    g_signal_connect(Board(), "owner-change", G_CALLBACK(OnOwnerChange), nullptr);
    // The toolkit asks the X server for owner changes when it first makes the clipboard object,
    // and the request waits in the output buffer: without a round trip, a copy another program
    // makes just after a watch starts could reach the server first and never be reported.
    gdk_display_sync(gdk_display_get_default());
}

void ClearData(GtkClipboard*, gpointer data) { delete static_cast<std::vector<unsigned char>*>(data); }

}  // namespace

std::vector<std::string> Types() {
    std::vector<std::string> types;
    OnMain([&] {
        GdkAtom* targets = nullptr;
        gint count = 0;
        if (!gtk_clipboard_wait_for_targets(Board(), &targets, &count)) return;
        for (gint i = 0; i < count; ++i) {
            gchar* name = gdk_atom_name(targets[i]);
            if (name) types.emplace_back(name);
            g_free(name);
        }
        g_free(targets);
    });
    return types;
}

bool Read(const std::string& type, std::vector<unsigned char>& data) {
    bool ok = false;
    OnMain([&] {
        data.clear();
        if (type.empty()) return;
        GtkSelectionData* got = gtk_clipboard_wait_for_contents(Board(), gdk_atom_intern(type.c_str(), FALSE));
        if (!got) return;
        gint length = gtk_selection_data_get_length(got);
        if (length >= 0) {
            const guchar* bytes = gtk_selection_data_get_data(got);
            data.assign(bytes, bytes + length);
            ok = true;
        }
        gtk_selection_data_free(got);
    });
    return ok;
}

bool Write(const std::string& type, const std::vector<unsigned char>& data) {
    bool ok = false;
    OnMain([&] {
        GtkTargetEntry entry{const_cast<gchar*>(type.c_str()), 0, 0};
        auto* copy = new std::vector<unsigned char>(data);
        auto get = [](GtkClipboard*, GtkSelectionData* selection, guint, gpointer owned) {
            auto* bytes = static_cast<std::vector<unsigned char>*>(owned);
            gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes->data(),
                                   static_cast<gint>(bytes->size()));
        };
        ok = gtk_clipboard_set_with_data(Board(), &entry, 1, get, ClearData, copy);
        if (!ok) delete copy;
    });
    return ok;
}

unsigned long ChangeCount() {
    unsigned long count = 0;
    OnMain([&] {
        Connect();
        count = gChanges;
    });
    return count;
}

int Watch(std::function<void()> changed) {
    int token = 0;
    OnMain([&] {
        Connect();
        token = gNextToken++;
        Watchers()[token] = std::move(changed);
    });
    return token;
}

void Unwatch(int token) {
    OnMain([&] { Watchers().erase(token); });
}

}  // namespace platform::ui::clipboard
