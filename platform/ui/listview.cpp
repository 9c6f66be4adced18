// List-view additions to outline views: the rows area's background and the text of an empty list.
#include <platform/uilistview.h>

#include "uiprivate.h"

#include <cstdio>

namespace platform::ui {

using detail::ViewWidget;

namespace {

const char kEmptyTextKey[] = "quelor-list-empty-text";
const char kBackgroundKey[] = "quelor-list-background";

struct EmptyText {
    std::string text;
    draw::Color color;
};

GtkWidget* FindTreeView(GtkWidget* w) {
    if (GTK_IS_TREE_VIEW(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget* found = nullptr;
    for (GList* l = children; l && !found; l = l->next) found = FindTreeView(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

gboolean DrawEmptyText(GtkWidget* tree, cairo_t* cr, gpointer) {
    auto* e = static_cast<EmptyText*>(g_object_get_data(G_OBJECT(tree), kEmptyTextKey));
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
    if (!e || e->text.empty() || (model && gtk_tree_model_iter_n_children(model, nullptr) > 0)) return FALSE;
    PangoLayout* layout = gtk_widget_create_pango_layout(tree, e->text.c_str());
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
        gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(tree), 0, 0, &bx, &headerHeight);
    }
    cairo_save(cr);
    cairo_set_source_rgba(cr, e->color.r, e->color.g, e->color.b, e->color.a);
    cairo_move_to(cr, (width - tw) / 2.0, headerHeight + 20);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    return FALSE;
}

}  // namespace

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
    std::snprintf(css, sizeof css, "treeview.view:not(:selected) { background-color: rgba(%d,%d,%d,%.3f); }",
                  static_cast<int>(color->r * 255 + 0.5), static_cast<int>(color->g * 255 + 0.5),
                  static_cast<int>(color->b * 255 + 0.5), color->a);
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, css, -1, nullptr);
    gtk_style_context_add_provider(ctx, GTK_STYLE_PROVIDER(p), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    g_object_set_data_full(G_OBJECT(tree), kBackgroundKey, p, g_object_unref);
    gtk_widget_queue_draw(tree);
}

void ListSetEmptyText(View* outline, const std::string& text, const draw::Color& color) {
    GtkWidget* tree = outline ? FindTreeView(ViewWidget(outline)) : nullptr;
    if (!tree) return;
    const bool first = g_object_get_data(G_OBJECT(tree), kEmptyTextKey) == nullptr;
    g_object_set_data_full(G_OBJECT(tree), kEmptyTextKey, new EmptyText{text, color},
                           [](gpointer d) { delete static_cast<EmptyText*>(d); });
    if (first) g_signal_connect_after(tree, "draw", G_CALLBACK(DrawEmptyText), nullptr);
    gtk_widget_queue_draw(tree);
}

}  // namespace platform::ui
