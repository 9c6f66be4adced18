// The system's image: a format (limageformat.h) together with a store that holds the pixels. The
// store is a separate object the buffer owns, so a buffer can change its format and keep its memory
// when the new format fits, wrap memory another component owns (decoded video frames), or hold a
// format whose memory is made on first access.
#pragma once

#include <llib/graphics/limageformat.h>

#include <cstddef>
#include <cstdint>

class LGuiImage;
class LProcessInterface;
typedef int LProcessResult;

// One pixel as blue, green, red, alpha bytes: the layout of a PF_B8G8R8A8 pixel. Read as a
// little-endian word, 0xFFFF00FF is opaque magenta.
struct LPixelColour {
    std::uint8_t blue = 0, green = 0, red = 0, alpha = 0;

    static LPixelColour FromWord(std::uint32_t w) {
        return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
                static_cast<std::uint8_t>(w >> 24)};
    }
    std::uint32_t Word() const {
        return blue | std::uint32_t{green} << 8 | std::uint32_t{red} << 16 | std::uint32_t{alpha} << 24;
    }
};

// Where a buffer's pixels live. With planeMode 1 `data` is a table of three plane pointers.
class LImageBufferStore {
public:
    enum : std::int32_t { kHeap = 1, kShared = 3, kPlaceholder = 10 };
    virtual ~LImageBufferStore() = default;
    virtual bool IsCompatibleStore(int kind, long size) const = 0;

    unsigned char* data = nullptr;
    std::int32_t storeKind = 0;
    bool ownsData = false;

protected:
    explicit LImageBufferStore(std::int32_t kind, bool owns) : storeKind(kind), ownsData(owns) {}
};

// Memory of its own, aligned to 64 bytes, through the guarded large allocator; `data` stays null
// when the size is 0 or the allocation is refused.
class LImageBufferStoreHeap : public LImageBufferStore {
public:
    explicit LImageBufferStoreHeap(unsigned long size);
    ~LImageBufferStoreHeap() override;
    LImageBufferStoreHeap(const LImageBufferStoreHeap&) = delete;
    LImageBufferStoreHeap& operator=(const LImageBufferStoreHeap&) = delete;
    // Kind 1 and a size between half the capacity and the capacity.
    bool IsCompatibleStore(int kind, long size) const override;

    unsigned char* allocation = nullptr;
    std::uint64_t capacity = 0;
};

// Memory another component owns and frees; the store frees nothing. It holds no size, so it calls
// itself compatible with nothing: a buffer never reuses borrowed memory for a new request.
class LImageBufferStoreShared : public LImageBufferStore {
public:
    explicit LImageBufferStoreShared(unsigned char* memory = nullptr) : LImageBufferStore(kShared, false) {
        data = memory;
    }
    bool IsCompatibleStore(int, long) const override { return false; }
};

// A store without pixels: replaced by transparent black memory at the first access.
class LImageBufferStorePlaceholder : public LImageBufferStore {
public:
    LImageBufferStorePlaceholder() : LImageBufferStore(kPlaceholder, false) {}
    bool IsCompatibleStore(int, long) const override { return false; }
};

// The largest side any decoder, the dispatcher or Create accepts: a file's header cannot make the
// program allocate more than 16384 x 16384 pixels.
constexpr int kLImageMaxSide = 16384;
inline bool LImageSideAllowed(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= kLImageMaxSide && height <= kLImageMaxSide;
}

class LImageBuffer {
public:
    LImageBuffer() = default;
    // With allocate, memory for the format at once; without, the format alone (memory, filled
    // magenta, at the first access).
    LImageBuffer(const LImageFormat& format, bool allocate);
    ~LImageBuffer();
    LImageBuffer(const LImageBuffer&) = delete;
    LImageBuffer& operator=(const LImageBuffer&) = delete;
    // Moving hands the store over; the source is left empty.
    LImageBuffer(LImageBuffer&& o) noexcept;
    LImageBuffer& operator=(LImageBuffer&& o) noexcept;

    const LImageFormat& GetFormat() const { return format; }
    pixelformat_t GetPixelFormat() const { return format.pixelFormat; }
    int GetWidthPixels() const { return format.width; }
    int GetHeightPixels() const { return format.height; }
    std::uint64_t GetWidthBytes() const { return format.widthBytes; }
    LImageBufferStore* GetStore() const { return store; }
    // A store is present and the format is valid.
    bool IsValid() const { return store != nullptr && format.IsValid(); }

