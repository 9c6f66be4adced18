// Virtual key codes, the keyboard layout and the held modifiers over GDK's keymap and XKB.
#include <platform/keys.h>
#include "keysprivate.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstring>
#include <map>
#include <utility>

namespace platform::keys {
namespace {

// One key: its virtual code, the XKB name of its place on the keyboard, and for a key that types
// no character the keysyms it sends (the first is the one the key is registered by).
struct KeyRow {
    unsigned code;
    const char* name;
    // 0 marks a key known by place only, such as the letters and the space bar.
    unsigned long keysym;
    // A second keysym that also identifies the key, or 0. Only CodeOfKeysym looks at it:
    // XK_ISO_Left_Tab leads to 0x30, but KeysymOfCode(0x30) gives XK_Tab.
    unsigned long keysym2;
};

// Character keys are found by place (the layout decides what they type); the others by keysym too,
// so a key the layout moves elsewhere is still known by what it sends.
constexpr KeyRow kKeys[] = {
    {0x00, "AC01", 0, 0},  {0x01, "AC02", 0, 0},  {0x02, "AC03", 0, 0},  {0x03, "AC04", 0, 0},
    {0x04, "AC06", 0, 0},  {0x05, "AC05", 0, 0},  {0x06, "AB01", 0, 0},  {0x07, "AB02", 0, 0},
    {0x08, "AB03", 0, 0},  {0x09, "AB04", 0, 0},  {0x0A, "LSGT", 0, 0},  {0x0B, "AB05", 0, 0},
    {0x0C, "AD01", 0, 0},  {0x0D, "AD02", 0, 0},  {0x0E, "AD03", 0, 0},  {0x0F, "AD04", 0, 0},
    {0x10, "AD06", 0, 0},  {0x11, "AD05", 0, 0},  {0x12, "AE01", 0, 0},  {0x13, "AE02", 0, 0},
    {0x14, "AE03", 0, 0},  {0x15, "AE04", 0, 0},  {0x16, "AE06", 0, 0},  {0x17, "AE05", 0, 0},
    {0x18, "AE12", 0, 0},  {0x19, "AE09", 0, 0},  {0x1A, "AE07", 0, 0},  {0x1B, "AE11", 0, 0},
    {0x1C, "AE08", 0, 0},  {0x1D, "AE10", 0, 0},  {0x1E, "AD12", 0, 0},  {0x1F, "AD09", 0, 0},
    {0x20, "AD07", 0, 0},  {0x21, "AD11", 0, 0},  {0x22, "AD08", 0, 0},  {0x23, "AD10", 0, 0},
    {0x24, "RTRN", XK_Return, 0},
    {0x25, "AC09", 0, 0},  {0x26, "AC07", 0, 0},  {0x27, "AC11", 0, 0},  {0x28, "AC08", 0, 0},
    {0x29, "AC10", 0, 0},  {0x2A, "BKSL", 0, 0},  {0x2B, "AB08", 0, 0},  {0x2C, "AB10", 0, 0},
    {0x2D, "AB06", 0, 0},  {0x2E, "AB07", 0, 0},  {0x2F, "AB09", 0, 0},
    {0x30, "TAB", XK_Tab, XK_ISO_Left_Tab},
    {0x31, "SPCE", 0, 0},
    {0x32, "TLDE", 0, 0},
    {0x33, "BKSP", XK_BackSpace, 0},
    {0x35, "ESC", XK_Escape, 0},
    {0x36, "RCTL", XK_Control_R, 0},
    {0x37, "LCTL", XK_Control_L, 0},
    {0x38, "LFSH", XK_Shift_L, 0},
    {0x39, "CAPS", XK_Caps_Lock, 0},
    {0x3A, "LALT", XK_Alt_L, XK_Meta_L},
    {0x3B, "LWIN", XK_Super_L, 0},
    {0x3C, "RTSH", XK_Shift_R, 0},
    {0x3D, "RALT", XK_Alt_R, XK_ISO_Level3_Shift},
    {0x3E, "RWIN", XK_Super_R, 0},
    {0x40, "FK17", XK_F17, 0},
    {0x41, "KPDL", 0, 0},
    {0x43, "KPMU", 0, 0},
    {0x45, "KPAD", 0, 0},
    {0x47, "NMLK", XK_Num_Lock, 0},
    {0x48, "VOL+", 0x1008FF13 /* XF86AudioRaiseVolume */, 0},
    {0x49, "VOL-", 0x1008FF11 /* XF86AudioLowerVolume */, 0},
    {0x4A, "MUTE", 0x1008FF12 /* XF86AudioMute */, 0},
    {0x4B, "KPDV", 0, 0},
    {0x4C, "KPEN", XK_KP_Enter, 0},
    {0x4E, "KPSU", 0, 0},
    {0x4F, "FK18", XK_F18, 0},
    {0x50, "FK19", XK_F19, 0},
    {0x51, "KPEQ", 0, 0},
    {0x52, "KP0", 0, 0},  {0x53, "KP1", 0, 0},  {0x54, "KP2", 0, 0},  {0x55, "KP3", 0, 0},
    {0x56, "KP4", 0, 0},  {0x57, "KP5", 0, 0},  {0x58, "KP6", 0, 0},  {0x59, "KP7", 0, 0},
    {0x5A, "FK20", XK_F20, 0},
    {0x5B, "KP8", 0, 0},  {0x5C, "KP9", 0, 0},
    {0x60, "FK05", XK_F5, 0},
    {0x61, "FK06", XK_F6, 0},
    {0x62, "FK07", XK_F7, 0},
    {0x63, "FK03", XK_F3, 0},
    {0x64, "FK08", XK_F8, 0},
    {0x65, "FK09", XK_F9, 0},
    {0x67, "FK11", XK_F11, 0},
    {0x69, "FK13", XK_F13, 0},
    {0x6A, "FK16", XK_F16, 0},
    {0x6B, "FK14", XK_F14, 0},
    {0x6D, "FK10", XK_F10, 0},
    {0x6E, "COMP", XK_Menu, 0},
    {0x6F, "FK12", XK_F12, 0},
    {0x71, "FK15", XK_F15, 0},
    {0x72, "INS", XK_Insert, XK_Help},
    {0x73, "HOME", XK_Home, 0},
    {0x74, "PGUP", XK_Prior, 0},
    {0x75, "DELE", XK_Delete, 0},
    {0x76, "FK04", XK_F4, 0},
    {0x77, "END", XK_End, 0},
    {0x78, "FK02", XK_F2, 0},
    {0x79, "PGDN", XK_Next, 0},
    {0x7A, "FK01", XK_F1, 0},
    {0x7B, "LEFT", XK_Left, 0},
    {0x7C, "RGHT", XK_Right, 0},
    {0x7D, "DOWN", XK_Down, 0},
    {0x7E, "UP", XK_Up, 0},
};

// Null for a code without a row; the codes have gaps, 0x34 for one.
const KeyRow* RowOfCode(unsigned code) {
    for (const KeyRow& r : kKeys)
        if (r.code == code) return &r;
    return nullptr;
}

// The state behind all lookups. Load fills the maps, OnKeysChanged marks them stale, and Loaded
// refills them at the next lookup.
struct Layout {
    bool loaded = false;
    // Goes up by one for each keys-changed signal, whether or not the maps have been read again.
    unsigned generation = 0;
    std::map<unsigned, int> xkeycodeOfCode;  // virtual code -> display keycode
    // The inverse of xkeycodeOfCode; Load writes both together, so neither holds a pair the other
    // lacks.
    std::map<int, unsigned> codeOfXkeycode;
    std::function<void()> changed;
    bool signalConnected = false;
};

Layout& TheLayout() {
    static Layout layout;
    return layout;
}

// Reads the display's key names and matches them against the table.
void Load(Display* dpy) {
    Layout& l = TheLayout();
    l.xkeycodeOfCode.clear();
    l.codeOfXkeycode.clear();
    // Set before anything can fail, so a failed read leaves empty maps that are not retried on
    // every lookup but only after the next keys-changed signal.
    l.loaded = true;
    XkbDescPtr xkb = XkbGetMap(dpy, 0, XkbUseCoreKbd);
    if (!xkb) return;
    if (XkbGetNames(dpy, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success && xkb->names && xkb->names->keys) {
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            // XKB names have a fixed length of four bytes, padded with zeros and not terminated
            // when full. The extra zero byte makes both "AC01" and "UP" fit for strcmp.
            char name[XkbKeyNameLength + 1] = {};
            std::memcpy(name, xkb->names->keys[kc].name, XkbKeyNameLength);
            for (const KeyRow& r : kKeys) {
                // When two keycodes carry the same name, the lowest one wins and the later one
                // stays out of both maps.
                if (std::strcmp(r.name, name) != 0 || l.xkeycodeOfCode.count(r.code)) continue;
                l.xkeycodeOfCode[r.code] = kc;
                l.codeOfXkeycode[kc] = r.code;
            }
        }
    }
    // Frees the whole description, including the names fetched into it.
    XkbFreeKeyboard(xkb, 0, True);
}

void OnKeysChanged(GdkKeymap*, gpointer) {
    Layout& l = TheLayout();
    // The maps go stale and the generation moves on before the callback runs, so a lookup made
    // inside the callback already reads the new layout.
    l.loaded = false;
    ++l.generation;
    if (l.changed) l.changed();
}

// Gives the keymap of the default display, or null when GDK has no display or runs on a backend
// other than X11. The first successful call also subscribes to layout changes, which is why
// functions that need no keymap themselves still call it.
GdkKeymap* Keymap() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    Layout& l = TheLayout();
    // Connecting once only keeps one change from raising the generation and running the callback
    // several times.
    if (keymap && !l.signalConnected) {
        g_signal_connect(keymap, "keys-changed", G_CALLBACK(OnKeysChanged), nullptr);
        l.signalConnected = true;
    }
    return keymap;
}

Layout* Loaded() {
    // Keymap comes first so that the change signal is connected before the maps are read; a later
    // change then cannot go unnoticed. It also ensures that XDisplay is not null for Load.
    if (!Keymap()) return nullptr;
    Layout& l = TheLayout();
    if (!l.loaded) Load(XDisplay());
    return &l;
}

// The layout group in use now.
int ActiveGroup(Display* dpy) {
    XkbStateRec state;
    // Falls back to the first group when the state cannot be read.
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success) return 0;
    return state.group;
}

}  // namespace

