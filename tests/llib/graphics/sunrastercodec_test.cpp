// ctest-labels: graphics acceptance
// Sun raster and WBMP codecs: hand-made files for the row lengths, the byte runs that continue
// into the next row, colour maps and their bounds, and every refusal; files ImageMagick writes
// (1, 8, 24, 32 bits) read as netpbm's rasttopnm reads them; our files read back by rasttopnm and
// ImageMagick; WBMP header numbers, and black and white surviving the dithering writer.
#include <llib/core/lprocess.h>
#include <llib/graphics/lsunrastercodec.h>
#include <llib/graphics/lwbmpcodec.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void BE(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

Bytes Ras(std::uint32_t w, std::uint32_t h, std::uint32_t depth, std::uint32_t type, const Bytes& map, const Bytes& data,
          std::uint32_t mapType = 1) {
    Bytes b;
    for (std::uint32_t v : {0x59A66A95u, w, h, depth, 0u, type, map.empty() ? 0u : mapType, static_cast<std::uint32_t>(map.size())})
        BE(b, v);
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

int LoadRas(const Bytes& b, LImageBuffer& img, int* bpp = nullptr) {
    LProcessInterfaceVoid never;
    return LRASLoad(never, b.data(), b.size(), img, bpp);
}

std::string Pixel(const LImageBuffer& img, int x, int y) {
    const int n = LImageBuffer::BytesPerPixel(img.GetPixelFormat());
    return std::string(reinterpret_cast<const char*>(img.Row(y) + x * n), n);
}

// The picture as PPM body bytes: red, green, blue per pixel.
std::string Rgb(const LImageBuffer& img) {
    std::string s;
    for (int y = 0; y < img.GetHeightPixels(); ++y)
        for (int x = 0; x < img.GetWidthPixels(); ++x) {
            const std::uint32_t c = LImageBufferPixelBGRA(img, x, y);
            s.push_back(static_cast<char>(c >> 16)), s.push_back(static_cast<char>(c >> 8)), s.push_back(static_cast<char>(c));
        }
    return s;
}

// The pixel bytes of a binary PPM as a converter prints it.
std::string PpmBody(const std::string& ppm) {
    std::size_t pos = 0;
    for (int fields = 0; fields < 4; ++fields) {
        while (pos < ppm.size() && (ppm[pos] == ' ' || ppm[pos] == '\n' || ppm[pos] == '\t' || ppm[pos] == '\r')) ++pos;
        while (pos < ppm.size() && !(ppm[pos] == ' ' || ppm[pos] == '\n' || ppm[pos] == '\t' || ppm[pos] == '\r')) ++pos;
    }
    return ppm.substr(pos + 1);
}

TEST(SunRaster, HandMadeFiles) {
    LImageBuffer img;
    // 1 bit, width 17: rows of 4 bytes (3 rounded up to even); a set bit is black.
    int bpp = 0;
    ASSERT_EQ(LoadRas(Ras(17, 2, 1, 1, {}, {0x80, 0, 0x80, 0xEE, 0, 0, 0, 0}), img, &bpp), 0);
    EXPECT_EQ(bpp, 24);
    EXPECT_EQ(Pixel(img, 0, 0), std::string(3, '\0'));
    EXPECT_EQ(Pixel(img, 1, 0), std::string(3, '\xff'));
    EXPECT_EQ(Pixel(img, 16, 0), std::string(3, '\0'));
    EXPECT_EQ(Pixel(img, 0, 1), std::string(3, '\xff'));

    // Runs: 0x80 0x00 is one 0x80; 0x80 0x03 0x41 four 0x41, the last one starting the next row.
    ASSERT_EQ(LoadRas(Ras(3, 2, 8, 2, {}, {0x80, 0x00, 0x80, 0x03, 0x41, 0x10, 0x11, 0x12}), img), 0);
    EXPECT_EQ(Pixel(img, 0, 0), std::string(3, '\x80'));
    EXPECT_EQ(Pixel(img, 2, 0), std::string(3, '\x41'));
    EXPECT_EQ(Pixel(img, 0, 1), std::string(3, '\x41'));  // the padding byte took one, this one continues
    EXPECT_EQ(Pixel(img, 1, 1), std::string(3, '\x10'));

    // A 6-byte map of 2 colours: index 1 is red map[1], green map[3], blue map[5]; index 7 is past
    // the map and reads black.
    ASSERT_EQ(LoadRas(Ras(3, 1, 8, 1, {10, 11, 20, 21, 30, 31}, {1, 0, 7, 0}), img), 0);
    EXPECT_EQ(Pixel(img, 0, 0), "\x1f\x15\x0b");
    EXPECT_EQ(Pixel(img, 1, 0), "\x1e\x14\x0a");
    EXPECT_EQ(Pixel(img, 2, 0), std::string(3, '\0'));

    // 24 bits standard type: blue, green, red as stored; the RGB type is turned around.
    ASSERT_EQ(LoadRas(Ras(1, 1, 24, 1, {}, {1, 2, 3, 0}), img), 0);
    EXPECT_EQ(Pixel(img, 0, 0), "\x01\x02\x03");
    ASSERT_EQ(LoadRas(Ras(1, 1, 24, 3, {}, {1, 2, 3, 0}), img), 0);
    EXPECT_EQ(Pixel(img, 0, 0), "\x03\x02\x01");

    struct Refused {
        const char* why;
        Bytes file;
    } refused[] = {
        {"24 bits with a map", Ras(1, 1, 24, 1, {1, 2, 3}, {1, 2, 3, 0})},
        {"type 4", Ras(1, 1, 8, 4, {}, {1, 0})},
        {"8 bits with map type 2", Ras(1, 1, 8, 1, {1, 2, 3}, {0, 0}, 2)},
        {"short row", Ras(4, 2, 8, 1, {}, {1, 2, 3, 4, 5})},
        {"short map", Ras(1, 1, 8, 1, {1, 2, 3}, {})},
        {"short header", Bytes(20, 0)},
        {"too large", Ras(16385, 1, 8, 1, {}, Bytes(16386, 0))},
        {"runs far too short", Ras(16000, 16000, 8, 2, {}, {0x80, 0xFF, 1})},
        {"run cut short", Ras(4, 1, 8, 2, {}, {0x80})},
        // No row holds a pixel of these depths: a large picture of them was made and left black.
        {"depth 0", Ras(14187, 12384, 0, 2, {}, {0x80, 0x03, 0x41})},
        {"depth 4", Ras(2, 1, 4, 1, {}, {0x12, 0})},
        {"depth 16", Ras(1, 1, 16, 1, {}, {1, 2})},
    };
    refused[4].file.pop_back();  // the map's last byte missing
    for (const Refused& r : refused) {
        EXPECT_EQ(LoadRas(r.file, img), 2) << r.why;
    }
    Bytes bad = Ras(1, 1, 8, 1, {}, {0, 0});
    bad[0] = 0;
    EXPECT_EQ(LoadRas(bad, img), 2);
}

TEST(SunRaster, ImageMagickFilesReadAsRasttopnmReadsThem) {
    qtest::TempDir dir;
    ASSERT_EQ(qtest::Run({"convert", "-size", "9x6", "gradient:orange-navy", "-depth", "8", dir / "g.png"}).status, 0);
    const std::vector<std::vector<std::string>> makers = {
        {"-type", "TrueColor"},
        {"-type", "TrueColorAlpha"},
        {"-colors", "5"},
        {"-monochrome"},
        {"-colorspace", "Gray", "-type", "Grayscale"},
    };
    for (const auto& options : makers) {
        SCOPED_TRACE(options.back());
        std::vector<std::string> argv = {"convert", dir / "g.png"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(dir / "f.ras");
        ASSERT_EQ(qtest::Run(argv).status, 0);
        const std::string file = qtest::ReadFile(dir / "f.ras");
        LImageBuffer img;
        ASSERT_EQ(LoadRas(Bytes(file.begin(), file.end()), img), 0);
        const auto want = qtest::Run({"rasttopnm", dir / "f.ras"});
        ASSERT_EQ(want.status, 0);
        const auto ppm = qtest::Run({"ppmtoppm"}, want.out);  // greys and bitmaps as pixmaps
        EXPECT_TRUE(Rgb(img) == PpmBody(ppm.out));
    }
}

TEST(SunRaster, OurFilesReadByRasttopnmAndImageMagick) {
    qtest::TempDir dir;
    LImageBuffer img(LImageFormat(PF_B8G8R8A8, 3, 2), true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) img.SetPixel(x, y, x * 100, y * 200, 50 + x + y, 128);
    Bytes out;
    ASSERT_EQ(LRASSave(img, out), 0);
    EXPECT_EQ(out.size(), 32u + 2 * 10);  // rows of 9 bytes and a zero
    EXPECT_EQ(out[32 + 9], 0);
    qtest::WriteFile(dir / "o.ras", std::string(out.begin(), out.end()));
    EXPECT_TRUE(PpmBody(qtest::Run({"rasttopnm", dir / "o.ras"}).out) == Rgb(img));
    EXPECT_TRUE(qtest::Run({"convert", dir / "o.ras", "-depth", "8", "rgb:-"}).out == Rgb(img));
    LImageBuffer back;
    ASSERT_EQ(LoadRas(out, back), 0);
    EXPECT_TRUE(Rgb(back) == Rgb(img));
}

int LoadWbmp(const Bytes& b, LImageBuffer& img, int* bpp = nullptr) {
    LProcessInterfaceVoid never;
    return LWBMPLoad(never, b.data(), b.size(), img, bpp);
}

TEST(Wbmp, HeaderNumbersAndRefusals) {
    LImageBuffer img;
    int bpp = 0;
    ASSERT_EQ(LoadWbmp({0x00, 0x00, 0x09, 0x01, 0x80, 0x80}, img, &bpp), 0);
    EXPECT_EQ(img.GetWidthPixels(), 9);
    EXPECT_EQ(img.GetHeightPixels(), 1);
    EXPECT_EQ(bpp, 2);
    EXPECT_EQ(Pixel(img, 0, 0), std::string(3, '\xff'));
    EXPECT_EQ(Pixel(img, 1, 0), std::string(3, '\0'));
    EXPECT_EQ(Pixel(img, 8, 0), std::string(3, '\xff'));

    Bytes n;
    LWBMPWriteMultiByteInteger(n, 300);
    EXPECT_EQ(n, (Bytes{0x82, 0x2C}));
    n.clear();
    LWBMPWriteMultiByteInteger(n, 100);
    EXPECT_EQ(n, (Bytes{0x64}));
    n.clear();
    LWBMPWriteMultiByteInteger(n, 0x0FFFFFFF);
    EXPECT_EQ(n, (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));

    const Bytes refused[] = {
        {0x01, 0x00, 0x01, 0x01, 0x00},              // type 1
        {0x00, 0x01, 0x01, 0x01, 0x00},              // header byte not 0
        {0x00, 0x00, 0x81, 0x81, 0x81, 0x81, 0x01},  // five groups
        {0x00, 0x00, 0x10, 0x02, 0xFF, 0xFF},        // a row missing
        {0x00},
    };
    for (const Bytes& b : refused) EXPECT_EQ(LoadWbmp(b, img), 2);
}

TEST(Wbmp, RoundTripsWithImageMagick) {
    qtest::TempDir dir;
    ASSERT_EQ(qtest::Run({"convert", "-size", "13x4", "pattern:checkerboard", "-monochrome", "wbmp:" + (dir / "c.wbmp")}).status, 0);
    const std::string file = qtest::ReadFile(dir / "c.wbmp");
    LImageBuffer img;
    ASSERT_EQ(LoadWbmp(Bytes(file.begin(), file.end()), img), 0);
    EXPECT_TRUE(Rgb(img) == qtest::Run({"convert", "wbmp:" + (dir / "c.wbmp"), "-depth", "8", "rgb:-"}).out);

    // Black and white never dither; a mid grey comes out as both.
    LImageBuffer mixed(LImageFormat(PF_B8G8R8, 40, 3), true);
    for (int x = 0; x < 40; ++x) {
        mixed.SetPixel(x, 0, 255, 255, 255);
        mixed.SetPixel(x, 2, 128, 128, 128);
    }
    Bytes out;
    ASSERT_EQ(LWBMPSave(mixed, out), 0);
    qtest::WriteFile(dir / "o.wbmp", std::string(out.begin(), out.end()));
    const std::string back = qtest::Run({"convert", "wbmp:" + (dir / "o.wbmp"), "-depth", "8", "gray:-"}).out;
    ASSERT_EQ(back.size(), 120u);
    EXPECT_EQ(back.substr(0, 40), std::string(40, '\xff'));
    EXPECT_EQ(back.substr(40, 40), std::string(40, '\0'));
    const std::string grey = back.substr(80);
    EXPECT_NE(grey.find('\xff'), std::string::npos);
    EXPECT_NE(grey.find('\0'), std::string::npos);
}

}  // namespace
