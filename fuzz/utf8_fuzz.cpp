// ctest-labels: core
// UTF-8 measuring, validation and conversion on arbitrary bytes. Besides memory safety it checks that
// a text the strict decoder accepts converts back to the same bytes, that it also passes the lenient
// validity test, and that no conversion writes past its limit.
#include <llib/core/lcharset.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte picks an output limit so the full-output paths are reached too.
    const size_t smallLimit = data[0] % 24;
    std::vector<char> text(data + 1, data + size);
    text.push_back(0);
    const char* t = text.data();
    const size_t bytes = strlen(t);

    const size_t chars = utf8strlen(t);
    Check(chars <= bytes);
    Check(LCharsetsUTF8CharIndexToByteIndex(t, chars) == bytes);
    Check(LCharsetsUTF8CharIndexToByteIndex(t, chars + 3) == bytes);
    const bool lenientValid = LIsValidUTF8(t);

    // Conversions with room for everything.
    std::vector<wchar_t> w32(bytes + 1);
    const int r32 = LCopyUTF32FromUTF8Native(w32.data(), t, w32.size());
    Check(r32 == LCHARSET_OK || r32 == LCHARSET_ILLEGAL);
    if (r32 == LCHARSET_OK) {
        Check(lenientValid);
        std::vector<char> back(bytes + 1);
        Check(LCopyUTF8FromUTF32Native(back.data(), w32.data(), back.size()) == LCHARSET_OK);
        Check(strcmp(back.data(), t) == 0);
    }
    std::vector<unsigned short> w16(bytes + 1);
    const int r16 = LCopyUnicodeFromUTF8(w16.data(), t, w16.size());
    Check(r16 == r32);
    std::vector<char> back8(3 * bytes + 1);
    const int rb = LCopyUTF8FromUnicode(back8.data(), w16.data(), back8.size());
    Check(rb == LCHARSET_OK);
    if (r32 == LCHARSET_OK) Check(strcmp(back8.data(), t) == 0);

    // Small limits: the output stays inside its limit (guard units after it must survive).
    const size_t guard = 4;
    std::vector<wchar_t> s32(smallLimit + guard, L'\x7f');
    LCopyUTF32FromUTF8Native(s32.data(), t, smallLimit);
    for (size_t i = smallLimit; i < s32.size(); ++i) Check(s32[i] == L'\x7f');
    std::vector<unsigned short> s16(smallLimit + guard, 0x7f);
    LCopyUnicodeFromUTF8(s16.data(), t, smallLimit);
    for (size_t i = smallLimit; i < s16.size(); ++i) Check(s16[i] == 0x7f);
    std::vector<char> s8(smallLimit + guard, 0x7f);
    LCopyUTF8FromUnicode(s8.data(), w16.data(), smallLimit);
    for (size_t i = smallLimit; i < s8.size(); ++i) Check(s8[i] == 0x7f);

    // utf8strlcpy keeps a prefix of whole characters inside the size.
    std::vector<char> copy(smallLimit + guard, 0x7f);
    const size_t kept = utf8strlcpy(copy.data(), t, smallLimit);
    for (size_t i = smallLimit; i < copy.size(); ++i) Check(copy[i] == 0x7f);
    if (smallLimit > 0) {
        const size_t len = strlen(copy.data());
        Check(len < smallLimit);
        Check(memcmp(copy.data(), t, len) == 0);
        Check(kept == (bytes < smallLimit ? bytes : (len ? len + 1 : 0)));
    }
    return 0;
}
