/*
 * Draws three panes of the suite window, a scrolling product list, a list of featured tasks and a
 * website banner, and turns mouse events into calls on that window. The panes hold view state such
 * as hover, press and scroll, while the two lists read their entries from suite at each paint and
 * hit test and hand back an index into them. In both lists, painting and hit testing use the same
 * rectangle methods, so what is drawn and what reacts stay together. Handlers change the state
 * first and then call Update. Init has to come before the first paint, because it creates the
 * fonts.
 */
#include "makersuitepanes.h"

#include "makersuitewindow.h"

#include <llib/net/lmakerlaunch.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lguicursor.h>

#include <algorithm>
#include <cmath>

LGuiColor LSuiteProductsWindowColorBackground() { return LGuiColor::FromRGB8(75, 75, 75); }
LGuiColor LSuiteColorDescription() { return LGuiColor::FromRGB8(255, 255, 255); }
LGuiColor LSuiteColorHyperlink() { return LGuiColor::FromRGB8(160, 217, 255); }
LGuiColor LSuiteColorHyperlinkHot() { return LGuiColor::FromRGB8(63, 200, 230); }
LGuiColor LSuiteColorHyperlinkGreen() { return LGuiColor::FromRGB8(83, 215, 92); }

std::string VSuitePictureName(int id)
{
    const std::string name = std::to_string(id);
    // The dark name is used only when such a resource exists, so a picture without a dark variant
    // still shows: 334 gives "334-dark" or falls back to "334".
    if (LDarkThemeIsEnabledGlobal() && !LImageResourcePath((name + "-dark").c_str()).empty()) return name + "-dark";
    return name;
}

namespace {

bool Dark() { return LDarkThemeIsEnabledGlobal(); }
LGuiColor Rgb(int r, int g, int b) { return LGuiColor::FromRGB8(r, g, b); }
// Strict on all four edges, so a point on the border misses: a rectangle from top 10 to bottom 38
// takes y from 11 to 37.
bool Inside(const LRectangle& r, int x, int y) { return x > r.left && x < r.right && y > r.top && y < r.bottom; }

void Text(LPaintContext& ctx, const LGuiFont& font, LGuiColor colour, const char* text, int x, int y, int w, int h,
          LAlignmentX ax = LAlignmentX::kLeft, LAlignmentY ay = LAlignmentY::kTop,
          LTextWrapping wrap = LTextWrapping::kNone)
{
    // Font and colour stay set in ctx after the call. Each call sets both, so texts can be drawn
    // in any order.
    ctx.font = font.font;
    ctx.textColor = LGuiColorAlpha{colour};
    LPaintSurface::DrawText(ctx, text, x, y, w, h, ax, ay, wrap, LTextTrimming::kEllipsis);
}

}  // namespace

// ---- Shared

void VSuiteTopicPane::Init(LWindow& window, int id)
{
    LPaintControl::Init(window, id);
    controlId = id;
    platform::ui::View* view = window.GetControlHandle(id);
    smallFont.CreateFromDialog(view, -2, false, false);
    smallUnderlined.CreateFromDialog(view, -2, false, true);
    headingFont.CreateFromDialog(view, 2, true, false);
}

void VSuiteTopicPane::SetToolText(const std::string& text)
{
    // Handlers may pass the same text again and again; only a change reaches the window's tool.
    if (text == toolText) return;
    toolText = text;
    if (LWindow* w = GetWindow()) w->UpdateTool(tip, controlId, text.c_str(), nullptr, nullptr, 0);
}

// ---- Products pane

void VSuiteProductsPane::Init(LWindow& window, int id)
{
    VSuiteTopicPane::Init(window, id);
    platform::ui::View* view = window.GetControlHandle(id);
    titleFont.CreateFromDialog(view, 4, Dark(), false);
    titleHotFont.CreateFromDialog(view, 4, Dark(), true);
    buttonFont.CreateFromDialog(view, 2, false, false);
    descriptionFont.CreateFromDialog(view, 0, false, false);
}

// Rows are placed from the top of the list and moved up by scroll, so a rectangle can lie partly
// or wholly outside the pane. With scroll equal to kRowHeight, row 0 ends at y 0 and row 1 starts
// there.
LRectangle VSuiteProductsPane::RowRect(int i) const
{
    return LRectangle{0, i * kRowHeight - scroll, width - kScrollBarWidth, (i + 1) * kRowHeight - scroll};
}

