// Scan-line and pixel iterators, and the per-format pixel readers and writers.
#include <llib/graphics/limageiterator.h>

#include <array>
#include <cstdlib>

namespace {

// Adding half the divisor rounds to the nearest value and keeps both ends exact: 3 becomes 780 /
// 31 = 25, and 31 becomes 255.
constexpr std::array<std::uint8_t, 32> MakeWiden5() {
    std::array<std::uint8_t, 32> t{};
    for (unsigned v = 0; v < 32; ++v) t[v] = static_cast<std::uint8_t>((v * 255 + 15) / 31);
    return t;
}
constexpr std::array<std::uint8_t, 64> MakeWiden6() {
    std::array<std::uint8_t, 64> t{};
    for (unsigned v = 0; v < 64; ++v) t[v] = static_cast<std::uint8_t>((v * 255 + 31) / 63);
    return t;
}
// Built at compile time: nothing to set up lazily, so any thread may read them at once.
constexpr auto kWiden5 = MakeWiden5();
constexpr auto kWiden6 = MakeWiden6();

// Joining single bytes, low byte first, works at odd addresses and does not depend on the byte
// order of the machine.
std::uint16_t Word16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void PutWord16(unsigned char* p, unsigned w) {
    p[0] = static_cast<unsigned char>(w);
    p[1] = static_cast<unsigned char>(w >> 8);
}
// Blue sits in the lowest byte and alpha in the highest. Each argument must already fit in 8 bits,
// or it spills into its neighbour.
std::uint32_t Bgra(unsigned b, unsigned g, unsigned r, unsigned a) { return b | g << 8 | r << 16 | a << 24; }

}  // namespace

// The mask keeps the index inside the table, so 33 reads entry 1.
std::uint8_t LWiden5Rounded(unsigned v) { return kWiden5[v & 31]; }
std::uint8_t LWiden6Rounded(unsigned v) { return kWiden6[v & 63]; }

// ---- Scan lines

void LImageScanlineConstIterator::Set(unsigned char* f, unsigned char* l, std::uint64_t rowBytes,
                                      std::uint64_t offset) {
    // Clearing everything first means a null end pointer leaves an empty walk, not the remains of
    // an earlier one. The offset is in bytes and moves both ends alike, so each line starts at the
    // same column.
    first = last = current = nullptr;
    step = 0;
    if (!f || !l) return;
    first = f + offset;
    last = l + offset;
    step = static_cast<std::int64_t>(rowBytes);
    // With a zero stride current stays null, since adding the step would never leave the first
    // line.
    if (step != 0) current = first;
}

void LImageScanlineConstIterator::Reset(const LImageBuffer& b, std::uint64_t offset) {
    // The order of the tests matters: EnsureDataValid is called only once there is a store and a
    // usable format, and the pointers are fetched only after it succeeds.
    if (b.GetStore() && b.GetFormat().IsValid() && b.EnsureDataValid())
        Set(b.GetData(), b.GetLastScanLine(), b.GetWidthBytes(), offset);
    else
        Set(nullptr, nullptr, 0, 0);
}

void LImageScanlineIteratorU::Reset(const LImageBuffer& b, std::uint64_t offset) {
    // A packed format passes these tests too, but its widthBytesU is normally 0, so Set leaves
    // current null and there are no chroma lines to walk.
    if (b.GetStore() && b.GetFormat().IsValid() && b.EnsureDataValid())
        Set(b.GetFirstScanLineU(), b.GetLastScanLineU(), b.GetFormat().widthBytesU, offset);
    else
        Set(nullptr, nullptr, 0, 0);
}

void LImageScanlineIteratorV::Reset(const LImageBuffer& b, std::uint64_t offset) {
    if (b.GetStore() && b.GetFormat().IsValid() && b.EnsureDataValid())
        Set(b.GetFirstScanLineV(), b.GetLastScanLineV(), b.GetFormat().widthBytesV, offset);
    else
        Set(nullptr, nullptr, 0, 0);
}

// ---- Pixel walks

