// ctest-labels: graphics
// The bridge to the drawing layer's pictures: 24-bit buffers become opaque pictures of the same
// colours, dropped alpha is opaque whatever the bytes say, 16-bit and byte-swapped codes read
// through their readers, codes without colours and empty buffers give no picture, and a picture
// comes back as a B8G8R8A8 buffer (stopping when asked).
#include <llib/core/lprocess.h>
#include <llib/graphics/limagebridge.h>
#include <platform/draw.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

class StopAfter : public LProcessInterfaceVoid {
public:
    explicit StopAfter(int n) : left(n) {}
    bool IsToStop() override { return left-- <= 0; }
    int left;
};

TEST(ImageBridge, BuffersBecomePictures) {
    LCGImageRefReader reader;
    LImageBuffer rgb(LImageFormat(PF_B8G8R8, 3, 2), true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) rgb.SetPixel(x, y, 10 * x, 100 + y, 200 - x);
    auto picture = reader.CreateImageRefFromImageBuffer(rgb, false);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 3);
    EXPECT_EQ(picture->Pixel(2, 1), 0xFF000000u | 20u << 16 | 101u << 8 | 198u);

    LImageBuffer alpha(LImageFormat(PF_B8G8R8A8, 1, 1), true);
    std::memcpy(alpha.GetData(), "\x01\x02\x03\x10", 4);
    EXPECT_EQ(reader.CreateImageRefFromImageBuffer(alpha, true)->Pixel(0, 0), 0xFF030201u);
    EXPECT_EQ(reader.CreateImageRefFromImageBuffer(alpha, false)->Pixel(0, 0), 0x10030201u);

    LImageBuffer swapped(LImageFormat(PF_R8G8B8A8, 1, 1), true);
    std::memcpy(swapped.GetData(), "\x01\x02\x03\x10", 4);
    EXPECT_EQ(reader.CreateImageRefFromImageBufferCorrectOrientation(swapped, false)->Pixel(0, 0), 0x10010203u);
    LImageBuffer w16(LImageFormat(PF_B5G6R5, 1, 1), true);
    std::memcpy(w16.GetData(), "\xe0\x07", 2);
    EXPECT_EQ(reader.CreateImageRefFromImageBuffer(w16, false)->Pixel(0, 0), 0xFF00FF00u);

    LImageBuffer planar(LImageFormat(PF_YUV420P, 4, 4), true);
    EXPECT_EQ(reader.CreateImageRefFromImageBuffer(planar, false), nullptr);
    LImageBuffer empty(LImageFormat(PF_B8G8R8, 0, 4), true);
    EXPECT_EQ(reader.CreateImageRefFromImageBuffer(empty, false), nullptr);
}

TEST(ImageBridge, PicturesBecomeBuffers) {
    LCGImageRefReader reader;
    platform::draw::Image picture(2, 2);
    picture.SetPixel(1, 1, 0x80112233u);
    LImageBuffer buffer;
    LProcessInterfaceVoid never;
    ASSERT_EQ(reader.GetImageBufferFromImageRef(never, buffer, picture), 0);
    EXPECT_EQ(buffer.GetPixelFormat(), PF_B8G8R8A8);
    EXPECT_EQ(std::memcmp(buffer.Row(1) + 4, "\x33\x22\x11\x80", 4), 0);

    StopAfter stop(2);
    EXPECT_EQ(reader.GetImageBufferFromImageRef(stop, buffer, picture), 1);
    platform::draw::Image none;
    EXPECT_EQ(reader.GetImageBufferFromImageRef(never, buffer, none), 2);
}

}  // namespace
