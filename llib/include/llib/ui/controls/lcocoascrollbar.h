// The stand-alone scroll bar and the stepper arrows of up-down inputs: painted views that draw a
// dark look of their own when their dark look is on.
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <functional>

// A scroll bar that is not part of a scroll view. The window has no creating call for it: code that
// needs one makes it with Create, gives it its id with setID and adds it to the content view.
// Vertical when higher than wide. The knob's place runs from 0 (top or left) to 1, its length is a
// proportion of the bar (0..1); a drag, a press beside the knob (a page), the wheel and the arrow
// keys move it, and every move the user makes sends the window the command stored under
// keyCmdScrollBarChanged (none until the window stores one).
class LCocoaScrollBarImpl {
public:
    static constexpr double kMinKnob = 16;  // the knob's shortest length, in points

    // A new scroll bar view (one reference for the caller).
    static NSViewHandle Create(const platform::ui::Rect& frame, LWindow* window);
    static LCocoaScrollBarImpl* Of(NSViewHandle view);

    // The tag, and from now on the user's moves are reported to the window.
    void setID(int id);

    bool isVertical() const;
    double doubleValue() const { return dValue; }
    void setDoubleValue(double value);  // clamped to 0..1
    double knobProportion() const { return dProportion; }
    void setKnobProportion(double proportion);  // clamped to 0..1
    // True from a press on the knob until the button goes up.
    bool isDragging() const { return bDragging; }
    // Where the knob is now, in the view's points.
    platform::ui::Rect KnobRect() const;

    // Stored for the code that drives the bar; the bar itself does not interpret them.
    int minValue = 0, maxValue = 0, thumbSize = 0;

    LWindow* pWindow = nullptr;
    NSViewHandle view = nullptr;

private:
    void paint(platform::draw::Context& c);
    void mouseButton(const platform::ui::MouseEvent& e);
    void mouseMoved(double x, double y);
    bool key(const platform::ui::KeyEvent& e);
    // A move by the user: the new place, and the command when it changed.
    void userSetValue(double value);
    void scrollBarChanged();
    double travel() const;

    double dValue = 0, dProportion = 0.1;
    bool bTarget = false;
    bool bDragging = false;
    double grabOffset = 0;
};

// The pair of arrows beside an up-down input. It never takes the keyboard focus, so a click leaves
// the typing where it is. A click on the upper half steps up (+1), on the lower half down (-1).
// With the dark look on, the arrow under the pointer and the pressed arrow are lit.
class LCocoaStepperImpl {
public:
    static NSViewHandle Create(const platform::ui::Rect& frame);
    static LCocoaStepperImpl* Of(NSViewHandle view);

    // Called with +1 or -1 on each click of an enabled stepper.
    std::function<void(int)> onStep;

    // The arrow under the pointer and the one held down: +1 up, -1 down, 0 none.
    int hoverPart = 0, pressedPart = 0;
    NSViewHandle view = nullptr;

private:
    void paint(platform::draw::Context& c);
    int partAt(double y) const;
};
