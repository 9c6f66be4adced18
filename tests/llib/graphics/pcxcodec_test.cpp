// ctest-labels: graphics acceptance
// The PCX reader and writer: run markers, padding bytes, data that ends early, the palette marker
// and a short palette, the header refusals; the writer's exact bytes, runs of 63 and 64, the DPI
// from the resolution; ImageMagick's 1-, 8-, 24- and 32-bit (alpha) files read pixel for pixel, and
// ours read back by ImageMagick.
#include <llib/core/lprocess.h>
#include <llib/graphics/lpcxcodec.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Header(int w, int h, int bits, int planes, int bytesPerLine, int encoding = 1, int version = 5) {
    Bytes b(128, 0);
    b[0] = 10, b[1] = static_cast<std::uint8_t>(version), b[2] = static_cast<std::uint8_t>(encoding);
    b[3] = static_cast<std::uint8_t>(bits);
    b[8] = static_cast<std::uint8_t>(w - 1), b[9] = static_cast<std::uint8_t>((w - 1) >> 8);
    b[10] = static_cast<std::uint8_t>(h - 1), b[11] = static_cast<std::uint8_t>((h - 1) >> 8);
    b[12] = 72, b[14] = 144;
    b[65] = static_cast<std::uint8_t>(planes);
    b[66] = static_cast<std::uint8_t>(bytesPerLine), b[67] = static_cast<std::uint8_t>(bytesPerLine >> 8);
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int Load(const Bytes& b, LImageBuffer& img, int* bpp = nullptr) {
    LProcessInterfaceVoid never;
    return LPCXLoad(never, b.data(), b.size(), img, bpp);
}

std::string Rgb(const LImageBuffer& img) {
    std::string s;
    for (int y = 0; y < img.GetHeightPixels(); ++y)
        for (int x = 0; x < img.GetWidthPixels(); ++x) {
            const std::uint32_t c = LImageBufferPixelBGRA(img, x, y);
            s.push_back(static_cast<char>(c >> 16)), s.push_back(static_cast<char>(c >> 8)), s.push_back(static_cast<char>(c));
        }
    return s;
}

TEST(PcxReader, HandMadeFiles) {
    LImageBuffer img;
    int bpp = 0;
    // 3 pixels, 4 bytes a plane line: the fourth byte is padding. Red plane 0xC3 0x7F = three 0x7F.
    ASSERT_EQ(Load(Header(3, 1, 8, 3, 4) + Bytes{0xC3, 0x7F, 0x99, 0xC0, 0x55, 1, 2, 3, 0x98, 4, 5, 6, 0x97}, img, &bpp), 0);
    EXPECT_EQ(bpp, 24);
    EXPECT_EQ(Rgb(img), std::string("\x7f\x01\x04\x7f\x02\x05\x7f\x03\x06", 9));
    EXPECT_EQ(img.GetFormat().resolutionX, 2834);  // 72 / 0.0254, the fraction dropped
    EXPECT_EQ(img.GetFormat().aspectX, 2);         // 144 : 72
    EXPECT_EQ(img.GetFormat().aspectY, 1);

    // Data that ends early repeats its last value.
    ASSERT_EQ(Load(Header(4, 1, 8, 3, 4, 0) + Bytes{9, 8}, img), 0);
    EXPECT_EQ(Rgb(img).substr(9), std::string("\x08\x08\x08", 3));

    // 1 bit, width 10: set bits white.
    ASSERT_EQ(Load(Header(10, 1, 1, 1, 2) + Bytes{0x80, 0x40}, img, &bpp), 0);
    EXPECT_EQ(bpp, 1);
    EXPECT_EQ(Rgb(img).substr(0, 6), std::string("\xff\xff\xff\0\0\0", 6));
    EXPECT_EQ(Rgb(img).substr(27), std::string("\xff\xff\xff", 3));

    // 256 colours: the palette after the marker 12; a short palette leaves black.
    ASSERT_EQ(Load(Header(2, 1, 8, 1, 2) + Bytes{0, 1, 12, 10, 20, 30, 40}, img, &bpp), 0);
    EXPECT_EQ(bpp, 8);
    EXPECT_EQ(Rgb(img), std::string("\x0a\x14\x1e\x28\0\0", 6));

    struct Refused {
        const char* why;
        Bytes file;
    } refused[] = {
        {"version 1", Header(2, 1, 8, 3, 2, 1, 1) + Bytes(6, 0)},
        {"version 6", Header(2, 1, 8, 3, 2, 1, 6) + Bytes(6, 0)},
        {"4 bits", Header(2, 1, 4, 1, 2) + Bytes(6, 0)},
        {"1 bit, 3 planes", Header(2, 1, 1, 3, 2) + Bytes(6, 0)},
        {"8 bits, 2 planes", Header(2, 1, 8, 2, 2) + Bytes(6, 0)},
        {"8 bits, 5 planes", Header(2, 1, 8, 5, 2) + Bytes(10, 0)},
        {"1 bit, width 10, 1 byte a line", Header(10, 1, 1, 1, 1) + Bytes(6, 0)},
        {"8 bits, line shorter than the width", Header(3, 1, 8, 3, 2) + Bytes(6, 0)},
        {"no palette marker", Header(2, 1, 8, 1, 2) + Bytes{0, 1, 11, 1, 2, 3}},
        {"marker as the last byte", Header(2, 1, 8, 3, 2) + Bytes{1, 2, 3, 4, 5, 0xC1}},
        {"run left over", Header(2, 1, 8, 3, 2) + Bytes{1, 2, 3, 4, 5, 0xC5, 6}},
        {"short header", Bytes(100, 0)},
        {"far too little data", Header(16000, 16000, 8, 3, 16000) + Bytes{0xFF, 1}},
    };
    for (const Refused& r : refused) EXPECT_EQ(Load(r.file, img), 2) << r.why;
}

