// File and colour panels over GTK's file chooser and colour chooser dialogs.
#include "uiprivate.h"

#include <platform/uipanels.h>

#include <cmath>
#include <map>
#include <string>

namespace platform::ui::panels {
namespace {

// The running file panel, for CurrentPanel and ChooseGroup.
struct Running {
    GtkWidget* dialog = nullptr;
    GtkWidget* combo = nullptr;
    std::vector<GtkFileFilter*> filters;
    const FileRequest* request = nullptr;
};
Running* gRunning = nullptr;

// The filter of a group of file kinds. The panel's location field keeps the filter it was made
// with as a bare pointer, without a reference, and its completion may still run after the panel
// closed (or at its next use), so a filter is never freed: one object per distinct group serves
// every panel of the run.
GtkFileFilter* FilterOf(const FileGroup& group) {
    static std::map<std::string, GtkFileFilter*> made;
    std::string key = group.name;
    for (const auto& ext : group.extensions) key += '\n' + ext;
    GtkFileFilter*& filter = made[key];
    if (filter) return filter;
    filter = gtk_file_filter_new();
    g_object_ref_sink(filter);
    gtk_file_filter_set_name(filter, group.name.c_str());
    if (group.extensions.empty()) gtk_file_filter_add_pattern(filter, "*");
    for (const auto& ext : group.extensions) {
        // Extensions match without regard to case: each letter as a class of both.
        std::string pattern = "*.";
        for (char c : ext) {
            if (g_ascii_isalpha(c)) {
                pattern += '[';
                pattern += g_ascii_tolower(c);
                pattern += g_ascii_toupper(c);
                pattern += ']';
            } else if (c == '*' || c == '?' || c == '[') {
                pattern += '[';
                pattern += c;
                pattern += ']';
            } else {
                pattern += c;
            }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    return filter;
}

void OnGroupChanged(GtkComboBox* combo, gpointer data) {
    auto* run = static_cast<Running*>(data);
    int index = gtk_combo_box_get_active(combo);
    if (index >= 0 && index < int(run->filters.size()))
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(run->dialog), run->filters[index]);
}

GtkWindow* ParentOf(Window* parent) {
    GtkWidget* w = parent ? detail::WindowWidget(parent) : nullptr;
    return w ? GTK_WINDOW(w) : nullptr;
}

}  // namespace

// The panel's answer when Return was pressed on a typed path of an existing file.
constexpr int kResponseTypedPath = 1001;

FileResult RunFilePanel(const FileRequest& request) {
    FileResult result;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    if (request.kind == FileRequest::kSave) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    } else if (request.kind == FileRequest::kFolder) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "_Choose";
    }
    std::string prompt = request.prompt.empty() ? accept : request.prompt;
    // One panel of each kind serves the whole run, hidden between uses: a destroyed file chooser
    // leaves the accessibility bridge holding the accessibles of its popovers, which it asks again
    // when the program ends (criticals of the toolkit's). Whatever a use changed is put back.
    static GtkWidget* panels[4] = {};
    GtkWidget*& dialog = panels[action & 3];
    if (!dialog)
        dialog = gtk_file_chooser_dialog_new("", nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                             GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    gtk_window_set_transient_for(GTK_WINDOW(dialog), ParentOf(request.parent));
    if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)) {
        gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
        gtk_button_set_label(GTK_BUTTON(button), prompt.c_str());
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_unselect_all(chooser);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, request.createFolders);
    gtk_file_chooser_set_select_multiple(chooser, request.kind == FileRequest::kOpenMultiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, request.kind == FileRequest::kSave);
    if (!request.folder.empty() && g_file_test(request.folder.c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    if (request.kind == FileRequest::kSave) gtk_file_chooser_set_current_name(chooser, request.name.c_str());

    Running run;
    run.dialog = dialog;
    run.request = &request;
    if (request.kind != FileRequest::kFolder && !request.groups.empty()) {
        // The groups in a pop-up of the panel's own, beside its label; each one a filter.
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        GtkWidget* label = gtk_label_new(request.groupLabel.c_str());
        GtkWidget* combo = gtk_combo_box_text_new();
        for (const auto& group : request.groups) {
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), group.name.c_str());
            run.filters.push_back(FilterOf(group));
        }
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), combo, FALSE, FALSE, 0);
        gtk_widget_show_all(box);
        gtk_file_chooser_set_extra_widget(chooser, box);
        run.combo = combo;
        g_signal_connect(combo, "changed", G_CALLBACK(OnGroupChanged), &run);
        int group = request.group >= 0 && request.group < int(request.groups.size()) ? request.group : 0;
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), group);
        OnGroupChanged(GTK_COMBO_BOX(combo), &run);
    }

    // Return on a path typed into the panel's location field opens that file at once (the field's
    // own completion would otherwise take the key and leave the panel open); a name without a
    // folder is the panel's folder's, as the list beside it shows.
    if (request.kind == FileRequest::kOpen || request.kind == FileRequest::kOpenMultiple)
        g_signal_connect(dialog, "key-press-event", G_CALLBACK(+[](GtkWidget* d, GdkEventKey* e, gpointer) -> gboolean {
                             if (e->keyval != GDK_KEY_Return && e->keyval != GDK_KEY_KP_Enter) return FALSE;
                             GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(d));
                             if (!focus || !GTK_IS_ENTRY(focus)) return FALSE;
                             std::string typed = gtk_entry_get_text(GTK_ENTRY(focus));
                             if (typed.rfind("~/", 0) == 0) typed = std::string(g_get_home_dir()) + typed.substr(1);
                             if (!typed.empty() && typed[0] != '/') {
                                 gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d));
                                 if (folder) typed = std::string(folder) + "/" + typed;
                                 g_free(folder);
                             }
                             if (typed.empty() || typed[0] != '/' ||
                                 !g_file_test(typed.c_str(), G_FILE_TEST_IS_REGULAR))
                                 return FALSE;
                             // A response of our own: the panel would hold back its Open until it had
                             // shown the file's folder and selected the file.
                             g_object_set_data_full(G_OBJECT(d), "quelor-typed-path", g_strdup(typed.c_str()), g_free);
                             gtk_dialog_response(GTK_DIALOG(d), kResponseTypedPath);
                             return TRUE;
                         }),
                         nullptr);

    Running* outer = gRunning;
    gRunning = &run;
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gRunning = outer;

    if (run.combo) result.group = gtk_combo_box_get_active(GTK_COMBO_BOX(run.combo));
    if (response == kResponseTypedPath) {
        result.paths.emplace_back(static_cast<const char*>(g_object_get_data(G_OBJECT(dialog), "quelor-typed-path")));
        result.confirmed = true;
    }
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* f = files; f; f = f->next) {
            result.paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
        result.confirmed = !result.paths.empty();
    }
    gtk_widget_hide(dialog);
    gtk_file_chooser_set_extra_widget(chooser, nullptr);
    GSList* listed = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = listed; f; f = f->next) gtk_file_chooser_remove_filter(chooser, GTK_FILE_FILTER(f->data));
    g_slist_free(listed);
    g_object_set(chooser, "filter", nullptr, nullptr);
    // Let the toolkit take the panel off the screen before the caller goes on.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return result;
}

