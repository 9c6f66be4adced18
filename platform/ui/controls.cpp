// Hover texts, button looks, tip windows and the controls hosted in plain views, on GTK 3.
#include <platform/uicontrols.h>

#include "uiprivate.h"

#include <gdk/gdkx.h>
#undef None  // Xlib's; not used here
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

using detail::ViewWidget;

namespace {

// Gives native buttons, entries and plain views extra looks and behaviour, and shows floating tip
// windows. Most state hangs on the GTK widgets as named object data, so the functions can find it
// again from the View alone. CreateHosted puts a GTK control inside a plain view and records its
// kind and pointer; the tab, progress, group and picture functions fetch it through HostedChildOf,
// and with a view of another kind they do nothing or return an empty answer. Tab pages with
// content are sibling views laid over the notebook, shown, hidden and sized as it switches pages
// and is laid out.
const char kHostedKindKey[] = "quelor-hosted-kind";
// The stored child pointer is borrowed: the host container keeps the widget alive.
const char kHostedChildKey[] = "quelor-hosted-child";
// Holds the look's number plus one, so that a button without the data can be told from one with
// the first look.
const char kLookKey[] = "quelor-button-look";

void ToggleClass(GtkWidget* w, const char* name, bool on) {
    GtkStyleContext* sc = gtk_widget_get_style_context(w);
    if (on)
        gtk_style_context_add_class(sc, name);
    else
        gtk_style_context_remove_class(sc, name);
}

// One style sheet for the controls made here, installed on the screen once.
void InstallStyle() {
    // Set only after a screen was found, so a call made before there is a display leaves the work
    // to a later one.
    static bool done = false;
    if (done) return;
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    done = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    ".quelor-tip { background-color: #ffffff; color: #000000; border: 1px solid #808080;"
                                    " padding: 2px 4px; }"
                                    ".quelor-bubble { background-color: #ffffe1; color: #000000; border: 1px solid #767676;"
                                    " border-radius: 6px; padding: 6px 8px; }"
                                    ".quelor-help { border-radius: 50%; padding: 0; min-width: 0; min-height: 0; }"
                                    ".quelor-disclosure { padding: 0; min-width: 0; min-height: 0; border: none;"
                                    " background: none; box-shadow: none; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference to the provider; this drops the one from its creation.
    g_object_unref(css);
}

GtkWidget* HostedChild(const View* view) {
    GtkWidget* w = ViewWidget(view);
    return w ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w), kHostedChildKey)) : nullptr;
}

// Checks the kind before handing out the child, so callers may cast it to that kind's GTK type.
GtkWidget* HostedChildOf(const View* view, HostedKind kind) { return HostedKindOf(view) == kind ? HostedChild(view) : nullptr; }

// The hosted control always fills its view.
void OnHostAllocate(GtkWidget* host, GtkAllocation* a, gpointer) {
    // The host's own allocation code runs before this handler, so the size given here replaces the
    // one the fixed container gave the child.
    auto* child = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(host), kHostedChildKey));
    if (!child || !gtk_widget_get_visible(child)) return;
    // A separator runs along its longer side: 100 by 2 is horizontal, and a square counts as
    // vertical.
    if (GTK_IS_SEPARATOR(child))
        gtk_orientable_set_orientation(GTK_ORIENTABLE(child),
                                       a->width > a->height ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL);
    // A child's allocation is relative to the window it lies in. A host with its own window starts
    // at 0,0; otherwise the child needs the host's own offset.
    GtkAllocation full = *a;
    if (gtk_widget_get_has_window(host)) full.x = full.y = 0;
    // The toolkit wants the sizes asked for before an allocation.
    int minimum = 0;
    gtk_widget_get_preferred_width(child, &minimum, nullptr);
    gtk_widget_get_preferred_height(child, &minimum, nullptr);
    gtk_widget_size_allocate(child, &full);
}

// ---- Tabs: the pages are empty boxes; the notebook tells of each change before and after it.
struct TabsHandlers {
    // willSelect receives the index of the tab being left, didSelect the index of the new one.
    std::function<void(View&, int)> willSelect, didSelect;
    View* view = nullptr;
};

// Runs before the notebook switches, so its current page is still the old one. Going from tab 0 to
// tab 2 calls willSelect with 0; when the first tab is added it is -1.
void OnSwitchPageBefore(GtkNotebook* nb, GtkWidget*, guint, gpointer data) {
    auto* h = static_cast<TabsHandlers*>(data);
    if (h->willSelect && h->view) h->willSelect(*h->view, gtk_notebook_get_current_page(nb));
}

// Set on a page's box by TabsInsertWithPage. Tabs added by TabsInsert alone have no such data and
// no page view.
const char kPageViewKey[] = "quelor-page-view";

// The page view of a notebook page, while it is still a subview of the tab strip's view.
View* PageViewOf(GtkNotebook* nb, int index, const View* tabs) {
    GtkWidget* box = gtk_notebook_get_nth_page(nb, index);
    auto* page = box ? static_cast<View*>(g_object_get_data(G_OBJECT(box), kPageViewKey)) : nullptr;
    return page && page->Superview() == tabs ? page : nullptr;
}

