// Painting the tabbed toolbar: the tab row with the share icons and the help button, and the
// button row with its looks (hover, pressed, arrow pressed), drop-down arrows and the chevron.
// Everything is drawn in control pixels.
#include <llib/ui/menus/ltabbedtoolbar.h>

#include <llib/graphics/lguiimage.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/canvas.h>

#include <algorithm>
#include <cmath>

using platform::draw::Canvas;
using platform::draw::Color;

namespace {

// Takes channels from 0 to 255 and gives an opaque colour with channels from 0 to 1.
Color Rgb(int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0, 1}; }

// The system's control background, read as white here, and its control text, black.
constexpr int kControlBackground = 255;

void Fill(Canvas& c, int x, int y, int w, int h, const Color& color) {
    // Empty and negative sizes draw nothing, so callers can pass computed widths and heights
    // unchecked.
    if (w <= 0 || h <= 0) return;
    c.SetColor(color.r, color.g, color.b, color.a);
    c.NewPath();
    c.Rectangle(x, y, w, h);
    c.Fill(platform::draw::FillRule::kWinding);
}

// A two-colour vertical gradient over (left, top)-(right, bottom).
void GradientV(Canvas& c, const Color& top, const Color& bottom, int left, int t, int right, int b) {
    // Takes corners, not a size as Fill does, with right and bottom excluded. An empty box returns
    // before the canvas state is saved.
    if (right <= left || b <= t) return;
    c.Save();
    c.NewPath();
    c.Rectangle(left, t, right - left, b - t);
    c.Clip(platform::draw::FillRule::kWinding);
    // Both ends of the axis have x = 0, so the colour changes with y only. The alpha of the given
    // colours is ignored; the clip keeps the paint inside the box.
    c.PaintLinear(0, t, 0, b, {{0, top.r, top.g, top.b, 1}, {1, bottom.r, bottom.g, bottom.b, 1}});
    c.Restore();
}

// One-pixel lines through pixel centres, without anti-aliasing.
void Polyline(Canvas& c, const std::vector<std::pair<int, int>>& points, const Color& color) {
    if (points.size() < 2) return;
    c.Save();
    c.SetAntialias(false);
    c.SetLineWidth(1);
    c.SetColor(color.r, color.g, color.b, color.a);
    c.NewPath();
    // Pixel column 10 spans 10 to 11, so a line one wide has to run along 10.5 to fill just that
    // column. On whole coordinates it would straddle two.
    c.MoveTo(points[0].first + 0.5, points[0].second + 0.5);
    for (std::size_t i = 1; i < points.size(); ++i) c.LineTo(points[i].first + 0.5, points[i].second + 0.5);
    c.Stroke();
    c.Restore();
}

void Line(Canvas& c, int x1, int y1, int x2, int y2, const Color& color) { Polyline(c, {{x1, y1}, {x2, y2}}, color); }

platform::draw::Font FontAt(double factor, double scale) {
    platform::draw::Font f = platform::draw::SystemFont();
    f.size *= factor * scale;  // points of the font, in control pixels
    return f;
}

// Text centred horizontally in the box; vertically centred or at its top.
void Text(Canvas& c, const platform::draw::Font& font, const std::string& text, int x, int y, int w, int h,
          bool centreV, bool wrap, const Color& color) {
    if (text.empty() || w <= 0) return;
    platform::draw::TextLayout layout(font, text);
    // -1 turns wrapping off.
    layout.SetWrap(wrap ? w : -1, false);
    layout.SetAlign(platform::draw::TextAlign::kCenter);
    double tx = x;
    // An unwrapped line has no width to be centred in, so it is placed by its measured width. Text
    // 60 wide in a box of 40 starts 10 left of the box, and the clip below cuts both ends evenly.
    if (!wrap) tx = x + (w - layout.Width()) / 2;
    const double ty = centreV ? y + (h - layout.Height()) / 2 : y;
    c.Save();
    c.NewPath();
    c.Rectangle(x, y, w, h);
    c.Clip(platform::draw::FillRule::kWinding);
    layout.Draw(c, tx, ty, color, color, 0);
    c.Restore();
}

