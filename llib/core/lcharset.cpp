/*
 * Converts terminated text between UTF-8, UTF-16 and wide characters, and measures, cuts and
 * checks UTF-8. The copy functions share one pattern: decode a character, encode it for the
 * target, and write it only if it fits whole before the terminator. Their limits count elements of
 * the output, terminator included. Malformed UTF-8 ends a conversion at the bad sequence, while
 * misplaced UTF-16 surrogates and wide values beyond U+10FFFF turn into U+FFFD and the conversion
 * goes on, with LCHARSET_ILLEGAL as the result unless the room runs out.
 */
#include <llib/core/lcharset.h>

#include <cstdint>
#include <cstring>

#include <llib/core/lstring.h>

namespace {

using u8 = unsigned char;

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Length of a UTF-8 character as its lead byte announces it.
inline size_t LeadLength(u8 c)
{
    // A stray continuation byte counts as a character of its own, so a walk over malformed text
    // still moves on.
    if (c < 0xC0) return 1;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    if (c < 0xF8) return 4;
    if (c < 0xFC) return 5;
    return 6;
}

// Steps over one character without checking its continuation bytes. A terminator inside the
// sequence ends the step there, so measuring never reads past the end of a cut text.
inline const u8* NextChar(const u8* p)
{
    size_t n = LeadLength(*p);
    ++p;
    for (size_t i = 1; i < n && *p; ++i) ++p;
    return p;
}

// Decodes one character by the strict reference rules. Returns its length in bytes, or 0 when the
// sequence is illegal. Bytes are examined in order and the first one out of range stops the test,
// so a terminator inside the sequence is never stepped over.
size_t DecodeUTF8(const u8* p, uint32_t* value)
{
    // By sequence length, the sum of the marker bits that the shift-and-add loop below leaves in
    // the value. C3 A9 adds up to 0x3169, and less 0x3080 that is 0xE9.
    static const uint32_t kOffsets[4] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u};
    const u8 lead = p[0];
    if (lead < 0x80) {
        *value = lead;
        return 1;
    }
    // Stray continuation bytes, the overlong two-byte leads C0/C1, and leads of sequences that
    // would go beyond U+10FFFF (F5..FF, including the five- and six-byte forms) are illegal.
    if (lead < 0xC2 || lead > 0xF4) return 0;
    const size_t n = LeadLength(lead);
    for (size_t i = 1; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    // For these four leads the second byte has a narrower range than the 80..BF tested above.
    switch (lead) {
    case 0xE0: if (p[1] < 0xA0) return 0; break;  // overlong three-byte form
    case 0xED: if (p[1] > 0x9F) return 0; break;  // UTF-16 surrogates
    case 0xF0: if (p[1] < 0x90) return 0; break;  // overlong four-byte form
    case 0xF4: if (p[1] > 0x8F) return 0; break;  // beyond U+10FFFF
    default: break;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 6) + p[i];
    v -= kOffsets[n - 1];
    if ((v >= 0xD800 && v <= 0xDFFF) || v > kMaxCodePoint) v = kReplacement;
    *value = v;
    return n;
}

// Encodes one value as UTF-8 into buf (4 bytes); values beyond U+10FFFF become U+FFFD.
size_t EncodeUTF8(uint32_t v, u8* buf, bool* replaced)
{
    if (v > kMaxCodePoint) {
        v = kReplacement;
        *replaced = true;
    }
    if (v < 0x80) {
        buf[0] = u8(v);
        return 1;
    }
    if (v < 0x800) {
        buf[0] = u8(0xC0 | (v >> 6));
        buf[1] = u8(0x80 | (v & 0x3F));
        return 2;
    }
    // Tested before the three-byte form, which takes all that is left: U+20AC gives E2 82 AC.
    if (v >= 0x10000) {
        buf[0] = u8(0xF0 | (v >> 18));
        buf[1] = u8(0x80 | ((v >> 12) & 0x3F));
        buf[2] = u8(0x80 | ((v >> 6) & 0x3F));
        buf[3] = u8(0x80 | (v & 0x3F));
        return 4;
    }
    buf[0] = u8(0xE0 | (v >> 12));
    buf[1] = u8(0x80 | ((v >> 6) & 0x3F));
    buf[2] = u8(0x80 | (v & 0x3F));
    return 3;
}

// Decodes one UTF-16 character. Returns the units it takes (1 or 2), or 0 when a high surrogate is
// followed by the terminator. A surrogate that is not half of a proper pair becomes U+FFFD and takes
// one unit only, so the unit after it is not swallowed into a made-up character.
size_t DecodeUTF16(const unsigned short* p, uint32_t* value, bool* replaced)
{
    const uint32_t u = p[0];
    if (u < 0xD800 || u > 0xDFFF) {
        *value = u;
        return 1;
    }
    if (u <= 0xDBFF) {
        const uint32_t w = p[1];
        if (w == 0) return 0;
        // Each half carries ten bits: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000, which is
        // U+1F600.
        if (w >= 0xDC00 && w <= 0xDFFF) {
            *value = ((u - 0xD800) << 10) + (w - 0xDC00) + 0x10000;
            return 2;
        }
    }
    *value = kReplacement;
    *replaced = true;
    return 1;
}

// Encodes one value as UTF-16 into buf (2 units); values beyond U+10FFFF become U+FFFD.
size_t EncodeUTF16(uint32_t v, unsigned short* buf, bool* replaced)
{
    if (v > kMaxCodePoint) {
        v = kReplacement;
        *replaced = true;
    }
    if (v < 0x10000) {
        buf[0] = static_cast<unsigned short>(v);
        return 1;
    }
    buf[0] = static_cast<unsigned short>(0xD800 + ((v - 0x10000) >> 10));
    // The low ten bits need no subtraction of 0x10000, since that is a multiple of 0x400.
    buf[1] = static_cast<unsigned short>(0xDC00 + (v & 0x3FF));
    return 2;
}

// Turns null into empty text, so that the walks below find a terminator without a test of their
// own.
template <typename T>
inline const T* OrEmpty(const T* text)
{
    static const T kEmpty[1] = {0};
    return text ? text : kEmpty;
}

inline int Finish(bool full, bool illegal)
{
    // A full buffer outranks replaced characters, as it means that the end of the text is missing.
    if (full) return LCHARSET_FULL;
    return illegal ? LCHARSET_ILLEGAL : LCHARSET_OK;
}

}  // namespace

