#include <llib/core/lbitreader.h>

#include <cstring>

void LBitReader::SetRing(unsigned char* ringData, unsigned long size)
{
    ring = ringData;
    ringSize = ringData ? size : 0;
    Reset();
}

void LBitReader::Reset()
{
    readPosition = 0;
    writePosition = 0;
    unreadBits = 0;
    std::memset(window, 0, sizeof window);
}

unsigned long LBitReader::GetFill() const
{
    if (ringSize == 0)
        return 0;
    return writePosition >= readPosition ? writePosition - readPosition
                                         : ringSize - readPosition + writePosition;
}

unsigned long LBitReader::GetFree() const
{
    return ringSize == 0 ? 0 : ringSize - 1 - GetFill();
}

unsigned long LBitReader::Append(const void* bytes, unsigned long n)
{
    if (!bytes)
        return 0;
    const unsigned char* src = static_cast<const unsigned char*>(bytes);
    unsigned long take = n < GetFree() ? n : GetFree();
    if (take == 0)
        return 0;
    unsigned long first = ringSize - writePosition;
    if (first > take)
        first = take;
    std::memcpy(ring + writePosition, src, first);
    std::memcpy(ring, src + first, take - first);
    writePosition = (writePosition + take) % ringSize;
    return take;
}

bool LBitReader::Read(unsigned int& value, unsigned char bits)
{
    if (bits > 32)
        return false;
    value = 0;
    if (unreadBits < bits) {
        // Keep the bytes that still hold unread bits, and take as many new bytes from the ring as
        // fit after them. When the ring holds fewer, the kept bytes move down only as far as
        // needed, so the unread bits stay contiguous at the end of the window and count only
        // what was really taken.
        const unsigned keep = (unreadBits + 7u) / 8u;
        const unsigned long fill = GetFill();
        if (fill == 0)
            return false;
        const unsigned room = static_cast<unsigned>(sizeof window) - keep;
        const unsigned take = fill < room ? static_cast<unsigned>(fill) : room;
        std::memmove(window + sizeof window - keep - take, window + sizeof window - keep, keep);
        unsigned char* dst = window + sizeof window - take;
        unsigned long first = ringSize - readPosition;
        if (first > take)
            first = take;
        std::memcpy(dst, ring + readPosition, first);
        std::memcpy(dst + first, ring, take - first);
        readPosition = (readPosition + take) % ringSize;
        // Partial byte bits: what was unread in the kept bytes stays so; new bytes are whole.
        unreadBits = static_cast<uint16_t>(unreadBits + 8u * take);
        if (unreadBits < bits)
            return false;
    }
    if (bits == 0)
        return true;
    const unsigned start = 8u * sizeof window - unreadBits;  // first unread bit, from the window's start
    const unsigned firstByte = start / 8;
    const unsigned shift = start % 8;
    const unsigned nbytes = (shift + bits + 7) / 8;
    uint64_t acc = 0;
    for (unsigned i = 0; i < nbytes; ++i)
        acc = acc << 8 | window[firstByte + i];
    acc >>= nbytes * 8 - shift - bits;
    value = static_cast<unsigned int>(acc & ((uint64_t(1) << bits) - 1));
    unreadBits = static_cast<uint16_t>(unreadBits - bits);
    return true;
}
