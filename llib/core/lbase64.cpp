#include <llib/core/lbase64.h>

#include <cstring>

uint64_t Base64EncodeGetRequiredLength(uint64_t n, unsigned flags)
{
    // n * 4 / 3 without overflowing the product.
    uint64_t b = n / 3 * 4 + (n % 3) * 4 / 3;
    if (!(flags & kLBase64NoPadding))
        b += n % 3;
    b = (b + 3) / 4 * 4;
    if (!(flags & kLBase64NoLineBreaks))
        b += 2 * (b / 76) + 2;
    return b;
}

int DecodeBase64Char(char ch)
{
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

uint64_t LBase64EncodeToBuffer(const void* data, uint64_t n, char* out, uint64_t size, unsigned flags)
{
    if (!out || size == 0)
        return 0;
    out[0] = 0;
    if (!data || Base64EncodeGetRequiredLength(n, flags) == 0)
        return 0;
    uint64_t pos = 0;
    const uint64_t room = size - 1;
    // The characters beyond the room are dropped; stop encoding once it is full.
    uint64_t take = n;
    if (room / 4 * 3 + 3 < take)
        take = room / 4 * 3 + 3;
    LBase64EncodeTo(data, take, flags, [&](char c) {
        if (pos < room)
            out[pos++] = c;
    });
    out[pos] = 0;
    return pos;
}

uint64_t LBase64DecodeBytes(const char* text, uint64_t n, LSizedArray<unsigned char>& out)
{
    out.count = 0;
    if (!text || n == 0)
        return 0;
    // Size the result from the text actually there (it ends at the first NUL), so that a length
    // given as "as long as it goes" cannot wrap the size computation.
    const uint64_t length = strnlen(text, n);
    if (length == 0)
        return 0;
    const uint64_t capacity = (length / 4 + (length % 4 != 0)) * 3;
    if (!out.SetArrayCapacityLarge(capacity))
        return 0;
    unsigned char* p = out.data;
    uint64_t produced = 0;
    uint32_t acc = 0;
    int have = 0;
    for (uint64_t i = 0; i < length; ++i) {
        const int v = DecodeBase64Char(text[i]);
        if (v < 0)
            continue;
        acc = acc << 6 | static_cast<uint32_t>(v);
        if (++have == 4) {
            p[produced++] = static_cast<unsigned char>(acc >> 16);
            p[produced++] = static_cast<unsigned char>(acc >> 8);
            p[produced++] = static_cast<unsigned char>(acc);
            acc = 0;
            have = 0;
        }
    }
    if (have == 3) {
        p[produced++] = static_cast<unsigned char>(acc >> 10);
        p[produced++] = static_cast<unsigned char>(acc >> 2);
    } else if (have == 2) {
        p[produced++] = static_cast<unsigned char>(acc >> 4);
    }
    out.count = produced;
    return produced;
}

uint64_t LBase64Encode(const void* data, unsigned long n, LStringLongTemplate<char>& target, unsigned flags)
{
    target.len = 0;
    if (target.data)
        target.data[0] = 0;
    if (!data)
        return 0;
    const uint64_t required = Base64EncodeGetRequiredLength(n, flags);
    if (required == UINT64_MAX || !target.GrowToSize(required + 1))
        return 0;
    // The room is enough for the whole text, so the writer never needs to grow it.
    LStringLongTemplateWriter<char> writer(target);
    LBase64EncodeTo(data, n, flags, [&](char c) { writer.Put(c); });
    return writer.Terminate();
}
