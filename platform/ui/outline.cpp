// Outline views over GtkTreeView and a GtkTreeStore, and pull-down lists over GtkComboBox.
#include <platform/uioutline.h>
#include <platform/uilistview.h>

#include "uiprivate.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace platform::ui {

using detail::ViewWidget;

namespace {

// A view's state hangs on its host widget as object data under one of these keys. OutlineOf and
// PullDownOf read it back and give null for a view that lacks the key, so a call made on the wrong
// kind of view ends early with an empty answer. The key strings must stay distinct, since the
// static casts that follow rely on the key alone to tell which type the pointer has.
const char kOutlineKey[] = "quelor-outline";
const char kPullDownKey[] = "quelor-pulldown";

// Store columns: the row id, its check box, its colours, then a text and a picture per column.
enum { kColId, kColChecked, kColShowCheck, kColFg, kColBg, kColFirstCell };
// Each shown column owns two store columns, text then picture, after the five fixed ones. With
// kColFirstCell at 5, column 0 uses 5 and 6 and column 1 uses 7 and 8. BuildColumns appends the
// store's types in this same order, so the two must change together.
int TextCol(int column) { return kColFirstCell + 2 * column; }
int ImageCol(int column) { return kColFirstCell + 2 * column + 1; }

// The hosted widget always fills its view.

GdkPixbuf* LoadImage(const std::string& file) {
    if (file.empty()) return nullptr;
    // The cache holds the one reference to each picture for as long as the process runs, so
    // callers borrow the pointer and must not release it. A file that fails to load is remembered
    // as null and not tried again, and a file changed on disk is not read again. OutlineSetCell
    // depends on equal names giving equal pointers.
    static std::map<std::string, GdkPixbuf*> cache;  // images of a list are few and shared by rows
    auto it = cache.find(file);
    if (it != cache.end()) return it->second;
    // The picture is fitted into 16 by 16 with its proportions kept: one of 64 by 32 comes out as
    // 16 by 8.
    GdkPixbuf* p = gdk_pixbuf_new_from_file_at_size(file.c_str(), 16, 16, nullptr);
    cache[file] = p;
    return p;
}

// Turns a colour into the text form the cell renderers parse. The three colour parts are scaled
// from 0..1 to 0..255 and rounded, while alpha stays as it is: red 1, green 0.5, blue 0, alpha 1
// gives "rgba(255,128,0,1)", as 127.5 rounds up to 128.
std::string ColorText(const draw::Color& c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%g)", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                  int(std::lround(c.b * 255)), c.a);
    return buf;
}

// The toolkit measures rows lazily, on an idle turn after a change; asking for the tree's size
// measures them now, so that row places are right at once.
void MeasureRows(GtkWidget* tree) {
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(tree, &minimum, &natural);
}

// The state behind one outline view, shared by the signal handlers, which get it as their data
// pointer, and by the public functions, which find it through OutlineOf. It holds its own
// reference to the store and to the editor of a running edit; the widgets, columns and renderers
// are plain pointers that live with the widget tree.
struct Outline {
    View* view = nullptr;
    GtkWidget* scroll = nullptr;
    GtkWidget* tree = nullptr;
    GtkTreeStore* store = nullptr;
    // columns is the owner's description and viewColumns the toolkit's objects built from it,
    // index for index. BuildColumns sets up both, and ApplyColumnLayout reads them side by side
    // without checking that their lengths agree.
    std::vector<OutlineColumn> columns;
    std::vector<GtkTreeViewColumn*> viewColumns;
    GtkCellRenderer* toggle = nullptr;
    // Iterators of a GtkTreeStore stay good while their row exists, which is what allows keeping
    // them here. The map has to be emptied whenever the store is cleared or replaced, or Find
    // would hand out iterators to rows that are gone.
    std::map<RowId, GtkTreeIter> rows;
    OutlineHandlers handlers;
    bool checkBoxes = false, editable = false;
    // Clicks in a row: the desktop's double-click time and distance decide.
    guint32 lastPressTime = 0;
    double lastX = -100, lastY = -100;
    // Pointer buttons count from 1, so the starting 0 matches no press and the first one counts as
    // a single click.
    int lastButton = 0, clicks = 0;
    bool editing = false;
    GtkCellEditable* editor = nullptr;  // the cell's input while a text is edited

    ~Outline() {
        SetEditor(nullptr);
        if (store) g_object_unref(store);
    }
    void SetEditor(GtkCellEditable* e) {
        // The new editor is referenced before the old one is released, so setting the same editor
        // again cannot drop its last reference in between. Null just lets go of the current one.
        if (e) g_object_ref(e);
        if (editor) g_object_unref(editor);
        editor = e;
    }

    // Fills iter only when it returns true; after false the caller's iterator is still unset and
    // must not be used.
    bool Find(RowId id, GtkTreeIter& iter) const {
        auto it = rows.find(id);
        if (it == rows.end()) return false;
        iter = it->second;
        return true;
    }
    RowId IdOf(GtkTreeIter* iter) const {
        gint64 id = 0;
        gtk_tree_model_get(GTK_TREE_MODEL(store), iter, kColId, &id, -1);
        return static_cast<RowId>(id);
    }
    RowId IdOfPath(GtkTreePath* path) const {
        GtkTreeIter iter;
        // A null path or one that leads to no row gives 0. The callers pass that on as "no row",
        // so 0 cannot serve as the id of a real row.
        if (!path || !gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &iter, path)) return 0;
        return IdOf(&iter);
    }
    // The caller owns the path and frees it with gtk_tree_path_free. An unknown id gives null,
    // which callers take as a reason to do nothing.
    GtkTreePath* PathOf(RowId id) const {
        GtkTreeIter iter;
        return Find(id, iter) ? gtk_tree_model_get_path(GTK_TREE_MODEL(store), &iter) : nullptr;
    }
};

Outline* OutlineOf(const View* view) {
    GtkWidget* w = ViewWidget(view);
    return w ? static_cast<Outline*>(g_object_get_data(G_OBJECT(w), kOutlineKey)) : nullptr;
}

void CellDataImage(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer col) {
    GdkPixbuf* p = nullptr;
    gtk_tree_model_get(model, iter, GPOINTER_TO_INT(col), &p, -1);
    // One renderer draws all rows of its column, so the picture and its visibility are set for
    // every row. Setting them only when there is a picture would leave the previous row's picture
    // in place.
    g_object_set(cell, "pixbuf", p, "visible", p != nullptr, nullptr);
    // Reading an object out of the model adds a reference, which has to be given back here.
    if (p) g_object_unref(p);
}

void CellDataToggle(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer data) {
    auto* o = static_cast<Outline*>(data);
    gboolean checked = FALSE, show = FALSE;
    gtk_tree_model_get(model, iter, kColChecked, &checked, kColShowCheck, &show, -1);
    // Both conditions must hold: the view-wide switch from OutlineSetCheckBoxes and the row's own
    // showCheckBox flag.
    g_object_set(cell, "active", checked, "visible", o->checkBoxes && show, nullptr);
}

void OnToggled(GtkCellRendererToggle*, gchar* pathText, gpointer data) {
    auto* o = static_cast<Outline*>(data);
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(o->store), &iter, pathText)) return;
    gboolean checked = FALSE;
    gtk_tree_model_get(GTK_TREE_MODEL(o->store), &iter, kColChecked, &checked, -1);
    // The toggle renderer only reports the click, so the new state is written here, and before the
    // handler runs: a handler that asks OutlineIsChecked already sees the new value.
    gtk_tree_store_set(o->store, &iter, kColChecked, !checked, -1);
    if (o->handlers.checkToggled) o->handlers.checkToggled(*o->view, o->IdOf(&iter), !checked);
}

// Ends a text edit that was accepted. The typed text is not put into the store; it only goes to
// the edited handler, and the row keeps its old text until the owner writes the new one, for
// instance with OutlineSetCell.
void OnEdited(GtkCellRendererText* cell, gchar* pathText, gchar* text, gpointer data) {
    auto* o = static_cast<Outline*>(data);
    // The edit is closed before the handler is called, so OutlineIsEditing is false inside it and
    // OutlineEndEditing does nothing there.
    o->editing = false;
    o->SetEditor(nullptr);
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(o->store), &iter, pathText)) return;
    const int column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "quelor-column"));
    if (o->handlers.edited) o->handlers.edited(*o->view, o->IdOf(&iter), column, text ? text : "");
}

