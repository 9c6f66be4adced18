// The horizontal peak-level meter: tables, painting, level changes and the hover tip.
#include <llib/ui/sound/llevelmeter.h>

#include <llib/graphics/limagebuffer.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/uicontrols.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

LGuiColor Grey(unsigned v) { return LGuiColor::FromRGB8(v, v, v); }

const LGuiColor kRed = LGuiColor::FromRGB8(255, 20, 37);
const LGuiColor kBlack = LGuiColor::FromRGB8(0, 0, 0);

// One ramp component at t (0..1): from + difference × t, truncated.
std::uint16_t RampComponent(std::uint8_t from, double difference, double t) {
    // The cast cuts toward zero, the clamp keeps the result in 0 to 255, and the shift puts it in
    // the high byte of a 16-bit component: 200 becomes 51200.
    const int v = static_cast<int>(from + difference * t);
    return static_cast<std::uint16_t>(std::clamp(v, 0, 255) << 8);
}

}  // namespace

const LGuiColor& LDBDisplayColorBackgroundTop() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const LGuiColor c = Grey(65);
    return c;
}
const LGuiColor& LDBDisplayColorBackgroundBottom() {
    static const LGuiColor c = Grey(52);
    return c;
}
const LGuiColor& LDBDisplayColorBackgroundDisabled() {
    static const LGuiColor c = Grey(92);
    return c;
}

// ---------------------------------------------------------------------------------------------
// LDBDisplayBase

LDBDisplayBase::LDBDisplayBase(bool light) : lightColours(light || !LDarkThemeIsEnabledGlobal()) {
    // One channel at -127 gives Paint a valid state to draw before the first SetLevel.
    levels.nChannels = 1;
    levels.Set(0, -127);
    markingPen.color = Grey(lightColours ? 80 : 160);
}

LDBDisplayBase::~LDBDisplayBase() { DestroyPaintControl(); }

void LDBDisplayBase::Init(LWindow& window, int id) {
    LPaintControl::Init(window, id);
    // The window and id are kept because later calls need them: the font is rebuilt from the
    // window after a scale change, and the hover tip is shown through it under this id.
    owner = &window;
    controlId = id;
    window.FontCreateFromWindow(numbersFont, 0.8f, nullptr, kLFontStyleAsBase, kLFontStyleAsBase, kLFontStyleAsBase,
                                kLFontStyleAsBase);
    // Painting fills just the bar. The strip with the numbers has no background of its own, so
    // what lies behind the control has to show through there.
    SetOpaque(false);
}

// The marking step depends on the size of a character, so a new scale outdates the tables as well
// as the font. Setting recompute leaves their rebuilding to the next paint. The owner is still
// null if this comes before Init.
void LDBDisplayBase::EvDisplayScaleFactorChanged(double) {
    if (owner)
        owner->FontCreateFromWindow(numbersFont, 0.8f, nullptr, kLFontStyleAsBase, kLFontStyleAsBase,
                                    kLFontStyleAsBase, kLFontStyleAsBase);
    recompute = true;
}

void LDBDisplayBase::Destroy() {
    for (int i = 0; i <= levels.nChannels && i < 256; ++i) levels.Set(i, -127);
    tip.Destroy();
    DestroyPaintControl();
}

// Picks the distance in levels between two marks from the bar width n and two widths measured in
// characters. Both comparisons are strict: with limits of 300 and 155 pixels, a bar of 301 gets a
// step of 3, one of 300 a step of 6 and one of 155 a step of 12. The step must stay above zero,
// because the loops that draw marks count down by it.
int LDBDisplayBase::MarkingStepFor(int n, int units45, int units23) {
    if (n > units45) return 3;
    if (n > units23) return 6;
    return 12;
}