size_t LEncodeUTF8(uint32_t value, char* out)
{
    bool replaced = false;
    return EncodeUTF8(value, reinterpret_cast<u8*>(out), &replaced);
}

void LAppendUTF8(LStringLongTemplate<char>& out, uint32_t value)
{
    char b[4];
    out.Append(b, LEncodeUTF8(value, b));
}

// Counts characters by their lead bytes alone, so malformed text is measured, not refused; é is
// one character though it takes two bytes.
size_t utf8strlen(const char* text)
{
    const u8* p = reinterpret_cast<const u8*>(OrEmpty(text));
    size_t count = 0;
    while (*p) {
        p = NextChar(p);
        ++count;
    }
    return count;
}

// Walks n characters from the start and stops at the terminator, so an index past the end gives
// the length in bytes. For "éx" index 1 gives 2.
size_t LCharsetsUTF8CharIndexToByteIndex(const char* text, size_t n)
{
    const u8* start = reinterpret_cast<const u8*>(OrEmpty(text));
    const u8* p = start;
    for (size_t i = 0; i < n && *p; ++i) p = NextChar(p);
    return size_t(p - start);
}

// Copies whole characters only. With size 4, "aé€" has room for 3 bytes: a and é fill them, and €
// would bring the total to 6, so it is left out. memmove allows out and text to overlap, for
// instance to cut a text in place.
size_t utf8strlcpy(char* out, const char* text, size_t size)
{
    text = OrEmpty(text);
    const size_t len = strlen(text);
    if (len < size) {
        memmove(out, text, len + 1);
        return len;
    }
    // Must come before size - 1 is used, which would wrap around for 0.
    if (size == 0) return 0;
    // The text is longer than size - 1 bytes, so the terminator lies beyond the room and the walk
    // below always ends on a character that does not fit.
    const u8* p = reinterpret_cast<const u8*>(text);
    size_t kept = 0;
    for (;;) {
        const size_t n = size_t(NextChar(p + kept) - (p + kept));
        if (kept + n > size - 1) break;
        kept += n;
    }
    memmove(out, text, kept);
    out[kept] = 0;
    return kept ? kept + 1 : 0;
}

