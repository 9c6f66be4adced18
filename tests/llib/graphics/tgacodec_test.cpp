// ctest-labels: graphics acceptance
// The TGA reader and writer: pixel kinds, origins, palettes and refusals from bytes; the writer's
// choice of encoding and its run-length packets; files ImageMagick writes in every image type and
// origin read back pixel for pixel, and our files read by ImageMagick.
#include <llib/graphics/ltgacodec.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Header(int type, int w, int h, int depth, int descriptor, int mapType = 0, int mapFirst = 0, int mapLength = 0,
             int mapBits = 0) {
    return {0, static_cast<std::uint8_t>(mapType), static_cast<std::uint8_t>(type),
            static_cast<std::uint8_t>(mapFirst), static_cast<std::uint8_t>(mapFirst >> 8),
            static_cast<std::uint8_t>(mapLength), static_cast<std::uint8_t>(mapLength >> 8),
            static_cast<std::uint8_t>(mapBits), 0, 0, 0, 0,
            static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
            static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
            static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(descriptor)};
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Blue, green, red (and alpha when the image has it) of a pixel.
std::vector<int> Px(const LImageBuffer& img, int x, int y) {
    const int bpp = LImageBuffer::BytesPerPixel(img.GetPixelFormat());
    const std::uint8_t* p = img.Row(y) + x * bpp;
    return std::vector<int>(p, p + bpp);
}

int Load(const Bytes& b, LImageBuffer& img, int* bpp = nullptr) { return LTGALoad(b.data(), b.size(), img, bpp); }

TEST(TgaLoad, PixelKindsAndOrigins) {
    LImageBuffer img;
    int bpp = 0;
    ASSERT_EQ(Load(Header(2, 2, 1, 16, 0) + Bytes{0xff, 0x7f, 0x00, 0x7c}, img, &bpp), LTGA_OK);
    EXPECT_EQ(bpp, 16);
    EXPECT_EQ(img.GetPixelFormat(), PF_B8G8R8);
    EXPECT_EQ(Px(img, 0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(Px(img, 1, 0), (std::vector<int>{0, 0, 255}));

    // 2 x 2 grey pixels 1, 2, 3, 4 in stored order.
    const Bytes grey{1, 2, 3, 4};
    ASSERT_EQ(Load(Header(3, 2, 2, 8, 0) + grey, img), LTGA_OK);  // bottom-up: first pixel bottom left
    EXPECT_EQ(Px(img, 0, 1)[0], 1);
    EXPECT_EQ(Px(img, 1, 0)[0], 4);
    ASSERT_EQ(Load(Header(3, 2, 2, 8, 0x30) + grey, img), LTGA_OK);  // top-down, right to left
    EXPECT_EQ(Px(img, 1, 0)[0], 1);
    EXPECT_EQ(Px(img, 0, 1)[0], 4);

    ASSERT_EQ(Load(Header(3, 1, 1, 16, 0) + Bytes{9, 100}, img), LTGA_OK);
    EXPECT_EQ(img.GetPixelFormat(), PF_B8G8R8A8);
    EXPECT_EQ(Px(img, 0, 0), (std::vector<int>{9, 9, 9, 100}));

    ASSERT_EQ(Load(Header(2, 1, 1, 32, 0) + Bytes{1, 2, 3, 4}, img), LTGA_OK);  // no alpha bits: opaque
    EXPECT_EQ(img.GetPixelFormat(), PF_B8G8R8);

    // Run-length packets crossing a row end: a run of 3 then a raw pixel, on a 2 x 2 image.
    ASSERT_EQ(Load(Header(10, 2, 2, 24, 0x20) + Bytes{0x82, 1, 2, 3, 0x00, 7, 8, 9}, img), LTGA_OK);
    EXPECT_EQ(Px(img, 0, 1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Px(img, 1, 1), (std::vector<int>{7, 8, 9}));

    // A colour map whose first entry is skipped and whose entries carry alpha.
    ASSERT_EQ(Load(Header(1, 2, 1, 8, 0x20, 1, 1, 3, 32) + Bytes{9, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8} + Bytes{1, 0},
                   img),
              LTGA_OK);
    EXPECT_EQ(Px(img, 0, 0), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(Px(img, 1, 0), (std::vector<int>{1, 2, 3, 4}));

    // A map of 300 entries keeps the first 256 an index can reach.
    Bytes big = Header(1, 1, 1, 8, 0, 1, 0, 300, 24);
    for (int i = 0; i < 300; ++i) big = big + Bytes{static_cast<std::uint8_t>(i), 0, 0};
    ASSERT_EQ(Load(big + Bytes{255}, img), LTGA_OK);
    EXPECT_EQ(Px(img, 0, 0), (std::vector<int>{255, 0, 0}));
}

TEST(TgaLoad, RefusesBadInputAndEmptiesTheImage) {
    const Bytes cases[] = {
        Header(9, 1, 1, 8, 0, 1, 0, 2, 24) + Bytes{1, 1, 1, 2, 2, 2} + Bytes{0x80, 2},  // index beyond the palette
        Header(1, 1, 1, 8, 0, 1, 5, 2, 24) + Bytes{1, 1, 1, 2, 2, 2, 0},                // first entry past the map
        Header(1, 1, 1, 8, 0, 1, 0, 1, 8) + Bytes{1, 0},                                 // entry size unknown
        Header(2, 1, 1, 24, 0, 0, 0, 2, 24) + Bytes{1, 2, 3},                            // map without map type
        Header(2, 1, 1, 24, 0, 2) + Bytes{1, 2, 3},                                      // map type 2
        Header(16, 1, 1, 24, 0) + Bytes{1, 2, 3},
        Header(2, 0, 1, 24, 0),
        Header(2, 1, 1, 8, 0) + Bytes{1},                                                // depth for the type
        Header(2, 2, 1, 24, 0) + Bytes{1, 2, 3, 4, 5},                                   // one byte short
        Header(10, 2, 1, 24, 0) + Bytes{0x00, 1, 2, 3, 0x00, 4},                         // packet cut short
        Header(10, 3, 1, 24, 0) + Bytes{0x80, 1, 2, 3},                                  // packets run out
        Header(2, 16000, 16000, 32, 8) + Bytes{1, 2, 3, 4},                              // far too little data
        Bytes{0, 0, 2},
    };
    for (const Bytes& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.size() << " bytes, type " << (c.size() > 2 ? c[2] : -1));
        LImageBuffer img;
        img.Create(2, 2);
        EXPECT_EQ(Load(c, img), LTGA_REFUSED);
        EXPECT_FALSE(img.IsValid());
    }
}

LImageBuffer Filled(int w, int h, const std::function<std::uint32_t(int, int)>& rgba, pixelformat_t f = PF_B8G8R8A8) {
    LImageBuffer img;
    img.Create(w, h, f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = rgba(x, y);
            img.SetPixel(x, y, c >> 24, (c >> 16) & 255, (c >> 8) & 255, c & 255);
        }
    return img;
}

// The saved file's image type, depth, descriptor and colour map length.
struct Saved {
    Bytes file;
    int type() const { return file[2]; }
    int depth() const { return file[16]; }
    int descriptor() const { return file[17]; }
    int mapLength() const { return file[5] | file[6] << 8; }
};

Saved Save(const LImageBuffer& img) {
    Saved s;
    EXPECT_EQ(LTGASave(img, s.file), LTGA_OK);
    return s;
}

void ExpectSamePixels(const LImageBuffer& a, const LImageBuffer& b) {
    ASSERT_EQ(a.GetWidthPixels(), b.GetWidthPixels());
    ASSERT_EQ(a.GetHeightPixels(), b.GetHeightPixels());
    for (int y = 0; y < a.GetHeightPixels(); ++y)
        for (int x = 0; x < a.GetWidthPixels(); ++x) {
            std::vector<int> pa = Px(a, x, y), pb = Px(b, x, y);
            pa.resize(3);
            pb.resize(3);
            ASSERT_EQ(pa, pb) << x << "," << y;
        }
}

TEST(TgaSave, ChoosesTheSmallestEncoding) {
    const LImageBuffer grey = Filled(20, 10, [](int x, int y) { return (x * 10u) * 0x01010100u | 255u; });
    Saved s = Save(grey);
    EXPECT_TRUE(s.type() == 3 || s.type() == 11);
    EXPECT_EQ(s.depth(), 8);
    EXPECT_EQ(s.descriptor(), 0x20);

    const std::uint32_t three[] = {0xff000000u | 255, 0x00ff00ffu, 0x0000ffffu};
    const LImageBuffer mapped = Filled(100, 100, [&](int x, int y) { return three[(x * 7 + y) % 3]; });
    s = Save(mapped);
    EXPECT_EQ(s.type() & 7, 1);
    EXPECT_EQ(s.mapLength(), 3);
    // Palette entries blue, green, red sorted by value: blue < green < red.
    EXPECT_EQ(Bytes(s.file.begin() + 18, s.file.begin() + 27), (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255}));

    const LImageBuffer noisy = Filled(40, 40, [](int x, int y) {
        const std::uint32_t v = (x * 2654435761u) ^ (y * 40503u * 977u);
        return (v << 8) | 255u;
    }, PF_B8G8R8);
    s = Save(noisy);
    EXPECT_EQ(s.type(), 2);  // run-length data would not be smaller
    EXPECT_EQ(s.depth(), 24);
    EXPECT_EQ(s.descriptor(), 0x20);
    EXPECT_EQ(s.file.size(), 18u + 40 * 40 * 3);

    const LImageBuffer alpha = Filled(300, 2, [](int x, int y) { return (x * 0x010203u) << 8 | (x & 255); });
    s = Save(alpha);
    EXPECT_EQ(s.type() & 7, 2);
    EXPECT_EQ(s.depth(), 32);
    EXPECT_EQ(s.descriptor(), 0x28);

    for (const LImageBuffer* img : {&grey, &mapped, &noisy}) {
        LImageBuffer back;
        Saved t = Save(*img);
        ASSERT_EQ(LTGALoad(t.file.data(), t.file.size(), back), LTGA_OK);
        ExpectSamePixels(*img, back);
    }
    LImageBuffer back;
    ASSERT_EQ(LTGALoad(s.file.data(), s.file.size(), back), LTGA_OK);
    EXPECT_TRUE(LImageBufferSamePixels(back, alpha));
}

// The size fields are 16 bits: the largest side they hold is written, one more is refused.
TEST(TgaSave, SidesBeyondTheSizeFieldsAreRefused) {
    const struct {
        int w, h;
        bool saved;
    } cases[] = {{65535, 1, true}, {1, 65535, true}, {65536, 1, false}, {1, 65536, false}};
    for (const auto& c : cases) {
        LImageBuffer img(LImageFormat(PF_B8G8R8, c.w, c.h), true);
        img.SetPixel(0, 0, 0x20, 0x40, 0x60);
        Bytes out;
        const int result = LTGASave(img, out);
        if (!c.saved) {
            EXPECT_EQ(result, LTGA_REFUSED) << c.w << "x" << c.h;
            continue;
        }
        ASSERT_EQ(result, LTGA_OK) << c.w << "x" << c.h;
        EXPECT_EQ(out[12] | out[13] << 8, c.w);
        EXPECT_EQ(out[14] | out[15] << 8, c.h);
        // Our reader's side cap is far below the field's limit, so only the header is checked.
        EXPECT_EQ(out[16], 8);  // one colour besides black: a colour map with 8-bit indices
    }
}

TEST(TgaSave, RunLengthPackets) {
    // Five equal pixels then three others, in a 16-row image so run-length data pays off.
    const std::uint32_t row[8] = {0x10203040, 0x10203040, 0x10203040, 0x10203040, 0x10203040, 0x01020304, 0x05060708,
                                  0x090a0b0c};
    const LImageBuffer img = Filled(8, 16, [&](int x, int) { return row[x] | 0xffu; }, PF_B8G8R8);
    Saved s = Save(img);
    ASSERT_EQ(s.type(), 9);  // four colours: indices into a sorted map of 3-byte entries
    ASSERT_EQ(s.mapLength(), 4);
    const Bytes first(s.file.begin() + 18 + 12, s.file.begin() + 18 + 12 + 2 + 5);
    EXPECT_EQ(first, (Bytes{0x83, 3, 0x03, 3, 0, 1, 2}));  // a run of 4, then a raw packet of 4
    const LImageBuffer wide = Filled(8, 80, [&](int x, int y) { return (row[x] + (y << 8)) | 0xffu; }, PF_B8G8R8);
    s = Save(wide);  // 320 colours: true colour is smaller than a map
    ASSERT_EQ(s.type(), 10);
    const Bytes packets(s.file.begin() + 18, s.file.begin() + 18 + 4 + 1 + 12);
    EXPECT_EQ(packets, (Bytes{0x83, 0x30, 0x20, 0x10, 0x03, 0x30, 0x20, 0x10, 0x03, 0x02, 0x01, 0x07, 0x06, 0x05,
                              0x0b, 0x0a, 0x09}));
}

std::string MagickRgba(const std::string& path) {
    // ImageMagick keeps a TGA's rows in stored order and records the origin as an orientation;
    // -auto-orient applies it (ffmpeg's reader places the rows the same way).
    const qtest::RunResult r = qtest::Run({"convert", path, "-auto-orient", "-depth", "8", "rgba:-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

class TgaMagick : public testing::Test {
protected:
    void SetUp() override {
        if (!qtest::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    }
    qtest::TempDir dir;
};

TEST_F(TgaMagick, ReadsEveryTypeAndOrigin) {
    const std::string src = dir / "src.png";
    ASSERT_EQ(qtest::Run({"convert", "-size", "9x6", "gradient:#ff2000-#0040ff", "-fx", "u*(1-j/h)+0.3*i/w",
                          "(", "+clone", "-fx", "0.2+0.8*i/w", ")", "-alpha", "off", "-compose", "copy_opacity",
                          "-composite", src}).status, 0);
    const std::vector<std::vector<std::string>> variants = {
        {"-alpha", "off", "-type", "TrueColor"},
        {"-alpha", "off", "-type", "TrueColor", "-compress", "RLE"},
        {"-alpha", "off", "-colors", "40", "-type", "Palette"},
        {"-alpha", "off", "-colors", "40", "-type", "Palette", "-compress", "RLE"},
        {"-alpha", "off", "-type", "Grayscale"},
        {"-alpha", "off", "-type", "Grayscale", "-compress", "RLE"},
        {"-type", "TrueColorAlpha"},
        {"-type", "TrueColorAlpha", "-compress", "RLE"},
        {"-alpha", "off", "-orient", "TopLeft", "-type", "TrueColor"},
        {"-alpha", "off", "-orient", "TopRight", "-type", "TrueColor"},
        {"-alpha", "off", "-orient", "BottomRight", "-type", "TrueColor", "-compress", "RLE"},
        {"-alpha", "off", "-type", "TrueColor", "-depth", "5"},
    };
    int n = 0;
    for (const auto& v : variants) {
        const std::string path = dir / ("m" + std::to_string(n++) + ".tga");
        std::string label;
        for (const auto& a : v) label += a + " ";
        SCOPED_TRACE(label);
        std::vector<std::string> argv{"convert", src};
        argv.insert(argv.end(), v.begin(), v.end());
        argv.push_back(path);
        ASSERT_EQ(qtest::Run(argv).status, 0);
        const std::string file = qtest::ReadFile(path);
        LImageBuffer img;
        ASSERT_EQ(LTGALoad(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), img), LTGA_OK);
        const std::string want = MagickRgba(path);
        ASSERT_EQ(want.size(), 9u * 6 * 4);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
                const std::vector<int> p = Px(img, x, y);
                const auto* w = reinterpret_cast<const std::uint8_t*>(want.data()) + (y * 9 + x) * 4;
                // 5-bit channels: we fill the low bits from the top ones, ImageMagick leaves them 0.
                const int tolerance = v.back() == "5" ? 7 : 0;
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(p[2 - k], w[k], tolerance) << x << "," << y << " channel " << k;
                if (p.size() == 4) { ASSERT_EQ(p[3], w[3]) << x << "," << y; }
            }
    }
}

TEST_F(TgaMagick, ImageMagickReadsWhatWeWrite) {
    const std::uint32_t three[] = {0xff0000ffu, 0x00ff00ffu, 0x0000ffffu};
    const LImageBuffer images[] = {
        Filled(20, 10, [](int x, int y) { return (x * 10u) * 0x01010100u | 255u; }),
        Filled(30, 20, [&](int x, int y) { return three[(x / 4 + y) % 3]; }),
        Filled(17, 9, [](int x, int y) { return (x * 0x0f0103u + y * 0x030f01u) << 8 | 255u; }, PF_B8G8R8),
        Filled(17, 9, [](int x, int y) { return (x * 0x0f0103u) << 8 | (y * 20u + 10u); }),
        Filled(33, 3, [](int x, int y) { return x < 20 ? 0x336699ffu : 0x996633ffu; }),
    };
    int n = 0;
    for (const LImageBuffer& img : images) {
        SCOPED_TRACE(n);
        Saved s = Save(img);
        const std::string path = dir / ("ours" + std::to_string(n++) + ".tga");
        qtest::WriteFile(path, std::string(s.file.begin(), s.file.end()));
        const std::string got = MagickRgba(path);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(img.GetWidthPixels()) * img.GetHeightPixels() * 4);
        for (int y = 0; y < img.GetHeightPixels(); ++y)
            for (int x = 0; x < img.GetWidthPixels(); ++x) {
                std::vector<int> p = Px(img, x, y);
                if (p.size() == 3) p.push_back(255);
                const auto* g = reinterpret_cast<const std::uint8_t*>(got.data()) + (y * img.GetWidthPixels() + x) * 4;
                ASSERT_EQ((std::vector<int>{p[2], p[1], p[0], p[3]}), (std::vector<int>{g[0], g[1], g[2], g[3]}))
                    << x << "," << y << " type " << s.type();
            }
    }
}

}  // namespace
