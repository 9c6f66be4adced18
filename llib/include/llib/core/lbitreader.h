// Most-significant-bit-first reader over a byte ring (the FLAC decoder reads its frames with it).
//
// Bytes are appended to the ring (from a file, or directly); Read takes them into a 32-byte window
// and hands out up to 32 bits at a time in stream order. The unread bits are always the last ones
// of the window. The owner provides the ring's memory.
#pragma once

#include <cstdint>

class LBitReader {
public:
    unsigned long ringSize = 0;         // bytes; one always stays free
    unsigned char* ring = nullptr;      // owned by the caller
    unsigned long readPosition = 0;
    unsigned long writePosition = 0;
    unsigned char window[32] = {};
    uint16_t unreadBits = 0;            // 0..256

    LBitReader() = default;
    LBitReader(unsigned char* ringData, unsigned long size) { SetRing(ringData, size); }

    // Uses the caller's memory as the ring and starts empty.
    void SetRing(unsigned char* ringData, unsigned long size);
    // Forgets everything buffered (after a seek).
    void Reset();

    // Bytes waiting in the ring, and the room left for more.
    unsigned long GetFill() const;
    unsigned long GetFree() const;
    // Bits that can still be read: the window's unread bits and the ring's bytes.
    uint64_t GetAvailableBits() const { return unreadBits + 8ull * GetFill(); }

    // Appends up to n bytes to the ring, as many as fit; returns how many were taken.
    unsigned long Append(const void* bytes, unsigned long n);

    // Reads up to n bytes from a file straight into the ring (at most what fits), in at most two
    // runs around its end; `file.Read(buffer, size)` returns the bytes delivered (0 or less at the
    // end or on an error). Returns the bytes added.
    template <class File>
    unsigned long FillBuffer(File& file, unsigned long n)
    {
        unsigned long added = 0;
        unsigned long want = n < GetFree() ? n : GetFree();
        while (want > 0) {
            unsigned long run = ringSize - writePosition;
            if (run > want)
                run = want;
            long got = static_cast<long>(file.Read(ring + writePosition, run));
            if (got <= 0)
                break;
            if (static_cast<unsigned long>(got) > run)
                got = static_cast<long>(run);
            writePosition = (writePosition + static_cast<unsigned long>(got)) % ringSize;
            added += static_cast<unsigned long>(got);
            want -= static_cast<unsigned long>(got);
            if (static_cast<unsigned long>(got) < run)
                break;
        }
        return added;
    }

    // The next `bits` bits (0..32), most significant first, into the low bits of value. False for
    // more than 32 bits or when the data runs out (then nothing is consumed, value is 0). Zero bits
    // give true and 0.
    bool Read(unsigned int& value, unsigned char bits);
};
