// Image buffers, their stores, fills and copies, and the hand-over to pictures.
#include <llib/graphics/limagebuffer.h>

#include <llib/core/lmemory.h>
#include <llib/core/lprocess.h>
#include <llib/graphics/limageconvert.h>
#include <llib/graphics/limageiterator.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Manages pixel memory for packed and YUV images: how large it is, when it is reused, and where
// each plane begins. A buffer pairs a format with a store that it owns; format changes keep the
// store when it is still big enough and drop it otherwise. Memory may be missing until the pixels
// are first asked for, at which point it is created and painted. Fills, copies and comparisons go
// through the row lengths recorded in the format. The format must describe the store at hand, so
// reuse is decided before the format is overwritten.
constexpr std::uint64_t kMaxStoreBytes = 0xFFFFFFFFull;

bool IsPlanar420(pixelformat_t code) { return code == PF_YUV420P || code == PF_YUVJ420P; }

// A stated chroma height wins; otherwise it is half the height rounded up, so 5 rows of luma have
// 3 of chroma.
std::uint64_t ChromaRowsOf(const LImageFormat& f) {
    if (f.heightU != 0) return static_cast<std::uint64_t>(f.heightU);
    if (f.height <= 0) return 0;
    return static_cast<std::uint64_t>((f.height + 1) / 2);
}

// NV12 luma is padded to an even number of rows: 5 rows occupy 6, and the chroma plane starts
// after the sixth.
std::uint64_t LumaRowsOf(const LImageFormat& f) {
    if (f.height <= 0) return 0;
    const std::uint64_t rows = static_cast<std::uint64_t>(f.height);
    return f.pixelFormat == PF_NV12 ? rows + (rows & 1) : rows;
}

// For example 100 with alignment 64 gives 163 / 64 * 64 = 128. The alignment must not be 0.
std::uint64_t RoundUp(std::uint64_t v, std::uint64_t alignment) { return (v + alignment - 1) / alignment * alignment; }

// The plane-pointer table of a store whose buffer has planeMode 1.
unsigned char* PlaneEntry(const LImageBufferStore* s, int i) {
    // Here data holds no pixels but an array of pointers: entry 0 is luma, 1 is U and 2 is V.
    return reinterpret_cast<unsigned char* const*>(s->data)[i];
}

}  // namespace

// ---- Stores

LImageBufferStoreHeap::LImageBufferStoreHeap(unsigned long size) : LImageBufferStore(kHeap, true), capacity(size) {
    // Neither a zero size nor a failed allocation is reported directly; callers find out by
    // testing data.
    if (size == 0) return;
    // The 64 spare bytes leave room to move the start forward to a 64-byte boundary, which takes
    // 63 at most.
    allocation = LMemoryLargeArrayNew<unsigned char>(static_cast<std::uint64_t>(size) + 64);
    if (!allocation) return;
    const auto address = reinterpret_cast<std::uintptr_t>(allocation);
    // An address 16 past a boundary moves by 48. One already on a boundary gives 64, which the
    // outer mask turns into 0.
    data = allocation + ((64 - (address & 63)) & 63);
    // New pixel memory reads as zeros: a picture a decoder fills only in part never shows
    // whatever the allocator handed out.
    std::memset(data, 0, size);
}

// Frees the pointer that was allocated; data may lie up to 63 bytes further on.
LImageBufferStoreHeap::~LImageBufferStoreHeap() { delete[] allocation; }

bool LImageBufferStoreHeap::IsCompatibleStore(int kind, long size) const {
    if (kind != kHeap || size < 0) return false;
    const auto s = static_cast<std::uint64_t>(size);
    // A store fits sizes from half its capacity up to all of it, so a small picture does not hold
    // on to a large block: 1000 bytes serve 500 to 1000.
    return capacity / 2 <= s && s <= capacity;
}

// ---- Buffer

LImageBuffer::LImageBuffer(const LImageFormat& f, bool allocate) {
    // Without allocation only the format is recorded, and the memory is created by the first
    // GetData.
    if (allocate)
        AllocateNewBufferInternal(f, 0, 0, 0);
    else
        SetFormat(f);
}

LImageBuffer::~LImageBuffer() { delete store; }

// The store is taken out of the source first, so emptying the source afterwards has nothing to
// delete.
LImageBuffer::LImageBuffer(LImageBuffer&& o) noexcept : format(o.format), store(std::exchange(o.store, nullptr)) {
    o.Empty();
}

