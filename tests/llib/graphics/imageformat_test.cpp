// ctest-labels: graphics
// Row lengths, plane sizes and buffer sizes of every pixel format code, including the planar 4:2:0
// and NV12 codes and the 4-bit rows whose trailing half byte must be counted.
#include <llib/graphics/limageformat.h>

#include <gtest/gtest.h>

namespace {

// One format code and size with the row lengths and buffer size expected when no row length is
// given.
struct RowCase {
    pixelformat_t code;
    int width, height;
    // widthBytesU is the expected length for both chroma planes, and 0 where the format has no
    // separate ones.
    std::uint64_t widthBytes, widthBytesU, bufferSize;
};

// Packed rows are padded to a multiple of 4 bytes, so three 16-bit pixels take 6 bytes and become
// 8. Planar rows are not padded: a luma row of 5 stays 5, and its chroma rows are 5 / 2 rounded
// up, 3.
TEST(ImageFormat, DefaultRowsAndBufferSizes) {
    const RowCase cases[] = {
        {PF_B8G8R8, 5, 2, 16, 0, 32},           // 15 rounded up to 4
        {PF_B5G6R5, 3, 1, 8, 0, 8},
        {PF_B8G8R8A8, 7, 3, 28, 0, 84},
        {PF_R8G8B8, 1, 1, 4, 0, 4},
        {PF_YUYV422, 3, 2, 8, 0, 16},
        {PF_I8, 5, 5, 8, 0, 40},
        {PF_YUV420P, 5, 3, 5, 3, 27},           // 5 x 3 + 2 x 3 + 2 x 3
        {PF_YUVJ420P, 4, 4, 4, 2, 24},
        {PF_NV12, 640, 360, 0, 0, 0},           // no default row length
        {PF_4BIT, 9, 2, 8, 0, 16},              // 36 bits: 5 bytes with the half byte, then 8
        {PF_4BIT, 1, 1, 4, 0, 4},               // one pixel still needs a byte
        {PF_4BIT, 8, 1, 4, 0, 4},
        {42, 10, 10, 0, 0, 0},                  // outside the table: 0 bits
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " " << c.width << "x" << c.height);
        const LImageFormat f(c.code, c.width, c.height);
        EXPECT_EQ(f.widthBytes, c.widthBytes);
        EXPECT_EQ(f.widthBytesU, c.widthBytesU);
        EXPECT_EQ(f.widthBytesV, c.widthBytesU);
        EXPECT_EQ(f.CalculateBufferSize64(), c.bufferSize);
    }
}

TEST(ImageFormat, PlanarSizes) {
    LImageFormat f(PF_YUV420P, 5, 3);
    EXPECT_EQ(f.widthU, 3);
    EXPECT_EQ(f.heightV, 2);
    EXPECT_TRUE(f.IsValid());
    EXPECT_EQ(f.CalculateMinBufferSize64(), 27u);
    // Sets the row lengths of the three planes. The buffer size follows them, 24 + 8 + 12 = 44,
    // while the minimum still comes from the picture's width and stays 27.
    f.SetPlanarSize(8, 4, 6);
    EXPECT_EQ(f.CalculateBufferSize64(), 8u * 3 + 4 * 2 + 6 * 2);
    EXPECT_EQ(f.CalculateMinBufferSize64(), 27u);

    // A width of zero must give chroma rows of zero too, with no byte left over from rounding up.
    const LImageFormat empty(PF_YUV420P, 0, 3);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.widthBytes, 0u);
    EXPECT_EQ(empty.widthBytesU, 0u);
    EXPECT_EQ(empty.widthBytesV, 0u);

    LImageFormat nv;
    // The row length is passed here, and the chroma one set by hand below, because NV12 has no
    // default. The 361 rows count as 362, with 181 chroma rows, which makes 347520 bytes.
    nv.Set(PF_NV12, 640, 361, 640);
    nv.widthBytesU = 640;
    EXPECT_EQ(nv.CalculateBufferSize64(), 640u * 362 + 640u * 181);  // luma rows rounded up to even
    EXPECT_EQ(nv.CalculateMinBufferSize64(), 0u);
}

TEST(ImageFormat, SetKeepsAspectAndResolutionConstructorsReset) {
    LImageFormat f(PF_B8G8R8A8, 4, 4);
    f.aspectX = 2;
    f.aspectY = 3;
    f.resolutionX = f.resolutionY = 3780;
    // Set replaces the code, size and row length but leaves aspect and resolution alone. The 32
    // given equals the default, as ten pixels take 30 bytes before padding.
    f.Set(PF_B8G8R8, 10, 2, 32);
    EXPECT_EQ(f.widthBytes, 32u);
    EXPECT_EQ(f.aspectX, 2);
    EXPECT_EQ(f.resolutionY, 3780);
    const LImageFormat copy(f);
    EXPECT_EQ(copy.aspectY, 3);
    EXPECT_EQ(copy.widthBytes, 32u);

    // Building a format from a code and size starts again at aspect 1:1 and resolution 0, unlike
    // Set and the copy above.
    const LImageFormat fresh(PF_B8G8R8, 10, 2);
    EXPECT_EQ(fresh.aspectX, 1);
    EXPECT_EQ(fresh.aspectY, 1);
    EXPECT_EQ(fresh.resolutionX, 0);
    const LImageFormat none;
    EXPECT_EQ(none.pixelFormat, PF_INVALID);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.CalculateBufferSize64(), 0u);
}

TEST(ImageFormat, SizeAndCodeComparisons) {
    // a and b share only their size, a and c only their code, so each comparison is shown to
    // ignore the other property.
    const LImageFormat a(PF_B8G8R8, 6, 4), b(PF_I8, 6, 4), c(PF_B8G8R8, 6, 5);
    EXPECT_TRUE(a.IsSameSize(b));
    EXPECT_FALSE(a.IsSamePixelFormat(b));
    EXPECT_FALSE(a.IsSameSize(c));
    EXPECT_TRUE(a.IsSamePixelFormat(c));
}

TEST(ImageFormat, HugeWidthsCountIn64Bits) {
    // The row is 8589934588 bytes, past the 32-bit range, so the width must be widened before it
    // is multiplied.
    const LImageFormat f(PF_B8G8R8A8, 0x7fffffff, 4);
    EXPECT_EQ(f.widthBytes, 0x7fffffffull * 4);
    EXPECT_EQ(f.CalculateBufferSize64(), 0x7fffffffull * 16);
    // A negative code must not be used as a table index; it answers one byte.
    EXPECT_EQ(LPixelFormatBytes(-5), 1);
    EXPECT_EQ(LPixelFormatBits(13), 0);
}

}  // namespace