// Maps each level to a bar column, with level - minimum as the index. For n = 200 and levels -60
// to 0 the table has 61 entries, and level -30 is entry 30 with column 100. A range of zero or
// less still leaves one entry, so back() below is valid.
std::vector<int> LDBDisplayBase::PixelTableFor(int n, int minimum, int maximum) {
    const int range = maximum - minimum;
    std::vector<int> table(static_cast<std::size_t>(std::max(range, 0)) + 1);
    for (int i = 0; i <= range; ++i)
        table[i] = range == 0 ? 0 : static_cast<int>(static_cast<double>(i) / range * n);
    // The formula gives n for the highest level, one column past the bar's right edge, so the last
    // entry is pulled back to n - 1.
    table.back() = n - 1;
    return table;
}

// Gives each bar column its full-scale colour. limit is the column of the warning level: two ramps
// lead up to it, the column itself is black and those after it are red. With n = 200, levels -60
// to 0 and a warning level of -6, limit is 180 and half is 90: columns 0 to 90 take the lower
// ramp, 91 to 179 the upper one, 180 is black and 181 to 199 are red.
std::vector<LGuiColor> LDBDisplayBase::ColourTableFor(int n) const {
    std::vector<LGuiColor> table(static_cast<std::size_t>(std::max(n, 0)));
    const int range = maxLevel - minLevel;
    int limit;
    // Without a range there is nothing to divide by. A warning level above the maximum puts limit
    // at n, which no column reaches, so the bar then has neither a black nor a red part. A warning
    // level far enough below the minimum makes limit negative and the whole bar red.
    if (range == 0)
        limit = 0;
    else if (warningLevel - minLevel > range)
        limit = n;
    else
        limit = static_cast<int>(static_cast<double>(n) * (warningLevel - minLevel) / range);
    const int half = limit / 2;
    for (int x = 0; x < n; ++x) {
        LGuiColor& c = table[x];
        if (x > limit) {
            // The test for a limit of 1 matters for the ramps below: half would be 0 there, and
            // column 0 would divide by it. From 2 upwards half is at least 1.
            c = kRed;
        } else if (x == limit || limit == -1 || limit == 0 || limit == 1) {
            c = kBlack;
        } else if (x <= half) {
            const double t = static_cast<double>(x) / half;
            // rampDifferences interleaves the two ramps: even entries belong to the lower one and
            // odd entries to the upper one, each in the order red, green, blue.
            c.red = RampComponent(lowerRamp.redFrom, rampDifferences[0], t);
            c.green = RampComponent(lowerRamp.greenFrom, rampDifferences[2], t);
            c.blue = RampComponent(lowerRamp.blueFrom, rampDifferences[4], t);
        } else {
            // Even with an odd limit t does not pass 1: a limit of 5 gives half = 2, and the last
            // ramp column, 4, gives t = 1.
            const double t = static_cast<double>(x - half) / half;
            c.red = RampComponent(upperRamp.redFrom, rampDifferences[1], t);
            c.green = RampComponent(upperRamp.greenFrom, rampDifferences[3], t);
            c.blue = RampComponent(upperRamp.blueFrom, rampDifferences[5], t);
        }
    }
    return table;
}

// Rebuilds everything that depends on the bar width, the level range or the character size.
// colourTable has to be ready before the picture, which is copied from it. PaintMeter calls this
// when it finds the tables out of date.
void LDBDisplayBase::BuildTables(int n) {
    if (n <= 0) return;
    markingStep = static_cast<signed char>(
        MarkingStepFor(n, MapCharacterUnitsToPixelsX(45.0f), MapCharacterUnitsToPixelsX(23.3f)));
    pixelTable = PixelTableFor(n, minLevel, maxLevel);
    colourTable = ColourTableFor(n);
    // The full-scale bar, one column per pixel in its colour. One row is enough: the rows drawn
    // from it repeat it downwards, and handing a picture to the canvas costs one conversion per
    // pixel on every paint.
    LImageBuffer bar;
    if (bar.Create(n, 1)) {
        for (int x = 0; x < n; ++x) {
            const LGuiColor& c = colourTable[x];
            bar.SetPixel(x, 0, c.Red8(), c.Green8(), c.Blue8());
        }
        LGuiImageSetFromImageBuffer(levelBitmap, bar);
    }
    recompute = false;
}

