// ctest-labels: graphics
// PSD files from outside: the header, the sections skipped by their lengths, grey, indexed, RGB and
// CMYK merged images of 8 and 16 bits, PackBits packets; whatever loads is written back and must
// read again.
#include <llib/core/lprocess.h>
#include <llib/graphics/lpsdcodec.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LProcessInterfaceVoid never;
    LImageBuffer image;
    if (LPSDLoad(never, data, size, image) != 0) return 0;
    if (!image.IsValid() || !image.GetData()) std::abort();
    if (static_cast<std::uint64_t>(image.GetWidthPixels()) * image.GetHeightPixels() > 1u << 18) return 0;
    std::vector<std::uint8_t> out;
    if (LPSDSave(never, image, out) != 0) std::abort();
    LImageBuffer back;
    if (LPSDLoad(never, out.data(), out.size(), back) != 0) std::abort();
    if (back.GetWidthPixels() != image.GetWidthPixels() || back.GetHeightPixels() != image.GetHeightPixels()) std::abort();
    return 0;
}
