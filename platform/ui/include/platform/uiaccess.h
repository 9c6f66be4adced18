// What assistive technology (screen readers, the accessibility tree that test drivers read) is told
// about a view the library paints itself. A painted view is a bare drawing surface to the toolkit;
// with a role, a name and a value it reads as the control it shows.
//
// The description lives in an element of its own laid over the whole view: it takes no pointer or
// keyboard events and draws nothing, so the view behaves and looks exactly as before.
//
// Main thread only, like the rest of the window stand-in.
#pragma once

#include <platform/ui.h>

#include <functional>
#include <string>

namespace platform::ui {

enum class AccessibleRole {
    Slider,  // a value in a range, moved by dragging
    Label,   // text the view shows (its name)
};

// Describes the painted view `view` as a control of `role` named `name`. For a slider, `value`
// answers its current value whenever it is asked, within [minimum, maximum]. Calling it again
// replaces the description; it goes with the view.
void SetAccessibleControl(View* view, AccessibleRole role, const std::string& name,
                          std::function<double()> value = {}, double minimum = 0, double maximum = 0);

// Names a control whose look carries no text (a button showing only a picture) for screen readers.
void SetAccessibleName(View* view, const std::string& name);

// The name given with SetAccessibleControl, empty for a view without one.
std::string AccessibleName(const View* view);

}  // namespace platform::ui
