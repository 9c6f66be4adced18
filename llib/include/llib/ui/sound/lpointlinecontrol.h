// Curve editors painted over a graph: the point-line control (add a point by pressing on empty
// space, drag points, right-press to delete one), the two axis painters with their grid tables and
// pixel mappings, and the two curves built on them: the dynamics transfer curve (input dB against
// output dB) and the equaliser curve (frequency against gain).
//
// Messages sent to the parent window (both arguments as long):
//   67 (x, y)   the pointer moved: the clamped pointer, or during a drag the dragged point
//   102 (x, y)  a left or right button was released
//
// Main thread only.
#pragma once

#include <llib/effects/l2dpointline.h>
#include <string>
#include <llib/ui/window/lguifont.h>
#include <llib/graphics/lguicolor.h>
#include <llib/ui/theme/lpaintcontrol.h>

class LSPDRCPointLine;
class LSPEqPointLine;

enum : int { kPLMsgPointer = 67, kPLMsgReleased = 102, kPLMsgParamChanged = 69 };

// ---------------------------------------------------------------------------------------------
// Grid tables of the two graphs.

class LFrequencyDBAxisData {
public:
    virtual ~LFrequencyDBAxisData() = default;
    virtual int GetMajorFrequencyCount() const { return 7; }
    virtual float GetMajorFrequency(int i) const;
    virtual int GetFrequencyCount() const { return 38; }
    virtual float GetFrequency(int i) const;
    virtual int GetMajorDBCount() const { return 4; }
    virtual int GetMajorDB(int i) const;
    virtual int GetDBCount() const { return 16; }
    virtual float GetDB(int i) const;
};

class LDBDBAxisData {
public:
    virtual ~LDBDBAxisData() = default;
    virtual int GetMajorDBCount() const { return 4; }
    virtual int GetMajorDB(int i) const;
    virtual int GetDBCount() const { return 13; }
    virtual int GetDB(int i) const;
};

// ---------------------------------------------------------------------------------------------
// Pixel mappings. P and Q are the plot's width and height (control size less twice the margin).

namespace lcurvemap {

// Offset of a frequency from the plot's left edge (before the margin is added): four equal
// quarters, one per decade from 10 Hz to 20 kHz; in log mode the last quarter runs from 11 kHz.
int FrequencyToX(double f, int plotWidth, bool logarithmic);
// The frequency of an offset fraction d = (x - m) / P (clamped to [0.0001, 1]); NaN-free for any d.
double FractionToFrequency(double d, bool logarithmic);
// Offset of a gain from the top of the plot: +20 dB at 0, -60 dB at Q.
int GainToY(double dB, int plotHeight);
// Whole dB of `above` pixels over the plot bottom: u * 80 / Q rounded half away from zero, - 60.
int PixelsAboveBottomToGain(int above, int plotHeight);

// The dB-dB graph: (-60, -60) at the plot's bottom left (c, H - c), (0, 0) at its top right.
struct DBDB {
    int W = 0, H = 0, c = 20;
    float lo = -60, hi = 0;
    int InToX(float in) const;
    int OutToY(float out) const;
    // False (nothing written) when the plot has no width or height: a pixel cannot be converted.
    bool XToIn(int x, float& in) const;
    bool YToOut(int y, float& out) const;
};

}  // namespace lcurvemap

// ---------------------------------------------------------------------------------------------
// Axis painters.

template <class T>
class LPaintControlPainter {
public:
    virtual ~LPaintControlPainter() = default;
    virtual void SetPaintControl(LPaintControl* c) { control = c; }
    virtual void SetPaintData(T* d) { data = d; }
    virtual void DrawDataToControl(LPaintContext& ctx) = 0;

    LPaintControl* control = nullptr;
    T* data = nullptr;
};

class LFrequencyDBAxis : public LPaintControlPainter<LFrequencyDBAxisData> {
public:
    void DrawDataToControl(LPaintContext& ctx) override { DrawFrequencyDBAxis(ctx); }
    void DrawFrequencyDBAxis(LPaintContext& ctx);
    // The labels of the two axes, in drawing order.
    static std::string FrequencyLabel(const LFrequencyDBAxisData& data, int i);
    static std::string GainLabel(int dB);

    int margin = 20;
    bool logarithmic = false;
};

class LDBDBAxis : public LPaintControlPainter<LDBDBAxisData> {
public:
    void DrawDataToControl(LPaintContext& ctx) override { DrawDBDBAxis(ctx); }
    void DrawDBDBAxis(LPaintContext& ctx);