LImageBuffer& LImageBuffer::operator=(LImageBuffer&& o) noexcept {
    // Moving a buffer onto itself would delete the store it is about to take.
    if (this != &o) {
        delete store;
        format = o.format;
        store = std::exchange(o.store, nullptr);
        o.Empty();
    }
    return *this;
}

// Resets the format and deletes the store, but the aspect values survive.
void LImageBuffer::Empty() {
    const std::int32_t ax = format.aspectX, ay = format.aspectY;
    format = LImageFormat();
    format.aspectX = ax;
    format.aspectY = ay;
    ResetStore(nullptr);
}

std::uint64_t LImageBuffer::ChromaRows() const { return ChromaRowsOf(format); }

// Takes ownership of the new store and deletes the old one. Passing the store already held does
// nothing, as deleting it would leave the buffer with a dead pointer.
void LImageBuffer::ResetStore(LImageBufferStore* s) const {
    if (s == store) return;
    delete store;
    store = s;
}

void LImageBuffer::SetWidthBytes(unsigned long a, unsigned long b, unsigned long c) {
    if (IsPlanar420(format.pixelFormat)) {
        format.SetPlanarSize(a, b, c);
        return;
    }
    format.widthBytes = a;
    // This call passes zero chroma lengths, so the NV12 length has to be set after it.
    format.SetPlanarSize(a, 0, 0);
    // NV12's interleaved chroma plane has a row length of its own; without it the plane would be
    // neither allocated nor addressable.
    if (format.pixelFormat == PF_NV12) format.widthBytesU = b;
}

// Tells whether the current store can serve format f with row lengths a, b and c. It compares
// against the buffer's present format, so it must run before that format is replaced.
bool LImageBuffer::CanReuseStore(const LImageFormat& f, unsigned long a, unsigned long b, unsigned long c) const {
    if (!store || !format.IsValid()) return false;
    if (format.planeMode != f.planeMode) return false;
    if (f.planeMode == 1 && !IsPlanar420(f.pixelFormat)) return false;
    const std::uint64_t oldLuma = LumaRowsOf(format) * format.widthBytes;
    const std::uint64_t newLuma = LumaRowsOf(f) * a;
    // The luma part may shrink to half but not grow: a store with 100 rows of 400 bytes takes on
    // 20000 to 40000 bytes.
    if (newLuma > oldLuma || newLuma < oldLuma / 2) return false;
    const std::uint64_t oldRows = ChromaRowsOf(format);
    const std::uint64_t newRows = ChromaRowsOf(f);
    // Separate planes each have memory of their own and must fit one by one. In a contiguous store
    // U and V follow each other, so their sum is what counts.
    if (format.planeMode == 1) {
        if (oldRows * format.widthBytesU < newRows * b || oldRows * format.widthBytesV < newRows * c) return false;
    } else if (oldRows * (format.widthBytesU + format.widthBytesV) < newRows * b + newRows * c) {
        return false;
    }
    // A heap store never serves more bytes than it holds, whatever formats came before.
    if (auto* heap = dynamic_cast<const LImageBufferStoreHeap*>(store)) {
        if (newLuma + newRows * b + newRows * c > heap->capacity) return false;
    }
    return true;
}

// Row lengths come from the arguments, then from the format, then from the smallest that fits. A
// reused store keeps its old pixels, while a new one starts zeroed. Failure is reported by an
// emptied buffer.
void LImageBuffer::AllocateNewBufferInternal(const LImageFormat& f, unsigned long a, unsigned long b,
                                             unsigned long c) {
    if (!f.IsValid()) {
        Empty();
        return;
    }
    if (!a) a = f.widthBytes ? f.widthBytes : f.GetMinWidthBytes();
    if (!b) b = f.widthBytesU;
    if (!c) c = f.widthBytesV;
    if (IsPlanar420(f.pixelFormat)) {
        // Chroma is half as wide as luma, rounded up: a width of 5 needs 3 bytes per row.
        const unsigned long cw = static_cast<unsigned long>((f.width + 1) / 2);
        if (!b) b = cw;
        if (!c) c = cw;
    }
    // Decided while format still describes the existing store; the lines below overwrite it.
    const bool reuse = CanReuseStore(f, a, b, c);
    const std::int32_t oldPlaneMode = format.planeMode;
    format = f;
    SetWidthBytes(a, b, c);
    if (reuse) {
        // The plane mode describes how the store is laid out, so it stays with the reused store.
        format.planeMode = oldPlaneMode;
        return;
    }
    // The old memory is released before the new is requested, so the two need not exist together.
    ResetStore(nullptr);
    format.planeMode = 0;
    // Computed from the format just set, with plane mode 0 because a heap store is one contiguous
    // block.
    const std::uint64_t size = CalculateBufferSize64();
    if (size > kMaxStoreBytes) {
        Empty();
        return;
    }
    auto* heap = new LImageBufferStoreHeap(static_cast<unsigned long>(size));
    ResetStore(heap);
    if (!heap->data) Empty();
}