// The button is 118 wide and 28 high, centred in the row's height, and ends 12 before the scroll
// bar.
LRectangle VSuiteProductsPane::ButtonRect(int i) const
{
    const int top = i * kRowHeight + (kRowHeight - 28) / 2 - scroll;
    return LRectangle{width - kScrollBarWidth - 130, top, width - kScrollBarWidth - 12, top + 28};
}

int VSuiteProductsPane::RowAt(int x, int y, bool& onButton) const
{
    // Cleared first, so each return of -1 also reports that no button was hit.
    onButton = false;
    const int count = static_cast<int>(suite.Products().size());
    // The test for y < 0 is needed because integer division rounds toward zero: at scroll 0, y =
    // -1 would otherwise land in row 0. The scroll bar's strip belongs to no row.
    if (y < 0 || y >= height || x < 0 || x >= width - kScrollBarWidth) return -1;
    const int i = (y + scroll) / kRowHeight;
    if (i >= count) return -1;
    onButton = Inside(ButtonRect(i), x, y);
    return i;
}

// Indices kept from before could point past the end of a changed list, so hover and press are
// dropped and the view returns to the top.
void VSuiteProductsPane::Reset()
{
    hovered = -1;
    hoveredButton = false;
    pressed = -1;
    scroll = 0;
    SetToolText("");
    Update();
}

void VSuiteProductsPane::ScrollTo(int offset)
{
    const int content = static_cast<int>(suite.Products().size()) * kRowHeight;
    // A list shorter than the pane would make the limit negative, and std::clamp needs a lower
    // bound that is not above the upper one. With content 600 and height 200, offsets run from 0
    // to 400.
    const int limit = std::max(0, content - height);
    const int to = std::clamp(offset, 0, limit);
    if (to == scroll) return;
    scroll = to;
    // What was under the pointer moved away.
    hovered = -1;
    hoveredButton = false;
    pressed = -1;
    SetToolText("");
    Update();
}

// Brings the row to the top of the pane where it can. Near the end of the list the clamp stops
// earlier, and the row shows lower down.
void VSuiteProductsPane::ScrollToRow(int i) { ScrollTo(i * kRowHeight); }

// Multiplying before dividing keeps part notches: a delta of 4 moves half a row, where 4 / 8 alone
// would be 0. ScrollTo clamps, so a turn past either end stops there.
void VSuiteProductsPane::EvMouseWheel(int, int, int delta)
{
    // A notch (8) moves one row; up is positive.
    ScrollTo(scroll - delta * kRowHeight / 8);
}

