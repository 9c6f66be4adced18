// What the key files of this stand-in share.
#pragma once

#include <X11/Xlib.h>

namespace platform::keys {

// GDK's connection to the display, or null without one.
Display* XDisplay();
// Modifier bits <-> X modifier masks (Command Ctrl, Option Mod1, Control Mod4).
unsigned XModifiersOf(unsigned modifiers);
unsigned ModifiersOfX(unsigned state);

}  // namespace platform::keys
