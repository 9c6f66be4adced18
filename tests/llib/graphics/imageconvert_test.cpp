// ctest-labels: graphics acceptance
// The conversion table: every pair of RGB codes over a table of edge colours, the 16-bit rules,
// routes through 32 bits and pairs without a route; the YUV cells on their edge rows exactly and
// against ffmpeg's own conversions (-pix_fmt) within 2.
#include <llib/core/lprocess.h>
#include <llib/graphics/limageconvert.h>
#include <llib/graphics/limageiterator.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport.h"

namespace {

// Stores the low byte first, whatever the host's byte order. It counts x from the start of the
// buffer, so it reaches the first row only.
void PutWord(LImageBuffer& b, int x, std::uint16_t w) {
    b.GetData()[2 * x] = static_cast<unsigned char>(w);
    b.GetData()[2 * x + 1] = static_cast<unsigned char>(w >> 8);
}
// The reverse of PutWord. The shift binds before the |, so the second byte becomes the high half.
std::uint16_t GetWord(const LImageBuffer& b, int x) { return static_cast<std::uint16_t>(b.GetData()[2 * x] | b.GetData()[2 * x + 1] << 8); }

// Converts a one-row picture of `source` into `code` and returns the destination.
LImageBuffer To(pixelformat_t code, const LImageBuffer& source) {
    // The destination gets only a format and size, and the conversion provides its memory. A
    // failed conversion is recorded, but d is still returned, so later checks on its pixels may
    // fail as well.
    LImageBuffer d;
    d.SetFormat(LImageFormat(code, source.GetWidthPixels(), source.GetHeightPixels()));
    EXPECT_TRUE(LConvertPixelFormat(d, source)) << code;
    return d;
}

LImageBuffer Bgra(std::initializer_list<LPixelColour> pixels) {
    LImageBuffer b(LImageFormat(PF_B8G8R8A8, static_cast<int>(pixels.size()), 1), true);
    int x = 0;
    // LPixelColour has the byte order of a B8G8R8A8 pixel, blue first, so each colour is copied as
    // it stands. The picture is one row high.
    for (const LPixelColour& c : pixels) std::memcpy(b.GetData() + 4 * x++, &c, 4);
    return b;
}

TEST(ConvertRGB, EveryPairKeepsTheEdgeColours) {
    // Colours every RGB code holds exactly: black, white, the primaries, opaque.
    const LImageBuffer source = Bgra({{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}});
    // The loops rely on the RGB codes being numbered from 0 up to PF_R8G8B8 without gaps. An RGB
    // code added after it would go untested. Equal codes are included, so copying a format to
    // itself needs a converter too.
    for (pixelformat_t from = 0; from <= PF_R8G8B8; ++from) {
        const LImageBuffer a = To(from, source);
        for (pixelformat_t to = 0; to <= PF_R8G8B8; ++to) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            ASSERT_NE(LPFConvertFunc(from, to), nullptr);
            const LImageBuffer b = To(to, a);
            // Each colour goes from BGRA to the first code, on to the second and back. Channels
            // are only 0 or 255, which survive five or six bits exactly, so the result must equal
            // the source.
            LImageBuffer back = To(PF_B8G8R8A8, b);
            // X1 to A1 copies the words, so bit 15 (clear in new memory) becomes the alpha.
            if (from == PF_B5G5R5X1 && to == PF_B5G5R5A1)
                for (int x = 0; x < back.GetWidthPixels(); ++x) back.GetData()[4 * x + 3] = 255;
            EXPECT_TRUE(LImageBufferSamePixels(back, source));
        }
    }
}

