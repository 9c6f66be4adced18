// Windows, views and controls on GTK 3.
#include <platform/ui.h>

#include <platform/uilook.h>

#include "uiprivate.h"

#include <platform/runloop.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace platform::ui {

// ---------------------------------------------------------------------------------------------
// The exact-geometry container: a GtkFixed that gives every child exactly the frame of its view,
// also when that is smaller than what the child asks for, and asks for no size itself.

class ViewImpl;

}  // namespace platform::ui

extern "C" {
typedef struct {
    GtkFixed parent;
} QuelorFixed;
typedef struct {
    GtkFixedClass parent_class;
} QuelorFixedClass;
G_DEFINE_TYPE(QuelorFixed, quelor_fixed, GTK_TYPE_FIXED)
}

namespace platform::ui {

struct WindowImpl;

class ViewImpl {
public:
    View* owner = nullptr;
    int refs = 1;
    ViewKind kind = ViewKind::Plain;
    GtkWidget* widget = nullptr;  // the view's own widget, one reference of ours
    int tag = 0;
    Rect frame;
    ViewImpl* superview = nullptr;
    std::vector<View*> subviews;
    WindowImpl* window = nullptr;  // set on the content view only
    bool hidden = false;
    bool enabled = true;
    bool opaque = false;
    bool isDefault = false;
    Cursor cursor = Cursor::Default;
    View* document = nullptr;
    std::map<const void*, std::intptr_t> values;
    std::map<const void*, std::shared_ptr<void>> objects;
    bool destroying = false;
    // Text presentation and the dark look.
    WindowImpl* titleBarOf = nullptr;  // set on the view over a window's own title bar
    View::TextAlign align = View::TextAlign::Left;
    bool truncates = false;
    bool dark = false;
    GtkCssProvider* textColor = nullptr;  // one reference of ours
    bool ignoresWheel = false;  // scroll views: the wheel goes on to the enclosing views
    // Attributes of the whole text: decoration, and the line height of labels (0: the font's).
    bool underline = false;
    bool strikeThrough = false;
    double lineHeight = 0;

    bool IsContainer() const {
        return kind == ViewKind::Plain || kind == ViewKind::UpDown || kind == ViewKind::RadioGroup ||
               kind == ViewKind::Paint;
    }
    // The widget that holds the subviews.
    GtkWidget* Holder() const { return IsContainer() ? widget : nullptr; }
    static ViewImpl* Of(GtkWidget* w) { return static_cast<ViewImpl*>(g_object_get_data(G_OBJECT(w), "quelor-view")); }
};

namespace {

int Px(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace
}  // namespace platform::ui

using platform::ui::ViewImpl;

extern "C" {
static void quelor_fixed_preferred(GtkWidget*, gint* minimum, gint* natural) {
    *minimum = 0;
    *natural = 0;
}

static void quelor_fixed_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
    gtk_widget_set_allocation(widget, allocation);
    const bool ownWindow = gtk_widget_get_has_window(widget);
    if (ownWindow && gtk_widget_get_realized(widget))
        gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y, allocation->width,
                               allocation->height);
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l; l = l->next) {
        auto* child = static_cast<GtkWidget*>(l->data);
        if (!gtk_widget_get_visible(child)) continue;
        ViewImpl* v = ViewImpl::Of(child);
        // A radio group only groups its buttons, which stand where their frames put them in the
        // group's parent: it covers the whole parent, whatever size the parent had when the
        // group was made.
        if (v && v->kind == platform::ui::ViewKind::RadioGroup) {
            if (!gtk_widget_get_child_visible(child)) gtk_widget_set_child_visible(child, TRUE);
            GtkRequisition req;
            gtk_widget_get_preferred_size(child, &req, nullptr);
            GtkAllocation a{ownWindow ? 0 : allocation->x, ownWindow ? 0 : allocation->y, std::max(1, allocation->width),
                            std::max(1, allocation->height)};
            gtk_widget_size_allocate(child, &a);
            continue;
        }
        // A control with an empty frame has not been placed yet: it is not shown at all.
        const bool placed = !v || (v->frame.w >= 1 && v->frame.h >= 1);
        if (gtk_widget_get_child_visible(child) != placed) gtk_widget_set_child_visible(child, placed);
        if (!placed) continue;
        GtkRequisition req;
        gtk_widget_get_preferred_size(child, &req, nullptr);
        GtkAllocation a;
        a.x = (ownWindow ? 0 : allocation->x) + (v ? platform::ui::Px(v->frame.x) : 0);
        a.y = (ownWindow ? 0 : allocation->y) + (v ? platform::ui::Px(v->frame.y) : 0);
        a.width = std::max(1, v ? platform::ui::Px(v->frame.w) : req.width);
        a.height = std::max(1, v ? platform::ui::Px(v->frame.h) : req.height);
        gtk_widget_size_allocate(child, &a);
    }
    g_list_free(children);
}

static void quelor_fixed_class_init(QuelorFixedClass* klass) {
    GtkWidgetClass* w = GTK_WIDGET_CLASS(klass);
    w->get_preferred_width = quelor_fixed_preferred;
    w->get_preferred_height = quelor_fixed_preferred;
    w->size_allocate = quelor_fixed_size_allocate;
}

static void quelor_fixed_init(QuelorFixed*) {}
}

namespace platform::ui {

// ---------------------------------------------------------------------------------------------
// Windows

struct WindowImpl {
    Window* owner = nullptr;
    int refs = 1;
    GtkWidget* win = nullptr;
    View* content = nullptr;
    unsigned long style = 0;
    bool panel = false;
    std::string title;
    Rect contentFrame;  // desktop points, what the window was last told or reported
    double minW = 0, minH = 0;
    WindowLevel level = WindowLevel::Normal;
    Window* transient = nullptr;
    bool closed = false;
    bool miniaturized = false;
    bool zoomed = false;
    bool fullScreen = false;
    // Full-screen transitions: the state asked for through SetFullScreen whose report is still to
    // come (-1 none, 0 out, 1 in).
    int fullScreenPending = -1;
    // The frame around the content outside full screen, which does without it.
    double decoLeft = 0, decoTop = 0, decoRight = 0, decoBottom = 0;
    bool closeRequested = false;
    bool enabled = true;
    double scale = 1;
    double extLeft = 0, extTop = 0, extRight = 0, extBottom = 0;  // frame around the content
    // The title bar drawn by the application: the overlay holding the header bar and the view
    // laid over it, and the bar's height in points.
    GtkWidget* titleBar = nullptr;
    GtkWidget* header = nullptr;
    View* titleBarView = nullptr;
    double barHeight = 0;
    // Whether the bar drawn by the application paints the title itself (a view laid over it may
    // show the title instead); the window manager and the accessibility tree have it either way.
    bool barTitleShown = true;
    std::string backgroundClass;
    // A window group of its own while the window works although another runs modally: the modal
    // window's grab holds only in its own group.
    GtkWindowGroup* modalEscape = nullptr;

    static WindowImpl* Of(GtkWidget* w) {
        return w ? static_cast<WindowImpl*>(g_object_get_data(G_OBJECT(w), "quelor-window")) : nullptr;
    }
};

namespace {

// Height of the application's own title bar as it stands now: the toolkit hides it in full
// screen and on a window without a title bar.
double Bar(const WindowImpl* i) {
    if (!i->titleBar || !(i->style & kStyleTitled) || i->fullScreen) return 0;
    return i->barHeight;
}

// The view over the title bar spans the bar: the frame's width, the bar's height.
void PlaceTitleBarView(WindowImpl* i) {
    if (!i->titleBarView) return;
    Rect want{0, 0, i->contentFrame.w + i->extLeft + i->extRight, i->barHeight};
    if (!(i->titleBarView->Frame() == want)) i->titleBarView->SetFrame(want);
}

bool gInitDone = false;
bool gAvailable = false;
std::vector<WindowImpl*> gWindows;
View* gPointerGrabView = nullptr;  // the view that holds the pointer grab

struct ModalSession {
    Window* window;
    int code;
    bool stopped;
    ModalSessionId stepped = 0;  // a session its owner turns itself: its id
    int references = 1;
};
ModalSessionId gLastModalSessionId = 0;
std::vector<ModalSession*> gModal;

KeyEvent Translate(const GdkEventKey* e) {
    KeyEvent k;
    switch (e->keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            k.key = kKeyReturn;
            break;
        case GDK_KEY_Escape:
            k.key = kKeyEscape;
            break;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            k.key = kKeyTab;
            break;
        case GDK_KEY_space:
            k.key = kKeySpace;
            break;
        case GDK_KEY_Up:
            k.key = kKeyUp;
            break;
        case GDK_KEY_Down:
            k.key = kKeyDown;
            break;
        case GDK_KEY_Left:
            k.key = kKeyLeft;
            break;
        case GDK_KEY_Right:
            k.key = kKeyRight;
            break;
        default:
            break;
    }
    if (e->state & GDK_SHIFT_MASK) k.modifiers |= kModShift;
    if (e->state & GDK_CONTROL_MASK) k.modifiers |= kModControl;
    if (e->state & GDK_MOD1_MASK) k.modifiers |= kModAlt;
    if (e->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) k.modifiers |= kModSuper;
    if (e->state & GDK_LOCK_MASK) k.modifiers |= kModCapsLock;
    k.character = gdk_keyval_to_unicode(e->keyval);
    k.hardwareCode = e->hardware_keycode;
    k.keysym = e->keyval;
    return k;
}

// The default button of a view tree, depth first.
View* FindDefault(View* v) {
    if (!v) return nullptr;
    ViewImpl* i = v->impl();
    if (i->isDefault && !i->hidden && i->enabled) return v;
    for (View* c : i->subviews)
        if (View* d = FindDefault(c)) return d;
    if (i->document) return FindDefault(i->document);
    return nullptr;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    Window* win = w->owner;
    win->Retain();
    bool close = !win->onShouldClose || win->onShouldClose(*win);
    if (close && !w->closed) win->Close();
    win->Release();
    return TRUE;  // the window is never destroyed behind our back
}

// ---- Key repeats: the keys that went down and have not come up yet. A press of a key that is
// still down is the keyboard's repeat. Losing the keyboard focus forgets them all: their releases
// go elsewhere.
std::set<guint16> gKeysDown;

bool NoteKeyDown(const GdkEventKey* event) { return !gKeysDown.insert(event->hardware_keycode).second; }
void NoteKeyUp(const GdkEventKey* event) { gKeysDown.erase(event->hardware_keycode); }
// ---- end of key repeats

// The modifier bit a modifier key stands for, 0 for other keys.
unsigned int ModifierOfKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
            return kModShift;
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
            return kModControl;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
        case GDK_KEY_Meta_L:
        case GDK_KEY_Meta_R:
            return kModAlt;
        case GDK_KEY_Super_L:
        case GDK_KEY_Super_R:
            return kModSuper;
        default:
            return 0;
    }
}

// A modifier key went down or up: the window hears the modifiers held now (the event's state is
// the one before the key). Held modifiers repeat on the keyboard; only the first press counts.
gboolean ModifierKey(WindowImpl* w, const GdkEventKey* event, bool down) {
    const unsigned int bit = ModifierOfKey(event->keyval);
    unsigned int held = Translate(event).modifiers & ~kModCapsLock;
    held = down ? (held | bit) : (held & ~bit);
    if (down ? NoteKeyDown(event) : (NoteKeyUp(event), false)) return TRUE;
    Window* win = w->owner;
    if (!win->onFlagsChanged) return FALSE;
    win->Retain();
    const bool handled = win->onFlagsChanged(*win, held);
    win->Release();
    return handled;
}