// Turns a level into a bar length for working out what to repaint. With a width of 200 and levels
// -60 to 0, level -15 gives 150. Levels below the minimum give 0 and levels above the maximum give
// the full width. The highest level gives 200 here but 199 in pixelTable, so the repainted area
// reaches at least as far as the bar.
int LDBDisplayBase::LevelPosition(int level, int barWidth) const {
    const int range = maxLevel - minLevel;
    if (range == 0) return 0;
    if (level - minLevel > range) return barWidth;
    return static_cast<int>(static_cast<double>(barWidth) * std::max(level - minLevel, 0) / range);
}

// ---------------------------------------------------------------------------------------------
// LDBDisplayHorizontal

LDBDisplayHorizontal::LDBDisplayHorizontal(bool light)
    : LDBDisplayBase(light), frameBrush(LGuiColorAlpha::FromRGBA8(44, 44, 44)) {
    bottomPen.color = Grey(125);
}

// Finds the columns that differ between the shown levels and the next ones, and returns false if
// nothing changed. The span runs from the lowest to the highest level of both sets. With a width
// of 200 and levels -60 to 0, going from {-30, -20} to {-25, -10} gives 100 to 166.
bool LDBDisplayHorizontal::SpanFor(const Levels& next, int& from, int& to) const {
    // Entries beyond nChannels are not compared, so leftovers there do not cause a repaint.
    if (next.nChannels == levels.nChannels &&
        std::equal(levels.levels, levels.levels + levels.nChannels, next.levels))
        return false;
    auto extremes = [](const Levels& l, int& hi, int& lo) {
        hi = -127;
        // The search for the minimum starts at the top, 127. With no channels both extremes stay
        // at -127 instead.
        lo = l.nChannels ? 127 : -127;
        for (int i = 0; i < l.nChannels; ++i) {
            hi = std::max<int>(hi, l.levels[i]);
            lo = std::min<int>(lo, l.levels[i]);
        }
    };
    int hiShown, loShown, hiNew, loNew;
    extremes(levels, hiShown, loShown);
    extremes(next, hiNew, loNew);
    const int hi = std::max(LevelPosition(hiShown, width), LevelPosition(hiNew, width));
    const int lo = std::min(LevelPosition(loShown, width), LevelPosition(loNew, width));
    from = std::min(lo, hi);
    to = std::max(lo, hi);
    return true;
}

void LDBDisplayHorizontal::SetLevel(const Levels& next) {
    int from = 0, to = 0;
    if (!SpanFor(next, from, to)) return;
    // SpanFor compares against the levels on display, so they may be replaced only after it has
    // run.
    levels = next;
    if (next.nChannels == previousChannelCount) {
        // Both ends of the span count, hence the + 1: 100 to 166 is 67 columns. Bars start at
        // column 1, so one of length 166 ends in column 166.
        Update(from, BarTop(), to - from + 1, BarHeight());
    } else {
        // Another channel count changes the position and height of the rows, so a strip of the bar
        // is not enough and the whole control is repainted.
        previousChannelCount = next.nChannels;
        Update();
    }
}

// Reports the louder of the first two channels; further channels do not count. Without channels
// the text says -127dB. The value -128 is shown as "--dB", which with two or more channels needs
// both of the first two to be at -128.
std::string LDBDisplayHorizontal::HoverText() const {
    int level = -127;
    if (levels.nChannels == 1)
        level = levels.levels[0];
    else if (levels.nChannels >= 2)
        level = std::max(levels.levels[0], levels.levels[1]);
    char value[16];
    if (level == -128)
        std::snprintf(value, sizeof value, "--dB");
    else
        std::snprintf(value, sizeof value, "%ddB", level);
    char text[260];
    std::snprintf(text, sizeof text, "Current level: %s", value);
    return text;
}

