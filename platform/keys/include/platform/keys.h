// Keys on the X display: the virtual key codes the class library stores, the current keyboard
// layout, the modifier keys held now, and hot keys that reach the program whichever window has the
// keyboard focus.
//
// A virtual key code names a key by its place on the keyboard (0x00 is the key left of S, 0x24
// Return, 0x7A F1), whatever the layout types on it. The codes are the library's stored values; a
// two-way table maps them to XKB key names (and so to the display's keycodes) and, for the keys
// that type no character, to X keysyms. Modifiers: the library's Command is Ctrl here, Option is
// Alt and Control is Super.
//
// Everything runs on the main thread, on the display GDK opened (platform::ui::Init). Without a
// display every lookup answers "none" and registration fails.
#pragma once

#include <functional>
#include <string>

namespace platform::keys {

// Modifier bits of a key going down, in the library's platform order.
enum Modifier : unsigned {
    kCommand = 0x100,   // Ctrl
    kShift = 0x200,
    kCapsLock = 0x400,
    kOption = 0x800,    // Alt
    kControl = 0x1000,  // Super
};

// True when a display and its keyboard map are there.
bool Available();

// Virtual key code <-> the display's keycode; -1 when the code has no key (or no display).
int XKeycodeOfCode(unsigned code);
int CodeOfXKeycode(unsigned xkeycode);
// Virtual key code <-> X keysym of the keys that type no character (Return, F1, arrows...);
// 0 or -1 when there is none.
unsigned long KeysymOfCode(unsigned code);
int CodeOfKeysym(unsigned long keysym);
// The XKB name of a code's key ("AC01", "FK05"), empty for none.
std::string KeyNameOfCode(unsigned code);

// The Unicode character the current layout types for the key going down with `modifiers`
// (Modifier bits; Command and Control do not change the character), in the layout's active group;
// 0 when the key types nothing or there is no layout.
unsigned CharOfCode(unsigned code, unsigned modifiers);
// The first virtual key code whose key types `ch`, searched shift level by shift level (the plain
// level first) and, within a level, by ascending code; -1 when no key types it.
int CodeOfChar(unsigned ch);
// A number that changes each time the keyboard layout changes.
unsigned LayoutGeneration();
// Called on the main thread after each change of the keyboard layout (replaces the last callback).
void SetLayoutChangedCallback(std::function<void()> callback);

// The modifier keys held now (Modifier bits, Caps Lock when it is locked on).
unsigned HeldModifiers();

// Takes every key press for the X window `xwindow` (an active grab: no other client's hot key fires
// meanwhile, so a key another client holds still reaches the window); false when the window is not
// viewable yet or another client grabs the keyboard. UngrabKeyboard lets it go.
bool GrabKeyboard(unsigned long xwindow);
void UngrabKeyboard();

// ---- Hot keys
// A hot key is a virtual key code with Modifier bits (Caps Lock and Num Lock never matter: the key
// is taken in every lock state). It fires its callback with down = true when pressed and false
// when released, while any client has the focus. Register answers 0 when the key cannot be taken:
// no display, a code without a key, or another client holds that combination already.
using HotKeyCallback = std::function<void(bool down)>;
int RegisterHotKey(unsigned code, unsigned modifiers, HotKeyCallback callback);
void UnregisterHotKey(int id);
// The reason the last RegisterHotKey failed, for people ("Ctrl+Alt+F5 is taken by another program").
std::string LastHotKeyError();

}  // namespace platform::keys
