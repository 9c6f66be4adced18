// Walks over an image's memory. Scan-line iterators hand out one row address after another of a
// plane; pixel iterators visit the pixels of the image or of a rectangle in one of eight scan
// orders and read or write each as an LPixelColour through functions chosen once per format.
// Steps and offsets are 64-bit, so rows of any length address correctly.
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <cstdint>

// Scan orders: where the walk starts, which way a run goes, which way the next run lies.
enum LImageScanOrder : std::int32_t {
    LISO_TopLeftRightDown = 0,    // rows left to right, top to bottom
    LISO_TopRightDownLeft = 1,    // columns top to bottom, right to left
    LISO_BottomRightLeftUp = 2,   // rows right to left, bottom to top
    LISO_BottomLeftUpRight = 3,   // columns bottom to top, left to right
    LISO_TopLeftDownRight = 4,    // columns top to bottom, left to right
    LISO_BottomLeftRightUp = 5,   // rows left to right, bottom to top
    LISO_BottomRightUpLeft = 6,   // columns bottom to top, right to left
    LISO_TopRightLeftDown = 7,    // rows right to left, top to bottom
};

// Rows of the first plane (the U or V plane for the U and V forms); `offset` is a byte offset
// into each row. Invalid (all fields 0) for a buffer without memory or a valid format.
class LImageScanlineConstIterator {
public:
    LImageScanlineConstIterator() = default;
    LImageScanlineConstIterator(const LImageBuffer& b, std::uint64_t offset = 0) { Reset(b, offset); }
    void Reset(const LImageBuffer& b, std::uint64_t offset = 0);
    bool IsValid() const { return current != nullptr && first <= current && current <= last; }
    unsigned char* Get() const { return IsValid() ? current : nullptr; }
    // Advances a row; true while still at or before the last row.
    bool Next() {
        current += step;
        return IsValid();
    }

    unsigned char* first = nullptr;
    unsigned char* last = nullptr;
    unsigned char* current = nullptr;
    std::int64_t step = 0;

protected:
    void Set(unsigned char* f, unsigned char* l, std::uint64_t rowBytes, std::uint64_t offset);
};

class LImageScanlineIterator : public LImageScanlineConstIterator {
public:
    LImageScanlineIterator() = default;
    LImageScanlineIterator(LImageBuffer& b, std::uint64_t offset = 0) { Reset(b, offset); }
    void Reset(LImageBuffer& b, std::uint64_t offset = 0) { LImageScanlineConstIterator::Reset(b, offset); }
};

class LImageScanlineIteratorU : public LImageScanlineConstIterator {
public:
    LImageScanlineIteratorU(const LImageBuffer& b, std::uint64_t offset = 0) { Reset(b, offset); }
    void Reset(const LImageBuffer& b, std::uint64_t offset = 0);
};

class LImageScanlineIteratorV : public LImageScanlineConstIterator {
public:
    LImageScanlineIteratorV(const LImageBuffer& b, std::uint64_t offset = 0) { Reset(b, offset); }
    void Reset(const LImageBuffer& b, std::uint64_t offset = 0);
};

class LImageConstIterator {
public:
    using ReadFunction = std::uint32_t (*)(const LImageConstIterator&);

    LImageConstIterator() = default;
    LImageConstIterator(const LImageBuffer& b, LImageScanOrder order);
    LImageConstIterator(const LImageBuffer& b, int x, int y, int width, int height, LImageScanOrder order);

    // A walk over raw memory; a row length, width or height of 0 gives an empty walk.
    void Init(const unsigned char* start, pixelformat_t code, std::int64_t widthBytes, int width, int height,
              LImageScanOrder order);
    bool AtEnd() const { return index >= count; }
    void Next() {
        if (index >= count) return;
        current += step;
        ++index;
        if (++column == runLength) {
            column = 0;
            current += jump;
        }
    }
    LPixelColour Read() const { return LPixelColour::FromWord(read(*this)); }
    // Reads up to n pixels in scan order, advancing after each; how many it read.
    int Get(LPixelColour* colours, int n);

    static int GetPixelSizeForFormat(pixelformat_t code);
    void SetPixelAccessorFunctionsForFormat(pixelformat_t code);

    static std::uint32_t ReadB8G8R8A8(const LImageConstIterator& it);
    static std::uint32_t ReadB8G8R8(const LImageConstIterator& it);
    static std::uint32_t ReadB5G6R5(const LImageConstIterator& it);
    static std::uint32_t ReadB5G5R5A1(const LImageConstIterator& it);
    static std::uint32_t ReadB5G5R5X1(const LImageConstIterator& it);
    static std::uint32_t ReadR8G8B8A8(const LImageConstIterator& it);
    static std::uint32_t ReadR8G8B8(const LImageConstIterator& it);
    static std::uint32_t ReadI8(const LImageConstIterator& it);
    static std::uint32_t ReadInvalid(const LImageConstIterator& it);

    std::uint64_t count = 0;     // pixels to visit
    std::int32_t runLength = 0;  // pixels per run
    std::int64_t jump = 0;       // added after a run's last pixel
    std::int64_t step = 0;       // from pixel to pixel within a run
    std::int64_t runStep = 0;    // from one run's first pixel to the next's
    std::uint64_t index = 0;
    unsigned char* current = nullptr;
    std::int32_t column = 0;
    ReadFunction read = ReadInvalid;
    const unsigned char* start = nullptr;
};

class LImageIterator : public LImageConstIterator {
public:
    using WriteFunction = void (*)(LImageIterator&, const LPixelColour&);

    LImageIterator() = default;
    LImageIterator(LImageBuffer& b, LImageScanOrder order);
    LImageIterator(LImageBuffer& b, int x, int y, int width, int height, LImageScanOrder order);
    void Write(const LPixelColour& c) { write(*this, c); }
    void SetPixelAccessorFunctionsForFormat(pixelformat_t code);

    static void WriteB8G8R8A8(LImageIterator& it, const LPixelColour& c);
    static void WriteB8G8R8(LImageIterator& it, const LPixelColour& c);
    static void WriteB5G6R5(LImageIterator& it, const LPixelColour& c);
    static void WriteB5G5R5A1(LImageIterator& it, const LPixelColour& c);
    static void WriteB5G5R5X1(LImageIterator& it, const LPixelColour& c);
    static void WriteR8G8B8A8(LImageIterator& it, const LPixelColour& c);
    static void WriteR8G8B8(LImageIterator& it, const LPixelColour& c);
    static void WriteI8(LImageIterator& it, const LPixelColour& c);
    static void WriteInvalid(LImageIterator& it, const LPixelColour& c);

    WriteFunction write = WriteInvalid;
    unsigned char* writableStart = nullptr;
};

// Widening of 5- and 6-bit fields to 8 bits with rounding (v x 255 / 31 or / 63).
std::uint8_t LWiden5Rounded(unsigned v);
std::uint8_t LWiden6Rounded(unsigned v);
