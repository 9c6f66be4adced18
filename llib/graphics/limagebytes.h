// Bounded little-endian reads over an image file's bytes, shared by the image codecs: every read
// checks the end, so no file can make a codec read outside its data.
#pragma once

#include <llib/core/lprocess.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

class LImageBytes {
public:
    LImageBytes(const std::uint8_t* d, std::size_t n) : begin(d), p(d), end(d + n) {}
    std::size_t Left() const { return static_cast<std::size_t>(end - p); }
    std::size_t Pos() const { return static_cast<std::size_t>(p - begin); }
    const std::uint8_t* Here() const { return p; }
    void Seek(std::size_t pos) { p = begin + std::min(pos, static_cast<std::size_t>(end - begin)); }
    // Moves on n bytes; false (stopping at the end) when fewer are left.
    bool Skip(std::size_t n) {
        if (Left() < n) {
            p = end;
            return false;
        }
        p += n;
        return true;
    }
    bool Byte(std::uint8_t& b) {
        if (p >= end) return false;
        b = *p++;
        return true;
    }
    template <class T>
    bool U16(T& v) {
        if (Left() < 2) return false;
        v = static_cast<T>(p[0] | p[1] << 8);
        p += 2;
        return true;
    }
    bool U32(std::uint32_t& v) {
        if (Left() < 4) return false;
        v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        p += 4;
        return true;
    }
    // Big-endian forms.
    bool BE16(std::uint32_t& v) {
        if (Left() < 2) return false;
        v = static_cast<std::uint32_t>(p[0] << 8 | p[1]);
        p += 2;
        return true;
    }
    bool BE32(std::uint32_t& v) {
        if (Left() < 4) return false;
        v = static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        p += 4;
        return true;
    }
    // Copies n bytes; false (nothing read) when fewer are left.
    bool Copy(std::uint8_t* to, std::size_t n) {
        if (Left() < n) return false;
        for (std::size_t i = 0; i < n; ++i) to[i] = p[i];
        p += n;
        return true;
    }

private:
    const std::uint8_t* begin;
    const std::uint8_t* p;
    const std::uint8_t* end;
};

// Progress of a decoder over its rows: reported, with a stop test, whenever it has grown by 0.01
// or more since the last report.
class LImageRowProgress {
public:
    LImageRowProgress(LProcessInterface& pi, double rows) : process(pi), total(rows > 0 ? rows : 1) {}
    // True when a stop was asked.
    bool Row(double done) {
        const double now = done / total;
        if (now - reported < 0.01) return false;
        reported = now;
        process.SetProgress(now);
        return process.IsToStop();
    }

private:
    LProcessInterface& process;
    double total;
    double reported = 0;
};
