#include "voicedetailpanel.h"

#include <llib/data/lsettings.h>
#include <llib/effects/lsoundprocess.h>
#include <llib/sound/lsoundtime.h>
#include <llib/ui/theme/ldarktheme.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "panelmessages.h"
#include "maker/splittest.h"
#include "voices/voice.h"

namespace {

constexpr float kCornerRadius = 5.0f;

template <class T>
T ValueOf(const LSoundProcessParameter& p)
{
    return p.value ? *static_cast<const T*>(p.value) : T();
}

}  // namespace

// ---- The painter

VVoiceDetailPainter::VVoiceDetailPainter()
{
    const bool dark = LDarkThemeIsEnabledGlobal();
    background = dark ? LGuiColor::FromRGB8(75, 75, 75) : LGuiColor::FromRGB8(116, 191, 243);
    nameColor = dark ? LGuiColor::FromRGB8(205, 205, 205) : LGuiColor::FromRGB8(58, 96, 121);
    effectColor = LGuiColor::FromRGB8(58, 96, 121);
    enabledBox = LGuiColor::FromRGB8(138, 250, 129);
    disabledBox = LGuiColor::FromRGB8(211, 211, 211);
    arrowColor = dark ? LGuiColor::FromRGB8(205, 205, 205) : LGuiColor::FromRGB8(0, 0, 0);
    previewPicture.LoadFromResource(dark ? "423" : "521");
    previewOnPicture.LoadFromResource("526");
}

bool VVoiceDetailPainter::IsPreviewOn()
{
    char preview[260] = {};
    LUserSettingGetString("Audio", "Preview", "", preview);
    return preview[0] && std::strcmp(preview, "0") != 0 && LSVariantApp("Sncg");
}

std::string VVoiceDetailPainter::ParameterLine(const LSoundProcessParameter& p)
{
    char value[64];
    switch (p.type) {
    case LSPP_INT32: std::snprintf(value, sizeof value, "%d", ValueOf<std::int32_t>(p)); break;
    case LSPP_INT16: std::snprintf(value, sizeof value, "%d", ValueOf<std::int16_t>(p)); break;
    case LSPP_UINT8: std::snprintf(value, sizeof value, "%u", ValueOf<std::uint8_t>(p)); break;
    case LSPP_DOUBLE: std::snprintf(value, sizeof value, "%.2f", ValueOf<double>(p)); break;
    case LSPP_DB: std::snprintf(value, sizeof value, "%d", static_cast<int>(ValueOf<signed char>(p))); break;
    case LSPP_BOOL: std::snprintf(value, sizeof value, "%s", ValueOf<bool>(p) ? "True" : "False"); break;
    case LSPP_TIME: std::snprintf(value, sizeof value, "%lld", static_cast<long long>(ValueOf<LSoundTime>(p))); break;
    case LSPP_FLOAT: std::snprintf(value, sizeof value, "%.2f", ValueOf<float>(p)); break;
    case LSPP_UINT16: std::snprintf(value, sizeof value, "%u", ValueOf<std::uint16_t>(p)); break;
    default: value[0] = 0; break;  // a kind without a text of its own shows no value
    }
    return std::string(p.name) + ": " + value + " " + p.unit;
}

int VVoiceDetailPainter::GetPaintHeight() const
{
    if (!pVoice) return 0;
    int h = U(2.2f);
    for (LSoundProcess* e = pVoice->chain.head; e; e = e->next) h += U(1.5f) + e->GetNumParameters() * (U(1.0f) + U(1.0f));
    return h;
}

