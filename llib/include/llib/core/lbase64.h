// Base64 (alphabet A-Z a-z 0-9 + /, padding "=").
//
// Encoding takes 3 bytes to 4 characters, 19 groups (76 characters) to a line; unless
// kLBase64NoLineBreaks is given, CR LF follows every complete line (also the last one), and the 1 or
// 2 bytes left over give 2 or 3 characters padded with "=" unless kLBase64NoPadding is given.
// Decoding skips every character outside the alphabet (line breaks, "=", anything else).
#pragma once

#include <llib/core/larray.h>
#include <llib/core/lstring.h>

#include <cstddef>
#include <cstdint>

inline constexpr unsigned kLBase64NoPadding = 1;
inline constexpr unsigned kLBase64NoLineBreaks = 2;

// Room the encoded text needs (an upper bound, without the terminator).
uint64_t Base64EncodeGetRequiredLength(uint64_t n, unsigned flags);

// 0-63 for an alphabet character, -1 for any other.
int DecodeBase64Char(char c);

// Encodes through put(char), one character at a time; returns the number of characters put.
template <class Put>
uint64_t LBase64EncodeTo(const void* data, uint64_t n, unsigned flags, Put&& put)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!data)
        return 0;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const bool breaks = !(flags & kLBase64NoLineBreaks);
    const bool padding = !(flags & kLBase64NoPadding);
    uint64_t written = 0;
    int groupsOnLine = 0;
    uint64_t i = 0;
    for (; n - i >= 3; i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
        written += 4;
        if (breaks && ++groupsOnLine == 19) {
            put('\r');
            put('\n');
            written += 2;
            groupsOnLine = 0;
        }
    }
    const uint64_t rest = n - i;
    if (rest) {
        const uint32_t v = uint32_t(p[i]) << 16 | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        written += 2;
        if (rest == 2) {
            put(kAlphabet[(v >> 6) & 63]);
            ++written;
        }
        if (padding) {
            for (uint64_t k = rest; k < 3; ++k) {
                put('=');
                ++written;
            }
        }
    }
    return written;
}

// Into a buffer of `size` bytes: at most size - 1 characters (the rest is cut) and a terminator.
// The text is empty for null data or when the required length is 0. Returns the characters stored.
uint64_t LBase64EncodeToBuffer(const void* data, uint64_t n, char* out, uint64_t size, unsigned flags);

// Into a 260-byte buffer: at most 259 characters, cut beyond, always terminated.
template <class C>
uint64_t LBase64Encode(const void* data, unsigned long n, C* out, unsigned flags)
{
    static_assert(sizeof(C) == 1, "Base64 text is 8-bit");
    return LBase64EncodeToBuffer(data, n, reinterpret_cast<char*>(out), 260, flags);
}

// Through a writer (anything with Put(char): the fixed-length writer, the growable-string writer and
// appender). The writer is not terminated; its owner does that. Returns the characters put.
template <class W>
    requires requires(W& w) { w.Put('A'); }
uint64_t LBase64Encode(const void* data, unsigned long n, W& writer, unsigned flags)
{
    return LBase64EncodeTo(data, n, flags, [&](char c) { writer.Put(c); });
}

// Into a growable string: the target is emptied, then (for data that is not null) grown to the
// required length + 1 and written. Returns the length; 0 with an empty target when the room for
// the text cannot be had.
uint64_t LBase64Encode(const void* data, unsigned long n, LStringLongTemplate<char>& target, unsigned flags);

// Decodes up to n characters of text or up to its first NUL into out (whose count becomes the
// number of bytes produced). Every 4 alphabet characters give 3 bytes; a final 3 give 2 bytes, a
// final 2 give 1 byte, a final 1 gives nothing. Null or empty text gives an empty result, as does
// a buffer the guarded allocator refuses. Returns out.count.
uint64_t LBase64DecodeBytes(const char* text, uint64_t n, LSizedArray<unsigned char>& out);

template <class C>
uint64_t LBase64Decode(const C* text, unsigned long n, LSizedArray<unsigned char>& out)
{
    static_assert(sizeof(C) == 1, "Base64 text is 8-bit");
    return LBase64DecodeBytes(reinterpret_cast<const char*>(text), n, out);
}
