// ctest-labels: graphics acceptance
// Text measured, aligned, wrapped and trimmed in rectangles, against Pango's own measures taken by
// a separate Python program (tools/pango_measure.py, PangoCairo through GObject introspection).
#include <llib/graphics/lpaintcontext.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using platform::draw::Surface;

struct PangoMeasure {
    double width = 0, height = 0;
    double inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;
    std::vector<int> lineStarts;
    std::vector<double> x;  // of each character
};

struct PangoCase {
    double size;
    double width;  // negative: one line per paragraph
    bool charsOnly;
    std::string text;
};

const char* kPython = "/usr/bin/python3";

bool HavePangoPython() {
    static const bool have =
        qtest::Run({kPython, "-c",
                    "import gi; gi.require_version('PangoCairo', '1.0'); from gi.repository import PangoCairo"})
            .status == 0;
    return have;
}

// Pango's measures of each case, from the outside program.
std::vector<PangoMeasure> Measure(const std::vector<PangoCase>& cases) {
    std::ostringstream in;
    for (const PangoCase& c : cases) {
        std::string text = c.text;
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.replace(at, 1, "\\n");
        in << c.size << '\t' << c.width << '\t' << (c.charsOnly ? 1 : 0) << '\t' << text << '\n';
    }
    const auto run = qtest::Run({kPython, std::string(QUELOR_SOURCE_DIR) + "/tests/llib/graphics/tools/pango_measure.py"},
                                in.str());
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream out(run.out);
    std::vector<PangoMeasure> result;
    std::string sizes, starts, xs;
    while (std::getline(out, sizes) && std::getline(out, starts) && std::getline(out, xs)) {
        PangoMeasure m;
        std::istringstream(sizes) >> m.width >> m.height >> m.inkX >> m.inkY >> m.inkWidth >> m.inkHeight;
        std::istringstream s(starts), x(xs);
        for (int v; s >> v;) m.lineStarts.push_back(v);
        for (double v; x >> v;) m.x.push_back(v);
        result.push_back(m);
    }
    EXPECT_EQ(result.size(), cases.size());
    result.resize(cases.size());
    return result;
}

class PaintText : public testing::Test {
protected:
    void SetUp() override {
        if (!HavePangoPython()) GTEST_SKIP() << "python3 with PangoCairo introspection is not installed";
    }
};

platform::draw::Font FontOf(double size) {
    platform::draw::Font f = platform::draw::SystemFont();
    f.size = size;
    return f;
}

TEST_F(PaintText, MeasuresAgreeWithPango) {
    const std::vector<PangoCase> cases = {
        {13, -1, false, "alpha beta"},
        {13, -1, false, "Quelor voice changer"},
        {20, -1, false, "\xC3\x9Cn\xC3\xAF c\xC3\xB6" "d\xC3\xA9 w\xC3\xB6rds"},
        {13, -1, false, "two\nlines"},
        {13, 80, false, "alpha beta gamma delta epsilon"},
        {17, 60, false, "a longer sentence that wraps on words"},
        {13, 30, true, "characters"},
    };
    const auto pango = Measure(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PangoCase& c = cases[i];
        SCOPED_TRACE(c.text);
        Surface s(10, 10);
        LPaintContext ctx(s.Cairo());
        ctx.font = FontOf(c.size);
        LDrawTextFormat format;
        LBoundingBox2T<float> box{};  // an empty box measures without limits
        if (c.width >= 0) {
            box = {0, 0, static_cast<float>(c.width), 10000};
            format.wrapping = LTextWrapping::kWrap;
            format.trimming = c.charsOnly ? LTextTrimming::kCharacter : LTextTrimming::kNone;
        }
        float w = 0, h = 0;
        LPaintSurface::MeasureText(ctx, w, h, c.text.c_str(), box, format);
        EXPECT_NEAR(w, pango[i].width, 0.01);
        // Our lines are measured without hinting, so that measures do not depend on the screen;
        // the program's lines are hinted, each rounded up by less than two points. The lines are
        // the same: the height is Pango's number of lines times our line height.
        const std::size_t lines = pango[i].lineStarts.size();
        EXPECT_NEAR(h, lines * platform::draw::TextLineHeight(ctx.font, "x"), 0.01);
        EXPECT_GE(pango[i].height, h);
        EXPECT_LT(pango[i].height, h + 2.0 * lines);
        if (c.width >= 0) { EXPECT_GT(lines, 1u) << "the case wraps"; }
    }
    Surface s(10, 10);
    LPaintContext ctx(s.Cairo());
    float w = -1, h = -1;
    LPaintSurface::MeasureText(ctx, w, h, "", {0, 0, 100, 100}, LDrawTextFormat());
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    LPaintSurface::MeasureText(ctx, w, h, nullptr, {0, 0, 100, 100}, LDrawTextFormat());
    EXPECT_EQ(w, 0);
}