void VVoiceDetailPainter::PaintEffect(LPaintContext& ctx, LSoundProcess& effect, int y, int& bw, int& bh,
                                      bool measureOnly)
{
    bh = U(1.5f);
    // The box holds its title too: an effect whose parameter names are short (or that has none)
    // would otherwise draw its name past the box's sides.
    char name[260] = {};
    effect.GetName(name);
    bw = static_cast<int>(std::ceil(platform::draw::TextWidth(effectFont.font, name) * fBackingScale));
    const int n = effect.GetNumParameters();
    for (int i = 0; i < n; ++i) {
        LSoundProcessParameter p;
        effect.GetParameterByIndex(i, &p);
        bw = std::max(bw, static_cast<int>(std::ceil(platform::draw::TextWidth(effectFont.font, p.name) * fBackingScale)));
        bh += U(1.0f);
    }
    bw += UX(6.25f);
    bh += U(0.59f);
    if (measureOnly) return;

    const int W = width;
    const int bx = W / 2 - bw / 2;
    FillRoundedBox(ctx, effect.bDisabled ? disabledBox : enabledBox, bx, y, bw, bh, kCornerRadius, true, true, true,
                   true);
    ctx.font = effectFont.font;
    DrawText(ctx, name, 0, y, W, height, LAlignmentX::kCenter, LAlignmentY::kTop, LTextWrapping::kWrap,
             LTextTrimming::kNone);
    ctx.font = parameterFont.font;
    int ly = y + U(1.5f);
    for (int i = 0; i < n; ++i) {
        LSoundProcessParameter p;
        effect.GetParameterByIndex(i, &p);
        DrawText(ctx, ParameterLine(p).c_str(), bx, ly, bw, bh, LAlignmentX::kCenter, LAlignmentY::kTop,
                 LTextWrapping::kWrap, LTextTrimming::kNone);
        ly += U(1.0f);
    }
}

void VVoiceDetailPainter::PaintArrow(LPaintContext& ctx, int y)
{
    const int A = U(0.79f), h = U(1.0f), cx = width / 2;
    const LGuiSolidBrush brush(arrowColor);
    FillRect(ctx, brush, cx - A / 4, y, A / 2, h / 2);
    FillTriangle(ctx, brush, cx - A / 2, y + h / 2, cx - A / 2 + A, y + h / 2, cx, y + 2 * (h / 2));
    ++arrows;
}

void VVoiceDetailPainter::PaintScrolled(LPaintContext& ctx, int& outHeight, int& outWidth, bool measureOnly)
{
    if (!measureOnly) FillRect(ctx, LGuiSolidBrush(background), 0, 0, width, height);
    if (!pVoice) return;
    const int W = width, T = U(0.59f), B = U(1.41f);
    if (!measureOnly) {
        ctx.font = nameFont.font;
        ctx.textColor = LGuiColorAlpha{nameColor};
        const int tw = static_cast<int>(std::ceil(platform::draw::TextWidth(nameFont.font, pVoice->szName) * fBackingScale));
        const int w = std::min(tw, W - B - 3 * (B / 2));
        const int x = std::max((W - tw) / 2, B / 2);
        DrawText(ctx, pVoice->szName, x, T, w, U(2.5f), LAlignmentX::kLeft, LAlignmentY::kTop, LTextWrapping::kNone,
                 LTextTrimming::kEllipsis);
        nameLeft = x;
        nameTop = T;
        nameWidth = w;
        buttonLeft = x + w + B / 2;
        buttonTop = T + U(2.5f) / 2 - B / 2;
        const LGuiJPG& picture = IsPreviewOn() ? previewOnPicture : previewPicture;
        if (picture.HasImage()) DrawImage(ctx, picture, buttonLeft, buttonTop, B, B, 1.0f);
    }
    ctx.textColor = LGuiColorAlpha{effectColor};
    int y = U(2.2f) + 2 * T;
    outWidth = 0;
    if (!measureOnly) arrows = 0;
    for (LSoundProcess* e = pVoice->chain.head; e; e = e->next) {
        int bw = 0, bh = 0;
        PaintEffect(ctx, *e, y, bw, bh, measureOnly);
        outWidth = std::max(outWidth, bw);
        y += bh;
        if (!e->next) break;
        if (!measureOnly) PaintArrow(ctx, y);
        y += U(1.0f);
    }
    outHeight = y;
}

