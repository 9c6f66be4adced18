// The library's one ring for audio: a single-producer, single-consumer ring of elements with a data
// signal (set by the writer after writing) and a space signal (set by the reader after reading), so
// either side can wait for the other. One slot always stays free: the ring is empty when the read
// index equals the write index.
//
// Real-time code: storage is allocated once, in the constructor; no operation allocates, takes a
// lock or waits, except WriteDroppingOldest, which may spin on the writer's side (never the
// reader's) for the reader to finish the block it is copying.
//
// Positions are 64-bit counts of elements that only grow (the slot is the count modulo the
// capacity), so "who moved first" is always decidable. The writer alone moves the write position.
// The read position moves forward by compare-and-swap, so besides the reader (Read, Skip) any
// thread may drop what is waiting (Clear) and the writer may drop the oldest elements to make room
// (WriteDroppingOldest). The reader claims a block before copying it and publishes where the block
// starts, and the writer never writes over a claimed block, so a copy is never torn.
#pragma once

#include <llib/core/lsignal.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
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
    // Slots (0 .. capacity - 1) of the two positions.
    long long GetReadIndex() const { return Slot(m_read.load(std::memory_order_acquire)); }
    long long GetWriteIndex() const { return Slot(m_write.load(std::memory_order_acquire)); }

    // Elements waiting to be read.
    long long GetFill() const
    {
        const long long r = m_read.load(std::memory_order_acquire);
        return std::clamp(m_write.load(std::memory_order_acquire) - r, 0LL, m_capacity - 1);
    }
    // Elements that can be written: the free slots less any the reader is still copying out of.
    long long GetSpace() const
    {
        // The read position first: a reader that has claimed a block has published its start
        // before moving the read position past it.
        const long long r = m_read.load(std::memory_order_seq_cst);
        const long long busy = m_copying.load(std::memory_order_seq_cst);
        const long long w = m_write.load(std::memory_order_relaxed);
        return std::clamp(std::min(r, busy) + m_capacity - 1 - w, 0LL, m_capacity - 1 - std::max(0LL, w - r));
    }

    // Writer. Copies up to `count` elements in (at most the space) and returns how many. Does not
    // signal.
    long long Write(const T* data, long long count)
    {
        count = std::min(count, GetSpace());
        if (count <= 0) return 0;
        Publish(data, count);
        return count;
    }

    // Writer. Stores all `count` elements, first dropping the oldest waiting ones when they do not
    // fit: as many as `count`, or all there are when fewer wait. More than the ring can ever hold is
    // not stored at all (0 is returned); otherwise `count`.
    long long WriteDroppingOldest(const T* data, long long count)
    {
        if (count <= 0 || count > m_capacity - 1) return 0;
        for (;;) {
            long long r = m_read.load(std::memory_order_acquire);
            const long long stored = std::max(0LL, m_write.load(std::memory_order_relaxed) - r);
            if (m_capacity - 1 - stored >= count) break;
            const long long drop = std::min(count, stored);
            if (m_read.compare_exchange_weak(r, r + drop, std::memory_order_seq_cst)) break;
        }
        // Only a block the reader claimed before the drop can still stand in the way, and the
        // reader finishes copying it without waiting for anything.
        while (GetSpace() < count) std::this_thread::yield();
        Publish(data, count);
        return count;
    }

    // Writer. Keeps only the `keep` oldest waiting elements (nothing changes when fewer wait).
    // Meant for a reader that is not reading at the same time (its owner serialises the two).
    void DropNewest(long long keep)
    {
        const long long r = m_read.load(std::memory_order_acquire);
        const long long w = m_write.load(std::memory_order_relaxed);
        if (keep < 0) keep = 0;
        if (w - r > keep) m_write.store(r + keep, std::memory_order_release);
    }

    // Reader. Copies up to `count` elements out (at most the fill) and returns how many. Does not
    // signal.
    long long Read(T* data, long long count) { return Take(data, count, false); }

    // Reader. Copies exactly `count` elements out when that many wait and returns count; otherwise
    // takes nothing and returns 0.
    long long ReadWhole(T* data, long long count) { return Take(data, count, true); }

    // Reader. Drops up to `count` waiting elements; returns how many.
    long long Skip(long long count)
    {
        for (;;) {
            long long r = m_read.load(std::memory_order_acquire);
            const long long n = std::min(count, std::max(0LL, m_write.load(std::memory_order_acquire) - r));
            if (n <= 0) return 0;
            if (m_read.compare_exchange_weak(r, r + n, std::memory_order_seq_cst)) return n;
        }
    }

    // Reader. Drops the oldest waiting elements for which `drop` holds, stopping at the first for
    // which it does not, up to `count` of them and in whole groups of `unit` (a frame of
    // channels); returns how many. The elements looked at are claimed as a read claims its block,
    // so a writer dropping the oldest to make room never writes over them meanwhile; when the
    // read position moved meanwhile (a clear, a drop for room), nothing is dropped.
    template <class Drop>
    long long SkipWhile(long long count, long long unit, Drop drop)
    {
        if (unit <= 0) return 0;
        long long r = m_read.load(std::memory_order_acquire);
        m_copying.store(r, std::memory_order_seq_cst);
        if (m_read.load(std::memory_order_seq_cst) != r) {
            m_copying.store(kIdle, std::memory_order_release);
            return 0;
        }
        const long long n = std::min(count, std::max(0LL, m_write.load(std::memory_order_acquire) - r));
        long long k = 0;
        while (k < n && drop(m_data[static_cast<size_t>(Slot(r + k))])) ++k;
        k -= k % unit;
        const bool moved = k > 0 && m_read.compare_exchange_strong(r, r + k, std::memory_order_seq_cst);
        m_copying.store(kIdle, std::memory_order_release);
        return moved ? k : 0;
    }

    // Reader. Moves the read position back by up to `count` elements (at most the space), so
    // elements already read and not yet overwritten are read again; returns how many. The writer
    // must not be writing at the same time (the owner serialises the two): it may already have
    // counted the room given back.
    long long Unread(long long count)
    {
        count = std::min(count, GetSpace());
        if (count <= 0) return 0;
        m_read.fetch_sub(count, std::memory_order_seq_cst);
        return count;
    }

    // Any thread. Empties the ring (read position := write position).
    void Clear()
    {
        long long r = m_read.load(std::memory_order_acquire);
        for (;;) {
            const long long w = m_write.load(std::memory_order_acquire);
            if (r >= w || m_read.compare_exchange_weak(r, w, std::memory_order_seq_cst)) return;
        }
    }

    // Neither side active (not real-time safe to call concurrently): both positions back to 0.
    void Reset()
    {
        m_read.store(0, std::memory_order_relaxed);
        m_write.store(0, std::memory_order_relaxed);
        m_copying.store(kIdle, std::memory_order_release);
    }

    LSignalObject& DataSignal() { return m_dataSignal; }
    LSignalObject& SpaceSignal() { return m_spaceSignal; }
    T* GetArray() { return m_data.get(); }