TEST(ConvertRGB, SixteenBitRules) {
    LImageBuffer w565(LImageFormat(PF_B5G6R5, 2, 1), true);
    PutWord(w565, 0, 0xFFFF);
    // 0x07E0 is the six green bits, all set. It must widen to 255 and not 252, and the missing
    // alpha is filled in as opaque.
    PutWord(w565, 1, 0x07E0);
    LImageBuffer wide = To(PF_B8G8R8A8, w565);
    EXPECT_EQ(std::memcmp(wide.GetData(), "\xff\xff\xff\xff\x00\xff\x00\xff", 8), 0);

    LImageBuffer a1(LImageFormat(PF_B5G5R5A1, 2, 1), true);
    // Both words are full red, and only bit 15 differs: 0x7C00 gives alpha 0 and 0xFC00 gives
    // alpha 255. The colour stays even where alpha is 0.
    PutWord(a1, 0, 0x7C00);
    PutWord(a1, 1, 0xFC00);
    wide = To(PF_B8G8R8A8, a1);
    EXPECT_EQ(std::memcmp(wide.GetData(), "\x00\x00\xff\x00\x00\x00\xff\xff", 8), 0);

    // Blue 255, green 128, red 7, alpha 200. Low bits are cut and not rounded: red 7 >> 3 is 0,
    // and green is 128 >> 2 = 32 in six bits or 128 >> 3 = 16 in five. Alpha 200 sets the single
    // alpha bit.
    const LImageBuffer px = Bgra({{255, 128, 7, 200}});
    EXPECT_EQ(GetWord(To(PF_B5G6R5, px), 0), 31 | 32 << 5);
    EXPECT_EQ(GetWord(To(PF_B5G5R5A1, px), 0), 0x8000 | 31 | 16 << 5);

    // Five green bits become six by repeating the top bit at the bottom: 31 gives 63, and 16 gives
    // 32 + 1 = 33. A plain shift would give 62 and 32, and full green would no longer be full.
    LImageBuffer greens(LImageFormat(PF_B5G5R5A1, 2, 1), true);
    PutWord(greens, 0, 31 << 5);
    PutWord(greens, 1, 16 << 5);
    const LImageBuffer g6 = To(PF_B5G6R5, greens);
    EXPECT_EQ(GetWord(g6, 0) >> 5 & 63, 63);
    EXPECT_EQ(GetWord(g6, 1) >> 5 & 63, 33);

    // X1 keeps the destination's bit 15, except from A1, whose words are copied.
    LImageBuffer x1(LImageFormat(PF_B5G5R5X1, 1, 1), true);
    // Bit 15 is set beforehand and the source has alpha 0, so 0x801F shows that the old bit stays
    // and the source alpha is not used. The second conversion into the same memory then clears it,
    // because the whole word is copied.
    PutWord(x1, 0, 0x8000);
    ASSERT_TRUE(LConvertPixelFormat(x1, Bgra({{255, 0, 0, 0}})));
    EXPECT_EQ(GetWord(x1, 0), 0x801F);
    LImageBuffer clearA1(LImageFormat(PF_B5G5R5A1, 1, 1), true);
    PutWord(clearA1, 0, 0x001F);
    ASSERT_TRUE(LConvertPixelFormat(x1, clearA1));
    EXPECT_EQ(GetWord(x1, 0), 0x001F);
}

TEST(ConvertTable, RoutesAndPairsWithoutRoute) {
    LImageBuffer yuyv(LImageFormat(PF_YUYV422, 2, 1), true);
    // The bytes are luma, U, luma, V. In limited range 235 is white and 16 is black, and 128 is
    // neutral chroma.
    std::memcpy(yuyv.GetData(), "\xeb\x80\x10\x80", 4);  // white, black
    // Proves that there is no direct converter for the pair, so the conversion below has to go by
    // way of B8G8R8A8.
    EXPECT_EQ(LPFConvertFunc(PF_YUYV422, PF_R8G8B8A8), nullptr);
    const LImageBuffer rgba = To(PF_R8G8B8A8, yuyv);  // through B8G8R8A8
    EXPECT_EQ(std::memcmp(rgba.GetData(), "\xff\xff\xff\xff\x00\x00\x00\xff", 8), 0);

    LImageBuffer nv;
    nv.SetFormat(LImageFormat(PF_NV12, 2, 2));
    const LImageBuffer bgra = Bgra({{1, 2, 3, 4}, {5, 6, 7, 8}});
    // Has the same size as the NV12 picture, so the refusal comes from the missing route and not
    // from the size.
    LImageBuffer twoRows(LImageFormat(PF_B8G8R8A8, 2, 2), true);
    EXPECT_FALSE(LConvertPixelFormat(nv, twoRows));
    LImageBuffer i8;
    i8.SetFormat(LImageFormat(PF_I8, 2, 1));
    EXPECT_FALSE(LConvertPixelFormat(i8, bgra));
    // BGRA to BGR is a valid pair, so only the width, 3 against 2, can make this fail: the
    // conversion does not scale.
    LImageBuffer wrongSize;
    wrongSize.SetFormat(LImageFormat(PF_B8G8R8, 3, 1));
    EXPECT_FALSE(LConvertPixelFormat(wrongSize, bgra));
    LImageBuffer empty;
    EXPECT_FALSE(LConvertPixelFormat(wrongSize, empty));

    // A direct cell whose converter fails is reported as failed (4:2:0 rows shorter than the width
    // cannot be copied plane by plane).
    LImageFormat shortRows(PF_YUV420P, 8, 2);
    shortRows.SetPlanarSize(4, 4, 4);
    LImageFormat otherRows = shortRows;
    otherRows.SetPlanarSize(5, 4, 4);
    LImageBuffer a(shortRows, true), b(otherRows, true);
    EXPECT_FALSE(LConvertPixelFormat(b, a));
    LImageBuffer rgb;
    rgb.SetFormat(LImageFormat(PF_B8G8R8, 8, 2));
    EXPECT_FALSE(LConvertPixelFormat(rgb, a));
}

