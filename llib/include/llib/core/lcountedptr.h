// Intrusive counted pointer: the pointee carries a signed 32-bit atomic reference count, so that
// holders on different threads may copy and drop it; the last one to drop it deletes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// Base that gives a type its reference count (the member LCountedPtr works on).
struct LCountedObject {
    std::atomic<int32_t> refCount{0};

    LCountedObject() = default;
    // A copy is a new object: it starts unshared.
    LCountedObject(const LCountedObject&) : refCount(0) {}
    LCountedObject& operator=(const LCountedObject&) { return *this; }
};

template <class T>
class LCountedPtr {
public:
    LCountedPtr() = default;
    // Holds p and adds one reference to it (a new object goes from 0 to 1).
    explicit LCountedPtr(T* p) : p_(p) { Acquire(); }
    LCountedPtr(const LCountedPtr& o) : p_(o.p_) { Acquire(); }
    LCountedPtr(LCountedPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~LCountedPtr() { reset(); }

    LCountedPtr& operator=(const LCountedPtr& o)
    {
        if (p_ != o.p_) {
            LCountedPtr keep(o);
            swap(keep);
        }
        return *this;
    }
    LCountedPtr& operator=(LCountedPtr&& o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }

    // Drops this holder's reference: the count falls atomically (full barrier); at 0 the pointee
    // is destroyed and freed. The pointer is null afterwards in every case.
    void reset()
    {
        T* p = std::exchange(p_, nullptr);
        if (p && p->refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete p;
    }
    // Drops the old pointee and holds p instead.
    void reset(T* p)
    {
        LCountedPtr fresh(p);
        swap(fresh);
    }

    void swap(LCountedPtr& o) noexcept { std::swap(p_, o.p_); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const LCountedPtr& o) const { return p_ == o.p_; }

private:
    void Acquire()
    {
        if (p_)
            p_->refCount.fetch_add(1, std::memory_order_seq_cst);
    }

    T* p_ = nullptr;
};
