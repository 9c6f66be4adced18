// Buttons drawn by painters: the gradient face and the frames.
#include <llib/ui/controls/lcoolbutton.h>

#include <algorithm>
#include <cstdlib>

// Computes the gradient face and the frame of buttons drawn by painters, and lets a container give
// the buttons of a window, found by id, a flat look, up and down commands, a down state or custom
// painting. For custom painting the container puts a callback on the button's view and its own
// address under a key there; the callback prepares a context in pixels and hands it to
// CoolButtonCustomDraw. CoolButtonContainerInit must come first, because the button lookup goes
// through the window it stores. Destroying the container takes the callbacks off again.
void LPaintControlButton::FaceColors(unsigned char red, unsigned char green, unsigned char blue, bool pressed,
                                     bool hot, LGuiColor& top, LGuiColor& bottom) {
    int r = red, g = green, b = blue;
    if (pressed) {
        // Pressed wins over hot. The unequal steps pull a grey face towards red, and they may
        // leave a channel below 0 until the clamp below.
        r -= 10;
        g -= 40;
        b -= 30;
    } else if (hot) {
        r += 30;
        g += 30;
        b += 30;
    }
    // The product is cut to an integer and then clamped: a pressed red of 100 becomes 90, which
    // gives 94 at the top and 78 at the bottom, while a pressed green of 20 becomes -20 and ends
    // as 0 in both.
    const auto up = [](int v) { return static_cast<unsigned>(std::clamp(static_cast<int>(v * 1.05), 0, 255)); };
    const auto down = [](int v) { return static_cast<unsigned>(std::clamp(static_cast<int>(v * 0.87), 0, 255)); };
    top = LGuiColor::FromRGB8(up(r), up(g), up(b));
    bottom = LGuiColor::FromRGB8(down(r), down(g), down(b));
}

void LPaintControlButton::DrawButtonBackground(LPaintContext& ctx, unsigned char red, unsigned char green,
                                               unsigned char blue) {
    // Here top and bottom are the button's edges, not colours. An empty or upside-down rectangle
    // gets no face, whereas DrawFrame puts such edges in order.
    if (top >= bottom) return;
    LGuiColor t, b;
    FaceColors(red, green, blue, pressed, hot, t, b);
    const float x = static_cast<float>(left), y = static_cast<float>(top);
    const float w = static_cast<float>(right - left), h = static_cast<float>(bottom - top);
    LGuiBrushGradientLinear face({x, y}, {x, y + h});
    face.Add(LGuiColorAlpha::FromRGBA8(t.Red8(), t.Green8(), t.Blue8(), 255), 0);
    face.Add(LGuiColorAlpha::FromRGBA8(b.Red8(), b.Green8(), b.Blue8(), 255), 1);
    FillRect(ctx, face, x, y, w, h);
}

void LPaintControlButton::DrawFrame(LPaintContext& ctx, LGuiColor colour) {
    ctx.canvas.SetColor(colour.Red8() / 255.0, colour.Green8() / 255.0, colour.Blue8() / 255.0, 1);
    const int x = std::min(left, right), y = std::min(top, bottom);
    const int w = std::abs(right - left), h = std::abs(bottom - top);
    ctx.canvas.NewPath();
    // The half pixel puts the line through pixel centres. With x 10 and w 20 this outer frame runs
    // from 9.5 to 30.5, just outside the button; the second one for a pressed button runs from
    // 10.5 to 29.5, just inside.
    ctx.canvas.Rectangle(x - 1 + 0.5, y - 1 + 0.5, w + 1, h + 1);
    ctx.canvas.Stroke();
    if (!pressed) return;
    ctx.canvas.NewPath();
    ctx.canvas.Rectangle(x + 0.5, y + 0.5, w - 1, h - 1);
    ctx.canvas.Stroke();
}

void LPaintControlButton::DrawFrame(LPaintContext& ctx) {
    DrawFrame(ctx, pressed ? LGuiColor::FromRGB8(209, 209, 209) : LGuiColor::FromRGB8(129, 130, 135));
}

// ---- The cool buttons of a window

#include <llib/ui/controls/lcocoabutton.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/uicontrols.h>

#include <vector>

namespace {
// On a button the container paints over: the container.
const char kCoolButtonContainerKey = 0;
}  // namespace

// The paint callbacks capture this object, so they must go before it does. The stored window is
// dereferenced here and has to be alive still, unless CoolButtonContainerDestroy ran earlier.
LCoolButtonContainer::~LCoolButtonContainer() {
    if (pCoolButtonWindow) CoolButtonContainerDestroy(*pCoolButtonWindow);
}

void LCoolButtonContainer::CoolButtonContainerInit(LWindow& window) { pCoolButtonWindow = &window; }