TEST_F(PaintText, TrimmingOneLine) {
    // A box whose right edge falls inside "beta": the 't' starts past it, the 'e' before it.
    const std::string text = "alpha beta gamma";
    const auto pango = Measure({{13, -1, false, text}});
    const float width = static_cast<float>(pango[0].x.at(8) - 0.1);
    const float height = static_cast<float>(pango[0].height);
    const struct {
        LTextTrimming trim;
        const char* shown;
    } cases[] = {
        {LTextTrimming::kNone, "alpha beta gamma"},
        {LTextTrimming::kCharacter, "alpha b"},
        {LTextTrimming::kWord, "alpha "},
        {LTextTrimming::kEllipsis, "alph..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.trim));
        EXPECT_EQ(LPaintSurface::TrimText(FontOf(13), text, width, height, LTextWrapping::kNone, c.trim), c.shown);
    }
    // Text that fits is never trimmed; a cut before the third character leaves the dots alone.
    EXPECT_EQ(LPaintSurface::TrimText(FontOf(13), "alpha", 200, height, LTextWrapping::kNone, LTextTrimming::kEllipsis),
              "alpha");
    const float tiny = static_cast<float>(pango[0].x.at(2) - 0.1);
    EXPECT_EQ(LPaintSurface::TrimText(FontOf(13), text, tiny, height, LTextWrapping::kNone, LTextTrimming::kEllipsis),
              "...");
    // A word cut from its first letter leaves nothing to show.
    const float first = static_cast<float>(pango[0].x.at(1) - 0.1);
    EXPECT_EQ(LPaintSurface::TrimText(FontOf(13), text, first, height, LTextWrapping::kNone, LTextTrimming::kWord), "");
}

TEST_F(PaintText, TrimmingWrappedLines) {
    // Two lines' height: the third line of the wrapped text is cut off.
    const std::string text = "alpha beta gamma delta epsilon zeta";
    const auto pango = Measure({{13, -1, false, "x"}, {13, 70, false, text}, {13, 70, true, text}});
    const float height = static_cast<float>(2 * pango[0].height);
    const auto& words = pango[1].lineStarts;
    const auto& chars = pango[2].lineStarts;
    ASSERT_GE(words.size(), 3u);
    ASSERT_GE(chars.size(), 3u);
    // Word wrapping leaves the space at the end of the second line: the text stops before it.
    ASSERT_EQ(text[words[2] - 1], ' ');
    const std::string byWord = text.substr(0, words[2] - 1);
    const std::string byChar = text.substr(0, chars[2] - 1);
    const std::string dots = text.substr(0, words[2] - 4) + "...";
    const struct {
        LTextTrimming trim;
        std::string shown;
    } cases[] = {{LTextTrimming::kNone, text},
                 {LTextTrimming::kCharacter, byChar},
                 {LTextTrimming::kWord, byWord},
                 {LTextTrimming::kEllipsis, dots}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.trim));
        EXPECT_EQ(LPaintSurface::TrimText(FontOf(13), text, 70, height, LTextWrapping::kWrap, c.trim), c.shown);
        if (c.trim == LTextTrimming::kNone) continue;
        // What is shown fits the box.
        Surface s(10, 10);
        LPaintContext ctx(s.Cairo());
        LDrawTextFormat format;
        format.wrapping = LTextWrapping::kWrap;
        format.trimming = c.trim;
        float w = 0, h = 0;
        LPaintSurface::MeasureText(ctx, w, h, text.c_str(), {0, 0, 70, height}, format);
        EXPECT_LE(h, height + 0.01);
        EXPECT_LE(w, 70.01);
    }
}

