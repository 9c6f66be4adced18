// The main window's "Check for New Version": reads the maker's version file under a progress
// dialog and says what it found (no information, current with the newsletter offer, or a newer
// version with its information page). Main thread only.
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <functional>

// The main window's menu command.
constexpr int kVCmCheckForNewVersion = 9405;

// Asks a question over `parent`: the title, the text and the button texts (the second may be
// empty); answers 1 for the first button, 2 otherwise. Tests replace it; the default is an alert.
extern std::function<int(NSViewHandle parent, const char* title, const char* text, const char* first,
                         const char* second)>
    gVMakerAskHook;

// After the "current version" answer: the "Follow Tolvik Software Releases" menu; answers 5001
// (Facebook), 5002 (Twitter) or -1 (closed). Tests replace it; the default is the choice dialog.
extern std::function<int(NSViewHandle parent)> gVMakerFollowHook;

void VMakerCheckForVersionUpdate(LWindow& parent);
