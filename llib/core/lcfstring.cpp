/*
 * Keeps text as shared, reference-counted UTF-16 strings and wraps them in a class that owns one
 * reference. UTF-8 comes in through the create functions, which copy it and return null when it is
 * malformed, and goes out through LSysStringGetUTF8. The units are not changed after creation, so
 * holders can share them. LCFString passes references on through Attach and Detach, and a null
 * reference reads as empty text.
 */
#include <llib/core/lcfstring.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <llib/core/lcharset.h>

struct LSysString {
    std::atomic<int> references{1};
    std::vector<unsigned short> units;  // the text followed by a 0 unit
};

namespace {

const LSysString* Make(std::vector<unsigned short>&& units)
{
    auto* s = new LSysString;
    s->units = std::move(units);
    s->units.push_back(0);
    return s;
}

// Appends the UTF-16 form of one NUL-free stretch of UTF-8; false when it is not well formed.
bool AppendStrict(std::vector<unsigned short>& units, const char* text, size_t n)
{
    // One unit per byte is enough: an ASCII byte gives one unit and a four-byte sequence two.
    std::vector<unsigned short> part(n + 1);
    if (LCopyUnicodeFromUTF8(part.data(), text, part.size()) != LCHARSET_OK) return false;
    for (size_t i = 0; part[i]; ++i) units.push_back(part[i]);
    return true;
}

}  // namespace

const LSysString* LSysStringCreateWithBytes(const char* bytes, size_t n)
{
    if (!bytes && n) return nullptr;
    const std::string copy(bytes ? bytes : "", n);  // terminated, so each stretch can be converted
    std::vector<unsigned short> units;
    units.reserve(n);
    for (size_t pos = 0; pos < n;) {
        // A NUL would end the conversion, so it is added by hand: the bytes 61 00 62 become three
        // units.
        if (copy[pos] == 0) {
            units.push_back(0);
            ++pos;
            continue;
        }
        const size_t len = strlen(copy.c_str() + pos);
        if (!AppendStrict(units, copy.c_str() + pos, len)) return nullptr;
        pos += len;
    }
    return Make(std::move(units));
}

const LSysString* LSysStringCreateWithCString(const char* text)
{
    if (!text) return nullptr;
    return LSysStringCreateWithBytes(text, strlen(text));
}

const LSysString* LSysStringCreateWithCharacters(const unsigned short* units, size_t n)
{
    if (!units && n) return nullptr;
    return Make(std::vector<unsigned short>(units, units + n));
}

const LSysString* LSysStringRetain(const LSysString* s)
{
    // Relaxed order is enough, as the caller already holds a reference that keeps the object
    // alive.
    if (s) const_cast<LSysString*>(s)->references.fetch_add(1, std::memory_order_relaxed);
    return s;
}

void LSysStringRelease(const LSysString* s)
{
    // The thread that drops the last reference must see what the others did before dropping
    // theirs, hence acq_rel.
    if (s && const_cast<LSysString*>(s)->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete s;
}

size_t LSysStringGetLength(const LSysString* s)
{
    return s ? s->units.size() - 1 : 0;
}

const unsigned short* LSysStringGetCharacters(const LSysString* s)
{
    static const unsigned short kEmpty[1] = {0};
    return s ? s->units.data() : kEmpty;
}

bool LSysStringGetUTF8(const LSysString* s, char* buffer, size_t size)
{
    if (!buffer || size == 0) return false;
    // A U+0000 unit ends the text here, as a terminated UTF-8 text cannot carry it.
    if (LCopyUTF8FromUnicode(buffer, LSysStringGetCharacters(s), size) == LCHARSET_FULL) {
        buffer[0] = 0;
        return false;
    }
    // Unpaired surrogates do not count as a failure here; only a lack of room does.
    return true;
}

LCFString& LCFString::operator=(const LCFString& other)
{
    if (this != &other) Attach(LSysStringRetain(other.ref_));
    return *this;
}

LCFString& LCFString::operator=(LCFString&& other) noexcept
{
    if (this != &other) Attach(other.Detach());
    return *this;
}

// Takes over the caller's reference without adding one, so a caller that keeps its own must retain
// first, as the copy assignment does.
void LCFString::Attach(const LSysString* s)
{
    LSysStringRelease(ref_);
    ref_ = s;
}

const LSysString* LCFString::Detach()
{
    const LSysString* s = ref_;
    ref_ = nullptr;
    return s;
}

void LCFString::SetString(const char* text)
{
    Attach(nullptr);
    if (!text) return;
    const size_t n = strlen(text);
    const LSysString* s = LSysStringCreateWithBytes(text, n);
    if (!s) s = LSysStringCreateWithCString(text);
    if (!s) {
        // Malformed UTF-8: keep the well-formed beginning.
        std::vector<unsigned short> units(n + 1);
        // Stops at the first illegal sequence and still terminates, so "ab" followed by the byte
        // FF leaves "ab".
        LCopyUnicodeFromUTF8(units.data(), text, units.size());
        size_t count = 0;
        while (units[count]) ++count;
        s = LSysStringCreateWithCharacters(units.data(), count);
    }
    Attach(s);
}

void LCFString::GetString(LStringLongTemplate<char>& out) const
{
    out.len = 0;
    if (out.data) out.data[0] = 0;
    if (!ref_) return;
    // No unit needs more than three bytes, so the conversion cannot run out of room.
    const uint64_t size = 6 * uint64_t(LSysStringGetLength(ref_)) + 1;
    if (!out.GrowToSize(size)) return;
    LSysStringGetUTF8(ref_, out.data, size_t(out.capacity));
    out.len = strlen(out.data);
}

void LCFString::GetString(char* buffer, size_t size) const
{
    if (!buffer || size == 0) return;
    if (!ref_) {
        buffer[0] = 0;
        return;
    }
    // Converted whole first, since LSysStringGetUTF8 empties a buffer that is too short;
    // utf8strlcpy cuts between characters instead, so "aé" with size 3 gives "a".
    std::vector<char> whole(6 * LSysStringGetLength(ref_) + 1);
    LSysStringGetUTF8(ref_, whole.data(), whole.size());
    utf8strlcpy(buffer, whole.data(), size);
}