    void AllocateNewBuffer(const LImageFormat& f) { AllocateNewBufferInternal(f, 0, 0, 0); }
    // The format and memory for it, reusing the present store when it fits; an invalid format, a
    // failed allocation, a size of 0 or one above 4 GB empties the buffer.
    void AllocateNewBufferInternal(const LImageFormat& f, unsigned long widthBytes, unsigned long widthBytesU,
                                   unsigned long widthBytesV);
    // Every row length rounded up to the alignment (raised to a power of two); 0 empties.
    void AllocateNewBufferAlignedRows(const LImageFormat& f, unsigned int alignment);
    // Adopts a store the caller made (the buffer takes ownership) with the format and row lengths.
    void AllocateNewStore(const LImageFormat& f, LImageBufferStore* s, unsigned long widthBytes);
    void AllocateNewStore(const LImageFormat& f, LImageBufferStore* s, unsigned long widthBytes,
                          unsigned long widthBytesU, unsigned long widthBytesV);
    // Takes the format; keeps the store only where it can serve it. Allocates nothing.
    void SetFormat(const LImageFormat& f);
    void SetWidthBytes(unsigned long a, unsigned long b, unsigned long c);
    bool CanReuseStore(const LImageFormat& f, unsigned long a, unsigned long b, unsigned long c) const;
    // Destroys the present store (unless it is `s`) and takes `s`.
    void ResetStore(LImageBufferStore* s) const;
    // Sets planeMode on the buffer's own format (after adopting a plane-pointer table).
    void SetPlaneMode(std::int32_t mode) { format.planeMode = mode; }

    std::uint64_t CalculateBufferSize64() const { return format.CalculateBufferSize64(); }
    // Makes sure the buffer has pixel memory; true when it has.
    bool EnsureDataValid() const;
    // The first pixel byte (the Y plane with planeMode 1), making memory first; null when none.
    unsigned char* GetData() const;
    unsigned char* GetLastScanLine() const;
    unsigned char* GetFirstScanLineU() const;
    unsigned char* GetLastScanLineU() const;
    unsigned char* GetFirstScanLineV() const;
    unsigned char* GetLastScanLineV() const;

    // Fills with a colour through the format's pixel writer (YUV codes through their own fills).
    LProcessResult Clear(LProcessInterface& process, const LPixelColour& colour);
    void ClearBlackTransparent();
    // Format, store and memory released.
    void Empty();

    // Conveniences for the codecs and simple pictures. Create gives a zeroed picture of a code
    // with default rows; false (the buffer emptied) for a side outside 1..16384 or a code whose
    // rows have no length.
    bool Create(int width, int height, pixelformat_t code = PF_B8G8R8A8);
    std::uint8_t* Row(int y) const { return GetData() + static_cast<std::size_t>(y) * format.widthBytes; }
    // Bytes per pixel of the four 8-bit RGB codes the codecs read and write directly; 0 otherwise.
    static int BytesPerPixel(pixelformat_t code);
    // One pixel of an 8-bit RGB picture from 8-bit components; nothing outside or for other codes.
    void SetPixel(int x, int y, unsigned r, unsigned g, unsigned b, unsigned a = 255);

private:
    void CopyFormatIn(const LImageFormat& f) { format = f; }
    std::uint64_t ChromaRows() const;

    LImageFormat format;
    mutable LImageBufferStore* store = nullptr;
};

// Copies pixels between two buffers of the same code and size; true on success.
bool LImageBufferCopy(LImageBuffer& destination, const LImageBuffer& source);

// The YUV fills of Clear, by the range of their coefficients.
struct LConvertRGBToYUV420PBT601;
struct LConvertRGBToYUVJ420PBT601;
template <class Coefficients>
LProcessResult LImageBufferClearYUV(LProcessInterface& process, const LPixelColour& colour, LImageBuffer& buffer);

namespace LImage {
// AllocateNewBufferInternal(LImageFormat(code, width, height), 0, 0, 0).
void New(LImageBuffer& buffer, int width, int height, pixelformat_t code);
}  // namespace LImage

// A pixel of an 8-bit RGB picture as one 32-bit colour: blue in bits 0-7, green 8-15, red 16-23,
// alpha 24-31 (255 for codes without alpha).
std::uint32_t LImageBufferPixelBGRA(const LImageBuffer& image, int x, int y);

// Makes the buffer's pixels the picture of `image` (its 1x picture; no 2x one). Codes without
// alpha, or `dropAlpha`, give opaque pixels. False (the picture kept) for a buffer of no RGB code
// (0-6) or without memory.
bool LGuiImageSetFromImageBuffer(LGuiImage& image, const LImageBuffer& buffer, bool dropAlpha = false);

// The same code, size and pixel bytes (row padding not compared).
bool LImageBufferSamePixels(const LImageBuffer& a, const LImageBuffer& b);
