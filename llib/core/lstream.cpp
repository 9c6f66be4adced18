#include <llib/core/lstream.h>

#include <cstring>

uint64_t LOutputStreamByteArrayBase::WriteBase(const void* bytes, uint64_t n)
{
    if (!bytes)
        return 0;
    uint64_t end = 0;
    if (__builtin_add_overflow(position, n, &end))
        return 0;
    if (end > capacity) {
        // Half again (rounded down), or exactly what this write needs when that is more.
        uint64_t grown = capacity + capacity / 2;
        if (grown < capacity)
            grown = UINT64_MAX;
        uint64_t size = grown > end ? grown : end;
        unsigned char* fresh = LMemoryLargeArrayNew<unsigned char>(size);
        if (!fresh)
            return 0;
        if (target.data && target.count)
            std::memcpy(fresh, target.data, target.count);
        delete[] target.data;
        target.data = fresh;
        capacity = size;
    }
    if (!target.data)
        return 0;
    // A position beyond the length (set directly) leaves a gap: fill it so that no stale heap
    // bytes end up in the output.
    if (position > target.count)
        std::memset(target.data + target.count, 0, position - target.count);
    if (n)
        std::memcpy(target.data + position, bytes, n);
    position = end;
    if (target.count < position)
        target.count = position;
    return n;
}

bool LOutputStreamByteArrayBase::SetPosition(uint64_t pos)
{
    if (pos > target.count)
        return false;
    position = pos;
    return true;
}
