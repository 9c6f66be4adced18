// A painted window background: a painter bound to a window's content view, which then paints its
// whole bounds through it instead of showing the window's own background: a solid colour, a
// brush, a picture, a horizontal or vertical gradient, the window's own background colour, or (in
// LPaintBackgroundCustom) what the dialog draws over one of these. Pictures, gradients and custom
// backgrounds are drawn once per pixel size into a cached picture, and each paint copies only the
// dirty part of it; solid colours and brushes are filled directly.
#pragma once

#include <llib/graphics/lguiimage.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/ui/window/lguicolor.h>
#include <llib/ui/window/lmacwindow.h>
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
    // A solid colour (mode 1), a horizontal gradient from the left colour to the right one
    // (mode 4): no repaint. The window's background colour (mode 6), repainted.
    void SetBackgroundSolidColor(LGuiColor color);
    void SetBackgroundGradientHorizontal(LGuiColor start, LGuiColor end);
    void SetBackgroundParentWindowColour();

    // Takes the content view's size in pixels; when it changed or a redraw is pending, stores it
    // and draws the size-bound background again (PaintBackgroundBitmap).
    void UpdateSizeAndPaint();
    // Paints the dirty part of the content view (points of the view).
    void EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty);

    enum Mode {
        kModeNone = 0,
        kModeSolid = 1,
        kModeBrush = 2,
        kModePicture = 3,
        kModeGradientHorizontal = 4,
        kModeGradientVertical = 5,
        kModeParentWindowColor = 6,
    };
    LGuiImage cached;                 // the size-bound background, pixels of the content view
    LGuiImage* picture = nullptr;     // mode 3; owned by the derived class
    LGuiSolidBrush brush{LGuiColor{}, 255};  // mode 2
    LGuiColor solidColor;             // mode 1
    int mode = kModeNone;
    LGuiColor gradientStart, gradientEnd;  // modes 4 and 5: left or top, right or bottom
    LWindow* window = nullptr;
    bool repaintPending = false;
    int width = 0, height = 0;  // pixels the cached picture was drawn for

protected:
    // Draws the background that depends on the size into the cached picture.
    virtual void PaintBackgroundBitmap(int widthPixels, int heightPixels);
    // Paints the dirty region (points of the content view); by default through a paint context
    // in pixels (below).
    virtual void PaintSubBackground(platform::draw::Context& context, const platform::ui::Rect& region);
    // Fills the context's paint region (pixels) by the mode, or copies it from the cached picture.
    virtual void PaintSubBackground(LPaintContext& ctx);
    // The region of the cached picture to the same region of the window.
    void CopyCached(LPaintContext& ctx) const;
    // The window's background colour; black without a window.
    LGuiColor WindowColor() const;
    // The two-colour gradient of modes 4 and 5 over a rectangle.
    void FillGradient(LPaintContext& ctx, float x, float y, float w, float h) const;
};

// A background the dialog draws itself, over the mode's fill, into the cached picture.
class LPaintBackgroundCustom : public LPaintBackground {
protected:
    void PaintBackgroundBitmap(int widthPixels, int heightPixels) override;
    using LPaintBackground::PaintSubBackground;
    void PaintSubBackground(LPaintContext& ctx) override;
    // Fills by the mode, then calls PaintBackground.
    void PaintCustomBackgroundMain(LPaintContext& ctx, int widthPixels, int heightPixels);
    virtual void PaintBackground(LPaintContext& ctx) {}
};
