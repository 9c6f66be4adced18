// Combo boxes on GTK: a combo box with an entry, over a list store of titles and separator flags.
#include <platform/uicombo.h>

#include "uiprivate.h"

#include <algorithm>
#include <cstring>

namespace platform::ui {

using detail::ViewWidget;

namespace {

// Puts a GTK combo box with a text field inside a plain view and forwards what the user does to
// the handlers set by the program. A Combo record stored on the host widget ties view, widgets,
// row store and handlers together; the functions that take a view find it through ComboOf and,
// where there is none, do nothing or return an empty answer. GTK signals run the callbacks here,
// which pass events on. Code that changes entries, text or choice raises `quiet` around the
// change, so those callbacks stay silent. Indexes count separator rows too.
const char kComboKey[] = "quelor-combo";
// Column numbers of the store. They must keep the order of the column types given to
// gtk_list_store_new.
enum { kTitle, kSeparator };

// Owned by the host widget, which deletes it. The view and the combo pointers are borrowed; the
// store reference is the record's own.
struct Combo {
    View* view = nullptr;
    GtkWidget* combo = nullptr;
    GtkListStore* store = nullptr;
    ComboHandlers handlers;
    bool quiet = false;  // changes the program makes tell no handler
    bool focused = false;  // the field's focus as last reported
    ~Combo() {
        if (store) g_object_unref(store);
    }
};

// A null view, or a view without the record, gives null, so callers need no check of the view's
// kind first.
Combo* ComboOf(const View* view) {
    GtkWidget* w = view ? ViewWidget(view) : nullptr;
    return w ? static_cast<Combo*>(g_object_get_data(G_OBJECT(w), kComboKey)) : nullptr;
}

// The field is the combo box's single child, because the box was created with an entry.
GtkEntry* EntryOf(const Combo* c) { return GTK_ENTRY(gtk_bin_get_child(GTK_BIN(c->combo))); }

// With a null parent the n-th child is the n-th top row. Negative indexes and those past the end
// count as no separator.
bool IsSeparatorAt(const Combo* c, int index) {
    GtkTreeIter iter;
    if (index < 0 || !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c->store), &iter, nullptr, index)) return false;
    gboolean sep = FALSE;
    gtk_tree_model_get(GTK_TREE_MODEL(c->store), &iter, kSeparator, &sep, -1);
    return sep;
}

// The model hands out a copy of the string, which has to be freed here. A missing row or title
// gives an empty string.
std::string TitleAt(const Combo* c, int index) {
    GtkTreeIter iter;
    if (index < 0 || !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c->store), &iter, nullptr, index)) return {};
    gchar* t = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(c->store), &iter, kTitle, &t, -1);
    std::string out = t ? t : "";
    g_free(t);
    return out;
}

// The hosted combo always fills its view (the host clips what the toolkit insists on more).

void OnComboChanged(GtkComboBox* box, gpointer data) {
    auto* c = static_cast<Combo*>(data);
    const int index = gtk_combo_box_get_active(box);
    if (c->quiet || index < 0) return;  // typing leaves no entry chosen
    if (c->handlers.chosen) c->handlers.chosen(*c->view, index);
}

// Runs for any change of the field's text, so it has to sort typing out from text that follows a
// choice in the list.
void OnEntryChanged(GtkEditable* editable, gpointer data) {
    auto* c = static_cast<Combo*>(data);
    if (c->quiet) return;
    // The toolkit writes the chosen entry's title into the field: that is no typing.
    const int index = gtk_combo_box_get_active(GTK_COMBO_BOX(c->combo));
    // With row 2 titled "Red" just chosen, the index is 2 and the field reads "Red", so nothing is
    // reported. After typing the index is -1 and the handler is told.
    if (index >= 0 && TitleAt(c, index) == gtk_entry_get_text(GTK_ENTRY(editable))) return;
    if (c->handlers.textChanged) c->handlers.textChanged(*c->view);
}

// Shows the acceptText handler the whole text as it would read after the insertion, before the
// field changes.
void OnInsertText(GtkEditable* editable, const gchar* text, gint length, gint* position, gpointer data) {
    auto* c = static_cast<Combo*>(data);
    // Without keyboard focus the text does not come from typing, so it is not put to the handler.
    if (c->quiet || !c->handlers.acceptText || !gtk_widget_has_focus(GTK_WIDGET(editable))) return;
    std::string current = gtk_entry_get_text(GTK_ENTRY(editable));
    // GTK counts the position in characters, while std::string inserts by bytes. In "é1" position
    // 1 is byte 2.
    const char* at = g_utf8_offset_to_pointer(current.c_str(), *position);
    std::string proposed = current;
    // A negative length means that the text ends at its null byte.
    proposed.insert(static_cast<std::size_t>(at - current.c_str()), text, length < 0 ? std::strlen(text) : length);
    // The field's own handler does the inserting and runs after this one, so stopping the signal
    // keeps the text out.
    if (!c->handlers.acceptText(*c->view, proposed)) g_signal_stop_emission_by_name(editable, "insert-text");
}

}  // namespace