void VSuiteProductsPane::Paint(LPaintContext& ctx)
{
    const bool dark = Dark();
    FillRect(ctx, LGuiSolidBrush(dark ? LSuiteProductsWindowColorBackground() : Rgb(255, 255, 255)), 0, 0, width,
             height);
    const std::vector<LSuiteEntry>& products = suite.Products();
    const int left = MapCharacterUnitsToPixelsX(1.5f);
    for (int i = 0; i < static_cast<int>(products.size()); ++i) {
        const LSuiteEntry& e = products[static_cast<std::size_t>(i)];
        const LRectangle row = RowRect(i);
        // Rows outside the view are skipped, which also spares their installed look-up further
        // down.
        if (row.bottom < 0 || row.top > height) continue;
        const LRectangle button = ButtonRect(i);
        const bool hot = i == hovered;
        // The hovered row stands out from its neighbours.
        if (hot) FillRect(ctx, LGuiSolidBrush(dark ? Rgb(95, 95, 95) : Rgb(232, 240, 255)), 0, row.top, row.right, kRowHeight);
        // Stops 8 before the button, so a long title or description ends in an ellipsis instead of
        // running under it.
        const int textWidth = button.left - left - 8;
        Text(ctx, hot ? titleHotFont : titleFont, dark ? Rgb(255, 255, 255) : Rgb(17, 34, 204), e.product->title, left,
             row.top + 2, textWidth, kRowHeight / 2);
        const LGuiColor description = dark ? (hot ? Rgb(205, 205, 205) : LSuiteColorDescription())
                                           : (hot ? Rgb(10, 48, 0) : Rgb(0, 0, 0));
        Text(ctx, descriptionFont, description, e.product->description, left, row.top + kRowHeight / 2, textWidth,
             kRowHeight / 2 - 2);
        // The button says what a click does now: the program may have been installed meanwhile.
        const bool installed = LIsProgramInstalled(e.product->buildKey);
        LGuiColor from = installed ? Rgb(83, 215, 192) : Rgb(83, 215, 92);
        if (hot && hoveredButton) from = installed ? Rgb(60, 190, 170) : Rgb(60, 190, 70);
        LDarkThemeDrawGradientRounded(ctx, button, from, installed ? Rgb(30, 150, 130) : Rgb(30, 150, 40), 3);
        LDarkThemeDrawFrameRounded(ctx, button, dark ? Rgb(32, 32, 32) : Rgb(137, 140, 149), 3);
        Text(ctx, buttonFont, Rgb(255, 255, 255), installed ? "Run It Now" : "Open App", button.left, button.top,
             button.right - button.left, button.bottom - button.top, LAlignmentX::kCenter, LAlignmentY::kCenter);
        // The dividing line is drawn last in the row, so the hover fill does not cover it.
        FillRect(ctx, LGuiSolidBrush(dark ? Rgb(0, 0, 0) : Rgb(137, 140, 149)), 0, row.bottom - 1, row.right, 1);
    }
    // Where the view lies in the list.
    const int content = static_cast<int>(products.size()) * kRowHeight;
    if (content > height && content > 0) {
        const int x = width - kScrollBarWidth;
        FillRect(ctx, LGuiSolidBrush(dark ? Rgb(60, 60, 60) : Rgb(235, 235, 235)), x, 0, kScrollBarWidth, height);
        // The thumb takes the same share of the track as the pane shows of the list, but at least
        // 16. With height 300 and content 600 it is 150 long; at the largest scroll, 300, its top
        // is 150 * 300 / 300 = 150, so it ends exactly at the bottom.
        const int thumb = std::max(16, height * height / content);
        const int top = (height - thumb) * scroll / std::max(1, content - height);
        LDarkThemeFillRounded(ctx, LRectangle{x + 1, top, width - 1, top + thumb},
                              LGuiColorAlpha{dark ? Rgb(140, 140, 140) : Rgb(160, 160, 160)}, 3);
    }
}

void VSuiteProductsPane::EvMouseMove(int x, int y)
{
    bool onButton = false;
    const int i = RowAt(x, y, onButton);
    // Everything in a row is a link: its text opens the page, its button runs the program.
    if (i >= 0)
        LGuiCursor::SetPointingHand();
    else
        LGuiCursor::SetArrow();
    // The cursor is set on each move, but the tool text and the repaint wait until the row or the
    // button state changes.
    if (i == hovered && onButton == hoveredButton) return;
    hovered = i;
    hoveredButton = onButton;
    if (i < 0) {
        SetToolText("");
    } else {
        const LSuiteEntry& e = suite.Products()[static_cast<std::size_t>(i)];
        // An overlong title is cut at the buffer's size by snprintf, which still ends the string.
        char text[520];
        if (!onButton)
            std::snprintf(text, sizeof text, "Click to visit the webpage for %s", e.product->title);
        else if (LIsProgramInstalled(e.product->buildKey))
            std::snprintf(text, sizeof text, "Click to run %s", e.product->title);
        else
            std::snprintf(text, sizeof text, "Click to install and run %s", e.product->title);
        SetToolText(text);
    }
    Update();
}

void VSuiteProductsPane::EvMouseOut()
{
    LGuiCursor::SetArrow();
    hovered = -1;
    hoveredButton = false;
    // Drops the press too: once the pointer has left, a release back on the button launches
    // nothing.
    pressed = -1;
    SetToolText("");
    Update();
}

// A row's text acts on the press, while its button is only armed here and acts in EvLButtonUp.
// Clearing pressed first keeps an earlier press from staying armed.
void VSuiteProductsPane::EvLButtonDown(int x, int y)
{
    bool onButton = false;
    const int i = RowAt(x, y, onButton);
    pressed = -1;
    if (i < 0) return;
    if (!onButton) {
        suite.OpenProductPage(i);
        return;
    }
    pressed = i;
    Update();
}

