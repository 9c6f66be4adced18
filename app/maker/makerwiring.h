// The maker's services as this program uses them: the component notices shown by the about box,
// the system check that runs before the main window shows, the per-command usage counts and the
// exit sequence. Main thread only.
#pragma once

#include <llib/ui/window/lmacwindow.h>

// Registers the notices of the compiled-in components and lets the about box read them. Runs once
// at start-up, before any window exists; later calls do nothing.
void QuelorMakerRegisterNotices();

// The start-up system check with "Settings/OSCheckRequired" as its argument: false when the
// program must not start. Asks through alerts without a parent.
bool QuelorMakerStartUpCheck();

// Sets the main window's exit sequence to the maker's one, with its windows: the postponed like
// survey, the rating menu and the related-programs reminder, each modal. A comment report the user
// submitted is given a short time to reach the maker before the program ends.
void QuelorMakerWireExitSequence();

// Connects every window's help (the Help menu, Help buttons, the info bar's "More Info...") to the
// maker's help pages, opened by the desktop's handler of their addresses.
void QuelorMakerWireHelp();