// Builds the widgets, ties them to a new Combo record and connects the callbacks that report to
// its handlers.
View* CreateComboBox(const Rect& frame) {
    View* view = View::Create(ViewKind::Plain, frame);
    GtkWidget* host = ViewWidget(view);
    auto* c = new Combo;
    c->view = view;
    c->store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_BOOLEAN);
    c->combo = gtk_combo_box_new_with_model_and_entry(GTK_TREE_MODEL(c->store));
    gtk_combo_box_set_entry_text_column(GTK_COMBO_BOX(c->combo), kTitle);
    gtk_combo_box_set_row_separator_func(
        GTK_COMBO_BOX(c->combo),
        +[](GtkTreeModel* model, GtkTreeIter* iter, gpointer) -> gboolean {
            gboolean sep = FALSE;
            gtk_tree_model_get(model, iter, kSeparator, &sep, -1);
            return sep;
        },
        nullptr, nullptr);
    // From here the host owns the record. The signal connections below hold the bare pointer and
    // rely on the host outliving its child widgets.
    g_object_set_data_full(G_OBJECT(host), kComboKey, c, [](gpointer d) { delete static_cast<Combo*>(d); });
    g_signal_connect(c->combo, "changed", G_CALLBACK(OnComboChanged), c);
    GtkWidget* entry = gtk_bin_get_child(GTK_BIN(c->combo));
    g_signal_connect(entry, "changed", G_CALLBACK(OnEntryChanged), c);
    g_signal_connect(entry, "insert-text", G_CALLBACK(OnInsertText), c);
    auto focus = +[](GtkWidget* field, GdkEvent* e, gpointer d) -> gboolean {
        auto* cb = static_cast<Combo*>(d);
        const bool in = e->type == GDK_FOCUS_CHANGE && e->focus_change.in;
        // The window losing the keyboard (to the open list, or to another window) leaves the
        // field its window's focus: no edit ends, and none begins when the keyboard comes back.
        if (!in && gtk_widget_is_focus(field)) return FALSE;
        // Repeated events are dropped. Focus in is reported once; if the window then loses and
        // regains the keyboard, `focused` stays true and nothing more is sent.
        if (in == cb->focused) return FALSE;
        cb->focused = in;
        if (cb->handlers.focusChanged) cb->handlers.focusChanged(*cb->view, in);
        return FALSE;
    };
    g_signal_connect(entry, "focus-in-event", G_CALLBACK(focus), c);
    g_signal_connect(entry, "focus-out-event", G_CALLBACK(focus), c);
    // Reports opening and closing alike. It does not look at `quiet`, so ComboPopup is reported
    // too.
    g_signal_connect(c->combo, "notify::popup-shown", G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer d) {
                         auto* cb = static_cast<Combo*>(d);
                         gboolean open = FALSE;
                         g_object_get(o, "popup-shown", &open, nullptr);
                         if (cb->handlers.popupShown) cb->handlers.popupShown(*cb->view, open);
                     }),
                     c);
    gtk_fixed_put(GTK_FIXED(host), c->combo, 0, 0);
    gtk_widget_show_all(c->combo);
    g_signal_connect(host, "size-allocate", G_CALLBACK(+[](GtkWidget* h, GtkAllocation* a, gpointer d) {
                         detail::FillHost(h, static_cast<Combo*>(d)->combo, a);
                     }),
                     c);
    return view;
}

bool IsComboBox(const View* view) { return ComboOf(view) != nullptr; }

void ComboSetHandlers(View* view, ComboHandlers handlers) {
    if (Combo* c = ComboOf(view)) c->handlers = std::move(handlers);
}

// Replaces all rows. The typed text survives, but afterwards no entry is chosen, even if the text
// equals a new title.
void ComboSetEntries(View* view, const std::vector<ComboEntry>& entries) {
    Combo* c = ComboOf(view);
    if (!c) return;
    c->quiet = true;
    // Copied, because the field owns the returned pointer and the changes below may invalidate it.
    const std::string text = gtk_entry_get_text(EntryOf(c));
    gtk_combo_box_set_active(GTK_COMBO_BOX(c->combo), -1);
    gtk_list_store_clear(c->store);
    for (const ComboEntry& e : entries) {
        GtkTreeIter iter;
        gtk_list_store_append(c->store, &iter);
        gtk_list_store_set(c->store, &iter, kTitle, detail::ForDisplay(e.title).c_str(), kSeparator, e.separator, -1);
    }
    gtk_entry_set_text(EntryOf(c), text.c_str());
    c->quiet = false;
}

