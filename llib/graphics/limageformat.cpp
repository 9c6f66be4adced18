// Row and buffer size rules of the pixel formats.
#include <llib/graphics/limageformat.h>

namespace {
// Indexed by the code 0-12; constant tables need no lazy set-up and are safe from any thread.
constexpr std::int64_t kBitsPerPixel[kPixelFormatCount] = {32, 24, 16, 16, 16, 32, 24, 16, 12, 12, 0, 4, 8};
// Codes without a whole-byte pixel size hold 1 here rather than 0, so a pixel step taken from this
// table is never zero.
constexpr int kBytesPerPixel[kPixelFormatCount] = {4, 3, 2, 2, 2, 4, 3, 1, 1, 1, 1, 1, 1};

bool InTable(pixelformat_t code) { return code >= 0 && code < kPixelFormatCount; }

// Packed row length: whole bytes, a trailing part byte counted (so a 4-bit row of an odd width
// keeps its last pixel), rounded up to a multiple of 4.
std::uint64_t PackedRow(pixelformat_t code, int width) {
    // A negative width must stop here, because the unsigned cast below would turn it into a huge
    // row.
    if (width <= 0) return 0;
    // For 4 bits and width 5, (20 + 7) >> 3 is 3 bytes, which rounds up to 4; for 24 bits and
    // width 3, 9 bytes become 12.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(width) * LPixelFormatBits(code) + 7) >> 3;
    return (bytes + 3) & ~std::uint64_t{3};
}
}  // namespace

// A code outside the table gives 0 bits, which makes its packed row 0 bytes long.
std::int64_t LPixelFormatBits(pixelformat_t code) { return InTable(code) ? kBitsPerPixel[code] : 0; }
int LPixelFormatBytes(pixelformat_t code) { return InTable(code) ? kBytesPerPixel[code] : 1; }

LImageFormat::LImageFormat(pixelformat_t code, int w, int h) : pixelFormat(code), width(w), height(h) {
    SetDefaultAlignment();
}

void LImageFormat::Set(pixelformat_t code, int w, int h, unsigned long rowBytes) {
    pixelFormat = code;
    width = w;
    height = h;
    widthBytes = rowBytes;
    // For a packed format this only clears the chroma fields and leaves the caller's row length as
    // set above; for a planar one a zero rowBytes falls back to the width.
    SetPlanarSize(rowBytes, 0, 0);
}

void LImageFormat::SetDefaultAlignment() {
    if (IsPlanar420()) {
        SetPlanarSize(0, 0, 0);
        return;
    }
    widthBytesU = widthBytesV = 0;
    widthU = widthV = heightU = heightV = 0;
    widthBytes = PackedRow(pixelFormat, width);
}

// A zero argument asks for the tight default row of that plane. Chroma sizes round up so an odd
// edge keeps its sample: a 5x3 image gets chroma planes of 3x2.
void LImageFormat::SetPlanarSize(unsigned long a, unsigned long b, unsigned long c) {
    if (width != 0 && height != 0 && IsPlanar420()) {
        const int cw = (width + 1) / 2;
        widthU = widthV = cw;
        heightU = heightV = (height + 1) / 2;
        widthBytes = a ? a : static_cast<std::uint64_t>(width);
        widthBytesU = b ? b : static_cast<std::uint64_t>(cw);
        widthBytesV = c ? c : static_cast<std::uint64_t>(cw);
        return;
    }
    // Only a planar format with a zero dimension loses its luma row length here.
    if (IsPlanar420()) widthBytes = 0;
    widthBytesU = widthBytesV = 0;
    widthU = widthV = heightU = heightV = 0;
}

unsigned long LImageFormat::GetMinWidthBytes() const {
    if (IsPlanar420()) return width > 0 ? static_cast<unsigned long>(width) : 0;
    return PackedRow(pixelFormat, width);
}

std::uint64_t LImageFormat::ChromaRows() const {
    // Packed formats have heightU 0 and so fall through to a nonzero count, which adds nothing
    // because their chroma row lengths are 0.
    if (heightU != 0) return static_cast<std::uint64_t>(heightU);
    if (height <= 0) return 0;
    return static_cast<std::uint64_t>((height + 1) / 2);
}

std::uint64_t LImageFormat::CalculateBufferSize64() const {
    if (height <= 0) return 0;
    std::uint64_t lumaRows = static_cast<std::uint64_t>(height);
    // An odd NV12 height counts one extra luma row, so 5 rows take the space of 6.
    if (pixelFormat == PF_NV12) lumaRows += lumaRows & 1;
    const std::uint64_t chroma = ChromaRows();
    return lumaRows * widthBytes + chroma * widthBytesU + chroma * widthBytesV;
}

std::uint64_t LImageFormat::CalculateMinBufferSize64() const {
    if (height <= 0) return 0;
    // Both chroma planes use tight rows whatever the stored strides are: a planar 5x3 image needs
    // 3 * 5 + 2 * (3 + 3) = 27 bytes.
    const std::uint64_t cw = IsPlanar420() && width > 0 ? static_cast<std::uint64_t>((width + 1) / 2) : 0;
    return static_cast<std::uint64_t>(height) * GetMinWidthBytes() + ChromaRows() * (cw + cw);
}

bool LImageFormat::IsValid() const {
    if (pixelFormat == PF_INVALID || width <= 0 || height <= 0) return false;
    if (IsPlanar420()) return widthBytesU != 0 && widthBytesV != 0;
    return true;
}
