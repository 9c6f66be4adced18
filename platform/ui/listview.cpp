// List-view additions to outline views: the rows area's background and the text of an empty list.
#include <platform/uilistview.h>

#include "uiprivate.h"

#include <algorithm>
#include <cstdio>

namespace platform::ui {

using detail::ViewWidget;

namespace {

// These keys attach the list's extra state to the GtkTreeView itself as object data, so it lives
// and dies with the widget. Lookups compare the key's text, so each key must stay distinct from
// the others set on the same object.
const char kEmptyTextKey[] = "quelor-list-empty-text";
const char kBackgroundKey[] = "quelor-list-background";
const char kPictureKey[] = "quelor-list-picture";

// Owned by the tree view under kEmptyTextKey and deleted when replaced or when the widget goes
// away.
struct EmptyText {
    std::string text;
    draw::Color color;
};

// Depth-first search that returns the first tree view found, which may be `w` itself, or null. The
// result is borrowed: the caller must not unref it.
GtkWidget* FindTreeView(GtkWidget* w) {
    if (GTK_IS_TREE_VIEW(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget* found = nullptr;
    for (GList* l = children; l && !found; l = l->next) found = FindTreeView(GTK_WIDGET(l->data));
    // Frees only the list cells; the widgets still belong to their container.
    g_list_free(children);
    return found;
}

// Runs after the tree's own drawing, so the text lies on top of it. Row count is checked at each
// draw, so the text goes away once the model has a top-level row; a tree without a model counts as
// empty. Returning FALSE lets further draw handlers run.
gboolean DrawEmptyText(GtkWidget* tree, cairo_t* cr, gpointer) {
    auto* e = static_cast<EmptyText*>(g_object_get_data(G_OBJECT(tree), kEmptyTextKey));
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
    if (!e || e->text.empty() || (model && gtk_tree_model_iter_n_children(model, nullptr) > 0)) return FALSE;
    PangoLayout* layout = gtk_widget_create_pango_layout(tree, e->text.c_str());
    // The context's font description is borrowed, so a copy is enlarged. Pango sizes are scaled by
    // PANGO_SCALE, so adding it once makes the font one unit larger.
    PangoFontDescription* font = pango_font_description_copy(pango_context_get_font_description(pango_layout_get_context(layout)));
    pango_font_description_set_size(font, pango_font_description_get_size(font) + PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    const int width = gtk_widget_get_allocated_width(tree);
    int headerHeight = 0;
    if (gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(tree))) {
        int bx = 0;
        // The bin window holds the rows and starts below the headers, so its origin in widget
        // coordinates gives the header height. Without headers the height stays 0.
        gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(tree), 0, 0, &bx, &headerHeight);
    }
    cairo_save(cr);
    cairo_set_source_rgba(cr, e->color.r, e->color.g, e->color.b, e->color.a);
    // Centred across, 20 pixels below the headers: a text 100 wide in a tree 300 wide with headers
    // 24 high starts at x = 100, y = 44.
    cairo_move_to(cr, (width - tw) / 2.0, headerHeight + 20);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    return FALSE;
}

// Paints the picture over the finished rows, which stay readable because it is mostly transparent.
gboolean DrawPicture(GtkWidget* tree, cairo_t* cr, gpointer) {
    auto* p = static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(tree), kPictureKey));
    if (!p) return FALSE;
    // The tree view scrolls inside its own allocation: the visible area is the widget.
    const int w = gtk_widget_get_allocated_width(tree), h = gtk_widget_get_allocated_height(tree);
    cairo_save(cr);
    // Puts the picture in the bottom right corner: 100 wide in a tree 400 wide, it starts at x =
    // 300. A picture larger than the tree gets a negative offset and loses its left or top part.
    gdk_cairo_set_source_pixbuf(cr, p, w - gdk_pixbuf_get_width(p), h - gdk_pixbuf_get_height(p));
    cairo_paint_with_alpha(cr, 0.3);
    cairo_restore(cr);
    return FALSE;
}

// Scrolling copies drawn pixels along: the picture is drawn again where it stays.
void RedrawOnScroll(GtkAdjustment*, gpointer tree) { gtk_widget_queue_draw(GTK_WIDGET(tree)); }

}  // namespace