Display* XDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    // The type check matters because GDK may run on another backend, where there is no Xlib
    // connection to hand out.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

// Caps Lock has no counterpart here and is dropped, since RegisterHotKey adds the lock masks
// itself. For example 0x900 (kCommand and kOption) becomes ControlMask | Mod1Mask, and 0xD00 gives
// the same mask.
unsigned XModifiersOf(unsigned modifiers) {
    unsigned mask = 0;
    if (modifiers & kCommand) mask |= ControlMask;
    if (modifiers & kShift) mask |= ShiftMask;
    if (modifiers & kOption) mask |= Mod1Mask;
    if (modifiers & kControl) mask |= Mod4Mask;
    return mask;
}

// Unlike XModifiersOf this keeps Caps Lock, so converting there and back can lose that bit. Other
// X bits, such as Num Lock's, are ignored.
unsigned ModifiersOfX(unsigned state) {
    unsigned m = 0;
    if (state & ControlMask) m |= kCommand;
    if (state & ShiftMask) m |= kShift;
    if (state & Mod1Mask) m |= kOption;
    if (state & Mod4Mask) m |= kControl;
    if (state & LockMask) m |= kCapsLock;
    return m;
}

bool Available() { return Loaded() != nullptr; }

int XKeycodeOfCode(unsigned code) {
    Layout* l = Loaded();
    if (!l) return -1;
    auto it = l->xkeycodeOfCode.find(code);
    return it == l->xkeycodeOfCode.end() ? -1 : it->second;
}

