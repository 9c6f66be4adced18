// ctest-labels: graphics
// Pixel memory of every format, size and row alignment through the conversion table, the flips,
// black and white, alpha removal, copies and all eight pixel walks: none may touch memory outside
// its buffers. Byte 0 and 1 pick the source and destination codes, 2 and 3 the size, 4 the flip,
// 5 the row alignment; the rest fills the source.
#include <llib/core/lprocess.h>
#include <llib/graphics/limageconvert.h>
#include <llib/graphics/limageiterator.h>
#include <llib/graphics/limageprocess.h>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    const pixelformat_t from = data[0] % 14 - 1, to = data[1] % 14 - 1;
    const int w = data[2] % 48 + 1, h = data[3] % 48 + 1;
    LImageBuffer source;
    LImageFormat f(from, w, h);
    if (from == PF_NV12) {
        f.Set(PF_NV12, w, h, static_cast<unsigned long>(w + data[5] % 8));
        source.AllocateNewBufferInternal(f, f.widthBytes, f.widthBytes, 0);
    } else {
        source.AllocateNewBufferAlignedRows(f, data[5] % 65);
    }
    if (source.IsValid()) {
        const std::uint64_t bytes = source.CalculateBufferSize64();
        const std::size_t fill = size - 6;
        for (std::uint64_t i = 0; i < bytes; ++i) source.GetData()[i] = fill ? data[6 + i % fill] : 0;
    }
    LImageBuffer destination;
    destination.SetFormat(LImageFormat(to, w, h));
    LConvertPixelFormat(destination, source);
    LImgProFlip(data[4] % 5).ProcessImage(destination);
    LImgProFlip(data[4] % 5).ProcessImage(source);
    LImageProcessBlackAndWhite effect;
    LApplyImageProcess(source, effect);
    LImageBuffer opaque;
    LImage::DeleteAlpha(source, opaque, data[4] & 1 ? -1 : 0x00FFFFFF);
    LImageBuffer copy;
    copy.SetFormat(source.GetFormat());
    LImageBufferCopy(copy, source);
    LProcessInterfaceVoid never;
    copy.Clear(never, LPixelColour{data[2], data[3], data[4], data[5]});
    for (int order = 0; order < 8; ++order) {
        std::uint32_t sum = 0;
        for (LImageConstIterator it(source, static_cast<LImageScanOrder>(order)); !it.AtEnd(); it.Next()) sum += it.Read().Word();
        for (LImageIterator it(copy, 0, h / 2, w, h - h / 2, static_cast<LImageScanOrder>(order)); !it.AtEnd(); it.Next())
            it.Write(LPixelColour::FromWord(sum));
    }
    return 0;
}