void OnSelectionChanged(GtkTreeSelection*, gpointer data) {
    auto* o = static_cast<Outline*>(data);
    if (o->handlers.selectionChanged) o->handlers.selectionChanged(*o->view);
}

void OnExpandedChanged(GtkTreeView*, GtkTreeIter* iter, GtkTreePath*, gpointer data, bool expanded) {
    auto* o = static_cast<Outline*>(data);
    if (o->handlers.expandedChanged) o->handlers.expandedChanged(*o->view, o->IdOf(iter), expanded);
}

// Counts repeated clicks and offers the press to the owner's mouseDown handler. A true answer from
// the handler stops the event, so the tree view does not select, expand or start a drag from it;
// false lets the toolkit go on as usual.
gboolean OnTreePress(GtkWidget* tree, GdkEventButton* e, gpointer data) {
    auto* o = static_cast<Outline*>(data);
    if (e->type != GDK_BUTTON_PRESS) return FALSE;  // the toolkit's double-press events: counted here
    // The rows are drawn in the tree's bin window, and the event's coordinates are relative to the
    // window it happened in. Presses in other windows of the tree, such as the header's, would be
    // misread as row positions.
    if (e->window != gtk_tree_view_get_bin_window(GTK_TREE_VIEW(tree))) return FALSE;
    int doubleTime = 400, distance = 5;
    g_object_get(gtk_widget_get_settings(tree), "gtk-double-click-time", &doubleTime, "gtk-double-click-distance",
                 &distance, nullptr);
    // A press continues the run if it is the same button, soon enough after and close enough to
    // the press before it. With a time of 400, presses at 1000, 1300 and 1600 on one spot count 1,
    // 2, 3; one at 2100 starts again at 1. The times are unsigned 32-bit, so the difference stays
    // right when the clock wraps: from 4294967200 to 100 is 196.
    const bool again = e->button == static_cast<guint>(o->lastButton) && e->time - o->lastPressTime <= guint32(doubleTime) &&
                       std::fabs(e->x - o->lastX) <= distance && std::fabs(e->y - o->lastY) <= distance;
    o->clicks = again ? o->clicks + 1 : 1;
    // Time and place are stored even when no handler is set or the handler refuses the press, so
    // the count stays correct for the next one.
    o->lastPressTime = e->time;
    o->lastX = e->x;
    o->lastY = e->y;
    o->lastButton = static_cast<int>(e->button);
    if (!o->handlers.mouseDown) return FALSE;
    MouseEvent m;
    m.button = static_cast<int>(e->button);
    m.down = true;
    m.clicks = o->clicks;
    int wx = 0, wy = 0;
    // Two steps lead to the view's own coordinates: from the bin window, which moves with
    // scrolling and starts below the header, to the tree widget, and from there to the view's host
    // widget.
    gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(tree), int(e->x), int(e->y), &wx, &wy);
    gtk_widget_translate_coordinates(tree, ViewWidget(o->view), wx, wy, &wx, &wy);
    m.x = wx;
    m.y = wy;
    if (e->state & GDK_SHIFT_MASK) m.modifiers |= kModShift;
    if (e->state & GDK_CONTROL_MASK) m.modifiers |= kModControl;
    if (e->state & GDK_MOD1_MASK) m.modifiers |= kModAlt;
    return o->handlers.mouseDown(*o->view, m) ? TRUE : FALSE;
}

void OnHeaderClicked(GtkTreeViewColumn* column, gpointer data) {
    auto* o = static_cast<Outline*>(data);
    const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(column), "quelor-column"));
    if (o->handlers.headerClicked) o->handlers.headerClicked(*o->view, index);
}

// The window reads Return (its default button) and Escape (its cancel) before the focused widget
// sees them; while a cell is edited they are the edit's own: Return keeps the text, Escape drops it.
gboolean OnEditorWindowEvent(GtkWidget*, GdkEvent* event, gpointer editor) {
    if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return FALSE;
    switch (event->key.keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
        case GDK_KEY_Escape:
            break;
        default:
            return FALSE;
    }
    auto* w = static_cast<GtkWidget*>(editor);
    if (!gtk_widget_has_focus(w)) return FALSE;
    // Only the press is passed on to the editor; the matching release is swallowed with it. The
    // press may end the edit and take the editor away, so w is not touched after this call.
    if (event->type == GDK_KEY_PRESS) gtk_widget_event(w, event);
    return TRUE;
}

void OnEditingStarted(GtkCellRenderer*, GtkCellEditable* editable, gchar*, gpointer data) {
    auto* o = static_cast<Outline*>(data);
    o->editing = true;
    // Keeps the editor alive and within reach, so that OutlineEndEditing can finish the edit from
    // outside.
    o->SetEditor(editable);
    // Goes with the editor: the window keeps no handler of a finished edit.
    g_signal_connect_object(gtk_widget_get_toplevel(o->tree), "event", G_CALLBACK(OnEditorWindowEvent), editable,
                            GConnectFlags(0));
}
void OnEditingCanceled(GtkCellRenderer*, gpointer data) {
    auto* o = static_cast<Outline*>(data);
    // A cancelled edit reports nothing to the owner; only OnEdited calls the edited handler.
    o->editing = false;
    o->SetEditor(nullptr);
}

// ---- Dragging rows within the view: the rows stay in the owner's model, the drop names a row.
const GtkTargetEntry kRowTarget = {const_cast<gchar*>("application/x-quelor-outline-row"), GTK_TARGET_SAME_WIDGET, 0};

void OnDragBegin(GtkWidget*, GdkDragContext* context, gpointer data) {
    auto* o = static_cast<Outline*>(data);
    // Without a dragBegin handler every drag may start; with one, a false answer ends the drag at
    // once.
    if (o->handlers.dragBegin && !o->handlers.dragBegin(*o->view)) gdk_drag_abort(context, GDK_CURRENT_TIME);
}

// The three marker bytes stand for no row: they only give the drag some data to deliver, so that
// the drop completes. Which rows are moving is for the owner to know. Stopping the emission keeps
// the tree view's own handler, which would run after this one, from writing its data instead.
void OnDragDataGet(GtkWidget* w, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer) {
    static const guchar marker[] = "row";
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, marker, 3);
    g_signal_stop_emission_by_name(w, "drag-data-get");
}

void OnDragDataReceived(GtkWidget* w, GdkDragContext* context, gint x, gint y, GtkSelectionData*, guint, guint time,
                        gpointer data) {
    auto* o = static_cast<Outline*>(data);
    g_signal_stop_emission_by_name(w, "drag-data-received");  // the store is the owner's to change
    GtkTreePath* path = nullptr;
    GtkTreeViewDropPosition pos;
    // A drop outside the rows is still offered to the handler, with 0 as its target. The drop
    // position is looked up along with the path but not passed on, so the owner learns only the
    // row.
    RowId target = 0;
    if (gtk_tree_view_get_dest_row_at_pos(GTK_TREE_VIEW(w), x, y, &path, &pos)) target = o->IdOfPath(path);
    if (path) gtk_tree_path_free(path);
    const bool taken = o->handlers.dragDropped && o->handlers.dragDropped(*o->view, target);
    // Each received drop must be finished, taken or not, or the drag would stay open. The first
    // FALSE says that the source has nothing to delete.
    gtk_drag_finish(context, taken, FALSE, time);
}

// The store knows nothing of the owner's rows: the view itself says where a drop would land and
// asks for the data when it comes.
gboolean OnDragMotion(GtkWidget* w, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
    GtkTreePath* path = nullptr;
    GtkTreeViewDropPosition pos = GTK_TREE_VIEW_DROP_INTO_OR_BEFORE;
    gtk_tree_view_get_dest_row_at_pos(GTK_TREE_VIEW(w), x, y, &path, &pos);
    // Moves the drop highlight. Where there is no row under the pointer the path is null, and that
    // clears the highlight left by the last motion.
    gtk_tree_view_set_drag_dest_row(GTK_TREE_VIEW(w), path, pos);
    if (path) gtk_tree_path_free(path);
    // The action has to be among those OutlineSetDragRows offers, which is copy alone. Returning
    // TRUE marks this place as a drop site and keeps the tree view's default handler from judging
    // it.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean OnDragDrop(GtkWidget* w, GdkDragContext* context, gint, gint, guint time, gpointer) {
    GdkAtom target = gtk_drag_dest_find_target(w, context, nullptr);
    // Nothing in the drag matches a target this widget accepts, so the drag is closed as failed.
    // In the other case it stays open: the requested data arrives in OnDragDataReceived, which
    // finishes it.
    if (target == GDK_NONE) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    gtk_drag_get_data(w, context, target, time);
    return TRUE;
}

