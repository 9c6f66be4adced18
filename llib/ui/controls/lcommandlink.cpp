// Command links: layout, painting and the click.
#include <llib/ui/controls/lcommandlink.h>

#include <llib/core/lstring.h>
#include <llib/graphics/lgraphicspath.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/ui.h>

#include <algorithm>
#include <cmath>

using platform::ui::Rect;
using platform::ui::View;

namespace {

const char kCommandLinkKey = 0;
// The virtual key code of the keypad's Enter.
constexpr unsigned kCodeKeypadEnter = 0x4C;

int Px(float v) { return static_cast<int>(v + 0.5f); }

// The colours of the frame: the window frame's while hot or pressed, a light grey otherwise; and
// the control text's.
const LGuiColor kFrameColor = LGuiColor::FromRGB8(85, 85, 85);
const LGuiColor kLightGrayColor = LGuiColor::FromRGB8(170, 170, 170);
const LGuiColor kControlTextColor = LGuiColor::FromRGB8(0, 0, 0);

void SetStroke(LPaintContext& ctx, LGuiColor c) { ctx.canvas.SetColor(c.Red8() / 255.0, c.Green8() / 255.0, c.Blue8() / 255.0, 1); }

}  // namespace

LCommandLinkButton::Metrics LCommandLinkButton::MetricsFor(float ux, float uy) {
    Metrics m;
    m.pad = Px(ux * 0.25f);
    m.indent = Px(ux * 1.25f);
    m.bullet = Px(ux * 1.2f);
    m.gap = Px(uy * 0.59f);
    m.noteIndent = Px(ux * 1.5f);
    m.noteLimit = Px(ux * 62);
    return m;
}

int LCommandLinkButton::NoteWrapWidth(const Metrics& m, int noteWidth) {
    return std::min(noteWidth + m.noteIndent, m.noteLimit);
}

void LCommandLinkButton::PreferredSize(const Metrics& m, int mainWidth, int mainHeight, int noteWidth, int noteHeight,
                                       int& width, int& height) {
    width = (m.pad + m.bullet + m.indent) * 2 + std::max(NoteWrapWidth(m, noteWidth), mainWidth);
    height = mainHeight + noteHeight + 2 * m.pad + 3 * m.gap;
}

LCommandLinkButton* LCommandLinkButton::AddCommandLink(LWindow& window, int id, const char* mainText, const char* note) {
    if (!window.hWnd) return nullptr;
    View* view = LCocoaPaintControlImpl::Create(Rect{0, 0, 500, 30}, id, &window);
    window.hWnd->AddSubview(view);
    view->Release();
    auto* link = new LCommandLinkButton;
    LCocoaPaintControlImpl* impl = LCocoaPaintControlImpl::Of(view);
    // The view owns the command link. Whichever of the two goes first, the other forgets it.
    view->SetObject(&kCommandLinkKey, std::shared_ptr<void>(link, [impl](void* p) {
                        auto* l = static_cast<LCommandLinkButton*>(p);
                        if (l->GetPaintView()) {
                            if (impl->pPaintControl == l) impl->pPaintControl = nullptr;
                            if (impl->pMouseHandler == l) impl->pMouseHandler = nullptr;
                            l->PaintViewGone();
                        }
                        delete l;
                    }));
    link->Init(window, id, mainText, note);
    return link;
}

LCommandLinkButton* LCommandLinkButton::Of(View* view) {
    return view ? static_cast<LCommandLinkButton*>(view->GetObject(&kCommandLinkKey).get()) : nullptr;
}

void LCommandLinkButton::Init(LWindow& window, int id, const char* main, const char* note) {
    if (!LMacWindow::GetControlHandle(window.hWnd, id)) return;
    char buffer[260];
    LStringRemoveAmpersand(buffer, main ? main : "", sizeof buffer);
    mainText = buffer;
    LStringRemoveAmpersand(buffer, note ? note : "", sizeof buffer);
    noteText = buffer;
    LPaintControl::Init(window, id);
}

LCommandLinkButton::Metrics LCommandLinkButton::CurrentMetrics() const {
    LWindow* w = GetWindow();
    return w ? MetricsFor(w->fCharWidthPixels, w->fCharHeightPixels) : Metrics{};
}

void LCommandLinkButton::SetFontSize(LPaintContext& ctx, bool large) const {
    ctx.previousFont = ctx.font;
    platform::draw::Font f = GetPaintView() ? GetPaintView()->GetFont() : platform::draw::SystemFont();
    f.size *= (large ? 1.25 : 0.85) * std::max(1.0, LMacWindow::GetBackingScaleFactor(GetPaintView()));
    ctx.font = f;
}