// The selected tab's page shows, every other page hides.
void ShowSelectedPage(GtkNotebook* nb, View* tabs) {
    const int current = gtk_notebook_get_current_page(nb);
    for (int i = 0, n = gtk_notebook_get_n_pages(nb); i < n; ++i)
        if (View* page = PageViewOf(nb, i, tabs)) page->SetHidden(i != current);
}

// The area under the strip, from where the notebook put its current page box (points of the
// tab strip's view, which the notebook fills); empty before the notebook's first layout.
Rect PageArea(GtkNotebook* nb) {
    // Both allocations are measured from the same origin, so the difference is the place within
    // the notebook. A notebook at 10,20 with a box at 12,50 gives 2,30.
    const int current = gtk_notebook_get_current_page(nb);
    GtkWidget* box = current >= 0 ? gtk_notebook_get_nth_page(nb, current) : nullptr;
    if (!box) return Rect{};
    GtkAllocation n, b;
    gtk_widget_get_allocation(GTK_WIDGET(nb), &n);
    gtk_widget_get_allocation(box, &b);
    // A widget not yet laid out reports an allocation of 1 by 1, which must not become a page's
    // frame.
    if (b.width <= 1 || b.height <= 1) return Rect{};
    return Rect{double(b.x - n.x), double(b.y - n.y), double(b.width), double(b.height)};
}

// Exact comparison. A frame that already matches is not set again, which keeps layout from
// triggering itself without end.
bool SameRect(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Pages take the area after the notebook's layout, from an idle call: a frame set while the
// toolkit allocates would ask for another allocation in the middle of this one.
gboolean LayOutPages(gpointer data) {
    // Carries the reference taken in QueuePageLayout, so the view is still there even if others
    // have let it go in the meantime.
    auto* tabs = static_cast<View*>(data);
    GtkWidget* host = ViewWidget(tabs);
    GtkWidget* nb = host ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(host), kHostedChildKey)) : nullptr;
    if (nb) {
        // Cleared before the frames are set, so that a layout these frames cause can queue another
        // call.
        g_object_set_data(G_OBJECT(nb), "quelor-pages-queued", nullptr);
        const Rect area = PageArea(GTK_NOTEBOOK(nb));
        // Hidden pages get the area too, so a page already has the right size when its tab is
        // chosen.
        for (int i = 0, n = gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb)); i < n; ++i)
            if (View* page = PageViewOf(GTK_NOTEBOOK(nb), i, tabs))
                if (!SameRect(page->Frame(), area)) page->SetFrame(area);
    }
    // Gives back the queued reference. It must happen even when the notebook is gone.
    tabs->Release();
    return G_SOURCE_REMOVE;
}

// Schedules LayOutPages, at most one call at a time, and only if some page's frame differs from
// the area.
void QueuePageLayout(GtkNotebook* nb, View* tabs) {
    if (g_object_get_data(G_OBJECT(nb), "quelor-pages-queued")) return;
    const Rect area = PageArea(nb);
    bool needed = false;
    for (int i = 0, n = gtk_notebook_get_n_pages(nb); i < n && !needed; ++i)
        if (View* page = PageViewOf(nb, i, tabs)) needed = !SameRect(page->Frame(), area);
    if (!needed) return;
    g_object_set_data(G_OBJECT(nb), "quelor-pages-queued", GINT_TO_POINTER(1));
    // The idle call gets a bare pointer, so the view is retained until LayOutPages has run.
    tabs->Retain();
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, LayOutPages, tabs, nullptr);
}

void OnNotebookAllocate(GtkWidget* nb, GtkAllocation*, gpointer data) {
    auto* h = static_cast<TabsHandlers*>(data);
    if (h->view) QueuePageLayout(GTK_NOTEBOOK(nb), h->view);
}

// Connected to run after the notebook's own switch, so the current page is already the new one.
// Pages are shown and hidden before didSelect, which therefore sees the new state.
void OnSwitchPageAfter(GtkNotebook* nb, GtkWidget*, guint index, gpointer data) {
    auto* h = static_cast<TabsHandlers*>(data);
    if (h->view) {
        ShowSelectedPage(nb, h->view);
        QueuePageLayout(nb, h->view);
    }
    if (h->didSelect && h->view) h->didSelect(*h->view, static_cast<int>(index));
}

// ---- Pictures
// "dir/name.png" -> "dir/name@2x.png": the picture drawn on screens with a backing scale of 2.
std::string TwoXFile(const std::string& file) {
    const std::size_t slash = file.rfind('/'), dot = file.rfind('.');
    // A dot in a folder name is no file extension: "a.b/pic" becomes "a.b/pic@2x", with the suffix
    // at the end.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + "@2x";
    return file.substr(0, dot) + "@2x" + file.substr(dot);
}

// Returns a new reference that the caller must release, or null if there is no such file or it
// cannot be read.
GdkPixbuf* LoadTwoX(const std::string& file) {
    const std::string twoX = TwoXFile(file);
    return g_file_test(twoX.c_str(), G_FILE_TEST_IS_REGULAR) ? gdk_pixbuf_new_from_file(twoX.c_str(), nullptr) : nullptr;
}