gboolean OnWindowKey(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    if (ModifierOfKey(event->keyval)) return ModifierKey(w, event, true);
    Window* win = w->owner;
    KeyEvent k = Translate(event);
    k.repeat = NoteKeyDown(event);
    // A focused paint view takes its keys first, as the first responder would.
    if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget))) {
        ViewImpl* v = ViewImpl::Of(focus);
        if (v && v->kind == ViewKind::Paint && v->owner->onKeyDown && v->owner->onKeyDown(*v->owner, k)) return TRUE;
    }
    win->Retain();
    gboolean handled = FALSE;
    if (win->onKeyDown && win->onKeyDown(*win, k)) {
        handled = TRUE;
    } else if (k.key == kKeyReturn && (k.modifiers & (kModControl | kModAlt)) == 0 &&
               !GTK_IS_TEXT_VIEW(gtk_window_get_focus(GTK_WINDOW(widget)))) {  // a text view takes Return itself
        if (View* d = FindDefault(w->content)) {
            d->PerformClick();
            handled = TRUE;
        }
    } else if (k.key == kKeyEscape && k.modifiers == 0 && win->onCancel) {
        win->onCancel(*win);
        handled = TRUE;
    }
    win->Release();
    return handled;
}

gboolean OnWindowKeyUp(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    if (ModifierOfKey(event->keyval)) return ModifierKey(static_cast<WindowImpl*>(data), event, false);
    NoteKeyUp(event);
    const KeyEvent k = Translate(event);
    if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget))) {
        ViewImpl* v = ViewImpl::Of(focus);
        if (v && v->kind == ViewKind::Paint && v->owner->onKeyUp && v->owner->onKeyUp(*v->owner, k)) return TRUE;
    }
    Window* win = static_cast<WindowImpl*>(data)->owner;
    if (!win->onKeyUp) return FALSE;
    win->Retain();
    const bool handled = win->onKeyUp(*win, k);
    win->Release();
    return handled;
}

void ReadExtents(WindowImpl* w) {
    GdkWindow* g = gtk_widget_get_window(w->win);
    if (!g || !gtk_widget_get_mapped(w->win)) return;
    GdkRectangle frame;
    gdk_window_get_frame_extents(g, &frame);
    int ox = 0, oy = 0;
    gdk_window_get_origin(g, &ox, &oy);
    w->extLeft = ox - frame.x;
    w->extTop = oy - frame.y;
    w->extRight = std::max(0, frame.x + frame.width - (ox + gdk_window_get_width(g)));
    w->extBottom = std::max(0, frame.y + frame.height - (oy + gdk_window_get_height(g)));
    // Decorations as they are outside full screen (the window manager takes them away in it,
    // perhaps before it reports the state).
    if (!w->fullScreen && w->fullScreenPending != 1 && (w->extLeft || w->extTop || w->extRight || w->extBottom)) {
        w->decoLeft = w->extLeft, w->decoTop = w->extTop, w->decoRight = w->extRight, w->decoBottom = w->extBottom;
    }
}

// The content view always fills the content area, as the window's own view: its frame follows
// every change of the content size.
void FitContentView(WindowImpl* w) {
    View* content = w->content;
    if (!content) return;
    const Rect want{0, 0, w->contentFrame.w, w->contentFrame.h};
    if (content->Frame() == want) return;
    content->Retain();
    content->SetFrame(want);
    content->Release();
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    GdkWindow* g = gtk_widget_get_window(w->win);
    int ox = event->x, oy = event->y;
    if (g) gdk_window_get_origin(g, &ox, &oy);
    ReadExtents(w);
    Rect previous = w->owner->Frame();
    // The native window holds the application's own title bar above the content.
    const double bar = Bar(w);
    Rect now{static_cast<double>(ox), static_cast<double>(oy) + bar, static_cast<double>(event->width),
             static_cast<double>(event->height) - bar};
    const bool sized = now.w != w->contentFrame.w || now.h != w->contentFrame.h;
    const bool moved = now.x != w->contentFrame.x || now.y != w->contentFrame.y;
    w->contentFrame = now;
    PlaceTitleBarView(w);
    if (sized) FitContentView(w);
    Window* win = w->owner;
    win->Retain();
    if (sized && win->onResized) win->onResized(*win, previous);
    if (moved && win->onMoved) win->onMoved(*win);
    win->Release();
    return FALSE;
}

// Application activation: decided on an idle turn after a window's focus changed, when the
// focus-out of one of our windows and the focus-in of the next have both arrived.
bool gAppActive = false;
bool gAppCheckQueued = false;
int gAppObserverNext = 1;
std::map<int, std::function<void(bool)>> gAppObservers;

bool AnyWindowActive() {
    for (WindowImpl* w : gWindows)
        if (w->win && gtk_window_is_active(GTK_WINDOW(w->win))) return true;
    return false;
}

gboolean AppActiveCheck(gpointer) {
    gAppCheckQueued = false;
    const bool now = AnyWindowActive();
    if (now == gAppActive) return G_SOURCE_REMOVE;
    gAppActive = now;
    // Observers may add or remove observers: run over a copy, skipping the removed ones.
    std::vector<int> tokens;
    for (auto& kv : gAppObservers) tokens.push_back(kv.first);
    for (int t : tokens) {
        auto it = gAppObservers.find(t);
        if (it == gAppObservers.end()) continue;
        auto fn = it->second;
        fn(now);
    }
    return G_SOURCE_REMOVE;
}

void QueueAppActiveCheck() {
    if (gAppCheckQueued) return;
    gAppCheckQueued = true;
    g_idle_add(AppActiveCheck, nullptr);
}

void OnActive(GObject*, GParamSpec*, gpointer data) {
    QueueAppActiveCheck();
    auto* w = static_cast<WindowImpl*>(data);
    if (!gtk_window_is_active(GTK_WINDOW(w->win))) gKeysDown.clear();
    Window* win = w->owner;
    if (!win->onActiveChanged) return;
    win->Retain();
    win->onActiveChanged(*win, gtk_window_is_active(GTK_WINDOW(w->win)));
    win->Release();
}

void OnScale(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    double old = w->scale;
    w->scale = gtk_widget_get_scale_factor(w->win);
    if (old != w->scale && w->owner->onScaleChanged) w->owner->onScaleChanged(*w->owner, old);
}

gboolean OnState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    w->zoomed = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    bool mini = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (mini != w->miniaturized) {
        w->miniaturized = mini;
        if (w->owner->onMiniaturizedChanged) w->owner->onMiniaturizedChanged(*w->owner, mini);
    }
    bool full = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (full != w->fullScreen) {
        // A change nobody asked for here (the window manager's own) begins now and ends at once.
        const bool begun = w->fullScreenPending == (full ? 1 : 0);
        w->fullScreenPending = -1;
        // The decorations come back with the end of full screen; the window manager may tell their
        // size only later, and whoever sizes the window at the end needs them now.
        if (!full) {
            w->extLeft = w->decoLeft, w->extTop = w->decoTop, w->extRight = w->decoRight, w->extBottom = w->decoBottom;
        }
        Window* win = w->owner;
        win->Retain();
        if (!begun && win->onFullScreenWillChange) win->onFullScreenWillChange(*win, full);
        if (!w->closed) {
            w->fullScreen = full;
            if (win->onFullScreenChanged) win->onFullScreenChanged(*win, full);
        }
        win->Release();
    }
    return FALSE;
}

// Views: signals of the widgets.

const char* CursorName(Cursor c) {
    switch (c) {
        case Cursor::Default: return nullptr;
        case Cursor::Arrow: return "default";
        case Cursor::IBeam: return "text";
        case Cursor::PointingHand: return "pointer";
        case Cursor::Crosshair: return "crosshair";
        case Cursor::ResizeLeftRight: return "ew-resize";
        case Cursor::ResizeUpDown: return "ns-resize";
        case Cursor::OpenHand: return "grab";
    }
    return nullptr;
}

// The cursor lives on the view's own window, so it is set again whenever that window is made.
void ApplyCursor(ViewImpl* v) {
    if (!v->widget || !gtk_widget_get_has_window(v->widget)) return;
    GdkWindow* gw = gtk_widget_get_window(v->widget);
    if (!gw) return;
    const char* name = CursorName(v->cursor);
    GdkCursor* cursor = name ? gdk_cursor_new_from_name(gdk_window_get_display(gw), name) : nullptr;
    gdk_window_set_cursor(gw, cursor);
    if (cursor) g_object_unref(cursor);
}

void OnRealizeApplyCursor(GtkWidget*, gpointer data) { ApplyCursor(static_cast<ViewImpl*>(data)); }

// ---- The application's cursor: it lives on every window's own toplevel window, below the
// windows of views that have a cursor of their own.
Cursor gAppCursor = Cursor::Default;

void ApplyAppCursor(WindowImpl* w) {
    if (!w->win) return;
    GdkWindow* gw = gtk_widget_get_window(w->win);
    if (!gw) return;
    const char* name = CursorName(gAppCursor);
    GdkCursor* cursor = name ? gdk_cursor_new_from_name(gdk_window_get_display(gw), name) : nullptr;
    gdk_window_set_cursor(gw, cursor);
    if (cursor) g_object_unref(cursor);
}

void OnRealizeApplyAppCursor(GtkWidget*, gpointer data) { ApplyAppCursor(static_cast<WindowImpl*>(data)); }
// ---- end of the application's cursor

void OnClicked(GtkButton*, gpointer data) {
    auto* v = static_cast<ViewImpl*>(data);
    if (v->kind == ViewKind::RadioButton && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v->widget))) return;
    View* view = v->owner;
    if (!view->onAction) return;
    view->Retain();
    view->onAction(*view);
    view->Release();
}

void OnEntryChanged(GtkEditable*, gpointer data) {
    auto* v = static_cast<ViewImpl*>(data);
    View* view = v->owner;
    if (!view->onTextChanged) return;
    view->Retain();
    view->onTextChanged(*view);
    view->Release();
}

void OnEntryActivate(GtkEntry*, gpointer data) {
    auto* v = static_cast<ViewImpl*>(data);
    // Return in an input presses the default button, as everywhere else in the window.
    if (GtkWidget* top = gtk_widget_get_toplevel(v->widget))
        if (WindowImpl* w = WindowImpl::Of(top))
            if (View* d = FindDefault(w->content)) d->PerformClick();
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* v = static_cast<ViewImpl*>(data);
    View* view = v->owner;
    if (view->onPaint) {
        draw::Context context(cr);
        GdkRectangle clip;
        Rect dirty{0, 0, static_cast<double>(gtk_widget_get_allocated_width(widget)),
                   static_cast<double>(gtk_widget_get_allocated_height(widget))};
        if (gdk_cairo_get_clip_rectangle(cr, &clip)) dirty = Rect{double(clip.x), double(clip.y), double(clip.width), double(clip.height)};
        view->onPaint(*view, context, dirty);
    }
    return FALSE;  // children are drawn after
}

unsigned int Modifiers(guint state) {
    unsigned int m = 0;
    if (state & GDK_SHIFT_MASK) m |= kModShift;
    if (state & GDK_CONTROL_MASK) m |= kModControl;
    if (state & GDK_MOD1_MASK) m |= kModAlt;
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) m |= kModSuper;
    if (state & GDK_LOCK_MASK) m |= kModCapsLock;
    return m;
}