void DrawIcon(Canvas& c, const LGuiIcon& icon, int x, int y, int size, double scale, double alpha) {
    auto pixels = icon.PixelsFor(scale);
    // An icon without pixels for this scale is left out and the rest of the button is still drawn.
    if (!pixels || pixels->Width() <= 0) return;
    c.Save();
    platform::draw::Context ctx(c.Native());
    ctx.DrawImage(*pixels, x, y, size, size, alpha);
    c.Restore();
}

struct Looks {
    bool dark;
    Color white, outline;
};

// The outline every look shares.
std::vector<std::pair<int, int>> Outline(int x, int y, int w, int h) {
    // A closed path with its corners cut by two pixels; the first point is repeated to close it.
    // For x = 0, y = 0, w = 40, h = 60 it runs from column 1 to 39 and from row 3 to 56. The fills
    // of the looks are sized to fit inside it.
    return {{x + 3, y + 3}, {x + w - 3, y + 3}, {x + w - 1, y + 5}, {x + w - 1, y + h - 6}, {x + w - 3, y + h - 4},
            {x + 3, y + h - 4}, {x + 1, y + h - 6}, {x + 1, y + 5}, {x + 3, y + 3}};
}

double Channel(int times100) { return kControlBackground * times100 / 100.0; }

// A grey given as a percentage of the control background, with the fraction dropped: 77 gives
// 196.35, so 196, and 68 gives 173.
Color Times(int times100) {
    const int v = static_cast<int>(Channel(times100));
    return Rgb(v, v, v);
}

// The fill starts one pixel inside the outline's straight sides. It still covers the cut corners,
// so the outline has to be drawn after it.
void HotLook(Canvas& c, bool dark, int x, int y, int w, int h) {
    GradientV(c, dark ? Rgb(75, 75, 75) : Rgb(255, 255, 255), dark ? Rgb(57, 57, 57) : Times(77), x + 2, y + 4,
              x + w - 1, y + h - 4);
    Polyline(c, Outline(x, y, w, h), dark ? Rgb(160, 160, 160) : Rgb(114, 122, 125));
}

// The pressed fill over a rectangle: the gradient, its top three rows reversed, its left column dark.
void PressedFill(Canvas& c, const Color& top, const Color& bottom, int l, int t, int r, int b) {
    // The order matters: the reversed gradient covers the first three rows of the main one, and
    // the dark column goes over both. In a box under three rows high, the min keeps the reversed
    // part inside.
    GradientV(c, top, bottom, l, t, r, b);
    GradientV(c, bottom, top, l, t, r, std::min(b, t + 3));
    Fill(c, l, t, 1, b - t, bottom);
}

void DownLook(Canvas& c, bool dark, int x, int y, int w, int h) {
    // The same box as in HotLook, so a button doesn't change size when it goes from hover to
    // pressed.
    PressedFill(c, dark ? Rgb(75, 75, 75) : Rgb(255, 255, 255), dark ? Rgb(51, 51, 51) : Times(68), x + 2, y + 4,
                x + w - 1, y + h - 4);
    Polyline(c, Outline(x, y, w, h), Rgb(0, 0, 0));
}

// A filled downward triangle n pixels wide, or an open V under the variant that asks for it.
void Arrow(Canvas& c, int x, int y, int n, const Color& color) {
    // Each row is two pixels narrower than the one above and starts one further right. n = 7 gives
    // rows of 7, 5, 3 and 1, so four rows in all.
    for (int k = 0; n - 2 * k > 0; ++k) Fill(c, x + k, y + k, n - 2 * k, 1, color);
}

}  // namespace

void LTabbedToolBarPrivate::Prepaint(LPaintContext& ctx) {
    if (!HasWindow() || !GetPaintView()) return;
    const platform::ui::Rect f = GetPaintView()->Frame();
    // The frame is in points; adding 0.5 before the cast rounds the width to the nearest pixel.
    PaintInto(ctx.canvas, static_cast<int>(f.w * Scale() + 0.5));
}