void LImageBuffer::AllocateNewBufferAlignedRows(const LImageFormat& f, unsigned int alignment) {
    if (alignment == 0) {
        Empty();
        return;
    }
    if (alignment == 1) {
        AllocateNewBufferInternal(LImageFormat(f.pixelFormat, f.width, f.height), 0, 0, 0);
        return;
    }
    // Raises the alignment to a power of two, so 48 is treated as 64. The 64-bit type lets the
    // shift pass the largest unsigned int without wrapping to 0.
    std::uint64_t align = 1;
    while (align < alignment) align <<= 1;
    // Only code, width and height are taken from f; its own row lengths are ignored.
    LImageFormat n(f.pixelFormat, f.width, f.height);
    n.planeMode = 0;
    const std::uint64_t a = RoundUp(n.GetMinWidthBytes(), align);
    std::uint64_t cw = 0;
    if (IsPlanar420(f.pixelFormat) && f.width > 0) cw = RoundUp(static_cast<std::uint64_t>((f.width + 1) / 2), align);
    AllocateNewBufferInternal(n, a, cw, cw);
}

// The buffer takes ownership of s. This form is for a single plane and sets the chroma row lengths
// to 0. A heap store that got no memory empties the buffer.
void LImageBuffer::AllocateNewStore(const LImageFormat& f, LImageBufferStore* s, unsigned long a) {
    format = f;
    format.widthBytes = a;
    format.SetPlanarSize(a, 0, 0);
    ResetStore(s);
    if (s && s->storeKind == LImageBufferStore::kHeap && !s->data) Empty();
}

void LImageBuffer::AllocateNewStore(const LImageFormat& f, LImageBufferStore* s, unsigned long a, unsigned long b,
                                    unsigned long c) {
    format = f;
    // Goes through SetWidthBytes, which uses b and c according to the pixel format; format must be
    // set first for that.
    SetWidthBytes(a, b, c);
    ResetStore(s);
    if (s && s->storeKind == LImageBufferStore::kHeap && !s->data) Empty();
}

// Changes the format without allocating. The store survives if the shape is the same and needs no
// more bytes, or if CanReuseStore agrees; otherwise it is dropped and GetData makes a new one
// later.
void LImageBuffer::SetFormat(const LImageFormat& f) {
    bool keep = store != nullptr && f.IsValid() && f.planeMode == format.planeMode;
    if (keep) {
        const bool sameShape = f.pixelFormat == format.pixelFormat && f.width == format.width && f.height == format.height;
        keep = (sameShape && CalculateBufferSize64() >= f.CalculateBufferSize64()) ||
               CanReuseStore(f, f.widthBytes, f.widthBytesU, f.widthBytesV);
    }
    if (!keep) ResetStore(nullptr);
    format = f;
}

// Creates pixel memory on demand when there is no store or only a placeholder. It is const so that
// read access can trigger it, and it returns false when no pixel data can be provided.
bool LImageBuffer::EnsureDataValid() const {
    if (format.IsValid() && (!store || store->storeKind == LImageBufferStore::kPlaceholder)) {
        const bool placeholder = store != nullptr;
        // The new memory takes the buffer's own row lengths, so every row the buffer addresses
        // lies inside it.
        LImageFormat own = format;
        own.planeMode = 0;
        const std::uint64_t size = own.CalculateBufferSize64();
        // A size beyond the limit is passed as 0, which yields a store without data and so ends in
        // the failure branch.
        auto* heap = new LImageBufferStoreHeap(size <= kMaxStoreBytes ? static_cast<unsigned long>(size) : 0);
        if (!heap->data) {
            delete heap;
            return false;
        }
        std::memset(heap->data, 0, size);
        // A temporary buffer wraps the new memory so that the ordinary clearing code can paint it.
        // The store is taken back out below, or the temporary's destructor would delete it.
        LImageBuffer temporary;
        temporary.AllocateNewStore(own, heap, own.widthBytes, own.widthBytesU, own.widthBytesV);
        if (placeholder) {
            temporary.ClearBlackTransparent();
        } else {
            LProcessInterfaceVoid never;
            // A buffer that never had a store shows up as opaque magenta: alpha, red and blue are
            // FF and green is 00. A placeholder becomes transparent black instead.
            temporary.Clear(never, LPixelColour::FromWord(0xFFFF00FFu));
        }
        ResetStore(std::exchange(temporary.store, nullptr));
        // The new store is contiguous, so a plane mode of 1 would make its pixels be read as
        // pointers.
        const_cast<LImageBuffer*>(this)->format.planeMode = 0;
    }
    return store != nullptr && store->data != nullptr;
}