gboolean OnButtonEvent(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* v = static_cast<ViewImpl*>(data);
    View* view = v->owner;
    // The toolkit reports a double click as a second press followed by an extra event; the second
    // press itself is what counts, as the second click of a double click.
    if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return FALSE;
    int clicks = 1;
    if (event->type == GDK_BUTTON_PRESS) {
        // Each view keeps its own last press: a press also travels up to the enclosing views.
        struct LastPress {
            guint32 time;
            guint button;
            double x, y;
            bool pending;
        };
        auto* last = static_cast<LastPress*>(g_object_get_data(G_OBJECT(widget), "quelor-last-press"));
        if (!last) {
            last = new LastPress{0, 0, 0, 0, false};
            g_object_set_data_full(G_OBJECT(widget), "quelor-last-press", last,
                                   [](gpointer p) { delete static_cast<LastPress*>(p); });
        }
        gint doubleTime = 400, distance = 5;
        g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &doubleTime, "gtk-double-click-distance",
                     &distance, nullptr);
        if (last->pending && last->button == event->button &&
            event->time - last->time <= static_cast<guint32>(doubleTime) && std::fabs(event->x_root - last->x) <= distance &&
            std::fabs(event->y_root - last->y) <= distance) {
            clicks = 2;
            last->pending = false;  // a third press starts anew
        } else {
            last->pending = true;
        }
        last->time = event->time;
        last->button = event->button;
        last->x = event->x_root;
        last->y = event->y_root;
    }
    if (!view->onMouseButton) return FALSE;
    // A press that a subview with its own window has already reported travels on up; the views
    // it passes do not report it again, or a captured press would reach its capturer twice.
    gpointer source = nullptr;
    if (event->window) gdk_window_get_user_data(event->window, &source);
    if (source && source != widget && GTK_IS_WIDGET(source) && gtk_widget_is_ancestor(GTK_WIDGET(source), widget))
        return FALSE;
    MouseEvent m;
    m.button = static_cast<int>(event->button);
    m.x = event->x;
    m.y = event->y;
    // A view that draws in an ancestor's window gets the point in its own coordinates.
    if (!gtk_widget_get_has_window(widget) || event->window != gtk_widget_get_window(widget)) {
        if (GdkWindow* own = gtk_widget_get_window(widget)) {
            int ox = 0, oy = 0;
            gdk_window_get_origin(own, &ox, &oy);
            if (!gtk_widget_get_has_window(widget)) {
                GtkAllocation a;
                gtk_widget_get_allocation(widget, &a);
                ox += a.x;
                oy += a.y;
            }
            m.x = event->x_root - ox;
            m.y = event->y_root - oy;
        }
    }
    m.down = event->type != GDK_BUTTON_RELEASE;
    m.clicks = clicks;
    m.modifiers = Modifiers(event->state);
    view->Retain();
    view->onMouseButton(*view, m);
    view->Release();
    return FALSE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    View* view = static_cast<ViewImpl*>(data)->owner;
    if (view->onMouseMove)
        view->onMouseMove(*view, event->x, event->y, (event->state & (GDK_BUTTON1_MASK | GDK_BUTTON3_MASK)) != 0);
    return FALSE;
}

gboolean OnCrossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    View* view = static_cast<ViewImpl*>(data)->owner;
    if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;  // into or out of a child view
    if (view->onMouseCrossing) view->onMouseCrossing(*view, event->type == GDK_ENTER_NOTIFY);
    // During a drag the toolkit may hold back the motion to the point where the pointer crossed
    // the view's edge until some later event: the crossing reports that point as a move.
    const bool dragging = (event->state & (GDK_BUTTON1_MASK | GDK_BUTTON3_MASK)) != 0;
    if (dragging && view->onMouseMove) view->onMouseMove(*view, event->x, event->y, true);
    return FALSE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    View* view = static_cast<ViewImpl*>(data)->owner;
    if (!view->onScroll) return FALSE;
    double dx = 0, dy = 0;
    const bool precise = detail::ScrollDeltas(event, dx, dy);
    view->onScroll(*view, event->x, event->y, dx, dy, precise);
    return FALSE;
}

// A scroll view that ignores the wheel neither scrolls nor takes the event: it goes on to the
// enclosing views, as if this view were not there.
gboolean OnScrollViewWheel(GtkWidget* widget, GdkEventScroll*, gpointer data) {
    if (!static_cast<ViewImpl*>(data)->ignoresWheel) return FALSE;
    g_signal_stop_emission_by_name(widget, "scroll-event");
    return FALSE;
}

void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
    auto* v = static_cast<ViewImpl*>(data);
    if (v->owner->onFrameChanged) v->owner->onFrameChanged(*v->owner);
}

void OnScrolled(GtkAdjustment*, gpointer data) {
    auto* v = static_cast<ViewImpl*>(data);
    View* view = v->owner;
    if (!view->onBoundsChanged) return;
    view->Retain();
    view->onBoundsChanged(*view);
    view->Release();
}

void ApplyStyle() {
    // Controls may be placed smaller than their natural size: no minimum sizes, slim padding.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "* { min-width: 0; min-height: 0; }\n"
                                    "button { padding: 1px 4px; }\n"
                                    // The library widens push buttons and check boxes for the bezel
                                    // that native controls draw inside their frame; the margins put
                                    // the drawn control back on the layout's rectangle.
                                    ".quelor-push { margin: 1px 6px 2px 6px; }\n"
                                    ".quelor-check { margin: 1px 2px 2px 2px; }\n"
                                    "entry { padding: 0 3px; }\n"
                                    // The corner between two scroll bars takes the window's
                                    // background, not the theme's darker trough colour.
                                    // A scroll view's own background is white; what it scrolls
                                    // draws over it.
                                    "scrolledwindow:not(.quelor-dark), scrolledwindow:not(.quelor-dark) viewport { "
                                    "background-color: #ffffff; }\n"
                                    "scrolledwindow junction { background-color: @theme_bg_color; "
                                    "background-image: none; border-image: none; }\n"
                                    // The title bar drawn by the application: as high as the
                                    // platform's (22 points) and without the resize border and
                                    // shadow of client-side decorations, so that the native
                                    // window is exactly the bar above the content.
                                    "window.quelor-csd, window.quelor-csd decoration { margin: 0; padding: 0; "
                                    "border-width: 0; border-radius: 0; box-shadow: none; }\n"
                                    ".quelor-titlebar headerbar { padding: 0 4px; border-width: 0; border-radius: 0; "
                                    "box-shadow: none; }\n"
                                    ".quelor-titlebar headerbar button.titlebutton { padding: 1px; margin: 0; }\n",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    detail::InstallDarkLook(gdk_screen_get_default());
    // Points equal logical pixels (72 dpi) and the fixed system font, so that what the library
    // measures is what the controls show.
    GtkSettings* settings = gtk_settings_get_default();
    draw::Font f = draw::SystemFont();
    std::string name = f.family + " " + std::to_string(static_cast<int>(f.size));
    g_object_set(settings, "gtk-xft-dpi", 72 * 1024, "gtk-font-name", name.c_str(), "gtk-xft-hinting", 0,
                 "gtk-enable-animations", FALSE, nullptr);
}

}  // namespace

bool Init() {
    if (gInitDone) return gAvailable;
    if (!runloop::IsMainThread()) return false;
    gInitDone = true;
    gdk_set_allowed_backends("x11");
    gAvailable = gtk_init_check(nullptr, nullptr);
    if (gAvailable) {
        ApplyStyle();
        detail::MendAccessiblesOfGoneControls();
    }
    return gAvailable;
}

bool Available() { return gInitDone && gAvailable; }

std::vector<Screen> Screens() {
    std::vector<Screen> out;
    if (!Available()) return out;
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(d);
    int n = gdk_display_get_n_monitors(d);
    if (!primary && n > 0) primary = gdk_display_get_monitor(d, 0);
    auto add = [&out](GdkMonitor* m) {
        GdkRectangle g, wa;
        gdk_monitor_get_geometry(m, &g);
        gdk_monitor_get_workarea(m, &wa);
        out.push_back(Screen{Rect{double(g.x), double(g.y), double(g.width), double(g.height)},
                             Rect{double(wa.x), double(wa.y), double(wa.width), double(wa.height)},
                             double(std::max(1, gdk_monitor_get_scale_factor(m)))});
    };
    if (primary) add(primary);
    for (int i = 0; i < n; ++i)
        if (gdk_display_get_monitor(d, i) != primary) add(gdk_display_get_monitor(d, i));
    return out;
}

// ---------------------------------------------------------------------------------------------
// View

View* View::Create(ViewKind kind, const Rect& frame) {
    auto* i = new ViewImpl;
    i->kind = kind;
    i->frame = frame;
    GtkWidget* w = nullptr;
    switch (kind) {
        case ViewKind::Plain:
        case ViewKind::UpDown:
        case ViewKind::RadioGroup:
        case ViewKind::Paint:
            w = GTK_WIDGET(g_object_new(quelor_fixed_get_type(), nullptr));
            if (kind == ViewKind::Paint) {
                gtk_widget_set_has_window(w, TRUE);
                gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                             GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK |
                                             GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
            }
            break;
        case ViewKind::PushButton:
            w = gtk_button_new_with_label("");
            gtk_style_context_add_class(gtk_widget_get_style_context(w), "quelor-push");
            break;
        case ViewKind::CheckBox:
            w = gtk_check_button_new_with_label("");
            gtk_style_context_add_class(gtk_widget_get_style_context(w), "quelor-check");
            break;
        case ViewKind::RadioButton:
            w = gtk_radio_button_new_with_label(nullptr, "");
            break;
        case ViewKind::Label:
            w = gtk_label_new("");
            gtk_label_set_xalign(GTK_LABEL(w), 0);
            gtk_label_set_yalign(GTK_LABEL(w), 0);
            gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
            gtk_label_set_line_wrap_mode(GTK_LABEL(w), PANGO_WRAP_WORD_CHAR);
            break;
        case ViewKind::Entry:
            w = gtk_entry_new();
            gtk_entry_set_width_chars(GTK_ENTRY(w), 0);
            break;
        case ViewKind::TextView: w = gtk_text_view_new(); break;
        case ViewKind::Scroll: {
            w = gtk_scrolled_window_new(nullptr, nullptr);
            GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(w);
            // Scroll bars take their own room beside the content, so the corner between them shows.
            gtk_scrolled_window_set_overlay_scrolling(sw, FALSE);
            g_signal_connect(gtk_scrolled_window_get_hadjustment(sw), "value-changed", G_CALLBACK(OnScrolled), i);
            g_signal_connect(gtk_scrolled_window_get_vadjustment(sw), "value-changed", G_CALLBACK(OnScrolled), i);
            g_signal_connect(w, "scroll-event", G_CALLBACK(OnScrollViewWheel), i);
            break;
        }
    }
    g_object_ref_sink(w);
    i->widget = w;
    g_object_set_data(G_OBJECT(w), "quelor-view", i);
    auto* view = new View(i);
    i->owner = view;
    g_signal_connect(w, "size-allocate", G_CALLBACK(OnSizeAllocate), i);
    gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(w, "button-press-event", G_CALLBACK(OnButtonEvent), i);
    g_signal_connect(w, "button-release-event", G_CALLBACK(OnButtonEvent), i);
    if (i->IsContainer()) g_signal_connect(w, "draw", G_CALLBACK(OnDraw), i);
    // A push button that its dialog paints over: after the button has drawn itself.
    if (kind == ViewKind::PushButton) g_signal_connect_after(w, "draw", G_CALLBACK(OnDraw), i);
    if (kind == ViewKind::Paint) {
        g_signal_connect(w, "motion-notify-event", G_CALLBACK(OnMotion), i);
        g_signal_connect(w, "enter-notify-event", G_CALLBACK(OnCrossing), i);
        g_signal_connect(w, "leave-notify-event", G_CALLBACK(OnCrossing), i);
        g_signal_connect(w, "scroll-event", G_CALLBACK(OnScroll), i);
        g_signal_connect(w, "realize", G_CALLBACK(OnRealizeApplyCursor), i);
    }
    if (kind == ViewKind::PushButton || kind == ViewKind::CheckBox || kind == ViewKind::RadioButton)
        g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), i);
    if (kind == ViewKind::Entry) {
        g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), i);
        g_signal_connect(w, "activate", G_CALLBACK(OnEntryActivate), i);
    }
    gtk_widget_show(w);
    return view;
}

View::~View() = default;

void View::Retain() { ++impl_->refs; }

void View::Release() {
    if (--impl_->refs > 0) return;
    ViewImpl* i = impl_;
    i->destroying = true;
    if (gPointerGrabView == this) UngrabPointer();
    if (onDestroy) onDestroy(*this);
    for (View* c : std::vector<View*>(i->subviews)) c->RemoveFromSuperview();
    if (i->document) {
        View* d = i->document;
        i->document = nullptr;
        d->impl()->superview = nullptr;
        d->Release();
    }
    // Associated objects go one at a time while the view is still whole, so that the teardown of
    // one of them may still read the view's values and the other objects.
    while (!i->objects.empty()) {
        auto it = i->objects.begin();
        std::shared_ptr<void> object = std::move(it->second);
        i->objects.erase(it);
        object.reset();
    }
    g_object_set_data(G_OBJECT(i->widget), "quelor-view", nullptr);
    g_signal_handlers_disconnect_by_data(i->widget, i);
    gtk_widget_destroy(i->widget);
    g_object_unref(i->widget);
    if (i->textColor) g_object_unref(i->textColor);
    delete this;
    delete i;
}