void VSuiteProductsPane::EvLButtonUp(int x, int y)
{
    bool onButton = false;
    const int i = RowAt(x, y, onButton);
    // Taken out before the launch, so one press launches at most once. Pressing on row 2 and
    // releasing on row 3 gives was = 2 and i = 3, and nothing starts.
    const int was = pressed;
    pressed = -1;
    Update();
    // A press taken off the button before its release launches nothing.
    if (was >= 0 && was == i && onButton) suite.LaunchProduct(i);
}

void VSuiteProductsPane::EvRButtonDown(int x, int y)
{
    bool onButton = false;
    const int i = RowAt(x, y, onButton);
    // ContextMenu takes a product index and a task index, with -1 for the one that does not apply;
    // the featured pane passes them the other way round.
    if (i >= 0 && onButton) suite.ContextMenu(i, -1);
}

// ---- Featured tasks

void VSuiteFeaturedPane::Init(LWindow& window, int id)
{
    VSuiteTopicPane::Init(window, id);
    picture.LoadFromResource(VSuitePictureName(334).c_str());
}

// Serves both as the height of the heading's box and as the start of the list in TaskRect, so a
// change here moves the tasks as well.
int VSuiteFeaturedPane::HeadingHeight() const { return MapCharacterUnitsToPixelsY(1.6f) + 4; }

LRectangle VSuiteFeaturedPane::TaskRect(int k) const
{
    const int step = MapCharacterUnitsToPixelsY(1.3f);
    const int top = 2 + HeadingHeight() + k * step;
    // Taking 2 off the bottom leaves a gap between tasks where TaskAt finds nothing. The rectangle
    // reaches the pane's right edge, so the "Open App" label belongs to the task, while the bullet
    // starts further left, at 3 units against 5.
    return LRectangle{MapCharacterUnitsToPixelsX(5.0f), top, width, top + step - 2};
}

int VSuiteFeaturedPane::TaskAt(int x, int y) const
{
    for (int k = 0; k < static_cast<int>(suite.Featured().size()); ++k)
        if (Inside(TaskRect(k), x, y)) return k;
    return -1;
}

void VSuiteFeaturedPane::Reset()
{
    hovered = -1;
    SetToolText("");
    Update();
}

void VSuiteFeaturedPane::Paint(LPaintContext& ctx)
{
    const bool dark = Dark();
    FillRect(ctx, LGuiSolidBrush(dark ? LDarkThemeColorBackground() : Rgb(255, 255, 255)), 0, 0, width, height);
    LDarkThemeDrawFrameRounded(ctx, LRectangle{0, 0, width, height}, Rgb(137, 140, 149), 0);
    Text(ctx, headingFont, dark ? Rgb(255, 255, 255) : Rgb(0, 0, 0), "Featured Tasks", MapCharacterUnitsToPixelsX(1.7f),
         2, width, HeadingHeight());
    const std::vector<VSuiteWindow::FeaturedTask>& tasks = suite.Featured();
    for (int k = 0; k < static_cast<int>(tasks.size()); ++k) {
        const VSuiteWindow::FeaturedTask& f = tasks[static_cast<std::size_t>(k)];
        const LRectangle r = TaskRect(k);
        const bool hot = k == hovered;
        const LGuiColor link = dark ? (hot ? LSuiteColorHyperlinkHot() : LSuiteColorHyperlink())
                                    : (hot ? Rgb(30, 144, 0) : Rgb(0, 50, 198));
        // The bullet: the task picture, else a dot in the link's colour.
        const int b = MapCharacterUnitsToPixelsY(0.7f);
        const int bx = MapCharacterUnitsToPixelsX(3.0f), by = r.top + (r.bottom - r.top - b) / 2;
        if (picture.HasImage())
            DrawImage(ctx, picture, static_cast<float>(bx), static_cast<float>(by), static_cast<float>(b),
                      static_cast<float>(b), 1.0f);
        else
            LDarkThemeFillEllipse(ctx, LRectangle{bx, by, bx + b, by + b}, link);
        // An entry without a task of its own is listed under its product's title.
        const char* text = f.task ? f.task->task : f.entry.product->title;
        const LGuiFont& font = hot ? smallUnderlined : smallFont;
        // Measured in the font this task is drawn with, so the label behind it keeps its distance
        // of 3.3 units; rounding up keeps the last part of a pixel.
        const int tw = static_cast<int>(std::ceil(platform::draw::TextWidth(font.font, text)));
        Text(ctx, font, link, text, r.left, r.top, width - r.left, r.bottom - r.top);
        Text(ctx, smallUnderlined, dark ? LSuiteColorHyperlinkGreen() : Rgb(30, 144, 0), "Open App",
             r.left + tw + MapCharacterUnitsToPixelsX(3.3f), r.top, width, r.bottom - r.top);
    }
}