// x max, y max and the bytes per line (the width rounded up to even) are 16-bit fields: the
// largest sides they hold are written, one more is refused.
TEST(PcxWriter, SidesBeyondTheHeaderFieldsAreRefused) {
    LProcessInterfaceVoid never;
    const struct {
        int w, h;
        bool saved;
    } cases[] = {{65534, 1, true}, {1, 65536, true}, {65535, 1, false}, {1, 65537, false}};
    for (const auto& c : cases) {
        LImageBuffer img(LImageFormat(PF_B8G8R8, c.w, c.h), true);
        img.SetPixel(0, 0, 0x11, 0xC7, 0x33);
        Bytes out;
        const int result = LPCXSave(never, img, out);
        if (!c.saved) {
            EXPECT_NE(result, 0) << c.w << "x" << c.h;
            continue;
        }
        ASSERT_EQ(result, 0) << c.w << "x" << c.h;
        EXPECT_EQ(out[8] | out[9] << 8, c.w - 1);    // x max
        EXPECT_EQ(out[10] | out[11] << 8, c.h - 1);  // y max
        EXPECT_EQ(out[66] | out[67] << 8, (c.w + 1) & ~1);
    }
}

TEST(PcxWriter, ExactBytesAndRuns) {
    LProcessInterfaceVoid never;
    LImageBuffer img(LImageFormat(PF_B8G8R8, 3, 1), true);
    for (int x = 0; x < 3; ++x) img.SetPixel(x, 0, 0x11, 0xC7, 0x33);
    LImageFormat f = img.GetFormat();
    f.resolutionX = f.resolutionY = 2835;
    img.SetFormat(f);
    Bytes out;
    ASSERT_EQ(LPCXSave(never, img, out), 0);
    ASSERT_EQ(out.size(), 128u + 3 * 3);
    EXPECT_EQ(out[12], 72);  // 72.009 cut to 72
    EXPECT_EQ(out[14], 72);
    EXPECT_EQ(out[66], 4);   // bytes per line: 3 rounded up to even
    EXPECT_EQ(Bytes(out.begin() + 128, out.end()), (Bytes{0xC3, 0x11, 0, 0xC3, 0xC7, 0, 0xC3, 0x33, 0}));

    LPCXRLEEncoder e;
    e.Init(256);
    Bytes row;
    for (int i = 0; i < 63; ++i) e.AppendValue(5);
    e.WriteRow(row);
    EXPECT_EQ(row, (Bytes{0xFF, 5, 0}));  // 63 values: an odd count gets a padding 0
    row.clear();
    for (int i = 0; i < 64; ++i) e.AppendValue(5);
    e.WriteRow(row);
    EXPECT_EQ(row, (Bytes{0xFF, 5, 5}));
    row.clear();
    for (int i = 0; i < 64; ++i) e.AppendValue(0xD0);
    e.WriteRow(row);
    EXPECT_EQ(row, (Bytes{0xFF, 0xD0, 0xC1, 0xD0}));
    row.clear();
    e.AppendValue(0xC5);
    e.WriteRow(row);
    EXPECT_EQ(row, (Bytes{0xC1, 0xC5, 0}));
}

