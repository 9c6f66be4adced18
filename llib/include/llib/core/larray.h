// Plain heap arrays and the growable vector.
//
// LArray knows only its buffer (its owner knows the size), LSizedArray adds the element count, and
// LVector keeps a count and a capacity and grows at least twofold. Buffers are new[] arrays; the
// "Large" setters go through LMemoryLargeArrayNew and leave the container empty when refused.
#pragma once

#include <llib/core/lmemory.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

// Whether new vector buffers start cleared. Numbers, enumerations and pointers are left as they
// come (the owner writes them before reading); records such as points are value-initialised, so a
// grown point vector reads zero beyond its old count.
template <class T>
struct LVectorClearsNewBuffers
    : std::bool_constant<!(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)> {};

namespace lcontainers_detail {

template <class T>
T* NewBuffer(uint64_t n)
{
    if (n == 0)
        return nullptr;
    if constexpr (LVectorClearsNewBuffers<T>::value)
        return new T[n]();
    else
        return new T[n];
}

template <class T>
T* NewZeroedBuffer(uint64_t n)
{
    return n == 0 ? nullptr : new T[n]();
}

// A large buffer, cleared when the element type wants cleared buffers.
template <class T>
T* NewLargeBuffer(uint64_t n)
{
    T* p = LMemoryLargeArrayNew<T>(n);
    if constexpr (LVectorClearsNewBuffers<T>::value && std::is_trivially_copyable_v<T>) {
        if (p)
            std::fill(p, p + n, T());
    }
    return p;
}

}  // namespace lcontainers_detail

template <class T>
class LArray {
public:
    T* data = nullptr;

    LArray() = default;
    explicit LArray(uint64_t n) { SetArrayCapacity(n); }
    ~LArray() { delete[] data; }
    LArray(const LArray&) = delete;
    LArray& operator=(const LArray&) = delete;
    LArray(LArray&& o) noexcept : data(std::exchange(o.data, nullptr)) {}
    LArray& operator=(LArray&& o) noexcept
    {
        if (this != &o) {
            delete[] data;
            data = std::exchange(o.data, nullptr);
        }
        return *this;
    }

    // Frees the old buffer and allocates n elements; contents are not kept.
    void SetArrayCapacity(uint64_t n)
    {
        delete[] data;
        data = nullptr;
        data = n ? new T[n] : nullptr;
    }
    // The same through the guarded allocator; returns false (and holds no buffer) when refused.
    bool SetArrayCapacityLarge(uint64_t n)
    {
        delete[] data;
        data = LMemoryLargeArrayNew<T>(n);
        return data != nullptr;
    }
    void Free()
    {
        delete[] data;
        data = nullptr;
    }
    // Hands the buffer to the caller (who releases it with delete[]).
    T* Detach() { return std::exchange(data, nullptr); }

    T& operator[](uint64_t i) { return data[i]; }
    const T& operator[](uint64_t i) const { return data[i]; }
    explicit operator bool() const { return data != nullptr; }
};

template <class T>
class LSizedArray {
public:
    T* data = nullptr;
    uint64_t count = 0;

    LSizedArray() = default;
    ~LSizedArray() { delete[] data; }
    LSizedArray(const LSizedArray& o) { CopyFrom(o); }
    LSizedArray& operator=(const LSizedArray& o)
    {
        if (this != &o) {
            Free();
            CopyFrom(o);
        }
        return *this;
    }
    LSizedArray(LSizedArray&& o) noexcept
        : data(std::exchange(o.data, nullptr)), count(std::exchange(o.count, 0)) {}
    LSizedArray& operator=(LSizedArray&& o) noexcept
    {
        if (this != &o) {
            delete[] data;
            data = std::exchange(o.data, nullptr);
            count = std::exchange(o.count, 0);
        }
        return *this;
    }

    // Frees the old buffer and allocates n elements (contents not kept); the count becomes n.
    void SetArrayCapacity(uint64_t n)
    {
        Free();
        data = n ? new T[n] : nullptr;
        count = n;
    }
    // The same through the guarded allocator. When refused the array is empty (no buffer, count 0)
    // and the result is false.
    bool SetArrayCapacityLarge(uint64_t n)
    {
        Free();
        data = LMemoryLargeArrayNew<T>(n);
        count = data ? n : 0;
        return data != nullptr;
    }
    void Free()
    {
        delete[] data;
        data = nullptr;
        count = 0;
    }

