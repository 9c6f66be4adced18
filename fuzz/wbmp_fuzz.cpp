// ctest-labels: graphics
// WBMP files from outside: the multi-byte header numbers and the rows; whatever loads is written
// back and must read again.
#include <llib/core/lprocess.h>
#include <llib/graphics/lwbmpcodec.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LProcessInterfaceVoid never;
    LImageBuffer image;
    if (LWBMPLoad(never, data, size, image) != 0) return 0;
    if (!image.IsValid() || !image.GetData()) std::abort();
    if (static_cast<std::uint64_t>(image.GetWidthPixels()) * image.GetHeightPixels() > 1u << 18) return 0;
    std::vector<std::uint8_t> out;
    if (LWBMPSave(image, out) != 0) std::abort();
    LImageBuffer back;
    if (LWBMPLoad(never, out.data(), out.size(), back) != 0) std::abort();
    if (back.GetWidthPixels() != image.GetWidthPixels() || back.GetHeightPixels() != image.GetHeightPixels()) std::abort();
    return 0;
}