int LImageConstIterator::GetPixelSizeForFormat(pixelformat_t code) { return LPixelFormatBytes(code); }

void LImageConstIterator::SetPixelAccessorFunctionsForFormat(pixelformat_t code) {
    // The slots follow the numeric format codes, so a change to the codes must be matched here and
    // in the writer table. Codes 7 to 11 have no reader.
    static constexpr ReadFunction kRead[kPixelFormatCount] = {
        ReadB8G8R8A8, ReadB8G8R8,  ReadB5G6R5,  ReadB5G5R5A1, ReadB5G5R5X1, ReadR8G8B8A8, ReadR8G8B8,
        ReadInvalid,  ReadInvalid, ReadInvalid, ReadInvalid,  ReadInvalid,  ReadI8};
    read = code >= 0 && code < kPixelFormatCount ? kRead[code] : ReadInvalid;
}

void LImageIterator::SetPixelAccessorFunctionsForFormat(pixelformat_t code) {
    LImageConstIterator::SetPixelAccessorFunctionsForFormat(code);
    // This table is shifted by one so that code -1 lands on slot 0; every index is therefore code
    // + 1.
    static constexpr WriteFunction kWrite[kPixelFormatCount + 1] = {
        WriteInvalid, WriteB8G8R8A8, WriteB8G8R8,  WriteB5G6R5,  WriteB5G5R5A1, WriteB5G5R5X1, WriteR8G8B8A8,
        WriteR8G8B8,  WriteInvalid,  WriteInvalid, WriteInvalid, WriteInvalid,  WriteInvalid,  WriteI8};
    write = code >= -1 && code < kPixelFormatCount ? kWrite[code + 1] : WriteInvalid;
}

// Turns a scan order into an origin and two signed byte steps: step moves along a run, runStep
// moves from one run to the next. A run is a row or a column depending on the order. Negative
// sizes and strides count by their magnitude; the order alone sets the direction.
void LImageConstIterator::Init(const unsigned char* memory, pixelformat_t code, std::int64_t widthBytes, int width,
                               int height, LImageScanOrder order) {
    count = 0;
    index = 0;
    column = 0;
    runLength = 0;
    step = runStep = jump = 0;
    SetPixelAccessorFunctionsForFormat(code);
    current = const_cast<unsigned char*>(memory);
    start = memory;
    const std::int64_t p = GetPixelSizeForFormat(code);
    const std::int64_t w = std::llabs(width), h = std::llabs(height), s = std::llabs(widthBytes);
    // An empty walk leaves here with count 0 and zero steps, after the reader has been chosen and
    // current set to the memory passed in.
    if (!memory || w == 0 || h == 0 || s == 0) return;
    // Byte offsets of the top right, bottom left and bottom right pixels. For 4x3 pixels of 4
    // bytes with a stride of 16 they are 12, 32 and 44.
    const std::int64_t tr = p * (w - 1), bl = s * (h - 1), br = tr + bl;
    std::int64_t origin = 0;
    // Each order's name gives the starting corner, then the direction inside a run, then the
    // direction between runs. Runs along a row have w pixels and runs along a column have h.
    switch (order) {
        case LISO_TopLeftRightDown: origin = 0, step = p, runStep = s, runLength = static_cast<std::int32_t>(w); break;
        case LISO_TopRightDownLeft: origin = tr, step = s, runStep = -p, runLength = static_cast<std::int32_t>(h); break;
        case LISO_BottomRightLeftUp: origin = br, step = -p, runStep = -s, runLength = static_cast<std::int32_t>(w); break;
        case LISO_BottomLeftUpRight: origin = bl, step = -s, runStep = p, runLength = static_cast<std::int32_t>(h); break;
        case LISO_TopLeftDownRight: origin = 0, step = s, runStep = p, runLength = static_cast<std::int32_t>(h); break;
        case LISO_BottomLeftRightUp: origin = bl, step = p, runStep = -s, runLength = static_cast<std::int32_t>(w); break;
        case LISO_BottomRightUpLeft: origin = br, step = -s, runStep = -p, runLength = static_cast<std::int32_t>(h); break;
        case LISO_TopRightLeftDown: origin = tr, step = -p, runStep = s, runLength = static_cast<std::int32_t>(w); break;
        default: runLength = static_cast<std::int32_t>(w); break;  // stays on the first pixel
    }
    // Both factors are widened before multiplying, so a large image does not overflow 32 bits.
    count = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    // A full run of steps plus jump equals one runStep. In the 4x3 example, TopRightDownLeft has
    // step 16, runStep -4 and runLength 3, so jump is -52: from 12, three steps reach 60, and the
    // jump lands on 8, the top of the next column to the left.
    jump = runStep - step * runLength;
    current = const_cast<unsigned char*>(memory) + origin;
    start = current;
}