void LTabbedToolBarPrivate::EvSize() { Repaint(); }

void LTabbedToolBarPrivate::EvDisplayScaleFactorChanged(double) {
    // Sizes in pixels depend on the scale, so both the share icons and the toolbar are measured
    // again before the repaint.
    shareLinkBar.UpdateButtonsLayout();
    UpdateToolBarSizes();
    Repaint();
}

// Besides drawing, this settles the layout the mouse code reads: tabAreaEnd, the help button's
// place, the painted size and, through DrawToolbar, the buttons. Until a paint has run, hit tests
// work with older values.
void LTabbedToolBarPrivate::PaintInto(Canvas& c, int controlWidth) {
    const bool dark = LDarkThemeIsEnabledGlobal();
    const double s = Scale();
    const int W = controlWidth;
    const int T = tabRowHeight;
    const int I = IconSize();

    // 1-3. The tab row's background and its bottom line.
    if (showTabs) Fill(c, 0, 0, W, T, dark ? Rgb(48, 48, 48) : Rgb(211, 213, 215));
    tabAreaEnd = TabAreaEnd(W);
    // The trims of the last paint are cleared before FitTabs, so they don't carry over from one
    // width to the next.
    for (auto& tab : tabs) tab.trim = 0;
    // Drawn before the tabs so that the selected tab's fill can cover its part of the line.
    if (showTabs) Line(c, 0, T - 1, W - 1, T - 1, dark ? Rgb(92, 92, 92) : Rgb(114, 122, 125));

    // 4-5. Tabs.
    SkipHiddenCurrentTab();
    if (showTabs) {
        FitTabs(W);
        for (int t = 0; t < TabCount(); ++t) {
            if (tabs[static_cast<std::size_t>(t)].hidden) continue;
            // 1 is the selected look, 2 the hover look and 0 plain text. The selected tab keeps
            // its own look even when it is also the hovered one.
            const int set = t == currentTab ? 1 : (t == hoveredTab ? 2 : 0);
            DrawTab(c, tabs[static_cast<std::size_t>(t)], set);
        }
    }

    // 6. Share icons: they give way to the tabs and come back when there is room.
    shareLinkBar.right = tabAreaEnd - MapX(0.5f);
    shareLinkBar.top = (T - I) / 2;
    if (showTabs) {
        // Compares the left edge of the icons with the end of the tabs plus a gap. With right =
        // 500 and width = 80 the icons start at 420; tabs of 415 and a gap of 10 need 425, so the
        // row is crowded.
        const bool crowded = shareLinkBar.right - shareLinkBar.width < TabsWidth() + tabGap;
        if (shareLinkBar.visible && crowded) {
            shareLinkBar.visible = false;
            shareLinkBar.menu.EnableMenuItem(kCmShareHide, false);
            shareLinkBar.menu.EnableMenuItem(kCmShareShow, true);
            // Records that the icons went for lack of room. Only then does the branch below bring
            // them back; icons hidden while this flag is off stay hidden when the control grows.
            shareWanted = true;
        } else if (!shareLinkBar.visible && shareWanted && !crowded) {
            shareLinkBar.visible = true;
            shareLinkBar.menu.EnableMenuItem(kCmShareHide, true);
            shareLinkBar.menu.EnableMenuItem(kCmShareShow, false);
        }
    }

    // 7.
    paintedWidth = W;
    paintedHeight = ControlHeight();

    // 8. Help button.
    helpX = tabAreaEnd + MapX(0.5f);
    helpY = (T - I) / 2;
    if (showTabs) {
        // Loaded on the first paint that shows the tabs and kept for later ones.
        if (!helpIcon) {
            helpIcon = std::make_shared<LGuiIcon>();
            helpIcon->LoadFromResource(348);
        }
        DrawIcon(c, *helpIcon, helpX, helpY, I, s, helpDrawnPressed ? 0.6 : 1.0);
    }

    // 9.
    DrawToolbar(c, W);
    // After the tabs and the button row, so the icons end up on top.
    if (showTabs) shareLinkBar.DrawInto(c);
}