void LCoolButtonContainer::CoolButtonContainerDestroy(LWindow& window) {
    // Also ends a second call, since the first one leaves the pointer null.
    if (pCoolButtonWindow != &window) return;
    // The buttons this container paints over stop calling it.
    if (window.hWnd) {
        std::vector<NSViewHandle> stack{window.hWnd};
        while (!stack.empty()) {
            NSViewHandle v = stack.back();
            stack.pop_back();
            // Only views marked with this container's address are cleared, so painting set up by
            // another container in the same window stays.
            if (v->GetValue(&kCoolButtonContainerKey) == reinterpret_cast<std::intptr_t>(this)) {
                v->onPaint = nullptr;
                v->ClearValue(&kCoolButtonContainerKey);
            }
            for (NSViewHandle s : v->Subviews()) stack.push_back(s);
        }
    }
    pCoolButtonWindow = nullptr;
}

LCocoaButtonImpl* LCoolButtonContainer::Button(int id) const {
    if (!pCoolButtonWindow) return nullptr;
    return LCocoaButtonImpl::Of(pCoolButtonWindow->GetControlHandle(id));
}

void LCoolButtonContainer::CoolButtonInit(int id, bool borderOnlyWhileMouseInside, bool) {
    LCocoaButtonImpl* b = Button(id);
    // A button that is already of the check type keeps its look.
    if (!b || b->isTypeCheckButton()) return;
    platform::ui::SetButtonLook(b->view, borderOnlyWhileMouseInside ? platform::ui::ButtonLook::Flat
                                                                     : platform::ui::ButtonLook::Push);
}

void LCoolButtonContainer::CoolButtonInitUpDown(int id, int commandUp, int commandDown, bool borderOnlyWhileMouseInside,
                                                bool unused) {
    LCocoaButtonImpl* b = Button(id);
    if (!b) return;
    // The commands below are set even where this call leaves the look of a check button alone.
    CoolButtonInit(id, borderOnlyWhileMouseInside, unused);
    b->setCommandDown(commandDown);
    b->setCommandUp(commandUp);
}

void LCoolButtonContainer::SetCoolButtonDown(int id, bool down) {
    LCocoaButtonImpl* b = Button(id);
    if (!b) return;
    // The button becomes a check button on the first call, even when down is false, because only
    // then does it have a state to hold.
    if (!b->isTypeCheckButton()) b->setTypeCheckButton();
    b->down = down;
    b->setState(down ? 1 : 0);
    b->updateCheckTypeTextColor();
    b->view->QueueDraw();
}

bool LCoolButtonContainer::IsCoolButtonDown(int id) const {
    LCocoaButtonImpl* b = Button(id);
    return b && b->isDown();
}

bool LCoolButtonContainer::IsCoolButtonHot(int id) const {
    LCocoaButtonImpl* b = Button(id);
    if (!b || b->view->IsHidden()) return false;
    platform::ui::Window* w = b->view->GetWindow();
    if (!w) return false;
    double x = 0, y = 0;
    // Asks for the pointer's place now instead of relying on earlier mouse events.
    platform::ui::PointerPosition(x, y);
    const platform::ui::Rect content = w->ContentFrame(), at = b->view->FrameInWindow();
    // A pointer at 500 with the content at 400 and the button at 60 gives 40, inside any button
    // wider than 40. The far edges are excluded, so two adjoining buttons are not hot together.
    const double px = x - content.x - at.x, py = y - content.y - at.y;
    return px >= 0 && py >= 0 && px < at.w && py < at.h;
}

void LCoolButtonContainer::CoolButtonHandleCustomDraw(int id, bool on) {
    LCocoaButtonImpl* b = Button(id);
    if (!b) return;
    NSViewHandle v = b->view;
    if (!on) {
        v->onPaint = nullptr;
        v->ClearValue(&kCoolButtonContainerKey);
    } else {
        // This mark is how CoolButtonContainerDestroy finds the view again; set it together with
        // the callback.
        v->SetValue(&kCoolButtonContainerKey, reinterpret_cast<std::intptr_t>(this));
        v->onPaint = [this, id](platform::ui::View&, platform::draw::Context& c, const platform::ui::Rect& dirty) {
            EvCoolButtonCustomDraw(id, c, dirty);
        };
    }
    v->QueueDraw();
}

bool LCoolButtonContainer::EvCoolButtonCustomDraw(int id, platform::draw::Context& context,
                                                  const platform::ui::Rect& dirty) {
    if (!pCoolButtonWindow) return false;
    NSViewHandle v = pCoolButtonWindow->GetControlHandle(id);
    if (!v) return false;
    const double scale = LMacWindow::GetBackingScaleFactor(pCoolButtonWindow->hWnd);
    LPaintContext ctx(context.Native());
    ctx.canvas.Save();
    // Painters work in pixels: at scale 2 the canvas is halved, so a coordinate of 100 lands at
    // 50, and the dirty rectangle is doubled to match.
    if (scale > 1) ctx.canvas.Scale(1 / scale, 1 / scale);
    ctx.backingScale = static_cast<int>(std::max(1.0, scale));
    ctx.paintRegion = {dirty.x * scale, dirty.y * scale, dirty.w * scale, dirty.h * scale};
    // Read after the scaling, so that the base transform includes it.
    ctx.baseTransform = ctx.canvas.GetMatrix();
    ctx.previousFont = ctx.font;
    ctx.font = v->GetFont();
    CoolButtonCustomDraw(ctx, id);
    ctx.font = ctx.previousFont;
    ctx.canvas.Restore();
    return true;
}