// May allocate: the first call on a valid format without data goes through EnsureDataValid. With
// separate planes the luma plane is returned.
unsigned char* LImageBuffer::GetData() const {
    if (!store || !store->data) {
        if (!EnsureDataValid()) return nullptr;
    }
    if (format.planeMode == 1) return PlaneEntry(store, 0);
    return store->data;
}

unsigned char* LImageBuffer::GetLastScanLine() const {
    // Unlike GetData, this does not create memory for a buffer that has no store; the plane
    // getters below behave the same way.
    if (!store || format.height < 1) return nullptr;
    unsigned char* d = GetData();
    return d ? d + static_cast<std::uint64_t>(format.height - 1) * format.widthBytes : nullptr;
}

unsigned char* LImageBuffer::GetFirstScanLineU() const {
    if (!store || !format.IsValid()) return nullptr;
    unsigned char* d = GetData();
    if (!d) return nullptr;
    if (format.planeMode == 1) return PlaneEntry(store, 1);
    // In a contiguous store U follows the luma rows, counted with NV12's padding: 5 rows of 8
    // bytes put it at offset 48.
    return d + LumaRowsOf(format) * format.widthBytes;
}

unsigned char* LImageBuffer::GetFirstScanLineV() const {
    if (!store || !format.IsValid()) return nullptr;
    unsigned char* d = GetData();
    if (!d) return nullptr;
    if (format.planeMode == 1) return PlaneEntry(store, 2);
    // V follows luma and the whole U plane: 4 rows of 8 bytes and 2 chroma rows of 4 put it at 32
    // + 8 = 40.
    return d + static_cast<std::uint64_t>(format.height) * format.widthBytes + ChromaRows() * format.widthBytesU;
}

unsigned char* LImageBuffer::GetLastScanLineU() const {
    unsigned char* f = GetFirstScanLineU();
    const std::uint64_t rows = ChromaRows();
    // With no chroma rows, rows - 1 would wrap around, so null is returned.
    return f && rows ? f + (rows - 1) * format.widthBytesU : nullptr;
}

unsigned char* LImageBuffer::GetLastScanLineV() const {
    unsigned char* f = GetFirstScanLineV();
    const std::uint64_t rows = ChromaRows();
    return f && rows ? f + (rows - 1) * format.widthBytesV : nullptr;
}