int ComboEntryCount(const View* view) {
    Combo* c = ComboOf(view);
    return c ? gtk_tree_model_iter_n_children(GTK_TREE_MODEL(c->store), nullptr) : 0;
}

std::string ComboText(const View* view) {
    Combo* c = ComboOf(view);
    return c ? std::string(gtk_entry_get_text(EntryOf(c))) : std::string();
}

// While `quiet` is set, OnInsertText returns early as well, so this text does not pass through
// acceptText.
void ComboSetText(View* view, const std::string& text) {
    Combo* c = ComboOf(view);
    if (!c) return;
    c->quiet = true;
    gtk_entry_set_text(EntryOf(c), text.c_str());
    c->quiet = false;
}

void ComboSelect(View* view, int index) {
    Combo* c = ComboOf(view);
    if (!c) return;
    // A separator or an index past the end clears the choice. With three rows and a separator at
    // 1, both 1 and 3 become -1, while 2 is chosen.
    if (index >= ComboEntryCount(view) || IsSeparatorAt(c, index)) index = -1;
    c->quiet = true;
    gtk_combo_box_set_active(GTK_COMBO_BOX(c->combo), index < 0 ? -1 : index);
    c->quiet = false;
}

int ComboSelected(const View* view) {
    Combo* c = ComboOf(view);
    return c ? gtk_combo_box_get_active(GTK_COMBO_BOX(c->combo)) : -1;
}

void ComboSetPrompt(View* view, const std::string& prompt) {
    if (Combo* c = ComboOf(view)) gtk_entry_set_placeholder_text(EntryOf(c), prompt.c_str());
}

std::string ComboPrompt(const View* view) {
    Combo* c = ComboOf(view);
    const char* p = c ? gtk_entry_get_placeholder_text(EntryOf(c)) : nullptr;
    return p ? p : "";
}

void ComboSetEditable(View* view, bool editable) {
    if (Combo* c = ComboOf(view)) gtk_editable_set_editable(GTK_EDITABLE(EntryOf(c)), editable);
}

void ComboPopup(View* view, bool open) {
    Combo* c = ComboOf(view);
    if (!c) return;
    if (open)
        gtk_combo_box_popup(GTK_COMBO_BOX(c->combo));
    else
        gtk_combo_box_popdown(GTK_COMBO_BOX(c->combo));
}

bool ComboIsOpen(const View* view) {
    Combo* c = ComboOf(view);
    if (!c) return false;
    gboolean open = FALSE;
    g_object_get(c->combo, "popup-shown", &open, nullptr);
    return open;
}

// Replaces the selected text, or inserts at the cursor, and leaves the new text selected. `quiet`
// is not set, so the handlers can hear of it.
void ComboReplaceSelection(View* view, const std::string& text) {
    Combo* c = ComboOf(view);
    if (!c) return;
    GtkEditable* e = GTK_EDITABLE(EntryOf(c));
    gtk_editable_delete_selection(e);
    gint pos = gtk_editable_get_position(e);
    // In "abcd" with "bc" selected, deletion leaves "ad" and position 1. Inserting "XY" moves
    // `pos` to 3, so 1 to 3 is selected.
    const gint start = pos;
    gtk_editable_insert_text(e, text.c_str(), static_cast<gint>(text.size()), &pos);
    gtk_editable_select_region(e, start, pos);
}

// Offsets count characters, and a negative `last` selects to the end of the text.
void ComboSelectText(View* view, int first, int last) {
    if (Combo* c = ComboOf(view)) gtk_editable_select_region(GTK_EDITABLE(EntryOf(c)), first, last);
}

// With nothing selected both offsets are the cursor position, and without a combo box both are 0.
void ComboSelectedText(const View* view, int& first, int& last) {
    first = last = 0;
    Combo* c = ComboOf(view);
    if (!c) return;
    gint s = 0, e = 0;
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(EntryOf(c)), &s, &e)) s = e = gtk_editable_get_position(GTK_EDITABLE(EntryOf(c)));
    first = s;
    last = e;
}

void ComboFocus(View* view) {
    if (Combo* c = ComboOf(view)) gtk_widget_grab_focus(GTK_WIDGET(EntryOf(c)));
}

// Asks for real keyboard focus, so it can be false while the record's `focused` is still true, as
// when the window has lost the keyboard.
bool ComboHasFocus(const View* view) {
    Combo* c = ComboOf(view);
    return c && gtk_widget_has_focus(GTK_WIDGET(EntryOf(c)));
}

}  // namespace platform::ui