void OnDragDataDelete(GtkWidget* w, GdkDragContext*, gpointer) { g_signal_stop_emission_by_name(w, "drag-data-delete"); }

// Carries the widths and the stretching from the descriptions over to the view columns. It can be
// run again at any time after BuildColumns, and the setters for a single column do so, as a change
// to one may decide whether the last column still takes the spare room.
void ApplyColumnLayout(Outline* o) {
    const int n = static_cast<int>(o->viewColumns.size());
    const bool anyStretches = std::any_of(o->columns.begin(), o->columns.end(),
                                          [](const OutlineColumn& d) { return d.stretches; });
    for (int i = 0; i < n; ++i) {
        GtkTreeViewColumn* c = o->viewColumns[i];
        const OutlineColumn& d = o->columns[i];
        gtk_tree_view_column_set_min_width(c, int(std::lround(d.minWidth)));
        // All columns but the last get a fixed width, no smaller than their minimum: width 40 with
        // minimum 60 gives 60. The last one keeps the toolkit's own sizing.
        if (i + 1 < n) {
            gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
            gtk_tree_view_column_set_fixed_width(c, int(std::lround(std::max(d.width, d.minWidth))));
        }
        // The spare room goes to the columns marked as stretching; if none is, the last one takes
        // it. Of three columns without a mark only the third expands, but if the second is marked,
        // the second alone does.
        gtk_tree_view_column_set_expand(c, anyStretches ? d.stretches : i + 1 == n);
    }
}

// Rebuilds columns and store together, since the number of columns decides the store's types,
// which cannot change once it is made. All rows are lost on the way, so the owner has to set them
// again, and drop-down columns as well, because their description hangs on the removed column
// objects.
void BuildColumns(Outline* o) {
    GtkTreeView* tv = GTK_TREE_VIEW(o->tree);
    while (GtkTreeViewColumn* c = gtk_tree_view_get_column(tv, 0)) gtk_tree_view_remove_column(tv, c);
    o->viewColumns.clear();
    // These iterators belong to the store that is about to be replaced and mean nothing in the
    // next one.
    o->rows.clear();
    const int n = std::max<int>(1, static_cast<int>(o->columns.size()));
    // An outline has at least one column: for an empty list a default one is added, and
    // OutlineColumnCount then reports 1.
    if (o->columns.empty()) o->columns.push_back(OutlineColumn{});
    // The types follow the order of the kCol names; each column then adds a text and a picture.
    // Two columns make 5 + 4 = 9 types.
    std::vector<GType> types = {G_TYPE_INT64, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING};
    for (int i = 0; i < n; ++i) {
        types.push_back(G_TYPE_STRING);
        types.push_back(GDK_TYPE_PIXBUF);
    }
    GtkTreeStore* store = gtk_tree_store_newv(static_cast<gint>(types.size()), types.data());
    // The view is moved to the new store first and the old reference dropped after, so the view
    // does not lose its model in use. The view takes a reference of its own, and the one from
    // creation stays with o->store.
    gtk_tree_view_set_model(tv, GTK_TREE_MODEL(store));
    if (o->store) g_object_unref(o->store);
    o->store = store;
    for (int i = 0; i < n; ++i) {
        const OutlineColumn& d = o->columns[i];
        GtkTreeViewColumn* c = gtk_tree_view_column_new();
        gtk_tree_view_column_set_title(c, d.title.c_str());
        gtk_tree_view_column_set_resizable(c, TRUE);
        g_object_set_data(G_OBJECT(c), "quelor-column", GINT_TO_POINTER(i));
        // The check box sits in the first column only, packed before the picture and the text.
        // CellDataToggle hides it where a row has none.
        if (i == 0) {
            GtkCellRenderer* t = gtk_cell_renderer_toggle_new();
            gtk_tree_view_column_pack_start(c, t, FALSE);
            gtk_tree_view_column_set_cell_data_func(c, t, CellDataToggle, o, nullptr);
            g_signal_connect(t, "toggled", G_CALLBACK(OnToggled), o);
            o->toggle = t;
        }
        GtkCellRenderer* pix = gtk_cell_renderer_pixbuf_new();
        gtk_tree_view_column_pack_start(c, pix, FALSE);
        gtk_tree_view_column_set_cell_data_func(c, pix, CellDataImage, GINT_TO_POINTER(ImageCol(i)), nullptr);
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        // An align of 1 puts the text at the right and 2 in the centre; any other value puts it at
        // the left.
        g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_MIDDLE, "xalign", d.align == 1 ? 1.0 : d.align == 2 ? 0.5 : 0.0,
                     "editable", o->editable && d.editable, nullptr);
        g_object_set_data(G_OBJECT(text), "quelor-column", GINT_TO_POINTER(i));
        // A borrowed pointer: the column owns the renderer, so it is good for as long as the
        // column is. OutlineSetEditable, OutlineEditCell and ListSetDropDownColumn find the
        // renderer through this key.
        g_object_set_data(G_OBJECT(c), "quelor-text-renderer", text);
        gtk_tree_view_column_pack_start(c, text, TRUE);
        gtk_tree_view_column_add_attribute(c, text, "text", TextCol(i));
        gtk_tree_view_column_add_attribute(c, text, "foreground", kColFg);
        gtk_tree_view_column_add_attribute(c, text, "cell-background", kColBg);
        g_signal_connect(text, "edited", G_CALLBACK(OnEdited), o);
        g_signal_connect(text, "editing-started", G_CALLBACK(OnEditingStarted), o);
        g_signal_connect(text, "editing-canceled", G_CALLBACK(OnEditingCanceled), o);
        g_signal_connect(c, "clicked", G_CALLBACK(OnHeaderClicked), o);
        gtk_tree_view_column_set_clickable(c, TRUE);
        gtk_tree_view_append_column(tv, c);
        o->viewColumns.push_back(c);
    }
    gtk_tree_view_set_expander_column(tv, o->viewColumns[0]);
    ApplyColumnLayout(o);
}

// Adds the rows depth first, each parent before its children, because appending a child needs the
// parent's iterator. If an id occurs twice, both rows are shown but the map keeps the one added
// last, and calls by id reach only that one.
void InsertRows(Outline* o, GtkTreeIter* parent, const std::vector<OutlineRow>& rows) {
    const int n = static_cast<int>(o->columns.size());
    for (const OutlineRow& r : rows) {
        GtkTreeIter iter;
        gtk_tree_store_append(o->store, &iter, parent);
        const std::string fg = r.hasTextColor ? ColorText(r.textColor) : std::string();
        const std::string bg = r.hasBackground ? ColorText(r.background) : std::string();
        // A null colour text makes the renderer fall back to the theme's colour, so it is passed
        // for rows without a colour of their own. The store copies the strings, which lets the
        // local ones go at the end of the turn.
        gtk_tree_store_set(o->store, &iter, kColId, static_cast<gint64>(r.id), kColChecked, r.checked, kColShowCheck,
                           r.showCheckBox, kColFg, fg.empty() ? nullptr : fg.c_str(), kColBg,
                           bg.empty() ? nullptr : bg.c_str(), -1);
        // A row may bring fewer cells than there are columns, which leaves the others empty;
        // surplus cells are ignored.
        for (int i = 0; i < n && i < static_cast<int>(r.cells.size()); ++i)
            gtk_tree_store_set(o->store, &iter, TextCol(i), detail::ForDisplay(r.cells[i].text).c_str(), ImageCol(i), LoadImage(r.cells[i].image),
                               -1);
        o->rows[r.id] = iter;
        InsertRows(o, &iter, r.children);
    }
}

