// Painted window backgrounds: the modes, the cached picture and the paint entry.
#include <llib/ui/theme/lpaintbackground.h>

#include <llib/ui/window/lcocoaview.h>

#include <algorithm>
#include <cmath>

// Only the address counts: it is the key under which a window's content view keeps the pointer to
// its LPaintBackground.
const char kPaintBackgroundKey = 0;

namespace {

LGuiColorAlpha Opaque(LGuiColor c) { return LGuiColorAlpha::FromRGBA8(c.Red8(), c.Green8(), c.Blue8(), 255); }

}  // namespace

// Takes the pointer out of the view, so that Of cannot hand out an object that is gone.
LPaintBackground::~LPaintBackground() {
    if (window) PaintBackgroundDestroy(*window);
}

LPaintBackground* LPaintBackground::Of(NSViewHandle contentView) {
    return contentView ? reinterpret_cast<LPaintBackground*>(contentView->GetValue(&kPaintBackgroundKey)) : nullptr;
}

// The view gets a plain pointer and does not own this object. Without a native view nothing is
// bound, and the later calls to Update and EvPaint then do nothing.
void LPaintBackground::PaintBackgroundInit(LWindow& w) {
    if (!w.hWnd) return;
    window = &w;
    w.hWnd->SetValue(&kPaintBackgroundKey, reinterpret_cast<std::intptr_t>(this));
    Update();
}

void LPaintBackground::PaintBackgroundDestroy(LWindow& w) {
    // The entry is cleared only while it still points here; a background bound to the same window
    // later keeps its own.
    if (w.hWnd && Of(w.hWnd) == this) w.hWnd->ClearValue(&kPaintBackgroundKey);
    if (window == &w) window = nullptr;
}

void LPaintBackground::Update() {
    if (!window || !window->hWnd) return;
    // Marks the cached picture as stale even if the size stays the same. UpdateSizeAndPaint reads
    // the flag and EvPaint clears it once the pass is done.
    repaintPending = true;
    window->hWnd->QueueDraw();
}

// Asks for no repaint, unlike SetBackgroundParentWindowColour: the caller has to call Update for
// the new colour to show at once.
void LPaintBackground::SetBackgroundSolidColor(LGuiColor color) {
    mode = kModeSolid;
    solidColor = color;
}

// The gradient is painted from the cached picture, so after this call Update is needed; otherwise
// the old picture is copied until the size changes.
void LPaintBackground::SetBackgroundGradientHorizontal(LGuiColor start, LGuiColor end) {
    mode = kModeGradientHorizontal;
    gradientStart = start;
    gradientEnd = end;
}

void LPaintBackground::SetBackgroundParentWindowColour() {
    mode = kModeParentWindowColor;
    Update();
}

void LPaintBackground::UpdateSizeAndPaint() {
    if (!window || !window->hWnd) return;
    const platform::ui::Rect f = window->hWnd->Frame();
    const double scale = LMacWindow::GetBackingScaleFactor(window->hWnd);
    // Sizes are in backing pixels, rounded to the nearest: a width of 100.3 at scale 2 is 200.6
    // and becomes 201.
    const int w = static_cast<int>(f.w * scale + 0.5), h = static_cast<int>(f.h * scale + 0.5);
    if (!repaintPending && w == width && h == height) return;
    width = w;
    height = h;
    PaintBackgroundBitmap(w, h);
}

void LPaintBackground::EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty) {
    // Returns before the flag is cleared, so a repaint that was asked for stays pending.
    if (!window || !window->hWnd || window->IsDestroying() || !window->IsWindowValid()) return;
    PaintSubBackground(context, dirty);
    repaintPending = false;
}

void LPaintBackground::PaintSubBackground(platform::draw::Context& context, const platform::ui::Rect& dirty) {
    const double scale = LMacWindow::GetBackingScaleFactor(window ? window->hWnd : nullptr);
    LPaintContext ctx(context.Native());
    ctx.canvas.Save();
    platform::ui::Rect r = dirty;
    if (scale > 1.0) {
        // From here on one unit is one backing pixel.
        ctx.canvas.Scale(1 / scale, 1 / scale);
        // The area stays the same on screen: at scale 2 a dirty rectangle of 10, 10, 50, 20
        // becomes 20, 20, 100, 40 while the canvas is scaled by a half.
        r = platform::ui::Rect{r.x * scale, r.y * scale, r.w * scale, r.h * scale};
    }
    ctx.backingScale = static_cast<int>(scale);
    ctx.paintRegion = {r.x, r.y, r.w, r.h};
    // Taken after the scaling, so the base transform already counts in backing pixels.
    ctx.baseTransform = ctx.canvas.GetMatrix();
    PaintSubBackground(ctx);
    ctx.canvas.Restore();
}

LGuiColor LPaintBackground::WindowColor() const {
    if (!window || !window->pCocoaWindow) return LGuiColor{};
    const platform::draw::Color c = window->pCocoaWindow->BackgroundColor();
    // Clamped first, so that a component outside 0 to 1 cannot leave the range of a byte, then
    // truncated: 0.5 gives 127.
    const auto channel = [](double v) { return static_cast<unsigned>(std::clamp(v, 0.0, 1.0) * 255); };
    return LGuiColor::FromRGB8(channel(c.r), channel(c.g), channel(c.b));
}