// An empty name or a file that fails to load leaves no picture, even if one was set before.
void ListSetBackgroundImage(View* outline, const std::string& file) {
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    if (!tree) return;
    GdkPixbuf* p = file.empty() ? nullptr : gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    // The hooked mark outlasts the picture itself. Clearing a picture and setting another
    // therefore doesn't connect the handlers twice.
    const bool first = g_object_get_data(G_OBJECT(tree), "quelor-list-picture-hooked") == nullptr;
    // The tree takes over the reference from loading and drops that of the previous picture.
    g_object_set_data_full(G_OBJECT(tree), kPictureKey, p, p ? g_object_unref : nullptr);
    if (p && first) {
        g_object_set_data(G_OBJECT(tree), "quelor-list-picture-hooked", GINT_TO_POINTER(1));
        g_signal_connect_after(tree, "draw", G_CALLBACK(DrawPicture), nullptr);
        // An adjustment can outlive the tree, so connect_object ties each handler to the tree's
        // lifetime.
        for (GtkAdjustment* a : {gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tree)), gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(tree))})
            if (a) g_signal_connect_object(a, "value-changed", G_CALLBACK(RedrawOnScroll), tree, GConnectFlags(0));
    }
    gtk_widget_queue_draw(tree);
}

bool ListHasBackgroundImage(const View* outline) {
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    return tree && g_object_get_data(G_OBJECT(tree), kPictureKey);
}

double ListVisibleWidth(const View* outline) {
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    return tree ? gtk_widget_get_allocated_width(tree) : 0;
}

// The colour is a CSS provider on this tree's style context alone. The old provider is taken off
// before a new one goes on, so they never pile up; null stops after the removal.
void ListSetBackgroundColor(View* outline, const draw::Color* color) {
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    if (!tree) return;
    GtkStyleContext* ctx = gtk_widget_get_style_context(tree);
    if (auto* old = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(tree), kBackgroundKey))) {
        gtk_style_context_remove_provider(ctx, GTK_STYLE_PROVIDER(old));
        g_object_set_data(G_OBJECT(tree), kBackgroundKey, nullptr);
    }
    if (!color) return;
    char css[160];
    // Selected rows are left out so that they keep the theme's highlight. Channels are rounded
    // from 0..1 to 0..255: 0.5 gives 127.5 + 0.5 = 128.
    std::snprintf(css, sizeof css, "treeview.view:not(:selected) { background-color: rgba(%d,%d,%d,%.3f); }",
                  static_cast<int>(color->r * 255 + 0.5), static_cast<int>(color->g * 255 + 0.5),
                  static_cast<int>(color->b * 255 + 0.5), color->a);
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, css, -1, nullptr);
    // One step above application priority, so this rule wins over application-wide style sheets.
    // The context takes its own reference; the one from creation goes to the tree's data below,
    // for the later removal.
    gtk_style_context_add_provider(ctx, GTK_STYLE_PROVIDER(p), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    g_object_set_data_full(G_OBJECT(tree), kBackgroundKey, p, g_object_unref);
    gtk_widget_queue_draw(tree);
}

void ListSetEmptyText(View* outline, const std::string& text, const draw::Color& color) {
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    if (!tree) return;
    // Must be read before the data is replaced. An empty text still stores an entry, so the draw
    // handler is connected just once.
    const bool first = g_object_get_data(G_OBJECT(tree), kEmptyTextKey) == nullptr;
    g_object_set_data_full(G_OBJECT(tree), kEmptyTextKey, new EmptyText{text, color},
                           [](gpointer d) { delete static_cast<EmptyText*>(d); });
    if (first) g_signal_connect_after(tree, "draw", G_CALLBACK(DrawEmptyText), nullptr);
    gtk_widget_queue_draw(tree);
}

}  // namespace platform::ui

namespace platform::ui {

namespace {

// Finds a column by the number stored on it, not by its place on screen, so the number still fits
// after columns are moved. A column without a stored number reads as 0.
GtkTreeViewColumn* ColumnOf(const View* outline, int column) {
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    if (!tree || column < 0) return nullptr;
    GList* cols = gtk_tree_view_get_columns(GTK_TREE_VIEW(tree));
    GtkTreeViewColumn* found = nullptr;
    for (GList* l = cols; l && !found; l = l->next)
        if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(l->data), "quelor-column")) == column)
            found = GTK_TREE_VIEW_COLUMN(l->data);
    g_list_free(cols);
    return found;
}

// Callbacks of one list, shared by the signal handlers of the tree and its text renderers. Either
// function may be empty.
struct ListCallbacks {
    View* view = nullptr;
    std::function<void(View&)> editingStarted;
    std::function<void(View&, double, double)> dragMotion;
};
const char kCallbacksKey[] = "quelor-list-callbacks";

// Creates the record and connects drag-motion on first use; later calls return the same record, so
// setting a callback again just swaps the function.
ListCallbacks* CallbacksOf(View* outline, GtkWidget* tree) {
    auto* cb = static_cast<ListCallbacks*>(g_object_get_data(G_OBJECT(tree), kCallbacksKey));
    if (cb) return cb;
    cb = new ListCallbacks;
    cb->view = outline;
    g_object_set_data_full(G_OBJECT(tree), kCallbacksKey, cb, [](gpointer d) { delete static_cast<ListCallbacks*>(d); });
    // Coordinates arrive relative to the tree and are translated to the outline's outer widget.
    // Returning FALSE leaves the drag to the other handlers, so the callback merely observes.
    g_signal_connect(tree, "drag-motion", G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, gint x, gint y, guint, gpointer d) -> gboolean {
                         auto* c = static_cast<ListCallbacks*>(d);
                         int wx = 0;
                         int wy = 0;
                         gtk_widget_translate_coordinates(w, ViewWidget(c->view), x, y, &wx, &wy);
                         if (c->dragMotion) c->dragMotion(*c->view, wx, wy);
                         return FALSE;
                     }),
                     cb);
    return cb;
}

}  // namespace

