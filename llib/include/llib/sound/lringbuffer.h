// A single-producer, single-consumer ring of elements with a data signal (set by the writer after
// writing) and a space signal (set by the reader after reading), so either side can wait for the
// other. One slot always stays free: the ring is empty when the read index equals the write index.
#pragma once

#include <llib/core/lsignal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

template <class T>
class LRingBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "the ring copies its elements as memory");

public:
    // Room for n elements (capacity n + 1). A refused allocation leaves a ring that holds nothing.
    explicit LRingBuffer(long long n)
    {
        if (n < 0) n = 0;
        m_data.reset(new (std::nothrow) T[static_cast<size_t>(n + 1)]());
        m_capacity = m_data ? n + 1 : 1;
    }
    LRingBuffer(const LRingBuffer&) = delete;
    LRingBuffer& operator=(const LRingBuffer&) = delete;

    long long GetCapacity() const { return m_capacity; }
    long long GetReadIndex() const { return m_read.load(std::memory_order_acquire); }
    long long GetWriteIndex() const { return m_write.load(std::memory_order_acquire); }

    // Elements waiting to be read.
    long long GetFill() const
    {
        long long f = GetWriteIndex() - GetReadIndex();
        return f < 0 ? f + m_capacity : f;
    }
    // Elements that can be written.
    long long GetSpace() const
    {
        long long s = GetReadIndex() - GetWriteIndex() - 1;
        return s < 0 ? s + m_capacity : s;
    }

    // Copies up to `count` elements in (at most the space) and returns how many. Does not signal.
    long long Write(const T* data, long long count)
    {
        count = std::min(count, GetSpace());
        if (count <= 0) return 0;
        long long w = m_write.load(std::memory_order_relaxed);
        long long first = std::min(count, m_capacity - w);
        std::memcpy(m_data.get() + w, data, sizeof(T) * static_cast<size_t>(first));
        if (count > first) std::memcpy(m_data.get(), data + first, sizeof(T) * static_cast<size_t>(count - first));
        m_write.store((w + count) % m_capacity, std::memory_order_release);
        return count;
    }

    // Copies up to `count` elements out (at most the fill) and returns how many. Does not signal.
    long long Read(T* data, long long count)
    {
        count = std::min(count, GetFill());
        if (count <= 0) return 0;
        long long r = m_read.load(std::memory_order_relaxed);
        long long first = std::min(count, m_capacity - r);
        std::memcpy(data, m_data.get() + r, sizeof(T) * static_cast<size_t>(first));
        if (count > first) std::memcpy(data + first, m_data.get(), sizeof(T) * static_cast<size_t>(count - first));
        m_read.store((r + count) % m_capacity, std::memory_order_release);
        return count;
    }

    // Drops up to `count` waiting elements; returns how many.
    long long Skip(long long count)
    {
        count = std::min(count, GetFill());
        if (count <= 0) return 0;
        m_read.store((m_read.load(std::memory_order_relaxed) + count) % m_capacity, std::memory_order_release);
        return count;
    }

    // Moves the read index back by up to `count` elements (at most the space), so elements already
    // read and not yet overwritten are read again; returns how many.
    long long Unread(long long count)
    {
        count = std::min(count, GetSpace());
        if (count <= 0) return 0;
        long long r = m_read.load(std::memory_order_relaxed) - count;
        if (r < 0) r += m_capacity;
        m_read.store(r, std::memory_order_release);
        return count;
    }

    // Empties the ring (read index := write index).
    void Clear() { m_read.store(GetWriteIndex(), std::memory_order_release); }

    LSignalObject& DataSignal() { return m_dataSignal; }
    LSignalObject& SpaceSignal() { return m_spaceSignal; }
    T* GetArray() { return m_data.get(); }

private:
    std::unique_ptr<T[]> m_data;
    long long m_capacity = 1;
    std::atomic<long long> m_read{0};
    std::atomic<long long> m_write{0};
    LSignalObject m_dataSignal;
    LSignalObject m_spaceSignal;
};
