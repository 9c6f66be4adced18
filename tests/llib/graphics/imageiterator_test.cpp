// ctest-labels: graphics acceptance
// Pixel and scan-line iterators: the eight scan orders against ImageMagick's rotations, flips and
// transposes of the same raw picture, sub-rectangles in and out of bounds, the per-format readers
// and writers of the 16-bit formats, and formats without readers.
#include <llib/graphics/limageiterator.h>

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace {

// Each pixel names its own place: red is x, green is y, and blue is x * 16 + y, so the pixel at
// (1, 1) has blue 17. That stays unique while y is below 16.
LImageBuffer Numbered(int w, int h) {
    LImageBuffer img(LImageFormat(PF_B8G8R8A8, w, h), true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.SetPixel(x, y, x, y, x * 16 + y, 200 + x);
    return img;
}

// Turns a scan into the list of (x, y) places it visited by reading them back from red and green,
// so it only makes sense on a picture from Numbered.
std::vector<std::pair<int, int>> Visits(const LImageBuffer& img, LImageScanOrder order) {
    std::vector<std::pair<int, int>> v;
    for (LImageConstIterator it(img, order); !it.AtEnd(); it.Next()) {
        const LPixelColour c = it.Read();
        v.emplace_back(c.red, c.green);
    }
    return v;
}

TEST(PixelIterator, ScanOrdersVisitInTheirOrder) {
    const LImageBuffer img = Numbered(3, 2);
    // An order's name gives the starting corner, then the direction of the inner steps, then that
    // of the outer ones. BottomRightLeftUp starts at (2, 1), runs left along the row and then
    // moves up.
    const std::vector<std::pair<int, int>> order2 = {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}};
    const std::vector<std::pair<int, int>> order1 = {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}};
    EXPECT_EQ(Visits(img, LISO_BottomRightLeftUp), order2);
    EXPECT_EQ(Visits(img, LISO_TopRightDownLeft), order1);
    // The end is reached by counting pixels and not by position, so an unknown order still
    // finishes after 3 x 2 = 6 steps.
    EXPECT_EQ(Visits(img, static_cast<LImageScanOrder>(9)).size(), 6u);  // stays on the first pixel
    EXPECT_EQ(Visits(img, static_cast<LImageScanOrder>(9)).back(), std::make_pair(0, 0));
}