double ListColumnWidth(const View* outline, int column) {
    GtkTreeViewColumn* c = ColumnOf(outline, column);
    if (!c) return 0;
    const int w = gtk_tree_view_column_get_width(c);
    // The actual width is 0 until the column is laid out, so the requested fixed width stands in.
    // That is -1 when unset, which becomes 0.
    return w > 0 ? w : std::max(gtk_tree_view_column_get_fixed_width(c), 0);
}

// Switches the column to fixed sizing so that its content no longer decides the width. Widths
// below 1 are ignored and fractions cut off: 120.7 gives 120.
void ListSetColumnWidth(View* outline, int column, double width) {
    GtkTreeViewColumn* c = ColumnOf(outline, column);
    if (!c || width < 1) return;
    gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(c, static_cast<int>(width));
}

void ListSetColumnHidden(View* outline, int column, bool hidden) {
    if (GtkTreeViewColumn* c = ColumnOf(outline, column)) gtk_tree_view_column_set_visible(c, !hidden);
}

// An unknown column counts as not hidden.
bool ListIsColumnHidden(const View* outline, int column) {
    GtkTreeViewColumn* c = ColumnOf(outline, column);
    return c && !gtk_tree_view_column_get_visible(c);
}

void ListSetColumnTitle(View* outline, int column, const std::string& title) {
    if (GtkTreeViewColumn* c = ColumnOf(outline, column)) gtk_tree_view_column_set_title(c, title.c_str());
}

// Acts on the text renderer stored with the column, so it applies to every row; a column without
// one is left alone.
void ListSetColumnEditable(View* outline, int column, bool editable) {
    GtkTreeViewColumn* c = ColumnOf(outline, column);
    if (auto* r = c ? g_object_get_data(G_OBJECT(c), "quelor-text-renderer") : nullptr) g_object_set(r, "editable", editable, nullptr);
}

void ListMoveColumn(View* outline, int column, int position) {
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    GtkTreeViewColumn* c = ColumnOf(outline, column);
    if (!tree || !c || position < 0) return;
    // GTK places a column after another one, and null means first.
    GtkTreeViewColumn* before = position == 0 ? nullptr : gtk_tree_view_get_column(GTK_TREE_VIEW(tree), position - 1);
    // A column can't be placed after itself.
    if (before == c) return;
    gtk_tree_view_move_column_after(GTK_TREE_VIEW(tree), c, before);
}

// Column numbers from left to right as they now stand, hidden columns included.
std::vector<int> ListColumnOrder(const View* outline) {
    std::vector<int> out;
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    if (!tree) return out;
    GList* cols = gtk_tree_view_get_columns(GTK_TREE_VIEW(tree));
    for (GList* l = cols; l; l = l->next) out.push_back(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(l->data), "quelor-column")));
    g_list_free(cols);
    return out;
}

// Hooks the text renderers of the columns present at the time of the call; columns added later
// need another call.
void ListSetEditingStarted(View* outline, std::function<void(View&)> started) {
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    if (!tree) return;
    ListCallbacks* cb = CallbacksOf(outline, tree);
    cb->editingStarted = std::move(started);
    GList* cols = gtk_tree_view_get_columns(GTK_TREE_VIEW(tree));
    for (GList* l = cols; l; l = l->next) {
        auto* r = static_cast<GObject*>(g_object_get_data(G_OBJECT(l->data), "quelor-text-renderer"));
        // The key on the renderer marks it as connected, so a repeated call doesn't report each
        // edit twice. The pointer there is not owned; the tree's data frees the record.
        if (!r || g_object_get_data(r, kCallbacksKey)) continue;
        g_object_set_data(r, kCallbacksKey, cb);
        g_signal_connect(r, "editing-started", G_CALLBACK(+[](GtkCellRenderer*, GtkCellEditable*, gchar*, gpointer d) {
                             auto* c = static_cast<ListCallbacks*>(d);
                             if (c->editingStarted) c->editingStarted(*c->view);
                         }),
                         cb);
    }
    g_list_free(cols);
}

void ListSetDragMotion(View* outline, std::function<void(View&, double, double)> moved) {
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    if (tree) CallbacksOf(outline, tree)->dragMotion = std::move(moved);
}

}  // namespace platform::ui