// YUV formats are handed to LImageBufferClearYUV. In the others the first row is written pixel by
// pixel and then copied downwards. A stop leaves the rows done so far filled.
LProcessResult LImageBuffer::Clear(LProcessInterface& process, const LPixelColour& colour) {
    if (!store || !format.IsValid()) return LProcessResultFailed;
    const pixelformat_t code = format.pixelFormat;
    if (code == PF_YUVJ420P) return LImageBufferClearYUV<LConvertRGBToYUVJ420PBT601>(process, colour, *this);
    if (code >= PF_YUYV422 && code <= PF_NV12)
        return LImageBufferClearYUV<LConvertRGBToYUV420PBT601>(process, colour, *this);
    unsigned char* data = GetData();
    if (!data) return LProcessResultFailed;
    const bool hasAlpha = code == PF_B8G8R8A8 || code == PF_B5G5R5A1 || code == PF_R8G8B8A8;
    const std::uint64_t size = CalculateBufferSize64();
    // Zero bytes are right for a zero colour word, and for black in formats without alpha. Opaque
    // black in a format with alpha is not zero and takes the longer way.
    if (colour.Word() == 0 || (!hasAlpha && colour.blue == 0 && colour.green == 0 && colour.red == 0)) {
        if (size <= kMaxStoreBytes - 1) std::memset(data, 0, size);
        return LProcessResultDone;
    }
    LImageIterator row;
    // The iterator covers one row only, so the conversion to the pixel format is paid for a single
    // row.
    row.Init(data, code, static_cast<std::int64_t>(format.widthBytes), format.width, 1, LISO_TopLeftRightDown);
    row.writableStart = data;
    row.LImageIterator::SetPixelAccessorFunctionsForFormat(code);
    for (; !row.AtEnd(); row.Next()) row.Write(colour);
    const int height = format.height;
    const int step = std::max(500, height / 100);
    for (int i = 1; i < height; ++i) {
        // Asks for a stop once per step rather than per row: with 2000 rows the step is 500, and
        // the question comes at i = 499, 999, 1499 and 1999.
        if ((i + 1) / step > i / step && process.IsToStop()) return LProcessResultStopped;
        unsigned char* to = data + static_cast<std::uint64_t>(i) * format.widthBytes;
        // Each row is copied from the one above it, padding included, so the rows must be handled
        // from top to bottom.
        std::memcpy(to, to - format.widthBytes, format.widthBytes);
    }
    return LProcessResultDone;
}

void LImageBuffer::ClearBlackTransparent() {
    if (!store || !format.IsValid()) return;
    // Zero bytes do not mean black in YUV, where neutral chroma is not 0, so these codes go
    // through Clear and its colour conversion.
    if (format.pixelFormat > PF_R8G8B8) {
        LProcessInterfaceVoid never;
        Clear(never, LPixelColour());
        return;
    }
    unsigned char* data = GetData();
    const std::uint64_t size = CalculateBufferSize64();
    if (data && size <= kMaxStoreBytes - 1) std::memset(data, 0, size);
}

// Converts the colour once to y, u and v with the given coefficients and then fills according to
// the layout. Formats other than the planar, YUYV and NV12 ones fail.
template <class Coefficients>
LProcessResult LImageBufferClearYUV(LProcessInterface& process, const LPixelColour& colour, LImageBuffer& buffer) {
    const int r = colour.red, g = colour.green, b = colour.blue;
    const auto y = static_cast<std::uint8_t>(Coefficients::Luma(r, g, b));
    const auto u = static_cast<std::uint8_t>(Coefficients::ChromaU(r, g, b, 1));
    const auto v = static_cast<std::uint8_t>(Coefficients::ChromaV(r, g, b, 1));
    const LImageFormat& f = buffer.GetFormat();
    const std::uint64_t chromaRows = ChromaRowsOf(f);
    switch (f.pixelFormat) {
        case PF_YUV420P:
        case PF_YUVJ420P: {
            unsigned char* luma = buffer.GetData();
            unsigned char* planeU = buffer.GetFirstScanLineU();
            unsigned char* planeV = buffer.GetFirstScanLineV();
            if (!luma || !planeU || !planeV) return LProcessResultFailed;
            // The planes are filled over their full row length, padding included, with a chance to
            // stop between planes.
            std::memset(luma, y, static_cast<std::uint64_t>(f.height) * f.widthBytes);
            if (process.IsToStop()) return LProcessResultStopped;
            std::memset(planeU, u, chromaRows * f.widthBytesU);
            if (process.IsToStop()) return LProcessResultStopped;
            std::memset(planeV, v, chromaRows * f.widthBytesV);
            return LProcessResultDone;
        }
        case PF_YUYV422: {
            unsigned char* data = buffer.GetData();
            if (!data) return LProcessResultFailed;
            const int step = std::max(500, f.height / 100);
            for (int row = 0; row < f.height; ++row) {
                if (row > 0 && (row + 1) / step > row / step && process.IsToStop()) return LProcessResultStopped;
                unsigned char* p = data + static_cast<std::uint64_t>(row) * f.widthBytes;
                for (int k = 0; k < f.width / 2; ++k, p += 4) {
                    // Four bytes carry two pixels: each has its own luma and they share one u and
                    // one v.
                    p[0] = y, p[1] = u, p[2] = y, p[3] = v;
                }
            }
            return LProcessResultDone;
        }
        case PF_NV12: {
            unsigned char* data = buffer.GetData();
            if (!data) return LProcessResultFailed;
            // Uses the padded row count, so the extra row of an odd height is filled too.
            std::memset(data, y, LumaRowsOf(f) * f.widthBytes);
            if (f.widthBytesU == 0) return LProcessResultDone;
            const std::uint64_t cwU = f.widthU ? f.widthU : (f.width + 1) / 2;
            const std::uint64_t cwV = f.widthV ? f.widthV : (f.width + 1) / 2;
            // U and V alternate in one plane, so the average of both widths is the number of
            // pairs, capped by what a row holds. A width of 5 gives (3 + 3) / 2 = 3 pairs, or 6
            // bytes.
            const std::uint64_t pairs = std::min<std::uint64_t>((cwU + cwV) / 2, f.widthBytesU / 2);
            unsigned char* chroma = buffer.GetFirstScanLineU();
            for (std::uint64_t row = 0; chroma && row < chromaRows; ++row) {
                unsigned char* p = chroma + row * f.widthBytesU;
                for (std::uint64_t k = 0; k < pairs; ++k) p[2 * k] = u, p[2 * k + 1] = v;
            }
            return LProcessResultDone;
        }
        default:
            return LProcessResultFailed;
    }
}

