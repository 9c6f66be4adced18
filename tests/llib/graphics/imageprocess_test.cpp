// ctest-labels: graphics acceptance
// Image processes: flips of every format that has them compared with ImageMagick's -flip, -flop
// and -rotate 180 of the same raw picture, the one-row and unsupported cases, the 4:2:0 and 4:2:2
// flips, black and white, alpha removal, centred compositing and HLS colours.
#include <llib/core/lprocess.h>
#include <llib/graphics/limageconvert.h>
#include <llib/graphics/limageprocess.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport.h"

namespace {

// Joins the rows without their padding, so buffers can be compared by their pixels alone. Five
// 24-bit pixels give 15 bytes here although their row takes 16.
std::string Packed(const LImageBuffer& b) {
    std::string s;
    const int bytes = b.GetWidthPixels() * LPixelFormatBytes(b.GetPixelFormat());
    for (int y = 0; y < b.GetHeightPixels(); ++y) s.append(reinterpret_cast<const char*>(b.Row(y)), bytes);
    return s;
}

// The picture is converted to the format and flipped here, while ImageMagick flips the 32-bit
// original and its result is converted afterwards. Both sides lose the same precision in the
// conversion, so they must match byte for byte.
TEST(Flip, MatchesImageMagick) {
    qtest::TempDir dir;
    LImageBuffer img(LImageFormat(PF_B8G8R8A8, 5, 3), true);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) img.SetPixel(x, y, x * 50, y * 80, x + y * 5, 255 - x);
    qtest::WriteFile(dir / "in.raw", Packed(img));
    // Kind 1 mirrors left to right, 2 top to bottom, and 3 does both; the kind less one is the
    // index.
    const char* ops[4][2] = {{"-flop", ""}, {"-flip", ""}, {"-rotate", "180"}, {"", ""}};
    for (pixelformat_t code : {PF_B8G8R8A8, PF_R8G8B8A8, PF_B8G8R8, PF_B5G6R5, PF_B5G5R5A1}) {
        for (int kind = 1; kind <= 3; ++kind) {
            SCOPED_TRACE(testing::Message() << "code " << code << " kind " << kind);
            std::vector<std::string> argv = {"convert", "-size", "5x3", "-depth", "8", "bgra:" + (dir / "in.raw")};
            for (const char* op : ops[kind - 1])
                if (*op) argv.push_back(op);
            argv.push_back("bgra:-");
            const auto want = qtest::Run(argv);
            ASSERT_EQ(want.status, 0);
            // The flip works in place, so each round needs a newly converted picture.
            LImageBuffer work;
            work.SetFormat(LImageFormat(code, 5, 3));
            ASSERT_TRUE(LConvertPixelFormat(work, img));
            LImageBuffer expected(LImageFormat(PF_B8G8R8A8, 5, 3), true);
            // A row of the raw output is 5 x 4 = 20 bytes with no padding.
            for (int y = 0; y < 3; ++y) std::memcpy(expected.Row(y), want.out.data() + y * 20, 20);
            LImageBuffer expectedHere;
            expectedHere.SetFormat(LImageFormat(code, 5, 3));
            ASSERT_TRUE(LConvertPixelFormat(expectedHere, expected));
            EXPECT_EQ(LImgProFlip(kind).ProcessImage(work), 0);
            EXPECT_TRUE(Packed(work) == Packed(expectedHere));
        }
    }
}