gboolean OnImageDraw(GtkWidget* w, cairo_t* cr, gpointer) {
    auto* pix = static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(w), "quelor-pixbuf"));
    if (!pix) return FALSE;
    // On a scale-2 screen the picture drawn for it, at the size in points of the ordinary one.
    double density = 1;
    if (auto* pix2 = static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(w), "quelor-pixbuf-2x"));
        pix2 && gtk_widget_get_scale_factor(w) >= 2) {
        pix = pix2;
        density = 2;
    }
    const double W = gtk_widget_get_allocated_width(w), H = gtk_widget_get_allocated_height(w);
    // The scale-2 picture has twice the pixels, so dividing by the density gives its size in
    // points.
    const double iw = gdk_pixbuf_get_width(pix) / density, ih = gdk_pixbuf_get_height(pix) / density;
    if (iw <= 0 || ih <= 0) return FALSE;
    // The largest scale at which the whole picture fits. A 50 by 50 picture in a 200 by 100 view
    // gets a scale of 2 and is drawn 100 by 100, starting at 50,0.
    const double s = std::min(W / iw, H / ih);
    cairo_save(cr);
    cairo_translate(cr, (W - iw * s) / 2, (H - ih * s) / 2);
    // Pixels are drawn rather than points, so the density is divided out. A 100-pixel scale-2
    // picture at scale 2 is painted with factor 1 and still covers 100 points.
    cairo_scale(cr, s / density, s / density);
    gdk_cairo_set_source_pixbuf(cr, pix, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

// Repeats until StopPulse removes the timer, whose data is the bare pointer to the bar.
gboolean PulseProgress(gpointer data) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(data));
    return G_SOURCE_CONTINUE;
}

// Does nothing harmful on a bar that is not pulsing: the stored id is then 0. Clearing the data
// also marks the bar as determinate for ProgressSetIndeterminate.
void StopPulse(GtkWidget* bar) {
    guint id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(bar), "quelor-pulse"));
    if (id) g_source_remove(id);
    g_object_set_data(G_OBJECT(bar), "quelor-pulse", nullptr);
}

}  // namespace

// ---- Hover texts

void SetTooltip(View* view, const std::string& text) {
    // A null text removes the hover text.
    if (GtkWidget* w = ViewWidget(view)) gtk_widget_set_tooltip_text(w, text.empty() ? nullptr : text.c_str());
}

// GTK returns a copy that is freed here. A view without a hover text gives an empty string.
std::string Tooltip(const View* view) {
    GtkWidget* w = ViewWidget(view);
    if (!w) return std::string();
    gchar* t = gtk_widget_get_tooltip_text(w);
    std::string out = t ? t : "";
    g_free(t);
    return out;
}

// ---- Buttons

void SetButtonLook(View* button, ButtonLook look) {
    // Works on GTK buttons only. Each style class is set or cleared by comparison, so the class of
    // an earlier look goes away.
    GtkWidget* w = ViewWidget(button);
    if (!w || !GTK_IS_BUTTON(w)) return;
    InstallStyle();
    g_object_set_data(G_OBJECT(w), kLookKey, GINT_TO_POINTER(static_cast<int>(look) + 1));
    ToggleClass(w, "flat", look == ButtonLook::Flat);
    ToggleClass(w, "quelor-help", look == ButtonLook::Help);
    ToggleClass(w, "quelor-disclosure", look == ButtonLook::Disclosure);
    if (look == ButtonLook::Help) gtk_button_set_label(GTK_BUTTON(w), "?");
    if (look == ButtonLook::Disclosure) {
        gtk_button_set_label(GTK_BUTTON(w), nullptr);
        // The arrow shows the latched state: down when open, sideways when closed.
        // SetButtonLatched calls this function again to change it.
        const bool open = IsButtonLatched(button);
        gtk_button_set_image(GTK_BUTTON(w),
                             gtk_image_new_from_icon_name(open ? "pan-down-symbolic" : "pan-end-symbolic", GTK_ICON_SIZE_MENU));
        gtk_button_set_always_show_image(GTK_BUTTON(w), TRUE);
    }
}

ButtonLook GetButtonLook(const View* button) {
    GtkWidget* w = ViewWidget(button);
    int v = w ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), kLookKey)) : 0;
    // A stored 0 means that no look was ever set, which reads as Push.
    return v > 0 ? static_cast<ButtonLook>(v - 1) : ButtonLook::Push;
}

void SetButtonLatched(View* button, bool latched) {
    GtkWidget* w = ViewWidget(button);
    if (!w) return;
    // The latch is kept as separate data, because the widget need not be a toggle button. The
    // state flag below makes it look pressed.
    g_object_set_data(G_OBJECT(w), "quelor-latched", GINT_TO_POINTER(latched ? 1 : 0));
    if (latched)
        gtk_widget_set_state_flags(w, GTK_STATE_FLAG_CHECKED, FALSE);
    else
        gtk_widget_unset_state_flags(w, GTK_STATE_FLAG_CHECKED);
    // The disclosure arrow is an image chosen when the look is set, so setting the look again
    // swaps it.
    if (GetButtonLook(button) == ButtonLook::Disclosure) SetButtonLook(button, ButtonLook::Disclosure);
}

bool IsButtonLatched(const View* button) {
    GtkWidget* w = ViewWidget(button);
    return w && GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "quelor-latched")) != 0;
}

