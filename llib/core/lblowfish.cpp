/*
 * Runs the Blowfish block cipher and, on top of it, turns C strings into encrypted Base64 text and
 * back. The shared state is the tables P and S: the constructors load their initial values, SetKey
 * mixes the key into them, and the block functions only read them. Encoding and decoding need the
 * same key to be set first. Data words are loaded little-endian, unlike the cipher's usual
 * big-endian form, so the output differs from that form.
 */
#include <llib/core/lblowfish.h>

#include <llib/core/lbase64.h>
#include <llib/core/lstring.h>

#include <cstring>
#include <vector>
#include <utility>

#include "lblowfish_tables.h"

namespace {

uint32_t LoadLE(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLE(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

LBlowFish::LBlowFish()
{
    Reset();
}

LBlowFish::LBlowFish(const char* key)
{
    Reset();
    SetKey(key);
}

void LBlowFish::Reset()
{
    std::memcpy(P, lblowfish_detail::kInitialP, sizeof P);
    std::memcpy(S, lblowfish_detail::kInitialS, sizeof S);
}

void LBlowFish::SetKey(const char* key)
{
    if (key)
        SetKey(key, std::strlen(key));
}

void LBlowFish::SetKey(const void* keyBytes, size_t length)
{
    // A null or empty key leaves the tables as they were; a length of 0 would also make the modulo
    // below divide by zero.
    if (!keyBytes || length == 0)
        return;
    const unsigned char* key = static_cast<const unsigned char*>(keyBytes);
    // Starts afresh so that the result depends on this key alone, not on one set earlier.
    Reset();
    size_t k = 0;
    for (uint32_t& p : P) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            // The key repeats to fill 18 words, high byte first: "abc" gives abca, then bcab.
            // Bytes past the 72nd are not used.
            word = word << 8 | key[k];
            k = (k + 1) % length;
        }
        p ^= word;
    }
    // Each result is the input of the next call, and EncipherBlock already uses the entries
    // replaced so far, so the order, P and then S, must stay.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        EncipherBlock(left, right);
        P[i] = left;
        P[i + 1] = right;
    }
    for (auto& box : S) {
        for (int i = 0; i < 256; i += 2) {
            EncipherBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

void LBlowFish::EncipherBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= P[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= P[16];
    l ^= P[17];
    left = l;
    right = r;
}

void LBlowFish::DecipherBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    // Takes the P entries in reverse, 17 down to 0, which undoes EncipherBlock with the same F.
    for (int i = 17; i > 1; --i) {
        l ^= P[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= P[1];
    l ^= P[0];
    left = l;
    right = r;
}

void LBlowFish::Encode(void* data, unsigned long length)
{
    unsigned char* p = static_cast<unsigned char*>(data);
    // off never passes length, so the subtraction cannot wrap. A tail under 8 bytes is left as it
    // is: of 20 bytes, the last 4 do not change.
    for (unsigned long off = 0; length - off >= 8; off += 8) {
        uint32_t l = LoadLE(p + off), r = LoadLE(p + off + 4);
        EncipherBlock(l, r);
        StoreLE(p + off, l);
        StoreLE(p + off + 4, r);
    }
}

void LBlowFish::Decode(void* data, unsigned long length) const
{
    unsigned char* p = static_cast<unsigned char*>(data);
    for (unsigned long off = 0; length - off >= 8; off += 8) {
        uint32_t l = LoadLE(p + off), r = LoadLE(p + off + 4);
        DecipherBlock(l, r);
        StoreLE(p + off, l);
        StoreLE(p + off + 4, r);
    }
}

void LBlowFish::StringEncodeBase64(LStringLongTemplate<char>& out, const char* text)
{
    size_t n = text ? std::strlen(text) : 0;
    // 5 bytes of text fill one block, 8 bytes take two.
    std::vector<unsigned char> block((n / 8 + 1) * 8, 0);  // the zero after the text always goes in
    if (n) std::memcpy(block.data(), text, n);
    Encode(block.data(), (unsigned long)block.size());
    out = "";
    LBase64Encode(block.data(), (unsigned long)block.size(), out, kLBase64NoLineBreaks);
}

void LBlowFish::StringEncodeBase64(char* out, const char* text)
{
    // Takes at most 263 bytes, which with the zero make 33 blocks, or 352 Base64 characters; out
    // needs room for 353.
    char cut[264] = {};
    if (text) std::strncpy(cut, text, 263);
    LStringLongTemplate<char> encoded;
    StringEncodeBase64(encoded, cut);
    std::memcpy(out, encoded.c_str(), size_t(encoded.len) + 1);
}

void LBlowFish::StringDecodeBase64(LStringLongTemplate<char>& out, const char* text) const
{
    LSizedArray<unsigned char> bytes;
    LBase64DecodeBytes(text, text ? std::strlen(text) : 0, bytes);
    size_t whole = size_t(bytes.count) / 8 * 8;
    std::vector<unsigned char> block(whole + 1, 0);
    if (whole) std::memcpy(block.data(), bytes.data, whole);
    Decode(block.data(), (unsigned long)whole);
    const char* plain = reinterpret_cast<const char*>(block.data());
    // The padding zeros end the text; if there are none, all whole blocks count.
    size_t length = strnlen(plain, whole);
    out = "";
    out.AssignSubStringInternal(plain, length, 0, length);
}

void LBlowFish::StringDecodeBase64(char* out, const char* text) const
{
    LStringLongTemplate<char> plain;
    StringDecodeBase64(plain, text);
    size_t n = LUTF8CompleteLength(plain.c_str(), size_t(plain.len) < 259 ? size_t(plain.len) : 259);
    std::memcpy(out, plain.c_str(), n);
    out[n] = 0;
}