void LTabbedToolBarPrivate::DrawTab(Canvas& c, const LTabbedToolBarTabInternal& tab, int set) {
    if (tab.hidden) return;
    const bool dark = LDarkThemeIsEnabledGlobal();
    const double s = Scale();
    const int is = static_cast<int>(s), i2 = static_cast<int>(2 * s);
    const int T = tabRowHeight;
    // A plain tab gets no fill or outline, only its name on the row's background.
    if (set != 0) {
        Color fill, pen;
        if (set == 1) {
            pen = dark ? Rgb(92, 92, 92) : Rgb(114, 122, 125);
            if (dark) {
                const LGuiColor bg = LDarkThemeColorBackground();
                fill = Rgb(static_cast<int>(bg.Red8()), static_cast<int>(bg.Green8()), static_cast<int>(bg.Blue8()));
            } else {
                fill = Rgb(255, 255, 255);
            }
        } else {
            pen = Rgb(0, 137, 255);
            fill = Rgb(85, 170, 255);
        }
        // The selected tab's fill reaches below the row's line; the button row joins it there.
        Fill(c, tab.x + is, is + i2, tab.width - is, tabBodyHeight, fill);
        // The outline is left open at the bottom. In the light theme the selected tab's white also
        // meets the white at the top of the button row's gradient, so the two look like one
        // surface.
        Polyline(c, {{tab.x, T - i2}, {tab.x, i2}, {tab.x + tab.width, i2}, {tab.x + tab.width, T - i2 + is}}, pen);
    }
    const int m = MapX(0.4f);
    // The margin m is taken off on both sides, and a name too long for what remains is cut by the
    // clip in Text.
    Text(c, FontAt(kTabFontFactor, s), tab.name, tab.x + m, i2 + m, tab.width - 2 * m, tabBodyHeight - 2 * m, true,
         false, dark ? Rgb(255, 255, 255) : Rgb(0, 0, 0));
}

void LTabbedToolBarPrivate::DrawToolbar(Canvas& c, int W) {
    const bool dark = LDarkThemeIsEnabledGlobal();
    const int y0 = ButtonRowTop();
    const int H = buttonRowHeight;
    GradientV(c, dark ? Rgb(75, 75, 75) : Rgb(255, 255, 255), dark ? Rgb(65, 65, 65) : Times(87), 0, y0, W, y0 + H);
    Line(c, 0, y0 + H - 1, W - 1, y0 + H - 1, Rgb(0, 0, 0));
    // Has to come before the loop: DrawButton reads the positions from the items, and the mouse
    // code later tests against the same ones.
    LayoutButtonRow(W);
    LTabbedToolBarTabInternal* tab = CurrentTab();
    if (!tab) return;
    // Back to front: where two items overlap, the earlier one is painted later and stays on top.
    for (auto it = tab->items.rbegin(); it != tab->items.rend(); ++it)
        if (it->drawn) DrawButton(c, *it);
}