ViewKind View::Kind() const { return impl_->kind; }
int View::Tag() const { return impl_->tag; }
void View::SetTag(int tag) { impl_->tag = tag; }
Rect View::Frame() const { return impl_->frame; }

void View::SetFrame(const Rect& frame) {
    impl_->frame = frame;
    ViewImpl* s = impl_->superview;
    if (s && s->kind == ViewKind::Scroll) {
        gtk_widget_set_size_request(impl_->widget, std::max(1, Px(frame.w)), std::max(1, Px(frame.h)));
    } else {
        gtk_widget_queue_resize(impl_->widget);
        if (GtkWidget* p = gtk_widget_get_parent(impl_->widget)) gtk_widget_queue_resize(p);
    }
    if (onFrameChanged) onFrameChanged(*this);
}

Rect View::FrameInWindow() const {
    Rect r = impl_->frame;
    for (ViewImpl* s = impl_->superview; s && !s->window && !s->titleBarOf; s = s->superview) {
        r.x += s->frame.x;
        r.y += s->frame.y;
    }
    return r;
}

View* View::Superview() const { return impl_->superview ? impl_->superview->owner : nullptr; }
const std::vector<View*>& View::Subviews() const { return impl_->subviews; }

void View::AddSubview(View* child) {
    if (!child || child == this || !impl_->Holder()) return;
    child->Retain();
    child->RemoveFromSuperview();
    ViewImpl* c = child->impl();
    c->superview = impl_;
    impl_->subviews.push_back(child);
    gtk_fixed_put(GTK_FIXED(impl_->widget), c->widget, 0, 0);
    if (impl_->kind == ViewKind::RadioGroup && c->kind == ViewKind::RadioButton) {
        for (View* s : impl_->subviews)
            if (s != child && s->impl()->kind == ViewKind::RadioButton) {
                gtk_radio_button_join_group(GTK_RADIO_BUTTON(c->widget), GTK_RADIO_BUTTON(s->impl()->widget));
                break;
            }
    }
    gtk_widget_queue_resize(impl_->widget);
}

void View::RemoveFromSuperview() {
    ViewImpl* s = impl_->superview;
    if (!s) return;
    if (s->kind == ViewKind::Scroll) return;  // a document view leaves with SetDocumentView(null)
    auto it = std::find(s->subviews.begin(), s->subviews.end(), this);
    if (it != s->subviews.end()) s->subviews.erase(it);
    impl_->superview = nullptr;
    if (GtkWidget* p = gtk_widget_get_parent(impl_->widget)) gtk_container_remove(GTK_CONTAINER(p), impl_->widget);
    Release();
}

Window* View::GetWindow() const {
    const ViewImpl* v = impl_;
    while (v && !v->window && !v->titleBarOf) v = v->superview;
    if (!v) return nullptr;
    const WindowImpl* w = v->window ? v->window : v->titleBarOf;
    return !w->closed ? w->owner : nullptr;
}

bool View::IsHidden() const { return impl_->hidden; }

void View::SetHidden(bool hidden) {
    if (impl_->hidden == hidden) return;
    impl_->hidden = hidden;
    gtk_widget_set_visible(impl_->widget, !hidden);
    if (onShowChanged) onShowChanged(*this, !hidden);
}

bool View::IsHiddenOrHasHiddenAncestor() const {
    for (const ViewImpl* v = impl_; v; v = v->superview)
        if (v->hidden) return true;
    return false;
}

bool View::IsEnabled() const { return impl_->enabled; }

void View::SetEnabled(bool enabled) {
    impl_->enabled = enabled;
    if (!impl_->IsContainer()) gtk_widget_set_sensitive(impl_->widget, enabled);
}

std::string View::Text() const {
    GtkWidget* w = impl_->widget;
    switch (impl_->kind) {
        case ViewKind::PushButton:
        case ViewKind::CheckBox:
        case ViewKind::RadioButton: {
            const char* t = gtk_button_get_label(GTK_BUTTON(w));
            return t ? t : "";
        }
        case ViewKind::Label:
            return gtk_label_get_text(GTK_LABEL(w));
        case ViewKind::Entry:
            return gtk_entry_get_text(GTK_ENTRY(w));
        default:
            return std::string();
    }
}

static void ApplyTextAttributes(ViewImpl* v);

std::string detail::ForDisplay(const std::string& text) {
    if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return text;
    gsize written = 0;
    gchar* converted = g_convert(text.c_str(), static_cast<gssize>(text.size()), "UTF-8", "ISO-8859-1", nullptr,
                                 &written, nullptr);
    std::string out = converted ? std::string(converted, written) : std::string();
    g_free(converted);
    return out;
}

void View::SetText(const std::string& shown) {
    GtkWidget* w = impl_->widget;
    const std::string text = detail::ForDisplay(shown);
    switch (impl_->kind) {
        case ViewKind::PushButton:
        case ViewKind::CheckBox:
        case ViewKind::RadioButton:
            gtk_button_set_label(GTK_BUTTON(w), text.c_str());
            // The button may have made its label anew.
            if (impl_->underline || impl_->strikeThrough) ApplyTextAttributes(impl_);
            break;
        case ViewKind::Label:
            gtk_label_set_text(GTK_LABEL(w), text.c_str());
            break;
        case ViewKind::Entry:
            gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
            break;
        default:
            break;
    }
}

bool View::IsChecked() const {
    return GTK_IS_TOGGLE_BUTTON(impl_->widget) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(impl_->widget));
}

void View::SetChecked(bool checked) {
    if (GTK_IS_TOGGLE_BUTTON(impl_->widget)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(impl_->widget), checked);
}

void View::SetDefaultButton(bool isDefault) {
    impl_->isDefault = isDefault;
    if (impl_->kind == ViewKind::PushButton) {
        GtkStyleContext* sc = gtk_widget_get_style_context(impl_->widget);
        if (isDefault)
            gtk_style_context_add_class(sc, "default");
        else
            gtk_style_context_remove_class(sc, "default");
    }
}

bool View::IsDefaultButton() const { return impl_->isDefault; }

double View::NaturalWidth() const {
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(impl_->widget, &minimum, &natural);
    return natural;
}

static GtkWidget* TextWidget(GtkWidget* w) {
    if (GTK_IS_BUTTON(w)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
        return child ? child : w;
    }
    return w;
}

// ---- Text attributes: the decoration and line height of the whole text, kept as attributes of
// the text widget (the label of a button), so that they survive a change of the text.
static void ApplyTextAttributes(ViewImpl* v) {
    GtkWidget* w = TextWidget(v->widget);
    const bool any = v->underline || v->strikeThrough || v->lineHeight > 0;
    PangoAttrList* list = any ? pango_attr_list_new() : nullptr;
    if (v->underline) pango_attr_list_insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (v->strikeThrough) pango_attr_list_insert(list, pango_attr_strikethrough_new(TRUE));
    if (v->lineHeight > 0 && GTK_IS_LABEL(w))
        pango_attr_list_insert(list, pango_attr_line_height_new_absolute(static_cast<int>(v->lineHeight * PANGO_SCALE)));
    if (GTK_IS_LABEL(w))
        gtk_label_set_attributes(GTK_LABEL(w), list);
    else if (GTK_IS_ENTRY(w))
        gtk_entry_set_attributes(GTK_ENTRY(w), list);
    if (list) pango_attr_list_unref(list);
}

void View::SetTextDecoration(bool underline, bool strikeThrough) {
    impl_->underline = underline;
    impl_->strikeThrough = strikeThrough;
    ApplyTextAttributes(impl_);
}

bool View::TextUnderline() const { return impl_->underline; }
bool View::TextStrikeThrough() const { return impl_->strikeThrough; }

void View::SetLineHeight(double points) {
    impl_->lineHeight = points > 0 ? points : 0;
    ApplyTextAttributes(impl_);
}

double View::LineHeight() const { return impl_->lineHeight; }
// ---- end of text attributes

draw::Font View::GetFont() const {
    draw::Font font = draw::SystemFont();
    GtkWidget* w = TextWidget(impl_->widget);
    PangoFontDescription* d = nullptr;
    GtkStyleContext* sc = gtk_widget_get_style_context(w);
    gtk_style_context_get(sc, gtk_style_context_get_state(sc), "font", &d, nullptr);
    if (!d) return font;
    if (const char* fam = pango_font_description_get_family(d)) font.family = fam;
    double size = static_cast<double>(pango_font_description_get_size(d)) / PANGO_SCALE;
    if (size > 0) font.size = size;  // points at 72 dpi are our points
    font.bold = pango_font_description_get_weight(d) >= PANGO_WEIGHT_BOLD;
    font.italic = pango_font_description_get_style(d) != PANGO_STYLE_NORMAL;
    pango_font_description_free(d);
    return font;
}

double ControlTextWidth(const View* view, const std::string& text) {
    if (!view || text.empty()) return 0;
    const std::string shown = detail::ForDisplay(text);
    PangoLayout* layout = gtk_widget_create_pango_layout(TextWidget(detail::ViewWidget(view)), shown.c_str());
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

void View::SetFont(const draw::Font& font) {
    GtkWidget* w = TextWidget(impl_->widget);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.family.empty() ? draw::SystemFont().family.c_str() : font.family.c_str());
    pango_font_description_set_size(d, static_cast<int>(font.size * PANGO_SCALE));
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_override_font(w, d);
    G_GNUC_END_IGNORE_DEPRECATIONS
    pango_font_description_free(d);
}

// ---- Text presentation and the dark look

void View::SetTextAlignment(TextAlign align) {
    impl_->align = align;
    const float x = align == TextAlign::Left ? 0.f : align == TextAlign::Center ? 0.5f : 1.f;
    GtkWidget* w = impl_->widget;
    if (impl_->kind == ViewKind::Label) {
        gtk_label_set_xalign(GTK_LABEL(w), x);
        gtk_label_set_justify(GTK_LABEL(w), align == TextAlign::Left     ? GTK_JUSTIFY_LEFT
                                             : align == TextAlign::Center ? GTK_JUSTIFY_CENTER
                                                                          : GTK_JUSTIFY_RIGHT);
    } else if (impl_->kind == ViewKind::Entry) {
        gtk_entry_set_alignment(GTK_ENTRY(w), x);
    }
}

View::TextAlign View::GetTextAlignment() const { return impl_->align; }

