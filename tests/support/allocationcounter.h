// Counts heap allocations of the whole test program while a counter is armed, to show that audio
// paths do not allocate per read. Include from one source file of a test program only: it
// replaces the global operator new.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloctest {
inline std::atomic<bool> armed{false};
inline std::atomic<long> count{0};

// Counts the allocations made while it lives.
struct Scope {
    Scope()
    {
        count = 0;
        armed = true;
    }
    ~Scope() { armed = false; }
    long Allocations() const { return count.load(); }
};
}  // namespace alloctest

// The replacements pair malloc with free throughout; gcc cannot see that across inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n)
{
    if (alloctest::armed.load(std::memory_order_relaxed)) alloctest::count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    if (alloctest::armed.load(std::memory_order_relaxed)) alloctest::count.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