TEST(PcxCodec, RoundTripsWithImageMagick) {
    qtest::TempDir dir;
    ASSERT_EQ(qtest::Run({"convert", "-size", "11x7", "plasma:fractal", "-seed", "3", "-depth", "8", dir / "p.png"}).status, 0);
    const std::vector<std::vector<std::string>> makers = {{"-type", "TrueColor"}, {"-colors", "9"}, {"-monochrome"}};
    for (const auto& options : makers) {
        SCOPED_TRACE(options.back());
        std::vector<std::string> argv = {"convert", dir / "p.png"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(dir / "f.pcx");
        ASSERT_EQ(qtest::Run(argv).status, 0);
        const std::string file = qtest::ReadFile(dir / "f.pcx");
        LImageBuffer img;
        ASSERT_EQ(Load(Bytes(file.begin(), file.end()), img), 0);
        EXPECT_TRUE(Rgb(img) == qtest::Run({"convert", dir / "f.pcx", "-depth", "8", "rgb:-"}).out);

        Bytes out;
        LProcessInterfaceVoid never;
        ASSERT_EQ(LPCXSave(never, img, out), 0);
        qtest::WriteFile(dir / "o.pcx", std::string(out.begin(), out.end()));
        EXPECT_TRUE(Rgb(img) == qtest::Run({"convert", dir / "o.pcx", "-depth", "8", "rgb:-"}).out);
    }
}

// ImageMagick writes a picture with alpha as four planes (red, green, blue, alpha): it loads with its
// alpha, pixel for pixel as ImageMagick reads the file back.
TEST(PcxCodec, FourPlanesFromImageMagickKeepTheirAlpha) {
    qtest::TempDir dir;
    ASSERT_EQ(qtest::Run({"convert", "-size", "11x7", "plasma:fractal", "-seed", "3", "(", "-size", "11x7", "gradient:", ")",
                          "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-depth", "8", dir / "a.png"})
                  .status,
              0);
    ASSERT_EQ(qtest::Run({"convert", dir / "a.png", dir / "a.pcx"}).status, 0);
    const std::string file = qtest::ReadFile(dir / "a.pcx");
    ASSERT_GT(file.size(), 128u);
    ASSERT_EQ(file[65], 4) << "ImageMagick wrote no alpha plane";
    LImageBuffer img;
    int bpp = 0;
    ASSERT_EQ(Load(Bytes(file.begin(), file.end()), img, &bpp), 0);
    EXPECT_EQ(bpp, 32);
    ASSERT_EQ(img.GetPixelFormat(), PF_B8G8R8A8);
    std::string rgba;
    for (int y = 0; y < img.GetHeightPixels(); ++y)
        for (int x = 0; x < img.GetWidthPixels(); ++x) {
            const std::uint8_t* p = img.Row(y) + 4 * x;
            rgba += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0]), static_cast<char>(p[3])};
        }
    const std::string expected = qtest::Run({"convert", dir / "a.pcx", "-depth", "8", "rgba:-"}).out;
    EXPECT_TRUE(rgba == expected);
    // The alpha is the gradient's: not all opaque.
    EXPECT_NE(rgba.back(), static_cast<char>(0xFF));
}

}  // namespace
