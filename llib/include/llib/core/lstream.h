// An output stream into a byte array: the target's count is the stream's length, the capacity is
// what is allocated for it, and writes land at the position. The target grows by half again (or
// to what the write needs) through the guarded allocator.
#pragma once

#include <llib/core/larray.h>

#include <cstdint>

class LOutputStreamByteArrayBase {
public:
    LSizedArray<unsigned char>& target;
    uint64_t capacity = 0;
    uint64_t position = 0;

    // The stream starts at position 0 on the caller's array; its allocated room is taken to be
    // the array's count (callers normally pass an empty array).
    explicit LOutputStreamByteArrayBase(LSizedArray<unsigned char>& array) : target(array), capacity(array.count) {}
    LOutputStreamByteArrayBase(const LOutputStreamByteArrayBase&) = delete;
    LOutputStreamByteArrayBase& operator=(const LOutputStreamByteArrayBase&) = delete;
    virtual ~LOutputStreamByteArrayBase() = default;

    // Writes n bytes at the position and returns n; 0 when bytes or the target buffer are missing
    // or the growth is refused, in which case the stream is unchanged.
    uint64_t WriteBase(const void* bytes, uint64_t n);

    // Moves the write position within what was written so far (to patch a field); false otherwise.
    bool SetPosition(uint64_t pos);
    uint64_t GetPosition() const { return position; }
    uint64_t GetLength() const { return target.count; }
};
