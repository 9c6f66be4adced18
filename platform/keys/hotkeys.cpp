// Hot keys as passive key grabs on the root window: each is taken with every combination of the
// lock modifiers (Caps Lock, Num Lock), so it fires whatever their state, and another client's grab
// of the same combination is reported as a failure rather than found out later by a key that never
// fires. The grabbed presses and releases are taken out of GDK's event stream by a filter and
// handed to their callbacks on a later turn of the main loop, never inside GDK's event dispatch.
#include <platform/keys.h>
#include "keysprivate.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <map>
#include <utility>
#include <vector>

namespace platform::keys {
namespace {

struct HotKey {
    int xkeycode;
    unsigned mask;  // X modifier mask without the locks
    HotKeyCallback callback;
    bool down = false;
};

struct HotKeys {
    std::map<int, HotKey> keys;
    std::map<std::pair<int, unsigned>, int> grabs;  // (keycode, mask) -> registrations holding it
    int nextId = 1;
    bool filterInstalled = false;
    std::string lastError;
};

HotKeys& The() {
    static HotKeys h;
    return h;
}

// The lock modifiers a grab must not depend on.
std::vector<unsigned> LockCombinations(Display* dpy) {
    unsigned num = XkbKeysymToModifiers(dpy, XK_Num_Lock);
    if (!num) num = Mod2Mask;
    return {0, LockMask, num, LockMask | num};
}

unsigned RelevantMask(unsigned state) { return state & (ControlMask | ShiftMask | Mod1Mask | Mod4Mask); }

struct Delivery {
    int id;
    bool down;
};

gboolean Deliver(gpointer data) {
    Delivery* d = static_cast<Delivery*>(data);
    HotKeys& h = The();
    auto it = h.keys.find(d->id);
    if (it != h.keys.end() && it->second.callback) {
        HotKeyCallback callback = it->second.callback;  // the callback may unregister its key
        callback(d->down);
    }
    delete d;
    return G_SOURCE_REMOVE;
}

void Queue(int id, bool down) { g_idle_add_full(G_PRIORITY_HIGH_IDLE, Deliver, new Delivery{id, down}, nullptr); }

GdkFilterReturn Filter(GdkXEvent* native, GdkEvent*, gpointer) {
    XEvent* xe = static_cast<XEvent*>(native);
    if (xe->type != KeyPress && xe->type != KeyRelease) return GDK_FILTER_CONTINUE;
    Display* dpy = xe->xkey.display;
    if (xe->xkey.window != DefaultRootWindow(dpy)) return GDK_FILTER_CONTINUE;
    HotKeys& h = The();
    const int kc = static_cast<int>(xe->xkey.keycode);
    bool ours = false;
    if (xe->type == KeyPress) {
        const unsigned mask = RelevantMask(xe->xkey.state);
        for (auto& [id, k] : h.keys) {
            if (k.xkeycode != kc || k.mask != mask) continue;
            ours = true;
            if (k.down) continue;  // the key repeating while held
            k.down = true;
            Queue(id, true);
        }
    } else {
        // The release belongs to the key that went down, whatever modifiers were let go first.
        for (auto& [id, k] : h.keys) {
            if (k.xkeycode != kc || !k.down) continue;
            ours = true;
            k.down = false;
            Queue(id, false);
        }
    }
    return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

void Ungrab(Display* dpy, int kc, unsigned mask) {
    HotKeys& h = The();
    auto it = h.grabs.find({kc, mask});
    if (it == h.grabs.end() || --it->second > 0) return;
    h.grabs.erase(it);
    const Window root = DefaultRootWindow(dpy);
    for (unsigned locks : LockCombinations(dpy)) XUngrabKey(dpy, kc, mask | locks, root);
    XFlush(dpy);
}

}  // namespace

int RegisterHotKey(unsigned code, unsigned modifiers, HotKeyCallback callback) {
    HotKeys& h = The();
    Display* dpy = XDisplay();
    if (!dpy) {
        h.lastError = "there is no display";
        return 0;
    }
    const int kc = XKeycodeOfCode(code);
    if (kc < 0) {
        h.lastError = "the key is not on this keyboard";
        return 0;
    }
    const unsigned mask = XModifiersOf(modifiers);
    if (!h.filterInstalled) {
        gdk_window_add_filter(nullptr, Filter, nullptr);
        h.filterInstalled = true;
    }
    auto held = h.grabs.find({kc, mask});
    if (held == h.grabs.end()) {
        GdkDisplay* display = gdk_display_get_default();
        const Window root = DefaultRootWindow(dpy);
        gdk_x11_display_error_trap_push(display);
        for (unsigned locks : LockCombinations(dpy))
            XGrabKey(dpy, kc, mask | locks, root, False, GrabModeAsync, GrabModeAsync);
        // Waits for the server's answers: a combination another client holds fails with BadAccess.
        const int error = gdk_x11_display_error_trap_pop(display);
        if (error) {
            gdk_x11_display_error_trap_push(display);
            for (unsigned locks : LockCombinations(dpy)) XUngrabKey(dpy, kc, mask | locks, root);
            gdk_x11_display_error_trap_pop_ignored(display);
            h.lastError = error == BadAccess ? "another program holds this key" : "the key could not be taken";
            return 0;
        }
        h.grabs[{kc, mask}] = 1;
    } else {
        ++held->second;
    }
    const int id = h.nextId++;
    h.keys[id] = HotKey{kc, mask, std::move(callback)};
    h.lastError.clear();
    return id;
}

void UnregisterHotKey(int id) {
    HotKeys& h = The();
    auto it = h.keys.find(id);
    if (it == h.keys.end()) return;
    const int kc = it->second.xkeycode;
    const unsigned mask = it->second.mask;
    h.keys.erase(it);
    if (Display* dpy = XDisplay()) Ungrab(dpy, kc, mask);
}

std::string LastHotKeyError() { return The().lastError; }

bool GrabKeyboard(unsigned long xwindow) {
    Display* dpy = XDisplay();
    if (!dpy || !xwindow) return false;
    const int r = XGrabKeyboard(dpy, xwindow, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(dpy);
    return r == GrabSuccess;
}

void UngrabKeyboard() {
    if (Display* dpy = XDisplay()) {
        XUngrabKeyboard(dpy, CurrentTime);
        XFlush(dpy);
    }
}

}  // namespace platform::keys