// Changes only how the mark is drawn; whether the button is on or off stays as it was.
void SetCheckMixed(View* button, bool mixed) {
    GtkWidget* w = ViewWidget(button);
    if (w && GTK_IS_TOGGLE_BUTTON(w)) gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(w), mixed);
}

bool IsCheckMixed(const View* button) {
    GtkWidget* w = ViewWidget(button);
    return w && GTK_IS_TOGGLE_BUTTON(w) && gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(w));
}

void SetButtonTitleLeft(View* button, bool left) {
    GtkWidget* w = ViewWidget(button);
    if (!w || !GTK_IS_BUTTON(w)) return;
    // The alignment call is deprecated in GTK 3, so its warning is silenced for this line alone.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_button_set_alignment(GTK_BUTTON(w), left ? 0.f : 0.5f, 0.5f);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w)))
        if (GTK_IS_LABEL(child)) gtk_label_set_xalign(GTK_LABEL(child), left ? 0.f : 0.5f);
}

// Sets, replaces or removes the picture. An empty name or a file that cannot be loaded leaves
// `image` null, which removes the old one.
void SetButtonImage(View* button, const std::string& imageFile, ButtonImagePosition position) {
    GtkWidget* w = ViewWidget(button);
    if (!w || !GTK_IS_BUTTON(w)) return;
    GtkWidget* image = nullptr;
    if (!imageFile.empty()) {
        GdkPixbuf* pix = gdk_pixbuf_new_from_file(imageFile.c_str(), nullptr);
        const int scale = gtk_widget_get_scale_factor(w);
        // The scale-2 file is looked for only on a scale-2 screen and only if the ordinary picture
        // loaded, since that one defines the size in points.
        GdkPixbuf* pix2 = pix && scale >= 2 ? LoadTwoX(imageFile) : nullptr;
        // A picture taller than the button leaves room for the button's border: it is drawn
        // smaller rather than clipped or stretching the button out of its place.
        const int room = static_cast<int>(button->Frame().h) - 6;
        // A button of 6 points or less leaves no room to fit into, so the picture then keeps its
        // own size.
        if (pix && room > 0 && gdk_pixbuf_get_height(pix) > room) {
            GdkPixbuf* source = pix2 ? pix2 : pix;
            // `side` is in device pixels, `width` in points. For a 30-point button, `room` is 24;
            // a 96 by 48 picture at scale 2 becomes 96 by 48 device pixels, drawn as 48 by 24
            // points.
            const int side = room * std::max(scale, 1);
            // At least 1, because the whole-number division gives 0 for a very narrow picture and
            // scaling needs a positive width.
            const int width = std::max(1, gdk_pixbuf_get_width(pix) * room / gdk_pixbuf_get_height(pix));
            GdkPixbuf* fitted = gdk_pixbuf_scale_simple(source, width * std::max(scale, 1), side, GDK_INTERP_BILINEAR);
            if (fitted) {
                // The surface carries the screen's scale, so GTK draws these pixels at their size
                // in points.
                cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(fitted, std::max(scale, 1), nullptr);
                image = gtk_image_new_from_surface(surface);
                cairo_surface_destroy(surface);
                g_object_unref(fitted);
            }
            // The fitted copy holds its own pixels, so the source can go.
            if (pix2) g_object_unref(pix2);
            pix2 = nullptr;
        } else if (pix2) {
            // The scale-2 picture at the size in points of the ordinary one.
            cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pix2, 2, nullptr);
            image = gtk_image_new_from_surface(surface);
            cairo_surface_destroy(surface);
            g_object_unref(pix2);
        } else if (pix && !image) {
            image = gtk_image_new_from_pixbuf(pix);
        }
        // The image widget keeps what it needs, so the reference from loading is dropped whichever
        // branch was taken.
        if (pix) g_object_unref(pix);
    }
    gtk_button_set_image(GTK_BUTTON(w), image);
    // Without this flag a desktop setting decides whether a button with a title shows its picture.
    gtk_button_set_always_show_image(GTK_BUTTON(w), image != nullptr && position != ButtonImagePosition::NoImage);
    switch (position) {
        case ButtonImagePosition::ImageAbove: gtk_button_set_image_position(GTK_BUTTON(w), GTK_POS_TOP); break;
        case ButtonImagePosition::ImageRight: gtk_button_set_image_position(GTK_BUTTON(w), GTK_POS_RIGHT); break;
        default: gtk_button_set_image_position(GTK_BUTTON(w), GTK_POS_LEFT); break;
    }
}

bool ButtonHasImage(const View* button) {
    GtkWidget* w = ViewWidget(button);
    return w && GTK_IS_BUTTON(w) && gtk_button_get_image(GTK_BUTTON(w)) != nullptr;
}

// ---- Hosted controls

