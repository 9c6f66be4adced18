// ctest-labels: graphics
// TGA files from outside: the header, colour maps, every pixel kind, run-length packets and the
// four origins; whatever loads is written back and must read again with the same pixels.
#include <llib/graphics/ltgacodec.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LImageBuffer image;
    if (LTGALoad(data, size, image) != LTGA_OK) {
        if (image.IsValid()) std::abort();  // a refusal leaves no picture behind
        return 0;
    }
    if (!image.IsValid()) std::abort();
    if (static_cast<std::uint64_t>(image.GetWidthPixels()) * image.GetHeightPixels() > 1u << 18) return 0;
    std::vector<std::uint8_t> out;
    if (LTGASave(image, out) != LTGA_OK) std::abort();
    LImageBuffer back;
    if (LTGALoad(out.data(), out.size(), back) != LTGA_OK) std::abort();
    if (back.GetWidthPixels() != image.GetWidthPixels() || back.GetHeightPixels() != image.GetHeightPixels()) std::abort();
    // Opaque pictures come back in the same format; those with alpha may lose it when it is all 255.
    if (back.GetPixelFormat() == image.GetPixelFormat() && !LImageBufferSamePixels(back, image)) std::abort();
    return 0;
}
