// The Blowfish block cipher (16 rounds, 64-bit blocks, electronic code book).
//
// Each 8-byte block is taken as two 32-bit halves in little-endian byte order, the first four bytes
// being the left half. Stored enciphered settings depend on this order, so it is not the big-endian
// order in which the cipher's published test vectors are written: such a vector matches after
// reversing each 4-byte half.
#pragma once

#include <cstddef>
#include <cstdint>

template <class T>
class LStringLongTemplate;

class LBlowFish {
public:
    uint32_t P[18];
    uint32_t S[4][256];

    // The initial tables (the hexadecimal digits of pi), as before any key.
    LBlowFish();
    explicit LBlowFish(const char* key);

    // Key schedule from a zero-terminated key. An empty (or null) key changes nothing.
    void SetKey(const char* key);
    // The same from key bytes that may hold zeros (at most 72 are used, cyclically).
    void SetKey(const void* key, size_t length);

    // Encipher or decipher in place, 8 bytes at a time from the start. Only whole blocks are
    // touched: a trailing part shorter than 8 bytes is left as it is and nothing beyond `length`
    // is read or written. Callers pad their data to a multiple of 8.
    void Encode(void* data, unsigned long length);
    void Decode(void* data, unsigned long length) const;

    // Text as enciphered Base64: the UTF-8 text and at least one zero byte, padded with zeros to a
    // multiple of 8, enciphered block by block and written as Base64 without line breaks (an empty
    // text gives one block). The fixed form takes at most 263 bytes of the text and needs room for
    // 353 characters.
    void StringEncodeBase64(LStringLongTemplate<char>& out, const char* text);
    void StringEncodeBase64(char* out, const char* text);
    // The reverse: whole 8-byte blocks are deciphered (a trailing part block of damaged input is
    // dropped) and the text ends at the first zero byte. The fixed form keeps at most 259 bytes,
    // never half a UTF-8 character.
    void StringDecodeBase64(LStringLongTemplate<char>& out, const char* text) const;
    void StringDecodeBase64(char* out, const char* text) const;

    void EncipherBlock(uint32_t& left, uint32_t& right) const;
    void DecipherBlock(uint32_t& left, uint32_t& right) const;

private:
    void Reset();
    uint32_t F(uint32_t x) const
    {
        return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
    }
};
