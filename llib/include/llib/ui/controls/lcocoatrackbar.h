// Track bars (a horizontal or vertical slider with tick marks, optionally showing its value in a
// tip while dragged) and the volume slider built on one (a low-volume icon, the slider and a
// high-volume icon in a row), with LVolumeSlider, which maps the slider's levels 0..100 to a
// decibel range.
//
// The track bar is painted by the library, so that where the knob sits for a value is the same on
// every theme: the knob (kKnob points wide) travels from x kKnob/2 to width - kKnob/2, and a
// pointer at x stands for min + (x - kKnob/2) / (width - kKnob) × (max - min). One notch of the
// wheel (or one arrow key) moves the value by WheelStep() = max(1, round((max - min) / 20)).
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <memory>

class LCocoaSliderCellImpl {
public:
    // The value tip: a bubble under the knob while the knob is dragged.
    std::shared_ptr<platform::ui::TipWindow> sliderValueTooltip;
    bool bTracking = false;
    platform::ui::Rect knobBounds;  // where the knob was last drawn, in the control's points
};

class LCocoaTrackBarImpl {
public:
    static constexpr double kKnob = 16;
    static constexpr int kTickMarks = 10;

    // A new track bar view (one reference for the caller) of `window` at the frame (points).
    static NSViewHandle Create(const platform::ui::Rect& frame, LWindow* window);
    static LCocoaTrackBarImpl* Of(NSViewHandle view);

    void setID(int id) { view->SetTag(id); }
    bool isVertical() const;
    void setRange(double min, double max);
    // Sets the value (clamped to the range), without a command.
    void setValue(double value);
    double value() const { return dValue; }
    double WheelStep() const;
    // The value a pointer at (x, y) of the control stands for.
    double ValueAt(double x, double y) const;
    platform::ui::Rect KnobRect() const;
    int ShownTickMarks() const;
    void setNumberOfTickMarks(int n) { tickMarks = n; }

    LWindow* pWindow = nullptr;
    bool showToolTip = false;
    double dMin = 0, dMax = 100, dValue = 0;
    int tickMarks = kTickMarks;
    LCocoaSliderCellImpl cell;
    NSViewHandle view = nullptr;

private:
    void paint(platform::draw::Context& context);
    void mouseButton(const platform::ui::MouseEvent& e);
    void mouseMoved(double x, double y);
    bool key(const platform::ui::KeyEvent& e);
    void wheel(double dx, double dy);
    // A value changed by the user: the tip follows and the change command goes out.
    void userSetValue(double value);
    void trackBarChanged();
    void updateToolTip();
    double grabOffset = 0;
};

class LCocoaVolumeSliderImpl {
public:
    static constexpr double kIcon = 23, kGap = 5;

    static NSViewHandle Create(const platform::ui::Rect& frame);
    static LCocoaVolumeSliderImpl* Of(NSViewHandle view);

    // Fills the container: the icons of the two image resources and the slider between them.
    void initializeControl(LWindow* window, int iconVolMin, int iconVolMax);
    void setLevel(int level);
    int level() const;
    void setMinLevel(int level);
    void setMaxLevel(int level);
    int minLevel() const;
    int maxLevel() const;
    void setEnabled(bool enabled);
    int minimumWidthPoints() const { return static_cast<int>(2 * kIcon); }
    // Lays the content out for the container's frame.
    void layout();

    NSViewHandle slider = nullptr;
    NSViewHandle viewVolMin = nullptr;
    NSViewHandle viewVolMax = nullptr;
    LWindow* pWindow = nullptr;
    NSViewHandle view = nullptr;
};

class LVolumeSlider {
public:
    void Init(LWindow& window, int id, bool alternative);
    // Decibels to a level of 0..100 and back, over the range set.
    int LevelFromDB(int decibels) const;
    int DBFromLevel(int level) const;
    void SetDB(int decibels);
    int GetDB() const;
    void SetRange(signed char min, signed char max);

    signed char maxDB = 0;
    signed char minDB = -48;
    int spanDB = 48;
    LWindow* pWindow = nullptr;
    NSViewHandle pView = nullptr;
};
