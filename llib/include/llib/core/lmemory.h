// The guarded allocator for large buffers and the free-memory queries behind it.
//
// Sample, pixel and file buffers are allocated through LMemoryLargeArrayNew, which refuses a request
// that would take more than half of the memory still free, so that the caller can report a clean
// failure instead of the system sliding into swap or killing the process later. Callers test the
// result for null and release a buffer with delete[].
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Requests up to this many bytes never consult the free-memory figures.
inline constexpr uint64_t kLMemoryLargeThreshold = 1000000;

// Bytes the process may still take: the smaller of (data-size limit minus the process's virtual
// size) and the available memory. An unlimited data size counts as no limit; the largest value
// when the limit cannot be read; 0 when the virtual size already exceeds the limit.
uint64_t LMemoryGetFreeHeapSize();

// (free + inactive memory) of the machine in bytes, read from /proc/meminfo; 0 when unreadable.
uint64_t LMemoryGetAvailableVirtualMemorySize();

// The process's virtual size in bytes (/proc/self/statm); 0 when unreadable.
uint64_t LMemoryGetProcessVirtualSize();

// The decision itself, separate from the figures so it can be checked exactly: a request of
// `bytes` is allowed when it is at most the threshold or at most half of `freeHeap`.
constexpr bool LMemoryLargeRequestAllowed(uint64_t bytes, uint64_t freeHeap)
{
    return bytes <= kLMemoryLargeThreshold || bytes <= freeHeap / 2;
}

// count * size in bytes; false when the product does not fit 64 bits.
constexpr bool LMemoryCheckedSize(uint64_t count, uint64_t size, uint64_t& bytes)
{
    return !__builtin_mul_overflow(count, size, &bytes);
}

// n uninitialised elements of T, or null when the request is refused (too large for the memory
// that is free, a count whose byte size overflows, or the system cannot satisfy it). Never throws.
// Release with delete[].
template <class T>
T* LMemoryLargeArrayNew(uint64_t n)
{
    uint64_t bytes = 0;
    if (!LMemoryCheckedSize(n, sizeof(T), bytes) || bytes > static_cast<uint64_t>(PTRDIFF_MAX))
        return nullptr;
    if (!LMemoryLargeRequestAllowed(bytes, bytes > kLMemoryLargeThreshold ? LMemoryGetFreeHeapSize() : 0))
        return nullptr;
    return new (std::nothrow) T[static_cast<size_t>(n)];
}