void View::SetTruncatesTail(bool truncates) {
    impl_->truncates = truncates;
    if (impl_->kind != ViewKind::Label) return;
    GtkLabel* l = GTK_LABEL(impl_->widget);
    gtk_label_set_line_wrap(l, !truncates);
    gtk_label_set_single_line_mode(l, truncates);
    gtk_label_set_ellipsize(l, truncates ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
}

bool View::TruncatesTail() const { return impl_->truncates; }

void View::SetTextColor(const draw::Color* color) {
    GtkStyleContext* sc = gtk_widget_get_style_context(TextWidget(impl_->widget));
    if (impl_->textColor) {
        gtk_style_context_remove_provider(sc, GTK_STYLE_PROVIDER(impl_->textColor));
        g_object_unref(impl_->textColor);
        impl_->textColor = nullptr;
    }
    if (!color) return;
    auto c8 = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char css[160];
    std::snprintf(css, sizeof css, "* { color: rgba(%d,%d,%d,%.3f); }", c8(color->r), c8(color->g), c8(color->b),
                  std::clamp(color->a, 0.0, 1.0));
    impl_->textColor = gtk_css_provider_new();
    gtk_css_provider_load_from_data(impl_->textColor, css, -1, nullptr);
    // Above the application's own rules, so that it also wins over the dark look.
    gtk_style_context_add_provider(sc, GTK_STYLE_PROVIDER(impl_->textColor), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

void View::SetDarkLook(bool dark) {
    impl_->dark = dark;
    GtkStyleContext* sc = gtk_widget_get_style_context(impl_->widget);
    if (dark)
        gtk_style_context_add_class(sc, "quelor-dark");
    else
        gtk_style_context_remove_class(sc, "quelor-dark");
    gtk_widget_queue_resize(impl_->widget);
}

bool View::HasDarkLook() const { return impl_->dark; }

bool View::AcceptsFocus() const {
    return impl_->kind != ViewKind::Plain && impl_->kind != ViewKind::Label && impl_->kind != ViewKind::Scroll &&
           impl_->kind != ViewKind::UpDown && impl_->kind != ViewKind::RadioGroup;
}

void View::Focus() {
    if (impl_->kind == ViewKind::Paint) gtk_widget_set_can_focus(impl_->widget, TRUE);
    gtk_widget_grab_focus(impl_->widget);
}

bool View::HasFocus() const {
    if (impl_->kind != ViewKind::Scroll) return gtk_widget_has_focus(impl_->widget);
    // A scroll view takes no focus itself: it has it when what it shows (a text view, a list) has.
    GtkWidget* top = gtk_widget_get_toplevel(impl_->widget);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    return focus && gtk_widget_is_ancestor(focus, impl_->widget) && gtk_widget_has_focus(focus);
}

void View::PerformClick() {
    if (GTK_IS_BUTTON(impl_->widget))
        gtk_button_clicked(GTK_BUTTON(impl_->widget));
    else if (onAction)
        onAction(*this);
}

void View::SetDocumentView(View* document) {
    if (impl_->kind != ViewKind::Scroll) return;
    if (impl_->document) {
        View* old = impl_->document;
        impl_->document = nullptr;
        GtkWidget* w = old->impl()->widget;
        GtkWidget* parent = gtk_widget_get_parent(w);
        if (parent) gtk_container_remove(GTK_CONTAINER(parent), w);
        if (GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(impl_->widget)))
            gtk_container_remove(GTK_CONTAINER(impl_->widget), viewport);
        old->impl()->superview = nullptr;
        old->Release();
    }
    if (!document) return;
    document->Retain();
    document->RemoveFromSuperview();
    impl_->document = document;
    document->impl()->superview = impl_;
    Rect f = document->Frame();
    gtk_widget_set_size_request(document->impl()->widget, std::max(1, Px(f.w)), std::max(1, Px(f.h)));
    gtk_container_add(GTK_CONTAINER(impl_->widget), document->impl()->widget);
    if (GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(impl_->widget))) gtk_widget_show(viewport);
}

View* View::DocumentView() const { return impl_->document; }

void View::SetScrollBars(bool horizontal, bool vertical) {
    if (impl_->kind != ViewKind::Scroll) return;
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(impl_->widget),
                                   horizontal ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                   vertical ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
}

bool View::HasVisibleScrollBar() const {
    if (impl_->kind != ViewKind::Scroll) return false;
    GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(impl_->widget);
    for (GtkWidget* bar : {gtk_scrolled_window_get_hscrollbar(sw), gtk_scrolled_window_get_vscrollbar(sw)})
        if (bar && gtk_widget_get_visible(bar) && gtk_widget_get_child_visible(bar)) return true;
    return false;
}

double View::ScrollBarThickness() const {
    if (impl_->kind != ViewKind::Scroll) return 0;
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(impl_->widget));
    if (!bar) return 0;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(bar, &minimum, &natural);
    return natural;
}

void View::SetScrollOffset(double x, double y) {
    if (impl_->kind != ViewKind::Scroll) return;
    GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(impl_->widget);
    gtk_adjustment_set_value(gtk_scrolled_window_get_hadjustment(sw), x);
    gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(sw), y);
}

void View::ScrollOffset(double& x, double& y) const {
    x = y = 0;
    if (impl_->kind != ViewKind::Scroll) return;
    GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(impl_->widget);
    x = gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(sw));
    y = gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(sw));
}

// ---- The pointer grab of a view: the view's own window receives every pointer event, wherever
// the pointer is, until the grab ends.
bool View::GrabPointer() {
    GtkWidget* widget = impl_->widget;
    if (!Available() || !gtk_widget_get_has_window(widget) || !gtk_widget_get_mapped(widget)) return false;
    GdkWindow* own = gtk_widget_get_window(widget);
    if (!own) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    const GdkGrabStatus status =
        gdk_seat_grab(seat, own, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr);
    if (status != GDK_GRAB_SUCCESS) return false;
    gPointerGrabView = this;
    return true;
}

void UngrabPointer() {
    if (!gPointerGrabView) return;
    gPointerGrabView = nullptr;
    if (Available()) gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
}

View* PointerGrabView() { return gPointerGrabView; }
// ---- end of the pointer grab

bool View::IsPointerInside() const {
    GtkWidget* widget = impl_->widget;
    if (!Available() || !gtk_widget_get_mapped(widget)) return false;
    GdkWindow* own = gtk_widget_get_window(widget);
    if (!own) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // Only a window of ours that is under the pointer answers; nothing covers the view then but
    // its own subviews.
    GdkWindow* under = gdk_device_get_window_at_position(gdk_seat_get_pointer(seat), nullptr, nullptr);
    if (!under || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(own)) return false;
    int px = 0, py = 0;
    gdk_window_get_device_position(own, gdk_seat_get_pointer(seat), &px, &py, nullptr);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // A view with a window of its own counts from that window's origin, others from their parent's.
    const int x0 = gtk_widget_get_has_window(widget) ? 0 : a.x, y0 = gtk_widget_get_has_window(widget) ? 0 : a.y;
    return px >= x0 && py >= y0 && px < x0 + a.width && py < y0 + a.height;
}

void View::SetIgnoresScrollWheel(bool ignores) { impl_->ignoresWheel = ignores; }
bool View::IgnoresScrollWheel() const { return impl_->ignoresWheel; }

void View::SetCursor(Cursor cursor) {
    impl_->cursor = cursor;
    ApplyCursor(impl_);
}
Cursor View::GetCursor() const { return impl_->cursor; }

void View::QueueDraw() {
    gtk_widget_queue_draw(impl_->widget);
    detail::NoteRedraw(impl_->widget);
}

void View::QueueDrawRect(const Rect& r) {
    // Whole points that cover the rectangle: the toolkit takes integers.
    const int x0 = static_cast<int>(std::floor(r.x)), y0 = static_cast<int>(std::floor(r.y));
    const int x1 = static_cast<int>(std::ceil(r.x + r.w)), y1 = static_cast<int>(std::ceil(r.y + r.h));
    if (x1 > x0 && y1 > y0) gtk_widget_queue_draw_area(impl_->widget, x0, y0, x1 - x0, y1 - y0);
    detail::NoteRedraw(impl_->widget);
}

void View::DrawNow() {
    if (GdkWindow* w = gtk_widget_get_window(impl_->widget))
        if (gtk_widget_is_drawable(impl_->widget)) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gdk_window_process_updates(w, TRUE);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
}
bool View::IsOpaque() const { return impl_->opaque; }
void View::SetOpaque(bool opaque) { impl_->opaque = opaque; }

void View::SetValue(const void* key, std::intptr_t value) { impl_->values[key] = value; }

std::intptr_t View::GetValue(const void* key) const {
    auto it = impl_->values.find(key);
    return it == impl_->values.end() ? 0 : it->second;
}

bool View::HasValue(const void* key) const { return impl_->values.count(key) != 0; }

void View::ClearValue(const void* key) {
    impl_->values.erase(key);
    impl_->objects.erase(key);
}

void View::SetObject(const void* key, std::shared_ptr<void> object) {
    if (object)
        impl_->objects[key] = std::move(object);
    else
        impl_->objects.erase(key);
}

std::shared_ptr<void> View::GetObject(const void* key) const {
    auto it = impl_->objects.find(key);
    return it == impl_->objects.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// Window

namespace {
// ---- Windows that work while another runs modally
void UpdateModalEscape(WindowImpl* w) {
    Window* modal = gModal.empty() ? nullptr : gModal.back()->window;
    const bool escape = modal && modal != w->owner && w->win && !w->closed && w->owner->onWorksWhenModal &&
                        w->owner->onWorksWhenModal(*w->owner);
    if (escape && !w->modalEscape) {
        w->modalEscape = gtk_window_group_new();
        gtk_window_group_add_window(w->modalEscape, GTK_WINDOW(w->win));
    } else if (!escape && w->modalEscape) {
        if (w->win) gtk_window_group_remove_window(w->modalEscape, GTK_WINDOW(w->win));
        g_object_unref(w->modalEscape);
        w->modalEscape = nullptr;
    }
}

void UpdateModalEscapes() {
    for (WindowImpl* w : std::vector<WindowImpl*>(gWindows)) UpdateModalEscape(w);
}
// ---- end of windows that work while another runs modally

// ---- The window manager's buttons
// What the window manager may offer for the window, from its style: the close box and the minimise
// button only when the style has them. Told as the Motif hints' list of allowed functions (not as
// "all but these", which not every window manager reads). The toolkit sets the hints itself when the
// window is made, so they are set again after that.
void ApplyWindowFunctions(WindowImpl* i) {
    if (!i->win) return;
    GdkWindow* g = gtk_widget_get_window(i->win);
    if (!g) return;
    unsigned functions = GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_MAXIMIZE;
    if (i->style & kStyleClosable) functions |= GDK_FUNC_CLOSE;
    if (i->style & kStyleMiniaturizable) functions |= GDK_FUNC_MINIMIZE;
    gdk_window_set_functions(g, static_cast<GdkWMFunction>(functions));
}

void OnRealizeApplyFunctions(GtkWidget*, gpointer data) { ApplyWindowFunctions(static_cast<WindowImpl*>(data)); }
// ---- end of the window manager's buttons
}  // namespace

namespace {

// The innermost view under a point of the toolkit window (its pixels) that holds other views,
// has no window of its own and listens to the mouse; null when none does.
ViewImpl* ListeningContainerAt(ViewImpl* v, double x, double y) {
    if (!v || !v->widget || !v->IsContainer() || gtk_widget_get_has_window(v->widget) ||
        !gtk_widget_get_visible(v->widget) || !gtk_widget_get_child_visible(v->widget))
        return nullptr;
    GtkAllocation a;
    gtk_widget_get_allocation(v->widget, &a);
    if (x < a.x || y < a.y || x >= a.x + a.width || y >= a.y + a.height) return nullptr;
    for (auto it = v->subviews.rbegin(); it != v->subviews.rend(); ++it)
        if (ViewImpl* inner = ListeningContainerAt((*it)->impl(), x, y)) return inner;
    return v->owner && v->owner->onMouseButton ? v : nullptr;
}

// A press over a part of the window that has no window of its own (a static text, a bare
// background) reaches only the toolkit window: it is handed on to the view under it that
// listens, as views that have a window of their own hear their presses.
gboolean OnWindowButton(GtkWidget* win, GdkEventButton* event, gpointer data) {
    auto* i = static_cast<WindowImpl*>(data);
    if (!i->content || event->window != gtk_widget_get_window(win)) return FALSE;
    ViewImpl* target = ListeningContainerAt(i->content->impl(), event->x, event->y);
    return target ? OnButtonEvent(target->widget, event, target) : FALSE;
}

}  // namespace

Window* Window::Create(const Rect& contentFrame, unsigned long style, bool panel) {
    auto* i = new WindowImpl;
    auto* w = new Window(i);
    i->owner = w;
    i->style = style;
    i->panel = panel;
    i->win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(i->win);
    g_object_set_data(G_OBJECT(i->win), "quelor-window", i);
    if (panel) gtk_window_set_type_hint(GTK_WINDOW(i->win), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_gravity(GTK_WINDOW(i->win), GDK_GRAVITY_NORTH_WEST);
    w->SetStyle(style);
    i->scale = gtk_widget_get_scale_factor(i->win);
    g_signal_connect(i->win, "delete-event", G_CALLBACK(OnDelete), i);
    g_signal_connect(i->win, "key-press-event", G_CALLBACK(OnWindowKey), i);
    g_signal_connect(i->win, "key-release-event", G_CALLBACK(OnWindowKeyUp), i);
    gtk_widget_add_events(i->win, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(i->win, "button-press-event", G_CALLBACK(OnWindowButton), i);
    g_signal_connect(i->win, "button-release-event", G_CALLBACK(OnWindowButton), i);
    g_signal_connect(i->win, "configure-event", G_CALLBACK(OnConfigure), i);
    g_signal_connect(i->win, "notify::is-active", G_CALLBACK(OnActive), i);
    g_signal_connect(i->win, "notify::scale-factor", G_CALLBACK(OnScale), i);
    g_signal_connect(i->win, "window-state-event", G_CALLBACK(OnState), i);
    g_signal_connect(i->win, "realize", G_CALLBACK(OnRealizeApplyAppCursor), i);
    g_signal_connect_after(i->win, "realize", G_CALLBACK(OnRealizeApplyFunctions), i);
    w->SetContentFrame(contentFrame);
    gWindows.push_back(i);
    return w;
}

Window::~Window() = default;

void Window::Retain() { ++impl_->refs; }

void Window::Release() {
    if (--impl_->refs > 0) return;
    Close();
    WindowImpl* i = impl_;
    delete this;
    delete i;
}

void Window::Close() {
    WindowImpl* i = impl_;
    if (i->closed) return;
    i->closed = true;
    for (WindowImpl* other : gWindows)
        if (other->transient == this) other->owner->SetTransientFor(nullptr);
    gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), i), gWindows.end());
    SetContentView(nullptr);
    // The view over the title bar is ours: it leaves before the toolkit destroys the bar.
    if (i->titleBar) SetTitleBarView(nullptr);
    g_signal_handlers_disconnect_by_data(i->win, i);
    g_object_set_data(G_OBJECT(i->win), "quelor-window", nullptr);
    if (i->modalEscape) {
        gtk_window_group_remove_window(i->modalEscape, GTK_WINDOW(i->win));
        g_object_unref(i->modalEscape);
        i->modalEscape = nullptr;
    }
    gtk_widget_destroy(i->win);
    g_object_unref(i->win);
    if (i->titleBar) g_object_unref(i->titleBar);
    i->titleBar = i->header = nullptr;
    QueueAppActiveCheck();  // the focus may have gone with it
    i->win = nullptr;
}

