// ctest-labels: core
// UTF-16 and UTF-32 conversion on arbitrary units. Checks memory safety, that no conversion writes
// past its limit, and that text without unpaired surrogates survives a round trip unchanged.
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

// Counts the units before the first zero, so the buffer must be terminated.
template <typename T>
size_t Length(const T* p)
{
    size_t n = 0;
    while (p[n]) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The limit runs from 0 to 23; a first byte of 50 gives 2.
    const size_t smallLimit = data[0] % 24;
    std::vector<unsigned short> units;
    // Pairs are read low byte first, so 0x3D 0xD8 becomes 0xD83D, and an odd last byte is dropped.
    for (size_t i = 1; i + 1 < size; i += 2) units.push_back(static_cast<unsigned short>(data[i] | (data[i + 1] << 8)));
    units.push_back(0);
    const unsigned short* u = units.data();
    // A zero unit inside the input ends the text early, so n can be less than the number of units
    // stored.
    const size_t n = Length(u);

    std::vector<wchar_t> w32(n + 1);
    const int r32 = LCopyUTF32FromUnicode(w32.data(), u, w32.size());
    Check(r32 == LCHARSET_OK || r32 == LCHARSET_ILLEGAL);
    // One unit needs at most three bytes, and a surrogate pair needs four for its two units.
    std::vector<char> w8(3 * n + 1);
    const int r8 = LCopyUTF8FromUnicode(w8.data(), u, w8.size());
    // Both converters must agree on whether the input was ill formed.
    Check(r8 == r32);

    // The UTF-8 is always strictly well formed, whatever the input.
    std::vector<wchar_t> again(strlen(w8.data()) + 1);
    Check(LCopyUTF32FromUTF8Native(again.data(), w8.data(), again.size()) == LCHARSET_OK);
    Check(LIsValidUTF8(w8.data()));
    // Equal lengths must be established first, or the memcmp below could run past the shorter
    // buffer.
    Check(Length(again.data()) == Length(w32.data()));
    Check(memcmp(again.data(), w32.data(), Length(w32.data()) * sizeof(wchar_t)) == 0);

    std::vector<unsigned short> back(n + 1);
    Check(LCopyUnicodeFromUTF32(back.data(), w32.data(), back.size()) == LCHARSET_OK);
    // An unpaired surrogate cannot come back unchanged, so only clean input is compared,
    // terminator included.
    if (r32 == LCHARSET_OK) Check(memcmp(back.data(), u, (n + 1) * sizeof(unsigned short)) == 0);

    // Small limits stay inside.
    const size_t guard = 4;
    // The four units past the limit keep their fill value unless a conversion overruns; with limit
    // 0 the whole buffer is guard.
    std::vector<wchar_t> s32(smallLimit + guard, L'\x7f');
    LCopyUTF32FromUnicode(s32.data(), u, smallLimit);
    for (size_t i = smallLimit; i < s32.size(); ++i) Check(s32[i] == L'\x7f');
    std::vector<char> s8(smallLimit + guard, 0x7f);
    LCopyUTF8FromUnicode(s8.data(), u, smallLimit);
    for (size_t i = smallLimit; i < s8.size(); ++i) Check(s8[i] == 0x7f);
    std::vector<unsigned short> s16(smallLimit + guard, 0x7f);
    LCopyUnicodeFromUTF32(s16.data(), w32.data(), smallLimit);
    for (size_t i = smallLimit; i < s16.size(); ++i) Check(s16[i] == 0x7f);

    // Arbitrary 32-bit values to UTF-8 and UTF-16.
    std::vector<wchar_t> raw;
    // The same bytes are regrouped in fours, so values may be surrogates or beyond Unicode.
    for (size_t i = 1; i + 3 < size; i += 4)
        raw.push_back(static_cast<wchar_t>(uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 |
                                           uint32_t(data[i + 2]) << 16 | uint32_t(data[i + 3]) << 24));
    raw.push_back(0);
    std::vector<char> r8out(4 * raw.size() + 1);
    // Illegal values may be reported here, but four bytes per value must always be enough room.
    Check(LCopyUTF8FromUTF32Native(r8out.data(), raw.data(), r8out.size()) != LCHARSET_FULL);
    // A value above 0xFFFF takes two units.
    std::vector<unsigned short> r16out(2 * raw.size() + 1);
    Check(LCopyUnicodeFromUTF32(r16out.data(), raw.data(), r16out.size()) != LCHARSET_FULL);
    return 0;
}