TEST(Flip, EdgeCases) {
    LImageBuffer oneRow(LImageFormat(PF_B8G8R8, 3, 1), true);
    // Status 2 means the flip was refused. A single row turned upside down is refused in the
    // 24-bit format but accepted in the 32-bit one, and callers may meet either answer.
    EXPECT_EQ(LImgProFlip(2).ProcessImage(oneRow), 2);
    LImageBuffer oneRow32(LImageFormat(PF_B8G8R8A8, 3, 1), true);
    EXPECT_EQ(LImgProFlip(2).ProcessImage(oneRow32), 0);
    EXPECT_EQ(LImgProFlip(7).ProcessImage(oneRow32), 2);
    // These formats have no left-to-right flip, and must say so instead of reporting success.
    for (pixelformat_t code : {PF_R8G8B8, PF_B5G5R5X1, PF_NV12, PF_I8}) {
        LImageBuffer b(LImageFormat(code, 2, 2), true);
        EXPECT_EQ(LImgProFlip(1).ProcessImage(b), 2) << code;
    }
    LImageBuffer none;
    EXPECT_EQ(LImgProFlip(1).ProcessImage(none), 2);

    // The 16-bit flip swaps whole words and keeps the two bytes of each in order. With an odd
    // width the middle pixel stays where it is.
    LImageBuffer w16(LImageFormat(PF_B5G6R5, 3, 1), true);
    std::memcpy(w16.GetData(), "\x01\x00\x02\x00\x03\x00", 6);
    EXPECT_EQ(LImgProFlip(1).ProcessImage(w16), 0);
    EXPECT_EQ(std::memcmp(w16.GetData(), "\x03\x00\x02\x00\x01\x00", 6), 0);

    // A 4 x 3 picture has chroma planes of 2 x 2, so the vertical flip swaps three luma rows but
    // only two chroma rows. Each plane has to be flipped by its own height.
    LImageBuffer planar(LImageFormat(PF_YUV420P, 4, 3), true);
    std::memcpy(planar.GetData(), "aaaabbbbcccc", 12);
    std::memcpy(planar.GetFirstScanLineU(), "uvUV", 4);
    std::memcpy(planar.GetFirstScanLineV(), "xyXY", 4);
    EXPECT_EQ(LImgProFlip(2).ProcessImage(planar), 0);
    EXPECT_EQ(std::memcmp(planar.GetData(), "ccccbbbbaaaa", 12), 0);
    EXPECT_EQ(std::memcmp(planar.GetFirstScanLineU(), "UVuv", 4), 0);
    // This runs on the picture already flipped above: the V rows were XY, xy and are now mirrored
    // to YX, yx.
    EXPECT_EQ(LImgProFlip(1).ProcessImage(planar), 0);
    EXPECT_EQ(std::memcmp(planar.GetFirstScanLineV(), "YXyx", 4), 0);

    // Two pixels share one U and one V. The pairs change places and the luma inside each is
    // swapped, but U must stay ahead of V, so the pair C w D x becomes D w C x.
    LImageBuffer yuyv(LImageFormat(PF_YUYV422, 4, 1), true);
    std::memcpy(yuyv.GetData(), "AuBvCwDx", 8);
    EXPECT_EQ(LImgProFlip(1).ProcessImage(yuyv), 0);
    EXPECT_EQ(std::memcmp(yuyv.GetData(), "DwCxBuAv", 8), 0);
    // Three pixels still fill two pairs, the last luma being a repeat. The flip reverses the three
    // real pixels to C, B, A and repeats A at the end, so the filler never becomes a visible
    // pixel.
    LImageBuffer oddYuyv(LImageFormat(PF_YUYV422, 3, 1), true);
    std::memcpy(oddYuyv.GetData(), "AuBvCwCx", 8);
    EXPECT_EQ(LImgProFlip(1).ProcessImage(oddYuyv), 0);
    EXPECT_EQ(std::memcmp(oddYuyv.GetData(), "CwBxAuAv", 8), 0);
}

TEST(ImageProcess, BlackAndWhite) {
    LImageBuffer b(LImageFormat(PF_B8G8R8A8, 1, 1), true);
    // Pure red in blue, green, red, alpha order. It turns into 75 in the three colour channels
    // while the alpha of 0x0a is kept.
    std::memcpy(b.GetData(), "\x00\x00\xff\x0a", 4);
    LImageProcessBlackAndWhite effect;
    EXPECT_EQ(LApplyImageProcess(b, effect), 0);
    EXPECT_EQ(std::memcmp(b.GetData(), "\x4b\x4b\x4b\x0a", 4), 0);

    LImageBuffer w16(LImageFormat(PF_B5G5R5A1, 1, 1), true);
    std::memcpy(w16.GetData(), "\x00\x7c", 2);  // red, alpha bit clear
    EXPECT_EQ(LApplyImageProcess(w16, effect), 0);
    // Red at 31 becomes 9 in each five-bit field. Unlike the 32-bit case, alpha is not kept: the
    // bit comes out set.
    EXPECT_EQ(w16.GetData()[0] | w16.GetData()[1] << 8, 0x8000 | 9 << 10 | 9 << 5 | 9);
    // Success does not mean that the pixels changed: this format is passed over and still returns
    // 0.
    LImageBuffer rgb(LImageFormat(PF_R8G8B8, 1, 1), true);
    std::memcpy(rgb.GetData(), "\xff\x00\x00", 3);
    EXPECT_EQ(LApplyImageProcess(rgb, effect), 0);
    EXPECT_EQ(rgb.GetData()[0], 255);  // left as it was
}