// Opens the rows from the top down, after all of them are in the store: the toolkit opens a row
// only if it has children and its own parent is open. Below a row that stays closed nothing is
// visited, so an expanded flag down there has no effect. Each opening also reaches the owner
// through expandedChanged.
void ExpandRows(Outline* o, const std::vector<OutlineRow>& rows) {
    for (const OutlineRow& r : rows) {
        if (r.expanded && !r.children.empty()) {
            if (GtkTreePath* p = o->PathOf(r.id)) {
                gtk_tree_view_expand_row(GTK_TREE_VIEW(o->tree), p, FALSE);
                gtk_tree_path_free(p);
            }
            ExpandRows(o, r.children);
        }
    }
}

}  // namespace

// Builds a plain view whose host widget holds a scrolled window with the tree in it. The store and
// columns exist before the function returns, so an outline can take rows at once, in its single
// default column.
View* CreateOutline(const Rect& frame) {
    View* view = View::Create(ViewKind::Plain, frame);
    GtkWidget* host = ViewWidget(view);
    auto* o = new Outline;
    o->view = view;
    o->scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(o->scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(o->scroll), FALSE);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(o->scroll), GTK_SHADOW_IN);
    // A scroll view squeezed below the room of its bars allocates them negative sizes.
    gtk_widget_set_size_request(o->scroll, 48, 48);
    o->tree = gtk_tree_view_new();
    // Turns off the toolkit's search box, which would otherwise open when someone types over the
    // rows.
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(o->tree), FALSE);
    gtk_container_add(GTK_CONTAINER(o->scroll), o->tree);
    // From here on the host widget owns the state and deletes it when it goes; nobody else may.
    g_object_set_data_full(G_OBJECT(host), kOutlineKey, o, [](gpointer p) { delete static_cast<Outline*>(p); });
    BuildColumns(o);
    GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(o->tree));
    g_signal_connect(sel, "changed", G_CALLBACK(OnSelectionChanged), o);
    // The unary plus turns the lambda into a plain function pointer, which the G_CALLBACK cast
    // needs. Both signals share one handler and differ only in the last argument.
    g_signal_connect(o->tree, "row-expanded",
                     G_CALLBACK(+[](GtkTreeView* t, GtkTreeIter* i, GtkTreePath* p, gpointer d) { OnExpandedChanged(t, i, p, d, true); }),
                     o);
    g_signal_connect(o->tree, "row-collapsed",
                     G_CALLBACK(+[](GtkTreeView* t, GtkTreeIter* i, GtkTreePath* p, gpointer d) { OnExpandedChanged(t, i, p, d, false); }),
                     o);
    g_signal_connect(o->tree, "button-press-event", G_CALLBACK(OnTreePress), o);
    g_signal_connect(o->tree, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer d) -> gboolean {
                         auto* o = static_cast<Outline*>(d);
                         if (o->handlers.focused) o->handlers.focused(*o->view);
                         // FALSE lets the tree's own focus handling run after the owner has been
                         // told.
                         return FALSE;
                     }),
                     o);
    g_signal_connect(o->tree, "drag-begin", G_CALLBACK(OnDragBegin), o);
    g_signal_connect(o->tree, "drag-data-get", G_CALLBACK(OnDragDataGet), o);
    g_signal_connect(o->tree, "drag-data-received", G_CALLBACK(OnDragDataReceived), o);
    g_signal_connect(o->tree, "drag-data-delete", G_CALLBACK(OnDragDataDelete), o);
    g_signal_connect(o->tree, "drag-motion", G_CALLBACK(OnDragMotion), o);
    g_signal_connect(o->tree, "drag-drop", G_CALLBACK(OnDragDrop), o);
    gtk_fixed_put(GTK_FIXED(host), o->scroll, 0, 0);
    gtk_widget_show_all(o->scroll);
    // A GtkFixed gives its child only the size it asks for, so the scrolled window is fitted to
    // the host at each new allocation.
    g_signal_connect(host, "size-allocate", G_CALLBACK(+[](GtkWidget* h, GtkAllocation* a, gpointer d) {
                         detail::FillHost(h, static_cast<Outline*>(d)->scroll, a);
                     }),
                     o);
    return view;
}

bool IsOutline(const View* view) { return OutlineOf(view) != nullptr; }

void OutlineSetHandlers(View* view, OutlineHandlers handlers) {
    // Replaces the whole set: a handler left empty in the new one is no longer called.
    if (Outline* o = OutlineOf(view)) o->handlers = std::move(handlers);
}

void OutlineSetColumns(View* view, const std::vector<OutlineColumn>& columns) {
    Outline* o = OutlineOf(view);
    if (!o) return;
    // The descriptions must be in place before BuildColumns reads them, and it takes every row
    // away.
    o->columns = columns;
    BuildColumns(o);
}

int OutlineColumnCount(const View* view) {
    Outline* o = OutlineOf(view);
    return o ? static_cast<int>(o->columns.size()) : 0;
}

void OutlineSetColumnMinWidth(View* view, int column, double minWidth) {
    Outline* o = OutlineOf(view);
    if (!o || column < 0 || column >= static_cast<int>(o->columns.size())) return;
    o->columns[column].minWidth = minWidth;
    // The whole layout is worked out again, because a minimum above the described width also
    // widens the fixed width: width 80 with a new minimum of 100 gives 100.
    ApplyColumnLayout(o);
}

void ListSetColumnStretches(View* view, int column, bool stretches) {
    Outline* o = OutlineOf(view);
    if (!o || column < 0 || column >= static_cast<int>(o->columns.size())) return;
    o->columns[column].stretches = stretches;
    ApplyColumnLayout(o);
}

double OutlineColumnMinWidth(const View* view, int column) {
    Outline* o = OutlineOf(view);
    if (!o || column < 0 || column >= static_cast<int>(o->columns.size())) return 0;
    return o->columns[column].minWidth;
}

void OutlineSetHeaderVisible(View* view, bool visible) {
    if (Outline* o = OutlineOf(view)) gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(o->tree), visible);
}

void OutlineSetCheckBoxes(View* view, bool on) {
    if (Outline* o = OutlineOf(view)) {
        o->checkBoxes = on;
        // No data changes, so a redraw is enough: CellDataToggle reads the switch anew for each
        // row it prepares.
        gtk_widget_queue_draw(o->tree);
    }
}

void OutlineSetEditable(View* view, bool on) {
    Outline* o = OutlineOf(view);
    if (!o) return;
    // The switch is kept because BuildColumns applies it to columns made later. A text can be
    // edited only where both this switch and its column allow it. The drop-down cells are not
    // touched here.
    o->editable = on;
    for (std::size_t i = 0; i < o->viewColumns.size(); ++i)
        g_object_set(g_object_get_data(G_OBJECT(o->viewColumns[i]), "quelor-text-renderer"), "editable",
                     on && o->columns[i].editable, nullptr);
}

void OutlineSetMultipleSelection(View* view, bool on) {
    if (Outline* o = OutlineOf(view))
        gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(o->tree)),
                                    on ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE);
}

void OutlineSetDragRows(View* view, bool on) {
    Outline* o = OutlineOf(view);
    if (!o) return;
    GtkTreeView* tv = GTK_TREE_VIEW(o->tree);
    if (on) {
        // Source and destination both use the copy action. With a move the toolkit would ask for
        // the source row to be deleted after the drop, while here the rows are the owner's to
        // rearrange.
        gtk_tree_view_enable_model_drag_source(tv, GDK_BUTTON1_MASK, &kRowTarget, 1, GDK_ACTION_COPY);
        gtk_tree_view_enable_model_drag_dest(tv, &kRowTarget, 1, GDK_ACTION_COPY);
    } else {
        gtk_tree_view_unset_rows_drag_source(tv);
        gtk_tree_view_unset_rows_drag_dest(tv);
    }
}

// Only draws the arrow in the header; the rows keep the order the owner gave them. A column
// matching no index, such as -1, removes the arrow everywhere.
void OutlineSetSortIndicator(View* view, int column, bool ascending) {
    Outline* o = OutlineOf(view);
    if (!o) return;
    for (std::size_t i = 0; i < o->viewColumns.size(); ++i) {
        const bool on = static_cast<int>(i) == column;
        gtk_tree_view_column_set_sort_indicator(o->viewColumns[i], on);
        if (on) gtk_tree_view_column_set_sort_order(o->viewColumns[i], ascending ? GTK_SORT_ASCENDING : GTK_SORT_DESCENDING);
    }
}