private:
    static constexpr long long kIdle = LLONG_MAX;

    long long Slot(long long position) const
    {
        const long long s = position % m_capacity;
        return s < 0 ? s + m_capacity : s;
    }

    void Publish(const T* data, long long count)
    {
        const long long w = m_write.load(std::memory_order_relaxed);
        const long long at = Slot(w);
        const long long first = std::min(count, m_capacity - at);
        std::memcpy(m_data.get() + at, data, sizeof(T) * static_cast<size_t>(first));
        if (count > first) std::memcpy(m_data.get(), data + first, sizeof(T) * static_cast<size_t>(count - first));
        m_write.store(w + count, std::memory_order_release);
    }

    long long Take(T* data, long long count, bool whole)
    {
        for (;;) {
            long long r = m_read.load(std::memory_order_acquire);
            const long long fill = std::max(0LL, m_write.load(std::memory_order_acquire) - r);
            if (whole && fill < count) return 0;
            const long long n = std::min(count, fill);
            if (n <= 0) return 0;
            // Claim the block: its start is published before the read position passes it, so a
            // writer that sees the new read position also sees the block it must leave alone.
            m_copying.store(r, std::memory_order_seq_cst);
            if (!m_read.compare_exchange_weak(r, r + n, std::memory_order_seq_cst)) {
                m_copying.store(kIdle, std::memory_order_release);  // cleared or dropped meanwhile: again
                continue;
            }
            const long long at = Slot(r);
            const long long first = std::min(n, m_capacity - at);
            std::memcpy(data, m_data.get() + at, sizeof(T) * static_cast<size_t>(first));
            if (n > first) std::memcpy(data + first, m_data.get(), sizeof(T) * static_cast<size_t>(n - first));
            m_copying.store(kIdle, std::memory_order_release);
            return n;
        }
    }

    std::unique_ptr<T[]> m_data;
    long long m_capacity = 1;
    std::atomic<long long> m_read{0};
    std::atomic<long long> m_write{0};
    // Start of the block the reader is copying, kIdle between reads.
    std::atomic<long long> m_copying{kIdle};
    LSignalObject m_dataSignal;
    LSignalObject m_spaceSignal;
};