// The template's body lives in this source file, so other files can link only to the versions
// instantiated here. Another coefficient type needs its own line.
template LProcessResult LImageBufferClearYUV<LConvertRGBToYUV420PBT601>(LProcessInterface&, const LPixelColour&,
                                                                        LImageBuffer&);
template LProcessResult LImageBufferClearYUV<LConvertRGBToYUVJ420PBT601>(LProcessInterface&, const LPixelColour&,
                                                                         LImageBuffer&);

// Copies pixels between buffers of the same format and size; it neither converts nor allocates a
// store for a buffer without one. Two buffers on the same store count as already copied.
bool LImageBufferCopy(LImageBuffer& destination, const LImageBuffer& source) {
    if (destination.GetStore() && destination.GetStore() == source.GetStore()) return true;
    if (!destination.GetStore() || !source.GetStore()) return false;
    const LImageFormat& d = destination.GetFormat();
    const LImageFormat& s = source.GetFormat();
    if (d.pixelFormat != s.pixelFormat || d.width != s.width || d.height != s.height) return false;
    unsigned char* to = destination.GetData();
    const unsigned char* from = source.GetData();
    if (!to || !from) return false;
    // Identical contiguous layouts can be copied as one block. If a row length or the plane mode
    // differs, the planes are copied row by row.
    if (d.planeMode == 0 && s.planeMode == 0 && d.widthBytes == s.widthBytes && d.widthBytesU == s.widthBytesU &&
        d.widthBytesV == s.widthBytesV) {
        const std::uint64_t size = source.CalculateBufferSize64();
        if (size <= kMaxStoreBytes - 1) std::memcpy(to, from, size);
        return true;
    }
    auto copyPlane = [](unsigned char* dst, std::uint64_t dstRow, const unsigned char* src, std::uint64_t srcRow,
                        std::uint64_t rows, std::uint64_t bytes) {
        for (std::uint64_t r = 0; r < rows; ++r) std::memcpy(dst + r * dstRow, src + r * srcRow, bytes);
    };
    const std::uint64_t h = static_cast<std::uint64_t>(s.height);
    if (!IsPlanar420(s.pixelFormat)) {
        // Rows may be padded differently, so just the shorter of the two lengths is copied; more
        // would run past one of them.
        copyPlane(to, d.widthBytes, from, s.widthBytes, h, std::min(d.widthBytes, s.widthBytes));
        if (s.pixelFormat == PF_NV12) {
            unsigned char* du = destination.GetFirstScanLineU();
            const unsigned char* su = source.GetFirstScanLineU();
            if (du && su)
                copyPlane(du, d.widthBytesU, su, s.widthBytesU, std::min(ChromaRowsOf(d), ChromaRowsOf(s)),
                          std::min(d.widthBytesU, s.widthBytesU));
        }
        return true;
    }
    const std::uint64_t w = static_cast<std::uint64_t>(s.width), cw = (w + 1) / 2;
    // The rows below are copied at the picture's width, so a plane with shorter rows is refused
    // before anything is written.
    if (d.widthBytes < w || s.widthBytes < w || d.widthBytesU < cw || s.widthBytesU < cw || d.widthBytesV < cw ||
        s.widthBytesV < cw)
        return false;
    const std::uint64_t rows = std::min(ChromaRowsOf(d), ChromaRowsOf(s));
    copyPlane(to, d.widthBytes, from, s.widthBytes, h, w);
    copyPlane(destination.GetFirstScanLineU(), d.widthBytesU, source.GetFirstScanLineU(), s.widthBytesU, rows, cw);
    copyPlane(destination.GetFirstScanLineV(), d.widthBytesV, source.GetFirstScanLineV(), s.widthBytesV, rows, cw);
    return true;
}