LImageConstIterator::LImageConstIterator(const LImageBuffer& b, LImageScanOrder order) {
    if (!b.GetStore() || !b.GetFormat().IsValid()) return;
    const unsigned char* data = b.GetData();
    if (!data) return;
    const LImageFormat& f = b.GetFormat();
    Init(data, f.pixelFormat, static_cast<std::int64_t>(f.widthBytes), f.width, f.height, order);
}

LImageConstIterator::LImageConstIterator(const LImageBuffer& b, int x, int y, int width, int height,
                                         LImageScanOrder order) {
    const LImageFormat& f = b.GetFormat();
    // The rectangle must lie wholly inside the image; it is refused, not clipped. Widening x and y
    // first keeps the sums from overflowing int.
    if (!b.GetStore() || !f.IsValid() || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(x) + width > f.width || static_cast<std::int64_t>(y) + height > f.height)
        return;
    const unsigned char* data = b.GetData();
    if (!data) return;
    const std::uint64_t offset = static_cast<std::uint64_t>(x) * GetPixelSizeForFormat(f.pixelFormat) +
                                 static_cast<std::uint64_t>(y) * f.widthBytes;
    // The image's full stride is passed, not the rectangle's width, so moving to the next row
    // skips the pixels outside the rectangle.
    Init(data + offset, f.pixelFormat, static_cast<std::int64_t>(f.widthBytes), width, height, order);
}

// Returns how many pixels were copied, which is less than n when the walk ends first. The position
// is kept, so a further call carries on from there.
int LImageConstIterator::Get(LPixelColour* colours, int n) {
    int got = 0;
    while (got < n && index < count) {
        colours[got++] = Read();
        Next();
    }
    return got;
}

LImageIterator::LImageIterator(LImageBuffer& b, LImageScanOrder order) : LImageConstIterator(b, order) {
    // The base constructor can only reach the base version of this function, which picks a reader,
    // so the writer has to be chosen here.
    SetPixelAccessorFunctionsForFormat(b.GetPixelFormat());
    // This must follow the call above, which would put the real functions back. An empty walk then
    // reads a fixed colour and drops writes instead of touching memory through current.
    if (count == 0) read = ReadInvalid, write = WriteInvalid;
    writableStart = const_cast<unsigned char*>(start);
}

LImageIterator::LImageIterator(LImageBuffer& b, int x, int y, int width, int height, LImageScanOrder order)
    : LImageConstIterator(b, x, y, width, height, order) {
    SetPixelAccessorFunctionsForFormat(b.GetPixelFormat());
    // A rectangle the base constructor refused ends up here with count 0, so writing through it
    // changes nothing.
    if (count == 0) read = ReadInvalid, write = WriteInvalid;
    writableStart = const_cast<unsigned char*>(start);
}

// ---- Readers

