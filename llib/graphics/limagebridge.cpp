// Image buffers to and from the drawing layer's pictures.
#include <llib/graphics/limagebridge.h>

#include <llib/core/lprocess.h>
#include <llib/graphics/lguiimage.h>
#include <llib/graphics/limageiterator.h>
#include <platform/draw.h>

#include <cstring>

// Copies pixels between image buffers and the drawing layer's pictures, one 32-bit word at a time.
// Reading a buffer goes through an iterator that hides its pixel format, and is limited to the
// formats from PF_B8G8R8A8 to PF_R8G8B8. The way back produces PF_B8G8R8A8. A null picture reports
// a buffer that cannot be converted. Dropping alpha makes each pixel opaque.
std::shared_ptr<platform::draw::Image> LCGImageRefReader::CreateImageRefFromImageBuffer(const LImageBuffer& buffer,
                                                                                        bool dropAlpha) const {
    const pixelformat_t code = buffer.GetPixelFormat();
    if (!buffer.IsValid() || code < PF_B8G8R8A8 || code > PF_R8G8B8 || !buffer.GetData()) return nullptr;
    const int w = buffer.GetWidthPixels(), h = buffer.GetHeightPixels();
    auto picture = std::make_shared<platform::draw::Image>(w, h);
    LImageConstIterator it(buffer, LISO_TopLeftRightDown);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, it.Next()) {
            std::uint32_t c = it.Read().Word();  // alpha, red, green, blue from the top bits down
            if (dropAlpha) c |= 0xFF000000u;
            picture->SetPixel(x, y, c);
        }
    return picture;
}

// A stop is noticed before each row and leaves the buffer created but only partly filled, so its
// contents count only when the result is LProcessResultDone.
LProcessResult LCGImageRefReader::GetImageBufferFromImageRef(LProcessInterface& process, LImageBuffer& buffer,
                                                             const platform::draw::Image& image) const {
    if (process.IsToStop()) return LProcessResultStopped;
    const int w = image.Width(), h = image.Height();
    if (!buffer.Create(w, h, PF_B8G8R8A8)) return LProcessResultFailed;
    for (int y = 0; y < h; ++y) {
        if (process.IsToStop()) return LProcessResultStopped;
        std::uint8_t* row = buffer.Row(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = image.Pixel(x, y);
            std::memcpy(row + 4 * x, &c, 4);  // little-endian: blue, green, red, alpha
        }
    }
    return LProcessResultDone;
}

// The new picture is complete before it is assigned, so a failed conversion leaves the image as it
// was. Success also removes a double-resolution version.
bool LGuiImageSetFromImageBuffer(LGuiImage& image, const LImageBuffer& buffer, bool dropAlpha) {
    auto picture = LCGImageRefReader().CreateImageRefFromImageBuffer(buffer, dropAlpha);
    if (!picture) return false;
    image.Assign(std::move(picture), nullptr);
    return true;
}
