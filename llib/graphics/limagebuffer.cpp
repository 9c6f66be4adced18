// Pixel buffers and their hand-over to pictures.
#include <llib/graphics/limagebuffer.h>

#include <llib/graphics/lguiimage.h>

#include <memory>

namespace {
constexpr int kMaxSide = 16384;
}

int LImageBuffer::BytesPerPixel(LPixelFormat f) {
    switch (f) {
        case PF_B8G8R8A8:
        case PF_R8G8B8A8:
            return 4;
        case PF_B8G8R8:
        case PF_R8G8B8:
            return 3;
    }
    return 0;
}

bool LImageBuffer::Create(int w, int h, LPixelFormat f) {
    data.clear();
    width = height = rowBytes = 0;
    const int bpp = BytesPerPixel(f);
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || bpp == 0) return false;
    width = w;
    height = h;
    format = f;
    rowBytes = w * bpp;
    data.assign(static_cast<std::size_t>(rowBytes) * h, 0);
    return true;
}

void LImageBuffer::SetPixel(int x, int y, unsigned r, unsigned g, unsigned b, unsigned a) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * BytesPerPixel(format);
    switch (format) {
        case PF_B8G8R8A8:
            p[3] = static_cast<std::uint8_t>(a);
            [[fallthrough]];
        case PF_B8G8R8:
            p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
            break;
        case PF_R8G8B8A8:
            p[3] = static_cast<std::uint8_t>(a);
            [[fallthrough]];
        case PF_R8G8B8:
            p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(b);
            break;
    }
}

bool LGuiImageSetFromImageBuffer(LGuiImage& image, const LImageBuffer& buffer, bool dropAlpha) {
    if (!buffer.IsValid()) return false;
    const int bpp = LImageBuffer::BytesPerPixel(buffer.format);
    auto picture = std::make_shared<platform::draw::Image>(buffer.width, buffer.height);
    const bool bgr = buffer.format == PF_B8G8R8A8 || buffer.format == PF_B8G8R8;
    const bool alpha = bpp == 4 && !dropAlpha;
    for (int y = 0; y < buffer.height; ++y) {
        const std::uint8_t* p = buffer.Row(y);
        for (int x = 0; x < buffer.width; ++x, p += bpp) {
            const std::uint32_t r = bgr ? p[2] : p[0], g = p[1], b = bgr ? p[0] : p[2];
            const std::uint32_t a = alpha ? p[3] : 255u;
            picture->SetPixel(x, y, a << 24 | r << 16 | g << 8 | b);
        }
    }
    image.Assign(std::move(picture), nullptr);
    return true;
}

std::uint32_t LImageBufferPixelBGRA(const LImageBuffer& image, int x, int y) {
    const int bpp = LImageBuffer::BytesPerPixel(image.format);
    const std::uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * bpp;
    const bool rgbOrder = image.format == PF_R8G8B8A8 || image.format == PF_R8G8B8;
    const std::uint32_t a = bpp == 4 ? p[3] : 255;
    const std::uint32_t b = rgbOrder ? p[2] : p[0], r = rgbOrder ? p[0] : p[2];
    return b | std::uint32_t{p[1]} << 8 | r << 16 | a << 24;
}