bool RunColorPanel(Window* parent, const std::string& title, draw::Color& color) {
    GtkWidget* dialog = gtk_color_chooser_dialog_new(title.c_str(), ParentOf(parent));
    GdkRGBA rgba{color.r, color.g, color.b, color.a};
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    // The editor at once, with its colour field taking typed colours.
    g_object_set(dialog, "show-editor", TRUE, nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The close box keeps the colour the panel shows, as its confirm button does; Esc and Cancel
    // keep none.
    // Esc reaches the dialog as its "close" signal, which then deletes it as the close box does.
    bool escaped = false;
    g_signal_connect(dialog, "close", G_CALLBACK(+[](GtkDialog*, gpointer data) { *static_cast<bool*>(data) = true; }),
                     &escaped);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    bool ok = response == GTK_RESPONSE_OK || (response == GTK_RESPONSE_DELETE_EVENT && !escaped);
    if (ok) {
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
        color = draw::Color{rgba.red, rgba.green, rgba.blue, color.a};
    }
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return ok;
}

PanelState CurrentPanel() {
    PanelState state;
    if (!gRunning) return state;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(gRunning->dialog);
    state.running = true;
    state.title = gtk_window_get_title(GTK_WINDOW(gRunning->dialog)) ? gtk_window_get_title(GTK_WINDOW(gRunning->dialog)) : "";
    if (gchar* folder = gtk_file_chooser_get_current_folder(chooser)) {
        state.folder = folder;
        g_free(folder);
    }
    if (gRunning->request->kind == FileRequest::kSave) {
        if (gchar* name = gtk_file_chooser_get_current_name(chooser)) {
            state.name = name;
            g_free(name);
        }
    }
    state.createFolders = gtk_file_chooser_get_create_folders(chooser);
    for (const auto& g : gRunning->request->groups) state.groups.push_back(g.name);
    if (gRunning->combo) {
        state.group = gtk_combo_box_get_active(GTK_COMBO_BOX(gRunning->combo));
        if (state.group >= 0) state.allowed = gRunning->request->groups[state.group].extensions;
    }
    return state;
}

void ChooseGroup(int group) {
    if (gRunning && gRunning->combo) gtk_combo_box_set_active(GTK_COMBO_BOX(gRunning->combo), group);
}

}  // namespace platform::ui::panels
