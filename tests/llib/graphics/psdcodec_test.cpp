// ctest-labels: graphics acceptance
// The PSD reader and the layered writer: PackBits packets, 16-bit samples, extra channels, CMYK
// with black, every refusal; the writer's packing rules and the exact layout of a small file;
// ImageMagick's grey, RGB, RGBA, CMYK and 16-bit files (stored and PackBits) read as ImageMagick
// reads them, and our files read back by ImageMagick layer by layer.
#include <llib/core/lprocess.h>
#include <llib/graphics/lpsdcodec.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void BE16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void BE32(Bytes& b, std::uint32_t v) {
    BE16(b, v >> 16);
    BE16(b, v & 0xFFFF);
}

// A file with empty sections and the given merged image data (compression first).
Bytes Psd(int channels, int w, int h, int bits, int mode, const Bytes& data, std::uint32_t sectionLength = 0) {
    Bytes b{'8', 'B', 'P', 'S'};
    BE16(b, 1);
    b.insert(b.end(), 6, 0);
    BE16(b, channels);
    BE32(b, h);
    BE32(b, w);
    BE16(b, bits);
    BE16(b, mode);
    BE32(b, 0);
    BE32(b, sectionLength);
    BE32(b, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

int Load(const Bytes& b, LImageBuffer& img, int* bpp = nullptr) {
    LProcessInterfaceVoid never;
    return LPSDLoad(never, b.data(), b.size(), img, bpp);
}

std::string Bgra(const LImageBuffer& img) {
    std::string s;
    for (int y = 0; y < img.GetHeightPixels(); ++y)
        for (int x = 0; x < img.GetWidthPixels(); ++x) {
            const std::uint32_t c = LImageBufferPixelBGRA(img, x, y);
            s.append(reinterpret_cast<const char*>(&c), 4);
        }
    return s;
}

TEST(PsdReader, HandMadeFiles) {
    LImageBuffer img;
    int bpp = 0;
    // 16-bit grey: the high byte of each sample.
    ASSERT_EQ(Load(Psd(1, 2, 1, 16, 1, {0, 0, 0x12, 0x34, 0xAB, 0xCD}), img, &bpp), 0);
    EXPECT_EQ(bpp, 16);
    EXPECT_EQ(Bgra(img), std::string("\x12\x12\x12\xff\xab\xab\xab\xff", 8));

    // 5-channel RGB: B8G8R8A8 from the first four.
    ASSERT_EQ(Load(Psd(5, 1, 1, 8, 3, {0, 0, 1, 2, 3, 4, 5}), img, &bpp), 0);
    EXPECT_EQ(img.GetPixelFormat(), PF_B8G8R8A8);
    EXPECT_EQ(bpp, 40);
    EXPECT_EQ(Bgra(img), "\x03\x02\x01\x04");

    // CMYK 255, 128, 0 with black 128.
    ASSERT_EQ(Load(Psd(4, 1, 1, 8, 4, {0, 0, 255, 128, 0, 128}), img), 0);
    EXPECT_EQ(Bgra(img), std::string("\x00\x40\x80\xff", 4));

    // PackBits: 0xFE 0x33 three 0x33; 0x80 skipped; 0x02 three literal bytes. One row of 6 grey
    // samples; the row count table (2 bytes) comes first.
    ASSERT_EQ(Load(Psd(1, 6, 1, 8, 1, {0, 1, 0, 6, 0xFE, 0x33, 0x80, 0x02, 7, 8, 9}), img), 0);
    EXPECT_EQ(Bgra(img).substr(8, 4), "\x33\x33\x33\xff");
    EXPECT_EQ(Bgra(img).substr(20, 4), "\x09\x09\x09\xff");

    // Indexed: the palette's 256 red, then green, then blue values.
    Bytes indexed{'8', 'B', 'P', 'S'};
    BE16(indexed, 1);
    indexed.insert(indexed.end(), 6, 0);
    BE16(indexed, 1), BE32(indexed, 1), BE32(indexed, 1), BE16(indexed, 8), BE16(indexed, 2);
    BE32(indexed, 768);
    Bytes palette(768, 0);
    palette[5] = 50, palette[256 + 5] = 60, palette[512 + 5] = 70;
    indexed.insert(indexed.end(), palette.begin(), palette.end());
    BE32(indexed, 0), BE32(indexed, 0), BE16(indexed, 0);
    indexed.push_back(5);
    ASSERT_EQ(Load(indexed, img), 0);
    EXPECT_EQ(Bgra(img), "\x46\x3c\x32\xff");

    Bytes badSignature = Psd(1, 1, 1, 8, 1, {0, 0, 1});
    badSignature[0] = 'X';
    Bytes badReserved = Psd(1, 1, 1, 8, 1, {0, 0, 1});
    badReserved[7] = 1;
    struct Refused {
        const char* why;
        Bytes file;
    } refused[] = {
        {"signature", badSignature},
        {"reserved bytes", badReserved},
        {"25 channels", Psd(25, 1, 1, 8, 1, {0, 0, 1})},
        {"width 30001", Psd(1, 30001, 1, 8, 1, {0, 0, 1})},
        {"bits 1", Psd(1, 1, 1, 1, 1, {0, 0, 1})},
        {"bits 32", Psd(1, 1, 1, 32, 1, {0, 0, 1})},
        {"mode 9", Psd(1, 1, 1, 8, 9, {0, 0, 1})},
        {"RGB of 2 channels", Psd(2, 1, 1, 8, 3, {0, 0, 1, 2})},
        {"compression 2", Psd(1, 1, 1, 8, 1, {0, 2, 1})},
        {"negative section length", Psd(1, 1, 1, 8, 1, {0, 0, 1}, 0x80000000u)},
        {"samples missing", Psd(3, 2, 2, 8, 3, {0, 0, 1, 2, 3})},
        {"far too few packets", Psd(3, 30000, 30000, 8, 3, Bytes(2 + 6 * 30000, 0))},
    };
    for (const Refused& r : refused) EXPECT_EQ(Load(r.file, img), 2) << r.why;
}

TEST(PsdWriter, PackingRules) {
    LProcessInterfaceVoid never;
    // The first row packs into literal, repeat, literal (the closing pair stays in the literal);
    // the second row of equal bytes leaves the budget for the first.
    const std::uint8_t rows[] = {1, 2, 3, 3, 3, 3, 4, 5, 6, 6, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    Bytes packed;
    ASSERT_EQ(LLayeredPSDSave::CompressChannel(never, rows, 10, 2, packed), 0);
    EXPECT_EQ(packed, (Bytes{0, 10, 0, 2, 0x01, 1, 2, 0xFD, 3, 0x03, 4, 5, 6, 6, 0xF7, 9}));
    const std::uint8_t narrow[] = {1, 1, 1, 1};
    EXPECT_EQ(LLayeredPSDSave::CompressChannel(never, narrow, 4, 1, packed), 2);
    std::uint8_t noisy[8];
    for (int i = 0; i < 8; ++i) noisy[i] = static_cast<std::uint8_t>(i * 37);
    EXPECT_EQ(LLayeredPSDSave::CompressChannel(never, noisy, 8, 1, packed), 2);  // would not be smaller
}

TEST(PsdWriter, SmallFileLayout) {
    LImageBuffer img(LImageFormat(PF_B8G8R8A8, 2, 2), true);
    LProcessInterfaceVoid never;
    Bytes out;
    ASSERT_EQ(LPSDSave(never, img, out), 0);
    ASSERT_GE(out.size(), 38u);
    EXPECT_EQ(Bytes(out.begin() + 26, out.begin() + 38), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 154}));
    EXPECT_EQ(out.size(), 34u + 4 + 154 + 2 + 16);
    EXPECT_EQ(Bytes(out.end() - 18, out.end() - 16), (Bytes{0, 0}));  // merged image stored raw
    const std::string text(out.begin(), out.end());
    EXPECT_NE(text.find(std::string("\x07Layer 0", 8)), std::string::npos);

    // A name longer than its length byte holds is cut to 255 bytes where a character starts:
    // 200 two-byte characters become 127 (254 bytes).
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xc3\xa9";
    Bytes named;
    LLayeredPSDSave withName(named);
    ASSERT_EQ(withName.ReserveLayer(never, img, longName.c_str()), 0);
    ASSERT_EQ(withName.WriteLayer(never, img), 0);
    ASSERT_EQ(withName.WriteFinalRender(never, img), 0);
    const std::string namedText(named.begin(), named.end());
    EXPECT_NE(namedText.find(std::string(1, '\xfe') + longName.substr(0, 254) + std::string(1, '\0')), std::string::npos);
    qtest::TempDir dir;
    qtest::WriteFile(dir / "n.psd", namedText);
    const auto label = qtest::Run({"identify", "-format", "%l|", dir / "n.psd"});
    EXPECT_NE(label.out.find(longName.substr(0, 254)), std::string::npos) << label.out.size();

    LLayeredPSDSave layered(out);
    EXPECT_EQ(layered.WriteFinalRender(never, img), 2);  // before the layer
    EXPECT_EQ(layered.WriteLayer(never, img), 2);        // nothing reserved
    LImageBuffer huge;
    huge.SetFormat(LImageFormat(PF_B8G8R8, 30001, 1));
    EXPECT_EQ(LPSDSave(never, huge, out), 2);
}

TEST(PsdCodec, RoundTripsWithImageMagick) {
    qtest::TempDir dir;
    ASSERT_EQ(qtest::Run({"convert", "-size", "23x9", "plasma:fractal", "-seed", "5", "-depth", "8", dir / "p.png"}).status, 0);
    // What the files hold: the picture ImageMagick wrote them from (it rounds alpha a little), or
    // ImageMagick's own reading of the merged image.
    struct Maker {
        std::vector<std::string> options;
        int tolerance;
        bool fromSource = false;
    } makers[] = {
        {{"-type", "TrueColor", "-compress", "RLE"}, 0},
        {{"-type", "TrueColor", "-compress", "None"}, 0},
        // ImageMagick reads its merged image of an RGBA file blended, so the source is compared
        {{"-alpha", "on", "-channel", "A", "-fx", "i/w", "+channel", "-compress", "RLE"}, 1, true},
        {{"-colorspace", "Gray", "-compress", "None"}, 0},
        {{"-colorspace", "CMYK", "-compress", "RLE"}, 2},
    };
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.options[1]);
        std::vector<std::string> argv = {"convert", dir / "p.png"};
        argv.insert(argv.end(), m.options.begin(), m.options.end());
        argv.push_back(dir / "f.psd");
        ASSERT_EQ(qtest::Run(argv).status, 0);
        const std::string file = qtest::ReadFile(dir / "f.psd");
        LImageBuffer img;
        ASSERT_EQ(Load(Bytes(file.begin(), file.end()), img), 0);
        std::vector<std::string> read = {"convert", dir / "f.psd[0]", "-colorspace", "sRGB", "-depth", "8", "-alpha", "on", "bgra:-"};
        if (m.fromSource) {
            read = {"convert", dir / "p.png"};
            read.insert(read.end(), m.options.begin(), m.options.end() - 2);
            read.insert(read.end(), {"-depth", "8", "bgra:-"});
        }
        const std::string want = qtest::Run(read).out;
        const std::string got = Bgra(img);
        ASSERT_EQ(got.size(), want.size());
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<unsigned char>(got[i]) - static_cast<unsigned char>(want[i])));
        EXPECT_LE(worst, m.tolerance);
    }

    // 16 bits (ImageMagick cannot read back the 16-bit files it writes, so this one is made here):
    // the high byte of each sample, where ImageMagick rounds 65535 to 255 (within 1).
    Bytes data{0, 0};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 6 * 4; ++i) BE16(data, static_cast<unsigned>(c * 21000 + i * 2700 + 123) & 0xFFFF);
    const Bytes wide = Psd(3, 6, 4, 16, 3, data);
    qtest::WriteFile(dir / "w.psd", std::string(wide.begin(), wide.end()));
    LImageBuffer sixteen;
    ASSERT_EQ(Load(wide, sixteen), 0);
    const std::string want16 = qtest::Run({"convert", dir / "w.psd[0]", "-depth", "8", "-alpha", "on", "bgra:-"}).out;
    const std::string got16 = Bgra(sixteen);
    ASSERT_EQ(got16.size(), want16.size());
    for (std::size_t i = 0; i < got16.size(); ++i)
        EXPECT_LE(std::abs(static_cast<unsigned char>(got16[i]) - static_cast<unsigned char>(want16[i])), 1) << i;

    // Ours: ImageMagick sees the merged image and one layer with the same pixels.
    LImageBuffer img(LImageFormat(PF_B8G8R8A8, 40, 6), true);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x) img.SetPixel(x, y, x < 20 ? 200 : x * 3, y * 40, 7, x < 30 ? 255 : 100 + y);
    Bytes out;
    LProcessInterfaceVoid never;
    ASSERT_EQ(LPSDSave(never, img, out), 0);
    qtest::WriteFile(dir / "o.psd", std::string(out.begin(), out.end()));
    EXPECT_EQ(qtest::Run({"identify", "-format", "%n\n", dir / "o.psd"}).out.substr(0, 2), "2\n");
    // The layer exactly; the merged image, which ImageMagick blends where it is not opaque, at
    // its opaque pixels.
    const std::string want = Bgra(img);
    EXPECT_TRUE(qtest::Run({"convert", dir / "o.psd[1]", "-depth", "8", "bgra:-"}).out == want);
    const std::string merged = qtest::Run({"convert", dir / "o.psd[0]", "-depth", "8", "-alpha", "on", "bgra:-"}).out;
    ASSERT_EQ(merged.size(), want.size());
    for (std::size_t i = 0; i < want.size(); i += 4)
        if (static_cast<unsigned char>(want[i + 3]) == 255) { EXPECT_EQ(merged.substr(i, 4), want.substr(i, 4)) << i / 4; }
    LImageBuffer back;
    ASSERT_EQ(Load(out, back), 0);
    EXPECT_TRUE(Bgra(back) == Bgra(img));
}

}  // namespace