    T& operator[](uint64_t i) { return data[i]; }
    const T& operator[](uint64_t i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

private:
    void CopyFrom(const LSizedArray& o)
    {
        if (o.data && o.count) {
            data = new T[o.count];
            std::copy(o.data, o.data + o.count, data);
            count = o.count;
        }
    }
};

template <class T>
class LVector {
public:
    T* data = nullptr;
    uint64_t count = 0;
    uint64_t capacity = 0;

    LVector() = default;
    ~LVector() { delete[] data; }
    LVector(const LVector& o) { CopyFrom(o); }
    LVector& operator=(const LVector& o)
    {
        if (this != &o) {
            Free();
            CopyFrom(o);
        }
        return *this;
    }
    LVector(LVector&& o) noexcept
        : data(std::exchange(o.data, nullptr)),
          count(std::exchange(o.count, 0)),
          capacity(std::exchange(o.capacity, 0)) {}
    LVector& operator=(LVector&& o) noexcept
    {
        if (this != &o) {
            delete[] data;
            data = std::exchange(o.data, nullptr);
            count = std::exchange(o.count, 0);
            capacity = std::exchange(o.capacity, 0);
        }
        return *this;
    }

    // Exactly n elements of room, keeping the first min(count, n); no buffer for 0.
    void SetArrayCapacity(uint64_t n)
    {
        if (n == capacity)
            return;
        T* fresh = lcontainers_detail::NewBuffer<T>(n);
        Replace(fresh, n);
    }

    // Exactly n zero-filled elements of room, nothing kept, count 0.
    void SetArrayCapacityNoCopy(uint64_t n)
    {
        if (n == capacity)
            return;
        T* fresh = lcontainers_detail::NewZeroedBuffer<T>(n);
        delete[] data;
        data = fresh;
        capacity = n;
        count = 0;
    }

    // Sets the count, growing to at least twice the capacity when it does not fit.
    void SetSize(uint64_t n)
    {
        if (n == count)
            return;
        if (n > capacity)
            SetArrayCapacity(std::max(n, Doubled(capacity)));
        count = n;
    }

    // As SetArrayCapacity through the guarded allocator. When refused the vector ends with no
    // buffer, count 0 and capacity 0 (its old contents freed); the result says whether it holds
    // the room asked for.
    bool SetArrayCapacityLarge(uint64_t n)
    {
        if (n == capacity)
            return n == 0 || data != nullptr;
        if (n == 0) {
            Free();
            return true;
        }
        T* fresh = lcontainers_detail::NewLargeBuffer<T>(n);
        if (!fresh) {
            Free();
            return false;
        }
        Replace(fresh, n);
        return true;
    }

    // As SetSize through SetArrayCapacityLarge; false (and count 0) when the room was refused.
    bool SetSizeLarge(uint64_t n)
    {
        if (n == count)
            return true;
        if (n > capacity && !SetArrayCapacityLarge(std::max(n, Doubled(capacity)))) {
            count = 0;
            return false;
        }
        count = n;
        return true;
    }

    // Appends one element (the count grows by one, with the usual growth). The value may be one
    // of this vector's own elements: it is taken before the buffer can move.
    T& Add(const T& value)
    {
        if (count < capacity) {
            data[count] = value;
            ++count;
        } else {
            T copy(value);
            SetSize(count + 1);
            data[count - 1] = std::move(copy);
        }
        return data[count - 1];
    }
    T& Add(T&& value)
    {
        if (count < capacity) {
            data[count] = std::move(value);
            ++count;
        } else {
            T taken(std::move(value));
            SetSize(count + 1);
            data[count - 1] = std::move(taken);
        }
        return data[count - 1];
    }

    // Count 0; the buffer stays.
    void Empty() { count = 0; }
    // No buffer, count 0, capacity 0.
    void Free()
    {
        delete[] data;
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    T& operator[](uint64_t i) { return data[i]; }
    const T& operator[](uint64_t i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

private:
    static uint64_t Doubled(uint64_t c)
    {
        return c > std::numeric_limits<uint64_t>::max() / 2 ? std::numeric_limits<uint64_t>::max() : 2 * c;
    }

    // Installs a buffer of n elements, moving over what fits.
    void Replace(T* fresh, uint64_t n)
    {
        uint64_t keep = std::min(count, n);
        if (fresh && data)
            std::move(data, data + keep, fresh);
        delete[] data;
        data = fresh;
        capacity = n;
        count = keep;
    }

    void CopyFrom(const LVector& o)
    {
        if (o.capacity) {
            data = lcontainers_detail::NewBuffer<T>(o.capacity);
            std::copy(o.data, o.data + o.count, data);
            capacity = o.capacity;
            count = o.count;
        }
    }
};
