// ctest-labels: graphics acceptance
// The PNM reader and writer: header and sample edge cases from bytes, files ImageMagick writes in
// all six forms (8 and 16 bits) read back pixel for pixel, and our files read by ImageMagick.
#include <llib/graphics/lpnmcodec.h>

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// Checks a PNM codec by passing byte strings through Load and comparing single pixels taken out
// with Rgb. Refused input, exact headers and threshold results are tested on literals, while
// Pattern supplies a repeatable picture for saving in each form and reading back. The fixture
// tests exchange real files with ImageMagick in a temporary directory and take its raw pixel
// output, mostly through MagickRgb, as the reference. Expected greys are recomputed here with the
// weights 76, 155 and 25, so a change of weights in the writer must be made in these tests too.
int Load(const std::string& s, LImageBuffer& img, int* bpp = nullptr) {
    return LPNMLoad(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), img, bpp);
}

// Red, green, blue of a PF_B8G8R8 pixel.
std::vector<int> Rgb(const LImageBuffer& img, int x, int y) {
    // Pixels are stored blue first in three bytes, hence the reversed indices below. Nothing
    // checks format or bounds, so callers assert the size first.
    const std::uint8_t* p = img.Row(y) + x * 3;
    return {p[2], p[1], p[0]};
}

TEST(PnmLoad, HeaderAndSampleCases) {
    LImageBuffer img;
    int bpp = 0;
    // The samples "01" have no space between them and still count as two. In a bitmap 0 is white
    // and 1 is black.
    ASSERT_EQ(Load("P1\n# a comment\n2 1\n01", img, &bpp), LPNM_OK);
    EXPECT_EQ(bpp, 1);
    EXPECT_EQ(Rgb(img, 0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(Rgb(img, 1, 0), (std::vector<int>{0, 0, 0}));

    // The explicit length keeps the trailing zero byte: 13 header bytes plus one two-byte sample.
    // High byte first, the sample is 32768, and 32768 * 255 / 65535 = 127.5 is cut to 127; taking
    // just the high byte would give 128.
    ASSERT_EQ(Load(std::string("P5 1 1 65535\n\x80\x00", 15), img, &bpp), LPNM_OK);
    EXPECT_EQ(bpp, 16);
    EXPECT_EQ(Rgb(img, 0, 0), (std::vector<int>{127, 127, 127}));

    // Samples scale by 255 / 15 = 17, so 7 becomes 119 and 1 becomes 17. The depth reported is
    // that of the file, three samples of 8 bits.
    ASSERT_EQ(Load("P3 1 2 15\n15 0 7\n0 15 1", img, &bpp), LPNM_OK);
    EXPECT_EQ(bpp, 24);
    EXPECT_EQ(Rgb(img, 0, 0), (std::vector<int>{255, 0, 119}));
    EXPECT_EQ(Rgb(img, 0, 1), (std::vector<int>{0, 255, 17}));

    // 0xA0 is 10100000 and 0xC0 is 11000000, highest bit leftmost, so pixels 0, 2, 8 and 9 are
    // black.
    ASSERT_EQ(Load("P4 10 1\n\xA0\xC0", img), LPNM_OK);  // bits beyond the width dropped
    EXPECT_EQ(Rgb(img, 0, 0)[0], 0);
    EXPECT_EQ(Rgb(img, 1, 0)[0], 255);
    EXPECT_EQ(Rgb(img, 2, 0)[0], 0);
    EXPECT_EQ(Rgb(img, 8, 0)[0], 0);
    EXPECT_EQ(Rgb(img, 9, 0)[0], 0);
}

TEST(PnmLoad, RefusesBadInputAndEmptiesTheImage) {
    const std::string cases[] = {
        "P6 1 1 255\n\x01\x02",             // two of three samples
        "P2 1 1 70000\n5",                  // maximum beyond 16 bits
        "P7 1 1 255\n\x01",                 // no such form
        "P5 1 1 255a\x01",                  // separator must be whitespace
        "P5 1 1 0\n\x01",                   // maximum 0: nothing to scale by
        "P1 2 1 0 2",                       // bitmap samples are 0 or 1
        "P1 3 1 0 1 # the rest is a comment",
        "P6 60000 60000 255\n\x01\x02\x03", // far more pixels than bytes: refused before allocating
        "P5 99999999999 1 255\n\x01",       // number beyond 32 bits
        "P3 0 1 255\n",
        "P",
        "",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        LImageBuffer img;
        // Starting from a valid picture shows that a refused load clears what the caller held
        // before; an empty buffer would pass the last check without that.
        img.Create(2, 2, PF_B8G8R8);
        EXPECT_EQ(Load(c, img), LPNM_REFUSED);
        EXPECT_FALSE(img.IsValid());
    }
}

// The masks wrap values into 0 to 255: at x = 12 blue is 255 - 276 = -21, which becomes 235.
LImageBuffer Pattern(int w, int h) {
    LImageBuffer img;
    img.Create(w, h, PF_B8G8R8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.SetPixel(x, y, (x * 37 + y * 11) & 255, (x * 5 + y * 60) & 255, (255 - x * 23) & 255);
    return img;
}

// Building from a range keeps zero bytes, which a C string conversion would stop at.
std::string AsString(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

TEST(PnmSave, HeadersAndRows) {
    LImageBuffer img;
    img.Create(2, 1, PF_B8G8R8);
    img.SetPixel(0, 0, 1, 2, 3);
    img.SetPixel(1, 0, 255, 255, 255);
    std::vector<std::uint8_t> out;
    // The first setting picks the form, 0 to 5 for P1 to P6; the second is the grey level from
    // which a bitmap pixel turns white.
    ASSERT_EQ(LPNMSave(img, {5, 128}, out), LPNM_OK);
    EXPECT_EQ(AsString(out), std::string("P6\n2 1\n255\n\x01\x02\x03\xff\xff\xff", 17));
    // Pixel 1, 2, 3 has grey (76 + 310 + 75) >> 8 = 1, below 128, so it is written as black, a 1.
    // The whole of out is compared, so each save must replace the earlier content.
    ASSERT_EQ(LPNMSave(img, {0, 128}, out), LPNM_OK);
    EXPECT_EQ(AsString(out), "P1\n2 1\n1 0\n");
    ASSERT_EQ(LPNMSave(img, {1, 128}, out), LPNM_OK);
    EXPECT_EQ(AsString(out), "P2\n2 1\n255\n1 255\n");

    LImageBuffer white;
    white.Create(10, 2, PF_B8G8R8A8);
    // 40 is ten pixels of four bytes; going through Row for each line assumes nothing about how
    // rows are spaced.
    for (int y = 0; y < 2; ++y) std::memset(white.Row(y), 255, 40);
    ASSERT_EQ(LPNMSave(white, {3, 32}, out), LPNM_OK);
    // White stays white: PNM bitmaps mark black with 1, so every bit is 0; a row takes 2 bytes.
    EXPECT_EQ(AsString(out), std::string("P4\n10 2\n\0\0\0\0", 12));

    // 6 is the first number past the six forms; the next call passes a buffer that has no pixels.
    EXPECT_EQ(LPNMSave(img, {6, 128}, out), LPNM_REFUSED);
    EXPECT_EQ(LPNMSave(LImageBuffer(), {5, 128}, out), LPNM_REFUSED);
}

TEST(PnmSave, EachFormRoundTripsThroughOurReader) {
    const LImageBuffer img = Pattern(13, 7);
    for (int s = 0; s < 6; ++s) {
        SCOPED_TRACE(s);
        std::vector<std::uint8_t> out;
        ASSERT_EQ(LPNMSave(img, {s, 100}, out), LPNM_OK);
        LImageBuffer back;
        ASSERT_EQ(LPNMLoad(out.data(), out.size(), back), LPNM_OK);
        ASSERT_EQ(back.GetWidthPixels(), 13);
        ASSERT_EQ(back.GetHeightPixels(), 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) {
                const std::vector<int> c = Rgb(img, x, y);
                // The weights add up to 256, so white stays exactly 255. Pixel 0,0 is pure blue
                // 255 and gives 6375 >> 8 = 24, black at the threshold of 100.
                const int grey = (76 * c[0] + 155 * c[1] + 25 * c[2]) >> 8;
                std::vector<int> want = c;
                // Forms repeat as bitmap, grey, colour, first as text and then binary, so the
                // remainder by 3 tells what survives the save.
                if (s % 3 == 1) want = {grey, grey, grey};
                if (s % 3 == 0) want = std::vector<int>(3, grey >= 100 ? 255 : 0);
                ASSERT_EQ(Rgb(back, x, y), want) << x << "," << y;
            }
    }
}

// Raw RGB bytes of a picture file as ImageMagick reads it.
std::string MagickRgb(const std::string& path) {
    // The output has no header, just three bytes per pixel row by row, so its length is width *
    // height * 3.
    const qtest::RunResult r = qtest::Run({"convert", path, "-depth", "8", "rgb:-"});
    // EXPECT is needed because ASSERT returns without a value, which a function returning a string
    // cannot do. Callers stop on the size check instead.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

class PnmMagick : public testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running.
        if (!qtest::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    }
    // ImageMagick writes `src` with the options to `path`.
    static bool Convert(const std::string& src, const std::vector<std::string>& args, const std::string& path) {
        // Options go between source and target because convert applies them in order to the
        // picture already read.
        std::vector<std::string> argv{"convert", src};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(path);
        return qtest::Run(argv).status == 0;
    }
    qtest::TempDir dir;
};

TEST_F(PnmMagick, ReadsWhatImageMagickWrites) {
    // The source has 16-bit samples. Widened 8-bit ones would be multiples of 257, which scale
    // back exactly and leave the rounding difference untested.
    const std::string src = dir / "src.ppm";
    // A colour pattern of odd size so binary bitmap rows end in part bytes.
    ASSERT_EQ(qtest::Run({"convert", "-size", "11x6", "gradient:#ff2000-#0040ff", "-fx", "u*(1-j/h)+0.3*i/w",
                          "-depth", "16", src}).status, 0);
    // The file extension picks bitmap, grey or colour, and "-compress none" picks the text form.
    // The last field is bits per sample times samples per pixel.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int bpp;
    } cases[] = {
        {"p1.pbm", {"-compress", "none"}, 1},
        {"p4.pbm", {}, 1},
        {"p2.pgm", {"-colorspace", "gray", "-depth", "8", "-compress", "none"}, 8},
        {"p5.pgm", {"-colorspace", "gray", "-depth", "8"}, 8},
        {"p5w.pgm", {"-colorspace", "gray", "-depth", "16"}, 16},
        {"p3.ppm", {"-depth", "8", "-compress", "none"}, 24},
        {"p6.ppm", {"-depth", "8"}, 24},
        {"p6w.ppm", {"-depth", "16"}, 48},
        {"p3w.ppm", {"-depth", "16", "-compress", "none"}, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        ASSERT_TRUE(Convert(src, c.args, path));
        const std::string file = qtest::ReadFile(path);
        LImageBuffer img;
        int bpp = 0;
        ASSERT_EQ(Load(file, img, &bpp), LPNM_OK);
        EXPECT_EQ(bpp, c.bpp);
        ASSERT_EQ(img.GetWidthPixels(), 11);
        ASSERT_EQ(img.GetHeightPixels(), 6);
        const std::string want = MagickRgb(path);
        // Checked before indexing: pixel 2,1 has its green at (1 * 11 + 2) * 3 + 1 = 40.
        ASSERT_EQ(want.size(), 11u * 6 * 3);
        // 16-bit samples: ImageMagick rounds to 8 bits, we truncate.
        const int tolerance = c.bpp >= 16 ? 1 : 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 11; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(Rgb(img, x, y)[k], static_cast<std::uint8_t>(want[(y * 11 + x) * 3 + k]), tolerance)
                        << x << "," << y << " channel " << k;
    }
}

TEST_F(PnmMagick, ImageMagickReadsWhatWeWrite) {
    const LImageBuffer img = Pattern(10, 5);
    for (int s = 0; s < 6; ++s) {
        SCOPED_TRACE(s);
        std::vector<std::uint8_t> out;
        ASSERT_EQ(LPNMSave(img, {s, 128}, out), LPNM_OK);
        const std::string path = dir / ("ours" + std::to_string(s) + ".pnm");
        qtest::WriteFile(path, AsString(out));
        const std::string got = MagickRgb(path);
        ASSERT_EQ(got.size(), 10u * 5 * 3);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x) {
                // Grey and bitmap files hold one sample per pixel, which ImageMagick repeats in
                // all three channels, so each channel is compared with the same value.
                const std::vector<int> c = Rgb(img, x, y);
                const int grey = (76 * c[0] + 155 * c[1] + 25 * c[2]) >> 8;
                for (int k = 0; k < 3; ++k) {
                    int want = c[k];
                    if (s % 3 == 1) want = grey;
                    if (s % 3 == 0) want = grey >= 128 ? 255 : 0;
                    ASSERT_EQ(static_cast<std::uint8_t>(got[(y * 10 + x) * 3 + k]), want) << x << "," << y;
                }
            }
    }
}

}  // namespace

namespace {

// PAM files ImageMagick writes (grey, grey and alpha, RGB, RGB and alpha, 8 and 16 bits) load with the pixels ImageMagick reads from them.
TEST_F(PnmMagick, ReadsThePamFilesImageMagickWrites) {
    const std::string src = dir / "src.png";
    // The bracketed copy becomes the alpha channel, rising from 0.2 in column 0 to about 0.93 in
    // column 10, so no column is fully opaque or fully clear.
    ASSERT_EQ(qtest::Run({"convert", "-size", "11x6", "gradient:#ff2000-#0040ff", "-fx", "u*(1-j/h)+0.3*i/w", "(",
                          "+clone", "-fx", "0.2+0.8*i/w", ")", "-alpha", "off", "-compose", "copy_opacity", "-composite",
                          "-depth", "16", src})
                  .status,
              0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int bpp;
    } cases[] = {
        {"rgba.pam", {"-depth", "8"}, 32},
        {"rgba16.pam", {"-depth", "16"}, 64},
        {"rgb.pam", {"-alpha", "off", "-depth", "8"}, 24},
        {"grey.pam", {"-alpha", "off", "-colorspace", "gray", "-depth", "8"}, 8},
        {"greya.pam", {"-colorspace", "gray", "-depth", "8"}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        ASSERT_TRUE(Convert(src, c.args, path));
        LImageBuffer img;
        int bpp = 0;
        ASSERT_EQ(Load(qtest::ReadFile(path), img, &bpp), LPNM_OK);
        EXPECT_EQ(bpp, c.bpp);
        const qtest::RunResult want = qtest::Run({"convert", path, "-depth", "8", "rgba:-"});
        ASSERT_EQ(want.out.size(), 11u * 6 * 4);
        // Comparing with 64 rather than "at least 16" matters here: the grey and alpha file also
        // reports 16, but as two 8-bit samples that must match exactly.
        const int tolerance = c.bpp == 64 ? 1 : 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 11; ++x) {
                const std::uint32_t p = LImageBufferPixelBGRA(img, x, y);
                const auto* w = reinterpret_cast<const std::uint8_t*>(want.out.data()) + (y * 11 + x) * 4;
                // The packed value has alpha in its top byte and blue in its lowest; this puts it
                // in ImageMagick's order. 0x33FF2000 becomes 255, 32, 0, 51.
                const int ours[4] = {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255), int(p >> 24)};
                for (int k = 0; k < 4; ++k) ASSERT_NEAR(ours[k], w[k], tolerance) << x << "," << y << " channel " << k;
            }
    }
}

}  // namespace
