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
#include <vector>

namespace platform::ui {

enum class AccessibleRole {
    Slider,        // a value in a range, moved by dragging
    Label,         // text the view shows (its name)
    PushButton,    // a command
    ToggleButton,  // a command that stays pressed until pressed again
    Link,          // text that opens something when pressed
    Menu,          // a title of a menu bar, opening its menu when pressed
    PageTab,       // one tab of a row of tabs; pressed: the tab shown
    // What a painted view holding several controls is:
    MenuBar,
    ToolBar,
    StatusBar,
    InfoBar,
};

// One control of a painted view that holds several, as a screen reader knows it.
struct AccessibleItem {
    AccessibleRole role = AccessibleRole::PushButton;
    std::string name;
    std::string description;  // its tool tip
    Rect frame;               // in the view, in points
    bool enabled = true;
    bool pressed = false;  // a toggle button held down, the tab shown
    // What pressing it does (a click on it); none: it cannot be pressed. Run from the main loop
    // after the reader's request has been answered, and only while the view still lists the control.
    std::function<void()> press;
    std::function<double()> value;  // a slider's value, within [minimum, maximum]
    double minimum = 0, maximum = 0;
};

// Describes the painted view `view` as a control of `role` named `name`. For a slider, `value`
// answers its current value whenever it is asked, within [minimum, maximum]. Calling it again
// replaces the description; it goes with the view.
void SetAccessibleControl(View* view, AccessibleRole role, const std::string& name,
                          std::function<double()> value = {}, double minimum = 0, double maximum = 0);

// Describes the painted view `view` as a container of `role` named `name` whose controls `items`
// lists as they are at the time of asking. The list is asked again after every redraw the view
// queues (every change of what it shows queues one) and readers hear what changed: controls come
// and go, names, and the pressed and enabled states. `items` is asked only while a reader reads
// the view.
void SetAccessibleChildren(View* view, AccessibleRole role, const std::string& name,
                           std::function<std::vector<AccessibleItem>()> items);
// The view's controls are gone (its painter goes before it): readers hear of each, and the list
// given above is never asked again.
void ForgetAccessibleChildren(View* view);

// Names a control whose look carries no text (a button showing only a picture) for screen readers.
void SetAccessibleName(View* view, const std::string& name);

// The name given with SetAccessibleControl, empty for a view without one.
std::string AccessibleName(const View* view);

}  // namespace platform::ui
