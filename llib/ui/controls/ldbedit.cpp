// The dB edit: geometry, painting, dragging and the wheel.
#include <llib/ui/controls/ldbedit.h>

#include <llib/ui/window/lguicursor.h>
#include <llib/ui/window/lmacwindow.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

using platform::draw::Color;
using platform::ui::Rect;
using platform::ui::View;

// Shows a level in whole dB as a coloured bar with a handle and changes it by dragging or by the
// wheel. Range, level and command sit on the view under the addresses of these keys, whose zero
// values mean nothing; the getters read them back each time and give 0 without a view. Mouse and
// wheel both go through SetLevel, which clamps to the range and asks for a repaint. Painting
// records iHandle, and EvMouseMove uses it for its hit test.
const char kLDBEditKey = 0;
const char kLDBEditDestroyerKey = 0;
const char kLDBEditDraggingCommandKey = 0;
const char kLDBEditMinValueKey = 0;
const char kLDBEditMaxValueKey = 0;
const char kLDBEditValueKey = 0;

namespace {

constexpr int kDefaultMin = -36;
constexpr int kDefaultMax = 12;

Color Rgb(int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0, 1}; }

// Keeps to what a signed char can hold, with the same reach on both sides of 0.
int ClampLevel(long v) { return static_cast<int>(std::clamp<long>(v, -127, 127)); }

// Below the range gives its minimum, above it its maximum.
int ClampToRange(long v, int min, int max) {
    // Unlike std::clamp, this has a defined result even when min is greater than max.
    if (v < min) return min;
    if (v > max) return max;
    return static_cast<int>(v);
}

}  // namespace

// The returned pointer belongs to the view, through the destroyer stored on it, so callers must
// not delete it. Null means that the control has no paint view.
LDBEdit* LDBEdit::DBEditInit(LWindow& window, int id) {
    auto* edit = new LDBEdit;
    edit->Init(window, id);
    View* view = edit->GetPaintView();
    if (!view) {
        // No destroyer holds the edit yet, so it has to be deleted by hand.
        delete edit;
        return nullptr;
    }
    view->SetValue(&kLDBEditKey, reinterpret_cast<std::intptr_t>(edit));
    // A dB edit made before for this view goes with its destroyer.
    view->SetObject(&kLDBEditDestroyerKey, std::make_shared<LDBEditDestroyer>(edit));
    edit->SetRange(kDefaultMin, kDefaultMax);
    // The control's own id is the command sent while dragging, until another value is stored; -1
    // sends none.
    view->SetValue(&kLDBEditDraggingCommandKey, id);
    edit->font.CreateFromDialog(window.hWnd, -2, false, false);
    // Rounded to the nearest whole size; EvPaint divides by the same ratio to get back.
    edit->iFontSize = static_cast<int>(edit->font.font.size * LMacFontSizeGetRatio() + 0.5f);
    edit->Update();
    return edit;
}

// The stored level is not moved here; it is fitted to the new range by the next SetLevel.
void LDBEdit::SetRange(const LdB<signed char>& min, const LdB<signed char>& max) {
    View* view = GetPaintView();
    if (!view) return;
    view->SetValue(&kLDBEditMinValueKey, min.GetValue());
    view->SetValue(&kLDBEditMaxValueKey, max.GetValue());
    Update();
}

void LDBEdit::SetLevel(const LdB<signed char>& level) {
    View* view = GetPaintView();
    if (!view) return;
    view->SetValue(&kLDBEditValueKey, ClampToRange(level.GetValue(), Min(), Max()));
    Update();
}

int LDBEdit::Level() const {
    View* view = GetPaintView();
    return view ? static_cast<int>(view->GetValue(&kLDBEditValueKey)) : 0;
}

int LDBEdit::Min() const {
    View* view = GetPaintView();
    return view ? static_cast<int>(view->GetValue(&kLDBEditMinValueKey)) : 0;
}