void LCommandLinkButton::Measure(const LPaintContext& ctx, const std::string& text, int limit, int& width, int& height) {
    float w = 0, h = 0;
    LDrawTextFormat format;
    if (limit <= 0) {
        MeasureText(ctx, w, h, text.c_str(), LBoundingBox2T<float>{}, format);
        width = static_cast<int>(std::ceil(w));
        limit = width;
    } else {
        width = limit;
    }
    format.wrapping = LTextWrapping::kWrap;
    const float big = static_cast<float>(1 << 30);
    MeasureText(ctx, w, h, text.c_str(), LBoundingBox2T<float>{0, 0, static_cast<float>(limit), big}, format);
    height = static_cast<int>(std::ceil(h));
}

void LCommandLinkButton::MeasureCommandLinkButtonSizePixels(int& width, int& height) const {
    width = height = 0;
    if (!GetPaintView() || !GetWindow()) return;
    const Metrics m = CurrentMetrics();
    LPaintContext ctx;
    int mw = 0, mh = 0, nw = 0, nh = 0, unused = 0;
    SetFontSize(ctx, true);
    Measure(ctx, mainText, 0, mw, mh);
    SetFontSize(ctx, false);
    Measure(ctx, noteText, 0, nw, unused);
    Measure(ctx, noteText, NoteWrapWidth(m, nw), unused, nh);
    PreferredSize(m, mw, mh, nw, nh, width, height);
}

void LCommandLinkButton::MeasureCommandLinkButtonSizePixels(const LWindow& window, int id, int& width, int& height) {
    width = height = 0;
    if (LCommandLinkButton* link = Of(window.GetControlHandle(id))) link->MeasureCommandLinkButtonSizePixels(width, height);
}

void LCommandLinkButton::EvMouseIn() {
    bHot = true;
    Update();
}

void LCommandLinkButton::EvMouseOut() {
    if (!bHot && !bPressed) return;
    bHot = bPressed = false;
    Update();
}

void LCommandLinkButton::EvLButtonDown(int, int) {
    bPressed = true;
    Update();
}

void LCommandLinkButton::EvLButtonUp(int x, int y) {
    // The exit of a drag is told after the release here: a release outside is a press dragged
    // out, which posts nothing.
    const bool inside = x >= 0 && y >= 0 && x < width && y < height;
    if (bPressed && inside && GetWindow() && GetPaintView()) GetWindow()->PostCommand(GetPaintView()->Tag());
    bPressed = false;
    Update();
}

bool LCommandLinkButton::EvKeyDown(LKey key) {
    // Return, the keypad's Enter or Space choose the focused link as a click would. A link takes
    // no key with Command, Option or Control held: those are the window's shortcuts.
    if (key.GetModifiers() & ~LKey::kShift) return false;
    const std::uint32_t bare = key.value & ~LKey::kModifierMask;
    const unsigned code = key.GetKeyCode();
    const bool choose = code == LKey::kCodeReturn || code == kCodeKeypadEnter || bare == ' ';
    if (!choose || !IsEnabled() || !GetWindow()) return false;
    GetWindow()->PostCommand(GetPaintView()->Tag());
    return true;
}

void LCommandLinkButton::SetDefault(bool isDefault) {
    if (bDefault == isDefault) return;
    bDefault = isDefault;
    Update();
}