void OutlineSetRows(View* view, const std::vector<OutlineRow>& rows) {
    Outline* o = OutlineOf(view);
    if (!o) return;
    // The rows go first: what the selection's change reports while the store empties finds none.
    o->rows.clear();
    gtk_tree_store_clear(o->store);
    // All rows go in before any is opened, as ExpandRows looks them up by id. Nothing of the old
    // selection or of the old open branches is carried over; only the expanded flags of the new
    // rows count.
    InsertRows(o, nullptr, rows);
    ExpandRows(o, rows);
}

void OutlineSetCell(View* view, RowId row, int column, const OutlineCell& cell) {
    Outline* o = OutlineOf(view);
    GtkTreeIter iter;
    if (!o || column < 0 || column >= static_cast<int>(o->columns.size()) || !o->Find(row, iter)) return;
    // A row that changes ends an edit in it: only real changes are written.
    gchar* text = nullptr;
    GdkPixbuf* image = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(o->store), &iter, TextCol(column), &text, ImageCol(column), &image, -1);
    GdkPixbuf* want = LoadImage(cell.image);
    const std::string shown = detail::ForDisplay(cell.text);
    // The comparison uses the text as displayed, since that is what the store holds, and takes a
    // missing text as equal to an empty one. Pictures are compared by pointer, which works because
    // LoadImage hands out one object per file name.
    const bool same = shown == (text ? text : "") && image == want;
    g_free(text);
    if (image) g_object_unref(image);
    if (!same) gtk_tree_store_set(o->store, &iter, TextCol(column), shown.c_str(), ImageCol(column), want, -1);
}

void OutlineSetChecked(View* view, RowId row, bool checked) {
    Outline* o = OutlineOf(view);
    GtkTreeIter iter;
    // Writes the state without calling checkToggled, which is only for clicks by the user.
    if (o && o->Find(row, iter)) gtk_tree_store_set(o->store, &iter, kColChecked, checked, -1);
}

bool OutlineIsChecked(const View* view, RowId row) {
    Outline* o = OutlineOf(view);
    GtkTreeIter iter;
    if (!o || !o->Find(row, iter)) return false;
    gboolean checked = FALSE;
    gtk_tree_model_get(GTK_TREE_MODEL(o->store), &iter, kColChecked, &checked, -1);
    return checked;
}

// Gives the ids in the order of the rows on screen, or an empty list. The paths in the toolkit's
// list are this function's to free, hence the list is released together with its contents.
std::vector<RowId> OutlineSelectedRows(const View* view) {
    std::vector<RowId> out;
    Outline* o = OutlineOf(view);
    if (!o) return out;
    GList* paths = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(o->tree)), nullptr);
    for (GList* l = paths; l; l = l->next) out.push_back(o->IdOfPath(static_cast<GtkTreePath*>(l->data)));
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return out;
}

// Unknown ids and rows inside closed branches are skipped without notice; no branch is opened for
// them. The owner's selectionChanged handler hears these changes as it would hear the user's.
void OutlineSelectRows(View* view, const std::vector<RowId>& ids, bool extend) {
    Outline* o = OutlineOf(view);
    if (!o) return;
    GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(o->tree));
    if (!extend) gtk_tree_selection_unselect_all(sel);
    for (RowId id : ids) {
        GtkTreePath* p = o->PathOf(id);
        if (!p) continue;
        if (OutlineIsRowShown(view, id)) {
            // For a fresh selection in single mode the cursor moves too, so that the arrow keys go
            // on from the chosen row; setting the cursor also selects it. With several ids in
            // single mode the last shown one remains. In multiple mode each row is added to the
            // selection and the cursor stays where it was.
            if (!extend && gtk_tree_selection_get_mode(sel) != GTK_SELECTION_MULTIPLE)
                gtk_tree_view_set_cursor(GTK_TREE_VIEW(o->tree), p, nullptr, FALSE);
            else
                gtk_tree_selection_select_path(sel, p);
        }
        gtk_tree_path_free(p);
    }
}

void OutlineDeselectRow(View* view, RowId row) {
    Outline* o = OutlineOf(view);
    if (!o) return;
    if (GtkTreePath* p = o->PathOf(row)) {
        gtk_tree_selection_unselect_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(o->tree)), p);
        gtk_tree_path_free(p);
    }
}

void OutlineExpandRow(View* view, RowId row, bool expand) {
    Outline* o = OutlineOf(view);
    if (!o) return;
    if (GtkTreePath* p = o->PathOf(row)) {
        if (expand)
            gtk_tree_view_expand_to_path(GTK_TREE_VIEW(o->tree), p);
        else
            gtk_tree_view_collapse_row(GTK_TREE_VIEW(o->tree), p);
        gtk_tree_path_free(p);
    }
}

// Shown means that no closed branch hides the row; it may still be scrolled out of sight. An
// unknown id counts as not shown.
bool OutlineIsRowShown(const View* view, RowId row) {
    Outline* o = OutlineOf(view);
    if (!o) return false;
    GtkTreePath* p = o->PathOf(row);
    if (!p) return false;
    bool shown = true;
    // A top-level row has depth 1 and no parent that could hide it. For the path 0:2:1 the checks
    // are 0:2 and then 0, stopping at the first one that is closed.
    if (gtk_tree_path_get_depth(p) > 1) {
        GtkTreePath* parent = gtk_tree_path_copy(p);
        gtk_tree_path_up(parent);
        shown = gtk_tree_view_row_expanded(GTK_TREE_VIEW(o->tree), parent);
        // Every ancestor must be open; a row under an open parent inside a closed branch is hidden.
        while (shown && gtk_tree_path_get_depth(parent) > 1) {
            gtk_tree_path_up(parent);
            shown = gtk_tree_view_row_expanded(GTK_TREE_VIEW(o->tree), parent);
        }
        gtk_tree_path_free(parent);
    }
    gtk_tree_path_free(p);
    return shown;
}

void OutlineScrollToRow(View* view, RowId row) {
    Outline* o = OutlineOf(view);
    if (!o || !OutlineIsRowShown(view, row)) return;
    if (GtkTreePath* p = o->PathOf(row)) {
        // Without alignment the toolkit scrolls only as far as needed, and not at all if the row
        // is already in sight.
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(o->tree), p, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(p);
    }
}

// Gives the row's place in the view's coordinates, or an empty rectangle for an unknown or hidden
// row. The frame follows the scrolling, so a row above the visible part has a negative y.
Rect OutlineRowFrame(const View* view, RowId row) {
    Outline* o = OutlineOf(view);
    if (!o || !OutlineIsRowShown(view, row)) return Rect{};
    GtkTreePath* p = o->PathOf(row);
    if (!p) return Rect{};
    MeasureRows(o->tree);
    GdkRectangle r{};
    // Without a column the area tells only where the row lies vertically, so the width in the
    // result comes from the tree itself.
    gtk_tree_view_get_background_area(GTK_TREE_VIEW(o->tree), p, nullptr, &r);
    gtk_tree_path_free(p);
    int wx = 0, wy = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(o->tree), r.x, r.y, &wx, &wy);
    gtk_widget_translate_coordinates(o->tree, ViewWidget(view), wx, wy, &wx, &wy);
    return Rect{double(wx), double(wy), double(gtk_widget_get_allocated_width(o->tree)), double(r.height)};
}

// The way back from OutlineRowFrame: view to tree widget, then to the bin window, where the rows
// are found. Gives 0 where there is no row, such as below the last one. The rows are measured
// first, as after a change the lookup could otherwise use outdated heights.
RowId OutlineRowAt(const View* view, double x, double y) {
    Outline* o = OutlineOf(view);
    if (!o) return 0;
    int tx = 0, ty = 0, bx = 0, by = 0;
    if (!gtk_widget_translate_coordinates(ViewWidget(view), o->tree, int(x), int(y), &tx, &ty)) return 0;
    MeasureRows(o->tree);
    gtk_tree_view_convert_widget_to_bin_window_coords(GTK_TREE_VIEW(o->tree), tx, ty, &bx, &by);
    GtkTreePath* p = nullptr;
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(o->tree), bx, by, &p, nullptr, nullptr, nullptr)) return 0;
    RowId id = o->IdOfPath(p);
    gtk_tree_path_free(p);
    return id;
}