void LPaintBackground::FillGradient(LPaintContext& ctx, float x, float y, float w, float h) const {
    // Every mode other than horizontal is drawn from top to bottom, so callers check that the mode
    // is a gradient before they call.
    const bool horizontal = mode == kModeGradientHorizontal;
    LGuiBrushGradientLinear gradient({x, y}, {horizontal ? x + w : x, horizontal ? y : y + h});
    gradient.Add(Opaque(gradientStart), 0);
    gradient.Add(Opaque(gradientEnd), 1);
    const bool aa = ctx.canvas.Antialias();
    // Antialiasing is off for the fill only; the canvas gets its former setting back afterwards.
    ctx.canvas.SetAntialias(false);
    LPaintSurface::FillRect(ctx, gradient, x, y, w, h);
    ctx.canvas.SetAntialias(aa);
}

void LPaintBackground::CopyCached(LPaintContext& ctx) const {
    const auto pixels = cached.PixelsFor(1.0);
    if (!pixels) return;
    LRectangle r;
    ctx.GetPaintRegion(r);
    ctx.canvas.Save();
    // The identity matrix puts the picture's first pixel at the canvas origin, not at the corner
    // of the region. A partial repaint at 20, 20 therefore copies the picture from 20, 20 and
    // joins up with what is already there.
    ctx.canvas.SetTextureSource(*pixels, platform::draw::Matrix{});
    ctx.canvas.NewPath();
    ctx.canvas.Rectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
    ctx.canvas.Fill(platform::draw::FillRule::kWinding);
    ctx.canvas.Restore();
}

void LPaintBackground::PaintSubBackground(LPaintContext& ctx) {
    LRectangle r;
    ctx.GetPaintRegion(r);
    const float x = static_cast<float>(r.left), y = static_cast<float>(r.top);
    const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    // Plain colours and the brush are painted straight into the region. Pictures and gradients go
    // through the cache, which depends on the size of the whole view and not on the dirty part.
    switch (mode) {
        case kModeParentWindowColor:
            if (window) LPaintSurface::FillRect(ctx, LGuiSolidBrush(WindowColor(), 255), x, y, w, h);
            return;
        case kModeBrush:
            LPaintSurface::FillRect(ctx, brush, x, y, w, h);
            return;
        case kModeSolid:
            LPaintSurface::FillRect(ctx, LGuiSolidBrush(solidColor, 255), x, y, w, h);
            return;
        default:
            // Must come before the copy: it redraws the cached picture if the size has changed or
            // an update is pending.
            UpdateSizeAndPaint();
            CopyCached(ctx);
    }
}

void LPaintBackground::PaintBackgroundBitmap(int w, int h) {
    // The solid and brush modes are painted directly by PaintSubBackground and need no picture.
    if (w < 1 || h < 1 || mode == kModeSolid || mode == kModeBrush) return;
    LImagePainter painter(cached);
    if (!painter.CreateContext(w, h)) return;
    LPaintContext& ctx = *painter.Context();
    if (mode == kModePicture) {
        // The picture is stretched to the full size, whatever its proportions. Without one,
        // nothing is drawn into the new bitmap.
        if (picture && picture->HasImage())
            LPaintSurface::DrawImage(ctx, *picture, 0, 0, static_cast<float>(w), static_cast<float>(h), 1.0f);
    } else if (mode == kModeGradientHorizontal || mode == kModeGradientVertical) {
        FillGradient(ctx, 0, 0, static_cast<float>(w), static_cast<float>(h));
    }
}

// Every mode goes into the bitmap here, solid and brush included, because the custom drawing has
// to lie on top of it.
void LPaintBackgroundCustom::PaintBackgroundBitmap(int w, int h) {
    if (w < 1 || h < 1) return;
    LImagePainter painter(cached);
    if (!painter.CreateContext(w, h)) return;
    PaintCustomBackgroundMain(*painter.Context(), w, h);
}

void LPaintBackgroundCustom::PaintCustomBackgroundMain(LPaintContext& ctx, int w, int h) {
    LRectangle r;
    ctx.GetPaintRegion(r);
    const float x = static_cast<float>(r.left), y = static_cast<float>(r.top);
    const float rw = static_cast<float>(r.right - r.left), rh = static_cast<float>(r.bottom - r.top);
    switch (mode) {
        case kModeSolid: LPaintSurface::FillRect(ctx, LGuiSolidBrush(solidColor, 255), x, y, rw, rh); break;
        case kModeBrush: LPaintSurface::FillRect(ctx, brush, x, y, rw, rh); break;
        case kModePicture:
            if (picture && picture->HasImage())
                LPaintSurface::DrawImage(ctx, *picture, 0, 0, static_cast<float>(w), static_cast<float>(h), 1.0f);
            break;
        case kModeGradientHorizontal:
        case kModeGradientVertical: FillGradient(ctx, x, y, rw, rh); break;
        case kModeParentWindowColor:
            if (window) LPaintSurface::FillRect(ctx, LGuiSolidBrush(WindowColor(), 255), x, y, rw, rh);
            break;
        default: break;
    }
    // Comes last, so that the custom drawing covers the background of the chosen mode.
    PaintBackground(ctx);
}

// Every mode is served from the cache, so the custom drawing runs only after an Update or a change
// of size, not at each paint.
void LPaintBackgroundCustom::PaintSubBackground(LPaintContext& ctx) {
    UpdateSizeAndPaint();
    CopyCached(ctx);
}