bool Window::IsClosed() const { return impl_->closed; }
View* Window::ContentView() const { return impl_->content; }

void Window::SetContentView(View* view) {
    WindowImpl* i = impl_;
    if (i->content == view) return;
    if (view) view->Retain();
    if (View* old = i->content) {
        i->content = nullptr;
        old->impl()->window = nullptr;
        if (i->win) gtk_container_remove(GTK_CONTAINER(i->win), old->impl()->widget);
        old->Release();
    }
    if (!view || i->closed) {
        if (view) view->Release();
        return;
    }
    view->RemoveFromSuperview();
    i->content = view;
    view->impl()->window = i;
    gtk_container_add(GTK_CONTAINER(i->win), view->impl()->widget);
    FitContentView(i);
    SetMinContentSize(i->minW, i->minH);
}

// Full screen is the toolkit's state, not a stored bit, so the style answers it as reported.
unsigned long Window::Style() const { return impl_->style | (impl_->fullScreen ? kStyleFullScreen : 0ul); }

void Window::SetStyle(unsigned long style) {
    WindowImpl* i = impl_;
    i->style = style & ~static_cast<unsigned long>(kStyleFullScreen);
    if (!i->win) return;
    gtk_window_set_decorated(GTK_WINDOW(i->win), (style & kStyleTitled) != 0);
    gtk_window_set_deletable(GTK_WINDOW(i->win), (style & kStyleClosable) != 0);
    ApplyWindowFunctions(i);
    if (i->header) {
        // The buttons sit at the left end of the bar, as on the platform, whose title geometry
        // lets a long title run on to the right edge.
        std::string layout;
        if (style & kStyleClosable) layout += "close";
        if (style & kStyleMiniaturizable) layout += layout.empty() ? "minimize" : ",minimize";
        layout += ":";
        gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(i->header), layout.c_str());
    }
    // The window stays resizable for the toolkit, so that the library can size it; a window the
    // user may not resize has its minimum and maximum held at its size.
    gtk_window_set_resizable(GTK_WINDOW(i->win), TRUE);
    SetMinContentSize(i->minW, i->minH);
}

void Window::SetTitle(const std::string& title) {
    impl_->title = title;
    const std::string shown = detail::ForDisplay(title);
    if (impl_->win) gtk_window_set_title(GTK_WINDOW(impl_->win), shown.c_str());
    if (impl_->header)
        gtk_header_bar_set_title(GTK_HEADER_BAR(impl_->header), impl_->barTitleShown ? shown.c_str() : "");
}

std::string Window::Title() const { return impl_->title; }

void Window::SetTitleShownInBar(bool shown) {
    impl_->barTitleShown = shown;
    if (impl_->header)
        gtk_header_bar_set_title(GTK_HEADER_BAR(impl_->header), shown ? impl_->title.c_str() : "");
}

bool Window::TitleShownInBar() const { return impl_->barTitleShown; }

Rect Window::ContentFrame() const { return impl_->contentFrame; }

Rect Window::Frame() const {
    const WindowImpl* i = impl_;
    Rect c = i->contentFrame;
    // The frame is the content with the title bar on top and nothing else: the library sizes a
    // window as content plus title bar, so the window manager's side and bottom borders stay
    // outside it (they would otherwise be taken from the content at every resize).
    const double top = i->extTop + Bar(i);
    return Rect{c.x, c.y - top, c.w, c.h + top};
}

double Window::TitleBarHeight() const {
    const WindowImpl* i = impl_;
    // In full screen, the title bar the window has outside it: the window manager's or its own.
    if (i->fullScreen) return i->decoTop + (i->titleBar && (i->style & kStyleTitled) ? i->barHeight : 0);
    return i->extTop + Bar(i);
}

void Window::SetFrame(const Rect& frame) {
    const WindowImpl* i = impl_;
    const double top = i->extTop + Bar(i);
    SetContentFrame(Rect{frame.x, frame.y + top, frame.w, frame.h - top});
}

static void ApplyGeometryHints(WindowImpl* i) {
    if (!i->win) return;
    GdkGeometry g{};
    int mask = GDK_HINT_MIN_SIZE;
    // The toolkit's size hints count the application's own title bar in.
    const int bar = Px(Bar(i));
    g.min_width = std::max(1, Px(i->minW));
    g.min_height = std::max(1, Px(i->minH)) + bar;
    if (!(i->style & kStyleResizable)) {
        // What the user cannot resize stays at the size the library gives it.
        g.min_width = g.max_width = std::max(1, Px(i->contentFrame.w));
        g.min_height = g.max_height = std::max(1, Px(i->contentFrame.h)) + bar;
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(i->win), nullptr, &g, static_cast<GdkWindowHints>(mask));
}

void Window::SetContentFrame(const Rect& frame) {
    WindowImpl* i = impl_;
    Rect previous = Frame();
    Rect f = frame;
    f.w = std::max(1.0, std::round(f.w));
    f.h = std::max(1.0, std::round(f.h));
    f.x = std::round(f.x);
    f.y = std::round(f.y);
    const bool sized = f.w != i->contentFrame.w || f.h != i->contentFrame.h;
    i->contentFrame = f;
    if (sized) FitContentView(i);
    if (!i->win) return;
    PlaceTitleBarView(i);
    ApplyGeometryHints(i);
    // The toolkit sizes the content (its own title bar comes on top) and places the native window.
    gtk_window_resize(GTK_WINDOW(i->win), Px(f.w), Px(f.h));
    gtk_window_move(GTK_WINDOW(i->win), Px(f.x - i->extLeft), Px(f.y - i->extTop - Bar(i)));
    if (sized && onResized) onResized(*this, previous);
}

void Window::SetMinContentSize(double w, double h) {
    impl_->minW = w;
    impl_->minH = h;
    ApplyGeometryHints(impl_);
}

void Window::MinContentSize(double& w, double& h) const {
    w = impl_->minW;
    h = impl_->minH;
}

double Window::ScaleFactor() const {
    if (impl_->win) return std::max(1, gtk_widget_get_scale_factor(impl_->win));
    return 1;
}

int Window::ScreenIndex() const {
    std::vector<Screen> screens = Screens();
    Rect f = Frame();
    int best = screens.empty() ? -1 : 0;
    double bestArea = 0;
    for (std::size_t n = 0; n < screens.size(); ++n) {
        const Rect& s = screens[n].frame;
        double w = std::min(f.x + f.w, s.x + s.w) - std::max(f.x, s.x);
        double h = std::min(f.y + f.h, s.y + s.h) - std::max(f.y, s.y);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = static_cast<int>(n);
        }
    }
    return best;
}

void Window::Show() {
    WindowImpl* i = impl_;
    if (!i->win) return;
    if (!gtk_widget_get_visible(i->win)) {
        gtk_window_move(GTK_WINDOW(i->win), Px(i->contentFrame.x - i->extLeft),
                        Px(i->contentFrame.y - i->extTop - Bar(i)));
        gtk_window_resize(GTK_WINDOW(i->win), Px(i->contentFrame.w), Px(i->contentFrame.h));
    }
    if (!gModal.empty()) UpdateModalEscape(i);
    gtk_widget_show(i->win);
    gtk_window_present(GTK_WINDOW(i->win));
    // Without a window manager nobody gives a new window the focus: take it.
    if (GdkWindow* g = gtk_widget_get_window(i->win)) {
        if (!gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(), gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
            gdk_display_sync(gdk_display_get_default());
            gdk_x11_display_error_trap_push(gdk_display_get_default());
            XSetInputFocus(GDK_WINDOW_XDISPLAY(g), GDK_WINDOW_XID(g), RevertToParent, CurrentTime);
            gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        }
    }
}

void Window::Hide() {
    if (impl_->win) gtk_widget_hide(impl_->win);
}

