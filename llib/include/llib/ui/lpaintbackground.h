// A painted window background: a painter bound to a window's content view, which then paints its
// whole bounds through it instead of showing the window's own background. The painter keeps the
// content's size in pixels so that a background drawn once for a size (a picture, a gradient) is
// drawn again only when the size changes or an update asks for it.
#pragma once

#include <llib/ui/lguicolor.h>
#include <llib/ui/lmacwindow.h>
#include <platform/draw.h>

// The key under which a content view holds its background painter.
extern const char kPaintBackgroundKey;

class LPaintBackground {
public:
    LPaintBackground() = default;
    LPaintBackground(const LPaintBackground&) = delete;
    LPaintBackground& operator=(const LPaintBackground&) = delete;
    // Unbinds itself when still bound.
    virtual ~LPaintBackground();

    // Binds to the window's content view and repaints it; unbinding forgets the window.
    void PaintBackgroundInit(LWindow& window);
    void PaintBackgroundDestroy(LWindow& window);
    // The painter bound to a content view, or null.
    static LPaintBackground* Of(NSViewHandle contentView);

    // Marks the background for drawing again and the content view for painting.
    void Update();
    // A solid colour (mode 1); no repaint.
    void SetBackgroundSolidColor(LGuiColor color);

    // Takes the content view's size in pixels; when it changed or a redraw is pending, stores it
    // and draws the size-bound background again (PaintBackgroundBitmap).
    void UpdateSizeAndPaint();
    // Paints the dirty part of the content view (points of the view).
    void EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty);

    enum Mode { kModeNone = 0, kModeSolid = 1 };
    int mode = kModeNone;
    LGuiColor solidColor;
    LWindow* window = nullptr;
    bool repaintPending = false;
    int width = 0, height = 0;  // pixels the size-bound background was drawn for

protected:
    // Draws the background that depends on the size (pictures, gradients, the derived class's own).
    virtual void PaintBackgroundBitmap(int widthPixels, int heightPixels) {}
    // Fills the region by the mode; the base fills a solid colour and draws nothing otherwise.
    virtual void PaintSubBackground(platform::draw::Context& context, const platform::ui::Rect& region);
};