void VVoiceDetailPainter::Prepaint(LPaintContext& ctx) { PaintScrolled(ctx, contentHeight, contentWidth, false); }

void VVoiceDetailPainter::EvDoubleClick(int, int) { SendInterWinMessage(target, kVMsgEditCurrentVoice, 0, 0); }

void VVoiceDetailPainter::EvLButtonDown(int x, int y)
{
    const int B = U(1.41f);
    if (x >= buttonLeft && x <= buttonLeft + B && y >= buttonTop && y <= buttonTop + B)
        SendInterWinMessage(target, kVMsgTogglePreview, 0, 0);
}

void VVoiceDetailPainter::EvMouseMove(int x, int y)
{
    const bool inName = x >= nameLeft && x <= nameLeft + nameWidth && y >= nameTop && y <= nameTop + U(2.5f) &&
                        nameWidth > 0;
    if (inName) {
        if (!bToolTipShown) SendInterWinMessage(target, kVMsgShowNameTip, x, y);
        bToolTipShown = true;
        return;
    }
    SendInterWinMessage(target, kVMsgHideNameTip, 0, 0);
    bToolTipShown = false;
}

void VVoiceDetailPainter::EvMouseOut()
{
    SendInterWinMessage(target, kVMsgHideNameTip, 0, 0);
    bToolTipShown = false;
}

// ---- The panel

VVoiceDetailPanel::VVoiceDetailPanel() : LEmbeddedWindow(false, true, false) {}

VVoiceDetailPanel::~VVoiceDetailPanel() = default;

void VVoiceDetailPanel::InitDialog()
{
    LPaintControlFlags flags;
    flags.hScroll = flags.vScroll = true;
    AddPaintControl(kIdPainter, flags);
    painter.target = hWnd;
    painter.Init(*this, kIdPainter);
    painter.nameFont.CreateFromDialog(hWnd, 2.2f, nullptr, kLFontStyleAsBase, kLFontStyleAsBase, kLFontStyleAsBase,
                                      kLFontStyleAsBase);
    painter.effectFont.CreateFromDialog(hWnd, 1.5f, nullptr, kLFontStyleAsBase, kLFontStyleAsBase,
                                        kLFontStyleAsBase, kLFontStyleAsBase);
    painter.parameterFont.CreateFromDialog(hWnd, 1.0f, nullptr, kLFontStyleAsBase, kLFontStyleAsBase,
                                           kLFontStyleAsBase, kLFontStyleAsBase);
    HandleInterWinMessage(*this, kVMsgEditCurrentVoice);
    tip.Init(*this, kIdPainter);
}

void VVoiceDetailPanel::DestroyDialog()
{
    tip.TipHide();
    InterWinMessageHandlerDestroy();
    LEmbeddedWindow::DestroyDialog();
}

void VVoiceDetailPanel::SetVoice(VVoice* voice)
{
    pVoice = voice;
    painter.pVoice = voice;
    SetContentSize(1, painter.GetPaintHeight() + 50);
    painter.Update();
    RelayoutWindow();
}

void VVoiceDetailPanel::LayoutControls(int x, int y, int width, int height)
{
    MoveControlPixels(kIdPainter, x, y, width, std::max(height, painter.GetPaintHeight() + 50));
}

void VVoiceDetailPanel::EvInterWinMessage(int message, long a, long b)
{
    switch (message) {
    case kVMsgShowNameTip:
        if (pVoice) tip.TipShow(pVoice->szName, static_cast<int>(a), static_cast<int>(b), nullptr);
        return;
    case kVMsgHideNameTip:
        tip.TipHide();
        return;
    default:
        LCocoaWindow::SendInterWinMessage(LCocoaWindow::GetParentHandle(hWnd), message, 0, 0);
    }
}