TEST(ImageProcess, DeleteAlphaAndBlend) {
    LImageBuffer src(LImageFormat(PF_B8G8R8A8, 2, 1), true);
    // Two pixels of one colour, the first fully transparent and the second opaque, so only the
    // first can show the background.
    std::memcpy(src.GetData(), "\x10\x20\x30\x00\x10\x20\x30\xff", 8);
    LImageFormat f = src.GetFormat();
    f.aspectX = 4, f.aspectY = 6, f.resolutionX = 3780;
    // Setting a format of the same code and size keeps the pixels. The aspect of 4:6 comes out of
    // DeleteAlpha reduced to 2:3.
    src.SetFormat(f);
    LImageBuffer out;
    ASSERT_TRUE(LImage::DeleteAlpha(src, out, 0x00FFFFFF));
    EXPECT_EQ(std::memcmp(out.GetData(), "\xff\xff\xff\xff\x10\x20\x30\xff", 8), 0);
    EXPECT_EQ(out.GetFormat().aspectX, 2);
    EXPECT_EQ(out.GetFormat().aspectY, 3);
    EXPECT_EQ(out.GetFormat().resolutionX, 3780);
    // With -1 there is no background: the stored colour of the transparent pixel is kept and only
    // its alpha is raised to 255.
    ASSERT_TRUE(LImage::DeleteAlpha(src, out, -1));
    EXPECT_EQ(std::memcmp(out.GetData(), "\x10\x20\x30\xff\x10\x20\x30\xff", 8), 0);

    // The smaller picture is centred: (10 - 4) / 2 = 3 and (8 - 4) / 2 = 2, so it covers columns 3
    // to 6 and rows 2 to 5. The samples below sit on both sides of those corners.
    LImageBuffer top(LImageFormat(PF_B8G8R8A8, 4, 4), true), bottom(LImageFormat(PF_B8G8R8A8, 10, 8), true);
    LProcessInterfaceVoid never;
    top.Clear(never, LPixelColour{255, 0, 0, 255});
    bottom.Clear(never, LPixelColour{0, 255, 0, 255});
    ASSERT_TRUE(LAlphaBlendB8G8R8A8vImage(bottom, top));
    EXPECT_EQ(bottom.Row(2)[3 * 4], 255);      // (3, 2) is the source's corner
    EXPECT_EQ(bottom.Row(2)[2 * 4], 0);        // (2, 2) untouched
    EXPECT_EQ(bottom.Row(5)[6 * 4 + 1], 0);    // (6, 5) covered
    EXPECT_EQ(bottom.Row(6)[6 * 4 + 1], 255);  // (6, 6) untouched
    // A source larger than its target is refused and not cropped.
    EXPECT_FALSE(LAlphaBlendB8G8R8A8vImage(top, bottom));
    // Blue at alpha 128 over opaque red leaves 128 of blue and 255 - 128 = 127 of red, and the
    // result stays opaque.
    LImageBuffer half(LImageFormat(PF_B8G8R8A8, 1, 1), true), under(LImageFormat(PF_B8G8R8A8, 1, 1), true);
    std::memcpy(half.GetData(), "\xff\x00\x00\x80", 4);
    std::memcpy(under.GetData(), "\x00\x00\xff\xff", 4);
    ASSERT_TRUE(LAlphaBlendB8G8R8A8vImage(under, half));
    EXPECT_EQ(std::memcmp(under.GetData(), "\x80\x00\x7f\xff", 4), 0);
}

TEST(ImageProcess, HlsColours) {
    struct Case {
        // The values are hue, saturation and lightness in that order, whatever the type's name
        // suggests: {0.5, 0, 0.25} has no saturation and gives a grey of 0.25 x 255, rounded to
        // 64. Hue is a fraction of a full turn and wraps, so 1.25 gives the same colour as 0.25.
        LColourHLS hls;
        int r, g, b;
    } cases[] = {
        {{0, 1, 0.5}, 255, 0, 0},   {{1.0 / 3, 1, 0.5}, 0, 255, 0}, {{2.0 / 3, 1, 0.5}, 0, 0, 255},
        {{0.5, 0, 0.25}, 64, 64, 64}, {{1.25, 1, 0.5}, 128, 255, 0}, {{0.25, 1, 0.5}, 128, 255, 0},
        {{0, 1, 0.75}, 255, 128, 128},
    };
    for (const Case& c : cases) {
        LColourRGB rgb;
        // The conversion happens in this assignment.
        rgb = c.hls;
        EXPECT_EQ(rgb.red, c.r) << c.hls.hue;
        EXPECT_EQ(rgb.green, c.g) << c.hls.hue;
        EXPECT_EQ(rgb.blue, c.b) << c.hls.hue;
    }
}

}  // namespace