bool Window::IsVisible() const { return impl_->win && gtk_widget_get_visible(impl_->win) && !impl_->miniaturized; }
void ProcessSentEvents() {
    if (!gdk_display_get_default()) return;
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool Window::IsActive() const { return impl_->win && gtk_window_is_active(GTK_WINDOW(impl_->win)); }
bool Window::IsMiniaturized() const { return impl_->miniaturized; }
bool Window::IsZoomed() const { return impl_->zoomed; }
bool Window::IsFullScreen() const { return impl_->fullScreen; }

// ---- Full-screen transitions
namespace {
bool WindowManagerDoesFullScreen() {
    return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                               gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}
}  // namespace

bool Window::IsFullScreenChangePending() const { return impl_->fullScreenPending >= 0; }

void Window::SetFullScreen(bool fullScreen) {
    WindowImpl* i = impl_;
    if (!i->win) return;
    const bool target = i->fullScreenPending >= 0 ? i->fullScreenPending == 1 : i->fullScreen;
    bool remap = false;
    if (fullScreen != target) {
        GdkWindow* g = gtk_widget_get_window(i->win);
        // The toolkit answers for itself while the window is not on screen; on screen only the
        // window manager does.
        const bool onScreen = g && !(gdk_window_get_state(g) & GDK_WINDOW_STATE_WITHDRAWN);
        if (fullScreen == i->fullScreen) {
            i->fullScreenPending = -1;  // taken back before it was reported
        } else if (onScreen && !WindowManagerDoesFullScreen()) {
            // Nobody would answer. Entering is then impossible; leaving goes through the toolkit.
            if (fullScreen) return;
            remap = true;
        }
        if (fullScreen != i->fullScreen) {
            i->fullScreenPending = fullScreen ? 1 : 0;
            Retain();
            if (onFullScreenWillChange) onFullScreenWillChange(*this, fullScreen);
            // The callback may have closed the window or let go of every other reference.
            const bool gone = i->closed || i->refs == 1;
            Release();
            if (gone) return;
        }
    }
    if (fullScreen) {
        gtk_window_fullscreen(GTK_WINDOW(i->win));
    } else if (remap) {
        const bool active = IsActive();
        gtk_widget_hide(i->win);
        gtk_window_unfullscreen(GTK_WINDOW(i->win));
        if (active)
            Show();
        else
            gtk_widget_show(i->win);
    } else {
        gtk_window_unfullscreen(GTK_WINDOW(i->win));
    }
}
// ---- end of full-screen transitions

void Window::Miniaturize() {
    if (impl_->win) gtk_window_iconify(GTK_WINDOW(impl_->win));
}

void Window::MiniaturizeAll() {
    for (WindowImpl* w : std::vector<WindowImpl*>(gWindows))
        if (w->win && !w->closed && (w->style & kStyleMiniaturizable) && gtk_widget_get_visible(w->win))
            w->owner->Miniaturize();
}

void Window::Zoom() {
    if (!impl_->win) return;
    if (impl_->zoomed)
        gtk_window_unmaximize(GTK_WINDOW(impl_->win));
    else
        gtk_window_maximize(GTK_WINDOW(impl_->win));
}

void Window::SetLevel(WindowLevel level) {
    impl_->level = level;
    if (impl_->win) gtk_window_set_keep_above(GTK_WINDOW(impl_->win), level != WindowLevel::Normal);
}

WindowLevel Window::Level() const { return impl_->level; }

void Window::SetTransientFor(Window* parent) {
    impl_->transient = parent;
    if (!impl_->win) return;
    gtk_window_set_transient_for(GTK_WINDOW(impl_->win),
                                 parent && parent->impl()->win ? GTK_WINDOW(parent->impl()->win) : nullptr);
    if (!gModal.empty()) UpdateModalEscape(impl_);
}

void Window::UpdateWorksWhenModal() { UpdateModalEscape(impl_); }

Window* Window::TransientFor() const { return impl_->transient; }

std::vector<Window*> Window::Children() const {
    std::vector<Window*> out;
    for (WindowImpl* w : gWindows)
        if (w->transient == this) out.push_back(w->owner);
    return out;
}

void Window::SetModal(bool modal) {
    if (impl_->win) gtk_window_set_modal(GTK_WINDOW(impl_->win), modal);
}

void Window::SetEnabled(bool enabled) {
    impl_->enabled = enabled;
    if (!impl_->win) return;
    gtk_widget_set_sensitive(impl_->win, enabled);
    gtk_window_set_accept_focus(GTK_WINDOW(impl_->win), enabled);
}

bool Window::IsEnabled() const { return impl_->enabled; }

void Window::SetKeepAbove(bool above) {
    if (impl_->win) gtk_window_set_keep_above(GTK_WINDOW(impl_->win), above);
}

std::uintptr_t Window::NativeId() const {
    if (!impl_->win) return 0;
    GdkWindow* g = gtk_widget_get_window(impl_->win);
    return g ? GDK_WINDOW_XID(g) : 0;
}

// ---- The title bar drawn by the application

namespace {
constexpr double kTitleBarHeight = 22;  // points, as the platform's title bar

// Background colours in use, each with its style class; the rules of all of them live in one
// provider for the screen.
std::map<std::string, std::string> gBackgroundRules;
GtkCssProvider* gBackgroundCss = nullptr;

std::string BackgroundClass(const draw::Color& c) {
    auto c8 = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    const int r = c8(c.r), g = c8(c.g), b = c8(c.b);
    char name[32];
    std::snprintf(name, sizeof name, "quelor-bg-%02x%02x%02x", r, g, b);
    if (gBackgroundRules.count(name)) return name;
    // Title and buttons in white on a dark colour, in black on a light one.
    const bool darkColour = 0.299 * r + 0.587 * g + 0.114 * b < 128;
    const char* fg = darkColour ? "#ffffff" : "#000000";
    char rgb[32];
    std::snprintf(rgb, sizeof rgb, "rgb(%d,%d,%d)", r, g, b);
    const std::string w = std::string("window.") + name;
    const std::string bar = w + " .quelor-titlebar";
    std::string css = w + " { background-color: " + rgb + "; }\n" +
                      bar + " headerbar, " + bar + " headerbar:backdrop { background-color: " + rgb +
                      "; background-image: none; border-color: " + rgb + "; box-shadow: none; color: " + fg + "; }\n" +
                      bar + " headerbar label, " + bar + " headerbar label:backdrop { color: " + fg + "; }\n" +
                      bar + " button.titlebutton, " + bar + " button.titlebutton:backdrop { color: " + fg +
                      "; background-color: transparent; background-image: none; border-color: transparent; "
                      "box-shadow: none; text-shadow: none; -gtk-icon-shadow: none; }\n" +
                      bar + " button.titlebutton:hover { background-color: alpha(" + fg + ", 0.2); }\n";
    gBackgroundRules[name] = css;
    std::string all;
    for (auto& kv : gBackgroundRules) all += kv.second;
    if (!gBackgroundCss) {
        gBackgroundCss = gtk_css_provider_new();
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(gBackgroundCss),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(gBackgroundCss, all.c_str(), -1, nullptr);
    return name;
}

// Makes the bar: a header bar with the window's buttons, and room above it for a view.
void MakeTitleBar(WindowImpl* i) {
    GtkWidget* header = gtk_header_bar_new();
    GtkHeaderBar* hb = GTK_HEADER_BAR(header);
    gtk_header_bar_set_show_close_button(hb, TRUE);
    gtk_header_bar_set_has_subtitle(hb, FALSE);
    gtk_header_bar_set_title(hb, i->barTitleShown ? i->title.c_str() : "");
    gtk_widget_show(header);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), header);
    gtk_style_context_add_class(gtk_widget_get_style_context(overlay), "quelor-titlebar");
    gtk_widget_set_size_request(overlay, -1, static_cast<int>(kTitleBarHeight));
    gtk_widget_show(overlay);
    g_object_ref_sink(overlay);
    i->titleBar = overlay;
    i->header = header;
    gtk_style_context_add_class(gtk_widget_get_style_context(i->win), "quelor-csd");
    // A realized window takes a new title bar only when made again.
    const bool realized = gtk_widget_get_realized(i->win);
    const bool shown = gtk_widget_get_visible(i->win);
    if (realized) {
        gtk_widget_hide(i->win);
        gtk_widget_unrealize(i->win);
    }
    gtk_window_set_titlebar(GTK_WINDOW(i->win), overlay);
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(overlay, &minimum, &natural);
    i->barHeight = std::max(kTitleBarHeight, static_cast<double>(minimum));
    i->owner->SetStyle(i->style);  // the buttons, and the size hints with the bar
    const Rect c = i->contentFrame;
    gtk_window_move(GTK_WINDOW(i->win), Px(c.x - i->extLeft), Px(c.y - i->extTop - Bar(i)));
    if (shown) i->owner->Show();
}
}  // namespace

void Window::SetTitleBarView(View* view) {
    WindowImpl* i = impl_;
    if (i->titleBarView == view) return;
    if (view && (i->closed || !i->win)) return;
    if (view) view->Retain();
    if (View* old = i->titleBarView) {
        i->titleBarView = nullptr;
        old->impl()->titleBarOf = nullptr;
        if (i->titleBar) gtk_container_remove(GTK_CONTAINER(i->titleBar), old->impl()->widget);
        old->Release();
    }
    if (!view) return;
    view->RemoveFromSuperview();
    if (!i->titleBar) MakeTitleBar(i);
    i->titleBarView = view;
    view->impl()->titleBarOf = i;
    GtkWidget* w = view->impl()->widget;
    gtk_overlay_add_overlay(GTK_OVERLAY(i->titleBar), w);
    // Clicks fall through to the bar: it moves the window and holds the buttons.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(i->titleBar), w, TRUE);
    PlaceTitleBarView(i);
}

View* Window::TitleBarView() const { return impl_->titleBarView; }

void Window::SetBackgroundColor(const draw::Color* color) {
    WindowImpl* i = impl_;
    if (!i->win) return;
    GtkStyleContext* sc = gtk_widget_get_style_context(i->win);
    if (!i->backgroundClass.empty()) gtk_style_context_remove_class(sc, i->backgroundClass.c_str());
    i->backgroundClass = color ? BackgroundClass(*color) : std::string();
    if (!i->backgroundClass.empty()) gtk_style_context_add_class(sc, i->backgroundClass.c_str());
    gtk_widget_queue_draw(i->win);
}

draw::Color Window::BackgroundColor() const {
    draw::Color out{0.93, 0.93, 0.93, 1};
    if (!impl_->win) return out;
    GdkRGBA* rgba = nullptr;
    gtk_style_context_get(gtk_widget_get_style_context(impl_->win), GTK_STATE_FLAG_NORMAL, "background-color", &rgba,
                          nullptr);
    if (rgba) {
        out = draw::Color{rgba->red, rgba->green, rgba->blue, rgba->alpha};
        gdk_rgba_free(rgba);
    }
    return out;
}

View* Window::FocusView() const {
    if (!impl_->win) return nullptr;
    for (GtkWidget* f = gtk_window_get_focus(GTK_WINDOW(impl_->win)); f; f = gtk_widget_get_parent(f))
        if (ViewImpl* v = ViewImpl::Of(f)) return v->owner;
    return nullptr;
}

void Window::ClearFocus() {
    if (impl_->win) gtk_window_set_focus(GTK_WINDOW(impl_->win), nullptr);
}

void Window::PerformClose() {
    if (!impl_->win) return;
    gtk_window_close(GTK_WINDOW(impl_->win));
}

// ---- The application's cursor
void SetCurrentCursor(Cursor cursor) {
    gAppCursor = cursor;
    for (WindowImpl* w : gWindows) ApplyAppCursor(w);
}

Cursor CurrentCursor() {
    const Cursor app = gAppCursor == Cursor::Default ? Cursor::Arrow : gAppCursor;
    if (!Available()) return app;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // Only windows of this application are known here; elsewhere the answer is null.
    GdkWindow* at = gdk_device_get_window_at_position(gdk_seat_get_pointer(seat), nullptr, nullptr);
    gpointer data = nullptr;
    if (at) gdk_window_get_user_data(at, &data);
    for (GtkWidget* widget = data && GTK_IS_WIDGET(data) ? GTK_WIDGET(data) : nullptr; widget;
         widget = gtk_widget_get_parent(widget)) {
        ViewImpl* v = ViewImpl::Of(widget);
        if (!v) continue;
        if (v->kind == ViewKind::Entry) return Cursor::IBeam;
        // A view without a cursor of its own shows what its window shows: the nearest one above.
        for (ViewImpl* s = v; s; s = s->superview)
            if (s->kind == ViewKind::Paint && s->cursor != Cursor::Default) return s->cursor;
        return app;
    }
    return app;
}
// ---- end of the application's cursor

bool AppIsActive() { return gAppActive; }

int AddAppActiveObserver(std::function<void(bool active)> observer) {
    const int token = gAppObserverNext++;
    gAppObservers[token] = std::move(observer);
    return token;
}

void RemoveAppActiveObserver(int token) { gAppObservers.erase(token); }

Window* KeyWindow() {
    for (WindowImpl* w : gWindows)
        if (w->win && gtk_window_is_active(GTK_WINDOW(w->win))) return w->owner;
    return nullptr;
}

int RunModal(Window* window) {
    ModalSession session{window, 0, false};
    gModal.push_back(&session);
    window->Retain();
    window->SetModal(true);
    UpdateModalEscapes();
    while (!session.stopped) runloop::Run();
    gModal.erase(std::remove(gModal.begin(), gModal.end(), &session), gModal.end());
    // A session around this one that was stopped meanwhile (all at once) ends its loop next.
    if (!gModal.empty() && gModal.back()->stopped && !gModal.back()->stepped) runloop::Quit();
    if (!window->IsClosed()) window->SetModal(false);
    UpdateModalEscapes();
    window->Release();
    return session.code;
}

void StopModal(int code) {
    // The innermost session that runs its own loop: sessions their owners turn have none to end.
    auto it = std::find_if(gModal.rbegin(), gModal.rend(), [](ModalSession* m) { return !m->stepped; });
    if (it == gModal.rend()) return;
    ModalSession* s = *it;
    if (s->stopped) return;
    s->code = code;
    s->stopped = true;
    runloop::Quit();
}

