// The status bar: the strip at the bottom of a window that shows short texts in up to eight parts
// side by side. It is one painted control (id 800), 30 points high; a part may carry a tooltip, a
// 16-point picture and a command sent when the part is clicked, and two parts may host a progress
// bar (control 801) and a zoom slider (control 802) with its label (control 804).
//
// Windows use it this way: StatusBarInit in their initialisation, StatusBarSetText with part 0,
// and StatusBarLayout first in their layout, continuing with the height it leaves.
// Main thread only.
#pragma once

#include <llib/graphics/lguiimage.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/theme/lpaintcontrol.h>

#include <cstdint>
#include <string>

class LStatusBar;

// The text as it fits on one line of `width` points: whole, or cut with three dots at the end.
std::string LStatusBarFitText(const platform::draw::Font& font, const std::string& text, double width);

inline constexpr int kIdStatusBarProgress = 801;
inline constexpr int kIdStatusBarZoomSlider = 802;
inline constexpr int kIdStatusBarZoomLabel = 804;
inline constexpr int kStatusBarHeightPoints = 30;
inline constexpr int kStatusBarMaxParts = 8;

// The painted control of a status bar.
class LStatusBarPainter : public LPaintControl {
public:
    // The control's own form stays callable beside the painter's.
    using LPaintControl::EvDisplayScaleFactorChanged;
    void EvMouseOut() override;
    void EvMouseMove(int x, int y) override;
    void EvLButtonDown(int, int) override {}
    void EvLButtonUp(int x, int y) override;
    void EvSize() override;
    void EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty) override;
    // Screen readers: each part with a text a label, a part that takes clicks a button.
    std::vector<platform::ui::AccessibleItem> AccessibleItems() const override;
    // The backing scale changed: the font is made again for it.
    void EvDisplayScaleFactorChanged();

    LStatusBar* pStatusBar = nullptr;
    LGuiFont font;
};

class LStatusBar {
public:
    struct Part {
        char text[260] = {0};
        char tooltip[260] = {0};
        std::int32_t width = 2000;  // pixels
        LGuiImage image;
        std::int32_t command = -1;  // -1: a click does nothing
    };

    LStatusBar();
    virtual ~LStatusBar();
    LStatusBar(const LStatusBar&) = delete;
    LStatusBar& operator=(const LStatusBar&) = delete;

    // Creates the bar on a window's content view (the id is always 800).
    void StatusBarInit(NSViewHandle view, int id);
    // A part's text (at most 259 bytes); a part at or beyond the count raises the count.
    // Forgets the window before it goes (its owner calls it while the window is still whole).
    void StatusBarDestroy();
    void StatusBarSetText(const char* text, int part);
    // The number of parts and their right edges in pixels; -1 gives a part what remains.
    void StatusBarSetParts(int count, const int* rightEdges);
    // Places the bar of the view's window at the bottom of width x height (pixels) and takes its
    // height off `height` (not while the bar is hidden). Nothing for a window without a bar.
    static void StatusBarLayout(NSViewHandle view, int& width, int& height);
    // The status bar of a window's content view, or null.
    static LStatusBar* Of(NSViewHandle view);

    void _StatusBarRelayoutControls();
    void LayoutProgressBar();
    void LayoutZoom();
    // Every track-bar change of the window: the zoom slider updates its label and sends the zoom
    // command.
    void OnTrackBarValueChanged(NSViewHandle slider);

    void OnPainterMouseMove(int x, int y);
    void OnPainterMouseOut();
    void OnPainterLButtonUp(int x, int y);

    // The part under a pixel column of the bar, or -1.
    int PartAt(int x) const;
    // The window the bar is on, or null.
    LWindow* StatusBarWindow() const;

    LStatusBarPainter painter;
    NSViewHandle view = nullptr;
    Part parts[kStatusBarMaxParts];
    std::int32_t partCount = 1;
    std::int32_t progressPart = -1;
    std::int32_t progressWidth = -1;
    std::int32_t zoomPart = -1;
    std::int32_t zoomX = 0;
    bool tooltipShown = false;
    bool shown = true;
    std::int32_t zoomCommand = -1;
};
