// ctest-labels: graphics
// BMP files from outside: file and information headers of every size, palettes, bit fields,
// run-length records and rows of every depth, also read as a bare DIB; whatever loads is written
// back at 24 and 32 bits and must read again with the same size.
#include <llib/graphics/lbmpcodec.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LImageBuffer dib;
    if (size > 14 && LDIBLoad(data + 14, size - 14, dib) != LBMP_OK && dib.IsValid()) std::abort();
    LImageBuffer image;
    if (LBMPLoad(data, size, image) != LBMP_OK) {
        if (image.IsValid()) std::abort();  // a refusal leaves no picture behind
        return 0;
    }
    if (!image.IsValid()) std::abort();
    if (static_cast<std::uint64_t>(image.GetWidthPixels()) * image.GetHeightPixels() > 1u << 18) return 0;
    for (int depth = 0; depth <= 2; ++depth) {
        std::vector<std::uint8_t> out;
        if (LBMPSave(image, {depth, 255, 255, 255}, out) != LBMP_OK) std::abort();
        LImageBuffer back;
        if (LBMPLoad(out.data(), out.size(), back) != LBMP_OK) std::abort();
        if (back.GetWidthPixels() != image.GetWidthPixels() || back.GetHeightPixels() != image.GetHeightPixels()) std::abort();
        if (depth == 2 && image.GetPixelFormat() == PF_B8G8R8A8 && !LImageBufferSamePixels(back, image)) std::abort();
    }
    return 0;
}