int CodeOfXKeycode(unsigned xkeycode) {
    Layout* l = Loaded();
    if (!l) return -1;
    auto it = l->codeOfXkeycode.find(static_cast<int>(xkeycode));
    return it == l->codeOfXkeycode.end() ? -1 : static_cast<int>(it->second);
}

unsigned long KeysymOfCode(unsigned code) {
    const KeyRow* r = RowOfCode(code);
    return r ? r->keysym : 0;
}

int CodeOfKeysym(unsigned long keysym) {
    // Rows of character keys hold 0 in both keysym fields, so without this test a keysym of 0
    // would match the first row and answer code 0x00.
    if (!keysym) return -1;
    for (const KeyRow& r : kKeys)
        if (r.keysym == keysym || r.keysym2 == keysym) return static_cast<int>(r.code);
    return -1;
}

std::string KeyNameOfCode(unsigned code) {
    const KeyRow* r = RowOfCode(code);
    return r ? r->name : "";
}

unsigned CharOfCode(unsigned code, unsigned modifiers) {
    GdkKeymap* keymap = Keymap();
    const int kc = XKeycodeOfCode(code);
    if (!keymap || kc < 0) return 0;
    // Only Shift and Caps Lock are passed to the translation; the other modifier bits leave the
    // answer as it is.
    unsigned state = 0;
    if (modifiers & kShift) state |= GDK_SHIFT_MASK;
    if (modifiers & kCapsLock) state |= GDK_LOCK_MASK;
    guint keyval = 0;
    if (!gdk_keymap_translate_keyboard_state(keymap, static_cast<guint>(kc), static_cast<GdkModifierType>(state),
                                             ActiveGroup(XDisplay()), &keyval, nullptr, nullptr, nullptr))
        return 0;
    // Gives 0 for a keysym that stands for no character, such as an arrow key.
    return gdk_keyval_to_unicode(keyval);
}