void StopAllModals(int code) {
    bool any = false;
    for (ModalSession* s : gModal) {
        if (s->stepped || s->stopped) continue;
        s->code = code;
        s->stopped = true;
        any = true;
    }
    // The innermost session's loop ends now; each one around it as the one inside it returns.
    if (any) runloop::Quit();
}

Window* ModalWindow() { return gModal.empty() ? nullptr : gModal.back()->window; }

bool detail::ScrollDeltas(const GdkEventScroll* event, double& dx, double& dy) {
    dx = dy = 0;
    switch (event->direction) {
        case GDK_SCROLL_UP: dy = -1; break;
        case GDK_SCROLL_DOWN: dy = 1; break;
        case GDK_SCROLL_LEFT: dx = -1; break;
        case GDK_SCROLL_RIGHT: dx = 1; break;
        case GDK_SCROLL_SMOOTH:
            gdk_event_get_scroll_deltas(reinterpret_cast<const GdkEvent*>(event), &dx, &dy);
            return true;
    }
    return false;
}

namespace {
std::map<int, std::function<void()>> gMouseDownMonitors;
std::map<int, std::function<void(const MouseMonitorEvent&)>> gMouseMonitors;
int gNextMonitor = 1;

// What a mouse monitor hears of `event`; false for events it does not watch.
bool MonitoredMouseEvent(GdkEvent* event, MouseMonitorEvent& out) {
    switch (event->type) {
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE: {
            const bool down = event->type == GDK_BUTTON_PRESS;
            if (event->button.button == 1)
                out.type = down ? MouseMonitorEvent::kLeftDown : MouseMonitorEvent::kLeftUp;
            else if (event->button.button == 3)
                out.type = down ? MouseMonitorEvent::kRightDown : MouseMonitorEvent::kRightUp;
            else
                return false;
            break;
        }
        case GDK_MOTION_NOTIFY: out.type = MouseMonitorEvent::kMoved; break;
        case GDK_ENTER_NOTIFY: out.type = MouseMonitorEvent::kEntered; break;
        case GDK_LEAVE_NOTIFY: out.type = MouseMonitorEvent::kExited; break;
        case GDK_SCROLL:
            out.type = MouseMonitorEvent::kWheel;
            out.precise = detail::ScrollDeltas(&event->scroll, out.dx, out.dy);
            break;
        default: return false;
    }
    out.window = detail::WindowOfGdkWindow(event->any.window);
    return true;
}

void MonitoredEvent(GdkEvent* event, gpointer) {
    if (event->type == GDK_BUTTON_PRESS && !gMouseDownMonitors.empty()) {
        const auto monitors = gMouseDownMonitors;  // a monitor may remove itself
        for (const auto& [id, monitor] : monitors) monitor();
    }
    MouseMonitorEvent heard;
    if (!gMouseMonitors.empty() && MonitoredMouseEvent(event, heard)) {
        const auto monitors = gMouseMonitors;
        for (const auto& [id, monitor] : monitors)
            if (gMouseMonitors.count(id)) monitor(heard);
    }
    gtk_main_do_event(event);
}

void InstallEventHandler() {
    static bool installed = false;
    if (installed) return;
    gdk_event_handler_set(MonitoredEvent, nullptr, nullptr);
    installed = true;
}
}  // namespace

int AddMouseDownMonitor(std::function<void()> monitor) {
    InstallEventHandler();
    gMouseDownMonitors[gNextMonitor] = std::move(monitor);
    return gNextMonitor++;
}

void RemoveMouseDownMonitor(int id) { gMouseDownMonitors.erase(id); }

int AddMouseMonitor(std::function<void(const MouseMonitorEvent&)> monitor) {
    InstallEventHandler();
    gMouseMonitors[gNextMonitor] = std::move(monitor);
    return gNextMonitor++;
}

void RemoveMouseMonitor(int id) { gMouseMonitors.erase(id); }

ModalSessionId BeginModalSession(Window* window) {
    if (!window) return 0;
    for (ModalSession* s : gModal)
        if (s->stepped && s->window == window) {
            ++s->references;
            return s->stepped;
        }
    auto* session = new ModalSession{window, 0, false, ++gLastModalSessionId, 1};
    gModal.push_back(session);
    window->Retain();
    window->SetModal(true);
    UpdateModalEscapes();
    return session->stepped;
}

void EndModalSession(ModalSessionId id) {
    auto it = std::find_if(gModal.begin(), gModal.end(), [id](ModalSession* s) { return id && s->stepped == id; });
    if (it == gModal.end()) return;
    ModalSession* session = *it;
    if (--session->references > 0) return;
    gModal.erase(it);
    if (!session->window->IsClosed()) session->window->SetModal(false);
    UpdateModalEscapes();
    session->window->Release();
    delete session;
}

namespace {
// The alert that runs now (alerts nest only through a button's action, which none has): its
// buttons by answer and its check box, for ShownAlertControlFrame.
struct ShownAlert {
    std::vector<GtkWidget*> buttons;
    GtkWidget* check = nullptr;
};
ShownAlert* gShownAlert = nullptr;
}  // namespace

int RunAlert(Window* owner, const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
             int style, AlertCheckBox* checkBox) {
    return RunAlertInLook(owner, title, text, buttons, style, checkBox, false);
}

int RunAlertInLook(Window* owner, const std::string& title, const std::string& text,
                   const std::vector<std::string>& buttons, int style, AlertCheckBox* checkBox, bool dark) {
    if (!Available()) return 0;
    GtkMessageType type = style == 1 ? GTK_MESSAGE_INFO : style == 2 ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING;
    GtkWindow* parent = owner && owner->impl()->win ? GTK_WINDOW(owner->impl()->win) : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", title.c_str());
    if (!text.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    ShownAlert shown;
    shown.buttons.resize(buttons.size());
    // The default button sits at the right end, as the platform's alerts have it. The answer is the
    // button's response id, so a toolkit that orders the buttons otherwise still answers by button.
    for (std::size_t i = buttons.size(); i-- > 0;)
        shown.buttons[i] = gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i + 1));
    if (checkBox) {
        shown.check = gtk_check_button_new_with_label(checkBox->text.c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(shown.check), checkBox->checked);
        gtk_widget_set_halign(shown.check, GTK_ALIGN_START);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), shown.check, FALSE,
                         FALSE, 0);
        gtk_widget_show(shown.check);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 1);
    if (dark) {
        // The dialog and each of its buttons and check box carry the dark look's class, as a dark
        // window's controls do; its texts are labels inside it.
        gtk_style_context_add_class(gtk_widget_get_style_context(dialog), "quelor-dark");
        for (GtkWidget* b : shown.buttons) gtk_style_context_add_class(gtk_widget_get_style_context(b), "quelor-dark");
        if (shown.check) gtk_style_context_add_class(gtk_widget_get_style_context(shown.check), "quelor-dark");
    }
    g_signal_connect(dialog, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                         // Without a window manager nobody gives the alert the focus.
                         if (GdkWindow* g = gtk_widget_get_window(w)) {
                             gdk_x11_display_error_trap_push(gdk_display_get_default());
                             XSetInputFocus(GDK_WINDOW_XDISPLAY(g), GDK_WINDOW_XID(g), RevertToParent, CurrentTime);
                             gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
                         }
                         return FALSE;
                     }),
                     nullptr);
    ShownAlert* outer = gShownAlert;
    gShownAlert = &shown;
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gShownAlert = outer;
    if (checkBox) checkBox->checked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shown.check));
    gtk_widget_destroy(dialog);
    if (response >= 1 && response <= static_cast<int>(buttons.size())) return response;
    return buttons.size() >= 2 ? 2 : 1;
}

bool ShownAlertControlFrame(int answer, Rect& frame) {
    if (!gShownAlert || answer < 0 || answer > static_cast<int>(gShownAlert->buttons.size())) return false;
    GtkWidget* w = answer == 0 ? gShownAlert->check : gShownAlert->buttons[static_cast<std::size_t>(answer - 1)];
    if (!w || !gtk_widget_get_mapped(w)) return false;
    GtkWidget* top = gtk_widget_get_toplevel(w);
    GdkWindow* g = gtk_widget_get_window(top);
    int x = 0, y = 0, ox = 0, oy = 0;
    if (!g || !gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y)) return false;
    gdk_window_get_origin(g, &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    frame = Rect{double(ox + x), double(oy + y), double(a.width), double(a.height)};
    return true;
}

void DispatchPendingEvents(const std::function<bool(Window* target)>& acceptInputFor) {
    if (!Available()) return;
    GdkDisplay* display = gdk_display_get_default();
    while (GdkEvent* event = gdk_display_get_event(display)) {
        bool input = false;
        switch (event->type) {
            case GDK_BUTTON_PRESS:
            case GDK_2BUTTON_PRESS:
            case GDK_3BUTTON_PRESS:
            case GDK_BUTTON_RELEASE:
            case GDK_MOTION_NOTIFY:
            case GDK_ENTER_NOTIFY:
            case GDK_LEAVE_NOTIFY:
            case GDK_KEY_PRESS:
            case GDK_KEY_RELEASE:
            case GDK_SCROLL:
                input = true;
                break;
            default:
                break;
        }
        if (input && acceptInputFor) {
            Window* target = nullptr;
            if (GdkWindow* g = event->any.window) {
                gpointer data = nullptr;
                gdk_window_get_user_data(gdk_window_get_toplevel(g), &data);
                if (data && GTK_IS_WIDGET(data))
                    if (WindowImpl* w = WindowImpl::Of(gtk_widget_get_toplevel(GTK_WIDGET(data)))) target = w->owner;
            }
            if (!acceptInputFor(target)) {
                gdk_event_free(event);
                continue;
            }
        }
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

void PointerPosition(double& x, double& y) {
    x = y = 0;
    if (!Available()) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    int px = 0, py = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &px, &py);
    x = px;
    y = py;
}

unsigned int PointerButtons() {
    if (!Available()) return 0;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
    unsigned int buttons = 0;
    if (mask & GDK_BUTTON1_MASK) buttons |= 1;
    if (mask & GDK_BUTTON2_MASK) buttons |= 2;
    if (mask & GDK_BUTTON3_MASK) buttons |= 4;
    return buttons;
}

// ---------------------------------------------------------------------------------------------
// What the menus need of windows and events

namespace detail {

GtkWidget* WindowWidget(Window* window) { return window ? window->impl()->win : nullptr; }
GtkWidget* ViewWidget(const View* view) { return view ? view->impl()->widget : nullptr; }

Window* WindowOfGdkWindow(GdkWindow* g) {
    if (!g) return nullptr;
    gpointer data = nullptr;
    gdk_window_get_user_data(gdk_window_get_toplevel(g), &data);
    if (!data || !GTK_IS_WIDGET(data)) return nullptr;
    WindowImpl* w = WindowImpl::Of(gtk_widget_get_toplevel(GTK_WIDGET(data)));
    return w ? w->owner : nullptr;
}

KeyEvent TranslateKey(const GdkEventKey* event) { return Translate(event); }

}  // namespace detail

CurrentEvent GetCurrentEvent() {
    CurrentEvent out;
    if (!Available()) return out;
    GdkEvent* e = gtk_get_current_event();
    if (!e) return out;
    switch (e->type) {
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
            out.type = CurrentEvent::kMouseDown;
            out.button = static_cast<int>(e->button.button);
            break;
        case GDK_BUTTON_RELEASE:
            out.type = CurrentEvent::kMouseUp;
            out.button = static_cast<int>(e->button.button);
            break;
        case GDK_KEY_PRESS:
            out.type = CurrentEvent::kKeyDown;
            out.key = Translate(&e->key);
            break;
        case GDK_KEY_RELEASE:
            out.type = CurrentEvent::kKeyUp;
            out.key = Translate(&e->key);
            break;
        default:
            out.type = CurrentEvent::kOther;
            break;
    }
    out.window = detail::WindowOfGdkWindow(e->any.window);
    gdk_event_free(e);
    return out;
}

}  // namespace platform::ui
