// Window-layer notifications that other parts of the program observe, and the application's main
// window.
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <functional>

// "LMacWindowDestroyNotification": posted with the window's handle when a window is destroyed.
inline constexpr const char* kLMacWindowDestroyNotification = "LMacWindowDestroyNotification";
using LMacWindowObserverId = unsigned long;
LMacWindowObserverId LMacWindowDestroyNotificationAddObserver(std::function<void(NSViewHandle)> observer);
void LMacWindowDestroyNotificationRemoveObserver(LMacWindowObserverId id);
void LMacWindowDestroyNotificationPost(NSViewHandle handle);

// The application's main window (set by the main-window base); null when there is none.
void LMacWindowSetMainWindow(LMacWindow* window);
LMacWindow* LMacWindowMainWindow();

// Whether a view is in a window's view hierarchy (has a superview or is a content view).
bool LViewIsInHierarchy(NSViewHandle view);

// The frame of `view` in the coordinates of `content`, a window's content view (a top-level
// window's, or an embedded window's that lies somewhere inside its host): points, origin top-left.
platform::ui::Rect LViewFrameInContent(NSViewHandle view, NSViewHandle content);
