/*
 * Ties a background painter to a window's content view and paints on demand. PaintBackgroundInit
 * stores the object's address on the view, where Of finds it again, and queues a first draw.
 * EvPaint then fills the dirty region in solid mode; otherwise it has the bitmap painted again
 * when a repaint is pending or the size in pixels has changed.
 */
#include <llib/ui/lpaintbackground.h>

#include <llib/ui/lcocoaview.h>

const char kPaintBackgroundKey = 0;

LPaintBackground::~LPaintBackground() {
    if (window) PaintBackgroundDestroy(*window);
}

LPaintBackground* LPaintBackground::Of(NSViewHandle contentView) {
    return contentView ? reinterpret_cast<LPaintBackground*>(contentView->GetValue(&kPaintBackgroundKey)) : nullptr;
}

void LPaintBackground::PaintBackgroundInit(LWindow& w) {
    if (!w.hWnd) return;
    window = &w;
    w.hWnd->SetValue(&kPaintBackgroundKey, reinterpret_cast<std::intptr_t>(this));
    Update();
}

void LPaintBackground::PaintBackgroundDestroy(LWindow& w) {
    // The view's value is cleared only while it still names this object, so another painter
    // attached to the same view since then keeps its place.
    if (w.hWnd && Of(w.hWnd) == this) w.hWnd->ClearValue(&kPaintBackgroundKey);
    if (window == &w) window = nullptr;
}

void LPaintBackground::Update() {
    if (!window || !window->hWnd) return;
    repaintPending = true;
    window->hWnd->QueueDraw();
}

void LPaintBackground::SetBackgroundSolidColor(LGuiColor color) {
    mode = kModeSolid;
    solidColor = color;
}

void LPaintBackground::UpdateSizeAndPaint() {
    if (!window || !window->hWnd) return;
    const platform::ui::Rect f = window->hWnd->Frame();
    const double scale = LMacWindow::GetBackingScaleFactor(window->hWnd);
    // Points become pixels rounded to the nearest: 100.3 points at scale 2 give 200.6, and adding
    // 0.5 before the cut gives 201.
    const int w = static_cast<int>(f.w * scale + 0.5), h = static_cast<int>(f.h * scale + 0.5);
    if (!repaintPending && w == width && h == height) return;
    width = w;
    height = h;
    PaintBackgroundBitmap(w, h);
}

void LPaintBackground::EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty) {
    if (!window || !window->hWnd || window->IsDestroying() || !window->IsWindowValid()) return;
    PaintSubBackground(context, dirty);
    repaintPending = false;
}

void LPaintBackground::PaintSubBackground(platform::draw::Context& context, const platform::ui::Rect& region) {
    if (mode == kModeSolid) {
        context.FillRect(region.x, region.y, region.w, region.h,
                         platform::draw::Color{solidColor.Red8() / 255.0, solidColor.Green8() / 255.0,
                                               solidColor.Blue8() / 255.0, 1});
        return;
    }
    UpdateSizeAndPaint();
}