    int margin = 20;
};

// ---------------------------------------------------------------------------------------------
// The point-line control.

class LPointLineControl : public LPaintControlPrePaint {
public:
    explicit LPointLineControl(L2DPointLine<int>* line);
    ~LPointLineControl() override;

    void Init(LWindow& window, int id) override;
    void EvMouseMove(int x, int y) override;
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void EvRButtonUp(int x, int y) override;
    void EvRButtonDown(int x, int y) override;
    void Prepaint(LPaintContext& ctx) override;
    virtual void PrepaintBackground(LPaintContext& ctx);
    virtual void PrepaintTrace(LPaintContext& ctx);
    virtual void DragPoint(unsigned long index, int x, int y, L2DPointLine<int>& line);

    void HandleLButtonDown(int x, int y);
    void HandleMouseMove(int x, int y);
    void HandleRButtonDown(int x, int y);
    // The first point closer than 6 pixels to (x, y); -1 for none.
    long HitTest(int x, int y) const;
    // The vertical two-colour gradient over the whole control and the caption at the top right.
    void PaintGradientAndCaption(LPaintContext& ctx);

    L2DPointLine<int>* pLine = nullptr;
    LPaintControl* pBackgroundControl = nullptr;
    LGuiColor colorLight = LGuiColor::FromRGB8(122, 158, 167);
    LGuiColor colorDark = LGuiColor::FromRGB8(58, 81, 87);
    unsigned long nSelected = 0;
    int nMargin = 20;
    bool bHover = false;
    bool bDragging = false;
    char szCaption[260] = {};
    LGuiFont captionFont;
    LGuiColor traceColor = LGuiColor::FromRGB8(200, 200, 200);
    int nTraceWidth = 2;
    LGuiColor handleColor = LGuiColor::FromRGB8(0, 0, 0);
    signed char nHandleHalf = 3;
};

// A point-line control over a graph: presses count only inside the plot area (or over a point),
// and a release inside it writes the points back into the effect's own units.
class LPlotPointLineControl : public LPointLineControl {
public:
    using LPointLineControl::LPointLineControl;
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void EvRButtonDown(int x, int y) override;
    void EvRButtonUp(int x, int y) override;
    virtual bool InPlot(int x, int y) const = 0;
    virtual void WritePointsBack() = 0;
};

// ---------------------------------------------------------------------------------------------
// The dynamics transfer curve.

class LDRCPointLineControl : public LPlotPointLineControl {
public:
    explicit LDRCPointLineControl(LSPDRCPointLine* effect = nullptr);

    void ConvertDRCUnitsToPointline();
    void ConvertPointlineToDRCUnits();
    void EvSize() override { ConvertDRCUnitsToPointline(); }
    void Prepaint(LPaintContext& ctx) override;
    bool InPlot(int x, int y) const override;
    void WritePointsBack() override { ConvertPointlineToDRCUnits(); }

    lcurvemap::DBDB Mapping() const;
    // "%5.2f dB In, %5.2f dB Out" of a pixel; false when the plot has no size.
    bool CaptionOf(int x, int y, char* out, size_t size) const;

    LDBDBAxis axis;
    LDBDBAxisData axisData;
    unsigned short nPlotMargin = 20;
    L2DPointLine<int> line{128, 128};
    LSPDRCPointLine* pEffect = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The equaliser curve.

class LEqPointLineControl : public LPlotPointLineControl {
public:
    explicit LEqPointLineControl(LSPEqPointLine* effect = nullptr);

    void ConvertEqUnitsToPointline();
    void ConvertPointlineToEqUnits();
    void EvSize() override { ConvertEqUnitsToPointline(); }
    void Prepaint(LPaintContext& ctx) override;
    bool InPlot(int x, int y) const override;
    void WritePointsBack() override { ConvertPointlineToEqUnits(); }

    bool Logarithmic() const;
    // Frequency and whole-dB gain of a pixel; false when the plot has no size.
    bool PixelToEqUnits(int x, int y, double& frequency, int& gain) const;
    // "%5.2fHz, %5.2f%% (%+3ddB)" of a pixel; false when the plot has no size.
    bool CaptionOf(int x, int y, char* out, size_t size) const;

    LFrequencyDBAxis axis;
    LFrequencyDBAxisData axisData;
    L2DPointLine<int> line{128, 128};
    LSPEqPointLine* pEffect = nullptr;
};
