// Bubble tips and plain tips in panels of the library's own: a rounded bubble with an arrow that
// points at a control or a point, or a small box without an arrow. The tip picks where it lies
// around its anchor so that it fits on the main screen, hides itself after 10 seconds, on a mouse
// press in the application and when its parent window stops being the active one.
//
// Desktop points, y growing downwards (the desktop's own direction): "below" an anchor is the
// larger y. Main thread only.
#pragma once

#include <llib/ui/window/ltimer.h>
#include <platform/ui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::draw {
class Canvas;
}
namespace platform::ui {
class TipWindow;
}

// Where the arrow sits on the tip.
enum LBubbleArrowSide : int {
    kArrowNone = 0,
    kArrowTop = 1,
    kArrowTopRight = 2,
    kArrowTopLeft = 3,
    kArrowBottom = 4,
    kArrowBottomRight = 5,
    kArrowBottomLeft = 6,
    kArrowLeft = 7,
    kArrowRight = 8,
};

// Where the tip lies relative to its anchor.
enum LBubblePlace : int {
    kPlaceBelowRight = 0,
    kPlaceBelow = 1,
    kPlaceBelowLeft = 2,
    kPlaceAboveRight = 3,
    kPlaceAbove = 4,
    kPlaceAboveLeft = 5,
    kPlaceRight = 6,
    kPlaceLeft = 7,
};

struct LBubbleSize {
    double w = 0, h = 0;
    bool operator==(const LBubbleSize& o) const { return w == o.w && h == o.h; }
};

// The tip's content: its text laid out at a wrapping width, its size with each arrow side, where
// the text sits and the outline it is drawn with.
class LCocoaTooltipView {
public:
    LCocoaTooltipView() : LCocoaTooltipView(std::string(), false) {}
    LCocoaTooltipView(const std::string& text, bool bubble);

    // False (nothing changes) when the text is the same.
    bool SetText(const std::string& text);
    const std::string& Text() const { return text; }
    // The text's laid-out size at the wrapping width (zero without text).
    LBubbleSize SizeText() const;
    // With the margin on every side.
    LBubbleSize SizeTextContainer() const;
    LBubbleSize GetSizeWithArrow(int side) const;
    LBubbleSize GetSize() const { return GetSizeWithArrow(arrowSide); }
    void SetArrowSide(int side) { arrowSide = side; }
    // Accepted only above twice the margin; the text then wraps at the width less the margins.
    bool SetMaxWidthPts(double width);
    // Accepted when positive: the tip font at the size's integer part over the font size ratio.
    bool SetFontSizePts(double size);
    // Where the text sits inside the view: room is left for the arrow.
    platform::ui::Rect TextFrame() const;
    // The body rectangle of the outline (the text's place, half a point in and a point smaller).
    platform::ui::Rect BodyRect() const;
    // The arrow's three points (tip in the middle); empty without an arrow or for a plain box.
    std::vector<platform::ui::Point> ArrowPoints() const;
    // Draws the tip at the origin of the canvas, in points.
    void Draw(platform::draw::Canvas& canvas) const;

    // Measures text: its laid-out size in points at a wrapping width and font size. Tests put in
    // a fixed one.
    std::function<LBubbleSize(const std::string& text, double wrapWidth, double fontSize)> measure;

    std::string text;
    bool bubble = false;
    int arrowSide = kArrowNone;
    double arrowSize = 0, textMargin = 2, cornerRadius = 0;
    double maxTextWidth = 290;
    double fontSize = 0;  // points; 0: the small system size
};

// The tip's panel.
class LCocoaTooltipImpl : public LTimerHandlerBase {
public:
    LCocoaTooltipImpl() : LCocoaTooltipImpl(std::string(), false) {}
    LCocoaTooltipImpl(const std::string& text, bool bubble);
    ~LCocoaTooltipImpl() override;
    LCocoaTooltipImpl(const LCocoaTooltipImpl&) = delete;
    LCocoaTooltipImpl& operator=(const LCocoaTooltipImpl&) = delete;

    void SetParentWindow(platform::ui::Window* parent);
    // Anchors the tip at a point; a place where it does not fit gives way to the first of places
    // 0 to 5 that fits, else place 0.
    void MoveToScreenPoint(double x, double y);
    // Anchors the tip at a screen pixel.
    void MoveToScreenPixel(int x, int y);
    // Points the tip at a control: below it, else above, left, right; else at its centre.
    void MoveToControl(const platform::ui::View* control);
    void MoveToRect(const platform::ui::Rect& screenRect);
    void MoveToPointAtControl(double x, double y, const platform::ui::View* control);
    void SetTooltipPlace(int place) { tooltipPlace = place; }
    void UpdateTooltip();
    static int GetArrowSideFor(int place);
    // The tip's rectangle for a place at the anchor, at a size.
    static platform::ui::Rect OffsetTooltipRect(int place, double x, double y, const LBubbleSize& size);
    bool IsTooltipFit() const;
    void SetText(const std::string& text);
    const std::string& Text() const { return text; }
    void Show();
    void Hide();
    bool IsShown() const { return shown; }
    void SetMaxWidthPts(double width) { view.SetMaxWidthPts(width); }
    void SetFontSizePts(double size) { view.SetFontSizePts(size); }
    void InvalidateTimer();
    // The tip's frame as last placed (desktop points).
    const platform::ui::Rect& Frame() const { return frame; }

    void EvTimer(int id) override;
    // A mouse button went down anywhere in the application.
    void EvMouseDown() { Hide(); }

    // ---- What a test stands in for
    // The main screen's frame.
    virtual platform::ui::Rect MainScreen() const;
    // A tip is shown only over a visible parent, and not while another window than its parent
    // runs modally (unless the parent floats).
    virtual bool CanShow() const;
    // Puts the panel on the screen at the frame, or takes it off.
    virtual void PanelShow(const platform::ui::Rect& frame);
    virtual void PanelHide();

    static constexpr unsigned kHideAfterMs = 10000;
    static constexpr int kTimerHide = 1;

    LCocoaTooltipView view;
    std::string text;
    bool bubble = false;
    const platform::ui::View* control = nullptr;
    double anchorX = 0, anchorY = 0;
    int tooltipPlace = kPlaceBelowRight;
    platform::ui::Window* parent = nullptr;
    bool shown = true;  // as created, before the first hide
    bool timerRunning = false;
    platform::ui::Rect frame;

    // The toolkit's tip window (null until first shown).
    platform::ui::TipWindow* Panel() const { return panel.get(); }

private:
    void Placed();
    std::shared_ptr<platform::ui::TipWindow> panel;
    int mouseMonitor = 0;  // the application's mouse-down monitor while shown
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