// ---- Drop-down columns: a combo cell over the column's text, its choices asked for on opening.

namespace {

// What a drop-down column needs when its cell opens: the outline, its own index and the owner's
// two functions. It is stored on the view column and passed to the signal handlers as their data.
struct DropDownColumn {
    Outline* o = nullptr;
    int column = 0;
    DropDownFill fill;
    DropDownChosen chosen;
};

// Runs each time a drop-down cell opens, and asks fill for the choices of that very row. They go
// into a fresh list given only to this editor, so two rows of one column can offer different
// choices.
void OnDropDownStarted(GtkCellRenderer*, GtkCellEditable* editable, gchar* pathText, gpointer data) {
    auto* d = static_cast<DropDownColumn*>(data);
    Outline* o = d->o;
    GtkTreeIter iter;
    if (!GTK_IS_COMBO_BOX(editable) || !gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(o->store), &iter, pathText)) return;
    gchar* current = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(o->store), &iter, TextCol(d->column), &current, -1);
    const std::vector<std::string> choices = d->fill ? d->fill(*o->view, o->IdOf(&iter), d->column) : std::vector<std::string>{};
    GtkListStore* menu = gtk_list_store_new(1, G_TYPE_STRING);
    int active = -1;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        GtkTreeIter it;
        gtk_list_store_append(menu, &it);
        gtk_list_store_set(menu, &it, 0, choices[i].c_str(), -1);
        // The first choice equal to the row's text wins: with A, B, B and the text B, active
        // becomes 1. If none matches it stays -1 and the menu opens with nothing chosen.
        if (active < 0 && current && choices[i] == current) active = static_cast<int>(i);
    }
    g_free(current);
    // The current choice first, so that choosing begins at it and only a change is reported.
    g_signal_handlers_block_matched(editable, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
    gtk_combo_box_set_model(GTK_COMBO_BOX(editable), GTK_TREE_MODEL(menu));
    gtk_combo_box_set_active(GTK_COMBO_BOX(editable), active);
    g_signal_handlers_unblock_matched(editable, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
    // The combo box holds its own reference to the list by now, so the list goes away with the
    // editor.
    g_object_unref(menu);
    o->editing = true;
    // The editor is recorded last, once its menu is ready. OnDropDownChanged looks for it first,
    // so a change signalled before any editor is recorded is dropped and does not reach the owner.
    o->SetEditor(editable);
}

// Reports a choice to the owner. As with OnEdited, the row's text in the store is left alone, and
// the owner's chosen function has to write it.
void OnDropDownChanged(GtkCellRendererCombo*, gchar* pathText, GtkTreeIter* choice, gpointer data) {
    auto* d = static_cast<DropDownColumn*>(data);
    Outline* o = d->o;
    GtkTreeIter iter;
    if (!o->editor || !GTK_IS_COMBO_BOX(o->editor)) return;
    if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(o->store), &iter, pathText)) return;
    // The choice iterator belongs to the editor's own menu and not to the outline's store, so
    // position and title must both be read from this model.
    GtkTreeModel* menu = gtk_combo_box_get_model(GTK_COMBO_BOX(o->editor));
    if (!menu || !choice) return;
    GtkTreePath* p = gtk_tree_model_get_path(menu, choice);
    // The menu is a flat list, so the first number of the path is already the position: path "2"
    // gives 2.
    const int index = p ? gtk_tree_path_get_indices(p)[0] : -1;
    if (p) gtk_tree_path_free(p);
    gchar* title = nullptr;
    gtk_tree_model_get(menu, choice, 0, &title, -1);
    const std::string chosenTitle = title ? title : "";
    g_free(title);
    if (index >= 0 && d->chosen) d->chosen(*o->view, o->IdOf(&iter), d->column, index, chosenTitle);
}

void OnDropDownDone(GtkCellRenderer*, gpointer data) {
    Outline* o = static_cast<DropDownColumn*>(data)->o;
    o->editing = false;
    o->SetEditor(nullptr);
}

}  // namespace

void ListSetDropDownColumn(View* view, int column, DropDownFill fill, DropDownChosen chosen) {
    Outline* o = OutlineOf(view);
    if (!o || column < 0 || column >= static_cast<int>(o->viewColumns.size())) return;
    GtkTreeViewColumn* c = o->viewColumns[column];
    auto* text = static_cast<GtkCellRenderer*>(g_object_get_data(G_OBJECT(c), "quelor-text-renderer"));
    auto* combo = static_cast<GtkCellRenderer*>(g_object_get_data(G_OBJECT(c), "quelor-dropdown-renderer"));
    // No fill function turns the column back into plain text. The combo renderer is only hidden,
    // not removed, and is taken up again if the column becomes a drop-down later.
    if (!fill) {
        if (combo) g_object_set(combo, "visible", FALSE, nullptr);
        if (text) g_object_set(text, "visible", TRUE, nullptr);
        g_object_set_data(G_OBJECT(c), "quelor-dropdown", nullptr);
        return;
    }
    auto* d = new DropDownColumn{o, column, std::move(fill), std::move(chosen)};
    // The view column owns the description. It is deleted when another one is set under this key,
    // when the key is cleared, and when the column itself goes, as in BuildColumns.
    g_object_set_data_full(G_OBJECT(c), "quelor-dropdown", d, [](gpointer p) { delete static_cast<DropDownColumn*>(p); });
    if (!combo) {
        combo = gtk_cell_renderer_combo_new();
        // An empty list to start with; OnDropDownStarted gives each opened cell its real choices.
        GtkListStore* none = gtk_list_store_new(1, G_TYPE_STRING);
        g_object_set(combo, "model", none, "text-column", 0, "has-entry", FALSE, "editable", TRUE, nullptr);
        g_object_unref(none);
        gtk_tree_view_column_pack_start(c, combo, TRUE);
        // The combo shows the same stored text and colours as the text renderer it stands in for,
        // so OutlineSetCell works alike for both. Only one of the two is visible at a time.
        gtk_tree_view_column_add_attribute(c, combo, "text", TextCol(column));
        gtk_tree_view_column_add_attribute(c, combo, "foreground", kColFg);
        gtk_tree_view_column_add_attribute(c, combo, "cell-background", kColBg);
        g_object_set_data(G_OBJECT(c), "quelor-dropdown-renderer", combo);
    }
    // The handlers follow the column's current description.
    g_signal_handlers_disconnect_matched(combo, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(OnDropDownStarted), nullptr);
    g_signal_handlers_disconnect_matched(combo, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(OnDropDownChanged), nullptr);
    g_signal_handlers_disconnect_matched(combo, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(OnDropDownDone), nullptr);
    g_signal_connect(combo, "editing-started", G_CALLBACK(OnDropDownStarted), d);
    g_signal_connect(combo, "changed", G_CALLBACK(OnDropDownChanged), d);
    g_signal_connect(combo, "editing-canceled", G_CALLBACK(OnDropDownDone), d);
    // The "edited" signal passes more arguments than OnDropDownDone takes, so a small adapter
    // drops them. It is connected after the other handlers, and the edit counts as running until
    // they are done.
    g_signal_connect_after(combo, "edited", G_CALLBACK(+[](GtkCellRendererText*, gchar*, gchar*, gpointer data) {
                               OnDropDownDone(nullptr, data);
                           }),
                           d);
    g_object_set(combo, "visible", TRUE, nullptr);
    if (text) g_object_set(text, "visible", FALSE, nullptr);
}

bool ListIsDropDownColumn(const View* view, int column) {
    Outline* o = OutlineOf(view);
    if (!o || column < 0 || column >= static_cast<int>(o->viewColumns.size())) return false;
    // Having a description is the test, not having a combo renderer, since that one stays behind
    // when a column goes back to text.
    return g_object_get_data(G_OBJECT(o->viewColumns[column]), "quelor-dropdown") != nullptr;
}

