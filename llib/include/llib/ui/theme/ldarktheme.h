// The dark theme's global switch, and the set-up of the dark look of controls.
#pragma once

#include <llib/graphics/lgeometry.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/ui/window/lguicolor.h>

class LWindow;
namespace platform::ui {
class View;
}

// Whether the dark theme is on for this run. Decided once, on the first question from any thread:
// by the split test LSVariant("QUELORDarkv3on", "QUELORDarkv3off") (the user setting
// "Software/SVar" naming either value, else a value drawn at random and stored there), unless
// LDarkThemeDecideGlobal came first. The answer then holds for the rest of the run.
bool LDarkThemeIsEnabledGlobal();
// Decides the run's dark theme without the split test (a start-up that knows, a test); ignored once
// decided.
void LDarkThemeDecideGlobal(bool on);
// The two values of the dark theme's split test.
inline constexpr const char* kLDarkThemeSplitOn = "QUELORDarkv3on";
inline constexpr const char* kLDarkThemeSplitOff = "QUELORDarkv3off";

// ---- The palette
// The dark-theme background colour of windows and controls, (75, 75, 75).
LGuiColor LDarkThemeColorBackground();
inline LGuiColor LDarkThemeGrey(unsigned v) { return LGuiColor::FromRGB8(v, v, v); }
// Text: white when enabled, (160) when disabled; its shadow (48) one pixel right and down.
inline LGuiColor LDarkThemeColorText(bool enabled) { return LDarkThemeGrey(enabled ? 255 : 160); }
inline LGuiColor LDarkThemeColorTextShadow() { return LDarkThemeGrey(48); }
// The outer line of control frames (32); field and list backgrounds (48); group box titles (205).
inline LGuiColor LDarkThemeColorFrame() { return LDarkThemeGrey(32); }
inline LGuiColor LDarkThemeColorField() { return LDarkThemeGrey(48); }
inline LGuiColor LDarkThemeColorGroupTitle() { return LDarkThemeGrey(205); }
// Painted over a disabled control last: (75) at alpha 150.
inline LGuiColorAlpha LDarkThemeColorDisabledOverlay() { return LGuiColorAlpha::FromRGBA8(75, 75, 75, 150); }

// ---- Drawing in device pixels (rectangles as left, top, right, bottom)
// Fills with the colour and its alpha: a plain rectangle when the radius is (within 2^-23) 0,
// else the rounded rectangle of LDarkThemeCreateRoundedRectangle.
void LDarkThemeFillRounded(LPaintContext& ctx, const LRectangle& rect, const LGuiColorAlpha& colour, float radius);
// Begins and closes the path of a rectangle whose corners are quarter circles of the radius.
void LDarkThemeCreateRoundedRectangle(LPaintContext& ctx, const LRectangle& rect, float radius);
// A linear two-colour gradient, opaque: vertical from (mid x, top) to (mid x, bottom), horizontal
// from (left, mid y) to (right, mid y). Not clipped to the rectangle: callers clip.
void LDarkThemeDrawGradient(LPaintContext& ctx, const LRectangle& rect, const LGuiColor& from, const LGuiColor& to,
                            bool vertical);
// The vertical gradient clipped to the rounded rectangle.
void LDarkThemeDrawGradientRounded(LPaintContext& ctx, const LRectangle& rect, const LGuiColor& from,
                                   const LGuiColor& to, float radius);
// A one-pixel frame along the rectangle's outermost pixels (rounded when the radius is not 0).
void LDarkThemeDrawFrameRounded(LPaintContext& ctx, const LRectangle& rect, const LGuiColor& colour, float radius);
void LDarkThemeFillEllipse(LPaintContext& ctx, const LRectangle& rect, const LGuiColor& colour);
void LDarkThemeDrawLine(LPaintContext& ctx, int x1, int y1, int x2, int y2, const LGuiColor& colour);
// Text in the rectangle with the format, in `font` when given (else the context's font).
void LDarkThemeDrawText(LPaintContext& ctx, const LRectangle& rect, const char* text, const LGuiColor& colour,
                        const LDrawTextFormat& format, const platform::draw::Font* font = nullptr);
// The format of a static text's flags: aligned as the flags say when that is left (0), centre (1)
// or right (2), else left; from the top; wrapped and cut with an ellipsis for ellipsis modes 1 and 2,
// else neither.
struct LStaticFlags;
LDrawTextFormat LDarkThemeTextFormat(const LStaticFlags& flags);
void LDarkThemeDrawText(LPaintContext& ctx, const LRectangle& rect, const char* text, const LGuiColor& colour,
                        const LStaticFlags& flags, const platform::draw::Font* font = nullptr);
// ---- The dark look of controls
// Each turns on the dark look of the control with that id when the window's dark theme is in
// force (LMacWindow::IsDarkThemeEnabled); otherwise, or without such a control, nothing. The
// control kinds' creating operations call the matching one right after adding the control.
void LDarkThemeButtonInit(LWindow& window, int id);
void LDarkThemeCheckBoxInit(LWindow& window, int id);
void LDarkThemeRadioInit(LWindow& window, int id);
void LDarkThemeGroupInit(LWindow& window, int id);
void LDarkThemeHLineInit(LWindow& window, int id);
void LDarkThemeTrackBarInit(LWindow& window, int id);
void LDarkThemePullDownListInit(LWindow& window, int id);
void LDarkThemeComboBoxInit(LWindow& window, int id);
void LDarkThemeUpDownInit(LWindow& window, int id);
// Inputs: white text and insertion point on (48, 48, 48); the same for password inputs.
void LDarkThemeInputInit(LWindow& window, int id);
// Under the window's dark theme only: the static text `id` takes the text colour and the brush's
// colour as its background, which it draws (application windows recolour status texts so); the
// last colour is not used.
void LDarkThemeSetStaticTextColorAndBackground(LWindow& window, int id, LGuiColor text, const LGuiBrush& background,
                                               LGuiColor unused);
// Gives every control under `view` (at any depth, through containers, scroll views and embedded
// windows) the dark look (`dark` true) or the light look. Windows' content views keep theirs:
// their dark background belongs to their window.
void LDarkThemeInitChildControls(platform::ui::View* view, bool dark);