View* CreateHosted(HostedKind kind, const Rect& frame) {
    // The style sheet goes in first, so the controls made below find their classes defined.
    InstallStyle();
    View* view = View::Create(ViewKind::Plain, frame);
    GtkWidget* host = ViewWidget(view);
    GtkWidget* child = nullptr;
    switch (kind) {
        case HostedKind::Tabs: {
            child = gtk_notebook_new();
            // Tabs that do not fit are reached with scroll arrows instead of widening the
            // notebook.
            gtk_notebook_set_scrollable(GTK_NOTEBOOK(child), TRUE);
            auto* h = new TabsHandlers;
            h->view = view;
            // The notebook owns the handler record and deletes it. The signal connections share
            // the same pointer.
            g_object_set_data_full(G_OBJECT(child), "quelor-tabs", h, [](gpointer p) { delete static_cast<TabsHandlers*>(p); });
            g_signal_connect(child, "switch-page", G_CALLBACK(OnSwitchPageBefore), h);
            // The same signal is connected twice: the first handler runs before the notebook
            // changes page, this one after it.
            g_signal_connect_after(child, "switch-page", G_CALLBACK(OnSwitchPageAfter), h);
            g_signal_connect_after(child, "size-allocate", G_CALLBACK(OnNotebookAllocate), h);
            // The notebook's pages leave with it: see TabsRemove.
            g_signal_connect(child, "destroy",
                             G_CALLBACK(+[](GtkWidget* w, gpointer) { gtk_notebook_set_show_tabs(GTK_NOTEBOOK(w), FALSE); }),
                             nullptr);
            break;
        }
        case HostedKind::Progress:
            child = gtk_progress_bar_new();
            // The timer holds a bare pointer to the bar, so it has to stop when the bar is
            // destroyed.
            g_signal_connect(child, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) { StopPulse(w); }), nullptr);
            break;
        case HostedKind::GroupBox:
            child = gtk_frame_new(nullptr);
            gtk_frame_set_shadow_type(GTK_FRAME(child), GTK_SHADOW_ETCHED_IN);
            break;
        case HostedKind::Separator:
            // A first guess from the frame; OnHostAllocate sets the direction again at each
            // layout.
            child = gtk_separator_new(frame.w > frame.h ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL);
            break;
        case HostedKind::Image:
            child = gtk_drawing_area_new();
            g_signal_connect(child, "draw", G_CALLBACK(OnImageDraw), nullptr);
            break;
        case HostedKind::NoControl:
            break;
    }
    // NoControl makes no child, so the caller gets an ordinary plain view.
    if (!child) return view;
    g_object_set_data(G_OBJECT(host), kHostedKindKey, GINT_TO_POINTER(static_cast<int>(kind)));
    g_object_set_data(G_OBJECT(host), kHostedChildKey, child);
    // The child sits at the host's corner; OnHostAllocate then stretches it to the host's size.
    gtk_fixed_put(GTK_FIXED(host), child, 0, 0);
    gtk_widget_show_all(child);
    g_signal_connect(host, "size-allocate", G_CALLBACK(OnHostAllocate), nullptr);
    return view;
}

HostedKind HostedKindOf(const View* view) {
    GtkWidget* w = ViewWidget(view);
    return w ? static_cast<HostedKind>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), kHostedKindKey))) : HostedKind::NoControl;
}

// ---- Tabs

void TabsInsert(View* tabs, const std::string& label, int index) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    if (!nb) return;
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The box must be visible before it goes in, because a notebook does not switch to a hidden
    // page.
    gtk_widget_show(page);
    const int count = gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb));
    // An index out of range appends the tab, which GTK takes as -1.
    gtk_notebook_insert_page(GTK_NOTEBOOK(nb), page, gtk_label_new(label.c_str()),
                             index < 0 || index > count ? -1 : index);
}

// Adds a tab whose content is the given view. The view becomes a subview of `tabs`, while the
// notebook itself holds just an empty box.
void TabsInsertWithPage(View* tabs, const std::string& label, int index, View* page) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    if (!nb) return;
    const int count = gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb));
    // The real index is worked out here, because it is needed again after the insertion to find
    // the new box. With 2 tabs, index 9 becomes 2.
    const int at = index < 0 || index > count ? count : index;
    // A view cannot be its own page, so passing `tabs` itself adds a plain tab without content.
    if (page && page != tabs) {
        // The page leaves its old place first, starts hidden and empty, and goes over the notebook.
        page->Retain();
        // Removal may drop the last reference, so the one taken above keeps the page alive until
        // its new parent has it.
        page->RemoveFromSuperview();
        page->SetHidden(true);
        tabs->AddSubview(page);
        page->Release();
    }
    TabsInsert(tabs, label, at);
    if (page && page != tabs) {
        // Can be set only once the box exists. The first tab becomes current during the insertion,
        // before this data is there, so the pages are shown and hidden again below.
        g_object_set_data(G_OBJECT(gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), at)), kPageViewKey, page);
        ShowSelectedPage(GTK_NOTEBOOK(nb), tabs);
        // Before the first layout this area is empty; the layout asked for below then leads to
        // QueuePageLayout, which sets the real frame.
        page->SetFrame(PageArea(GTK_NOTEBOOK(nb)));
        gtk_widget_queue_resize(nb);
    }
}

View* TabsPage(const View* tabs, int index) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    // GTK reads a negative page number as the last page, so it has to be refused here.
    if (!nb || index < 0 || index >= gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb))) return nullptr;
    return PageViewOf(GTK_NOTEBOOK(nb), index, tabs);
}

Rect TabsPageArea(const View* tabs) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    return nb ? PageArea(GTK_NOTEBOOK(nb)) : Rect{};
}

