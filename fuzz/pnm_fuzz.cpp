// ctest-labels: graphics
// Portable bitmap, grey map and pixmap files from outside: the header, comments, numbers and the
// samples of all six forms; whatever loads is written back in every form and read again.
#include <llib/graphics/lpnmcodec.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LImageBuffer image;
    const int result = LPNMLoad(data, size, image);
    if (result != LPNM_OK) {
        if (image.IsValid()) std::abort();  // a refusal leaves no picture behind
        return 0;
    }
    if (!image.IsValid() || image.GetPixelFormat() != PF_B8G8R8) std::abort();
    if (static_cast<std::uint64_t>(image.GetWidthPixels()) * image.GetHeightPixels() > 1u << 20) return 0;
    for (int form = 0; form < 6; ++form) {
        std::vector<std::uint8_t> out;
        if (LPNMSave(image, {form, 128}, out) != LPNM_OK) std::abort();
        LImageBuffer back;
        if (LPNMLoad(out.data(), out.size(), back) != LPNM_OK) std::abort();
        if (back.GetWidthPixels() != image.GetWidthPixels() || back.GetHeightPixels() != image.GetHeightPixels()) std::abort();
        if (form == 5 && !LImageBufferSamePixels(back, image)) std::abort();  // a binary pixmap keeps every pixel
    }
    return 0;
}