TEST(ConvertYUV, EdgeRowsExactly) {
    // Each pair of neighbours shares one chroma sample, so black and white are placed in equal
    // pairs to keep the samples neutral at 128.
    const LImageBuffer bw = Bgra({{0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}});
    LImageBuffer p = To(PF_YUV420P, bw);
    EXPECT_EQ(std::memcmp(p.GetData(), "\x10\x10\xeb\xeb", 4), 0);
    EXPECT_EQ(p.GetFirstScanLineU()[0], 128);
    EXPECT_EQ(p.GetFirstScanLineV()[1], 128);
    LImageBuffer j = To(PF_YUVJ420P, bw);
    EXPECT_EQ(std::memcmp(j.GetData(), "\x00\x00\xff\xff", 4), 0);

    LImageBuffer yuv(LImageFormat(PF_YUV420P, 4, 1), true);
    // Limited luma 16 and 235 map to 0 and 255. The values outside that range, 0 and 255, must be
    // clamped to black and white and not wrap around.
    std::memcpy(yuv.GetData(), "\x10\xeb\x00\xff", 4);
    std::memset(yuv.GetFirstScanLineU(), 128, 2);
    std::memset(yuv.GetFirstScanLineV(), 128, 2);
    LImageBuffer rgb = To(PF_B8G8R8, yuv);
    EXPECT_EQ(std::memcmp(rgb.GetData(), "\0\0\0\xff\xff\xff\0\0\0\xff\xff\xff", 12), 0);
    LImageBuffer full = To(PF_YUVJ420P, yuv);
    EXPECT_EQ(std::memcmp(full.GetData(), "\x00\xff\x00\xff", 4), 0);

    // Full range goes to limited: luma 255 becomes 235, and chroma 255 becomes 240. Chroma 0 and 1
    // both land on 16, because 256 steps are pressed into fewer.
    LImageBuffer jin(LImageFormat(PF_YUVJ420P, 6, 1), true);
    std::memcpy(jin.GetData(), "\xff\x00\x00\x00\x00\x00", 6);
    std::memcpy(jin.GetFirstScanLineU(), "\x00\x01\xff", 3);
    std::memcpy(jin.GetFirstScanLineV(), "\x80\x80\x80", 3);
    LImageBuffer lim = To(PF_YUV420P, jin);
    EXPECT_EQ(lim.GetData()[0], 235);
    EXPECT_EQ(std::memcmp(lim.GetFirstScanLineU(), "\x10\x10\xf0", 3), 0);

    // Chroma of a 3 x 3 picture: the right column averages two pixels, the corner is one pixel.
    LImageBuffer three(LImageFormat(PF_B8G8R8, 3, 3), true);
    three.SetPixel(2, 0, 255, 0, 0);
    three.SetPixel(2, 2, 0, 0, 255);
    LImageBuffer c = To(PF_YUV420P, three);
    using C = LConvertRGBToYUV420PBT601;
    EXPECT_EQ(c.GetFirstScanLineV()[1], static_cast<std::uint8_t>(C::ChromaV(255, 0, 0, 2)));
    EXPECT_EQ(c.GetLastScanLineU()[1], static_cast<std::uint8_t>(C::ChromaU(0, 0, 255, 1)));

    // An odd-width row to YUYV ends with its last pixel's own group, which reads back as that pixel.
    const LImageBuffer odd = Bgra({{0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}});
    LImageBuffer packed = To(PF_YUYV422, odd);
    // The second group starts at byte 4 and holds the third pixel, its luma 235 written twice to
    // fill the group.
    EXPECT_EQ(std::memcmp(packed.GetData() + 4, "\xeb\x80\xeb\x80", 4), 0);
    EXPECT_EQ(std::memcmp(To(PF_B8G8R8A8, packed).GetData() + 8, "\xff\xff\xff\xff", 4), 0);

    // NV12 chroma rows split into U and V.
    LImageBuffer nv;
    LImageFormat nf;
    nf.Set(PF_NV12, 6, 2, 6);
    nv.AllocateNewBufferInternal(nf, 6, 6, 0);
    // Six pixels have three chroma pairs, stored in turn as U, V, U, V. The odd values must end up
    // in the U plane and the even ones in the V plane.
    std::memcpy(nv.GetFirstScanLineU(), "\x01\x02\x03\x04\x05\x06", 6);
    LImageBuffer planes = To(PF_YUV420P, nv);
    EXPECT_EQ(std::memcmp(planes.GetFirstScanLineU(), "\x01\x03\x05", 3), 0);
    EXPECT_EQ(std::memcmp(planes.GetFirstScanLineV(), "\x02\x04\x06", 3), 0);
}