void TabsRemove(View* tabs, int index) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    if (!nb || index < 0 || index >= gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb))) return;
    // Must be looked up before the removal, because the pointer to the page view is stored on the
    // box that goes away.
    View* page = PageViewOf(GTK_NOTEBOOK(nb), index, tabs);
    // The accessibility bridge asks a removed page's accessible for its tab label when it
    // announces the removal, after the notebook has let the page go (a critical of the toolkit's);
    // a notebook that shows no tabs answers without looking. The same holds when the notebook
    // goes with its window (its "destroy" handler).
    const gboolean shown = gtk_notebook_get_show_tabs(GTK_NOTEBOOK(nb));
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(nb), FALSE);
    gtk_notebook_remove_page(GTK_NOTEBOOK(nb), index);
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(nb), shown);
    // The page view is a subview of the strip, not a child of the notebook, so it has to be taken
    // out separately.
    if (page) page->RemoveFromSuperview();
}

int TabsCount(const View* tabs) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    return nb ? gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb)) : 0;
}

// Gives -1 for a notebook without tabs and for a view that is no tab strip.
int TabsSelected(const View* tabs) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    return nb ? gtk_notebook_get_current_page(GTK_NOTEBOOK(nb)) : -1;
}

// GTK takes a negative index as the last tab and ignores one past the end. A real change runs
// willSelect and didSelect as a click does.
void TabsSelect(View* tabs, int index) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    if (nb) gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), index);
}

std::string TabsLabel(const View* tabs, int index) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    if (!nb) return std::string();
    GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), index);
    const char* t = page ? gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(nb), page) : nullptr;
    return t ? t : "";
}

void TabsSetLabel(View* tabs, int index, const std::string& label) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    GtkWidget* page = nb ? gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), index) : nullptr;
    if (page) gtk_notebook_set_tab_label_text(GTK_NOTEBOOK(nb), page, label.c_str());
}

// The frame of the tab's label within the strip, without the padding around it. A label that is
// not on screen gives an empty frame.
Rect TabsTabFrame(const View* tabs, int index) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    GtkWidget* page = nb ? gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), index) : nullptr;
    GtkWidget* label = page ? gtk_notebook_get_tab_label(GTK_NOTEBOOK(nb), page) : nullptr;
    if (!label || !gtk_widget_get_mapped(label)) return Rect{};
    GtkAllocation n, a;
    gtk_widget_get_allocation(nb, &n);
    gtk_widget_get_allocation(label, &a);
    return Rect{double(a.x - n.x), double(a.y - n.y), double(a.width), double(a.height)};
}

double TabsStripHeight(const View* tabs) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    if (!nb) return 0;
    const int current = gtk_notebook_get_current_page(GTK_NOTEBOOK(nb));
    GtkWidget* page = current >= 0 ? gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), current) : nullptr;
    if (!page || !gtk_widget_get_realized(nb)) {
        // Not laid out yet: the strip's natural height.
        int minimum = 0;
        gtk_widget_get_preferred_height(nb, &minimum, nullptr);
        return minimum;
    }
    GtkAllocation n, p;
    gtk_widget_get_allocation(nb, &n);
    gtk_widget_get_allocation(page, &p);
    // The distance from the notebook's top to the page's top: 50 - 20 = 30 points for a notebook
    // at 20 and a page at 50.
    return p.y - n.y;
}

void SetTabsHandlers(View* tabs, std::function<void(View&, int)> willSelect, std::function<void(View&, int)> didSelect) {
    GtkWidget* nb = HostedChildOf(tabs, HostedKind::Tabs);
    if (!nb) return;
    auto* h = static_cast<TabsHandlers*>(g_object_get_data(G_OBJECT(nb), "quelor-tabs"));
    // Both handlers are replaced together, so an empty one switches that report off. The record
    // exists for any view CreateHosted made as Tabs.
    h->willSelect = std::move(willSelect);
    h->didSelect = std::move(didSelect);
}

// ---- Progress bars

void ProgressSetFraction(View* bar, double fraction) {
    // Values outside 0 to 1 are pulled to the nearer end, so 1.5 shows a full bar.
    if (GtkWidget* p = HostedChildOf(bar, HostedKind::Progress))
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(p), std::clamp(fraction, 0.0, 1.0));
}

double ProgressFraction(const View* bar) {
    GtkWidget* p = HostedChildOf(bar, HostedKind::Progress);
    return p ? gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(p)) : 0;
}

// The stored timer id doubles as the indeterminate flag.
void ProgressSetIndeterminate(View* bar, bool on) {
    GtkWidget* p = HostedChildOf(bar, HostedKind::Progress);
    if (!p) return;
    const bool running = g_object_get_data(G_OBJECT(p), "quelor-pulse") != nullptr;
    // Asking twice must not start a second timer, since its id would overwrite the first, which
    // could then not be stopped.
    if (on == running) return;
    if (on) {
        guint id = g_timeout_add(100, PulseProgress, p);
        g_object_set_data(G_OBJECT(p), "quelor-pulse", GUINT_TO_POINTER(id));
        // The first timer call comes after 100 milliseconds; this shows the moving block at once.
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(p));
    } else {
        StopPulse(p);
        // Writing the fraction back takes the bar out of its pulsing display and shows the last
        // known progress again.
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(p), gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(p)));
    }
}