void LCommandLinkButton::Paint(LPaintContext& ctx) {
    LWindow* window = GetWindow();
    if (!window || !GetPaintView()) return;
    const Metrics m = CurrentMetrics();
    const int W = width, H = height;
    const bool dark = LDarkThemeIsEnabledGlobal() && window->bDarkThemeAllowed;

    // 1. The face, while hot.
    if (bHot) {
        if (dark) {
            const int from = bPressed ? 64 : 100, to = bPressed ? 92 : 75;
            LGuiBrushGradientLinear face({0, static_cast<float>(m.pad)}, {0, static_cast<float>(H - 2 * m.pad)});
            face.Add(LGuiColorAlpha::FromRGBA8(from, from, from, 255), 0);
            face.Add(LGuiColorAlpha::FromRGBA8(to, to, to, 255), 1);
            FillRect(ctx, face, m.pad, m.pad, W - 3 * m.pad, H - 3 * m.pad);
        } else {
            const int g = bPressed ? 200 : 225;
            FillRect(ctx, LGuiSolidBrush(LGuiColor::FromRGB8(g, g, g)), m.pad, m.pad, W - 2 * m.pad, H - 2 * m.pad);
        }
    }

    // 2. The rounded frame on pixel centres.
    const float right = (W - 1) - 0.5f, bottom = (H - 1) - 0.5f;
    LGraphicsPath frame;
    GetRoundedBoxPath(frame, 0.5f, 0.5f, right - 0.5f, bottom - 0.5f, static_cast<float>(m.pad), true, true, true, true);
    frame.CloseFigure();
    ctx.canvas.NewPath();
    frame.AddTo(ctx.canvas);
    SetStroke(ctx, bHot || bPressed || bDefault ? kFrameColor : kLightGrayColor);
    ctx.canvas.SetLineWidth(1);
    ctx.canvas.SetDash({}, 0);
    ctx.canvas.Stroke();
    if (bDefault) {
        // The default link's ring: a second frame one pixel inside the first.
        LGraphicsPath inner;
        GetRoundedBoxPath(inner, 1.5f, 1.5f, right - 1.5f, bottom - 1.5f, static_cast<float>(std::max(0, m.pad - 1)),
                          true, true, true, true);
        inner.CloseFigure();
        ctx.canvas.NewPath();
        inner.AddTo(ctx.canvas);
        ctx.canvas.Stroke();
    }

    // The keyboard focus: a dotted ring inside the frame, so that Tab shows which link Return
    // would choose.
    if (GetPaintView()->HasFocus()) {
        const float inset = static_cast<float>(m.pad) + 2.5f;
        ctx.canvas.NewPath();
        ctx.canvas.Rectangle(inset, inset, std::max(0.0f, W - 2 * inset), std::max(0.0f, H - 2 * inset));
        SetStroke(ctx, dark ? LGuiColor::FromRGB8(200, 200, 200) : kControlTextColor);
        // The line runs on pixel centres: the pattern starts half a dot in, so that every dot
        // covers one whole pixel.
        ctx.canvas.SetDash({1, 1}, 0.5);
        ctx.canvas.Stroke();
        ctx.canvas.SetDash({}, 0);
    }

    // 3. The bullet before the main text.
    SetStroke(ctx, kControlTextColor);
    const int x = m.pad + m.indent;
    int y = m.pad + m.gap;
    SetFontSize(ctx, true);
    int mw = 0, mh = 0;
    Measure(ctx, mainText, 0, mw, mh);
    const int b = dark ? 200 : 64;
    FillEllipse(ctx, static_cast<float>(x), static_cast<float>(y + (mh - m.bullet) / 2), static_cast<float>(m.bullet),
                static_cast<float>(m.bullet), LGuiSolidBrush(LGuiColor::FromRGB8(b, b, b)));

    // 4. The main text.
    const int tx = x + m.bullet + m.indent;
    if (dark) ctx.textColor = LGuiColorAlpha::FromRGBA8(255, 255, 255, 255);
    // The text is drawn whole, never cut: its box reaches the control's edges (the view clips
    // there anyway) and holds at least the measured text. A box of "no limit" (2^31 or the largest
    // float) does not do: the drawing library's fixed-point clip overflows and shows nothing.
    const float boxWidth = static_cast<float>(std::max(mw + 1, W - tx));
    const float boxHeight = static_cast<float>(std::max(mh + 1, H - y));
    _DrawText(ctx, mainText.c_str(), static_cast<float>(tx), static_cast<float>(y), boxWidth, boxHeight,
              LAlignmentX::kLeft, LAlignmentY::kTop, LTextWrapping::kNone, LTextTrimming::kNone, dark);
    ctx.font = ctx.previousFont;

    // 5. The underline of the main text while hot or pressed.
    y += mh;
    if (bHot || bPressed) {
        if (dark)
            DrawLine(ctx, static_cast<float>(tx), static_cast<float>(y), static_cast<float>(tx + mw),
                     static_cast<float>(y), LGuiSolidBrush(LGuiColor::FromRGB8(255, 255, 255)), 1, nullptr);
        else
            DrawLine(ctx, tx, y, tx + mw, y);
    }

    // 6. The note, wrapped.
    SetFontSize(ctx, false);
    int nw = 0, nh = 0, unused = 0;
    Measure(ctx, noteText, 0, nw, unused);
    const int wrap = NoteWrapWidth(m, nw);
    Measure(ctx, noteText, wrap, unused, nh);
    _DrawText(ctx, noteText.c_str(), static_cast<float>(tx + m.noteIndent), static_cast<float>(y + m.gap),
              static_cast<float>(wrap), static_cast<float>(nh), LAlignmentX::kLeft, LAlignmentY::kTop,
              LTextWrapping::kWrap, LTextTrimming::kNone, false);
    ctx.font = ctx.previousFont;
}