void LTabbedToolBarPrivate::DrawButton(Canvas& c, LToolBarItemInternal& item) {
    // Leaves without setting shown, as do separators and buttons with nothing to draw. The mouse
    // code ignores items that aren't shown.
    if (item.hidden || item.Is(LToolBar::kMaskSpace)) return;
    const bool dark = LDarkThemeIsEnabledGlobal();
    const double s = Scale();
    const int is = static_cast<int>(s);
    const int x = item.x, y = item.y, w = item.width, h = item.height;
    const Color separatorColour = dark ? Rgb(160, 160, 160) : Rgb(114, 122, 125);

    if (item.Is(LToolBar::kMaskSeparator)) {
        Line(c, x + w / 2, y + static_cast<int>(4 * s), x + w / 2, y + h - static_cast<int>(4 * s), separatorColour);
        return;
    }
    if (item.chevron) {
        if (item.pressed)
            DownLook(c, dark, x, y, w, h);
        else if (item.hot)
            HotLook(c, dark, x, y, w, h);
        DrawChevron(c, x, y, w, h);
        item.shown = true;
        return;
    }

    if (!item.imageLoaded) {
        // Set before the attempt, so an image that fails to load isn't tried again on each paint.
        // After a failure the pointer is empty and the button is drawn with its caption alone.
        item.imageLoaded = true;
        item.image = std::make_shared<LGuiIcon>();
        // The sign of the id is dropped, so 12 and -12 load the same resource; 0 means no image.
        if (item.imageId == 0 || !item.image->LoadFromResource(std::abs(static_cast<int>(item.imageId)))) item.image.reset();
    }
    if (!item.image && item.caption.empty()) return;  // nothing to draw

    const bool split = item.Is(LToolBar::kMaskSplit), whole = item.Is(LToolBar::kMaskWhole);
    const int P = static_cast<int>(32 * s);
    const int iconTop = y + static_cast<int>(8 * s);
    const int a2 = split ? MapX(1.875f) : 0;
    // The icon is centred in what the arrow part leaves free. With x = 0, w = 100, a2 = 30 and P =
    // 32 the middle is 35 and the icon starts at 19.
    const int iconLeft = x + (w - a2) / 2 - P / 2;
    const platform::draw::Font font = FontAt(kButtonFontFactor, s);
    const int captionHeight = static_cast<int>(std::ceil(measure->TextHeight(false, item.caption)));
    const int captionTop = y + h - MapY(0.25f) - captionHeight;
    const bool down = item.pressed || item.checked;
    // A button that is down moves its icon one point right and down. A disabled one doesn't move,
    // even if checked.
    const int shift = down && !item.disabled ? is : 0;

    Color arrowColour = dark ? Rgb(205, 205, 205) : Rgb(0, 0, 0);
    Color captionColour = dark ? Rgb(255, 255, 255) : Rgb(0, 0, 0);
    double imageAlpha = 1.0;
    // A disabled button gets paler colours and no look at all, whatever its hover and pressed
    // flags say.
    if (item.disabled) {
        imageAlpha = 0.35;
        arrowColour = dark ? Rgb(205, 205, 205) : separatorColour;
        captionColour = dark ? Rgb(160, 160, 160) : Rgb(128, 128, 128);
    } else {
        if (whole && item.pressed) {
            GradientV(c, Rgb(160, 160, 160), Rgb(210, 210, 210), iconLeft - static_cast<int>(4 * s),
                      iconTop - static_cast<int>(4 * s), iconLeft - static_cast<int>(4 * s) + P + static_cast<int>(16 * s),
                      iconTop - static_cast<int>(4 * s) + P + static_cast<int>(6 * s));
        }
        // One look at most, the first that applies: a checked button keeps the pressed look while
        // the pointer is over it.
        if (down)
            DownLook(c, dark, x, y, w, h);
        else if (item.hot)
            HotLook(c, dark, x, y, w, h);
        else if (item.arrowPressed)
            MenuDownLook(c, x, y, w, h);
    }
    if (item.image) DrawIcon(c, *item.image, iconLeft + shift, iconTop + shift, P, s, imageAlpha);

    // Drop-down arrows, moved with the button while it is held.
    const int n = static_cast<int>(7 * s);
    // Centres the arrow by its height: at scale 1 it is (7 + 1) / 2 = 4 rows, so in a button 60
    // high it starts 28 below the top.
    const int arrowTop = y + (h - (static_cast<int>(7 * s) + is) / 2) / 2;
    // Only a press moves the arrow. The icon and the caption also move for a checked button.
    const int held = item.pressed ? is : 0;
    if (split) {
        const int k = MapX(1.375f);
        const double centre = (MapX(1.875f) - n) / 2.0;
        // The bracket raises k to an even number above it (11 to 12, 12 to 14), and the cast
        // rounds centre to the nearest whole, halves away from zero. With x = 0, w = 100, n = 7
        // and MapX giving 11, 15 and 4 for 1.375, 1.875 and 0.5, left is 100 - 4 + 1 - 12 + 4 =
        // 89.
        const int left = x + w - MapX(0.5f) + 1 - (k + ((k % 2 == 0) ? 2 : 1)) +
                         static_cast<int>(centre < 0 ? std::ceil(centre - 0.5) : std::floor(centre + 0.5));
        Arrow(c, left + held, arrowTop + held, n, arrowColour);
    } else if (whole) {
        // The icon is centred and reaches 16 points right of the middle, so 19 leaves a gap of
        // three points before the arrow.
        Arrow(c, x + w / 2 + static_cast<int>(19 * s) + held, arrowTop + held, n, arrowColour);
    }

    // The caption.
    if (split) {
        const int k = MapX(1.375f);
        // Keeps the caption clear of the arrow, using the same even number as above. With k = 11
        // and MapX(0.5) = 4 it is 11 + 1 + 4 + 3 = 19, so a button 100 wide leaves 81 for the
        // text.
        const int narrower = k + (k % 2 ? 1 : 2) + MapX(0.5f) + 3;
        Text(c, font, item.caption, x + 4 + (down ? 1 : 0), captionTop, w - narrower, captionHeight, false, true,
             captionColour);
    } else {
        Text(c, font, item.caption, x + (down ? 1 : 0), captionTop, w, captionHeight, false, true, captionColour);
    }
    // From here on the button answers to the pointer, since Live and ReleaseAt both ask for this
    // flag.
    item.shown = true;
}