// Goes by n and not by a terminator, so a zero byte passes as an ordinary character.
bool LIsValidUTF8Bytes(const char* bytes, size_t n)
{
    const u8* p = reinterpret_cast<const u8*>(bytes);
    size_t i = 0;
    while (i < n) {
        const u8 c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t v;
        if (c >= 0xC2 && c <= 0xDF) extra = 1, v = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2, v = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3, v = c & 0x07;
        else return false;
        // The sequence needs extra + 1 bytes: E2 82 at the end has 2 left with extra at 2 and
        // fails, before anything past n is read.
        if (n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            v = (v << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF.
        if ((extra == 2 && v < 0x800) || (extra == 3 && v < 0x10000) || (v >= 0xD800 && v <= 0xDFFF) ||
            v > 0x10FFFF)
            return false;
        i += 1 + extra;
    }
    return true;
}

// Looks at the shape of the sequences only: forms of five and six bytes pass here, though
// DecodeUTF8 refuses them.
bool LIsValidUTF8(const char* text)
{
    const u8* p = reinterpret_cast<const u8*>(OrEmpty(text));
    while (*p) {
        const u8 c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        if (c >= 0xC0 && c <= 0xDF) {
            if (p[1] < 0x80 || p[1] > 0xBF) return false;
            p += 2;
            continue;
        }
        size_t extra;
        if (c >= 0xE0 && c <= 0xEF) extra = 2;
        else if (c >= 0xF0 && c <= 0xF7) extra = 3;
        else if (c >= 0xF8 && c <= 0xFB) extra = 4;
        else if (c >= 0xFC && c <= 0xFD) extra = 5;
        else return false;  // stray continuation byte, FE or FF
        u8 all = 0xFF;
        for (size_t i = 1; i <= extra; ++i) {
            // Leaves at a terminator before any byte after it is read.
            if (p[i] == 0) return false;
            all &= p[i];
        }
        if (all < 0x80 || all > 0xBF) return false;
        p += 1 + extra;
    }
    return true;
}

// Converts up to the first illegal sequence or until limit - 1 characters are written; what was
// converted by then stays in out, terminated.
int LCopyUTF32FromUTF8Native(wchar_t* out, const char* text, size_t limit)
{
    const u8* p = reinterpret_cast<const u8*>(OrEmpty(text));
    // With no room at all nothing is written, not even the terminator, and only empty text counts
    // as converted.
    if (limit == 0) return *p ? LCHARSET_FULL : LCHARSET_OK;
    size_t w = 0;
    int result = LCHARSET_OK;
    while (*p) {
        if (w == limit - 1) {
            result = LCHARSET_FULL;
            break;
        }
        uint32_t v;
        const size_t n = DecodeUTF8(p, &v);
        if (n == 0) {
            result = LCHARSET_ILLEGAL;
            break;
        }
        out[w++] = static_cast<wchar_t>(v);
        p += n;
    }
    out[w] = 0;
    return result;
}

int LCopyUTF8FromUTF32Native(char* out, const wchar_t* text, size_t limit)
{
    const wchar_t* t = OrEmpty(text);
    if (limit == 0) return *t ? LCHARSET_FULL : LCHARSET_OK;
    size_t w = 0;
    bool full = false, replaced = false;
    for (; *t; ++t) {
        u8 buf[4];
        const size_t n = EncodeUTF8(static_cast<uint32_t>(*t), buf, &replaced);
        // w never exceeds limit - 1, so this cannot wrap, and the terminator keeps its place. With
        // limit 3, é fits with its two bytes and € with three does not.
        if (limit - 1 - w < n) {
            full = true;
            break;
        }
        memcpy(out + w, buf, n);
        w += n;
    }
    out[w] = 0;
    return Finish(full, replaced);
}

int LCopyUTF8FromUTF32(char* out, const wchar_t* text, size_t limit)
{
    return LCopyUTF8FromUTF32Native(out, text, limit);
}

int LCopyUnicodeFromUTF32(unsigned short* out, const wchar_t* text, size_t limit)
{
    const wchar_t* t = OrEmpty(text);
    if (limit == 0) return *t ? LCHARSET_FULL : LCHARSET_OK;
    size_t w = 0;
    bool full = false, replaced = false;
    for (; *t; ++t) {
        unsigned short buf[2];
        const size_t n = EncodeUTF16(static_cast<uint32_t>(*t), buf, &replaced);
        // A value beyond U+FFFF needs two units, so with one place left the copy ends rather than
        // leave half a pair.
        if (limit - 1 - w < n) {
            full = true;
            break;
        }
        for (size_t i = 0; i < n; ++i) out[w++] = buf[i];
    }
    out[w] = 0;
    return Finish(full, replaced);
}

int LCopyUTF32FromUnicode(wchar_t* out, const unsigned short* text, size_t limit)
{
    const unsigned short* p = OrEmpty(text);
    if (limit == 0) return *p ? LCHARSET_FULL : LCHARSET_OK;
    size_t w = 0;
    bool full = false, illegal = false;
    while (*p) {
        if (w == limit - 1) {
            full = true;
            break;
        }
        uint32_t v;
        const size_t n = DecodeUTF16(p, &v, &illegal);
        if (n == 0) {  // pair cut by the terminator
            // Unlike other misplaced halves, this one is dropped with no U+FFFD written; it is the
            // last unit, so nothing after it is lost.
            illegal = true;
            break;
        }
        out[w++] = static_cast<wchar_t>(v);
        p += n;
    }
    out[w] = 0;
    return Finish(full, illegal);
}

int LCopyUnicodeFromUTF8(unsigned short* out, const char* text, size_t limit)
{
    const u8* p = reinterpret_cast<const u8*>(OrEmpty(text));
    if (limit == 0) return *p ? LCHARSET_FULL : LCHARSET_OK;
    size_t w = 0;
    // EncodeUTF16 sets this only for values beyond U+10FFFF, which DecodeUTF8 does not return.
    bool unused = false;
    int result = LCHARSET_OK;
    while (*p) {
        if (w == limit - 1) {
            result = LCHARSET_FULL;
            break;
        }
        uint32_t v;
        const size_t n = DecodeUTF8(p, &v);
        if (n == 0) {
            result = LCHARSET_ILLEGAL;
            break;
        }
        unsigned short buf[2];
        const size_t units = EncodeUTF16(v, buf, &unused);
        if (limit - 1 - w < units) {
            result = LCHARSET_FULL;
            break;
        }
        for (size_t i = 0; i < units; ++i) out[w++] = buf[i];
        p += n;
    }
    out[w] = 0;
    return result;
}

int LCopyUTF8FromUnicode(char* out, const unsigned short* text, size_t limit)
{
    const unsigned short* p = OrEmpty(text);
    if (limit == 0) return *p ? LCHARSET_FULL : LCHARSET_OK;
    size_t w = 0;
    bool full = false, illegal = false;
    while (*p) {
        uint32_t v;
        const size_t n = DecodeUTF16(p, &v, &illegal);
        if (n == 0) {
            illegal = true;
            break;
        }
        u8 buf[4];
        // DecodeUTF16 has replaced lone halves by now, so no surrogate reaches the UTF-8 output.
        const size_t bytes = EncodeUTF8(v, buf, &illegal);
        if (limit - 1 - w < bytes) {
            full = true;
            break;
        }
        memcpy(out + w, buf, bytes);
        w += bytes;
        p += n;
    }
    out[w] = 0;
    return Finish(full, illegal);
}

namespace {

template <typename T>
size_t Units(const T* p)
{
    size_t n = 0;
    while (p[n]) ++n;
    return n;
}

int ToUnicode(LStringLongTemplate<unsigned short>& out, const char* text, size_t bytes)
{
    // A sequence never gives more units than it has bytes, so when bytes is the length of the
    // text, LCHARSET_FULL can only mean that the buffer did not grow.
    if (!out.GrowToSize(uint64_t(bytes) + 1)) return LCHARSET_FULL;
    const int result = LCopyUnicodeFromUTF8(out.data, text, bytes + 1);
    // For malformed text this is the length of the part before the bad sequence.
    out.len = Units(out.data);
    return result;
}

}  // namespace

int LCopyUnicodeFromUTF8(LStringLongTemplate<unsigned short>& out, const LStringLongTemplate<char>& text)
{
    return ToUnicode(out, text.c_str(), size_t(text.len));
}

int LCopyToUnicode(LStringLongTemplate<unsigned short>& out, const char* text)
{
    text = OrEmpty(text);
    return ToUnicode(out, text, strlen(text));
}

int LCopyFromUnicode(LStringLongTemplate<char>& out, const unsigned short* text)
{
    text = OrEmpty(text);
    // Emptied before growing, so that a failure leaves no earlier text behind.
    out.len = 0;
    if (out.data) out.data[0] = 0;
    // Ample room: a single unit takes at most three bytes, and a pair takes four for its two
    // units.
    const uint64_t size = 6 * uint64_t(Units(text)) + 1;
    if (!out.GrowToSize(size)) return LCHARSET_FULL;
    const int result = LCopyUTF8FromUnicode(out.data, text, size_t(size));
    out.len = strlen(out.data);
    return result;
}

// Reads units of width bytes, 1 to 4, and appends them as UTF-8 to what out already holds; a wider
// unit would shift past the 32 bits of v. The bytes 20 AC give U+20AC when bigEndian is set, and
// AC 20 give it when it is not. A tail shorter than one unit is ignored.
void LAppendUTF8FromUnits(const unsigned char* data, size_t length, int width, bool bigEndian, bool stopAtZero,
                          LStringLongTemplate<char>& out)
{
    auto unit = [&](size_t i) -> uint32_t {
        uint32_t v = 0;
        for (int k = 0; k < width; ++k)
            v |= uint32_t(data[i + size_t(k)]) << (8 * (bigEndian ? width - 1 - k : k));
        return v;
    };
    const size_t w = size_t(width);
    for (size_t i = 0; i + w <= length; i += w) {
        uint32_t u = unit(i);
        if (u == 0) {
            if (stopAtZero)
                break;
            // Zeros between other units are dropped, not written as NUL bytes.
            continue;
        }
        // The second unit is read only if it lies within length; a high half at the very end
        // becomes U+FFFD below.
        if (width == 2 && u >= 0xD800 && u <= 0xDBFF && i + 2 * w <= length) {
            uint32_t lo = unit(i + w);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                // The loop steps over one unit itself; this skips the other half of the pair.
                i += w;
            }
        }
        if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
            u = 0xFFFD;
        LAppendUTF8(out, u);
    }
}