bool ProgressIsIndeterminate(const View* bar) {
    GtkWidget* p = HostedChildOf(bar, HostedKind::Progress);
    return p && g_object_get_data(G_OBJECT(p), "quelor-pulse") != nullptr;
}

// ---- Group boxes

void GroupSetTitle(View* box, const std::string& title) {
    GtkWidget* f = HostedChildOf(box, HostedKind::GroupBox);
    if (!f) return;
    if (title.empty()) {
        gtk_frame_set_label_widget(GTK_FRAME(f), nullptr);
        return;
    }
    GtkWidget* label = gtk_label_new(nullptr);
    // The title is escaped, so "A & B" shows as typed instead of breaking the markup. GroupTitle
    // reads it back without the bold markup.
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", title.c_str());
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_widget_show(label);
    gtk_frame_set_label_widget(GTK_FRAME(f), label);
}

std::string GroupTitle(const View* box) {
    GtkWidget* f = HostedChildOf(box, HostedKind::GroupBox);
    GtkWidget* label = f ? gtk_frame_get_label_widget(GTK_FRAME(f)) : nullptr;
    return label && GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

// ---- Pictures

bool ImageSetFile(View* image, const std::string& file) {
    GtkWidget* a = HostedChildOf(image, HostedKind::Image);
    if (!a) return false;
    GdkPixbuf* pix = file.empty() ? nullptr : gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    // Loaded whatever the screen's scale is now, because OnImageDraw chooses at each drawing and
    // the scale can change later.
    GdkPixbuf* pix2 = pix ? LoadTwoX(file) : nullptr;
    // Storing a new value releases the old picture, and a null one removes the entry.
    g_object_set_data_full(G_OBJECT(a), "quelor-pixbuf", pix, pix ? g_object_unref : nullptr);
    g_object_set_data_full(G_OBJECT(a), "quelor-pixbuf-2x", pix2, pix2 ? g_object_unref : nullptr);
    gtk_widget_queue_draw(a);
    return pix != nullptr;
}

// Applies the same test as OnImageDraw, so the answer matches what is painted.
bool ImageDrawsTwoX(const View* image) {
    GtkWidget* a = HostedChildOf(image, HostedKind::Image);
    return a && g_object_get_data(G_OBJECT(a), "quelor-pixbuf") && g_object_get_data(G_OBJECT(a), "quelor-pixbuf-2x") &&
           gtk_widget_get_scale_factor(a) >= 2;
}

// Taken from the ordinary picture, whose pixels count as points, even when the scale-2 one is
// drawn.
void ImageSize(const View* image, double& w, double& h) {
    w = h = 0;
    GtkWidget* a = HostedChildOf(image, HostedKind::Image);
    auto* pix = a ? static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(a), "quelor-pixbuf")) : nullptr;
    if (!pix) return;
    w = gdk_pixbuf_get_width(pix);
    h = gdk_pixbuf_get_height(pix);
}

// ---- Single-line inputs

namespace {

// One record for each entry, owned by its widget. `view` is borrowed and serves as the argument of
// both handlers.
struct EntryHandlers {
    std::function<void(View&)> commit;
    std::function<bool(View&, int)> step;
    View* view = nullptr;
};

EntryHandlers* HandlersOf(View* entry) {
    GtkWidget* w = ViewWidget(entry);
    if (!w || !GTK_IS_ENTRY(w)) return nullptr;
    auto* h = static_cast<EntryHandlers*>(g_object_get_data(G_OBJECT(w), "quelor-entry-handlers"));
    // Signals are connected only when the record is first made; later calls reuse it, so a handler
    // does not run twice for one event.
    if (h) return h;
    h = new EntryHandlers;
    h->view = entry;
    g_object_set_data_full(G_OBJECT(w), "quelor-entry-handlers", h, [](gpointer p) { delete static_cast<EntryHandlers*>(p); });
    // Pressing Enter commits, and so does losing the focus below. Enter followed by leaving the
    // field calls the handler twice, even with the text unchanged.
    g_signal_connect(w, "activate", G_CALLBACK(+[](GtkEntry*, gpointer d) {
                         auto* h = static_cast<EntryHandlers*>(d);
                         if (h->commit) h->commit(*h->view);
                     }),
                     h);
    g_signal_connect(w, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                         auto* h = static_cast<EntryHandlers*>(d);
                         if (h->commit) h->commit(*h->view);
                         return FALSE;
                     }),
                     h);
    // Up steps by 1 and Down by -1, on the main keys and the keypad.
    g_signal_connect(w, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer d) -> gboolean {
                         auto* h = static_cast<EntryHandlers*>(d);
                         int delta = 0;
                         if (e->keyval == GDK_KEY_Up || e->keyval == GDK_KEY_KP_Up) delta = 1;
                         if (e->keyval == GDK_KEY_Down || e->keyval == GDK_KEY_KP_Down) delta = -1;
                         // True uses the key up. With no step handler, or one that returns false,
                         // the key goes on to GTK's usual handling.
                         return delta != 0 && h->step && h->step(*h->view, delta);
                     }),
                     h);
    return h;
}

}  // namespace