// The whole button gets the hover look, then the arrow part alone is filled as pressed, so the
// order can't be swapped.
void LTabbedToolBarPrivate::MenuDownLook(Canvas& c, int x, int y, int w, int h) const {
    const bool dark = LDarkThemeIsEnabledGlobal();
    HotLook(c, dark, x, y, w, h);
    // The dividing line stands one pixel left of the pressed fill. With x = 0, w = 100 and MapX
    // giving 11 and 4, the line is at 84 and the fill covers 85 to 98.
    const int split = x + w - 1 - MapX(1.375f) - MapX(0.5f);
    Line(c, split, y + 3, split, y + h - 5, dark ? Rgb(160, 160, 160) : Rgb(114, 122, 125));
    PressedFill(c, dark ? Rgb(100, 100, 100) : Rgb(255, 255, 255), dark ? Rgb(51, 51, 51) : Times(68),
                x + w - MapX(1.375f) - MapX(0.5f), y + 4, x + w - 1, y + h - 4);
}

void LTabbedToolBarPrivate::DrawChevron(Canvas& c, int x, int y, int w, int h) const {
    const float cw = measure->CharWidth();
    const int cx = x + w / 2, cy = y + h / 2;
    // Sizes follow the character width, rounded: at 8 the arms reach a = 3 back from the tip and
    // the second mark stands b = 4 to the right of the first.
    const int a = static_cast<int>(0.4f * cw + 0.5f), b = static_cast<int>(0.5f * cw + 0.5f);
    auto marks = [&](int dx, int out, const Color& colour) {
        for (int apex : {cx, cx + b}) {
            // dx moves only the tip and out only spreads the ends of the arms. With cx = 20, cy =
            // 30 and a = 3, the first pass joins (20, 30) to (17, 27) and (17, 33); the next has
            // its tip at 21 and its ends at rows 26 and 34.
            Line(c, apex + dx, cy, apex - a, cy - a - out, colour);
            Line(c, apex + dx, cy, apex - a, cy + a + out, colour);
        }
    };
    // Each pass is drawn over the one before, so the white one has to come first and the grey one
    // last.
    marks(0, 0, Rgb(255, 255, 255));
    marks(1, 1, Rgb(0, 0, 0));
    marks(2, 2, Rgb(96, 96, 128));
}