// The smallest rectangle holding every pixel drawn; false when nothing was drawn.
bool InkBounds(const Surface& s, int& left, int& top, int& right, int& bottom) {
    left = top = 1 << 30;
    right = bottom = -1;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) >> 24 > 40) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
    return right >= 0;
}

TEST_F(PaintText, AlignedInTheRectangle) {
    const std::string text = "Hello";
    const auto pango = Measure({{20, -1, false, text}});
    const PangoMeasure& m = pango[0];
    const float boxW = 200, boxH = static_cast<float>(2 * m.height);  // twice the line's height
    const struct {
        LAlignmentX ax;
        LAlignmentY ay;
        double dx, dy;
    } cases[] = {
        {LAlignmentX::kLeft, LAlignmentY::kTop, 0, 0},
        {LAlignmentX::kCenter, LAlignmentY::kCenter, (boxW - m.width) / 2, boxH / 4},  // the line's top at a quarter
        {LAlignmentX::kRight, LAlignmentY::kBottom, boxW - m.width, boxH - m.height},
        {LAlignmentX::kNatural, LAlignmentY::kTop, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.ax) << "," << static_cast<int>(c.ay));
        Surface s(240, 80);
        LPaintContext ctx(s.Cairo());
        ctx.font = FontOf(20);
        LPaintSurface::DrawText(ctx, text.c_str(), 10.0f, 10.0f, boxW, boxH, c.ax, c.ay, LTextWrapping::kNone,
                                LTextTrimming::kNone);
        int left, top, right, bottom;
        ASSERT_TRUE(InkBounds(s, left, top, right, bottom));
        EXPECT_NEAR(left, 10 + c.dx + m.inkX, 1.5);
        EXPECT_NEAR(top, 10 + c.dy + m.inkY, 1.5);
        EXPECT_NEAR(right - left, m.inkWidth, 3);
    }
    // Nothing for an empty text or an empty rectangle.
    Surface s(240, 80);
    LPaintContext ctx(s.Cairo());
    int l, t, r, b;
    LPaintSurface::DrawText(ctx, "", 0, 0, 100, 40, LAlignmentX::kLeft, LAlignmentY::kTop, LTextWrapping::kNone,
                            LTextTrimming::kNone);
    LPaintSurface::DrawText(ctx, "Hello", 0, 0, 0, 40, LAlignmentX::kLeft, LAlignmentY::kTop, LTextWrapping::kNone,
                            LTextTrimming::kNone);
    EXPECT_FALSE(InkBounds(s, l, t, r, b));
}

TEST_F(PaintText, BrushColourStaysAndOutlinesAreStroked) {
    Surface s(200, 70);
    LPaintContext ctx(s.Cairo());
    ctx.font = FontOf(30);
    const LGuiSolidBrush blue(LGuiColorAlpha::FromRGBA8(0, 0, 255));
    LPaintSurface::DrawText(ctx, "I", {0, 0, 100, 70}, LDrawTextFormat(), blue);
    EXPECT_EQ(ctx.textColor.Blue8(), 255u);
    EXPECT_EQ(ctx.textColor.Red8(), 0u);
    // Filled glyphs in the text colour, a stroke of the outline width in the outline colour around them.
    ctx.outline = true;
    ctx.outlineWidth = 2;
    ctx.font = FontOf(48);
    ctx.outlineColor = LGuiColorAlpha::FromRGBA8(255, 0, 0);
    LPaintSurface::DrawText(ctx, "I", 100, 0, 100, 70, LAlignmentX::kLeft, LAlignmentY::kTop, LTextWrapping::kNone,
                            LTextTrimming::kNone);
    int red = 0, blueInside = 0, blueLeft = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 200; ++x) {
            const std::uint32_t p = s.Pixel(x, y);
            if (p >> 24 < 128) continue;
            const bool isRed = (p >> 16 & 0xff) > 150 && (p & 0xff) < 80;
            const bool isBlue = (p & 0xff) > 200 && (p >> 16 & 0xff) < 50;
            red += x >= 100 && isRed;
            blueInside += x >= 100 && isBlue;
            blueLeft += x < 100 && isBlue;
        }
    EXPECT_GT(red, 40);
    EXPECT_GT(blueInside, 20) << "the outlined glyph is filled as well";
    EXPECT_GT(blueLeft, 40);
}

}  // namespace