void VSuiteFeaturedPane::EvMouseMove(int x, int y)
{
    const int k = TaskAt(x, y);
    if (k >= 0)
        LGuiCursor::SetPointingHand();
    else
        LGuiCursor::SetArrow();
    // Still on the same task, or still on none: the tool text and the picture are already right.
    if (k == hovered) return;
    hovered = k;
    if (k < 0) {
        SetToolText("");
    } else {
        char text[520];
        std::snprintf(text, sizeof text, "Click to run %s", suite.Featured()[static_cast<std::size_t>(k)].entry.product->title);
        SetToolText(text);
    }
    Update();
}

void VSuiteFeaturedPane::EvMouseOut()
{
    LGuiCursor::SetArrow();
    hovered = -1;
    SetToolText("");
    Update();
}

// Launches on the press itself, unlike the product list's button, which waits for the release.
void VSuiteFeaturedPane::EvLButtonDown(int x, int y)
{
    const int k = TaskAt(x, y);
    if (k >= 0) suite.LaunchFeatured(k);
}

void VSuiteFeaturedPane::EvRButtonDown(int x, int y)
{
    const int k = TaskAt(x, y);
    if (k >= 0) suite.ContextMenu(-1, k);
}

// ---- Banner

void VSuiteBanner::Init(LWindow& window, int id)
{
    VSuiteTopicPane::Init(window, id);
    picture.LoadFromResource(VSuitePictureName(336).c_str());
}

void VSuiteBanner::Paint(LPaintContext& ctx)
{
    const bool dark = Dark();
    const LGuiColor top = dark ? Rgb(40, 70, 110) : Rgb(17, 34, 204);
    const LGuiColor bottom = dark ? Rgb(20, 35, 60) : Rgb(60, 130, 230);
    // Hovering swaps the two ends of the gradient.
    LDarkThemeDrawGradientRounded(ctx, LRectangle{0, 0, width, height}, hot ? bottom : top, hot ? top : bottom, 4);
    // The picture on the left at its size in points; the words centred in the rest.
    int left = 0;
    int pw = 0, ph = 0;
    if (picture.GetSize(pw, ph) && pw > 0 && ph > 0) {
        // One margin serves both directions, so the picture is as far from the left edge as from
        // the top. With height 60 and a picture 40 high it is 10, and the words start at 10 + pw.
        // Without a picture left stays 0 and the words are centred over the full width.
        const int margin = (height - ph) / 2;
        DrawImage(ctx, picture, static_cast<float>(margin), static_cast<float>(margin), static_cast<float>(pw),
                  static_cast<float>(ph), 1.0f);
        left = margin + pw;
    }
    // The two text boxes overlap, but each text is centred in its own: at height 60 the heading's
    // box runs from 0 to 40 with its middle at 20, the link's from 30 to 60 with its middle at 45.
    Text(ctx, headingFont, Rgb(255, 255, 255), "Tolvik Software", left, 0, width - left, height * 2 / 3,
         LAlignmentX::kCenter, LAlignmentY::kCenter);
    Text(ctx, hot ? smallUnderlined : smallFont, Rgb(255, 255, 255), "Visit our website", left, height / 2,
         width - left, height / 2, LAlignmentX::kCenter, LAlignmentY::kCenter);
}

// A move counts as entering, so the hover state comes on even when no enter event arrived first.
void VSuiteBanner::EvMouseMove(int, int) { EvMouseIn(); }

void VSuiteBanner::EvMouseIn()
{
    LGuiCursor::SetPointingHand();
    // Past this point only on the first call after the pointer was away, so further moves renew
    // the cursor without a repaint.
    if (hot) return;
    hot = true;
    SetToolText("Click to visit our website");
    Update();
}

void VSuiteBanner::EvMouseOut()
{
    LGuiCursor::SetArrow();
    hot = false;
    SetToolText("");
    Update();
}

// The whole banner is one link, so the position does not matter and the press alone opens the
// page.
void VSuiteBanner::EvLButtonDown(int, int) { suite.OpenHomePage(); }