int LDBEdit::Max() const {
    View* view = GetPaintView();
    return view ? static_cast<int>(view->GetValue(&kLDBEditMaxValueKey)) : 0;
}

std::string LDBEdit::LevelText(int level) {
    char text[16];
    // The clamp bounds the text: the longest is "-127dB", well within the buffer.
    std::snprintf(text, sizeof text, "%ddB", ClampLevel(level));
    return text;
}

// Never below 1, so the divisions by it while painting are defined.
double LDBEdit::Scale() const { return std::max(1.0, LMacWindow::GetBackingScaleFactor(GetPaintView())); }

// ---------------------------------------------------------------------------------------------
// Painting, in the view's pixels

void LDBEdit::EvPaint(platform::draw::Context& context, const Rect& dirty) {
    View* view = GetPaintView();
    LWindow* window = GetWindow();
    if (!view || !window || !window->IsWindowValid()) return;
    const double s = Scale();
    const Rect frame = view->Frame();
    const int min = Min(), max = Max();
    const int range = max - min;

    const int b = static_cast<int>(2 * s);
    const int bh = static_cast<int>((frame.h - 4) * s + 0.5);
    // Ten points narrower than the view, which leaves room for the handle, 8 points wide, and a
    // small margin.
    const int track = static_cast<int>((frame.w - 10) * s + 0.5);
    // An empty range has no pixels per dB to speak of: everything sits at the start.
    const float perDB = range > 0 ? std::max(1.0f, static_cast<float>(track) / static_cast<float>(range)) : 1.0f;
    const int handleWidth = static_cast<int>(8 * s);

    // The geometry is worked out in whole pixels and divided by the scale only here.
    auto fill = [&](int x, int y, int w, int h, const Color& c) { context.FillRect(x / s, y / s, w / s, h / s, c); };

    const bool dim = bDimWhenDisabled && !IsEnabled();
    // No return may come between this and EndLayer, or the layer stays open.
    if (dim) context.BeginLayer();

    // 1. Background.
    context.FillRect(dirty.x, dirty.y, dirty.w, dirty.h, Rgb(167, 174, 166));

    // 2. The bar: green from the minimum up to 0 dB, red above.
    const int v = Level();
    const Color darkGreen = Rgb(102, 153, 51), lightGreen = Rgb(153, 204, 102);
    const Color darkRed = Rgb(135, 10, 22), lightRed = Rgb(192, 0, 85);
    // With the default range in a view 106 wide at scale 1, track is 96, perDB is 2 and 0 dB lies
    // at 72.
    const int zero = static_cast<int>(-min * perDB);
    int g = b;
    if (v < 1 && v > min) {
        // The level is 0 or negative here, so the product shortens the bar: -6 gives 72 - 12 = 60,
        // and the border moves the handle to 62.
        g = zero + static_cast<int>(v * perDB);
        fill(b, b, g, bh, darkGreen);
        fill(2 * b, 2 * b, g - b, bh - 2 * b, lightGreen);
        g += b;
    } else if (v >= 1) {
        // At +6 red is 12, and the handle goes to 72 + 12 = 84.
        const int red = static_cast<int>(v * perDB);
        fill(b, b, zero, bh, darkGreen);
        fill(2 * b, 2 * b, zero - 2 * b, bh - 2 * b, lightGreen);
        fill(zero, b, red + b, bh, darkRed);
        fill(b + zero, 2 * b, red - 3 * b, bh - 2 * b, lightRed);
        g = red + zero;
    }

    // 3. The handle, remembered for hit testing.
    iHandle = std::min(track, g);
    fill(iHandle, b, handleWidth, bh, Rgb(0, 150, 255));
    fill(b + iHandle, 2 * b, handleWidth - 2 * b, bh - 2 * b, Rgb(118, 214, 255));

    // 4. The level as text, in the system font at the recorded size.
    platform::draw::Font f = font.IsValid() ? font.font : platform::draw::SystemFont();
    if (iFontSize > 0) f.size = iFontSize / LMacFontSizeGetRatio();
    f.family.clear();
    f.size /= s;
    const int tx = b + static_cast<int>(window->fCharWidthPixels * 2 + 0.5f);
    const int ty = bh / 4;
    context.DrawText(tx / s, ty / s, f, LevelText(v), Color{0, 0, 0, 1});

    if (dim) context.EndLayer(0.5);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void LDBEdit::EvMouseMove(int x, int y) {
    View* view = GetPaintView();
    if (!view || !IsEnabled()) return;
    const double s = Scale();
    if (!bDragging) {
        // Without a drag the mouse only changes the cursor, and the level stays.
        if (iHandle >= 1 && iHandle <= x && x < iHandle + static_cast<int>(8 * s))
            LGuiCursor::SetOpenHand();
        else
            LGuiCursor::Restore();
        return;
    }
    const int min = Min(), max = Max();
    // At least 1, because the rounding below divides by it.
    const long full = std::max(1L, static_cast<long>((view->Frame().w - 4) * s + 0.5));
    long a = static_cast<long>(x - static_cast<int>(2 * s)) * (max - min);
    // Integer division cuts towards zero, so each sign gets its own half for rounding to the
    // nearest. In a view 104 wide at scale 1, full is 100: x 52 over a range of 48 gives 2400,
    // then 24, and from -36 the level becomes -12.
    a = a < 0 ? (a - full / 2) / full : (a + full / 2) / full;
    const int level = ClampLevel(a < 1 ? min : std::min<long>(min + a, max));
    SetLevel(static_cast<signed char>(level));
    Update();
    // The window's command runs at once; it may close the window, so the view is held meanwhile.
    view->Retain();
    LWindow* window = GetWindow();
    if (view->HasValue(&kLDBEditDraggingCommandKey) && window && window->IsWindowValid()) {
        const int command = static_cast<int>(view->GetValue(&kLDBEditDraggingCommandKey));
        // Sent on every move of a drag, whether or not the level changed.
        if (command != -1) window->Command(command, 0);
    }
    LGuiCursor::SetPointingHand();
    view->Release();
}

void LDBEdit::EvLButtonDown(int x, int y) {
    if (!GetPaintView() || !IsEnabled()) return;
    // Set before the call to EvMouseMove, so that the press itself already moves the level.
    bDragging = true;
    SetCapture();
    EvMouseMove(x, y);
}

void LDBEdit::EvLButtonUp(int x, int y) {
    bDragging = false;
    if (View* view = GetPaintView()) {
            const double s = Scale();
        const Rect f = view->Frame();
        const int w = static_cast<int>(f.w * s + 0.5), h = static_cast<int>(f.h * s + 0.5);
        if (x < 0 || y < 0 || x > w || y > h)
            LGuiCursor::Restore();
        else if (IsEnabled())
            LGuiCursor::SetOpenHand();
    }
    ReleaseCapture();
}

void LDBEdit::EvMouseOut() {
    // A drag goes on outside the view, so the capture must be kept.
    if (bDragging) return;
    LGuiCursor::Restore();
    ReleaseCapture();
}

void LDBEdit::EvMouseWheel(int, int, int delta) {
    if (!GetPaintView() || !IsEnabled()) return;
    const int min = Min(), max = Max();
    // About a twentieth of the range: 48 gives 2.4 and so a step of 2. The lower bound of 1 keeps
    // short ranges moving and the clamp below valid.
    const int step = std::max(1, static_cast<int>(((max - min) / 2) * 0.1));
    const long level = static_cast<long>(Level()) + std::clamp(delta, -step, step);
    // Unlike a drag, the wheel sends no command from here.
    SetLevel(static_cast<signed char>(ClampLevel(ClampToRange(level, min, max))));
}