void LImage::New(LImageBuffer& buffer, int width, int height, pixelformat_t code) {
    buffer.AllocateNewBufferInternal(LImageFormat(code, width, height), 0, 0, 0);
}

// ---- Conveniences for the codecs

int LImageBuffer::BytesPerPixel(pixelformat_t code) {
    // Knows only the formats with whole-byte colour channels. A result of 0 means that pixels
    // cannot be addressed this way, and SetPixel then does nothing.
    switch (code) {
        case PF_B8G8R8A8:
        case PF_R8G8B8A8:
            return 4;
        case PF_B8G8R8:
        case PF_R8G8B8:
            return 3;
        default:
            return 0;
    }
}

bool LImageBuffer::Create(int w, int h, pixelformat_t code) {
    const LImageFormat f(code, w, h);
    // Size and format are checked before memory is requested; a refusal also discards what the
    // buffer held.
    if (!LImageSideAllowed(w, h) || LPixelFormatBits(code) == 0 || !f.IsValid()) {
        Empty();
        return false;
    }
    AllocateNewBuffer(f);
    unsigned char* d = IsValid() ? GetData() : nullptr;
    if (!d) {
        Empty();
        return false;
    }
    // A reused store still holds its old pixels, since only a new heap store is zeroed. Clearing
    // here makes the buffer blank whichever way it got its memory.
    std::memset(d, 0, CalculateBufferSize64());
    return true;
}

// Points outside the picture are ignored. The GetData call also makes sure memory exists before
// the row is addressed, and alpha is written only in the 4-byte formats.
void LImageBuffer::SetPixel(int x, int y, unsigned r, unsigned g, unsigned b, unsigned a) {
    if (x < 0 || y < 0 || x >= format.width || y >= format.height) return;
    const int bpp = BytesPerPixel(format.pixelFormat);
    if (bpp == 0 || !GetData()) return;
    std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * bpp;
    const bool bgr = format.pixelFormat == PF_B8G8R8A8 || format.pixelFormat == PF_B8G8R8;
    p[0] = static_cast<std::uint8_t>(bgr ? b : r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(bgr ? r : b);
    if (bpp == 4) p[3] = static_cast<std::uint8_t>(a);
}

// Does no range check: x and y must lie inside the picture and the format must have 3 or 4 bytes
// per pixel. The bytes 10 20 30 (hex) in PF_R8G8B8 give 0xFF102030, as a missing alpha counts as
// 255.
std::uint32_t LImageBufferPixelBGRA(const LImageBuffer& image, int x, int y) {
    const pixelformat_t code = image.GetPixelFormat();
    const int bpp = LImageBuffer::BytesPerPixel(code);
    const std::uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * bpp;
    const bool rgbOrder = code == PF_R8G8B8A8 || code == PF_R8G8B8;
    const std::uint32_t a = bpp == 4 ? p[3] : 255;
    const std::uint32_t b = rgbOrder ? p[2] : p[0], r = rgbOrder ? p[0] : p[2];
    return b | std::uint32_t{p[1]} << 8 | r << 16 | a << 24;
}

// Compares what rows show rather than how they are stored, so buffers with different padding can
// be equal. Two invalid buffers of the same shape also count as equal.
bool LImageBufferSamePixels(const LImageBuffer& a, const LImageBuffer& b) {
    const LImageFormat& fa = a.GetFormat();
    const LImageFormat& fb = b.GetFormat();
    if (fa.pixelFormat != fb.pixelFormat || fa.width != fb.width || fa.height != fb.height) return false;
    if (!a.IsValid() || !b.IsValid()) return a.IsValid() == b.IsValid();
    // Bits are rounded up to whole bytes, leaving the padding out: 3 pixels of 24 bits compare 9
    // bytes even where a row takes 12.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(fa.width) * LPixelFormatBits(fa.pixelFormat) + 7) / 8;
    for (int y = 0; y < fa.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), bytes) != 0) return false;
    return true;
}