void SetEntryCommitHandler(View* entry, std::function<void(View&)> handler) {
    if (EntryHandlers* h = HandlersOf(entry)) h->commit = std::move(handler);
}

void SetEntryStepHandler(View* entry, std::function<bool(View&, int)> handler) {
    if (EntryHandlers* h = HandlersOf(entry)) h->step = std::move(handler);
}

int EntryCursorPosition(const View* entry) {
    GtkWidget* w = ViewWidget(entry);
    return w && GTK_IS_EDITABLE(w) ? gtk_editable_get_position(GTK_EDITABLE(w)) : 0;
}

// Counts characters, and a negative position puts the cursor after the last one.
void EntrySetCursorPosition(View* entry, int position) {
    GtkWidget* w = ViewWidget(entry);
    if (w && GTK_IS_EDITABLE(w)) gtk_editable_set_position(GTK_EDITABLE(w), position);
}

// ---- Tip windows

TipWindow::TipWindow(bool bubble) : bubble_(bubble) {
    InstallStyle();
    // A popup window is not handled by the window manager, so the program places it itself.
    GtkWidget* win = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    // A window that cannot be resized keeps to the size its label asks for.
    gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
    gtk_window_set_accept_focus(GTK_WINDOW(win), FALSE);
    gtk_window_set_title(GTK_WINDOW(win), bubble ? "Quelor bubble tip" : "Quelor tip");
    ToggleClass(win, bubble ? "quelor-bubble" : "quelor-tip", true);
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (bubble) {
        // A bubble points at a control inside a window: a long text wraps at blanks into lines of
        // at most 40 characters rather than running far past the window's edge.
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
    }
    gtk_container_add(GTK_CONTAINER(win), label);
    gtk_widget_show(label);
    // Takes a reference of our own, so `window_` stays valid until the destructor even if GTK
    // destroys the window earlier.
    g_object_ref_sink(win);
    window_ = win;
    label_ = label;
}

TipWindow::~TipWindow() {
    auto* win = static_cast<GtkWidget*>(window_);
    // Destroying makes GTK let go of the window and its label; the unref then gives back the
    // constructor's reference.
    gtk_widget_destroy(win);
    g_object_unref(win);
}

// Ties the tip to its parent so that it stacks above it. A null parent removes the tie.
void TipWindow::SetParent(Window* parent) {
    GtkWidget* p = detail::WindowWidget(parent);
    gtk_window_set_transient_for(GTK_WINDOW(window_), p ? GTK_WINDOW(p) : nullptr);
}

void TipWindow::SetText(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_window_resize(GTK_WINDOW(window_), 1, 1);  // shrinks to the new text
    // The tip is centred on its anchor, so a text of another width needs a new left edge.
    Place();
}

std::string TipWindow::Text() const { return gtk_label_get_text(GTK_LABEL(label_)); }

// `x_` is the tip's horizontal centre and `y_` its top. With `x_` at 100 and a width of 61, the
// left edge is 69.5, rounded to 70.
void TipWindow::Place() {
    GtkRequisition natural;
    gtk_widget_get_preferred_size(static_cast<GtkWidget*>(window_), nullptr, &natural);
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(x_ - natural.width / 2.0)),
                    static_cast<int>(std::lround(y_)));
}

void TipWindow::MoveToScreenPoint(double x, double y) {
    // The anchor is kept, so that SetText and Show can place the tip again without asking the
    // caller.
    x_ = x;
    y_ = y;
    Place();
}

// Anchors the tip under the middle of the view's lower edge. Content at 100,50 and a view at 20,30
// of 80 by 24 give 160,104. A view outside a window leaves the tip where it was.
void TipWindow::MoveToView(const View* view) {
    if (!view) return;
    Window* w = view->GetWindow();
    if (!w) return;
    Rect content = w->ContentFrame();
    Rect f = view->FrameInWindow();
    MoveToScreenPoint(content.x + f.x + f.w / 2, content.y + f.y + f.h);
}

void TipWindow::Show() {
    // Placed before it is shown, so the tip does not appear at an old position first.
    Place();
    gtk_widget_show(static_cast<GtkWidget*>(window_));
}

void TipWindow::Hide() { gtk_widget_hide(static_cast<GtkWidget*>(window_)); }

bool TipWindow::IsShown() const { return gtk_widget_get_visible(static_cast<GtkWidget*>(window_)); }

Rect TipWindow::Frame() const {
    auto* win = static_cast<GtkWidget*>(window_);
    // A hidden tip gives an empty frame, not the place where it last was.
    if (!gtk_widget_get_visible(win)) return Rect{};
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(win), &x, &y);
    gtk_window_get_size(GTK_WINDOW(win), &w, &h);
    return Rect{double(x), double(y), double(w), double(h)};
}

std::uintptr_t TipWindow::NativeId() const {
    // There is no X window until the widget is first realized. A hidden tip also gives 0, even
    // though its X window may still exist.
    GdkWindow* g = gtk_widget_get_window(static_cast<GtkWidget*>(window_));
    return g && gtk_widget_get_visible(static_cast<GtkWidget*>(window_)) ? gdk_x11_window_get_xid(g) : 0;
}

}  // namespace platform::ui