// Gives the pixels without row padding, as ffmpeg reads and writes raw frames: packed formats row
// by row, the two planar ones as luma, then U, then V.
std::string Plain(const LImageBuffer& b) {
    std::string s;
    const LImageFormat& f = b.GetFormat();
    // Rounds up to whole bytes, so 4 pixels of 24 bits take 12 bytes a row. The sum is done in 64
    // bits so that a wide picture cannot overflow it.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(f.width) * LPixelFormatBits(f.pixelFormat) + 7) / 8;
    if (f.pixelFormat != PF_YUV420P && f.pixelFormat != PF_YUVJ420P) {
        for (int y = 0; y < f.height; ++y) s.append(reinterpret_cast<const char*>(b.Row(y)), bytes);
        return s;
    }
    for (int y = 0; y < f.height; ++y) s.append(reinterpret_cast<const char*>(b.Row(y)), f.width);
    // Chroma sizes round up, so an odd last column or row keeps its sample. Both planes are
    // stepped by the U row size, so the V rows must be equally long.
    for (const unsigned char* p : {b.GetFirstScanLineU(), b.GetFirstScanLineV()})
        for (int y = 0; y < (f.height + 1) / 2; ++y) s.append(reinterpret_cast<const char*>(p + y * f.widthBytesU), (f.width + 1) / 2);
    return s;
}

int WorstDifference(const std::string& a, const std::string& b) {
    // 1000 is more than two bytes can ever differ, so a wrong size, such as empty output from a
    // failed ffmpeg, fails every tolerance.
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
    return worst;
}

// Our conversions beside ffmpeg's of the same raw frames: flat colours (so no chroma filter or
// siting can differ) both ways for every YUV format, and a gradient's luma.
TEST(ConvertYUV, AgainstFfmpeg) {
    if (!qtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    qtest::TempDir dir;
    // Each call overwrites the same input file, so the calls must follow one another. Raw data has
    // no header, so the format and size passed here must match the data exactly.
    auto ffmpeg = [&](const std::string& data, const char* inFormat, const char* outFormat, const char* size) {
        qtest::WriteFile(dir / "in.raw", data);
        const auto r = qtest::Run({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", inFormat, "-s", size, "-i",
                                   dir / "in.raw", "-sws_flags", "accurate_rnd+bitexact+full_chroma_int", "-pix_fmt",
                                   outFormat, "-f", "rawvideo", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    const LPixelColour colours[] = {{0, 0, 0, 255},    {255, 255, 255, 255}, {0, 0, 255, 255},   {0, 255, 0, 255},
                                    {255, 0, 0, 255},  {40, 160, 220, 255},  {200, 30, 90, 255}, {128, 128, 128, 255}};
    const struct {
        pixelformat_t code;
        const char* name;
    } formats[] = {{PF_YUV420P, "yuv420p"}, {PF_YUVJ420P, "yuvj420p"}, {PF_YUYV422, "yuyv422"}};
    LProcessInterfaceVoid never;
    for (const LPixelColour& c : colours) {
        LImageBuffer rgb(LImageFormat(PF_B8G8R8, 4, 2), true);
        rgb.Clear(never, c);
        for (const auto& f : formats) {
            SCOPED_TRACE(testing::Message() << f.name << " colour " << std::hex << c.Word());
            const LImageBuffer ours = To(f.code, rgb);
            EXPECT_LE(WorstDifference(Plain(ours), ffmpeg(Plain(rgb), "bgr24", f.name, "4x2")), 2);
            // The way back starts from our own YUV bytes on both sides, so the error of the first
            // conversion is not counted again.
            const LImageBuffer back = To(PF_B8G8R8, ours);
            EXPECT_LE(WorstDifference(Plain(back), ffmpeg(Plain(ours), f.name, "bgr24", "4x2")), 2);
        }
    }
    LImageBuffer ramp(LImageFormat(PF_B8G8R8, 16, 8), true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ramp.SetPixel(x, y, x * 16, y * 32, (x * 7 + y * 20) & 255);
    // The first 16 * 8 = 128 bytes are the luma plane. The chroma after it is left out, since on a
    // gradient it depends on where each side places its samples.
    const std::string luma = ffmpeg(Plain(ramp), "bgr24", "yuv420p", "16x8").substr(0, 128);
    EXPECT_LE(WorstDifference(Plain(To(PF_YUV420P, ramp)).substr(0, 128), luma), 2);
}

}  // namespace
