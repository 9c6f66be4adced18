// The dark theme's global switch, and the set-up of the dark look of controls.
#pragma once

#include <llib/graphics/lgeometry.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/ui/lguicolor.h>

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

enum class LDarkThemeButtonState { kNormal, kHovered, kPressed };
struct LDarkThemeGradient {
    LGuiColor top, bottom;
};
// A button face's vertical gradient; the default button (Return) takes the blue ones.
LDarkThemeGradient LDarkThemeButtonGradient(LDarkThemeButtonState state, bool defaultButton = false);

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
void LDarkThemeDrawEllipse(LPaintContext& ctx, const LRectangle& rect, const LGuiColor& colour);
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
// The text first in the shadow colour one pixel right and down, then in the colour.
void LDarkThemeDrawTextShadow(LPaintContext& ctx, const LRectangle& rect, const char* text, const LGuiColor& colour,
                              const LGuiColor& shadow, const LDrawTextFormat& format,
                              const platform::draw::Font* font = nullptr);
// The dark look of a group box, a separator line and a scroll bar, for painted controls that show
// the same look as the toolkit's controls; W is the window's character width in pixels. The group
// box: its title (205, shadow 48) from left + W in the rectangle's top, the box from one pixel
// below the title to the bottom, framed in 100 and one pixel inside in 32 with corners of W / 2.
void LDarkThemeGroupDraw(LPaintContext& ctx, const LRectangle& rect, const char* title, int charWidth, bool enabled,
                         const platform::draw::Font* font = nullptr);
// A line in 32 along the rectangle's top and one in 100 two pixels lower.
void LDarkThemeHLineDraw(LPaintContext& ctx, const LRectangle& rect, bool enabled);
// The bar filled 64 and framed 32; the knob (pixels) inset across the bar by W / 4 and along it by
// one pixel, filled 100 and framed 48 with corners of W / 4. A bar is vertical when taller than wide.
void LDarkThemeScrollBarDraw(LPaintContext& ctx, const LRectangle& rect, const LRectangle& knob, int charWidth,
                             bool enabled);
// The face of a dark push button: the state's gradient, the (32) frame, the title centred with its
// shadow (white, or (160) when disabled) and, when disabled, the overlay.
void LDarkThemeDrawPushButton(LPaintContext& ctx, const LRectangle& rect, const char* title,
                              LDarkThemeButtonState state, bool enabled, bool defaultButton,
                              const platform::draw::Font* font = nullptr);
// Painted check boxes, radio buttons and disclosure triangles in the dark theme (rects in
// pixels; W and H the window's character width and height in pixels). The marks are drawn as
// shapes (white), the pictures the library once had for them are not part of the resources.
// The check box: a square of side px(1.75 W), inset from the left and the top by the half of what
// the rect's height leaves, framed in (0) and filled (32) when on (or mixed), else (64) when
// hovered, else (48) (disabled: (48)); a check mark when on, a bar when mixed; the title after it;
// the disabled overlay over everything when disabled.
void LDarkThemeDrawCheckBox(LPaintContext& ctx, const LRectangle& rect, const char* title, int charWidth, bool on,
                            bool mixed, bool hover, bool enabled, const platform::draw::Font* font = nullptr);
// The radio button: a circle of diameter px(1.5 W), its left at (px(1.23 H) - diameter) / 2,
// vertically centred, stroked in (0) and filled as the check box; a white dot when selected; the
// title from the circle's right + 5; the disabled overlay when disabled.
void LDarkThemeDrawRadioButton(LPaintContext& ctx, const LRectangle& rect, const char* title, int charWidth,
                               int charHeight, bool selected, bool hover, bool enabled,
                               const platform::draw::Font* font = nullptr);
// The disclosure triangle: the rect filled (125) while hovered, and a white chevron of line width
// 1.5 t (t the backing scale, at least 1), pointing right when closed and down when open. No
// disabled overlay.
void LDarkThemeDrawDisclosureTriangle(LPaintContext& ctx, const LRectangle& rect, bool open, bool hover, double scale);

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