void OutlineEditCell(View* view, RowId row, int column) {
    Outline* o = OutlineOf(view);
    if (!o || column < 0 || column >= static_cast<int>(o->viewColumns.size())) return;
    if (GtkTreePath* p = o->PathOf(row)) {
        gtk_widget_grab_focus(o->tree);
        // The text's own cell: the check box beside it would take the activation instead; a
        // drop-down column's menu cell.
        GtkTreeViewColumn* c = o->viewColumns[column];
        auto* text = static_cast<GtkCellRenderer*>(g_object_get_data(G_OBJECT(c), g_object_get_data(G_OBJECT(c), "quelor-dropdown")
                                                                                      ? "quelor-dropdown-renderer"
                                                                                      : "quelor-text-renderer"));
        // The last argument starts the edit at once. The renderer's editing-started handler then
        // records the editor, so OutlineIsEditing tells afterwards whether an edit did begin; a
        // cell that is not editable only gets the cursor.
        gtk_tree_view_set_cursor_on_cell(GTK_TREE_VIEW(o->tree), p, o->viewColumns[column], text, TRUE);
        gtk_tree_path_free(p);
    }
}

void OutlineEndEditing(View* view) {
    Outline* o = OutlineOf(view);
    if (!o || !o->editing || !o->editor) return;
    GtkCellEditable* e = o->editor;
    // Finishing the edit runs the handlers that call SetEditor(nullptr), which gives up the
    // outline's reference. This extra one keeps the editor valid for the second call.
    g_object_ref(e);
    // Done, not cancelled: the text typed is kept (losing the focus would throw it away).
    gtk_cell_editable_editing_done(e);
    gtk_cell_editable_remove_widget(e);
    g_object_unref(e);
}

// Tells whether the toolkit has really put the widgets where the view's frame says. Both widgets
// must be mapped, and position and size may each differ by up to one pixel, since frames can have
// fractions while allocations are whole: 10.4 against 10 passes, 10.4 against 12 does not.
bool OutlineIsShownAtFrame(const View* view) {
    Outline* o = OutlineOf(view);
    Window* window = view ? view->GetWindow() : nullptr;
    View* content = window ? window->ContentView() : nullptr;
    if (!o || !content || !gtk_widget_get_mapped(o->tree) || !gtk_widget_get_mapped(o->scroll)) return false;
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(o->scroll, ViewWidget(content), 0, 0, &x, &y)) return false;
    const Rect f = view->FrameInWindow();
    return std::abs(x - f.x) <= 1 && std::abs(y - f.y) <= 1 && std::abs(gtk_widget_get_allocated_width(o->scroll) - f.w) <= 1 &&
           std::abs(gtk_widget_get_allocated_height(o->scroll) - f.h) <= 1;
}

bool OutlineIsEditing(const View* view) {
    Outline* o = OutlineOf(view);
    // True for text edits and open drop-down cells alike, as both kinds set the flag when they
    // start.
    return o && o->editing;
}

double OutlineRowHeight(const View* view) {
    Outline* o = OutlineOf(view);
    if (!o || o->viewColumns.empty()) return 0;
    int h = 0;
    // Asks what the first column's renderers need and not a given row, so there is an answer for
    // an empty outline too.
    gtk_tree_view_column_cell_get_size(o->viewColumns[0], nullptr, nullptr, nullptr, nullptr, &h);
    return h;
}

// ---- Pull-down lists

namespace {

// The order must match the types given to gtk_list_store_new in CreatePullDown.
enum { kPdTitle, kPdSensitive, kPdSeparator, kPdImage, kPdFont };

// The state behind one pull-down list, owned by its host widget. The quiet flag separates the
// program's changes from the user's: the toolkit signals both in the same way, and the handlers
// report only those made while it is false.
struct PullDown {
    View* view = nullptr;
    GtkWidget* combo = nullptr;
    GtkListStore* store = nullptr;
    std::function<void(View&, int)> chosen;
    std::function<void(View&, bool)> shown;
    std::function<void(View&)> focusLost;
    guint focusCheck = 0;  // the pending look at where the focus went
    bool quiet = false;  // the program is changing the choice
    int activeAtOpen = -1;  // the entry chosen when the list opened
    GtkWidget* menu = nullptr;  // the list's menu whose choices are heard (cleared when it goes)
    ~PullDown() {
        if (menu) {
            // The menu belongs to the toolkit and can outlive this state, so the handlers and the
            // weak pointer, which both refer to this object's memory, have to be taken off it
            // first.
            g_signal_handlers_disconnect_by_data(menu, this);
            g_object_remove_weak_pointer(G_OBJECT(menu), reinterpret_cast<gpointer*>(&menu));
        }
        if (store) g_object_unref(store);
        // A focus check still waiting in the main loop would otherwise run with a deleted pointer.
        if (focusCheck) g_source_remove(focusCheck);
    }
};

PullDown* PullDownOf(const View* view) {
    GtkWidget* w = ViewWidget(view);
    return w ? static_cast<PullDown*>(g_object_get_data(G_OBJECT(w), kPullDownKey)) : nullptr;
}

// The list's menu tells every choice, also of the entry already chosen (which changes nothing, so
// the list itself stays silent): that one is told here. The list hears the choice first.
void OnMenuActivate(GtkWidget*, const gchar*, gpointer d) {
    auto* pd = static_cast<PullDown*>(d);
    const int active = gtk_combo_box_get_active(GTK_COMBO_BOX(pd->combo));
    // If the list opened at 2 and 2 is chosen again, both numbers agree and the choice is told
    // here. If 4 is chosen, the list has already moved to 4 and reported it through "changed", so
    // the difference keeps it from being told twice.
    if (!pd->quiet && pd->chosen && active >= 0 && active == pd->activeAtOpen) pd->chosen(*pd->view, active);
}

// Listens to the menu the list opens (made by the toolkit, and made again when the list's look
// changes).
void HearMenu(PullDown* pd) {
    // The combo box has no direct call for its menu, but its accessible object leads to the
    // widget.
    AtkObject* accessible = gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(pd->combo));
    GtkWidget* menu = accessible && GTK_IS_ACCESSIBLE(accessible) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) : nullptr;
    // Called at every opening, so a menu already listened to is left alone and each choice is
    // heard once. The signal is looked up first because not every GTK 3 has it, and because a list
    // may open something other than a menu.
    if (!menu || menu == pd->menu || !GTK_IS_MENU(menu) || !g_signal_lookup("menu-activate", G_OBJECT_TYPE(menu))) return;
    if (pd->menu) {
        g_signal_handlers_disconnect_by_data(pd->menu, pd);
        g_object_remove_weak_pointer(G_OBJECT(pd->menu), reinterpret_cast<gpointer*>(&pd->menu));
    }
    pd->menu = menu;
    // The toolkit may destroy the menu on its own. The weak pointer then resets pd->menu to null,
    // so neither the next call nor the destructor touches a dead widget.
    g_object_add_weak_pointer(G_OBJECT(menu), reinterpret_cast<gpointer*>(&pd->menu));
    g_signal_connect(menu, "menu-activate", G_CALLBACK(OnMenuActivate), pd);
}

gboolean IsSeparatorRow(GtkTreeModel* model, GtkTreeIter* iter, gpointer) {
    gboolean sep = FALSE;
    gtk_tree_model_get(model, iter, kPdSeparator, &sep, -1);
    return sep;
}

}  // namespace

