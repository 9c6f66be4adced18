// ctest-labels: graphics acceptance
// The BMP reader and writer: row order, alpha, palettes, bit fields, run-length records and the
// header offset from hand-made files; the writer's header fields, blending and 5-6-5 reduction;
// files ImageMagick writes (1, 4, 8, 16, 24, 32 bits, RLE8, bit fields, core and version-3 to
// version-5 headers) read back pixel for pixel, and our files read by ImageMagick.
#include <llib/graphics/lbmpcodec.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits, low byte first. Higher bits are dropped, which lets P32 hand over
// either half of its value.
void P16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 255);
    b.push_back(v >> 8 & 255);
}
// The low half goes first, so all four bytes end up little-endian. A negative height cast to
// unsigned arrives here as its two's complement.
void P32(Bytes& b, std::uint32_t v) {
    P16(b, v & 0xffff);
    P16(b, v >> 16);
}

// A file header, a 40-byte information header (plus masks with bit fields), a palette and data.
Bytes File(int w, int h, int bits, int compression, const Bytes& palette, int coloursUsed, const Bytes& data,
           const std::vector<std::uint32_t>& masks = {}, int offsetDelta = 0) {
    Bytes info;
    P32(info, 40);
    P32(info, static_cast<std::uint32_t>(w));
    // A negative h keeps its sign in the stored bits and marks the rows as stored top first.
    P32(info, static_cast<std::uint32_t>(h));
    P16(info, 1);
    P16(info, bits);
    P32(info, compression);
    // The image size stays 0 even for run-length data, so the reader has to accept files that
    // leave it out.
    P32(info, 0);
    // The two resolutions differ on purpose: swapping them would turn the expected 2:1 aspect
    // round.
    P32(info, 2835);
    P32(info, 5670);
    P32(info, coloursUsed);
    P32(info, 0);
    // Masks are appended to info, so they count in the data offset below: three masks without a
    // palette give 14 + 52 = 66.
    for (std::uint32_t m : masks) P32(info, m);
    Bytes f{'B', 'M'};
    P32(f, 0);
    P32(f, 0);
    // With the sixteen-entry palette and no gap this is 14 + 40 + 64 = 118. The test that spoils
    // the offset relies on that sum.
    P32(f, static_cast<std::uint32_t>(14 + info.size() + palette.size() + offsetDelta));
    f.insert(f.end(), info.begin(), info.end());
    f.insert(f.end(), palette.begin(), palette.end());
    // The filler is not zero, so a reader that ignored the offset would return 0xEE where the test
    // expects its pixel.
    for (int i = 0; i < offsetDelta; ++i) f.push_back(0xEE);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Returns the pixel's bytes in memory order, blue first, as 3 or 4 ints depending on the format
// the loader chose. Index 3 exists only when the image has four bytes per pixel.
std::vector<int> Px(const LImageBuffer& img, int x, int y) {
    const int bpp = LImageBuffer::BytesPerPixel(img.GetPixelFormat());
    const std::uint8_t* p = img.Row(y) + x * bpp;
    return std::vector<int>(p, p + bpp);
}

int Load(const Bytes& b, LImageBuffer& img, LBMPInfo* info = nullptr) { return LBMPLoad(b.data(), b.size(), img, info); }

// Entry i is the grey i * 16 with a zero fourth byte, so a colour byte tells which index was
// decoded: 16 means index 1, 240 means index 15.
const Bytes kGreyPalette16 = [] {
    Bytes p;
    for (int i = 0; i < 16; ++i) p.insert(p.end(), {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(i * 16),
                                                    static_cast<std::uint8_t>(i * 16), 0});
    return p;
}();

TEST(BmpLoad, RowOrderAlphaAndResolution) {
    // Two 3-byte pixels make 6 bytes, and each row is padded to 8 because stored rows end on a
    // 4-byte boundary.
    const Bytes rows{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    LImageBuffer img;
    LBMPInfo info;
    ASSERT_EQ(Load(File(2, 2, 24, 0, {}, 0, rows), img, &info), LBMP_OK);
    EXPECT_EQ(img.GetPixelFormat(), PF_B8G8R8);
    EXPECT_EQ(Px(img, 0, 1), (std::vector<int>{1, 2, 3}));  // first stored row at the bottom
    EXPECT_EQ(Px(img, 1, 0), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_EQ(info.resolutionX, 2835);
    EXPECT_EQ(info.aspectX, 2);  // vertical 5670 / horizontal 2835
    EXPECT_EQ(info.aspectY, 1);
    // The same bytes with a negative height: the first stored row is now the top one.
    ASSERT_EQ(Load(File(2, -2, 24, 0, {}, 0, rows), img), LBMP_OK);
    EXPECT_EQ(Px(img, 0, 0), (std::vector<int>{1, 2, 3}));

    ASSERT_EQ(Load(File(2, 1, 32, 0, {}, 0, {1, 2, 3, 0, 4, 5, 6, 0}), img), LBMP_OK);
    EXPECT_EQ(Px(img, 1, 0), (std::vector<int>{4, 5, 6, 255}));  // all alphas 0: opaque
    // A single alpha other than zero makes the stored alphas count for the whole image, so the
    // first pixel stays fully transparent instead of turning opaque.
    ASSERT_EQ(Load(File(2, 1, 32, 0, {}, 0, {1, 2, 3, 0, 4, 5, 6, 9}), img), LBMP_OK);
    EXPECT_EQ(Px(img, 0, 0)[3], 0);
    EXPECT_EQ(Px(img, 1, 0)[3], 9);

    // Gap between the palette and the offset is skipped.
    ASSERT_EQ(Load(File(1, 1, 24, 0, {}, 0, {7, 8, 9, 0}, {}, 6), img), LBMP_OK);
    EXPECT_EQ(Px(img, 0, 0), (std::vector<int>{7, 8, 9}));
}

TEST(BmpLoad, PalettesAndBitFields) {
    LImageBuffer img;
    // 4 bits, colours used 0: sixteen entries; 3 pixels in 2 bytes of a 4-byte row.
    ASSERT_EQ(Load(File(3, 1, 4, 0, kGreyPalette16, 0, {0x1F, 0x20, 0, 0}), img), LBMP_OK);
    // The high half of a byte is the left pixel: 0x1F gives indexes 1 and 15, and 0x20 gives index
    // 2 plus an unused half.
    EXPECT_EQ(Px(img, 0, 0)[0], 16);
    EXPECT_EQ(Px(img, 1, 0)[0], 240);
    EXPECT_EQ(Px(img, 2, 0)[0], 32);
    // Bits run from the highest down: 0xA0 is 10100000, so pixel 0 is set and pixel 1 clear. Pixel
    // 8 is the top bit of the second byte, 0x80.
    ASSERT_EQ(Load(File(9, 1, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0}, 2, {0xA0, 0x80, 0, 0}), img), LBMP_OK);
    EXPECT_EQ(Px(img, 0, 0)[0], 255);
    EXPECT_EQ(Px(img, 1, 0)[0], 0);
    EXPECT_EQ(Px(img, 8, 0)[0], 255);
    // Index 20 has no entry in a palette of 16, and the file is refused rather than given a
    // substitute colour.
    EXPECT_EQ(Load(File(1, 1, 8, 0, kGreyPalette16, 16, {20, 0, 0, 0}), img), LBMP_REFUSED);

    // Without masks 16 bits mean 5-5-5: 0x7FFF is white and 0x7C00 has only the five red bits set.
    // A full five-bit field widens to 255, not 248.
    ASSERT_EQ(Load(File(2, 1, 16, 0, {}, 0, {0xff, 0x7f, 0x00, 0x7c}), img), LBMP_OK);
    EXPECT_EQ(Px(img, 0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(Px(img, 1, 0), (std::vector<int>{0, 0, 255}));
    ASSERT_EQ(Load(File(1, 1, 16, 3, {}, 0, {0xe0, 0x07, 0, 0}, {0xF800, 0x07E0, 0x001F}), img), LBMP_OK);
    EXPECT_EQ(Px(img, 0, 0), (std::vector<int>{0, 255, 0}));
    // The green mask reaches bit 11, which red already owns, and the next red mask lies wholly
    // above a 16-bit pixel.
    EXPECT_EQ(Load(File(1, 1, 16, 3, {}, 0, {0, 0, 0, 0}, {0xF800, 0x0FE0, 0x001F}), img), LBMP_REFUSED);
    EXPECT_EQ(Load(File(1, 1, 16, 3, {}, 0, {0, 0, 0, 0}, {0x1F0000, 0x07E0, 0x001F}), img), LBMP_REFUSED);
}

TEST(BmpLoad, RunLengthRecords) {
    LImageBuffer img;
    // RLE8, 3 x 2: a run of 3 of index 1, end of line, absolute run of 3, padding, end of bitmap.
    const Bytes rle8{3, 1, 0, 0, 0, 3, 2, 3, 4, 0, 0, 0, 0, 1};
    // Records fill rows from the bottom, so the run of index 1 lands in y = 1. The absolute run's
    // three index bytes take a fourth as padding, because records start at even offsets.
    ASSERT_EQ(Load(File(3, 2, 8, 1, kGreyPalette16, 16, rle8), img), LBMP_OK);
    EXPECT_EQ(Px(img, 2, 1)[0], 16);
    EXPECT_EQ(Px(img, 0, 0)[0], 32);
    EXPECT_EQ(Px(img, 2, 0)[0], 64);
    EXPECT_EQ(Load(File(3, 2, 8, 1, kGreyPalette16, 16, {3, 1, 0, 2, 1, 1, 0, 1}), img), LBMP_REFUSED);  // delta
    EXPECT_EQ(Load(File(3, 2, 8, 1, kGreyPalette16, 16, {3, 1, 0, 0, 0, 1}), img), LBMP_REFUSED);  // ends early
    // A run of 5 exceeds even the row's padded width of 4, unlike the runs of 4 accepted below.
    EXPECT_EQ(Load(File(3, 2, 8, 1, kGreyPalette16, 16, {5, 1, 0, 0, 3, 1, 0, 1}), img), LBMP_REFUSED);  // past the row
    // A row encoded out to its 4-byte boundary (as ImageMagick writes): the padding pixel is dropped.
    ASSERT_EQ(Load(File(3, 2, 8, 1, kGreyPalette16, 16, {4, 1, 0, 0, 4, 2, 0, 0, 0, 1}), img), LBMP_OK);
    EXPECT_EQ(Px(img, 2, 0)[0], 32);
    EXPECT_EQ(Load(File(3, -2, 8, 1, kGreyPalette16, 16, rle8), img), LBMP_REFUSED);  // top-down run-length

    // RLE4, 5 x 1: an absolute run of 5 takes 3 bytes and one padding byte.
    const Bytes rle4{0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 0, 1};
    // The count 5 is in pixels, not bytes. The indexes 1 to 5 sit in successive halves, and the
    // low half of 0x50 is left over.
    ASSERT_EQ(Load(File(5, 1, 4, 2, kGreyPalette16, 16, rle4), img), LBMP_OK);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Px(img, x, 0)[0], (x + 1) * 16);
}

TEST(BmpLoad, RefusesBadInputAndEmptiesTheImage) {
    Bytes badSig = File(1, 1, 24, 0, {}, 0, {1, 2, 3, 0});
    badSig[0] = 'X';
    Bytes offsetInPalette = File(1, 1, 8, 0, kGreyPalette16, 16, {0, 0, 0, 0});
    // Byte 10 is the low byte of the data offset. It drops from 118 to 110, which is inside the
    // palette, without needing a borrow from the next byte.
    offsetInPalette[10] -= 8;
    const Bytes cases[] = {
        badSig,
        offsetInPalette,
        File(1, 1, 24, 4, {}, 0, {1, 2, 3, 0}),                    // compression 4
        File(1, 1, 8, 0, {}, 300, {1, 2, 3, 0}),                   // more than 256 colours
        File(1, 1, 24, 1, {}, 0, {1, 2, 3, 0}),                    // RLE8 needs 8 bits
        File(1, 1, 7, 0, {}, 0, {1, 2, 3, 0}),
        File(0, 1, 24, 0, {}, 0, {1, 2, 3, 0}),
        File(16000, 16000, 24, 0, {}, 0, {1, 2, 3, 0}),            // far more rows than data
        File(4000, 4000, 8, 1, kGreyPalette16, 16, {0, 1}),
        Bytes{'B', 'M', 0, 0},
    };
    for (const Bytes& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size() << " bytes");
        LImageBuffer img;
        // The image holds pixels before the load, so finding it invalid afterwards shows that the
        // refusal itself emptied it.
        img.Create(2, 2);
        EXPECT_EQ(Load(c, img), LBMP_REFUSED);
        EXPECT_FALSE(img.IsValid());
    }
}

// Reads back what P32 writes. The four bytes from `at` on must exist; there is no bounds check, so
// the size is worth asserting first.
std::uint32_t Field(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24; }

TEST(BmpSave, HeadersBlendingAndDepths) {
    LImageBuffer img;
    img.Create(3, 1, PF_B8G8R8A8);
    img.SetPixel(0, 0, 255, 0, 0, 128);
    img.SetPixel(1, 0, 10, 20, 30, 255);
    img.SetPixel(2, 0, 255, 255, 255, 255);
    Bytes out;
    // The first number picks the depth (0 is 16 bits, 1 is 24, 2 is 32) and the rest is the
    // background that transparent pixels are blended onto.
    ASSERT_EQ(LBMPSave(img, {1, 255, 255, 255}, out), LBMP_OK);
    // 14 + 40 header bytes plus one row: 3 pixels take 9 bytes, padded to 12.
    ASSERT_EQ(out.size(), 66u);
    EXPECT_EQ(Field(out, 2), 66u);
    EXPECT_EQ(Field(out, 10), 54u);
    EXPECT_EQ(Field(out, 14 + 20), 12u);
    // Half-transparent red over white: 255 * 127 = 32385 and 255 * 128 + 255 * 127 = 65025, which
    // divided by 256 and cut give 126 and 254. Opaque pixels come out unchanged.
    EXPECT_EQ(Bytes(out.begin() + 54, out.end()), (Bytes{126, 126, 254, 30, 20, 10, 255, 255, 255, 0, 0, 0}));

    LBMPInfo info;
    info.resolutionY = 2835;
    ASSERT_EQ(LBMPSave(img, {2, 0, 0, 0}, out, info), LBMP_OK);
    // 32 bits use the 124-byte version-5 header, so the data starts at 14 + 124. The checks below
    // read its red mask, alpha mask and colour space.
    EXPECT_EQ(Field(out, 10), 138u);
    EXPECT_EQ(Field(out, 14), 124u);
    // Only the vertical resolution was set; the horizontal one is derived from it through the
    // aspect, and equals it while the aspect is left alone.
    EXPECT_EQ(Field(out, 14 + 24), 2835u);
    EXPECT_EQ(Field(out, 14 + 28), 2835u);
    EXPECT_EQ(Field(out, 14 + 40), 0x00ff0000u);
    EXPECT_EQ(Field(out, 14 + 52), 0xff000000u);
    // The colour space constant 'sRGB' is a 32-bit number, so its letters appear reversed in the
    // little-endian file.
    EXPECT_EQ(std::string(out.begin() + 14 + 56, out.begin() + 14 + 60), "BGRs");
    EXPECT_EQ(out.size(), 138u + 12);
    LImageBuffer back;
    ASSERT_EQ(Load(out, back), LBMP_OK);
    EXPECT_TRUE(LImageBufferSamePixels(back, img));  // 32 bits keep the alpha

    info.aspectX = 2;
    ASSERT_EQ(LBMPSave(img, {1, 0, 0, 0}, out, info), LBMP_OK);
    EXPECT_EQ(Field(out, 14 + 24), 1418u);  // 2835 / 2, halves away from zero

    ASSERT_EQ(LBMPSave(img, {0, 0, 0, 0}, out), LBMP_OK);
    ASSERT_EQ(Load(out, back), LBMP_OK);
    // Blue 30, green 20 and red 10 are cut to 3, 5 and 1 when saved. Widening rounds: 3 * 255 / 31
    // = 24.7 gives 25, 5 * 255 / 63 gives 20, and 255 / 31 gives 8.
    EXPECT_EQ(Px(back, 1, 0), (std::vector<int>{25, 20, 8}));  // 5-6-5 precision, rounded
    EXPECT_EQ(LBMPSave(img, {7, 0, 0, 0}, out), LBMP_REFUSED);
}

class BmpMagick : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without the program
        // reports a skip, not a failure.
        if (!qtest::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    }
    // Has convert decode the file to raw bytes on standard output: red, green, blue, alpha, top
    // row first, no header. A failed run is only recorded here, so callers assert the size before
    // indexing into the result.
    std::string MagickRgba(const std::string& path) {
        const qtest::RunResult r = qtest::Run({"convert", path, "-depth", "8", "rgba:-"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    qtest::TempDir dir;
};

TEST_F(BmpMagick, ReadsWhatImageMagickWrites) {
    const std::string src = dir / "src.png";
    // The alpha ramp starts at 0.2, so no file that keeps it falls under the rule that turns
    // all-zero alphas opaque. Eleven pixels per row also force padding at 24 bits and below.
    ASSERT_EQ(qtest::Run({"convert", "-size", "11x6", "gradient:#ff2000-#0040ff", "-fx", "u*(1-j/h)+0.3*i/w",
                          "(", "+clone", "-fx", "0.2+0.8*i/w", ")", "-alpha", "off", "-compose", "copy_opacity",
                          "-composite", src}).status, 0);
    struct Case {
        std::vector<std::string> args;
        // Put before the output path, this makes convert write a given BMP version; left empty,
        // the file extension decides.
        std::string prefix;
        int bits;
        bool alpha = false;
        int tolerance = -1;  // -1: one for 16 bits, none for others
    };
    const Case cases[] = {
        {{"-alpha", "off", "-type", "TrueColor"}, "", 24},
        {{"-alpha", "off", "-type", "TrueColor"}, "BMP2:", 24},
        {{"-alpha", "off", "-type", "TrueColor"}, "BMP3:", 24},
        {{"-type", "TrueColorAlpha"}, "", 32},
        {{"-alpha", "off", "-colors", "200", "-type", "Palette"}, "", 8},
        {{"-alpha", "off", "-colors", "200", "-type", "Palette", "-compress", "RLE"}, "", 8},
        {{"-alpha", "off", "-colors", "12", "-type", "Palette"}, "", 4},
        {{"-alpha", "off", "-monochrome"}, "", 1},
        {{"-alpha", "off", "-define", "bmp:subtype=RGB565"}, "", 16},
        {{"-alpha", "off", "-define", "bmp:subtype=RGB555"}, "", 16},
        // 16 bits with an alpha mask: the alpha is kept. ImageMagick widens four bits by a shift
        // (15 reads as 240), the reader to the whole range (15 reads as 255): they differ by up
        // to one four-bit step.
        {{"-define", "bmp:subtype=ARGB4444"}, "", 16, true, 16},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir / ("m" + std::to_string(n++) + ".bmp");
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        SCOPED_TRACE(label + c.prefix);
        std::vector<std::string> argv{"convert", src};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(c.prefix + path);
        ASSERT_EQ(qtest::Run(argv).status, 0);
        const std::string file = qtest::ReadFile(path);
        LImageBuffer img;
        LBMPInfo info;
        ASSERT_EQ(LBMPLoad(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), img, &info), LBMP_OK);
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        // The reference is convert's own reading of the BMP, not the source picture, so colours
        // lost to palettes or 16 bits do not count as errors.
        const std::string want = MagickRgba(path);
        ASSERT_EQ(want.size(), 11u * 6 * 4);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 11; ++x) {
                const std::vector<int> p = Px(img, x, y);
                const auto* w = reinterpret_cast<const std::uint8_t*>(want.data()) + (y * 11 + x) * 4;
                const int tolerance = c.tolerance >= 0 ? c.tolerance : c.bits == 16 ? 1 : 0;
                // Px gives blue first and convert red first, hence 2 - k.
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(p[2 - k], w[k], tolerance) << x << "," << y;
                // Without this a reader that dropped the alpha would pass, since the next check
                // only runs on four-byte pixels.
                if (c.alpha) { ASSERT_EQ(p.size(), 4u); }
                if (p.size() == 4) { ASSERT_NEAR(p[3], w[3], tolerance) << x << "," << y; }
            }
    }
}

TEST_F(BmpMagick, ImageMagickReadsWhatWeWrite) {
    LImageBuffer img;
    img.Create(13, 7, PF_B8G8R8A8);
    // The largest values are 12 * 19 = 228 and 6 * 36 = 216, and the smallest blue is 171, so
    // nothing wraps. Full alpha means blending changes nothing and the comparison can be exact.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) img.SetPixel(x, y, x * 19, y * 36, 255 - x * 7, 255);
    // Depth 0 is left out because 5-6-5 loses precision and could not match exactly.
    for (int depth = 1; depth <= 2; ++depth) {
        SCOPED_TRACE(depth);
        Bytes out;
        ASSERT_EQ(LBMPSave(img, {depth, 0, 0, 0}, out), LBMP_OK);
        const std::string path = dir / ("ours" + std::to_string(depth) + ".bmp");
        qtest::WriteFile(path, std::string(out.begin(), out.end()));
        const std::string got = MagickRgba(path);
        ASSERT_EQ(got.size(), 13u * 7 * 4);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) {
                const std::vector<int> p = Px(img, x, y);
                const auto* g = reinterpret_cast<const std::uint8_t*>(got.data()) + (y * 13 + x) * 4;
                ASSERT_EQ((std::vector<int>{p[2], p[1], p[0], 255}), (std::vector<int>{g[0], g[1], g[2], g[3]}))
                    << x << "," << y;
            }
    }
}

}  // namespace