TEST(PixelIterator, EveryOrderMatchesImageMagick) {
    qtest::TempDir dir;
    // Unequal sides make a swap of rows and columns visible. The size is repeated as text in the
    // command below and must agree with it.
    const int w = 7, h = 5;
    LImageBuffer img(LImageFormat(PF_B8G8R8A8, w, h), true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.SetPixel(x, y, x * 30, y * 50, (x * 7 + y * 11) & 255, 255 - x - y);
    std::string raw;
    // Only the pixel bytes of each row are written, 28 a row, as the raw reader expects no
    // padding.
    for (int y = 0; y < h; ++y) raw.append(reinterpret_cast<const char*>(img.Row(y)), w * 4);
    qtest::WriteFile(dir / "in.raw", raw);
    // Indexed by the numeric value of the scan order, so renumbering the enum would break the
    // pairing. Order 0 flips twice, which cancels out and leaves the picture in file order.
    const char* operations[8][2] = {{"-flip", "-flip"}, {"-rotate", "-90"}, {"-rotate", "180"}, {"-rotate", "90"},
                                    {"-transpose", ""}, {"-flip", ""},      {"-transverse", ""}, {"-flop", ""}};
    for (int order = 0; order < 8; ++order) {
        SCOPED_TRACE(order);
        std::vector<std::string> argv = {"convert", "-size", "7x5", "-depth", "8", "bgra:" + (dir / "in.raw")};
        // The empty strings only fill up the table and must not reach the command as arguments.
        for (const char* op : operations[order])
            if (*op) argv.push_back(op);
        argv.push_back("bgra:-");
        const auto want = qtest::Run(argv);
        ASSERT_EQ(want.status, 0);
        std::string got;
        for (LImageConstIterator it(img, static_cast<LImageScanOrder>(order)); !it.AtEnd(); it.Next()) {
            // Word() holds blue in its lowest byte, so on a little-endian machine the copied bytes
            // come out as blue, green, red, alpha, the order of the raw output. Orders that turn
            // the picture to 5 x 7 need no special case, since both sides are flat streams of 140
            // bytes.
            const std::uint32_t c = it.Read().Word();
            got.append(reinterpret_cast<const char*>(&c), 4);
        }
        EXPECT_TRUE(got == want.out);
    }
}

TEST(PixelIterator, SubRectanglesAndCounts) {
    LImageBuffer img = Numbered(4, 3);
    LImageConstIterator inner(img, 1, 1, 2, 2, LISO_TopLeftRightDown);
    EXPECT_EQ(inner.count, 4u);
    EXPECT_EQ(inner.Read().blue, 1 * 16 + 1);
    // Each rectangle crosses an edge of the 4 x 3 picture or is empty; the first ends at 3 + 2 =
    // 5. Such a rectangle is refused whole and not clipped, so the count is 0.
    struct Bad {
        int x, y, w, h;
    } bad[] = {{3, 0, 2, 1}, {0, 2, 1, 2}, {-1, 0, 1, 1}, {0, -1, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}};
    for (const Bad& b : bad) {
        LImageConstIterator it(img, b.x, b.y, b.w, b.h, LISO_TopLeftRightDown);
        LPixelColour c[4];
        EXPECT_EQ(it.count, 0u);
        EXPECT_EQ(it.Get(c, 4), 0);
    }
    LImageBuffer small = Numbered(2, 2);
    LImageConstIterator all(small, LISO_TopLeftRightDown);
    LPixelColour colours[10];
    // Asking for more than is left returns the number really stored, here 4, and the last of them
    // is pixel (1, 1).
    EXPECT_EQ(all.Get(colours, 10), 4);
    EXPECT_EQ(colours[3].blue, 17);

    // A write through a sub-rectangle lands only inside it.
    LImageIterator write(img, 2, 1, 2, 1, LISO_TopLeftRightDown);
    for (; !write.AtEnd(); write.Next()) write.Write(LPixelColour{9, 9, 9, 9});
    // The write covered (2, 1) and (3, 1). Its left neighbour keeps its 17 and the last pixel of
    // the row has the new 9.
    EXPECT_EQ(LImageConstIterator(img, 1, 1, 1, 1, LISO_TopLeftRightDown).Read().blue, 17);
    EXPECT_EQ(LImageConstIterator(img, 3, 1, 1, 1, LISO_TopLeftRightDown).Read().blue, 9);
}

TEST(PixelIterator, SixteenBitReadersAndWriters) {
    struct Case {
        pixelformat_t code;
        std::uint16_t word;
        // Five-bit and six-bit fields are stretched to 0..255 with rounding. 0x0821 has 1 in each
        // field, giving 8 for red and blue (255 / 31) and 4 for green (255 / 63). Formats without
        // an alpha bit read as opaque.
        std::uint32_t colour;  // as blue | green << 8 | red << 16 | alpha << 24
    } reads[] = {
        {PF_B5G6R5, 0xFFFF, 0xFFFFFFFF},   {PF_B5G6R5, 0x0821, 0xFF080408},   {PF_B5G6R5, 0x07E0, 0xFF00FF00},
        {PF_B5G5R5A1, 0x7C00, 0x00FF0000}, {PF_B5G5R5A1, 0xFC00, 0xFFFF0000}, {PF_B5G5R5X1, 0x7C00, 0xFFFF0000},
        {PF_B5G6R5, 3 << 11, 0xFF190000},  // 3 -> 25 (round(3 x 255 / 31))
    };
    for (const Case& c : reads) {
        LImageBuffer img(LImageFormat(c.code, 1, 1), true);
        // The word is stored low byte first, whatever the machine's own order.
        img.GetData()[0] = static_cast<unsigned char>(c.word), img.GetData()[1] = static_cast<unsigned char>(c.word >> 8);
        EXPECT_EQ(LImageConstIterator(img, LISO_TopLeftRightDown).Read().Word(), c.colour) << std::hex << c.word;
    }
    // Colours are listed blue first and alpha last. The single alpha bit is set from 128 upward,
    // so 127 leaves it clear.
    struct Write {
        LPixelColour colour;
        std::uint16_t word;
    } writes[] = {{{255, 0, 0, 128}, 0x801F}, {{255, 0, 0, 127}, 0x001F}};
    for (const Write& w : writes) {
        LImageBuffer img(LImageFormat(PF_B5G5R5A1, 1, 1), true);
        LImageIterator it(img, LISO_TopLeftRightDown);
        it.Write(w.colour);
        EXPECT_EQ(img.GetData()[0] | img.GetData()[1] << 8, w.word);
    }
    LImageBuffer grey(LImageFormat(PF_I8, 2, 1), true);
    LImageIterator gi(grey, LISO_TopLeftRightDown);
    // An 8-bit pixel takes the blue value alone, and reads back with the other three channels,
    // alpha included, at 0.
    gi.Write(LPixelColour{77, 1, 2, 3});
    EXPECT_EQ(grey.GetData()[0], 77);
    EXPECT_EQ(LImageConstIterator(grey, LISO_TopLeftRightDown).Read().Word(), 77u);
}

TEST(PixelIterator, FormatsWithoutReadersAndScanLines) {
    for (pixelformat_t code : {PF_YUV420P, PF_YUYV422}) {
        LImageBuffer img(LImageFormat(code, 4, 2), true);
        // The filler differs from the colour written below, so a write that touched the first byte
        // would show.
        std::memset(img.GetData(), 0x11, img.CalculateBufferSize64());
        LImageIterator it(img, LISO_TopLeftRightDown);
        // Without a reader the answer is a fixed opaque magenta, whatever the buffer holds.
        EXPECT_EQ(it.Read().Word(), 0xFFFF00FFu);
        it.Write(LPixelColour{1, 2, 3, 4});
        EXPECT_EQ(img.GetData()[0], 0x11);
    }
    LImageBuffer none;
    LImageScanlineConstIterator line(none);
    EXPECT_FALSE(line.IsValid());
    EXPECT_EQ(line.Get(), nullptr);

    // Five rows of luma have 5 / 2 rounded up, 3, rows of V.
    LImageBuffer planar(LImageFormat(PF_YUV420P, 5, 5), true);
    int rows = 0;
    for (LImageScanlineIteratorV v(planar); v.IsValid(); v.Next()) ++rows;
    EXPECT_EQ(rows, 3);
    LImageScanlineIterator offset(planar, 2);
    EXPECT_EQ(offset.Get(), planar.GetData() + 2);
}

}  // namespace
