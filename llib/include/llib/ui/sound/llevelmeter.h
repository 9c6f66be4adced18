// The horizontal peak-level meter: one bar per channel on a fixed scale from -48 dB to 0 dB,
// coloured green to yellow to orange up to the warning level, a black column there and red beyond,
// with an optional dB scale of numbers and marks in the upper half. Main thread only: levels reach
// it through notifications delivered on the main thread.
#pragma once

#include <llib/graphics/lguiimage.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/sound/ldbmultichannel.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/window/lmacwindowcontrols.h>
#include <llib/ui/theme/lpaintcontrol.h>

#include <cstdint>
#include <string>
#include <vector>

// Colours of the dark meter's background gradient and of its disabled background.
const LGuiColor& LDBDisplayColorBackgroundTop();
const LGuiColor& LDBDisplayColorBackgroundBottom();
const LGuiColor& LDBDisplayColorBackgroundDisabled();

// What a meter of any orientation holds: levels, scale, colours, font, tip and the level bitmap.
class LDBDisplayBase : public LPaintControl {
public:
    using Levels = LDBMultiChannel<LdB<signed char> >;

    // The light colour set is in force when asked for or when the dark theme is off.
    explicit LDBDisplayBase(bool lightColours);
    ~LDBDisplayBase() override;

    // Binds the meter to the painted control `id`; the numbers font is the window's at 0.8 of its
    // size. The owner sets `showNumbers` before or after.
    void Init(LWindow& window, int id) override;
    void EvSize() override { recompute = true; }
    // The numbers font follows the new scale.
    void EvDisplayScaleFactorChanged(double scale) override;
    // Silences the shown levels and unbinds the meter.
    void Destroy();
    void Paint(LPaintContext& ctx) override = 0;

    // ---- Scale and colour tables for a bar `n` pixels wide (nothing for n <= 0); the marking
    // step follows the owner window's character width.
    void BuildTables(int n);
    // Marking step (dB) of a bar n pixels wide, given 45 and 23.3 character units in pixels.
    static int MarkingStepFor(int n, int units45, int units23);
    // x of each dB value from the minimum to the maximum on a bar n pixels wide.
    static std::vector<int> PixelTableFor(int n, int minimum, int maximum);
    // The colour of each bar column.
    std::vector<LGuiColor> ColourTableFor(int n) const;
    // Position of a level on a bar `barWidth` pixels wide.
    int LevelPosition(int level, int barWidth) const;

    const Levels& ShownLevels() const { return levels; }
    const std::vector<int>& PixelTable() const { return pixelTable; }
    const std::vector<LGuiColor>& ColourTable() const { return colourTable; }
    int MarkingStep() const { return markingStep; }
    bool NeedsRecompute() const { return recompute; }

    // ---- Fields
    LWindow* owner = nullptr;
    int controlId = 0;
    LMacWindowControls::LToolTip tip;
    Levels levels;
    signed char minLevel = -48;
    signed char maxLevel = 0;
    signed char markingStep = 3;
    signed char warningLevel = -6;
    struct Ramp {
        std::uint8_t redFrom, redTo, greenFrom, greenTo, blueFrom, blueTo;
    };
    Ramp lowerRamp{7, 234, 103, 255, 0, 0};
    Ramp upperRamp{234, 240, 255, 120, 0, 0};
    // "to" minus "from": lower red, upper red, lower green, upper green, lower blue, upper blue.
    double rampDifferences[6] = {227, 6, 152, -135, 0, 0};
    bool showNumbers = false;
    LGuiPen markingPen;
    LGuiFont numbersFont;
    bool recompute = true;
    LGuiImage levelBitmap;  // the full-scale bar: one row, a column per pixel in its colour
    bool lightColours = true;

protected:
    std::vector<int> pixelTable;
    std::vector<LGuiColor> colourTable;
};

class LDBDisplayHorizontal : public LDBDisplayBase {
public:
    explicit LDBDisplayHorizontal(bool lightColours);

    // Shows new levels, repainting only the span between the old and new bar ends (the whole
    // control when the channel count changed); nothing for levels already shown.
    void SetLevel(const Levels& newLevels);
    // The span SetLevel repaints, in bar pixels: first and last column; false when nothing changes.
    bool SpanFor(const Levels& newLevels, int& from, int& to) const;

    void EvMouseHover(int x, int y) override;
    void EvSize() override { recompute = true; }
    void Paint(LPaintContext& ctx) override;
    // Paints as Paint does, with the enabled state given (off-screen painting and benchmarks).
    void PaintMeter(LPaintContext& ctx, bool enabled);

    // The tip text for the shown levels: "Current level: %ddB" ("--dB" for -128).
    std::string HoverText() const;
    // Bar geometry: its top and height in the control.
    int BarTop() const { return showNumbers ? height / 2 : 0; }
    int BarHeight() const { return showNumbers ? height - height / 2 : height; }

    LGuiSolidBrush frameBrush;
    LGuiPen bottomPen;
    std::uint8_t previousChannelCount = 0;

private:
    void PaintNumbers(LPaintContext& ctx);
    void PaintBar(LPaintContext& ctx, bool enabled);
    // Draws the leftmost `length` columns of the level bitmap at (x, y).
    void DrawBitmapColumns(LPaintContext& ctx, int length, int x, int y, int rowHeight);
};
