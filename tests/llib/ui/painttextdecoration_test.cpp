// ctest-labels: gui graphics
// Painted text with an underlined or struck-out font, drawn off-screen through the painting layer as
// painted controls draw it (the EQ band's clickable values): the decorated text has a row of ink
// right across the text, below the letters for the underline and through them for the strike-out,
// where the plain text has gaps between its letters.
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindowtext.h>
#include <platform/canvas.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Picture {
    platform::draw::Surface surface;
    LPaintContext ctx;
    Picture(int w, int h) : surface(w, h), ctx(surface.Cairo()) {}
    bool Inked(int x, int y) const { return (surface.Pixel(x, y) >> 24) > 64; }
};

// The rows in which ink runs unbroken from the first inked column to the last.
std::vector<int> SolidRows(const Picture& p, int w, int h) {
    int first = w, last = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (p.Inked(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    std::vector<int> rows;
    for (int y = 0; y < h && last > first; ++y) {
        bool solid = true;
        for (int x = first + 2; x <= last - 2 && solid; ++x) solid = p.Inked(x, y);
        if (solid) rows.push_back(y);
    }
    return rows;
}

TEST(PaintTextDecoration, UnderlineRunsBelowTheTextAndStrikeOutThroughIt) {
    constexpr int W = 120, H = 40;
    struct Case {
        const char* name;
        bool underline, strike;
    };
    const Case cases[] = {{"plain", false, false}, {"underline", true, false}, {"strike-out", false, true}};
    std::vector<int> rows[3];
    for (int i = 0; i < 3; ++i) {
        Picture p(W, H);
        p.ctx.font = platform::draw::SystemFont();
        p.ctx.font.size = 20;
        p.ctx.font.underline = cases[i].underline;
        p.ctx.font.strikeThrough = cases[i].strike;
        static_cast<LGuiColor&>(p.ctx.textColor) = LGuiColor::FromRGB8(0, 0, 0);
        p.ctx.textColor.alpha = 255;
        LPaintSurface::DrawText(p.ctx, "1.0 kHz", 0, 0, W, H, LAlignmentX::kLeft, LAlignmentY::kTop,
                                LTextWrapping::kNone, LTextTrimming::kNone);
        rows[i] = SolidRows(p, W, H);
    }
    EXPECT_TRUE(rows[0].empty()) << "plain text has gaps between its letters";
    ASSERT_FALSE(rows[1].empty()) << "no underline";
    ASSERT_FALSE(rows[2].empty()) << "no strike-out";
    // The underline lies below the strike-out line.
    EXPECT_GT(rows[1].front(), rows[2].back());
}

}  // namespace
