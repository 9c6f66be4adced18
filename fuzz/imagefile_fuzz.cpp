// ctest-labels: graphics
// Image files from outside through the load dispatcher: the first byte picks the codec id (every
// id, the system's PNG, JPEG and TIFF decoders included), the rest is the file. A success leaves a
// valid picture of at most 16384 pixels a side, which saves as PNG and loads again.
#include <llib/core/lprocess.h>
#include <llib/graphics/limagecodec.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    LProcessInterfaceVoid never;
    LImageBuffer image;
    const std::int32_t codec = data[0] % 32;
    if (LImageLoad(never, codec, data + 1, size - 1, image) != 0) return 0;
    if (!image.IsValid() || !image.GetData() || image.GetWidthPixels() > kLImageMaxSide ||
        image.GetHeightPixels() > kLImageMaxSide)
        std::abort();
    if (static_cast<std::uint64_t>(image.GetWidthPixels()) * image.GetHeightPixels() > 1u << 18) return 0;
    LSizedArray<unsigned char> png;
    if (LImageSave(never, LIMAGECODEC_PNG, image, LImageSaveOptions(), png) != 0) std::abort();
    LImageBuffer back;
    if (LImageLoad(never, LIMAGECODEC_PNG, png.data, png.count, back) != 0) std::abort();
    if (back.GetWidthPixels() != image.GetWidthPixels() || back.GetHeightPixels() != image.GetHeightPixels()) std::abort();
    return 0;
}