std::uint32_t LImageConstIterator::ReadB8G8R8A8(const LImageConstIterator& it) {
    const unsigned char* p = it.current;
    return Bgra(p[0], p[1], p[2], p[3]);
}
std::uint32_t LImageConstIterator::ReadR8G8B8A8(const LImageConstIterator& it) {
    const unsigned char* p = it.current;
    // Bytes 0 and 2 are swapped so that the result has the same blue-first layout as the other
    // colour readers.
    return Bgra(p[2], p[1], p[0], p[3]);
}
std::uint32_t LImageConstIterator::ReadB8G8R8(const LImageConstIterator& it) {
    const unsigned char* p = it.current;
    // Formats without alpha read as fully opaque.
    return Bgra(p[0], p[1], p[2], 255);
}
std::uint32_t LImageConstIterator::ReadR8G8B8(const LImageConstIterator& it) {
    const unsigned char* p = it.current;
    return Bgra(p[2], p[1], p[0], 255);
}
std::uint32_t LImageConstIterator::ReadB5G6R5(const LImageConstIterator& it) {
    const unsigned w = Word16(it.current);
    // The word 0xF800 has red 31 and nothing else, so it reads as 0xFFFF0000.
    return Bgra(kWiden5[w & 31], kWiden6[w >> 5 & 63], kWiden5[w >> 11 & 31], 255);
}
std::uint32_t LImageConstIterator::ReadB5G5R5A1(const LImageConstIterator& it) {
    const unsigned w = Word16(it.current);
    // The single alpha bit widens to either 0 or 255, with nothing between.
    return Bgra(kWiden5[w & 31], kWiden5[w >> 5 & 31], kWiden5[w >> 10 & 31], w & 0x8000 ? 255 : 0);
}
std::uint32_t LImageConstIterator::ReadB5G5R5X1(const LImageConstIterator& it) {
    const unsigned w = Word16(it.current);
    return Bgra(kWiden5[w & 31], kWiden5[w >> 5 & 31], kWiden5[w >> 10 & 31], 255);
}
// Returns the stored byte as it is, with no palette lookup. It lands in the blue position with
// alpha 0, which is where WriteI8 takes it from.
std::uint32_t LImageConstIterator::ReadI8(const LImageConstIterator& it) { return it.current[0]; }
// Opaque magenta, returned without looking at current, which may be null.
std::uint32_t LImageConstIterator::ReadInvalid(const LImageConstIterator&) { return 0xFFFF00FFu; }

// ---- Writers

void LImageIterator::WriteB8G8R8A8(LImageIterator& it, const LPixelColour& c) {
    unsigned char* p = it.current;
    p[0] = c.blue, p[1] = c.green, p[2] = c.red, p[3] = c.alpha;
}
void LImageIterator::WriteR8G8B8A8(LImageIterator& it, const LPixelColour& c) {
    unsigned char* p = it.current;
    p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = c.alpha;
}
void LImageIterator::WriteB8G8R8(LImageIterator& it, const LPixelColour& c) {
    unsigned char* p = it.current;
    // Alpha is dropped, and only three bytes are written because the fourth belongs to the next
    // pixel.
    p[0] = c.blue, p[1] = c.green, p[2] = c.red;
}
void LImageIterator::WriteR8G8B8(LImageIterator& it, const LPixelColour& c) {
    unsigned char* p = it.current;
    p[0] = c.red, p[1] = c.green, p[2] = c.blue;
}
void LImageIterator::WriteB5G6R5(LImageIterator& it, const LPixelColour& c) {
    // The low bits are cut off, not rounded: red 200 is stored as 25 and reads back as 206. A
    // colour that came from ReadB5G6R5 is stored again unchanged, since the widened values shift
    // back to their original fields.
    PutWord16(it.current, (c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3);
}
void LImageIterator::WriteB5G5R5A1(LImageIterator& it, const LPixelColour& c) {
    // Alpha of 128 or more sets the top bit; anything lower clears it.
    PutWord16(it.current, (c.alpha >> 7) << 15 | (c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3);
}
void LImageIterator::WriteB5G5R5X1(LImageIterator& it, const LPixelColour& c) {
    // The top bit still receives alpha's high bit, though ReadB5G5R5X1 ignores it and reports 255.
    PutWord16(it.current, (c.alpha >> 7) << 15 | (c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3);
}
void LImageIterator::WriteI8(LImageIterator& it, const LPixelColour& c) { it.current[0] = c.blue; }
void LImageIterator::WriteInvalid(LImageIterator&, const LPixelColour&) {}