int CodeOfChar(unsigned ch) {
    GdkKeymap* keymap = Keymap();
    if (!keymap || !ch) return -1;
    const int group = ActiveGroup(XDisplay());
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    int best = -1, bestLevel = 0;
    // The keysym of the character, and also any keysym the layout gives that maps to it (keypad
    // and legacy keysyms share characters with the main ones).
    const guint keyval = gdk_unicode_to_keyval(ch);
    if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count)) {
        for (gint i = 0; i < count; ++i) {
            // The entries cover every group of the keymap; a key that types the character only in
            // an inactive group does not count.
            if (keys[i].group != group) continue;
            const int code = CodeOfXKeycode(keys[i].keycode);
            // The keycode belongs to a key that has no row in the table.
            if (code < 0) continue;
            // The lowest level wins, then the lowest code, whatever order GDK lists them in. With
            // 0x2A at level 0, 0x0A at level 1 and 0x32 at level 0, the answer is 0x2A: 0x0A loses
            // on level and 0x32 on code.
            if (best < 0 || keys[i].level < bestLevel || (keys[i].level == bestLevel && code < best)) {
                best = code;
                bestLevel = keys[i].level;
            }
        }
        g_free(keys);
    }
    return best;
}

unsigned LayoutGeneration() {
    // Called for its side effect: changes are counted only once the signal is connected.
    Keymap();
    return TheLayout().generation;
}

void SetLayoutChangedCallback(std::function<void()> callback) {
    // Connects the signal if there is a display. Without one the callback is still stored, and a
    // later lookup that finds a display connects it.
    Keymap();
    TheLayout().changed = std::move(callback);
}

unsigned HeldModifiers() {
    Display* dpy = XDisplay();
    if (!dpy) return 0;
    XkbStateRec state;
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success) return 0;
    // Caps Lock is in base_mods while its key is physically down, even when that press is
    // switching it off, so it is masked out here and taken from locked_mods alone. With Ctrl held
    // and Caps Lock on, the result is 0x100 | 0x400 = 0x500.
    unsigned m = ModifiersOfX(state.base_mods | state.latched_mods) & ~kCapsLock;
    if (state.locked_mods & LockMask) m |= kCapsLock;
    return m;
}

}  // namespace platform::keys