void LDBDisplayHorizontal::EvMouseHover(int, int y) {
    platform::ui::View* view = GetPaintView();
    // The tip needs the paint view, the window and the id from Init. An id of 0 counts as not set.
    if (!view || !owner || !controlId) return;
    if (y < BarTop() || y > BarTop() + BarHeight()) {
        // Over the number strip the tooltip text is emptied, or the level shown for the bar would
        // stay up there.
        platform::ui::SetTooltip(view, std::string());
        return;
    }
    owner->UpdateTool(tip, controlId, HoverText().c_str(), nullptr, nullptr, 0);
}

void LDBDisplayHorizontal::Paint(LPaintContext& ctx) { PaintMeter(ctx, IsEnabled()); }

void LDBDisplayHorizontal::PaintMeter(LPaintContext& ctx, bool enabled) {
    const int barWidth = width, barHeight = BarHeight();
    if (barWidth <= 0 || barHeight <= 0) return;
    // The tables are rebuilt on demand. The sizes reveal a new width or a new number of levels: a
    // range of -60 to 0 needs 61 entries. They do not reveal a range moved as a whole or a new
    // warning level, so such a change has to set recompute.
    if (recompute || pixelTable.size() != static_cast<std::size_t>(maxLevel - minLevel + 1) ||
        colourTable.size() != static_cast<std::size_t>(barWidth))
        BuildTables(barWidth);
    // A level change repaints only bar rows: the scale above them is left alone then.
    if (showNumbers && ctx.paintRegion.y < BarTop()) PaintNumbers(ctx);
    PaintBar(ctx, enabled);
}

void LDBDisplayHorizontal::PaintNumbers(LPaintContext& ctx) {
    // The font and text colour of the context are changed below, so they are kept here and put
    // back at the end for whatever is drawn next.
    const platform::draw::Font saved = ctx.font;
    const LGuiColorAlpha savedColour = ctx.textColor;
    static_cast<LGuiColor&>(ctx.textColor) = Grey(lightColours ? 80 : 205);
    ctx.textColor.alpha = 255;
    if (numbersFont.IsValid()) ctx.font = numbersFont.font;
    markingPen.color = Grey(lightColours ? 80 : 160);
    markingPen.width = 1;
    markingPen.dashed = false;
    const int half = height / 2;
    // Marks are counted down from the maximum, so the top level gets one and the minimum does not:
    // for -60 to 0 with a step of 6 they run from 0 to -54.
    for (int v = maxLevel; v > minLevel; v -= markingStep) {
        const int x = pixelTable[v - minLevel];
        LPaintSurface::SetPen(ctx, markingPen);
        LPaintSurface::DrawLine(ctx, x, half - 2, x, half);
        char text[16];
        std::snprintf(text, sizeof text, "%d", v);
        const int w = static_cast<int>(std::ceil(platform::draw::TextWidth(ctx.font, text)));
        // The label of the maximum ends at its mark so that it does not run past the right edge.
        // The others start two thirds of their width to the left: a label 18 pixels wide begins 12
        // pixels before its mark.
        const int left = v == maxLevel ? x - w : x - (2 * w) / 3;
        LPaintSurface::DrawText(ctx, text, left, 0, w + 4, half, LAlignmentX::kLeft, LAlignmentY::kTop,
                                LTextWrapping::kNone, LTextTrimming::kNone);
    }
    ctx.font = saved;
    ctx.textColor = savedColour;
}

// Draws one channel's row by cutting the full-scale picture off at length. Nothing is stretched,
// so a column keeps its colour whatever the level is. A length or row height of zero or less draws
// nothing.
void LDBDisplayHorizontal::DrawBitmapColumns(LPaintContext& ctx, int length, int x, int y, int rowHeight) {
    auto pixels = levelBitmap.PixelsFor(1.0);
    if (!pixels || length <= 0 || rowHeight <= 0) return;
    platform::draw::Canvas& canvas = ctx.canvas;
    // Save and Restore keep the texture source from leaking into later drawing.
    canvas.Save();
    platform::draw::Matrix place;
    place.x0 = x;
    place.y0 = y;
    canvas.SetTextureSource(*pixels, place);
    canvas.NewPath();
    canvas.Rectangle(x, y, std::min(length, pixels->Width()), rowHeight);
    canvas.Fill(platform::draw::FillRule::kWinding);
    canvas.Restore();
}

