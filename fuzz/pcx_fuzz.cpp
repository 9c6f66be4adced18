// ctest-labels: graphics
// PCX files from outside: the header, 1-, 8- and 24-bit pictures, run markers and the palette after
// the pixels; whatever loads is written back and must read again.
#include <llib/core/lprocess.h>
#include <llib/graphics/lpcxcodec.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LProcessInterfaceVoid never;
    LImageBuffer image;
    if (LPCXLoad(never, data, size, image) != 0) return 0;
    if (!image.IsValid() || !image.GetData()) std::abort();
    if (static_cast<std::uint64_t>(image.GetWidthPixels()) * image.GetHeightPixels() > 1u << 18) return 0;
    std::vector<std::uint8_t> out;
    if (LPCXSave(never, image, out) != 0) std::abort();
    LImageBuffer back;
    if (LPCXLoad(never, out.data(), out.size(), back) != 0) std::abort();
    if (back.GetWidthPixels() != image.GetWidthPixels() || back.GetHeightPixels() != image.GetHeightPixels()) std::abort();
    return 0;
}