View* CreatePullDown(const Rect& frame) {
    View* view = View::Create(ViewKind::Plain, frame);
    GtkWidget* host = ViewWidget(view);
    auto* p = new PullDown;
    p->view = view;
    p->store = gtk_list_store_new(5, G_TYPE_STRING, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_STRING);
    p->combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(p->store));
    gtk_combo_box_set_row_separator_func(GTK_COMBO_BOX(p->combo), IsSeparatorRow, nullptr, nullptr);
    GtkCellRenderer* pix = gtk_cell_renderer_pixbuf_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(p->combo), pix, FALSE);
    gtk_cell_layout_set_cell_data_func(GTK_CELL_LAYOUT(p->combo), pix,
                                       +[](GtkCellLayout*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                                           gpointer) {
                                           GdkPixbuf* pb = nullptr;
                                           gtk_tree_model_get(model, iter, kPdImage, &pb, -1);
                                           // One renderer serves all entries, so picture and
                                           // visibility are set for each, with or without a
                                           // picture.
                                           g_object_set(cell, "pixbuf", pb, "visible", pb != nullptr, nullptr);
                                           if (pb) g_object_unref(pb);
                                       },
                                       nullptr, nullptr);
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(p->combo), text, TRUE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(p->combo), text, "text", kPdTitle);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(p->combo), text, "sensitive", kPdSensitive);
    gtk_cell_layout_set_cell_data_func(GTK_CELL_LAYOUT(p->combo), text,
                                       +[](GtkCellLayout*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                                           gpointer) {
                                           gchar* family = nullptr;
                                           gtk_tree_model_get(model, iter, kPdFont, &family, -1);
                                           // An entry without a font of its own must clear the
                                           // family explicitly, or it would be drawn in the font
                                           // of the entry drawn before it.
                                           const bool own = family && *family;
                                           g_object_set(cell, "family", own ? family : nullptr, "family-set", own, nullptr);
                                           g_free(family);
                                       },
                                       nullptr, nullptr);
    g_object_set_data_full(G_OBJECT(host), kPullDownKey, p, [](gpointer d) { delete static_cast<PullDown*>(d); });
    g_signal_connect(p->combo, "changed", G_CALLBACK(+[](GtkComboBox* c, gpointer d) {
                         auto* pd = static_cast<PullDown*>(d);
                         if (!pd->quiet && pd->chosen) pd->chosen(*pd->view, gtk_combo_box_get_active(c));
                     }),
                     p);
    g_signal_connect(p->combo, "notify::popup-shown", G_CALLBACK(+[](GObject* c, GParamSpec*, gpointer d) {
                         auto* pd = static_cast<PullDown*>(d);
                         gboolean open = FALSE;
                         g_object_get(c, "popup-shown", &open, nullptr);
                         if (open) {
                             // The entry is noted before anything can be chosen, as OnMenuActivate
                             // compares against it. The menu is looked up at this point too, since
                             // the toolkit may have made a new one since the last opening.
                             pd->activeAtOpen = gtk_combo_box_get_active(GTK_COMBO_BOX(c));
                             HearMenu(pd);
                         }
                         // The shown handler is called both when the list opens and when it
                         // closes, with the state as its second argument.
                         if (pd->shown) pd->shown(*pd->view, open);
                     }),
                     p);
    gtk_fixed_put(GTK_FIXED(host), p->combo, 0, 0);
    gtk_widget_show_all(p->combo);
    g_signal_connect(host, "size-allocate", G_CALLBACK(+[](GtkWidget* h, GtkAllocation* a, gpointer d) {
                         detail::FillHost(h, static_cast<PullDown*>(d)->combo, a);
                     }),
                     p);
    return view;
}

bool IsPullDown(const View* view) { return PullDownOf(view) != nullptr; }

// Replaces all entries and leaves nothing chosen, without calling the chosen handler. The caller
// selects an entry afterwards with PullDownSelect.
void PullDownSetItems(View* view, const std::vector<PullDownItem>& items) {
    PullDown* p = PullDownOf(view);
    if (!p) return;
    p->quiet = true;
    // The choice is dropped before the list is emptied, so it does not change while rows are
    // disappearing.
    gtk_combo_box_set_active(GTK_COMBO_BOX(p->combo), -1);
    gtk_list_store_clear(p->store);
    for (const PullDownItem& it : items) {
        GtkTreeIter iter;
        gtk_list_store_append(p->store, &iter);
        gtk_list_store_set(p->store, &iter, kPdTitle, detail::ForDisplay(it.title).c_str(), kPdSensitive, it.enabled, kPdSeparator,
                           it.separator, kPdImage, LoadImage(it.image), kPdFont, it.font.c_str(), -1);
    }
    p->quiet = false;
}

void PullDownSelect(View* view, int index) {
    PullDown* p = PullDownOf(view);
    if (!p) return;
    // Setting the active entry emits "changed" just as a click does; the flag keeps the owner from
    // hearing its own call. An index of -1 clears the choice.
    p->quiet = true;
    gtk_combo_box_set_active(GTK_COMBO_BOX(p->combo), index);
    p->quiet = false;
}

int PullDownSelected(const View* view) {
    PullDown* p = PullDownOf(view);
    return p ? gtk_combo_box_get_active(GTK_COMBO_BOX(p->combo)) : -1;
}

void PullDownSetHandlers(View* view, std::function<void(View&, int)> chosen, std::function<void(View&, bool)> shown) {
    if (PullDown* p = PullDownOf(view)) {
        p->chosen = std::move(chosen);
        p->shown = std::move(shown);
    }
}

namespace {

// The focus may move in several steps, so the question where it ended is put off to an idle turn.
// One check is enough for all the steps until then: further focus-out events return at once, and
// the widget that lost the focus first is the one compared.
gboolean PullDownFocusOut(GtkWidget* w, GdkEvent*, gpointer d) {
    auto* pd = static_cast<PullDown*>(d);
    if (pd->focusCheck) return FALSE;
    g_object_set_data(G_OBJECT(pd->combo), "quelor-focus-left", w);
    pd->focusCheck = g_idle_add(
        +[](gpointer d) -> gboolean {
            auto* pd = static_cast<PullDown*>(d);
            // Cleared first, as the source ends with this call. The destructor must not remove it
            // again, and focusLost may lead to the view's destruction, which is also why pd is not
            // used after that call.
            pd->focusCheck = 0;
            auto* left = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(pd->combo), "quelor-focus-left"));
            GtkWidget* top = gtk_widget_get_toplevel(pd->combo);
            gboolean open = FALSE;
            g_object_get(pd->combo, "popup-shown", &open, nullptr);
            // The window remembers its focused widget even while another window is active, so
            // switching windows does not count as a move. The old widget serves only for this
            // comparison and is not accessed. An open list also takes the focus for a while, which
            // the next line leaves out.
            const bool moved = GTK_IS_WINDOW(top) && gtk_window_get_focus(GTK_WINDOW(top)) != left;
            if (moved && !open && pd->focusLost) pd->focusLost(*pd->view);
            return G_SOURCE_REMOVE;
        },
        pd);
    return FALSE;
}

// Hears the focus leaving `widget` or any widget inside it (the list's button lies inside a box).
void WatchFocusOut(GtkWidget* widget, PullDown* p) {
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(PullDownFocusOut), p);
    // gtk_container_forall also visits the internal children a container does not list as its own,
    // and the list's button is among them.
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer d) { WatchFocusOut(child, static_cast<PullDown*>(d)); },
            p);
}

}  // namespace

void PullDownSetFocusLostHandler(View* view, std::function<void(View&)> lost) {
    PullDown* p = PullDownOf(view);
    if (!p) return;
    const bool first = !p->focusLost;
    p->focusLost = std::move(lost);
    // With a handler already in place the widgets are being watched, so exchanging it needs no new
    // connections.
    if (!first) return;
    // The list takes the focus with a button inside it: the focus leaving that button is heard, and
    // once the window has settled where it went, a move to another control of the window is told.
    gtk_container_forall(
        GTK_CONTAINER(p->combo), +[](GtkWidget* child, gpointer d) { WatchFocusOut(child, static_cast<PullDown*>(d)); },
        p);
}

void PullDownPopup(View* view, bool open) {
    PullDown* p = PullDownOf(view);
    if (!p) return;
    // Both calls change the popup-shown property, so the shown handler hears of openings made by
    // the program as well as of those by the user.
    if (open)
        gtk_combo_box_popup(GTK_COMBO_BOX(p->combo));
    else
        gtk_combo_box_popdown(GTK_COMBO_BOX(p->combo));
}

bool PullDownIsOpen(const View* view) {
    PullDown* p = PullDownOf(view);
    if (!p) return false;
    gboolean open = FALSE;
    g_object_get(p->combo, "popup-shown", &open, nullptr);
    return open;
}

double PullDownTextWidth(const View* view, const std::string& text) {
    PullDown* p = PullDownOf(view);
    if (!p) return 0;
    // Measures with the list's own font and gives the bare text width in pixels. The arrow, the
    // padding and the picture are not included, nor is a font set for a single entry.
    PangoLayout* layout = gtk_widget_create_pango_layout(p->combo, text.c_str());
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return w;
}

}  // namespace platform::ui