void LDBDisplayHorizontal::PaintBar(LPaintContext& ctx, bool enabled) {
    const int top = BarTop(), barWidth = width, barHeight = BarHeight();
    const bool dark = !lightColours;
    // 1. Background.
    if (dark && enabled) {
        LGuiBrushGradientLinear gradient({0.0f, static_cast<float>(top)},
                                         {0.0f, static_cast<float>(top + barHeight)});
        LGuiColorAlpha topColour, bottomColour;
        static_cast<LGuiColor&>(topColour) = LDBDisplayColorBackgroundTop();
        static_cast<LGuiColor&>(bottomColour) = LDBDisplayColorBackgroundBottom();
        gradient.Add(topColour, 0.0f);
        gradient.Add(bottomColour, 1.0f);
        LPaintSurface::FillRect(ctx, gradient, 0, top, barWidth, barHeight);
    } else {
        // An enabled meter gets here only with light colours, because the dark enabled one took
        // the branch above.
        LGuiColor c = enabled ? kBlack : (lightColours ? Grey(128) : LDBDisplayColorBackgroundDisabled());
        LPaintSurface::FillRect(ctx, LGuiSolidBrush(c), 0, top, barWidth, barHeight);
    }
    // 2. The dark look's grid, frame and bottom line.
    if (dark) {
        LGuiPen grid;
        grid.color = Grey(enabled ? 52 : 76);
        LPaintSurface::SetPen(ctx, grid);
        // The same steps and columns as in PaintNumbers, so the grid lines stand under their
        // numbers. Both loops have to change together.
        for (int v = maxLevel; v > minLevel; v -= markingStep) {
            const int x = pixelTable[v - minLevel];
            LPaintSurface::DrawLine(ctx, x, top, x, top + barHeight);
        }
        static_cast<LGuiColor&>(frameBrush.color) = Grey(enabled ? 44 : 66);
        frameBrush.color.alpha = 255;
        const auto frame = LPaintColor(frameBrush.color);
        ctx.canvas.SetColor(frame.r, frame.g, frame.b, frame.a);
        ctx.canvas.SetLineWidth(1);
        ctx.canvas.NewPath();
        // The half-pixel offset centres the one-pixel stroke on whole pixels, which keeps the
        // frame sharp and inside the bar.
        ctx.canvas.Rectangle(0.5, top + 0.5, barWidth - 1, barHeight - 1);
        ctx.canvas.Stroke();
        // Drawn after the frame, so that it covers the frame's lower edge.
        LPaintSurface::SetPen(ctx, bottomPen);
        LPaintSurface::DrawLine(ctx, 0, top + barHeight - 1, barWidth, top + barHeight - 1);
    }
    // 3. One row per channel.
    const int c = levels.nChannels;
    // Leaving at zero channels also protects the divisions by c below.
    if (!enabled || c == 0) return;
    // One or two channels have a free pixel above, below and between the rows; from three on just
    // the top and bottom pixels stay free. A bar 20 high with 2 channels has 17 usable pixels:
    // rows of 8, a remainder of 1 and a pitch of 9.
    const int usable = c < 3 ? barHeight - (c + 1) : barHeight - 2;
    const int rowHeight = usable / c;
    const int remainder = usable % c;
    const int pitch = c < 3 ? rowHeight + 1 : rowHeight;
    int y = top + 1;
    for (int i = 0; i < c; ++i) {
        // Both limits keep the index inside pixelTable. A level at or below the minimum gives
        // length 0 and no row. The highest gives barWidth - 1, which fills the bar to its right
        // edge because rows start at column 1.
        const int level = std::min<int>(levels.levels[i], maxLevel);
        const int length = pixelTable[std::max(level - minLevel, 0)];
        DrawBitmapColumns(ctx, length, 1, y, rowHeight);
        y += pitch;
        // Pixels left over from the division widen the gaps after the first rows, while the row
        // height stays equal. In the example above the second row starts at top + 11 instead of
        // top + 10.
        if (i < remainder) ++y;
    }
}
