// The class library's text types and its formatted-output engine.
//
// Text is 8-bit and, by convention, UTF-8. Three kinds of string hold it:
//   - LStringLongTemplate<T>: growable, NUL-terminated, {data, len, capacity}; a null buffer reads as "".
//   - LStringShortTemplate<T>: a plain 260-element array (259 characters and a terminator), cut silently.
//   - LStringListTemplate<T>: an owned list of heap strings, always followed by a null pointer.
// Everything that formats goes through one engine, tplprintf, which writes through a small writer
// object (Put one character). Besides the usual numeric conversions it knows %s and %J (a text escaped
// for a JSON string literal). Nothing here throws on bad input or reports an error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------------------------------------------
// Growable string
// ---------------------------------------------------------------------------------------------------

template <class T>
class LStringLongTemplate {
public:
    T* data = nullptr;      // may be null: reads as the empty text
    uint64_t len = 0;       // characters before the terminator
    uint64_t capacity = 0;  // elements allocated, terminator included

    LStringLongTemplate() = default;

    // A buffer of exactly length + 1 elements; a null text gives a string without buffer.
    LStringLongTemplate(const T* text) { AssignText(text, text ? Length(text) : 0); }

    // size > 0: a buffer of `size` elements holding the empty text; size 0: no buffer.
    explicit LStringLongTemplate(size_t size) {
        if (size > 0 && Reallocate(size)) {
            data[0] = 0;
        }
    }

    LStringLongTemplate(const LStringLongTemplate& other) {
        if (other.data) AssignText(other.data, other.len);
    }

    LStringLongTemplate(LStringLongTemplate&& other) noexcept
        : data(std::exchange(other.data, nullptr)),
          len(std::exchange(other.len, 0)),
          capacity(std::exchange(other.capacity, 0)) {}

    ~LStringLongTemplate() { std::free(data); }

    LStringLongTemplate& operator=(const LStringLongTemplate& other) {
        if (this == &other) return *this;
        if (!other.data) {
            Free();
        } else {
            AssignText(other.data, other.len);
        }
        return *this;
    }

    LStringLongTemplate& operator=(LStringLongTemplate&& other) noexcept {
        if (this != &other) {
            std::free(data);
            data = std::exchange(other.data, nullptr);
            len = std::exchange(other.len, 0);
            capacity = std::exchange(other.capacity, 0);
        }
        return *this;
    }

    // A new buffer of exactly length + 1 elements. The text may lie inside this string's own buffer.
    LStringLongTemplate& operator=(const T* text) {
        if (!text) {
            Free();
        } else {
            AssignText(text, Length(text));
        }
        return *this;
    }

    // The text, or "" when there is no buffer; never null.
    const T* c_str() const { return data ? data : kEmpty; }
    uint64_t Length() const { return len; }
    bool IsEmpty() const { return len == 0; }

    // Frees the buffer: afterwards the string has none.
    void Free() {
        std::free(data);
        data = nullptr;
        len = 0;
        capacity = 0;
    }

    // Nothing when the capacity is at least n; else a buffer of exactly n elements, text and terminator
    // kept. False only when the allocator refuses (the string is then unchanged).
    bool GrowToSize(uint64_t n) {
        if (capacity >= n) return true;
        bool hadBuffer = data != nullptr;
        if (!Reallocate(n)) return false;
        if (!hadBuffer) {
            len = 0;
            data[0] = 0;
        }
        return true;
    }

    void Append(const T* text) {
        if (text) Append(text, Length(text));
    }

    // Adds n elements of `text` (which may lie inside this string's own buffer).
    void Append(const T* text, uint64_t n) {
        if (!text || n == 0) {
            if (!data) GrowToSize(260);  // an empty append still leaves a usable, terminated buffer
            return;
        }
        if (capacity < len + n + 1) {
            // The source may be our own buffer, which growing moves.
            uintptr_t from = reinterpret_cast<uintptr_t>(text);
            uintptr_t base = reinterpret_cast<uintptr_t>(data);
            bool inside = data && from >= base && from < base + capacity * sizeof(T);
            uint64_t offset = inside ? (from - base) / sizeof(T) : 0;
            uint64_t want = capacity + len + n + 1;
            if (!GrowToSize(want < 260 ? 260 : want)) return;
            if (inside) text = data + offset;
        }
        std::memmove(data + len, text, size_t(n) * sizeof(T));
        len += n;
        data[len] = 0;
    }

    void Append(const LStringLongTemplate& other) {
        if (other.len == 0) return;
        Append(other.data, other.len);
    }

    void Append(T c) {
        if (capacity < len + 2) {
            uint64_t want = capacity + len + 2;
            if (!GrowToSize(want < 260 ? 260 : want)) return;
        }
        data[len++] = c;
        data[len] = 0;
    }

    // When pos < textLength and count > 0: the min(textLength - pos, count) elements from pos, in a
    // buffer of exactly that + 1; otherwise the empty text with no buffer. `text` may be our own buffer.
    void AssignSubStringInternal(const T* text, uint64_t textLength, uint64_t pos, uint64_t count) {
        if (!text || pos >= textLength || count == 0) {
            Free();
            return;
        }
        uint64_t n = textLength - pos;
        if (count < n) n = count;
        AssignText(text + pos, n);
    }

    // Formatting (char strings only). sprintf replaces the text, tsprintfappend adds to it; both return
    // the resulting length.
    size_t sprintf(const char* format, ...)
        requires std::same_as<T, char>;
    size_t tsprintfappend(const char* format, ...)
        requires std::same_as<T, char>;
    size_t vsprintf(const char* format, va_list args)
        requires std::same_as<T, char>;
    size_t vtsprintfappend(const char* format, va_list args)
        requires std::same_as<T, char>;

    static uint64_t Length(const T* text) {
        uint64_t n = 0;
        while (text[n]) ++n;
        return n;
    }

private:
    static constexpr T kEmpty[1] = {0};

    bool Reallocate(uint64_t n) {
        if (n > SIZE_MAX / sizeof(T)) return false;
        void* p = std::realloc(data, size_t(n) * sizeof(T));
        if (!p) return false;
        data = static_cast<T*>(p);
        capacity = n;
        return true;
    }

    // Copies n elements into a fresh buffer of n + 1, then frees the old one (so the source may be
    // part of the old buffer).
    void AssignText(const T* text, uint64_t n) {
        if (n + 1 > SIZE_MAX / sizeof(T)) return;
        T* fresh = static_cast<T*>(std::malloc(size_t(n + 1) * sizeof(T)));
        if (!fresh) return;
        if (n) std::memcpy(fresh, text, size_t(n) * sizeof(T));
        fresh[n] = 0;
        std::free(data);
        data = fresh;
        len = n;
        capacity = n + 1;
    }
};

// A growable string used as an ordered key.
template <class T>
class LStringLongKeyTemplate : public LStringLongTemplate<T> {
public:
    using LStringLongTemplate<T>::LStringLongTemplate;
    using LStringLongTemplate<T>::operator=;
    LStringLongKeyTemplate() = default;

    // Byte-wise comparison of this key's text ("" without buffer) against `text`, as strcmp.
    int CompareOrdered(const T* text) const {
        const T* a = this->c_str();
        static constexpr T kNone[1] = {0};
        const T* b = text ? text : kNone;  // a null text compares as ""
        using U = std::make_unsigned_t<T>;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        return U(*a) < U(*b) ? -1 : U(*a) > U(*b) ? 1 : 0;
    }
};

// ---------------------------------------------------------------------------------------------------
// Writers: the targets of the printf engine, the JSON escaper and the URI decoder.
// ---------------------------------------------------------------------------------------------------

// Length of `text[0..n)` without an incomplete UTF-8 sequence at its end (a sequence whose lead byte
// announces more bytes than are there). Used where text is cut to fit, so no half character remains.
size_t LUTF8CompleteLength(const char* text, size_t n);

// Writes into a caller's buffer of capacity + 1 elements; what does not fit is dropped.
template <class T>
struct LFixedLengthStringWriterTemplate {
    T* buffer;
    size_t position;
    size_t capacity;

    LFixedLengthStringWriterTemplate(T* buffer_, size_t capacity_)
        : buffer(buffer_), position(0), capacity(capacity_) {}

    void Put(T c) {
        if (position < capacity) buffer[position++] = c;
    }

    // Ends the text: writes the terminator at the position and returns the count. When the buffer ran
    // full, a multi-byte UTF-8 character cut in half at the end is taken back first.
    size_t Terminate() {
        if constexpr (std::same_as<T, char>) {
            if (position > 0 && position == capacity) position = LUTF8CompleteLength(buffer, position);
        }
        buffer[position] = 0;
        return position;
    }
};

// Writes into a growable string at its current length, growing fourfold whenever it runs full; above
// 512 MiB of capacity the text stops growing and further characters are dropped.
template <class T>
struct LStringLongTemplateWriter {
    LStringLongTemplate<T>& target;

    explicit LStringLongTemplateWriter(LStringLongTemplate<T>& t) : target(t) {}

    void Put(T c) {
        if (!target.data && !target.GrowToSize(260)) return;
        target.data[target.len++] = c;
        if (target.len >= target.capacity) {
            if (target.capacity > 536870912u || !target.GrowToSize(target.capacity * 4)) --target.len;
        }
    }

    // Writes the terminator at the final length; returns the length.
    size_t Terminate() {
        if (target.data) target.data[target.len] = 0;
        return size_t(target.len);
    }
};

// The same writer, used where text is added rather than replaced.
template <class T>
struct LStringLongTemplateAppender : LStringLongTemplateWriter<T> {
    using LStringLongTemplateWriter<T>::LStringLongTemplateWriter;
};

// ---------------------------------------------------------------------------------------------------
// The printf engine
// ---------------------------------------------------------------------------------------------------
//
// Conversions: "%%"; "%s" (a text; null puts nothing; width and precision ignored); "%J" (a text escaped
// for a JSON string literal; width and precision ignored); the integer letters d i u o x X c p and the
// floating letters e f g, each with optional zero flag, width, "." precision and length l, ll, z (L:
// long double for e f g). The characters after "%" are collected while they are digits, ".", "l", "L" or
// "z"; the next character is the letter. Any other letter (also "%n", "-", "+", "#", blank, "*") and a
// malformed conversion put nothing but still take one integer-sized argument, so later conversions
// keep their arguments. Width and precision above 271 are taken as 271 and a conversion's text is cut
// at 271 characters. Every entry point returns the writer's count afterwards.

size_t tplprintf(LFixedLengthStringWriterTemplate<char>& writer, const char* format, va_list args);
size_t tplprintf(LStringLongTemplateWriter<char>& writer, const char* format, va_list args);
size_t tplprintf(LStringLongTemplateAppender<char>& writer, const char* format, va_list args);

// Turns the "%J" conversion on (the default) or off for the whole process. Off, "%J" is an unknown
// letter: it takes its argument and puts nothing (the helper program runs without it).
void LPrintfSetJSONConversion(bool on);

// The engine for any other target: put(context, c) receives each character. Returns how many were put.
size_t tplprintfcallback(void (*put)(void* context, char c), void* context, const char* format,
                         va_list args);

// Variadic front for the fixed-length writer (does not terminate; the owner does).
template <class T>
    requires std::same_as<T, char>
inline size_t tplwprintf(LFixedLengthStringWriterTemplate<T>& writer, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    size_t n = tplprintf(writer, format, ap);
    va_end(ap);
    return n;
}

// Formats into a fixed writer, dropping what does not fit; terminates; returns the count stored.
template <class T>
    requires std::same_as<T, char>
inline size_t sprintf(LFixedLengthStringWriterTemplate<T>& writer, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    tplprintf(writer, format, ap);
    va_end(ap);
    return writer.Terminate();
}

// Writes `text` as the content of a JSON string literal: the control characters 0x08 0x09 0x0A 0x0C
// 0x0D as \b \t \n \f \r, other bytes 0x01-0x1F as \u00XX (upper-case hex), '"' and '\' behind a
// backslash, every other byte (also '/' and bytes 0x80-0xFF) unchanged. A null text puts nothing.
template <class W>
void LJSONEscapeStringToWriter(W& writer, const char* text) {
    if (!text) return;
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        char short_form = 0;
        switch (c) {
            case 0x08: short_form = 'b'; break;
            case 0x09: short_form = 't'; break;
            case 0x0A: short_form = 'n'; break;
            case 0x0C: short_form = 'f'; break;
            case 0x0D: short_form = 'r'; break;
            case '"': short_form = '"'; break;
            case '\\': short_form = '\\'; break;
            default: break;
        }
        if (short_form) {
            writer.Put('\\');
            writer.Put(short_form);
        } else if (c < 0x20) {
            writer.Put('\\');
            writer.Put('u');
            writer.Put('0');
            writer.Put('0');
            writer.Put(kHex[c >> 4]);
            writer.Put(kHex[c & 15]);
        } else {
            writer.Put(char(c));
        }
    }
}

// Decodes URL-encoded text: "+" gives a blank, "%" and two characters the byte they spell in hex (a
// character that is no hex digit counts as 0; a decoded 0 is not written); a "%" with fewer than two
// characters after it ends the decoding. Returns the input position where decoding stopped. The writer
// is not terminated.
size_t LURIDecodeToWriterDirect(LFixedLengthStringWriterTemplate<char>& writer, const char* text);

// ---------------------------------------------------------------------------------------------------
// Fixed 260-element string
// ---------------------------------------------------------------------------------------------------

template <class T>
struct LStringShortTemplate {
    static constexpr size_t kSize = 260;
    T data[kSize];

    LStringShortTemplate() { data[0] = 0; }

    // Copies at most 259 characters (for char, never half a UTF-8 character); null gives "".
    LStringShortTemplate(const T* text) { Set(text); }

    // Formats (with at least one argument after the format; a text alone is copied, see above).
    template <class A, class... R>
        requires std::same_as<T, char>
    LStringShortTemplate(const char* format, A first, R... rest) {
        data[0] = 0;
        this->sprintf(format, first, rest...);
    }

    LStringShortTemplate& operator=(const T* text) {
        Set(text);
        return *this;
    }

    void Set(const T* text) {
        if (text == data) return;
        size_t n = 0;
        if (text) {
            n = BoundedLength(text, kSize);  // kSize means: longer than fits
            if (n == kSize) {
                n = kSize - 1;
                if constexpr (std::same_as<T, char>) n = LUTF8CompleteLength(text, n);
            }
            std::memmove(data, text, n * sizeof(T));
        }
        data[n] = 0;
    }

    static size_t BoundedLength(const T* text, size_t max) {
        if constexpr (std::same_as<T, char>) {
            return strnlen(text, max);
        } else {
            size_t n = 0;
            while (n < max && text[n]) ++n;
            return n;
        }
    }

    // Runs the engine on the array (259 characters at most), terminates, returns the count stored.
    size_t sprintf(const char* format, ...)
        requires std::same_as<T, char>;
    size_t vsprintf(const char* format, va_list args)
        requires std::same_as<T, char>
    {
        LFixedLengthStringWriterTemplate<char> w(data, kSize - 1);
        tplprintf(w, format, args);
        return w.Terminate();
    }

    operator T*() { return data; }
    operator const T*() const { return data; }
    T* c_str() { return data; }
    const T* c_str() const { return data; }
    size_t Length() const {
        size_t n = 0;
        while (n < kSize && data[n]) ++n;
        return n;
    }
};

template <class T>
size_t LStringShortTemplate<T>::sprintf(const char* format, ...)
    requires std::same_as<T, char>
{
    va_list ap;
    va_start(ap, format);
    size_t n = vsprintf(format, ap);
    va_end(ap);
    return n;
}

template <class T>
    requires std::same_as<T, char>
inline size_t sprintf(LStringShortTemplate<T>& s, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    size_t n = s.vsprintf(format, ap);
    va_end(ap);
    return n;
}

// ---------------------------------------------------------------------------------------------------
// Growable string formatting
// ---------------------------------------------------------------------------------------------------

template <class T>
size_t LStringLongTemplate<T>::vsprintf(const char* format, va_list args)
    requires std::same_as<T, char>
{
    if (!GrowToSize(260)) return size_t(len);
    len = 0;
    data[0] = 0;
    LStringLongTemplateWriter<char> w(*this);
    tplprintf(w, format, args);
    return w.Terminate();
}

template <class T>
size_t LStringLongTemplate<T>::vtsprintfappend(const char* format, va_list args)
    requires std::same_as<T, char>
{
    if (!GrowToSize(260)) return size_t(len);
    LStringLongTemplateAppender<char> w(*this);
    tplprintf(w, format, args);
    return w.Terminate();
}

template <class T>
size_t LStringLongTemplate<T>::sprintf(const char* format, ...)
    requires std::same_as<T, char>
{
    va_list ap;
    va_start(ap, format);
    size_t n = vsprintf(format, ap);
    va_end(ap);
    return n;
}

template <class T>
size_t LStringLongTemplate<T>::tsprintfappend(const char* format, ...)
    requires std::same_as<T, char>
{
    va_list ap;
    va_start(ap, format);
    size_t n = vtsprintfappend(format, ap);
    va_end(ap);
    return n;
}

template <class T>
    requires std::same_as<T, char>
inline size_t sprintf(LStringLongTemplate<T>& s, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    size_t n = s.vsprintf(format, ap);
    va_end(ap);
    return n;
}

template <class T>
    requires std::same_as<T, char>
inline size_t tsprintfappend(LStringLongTemplate<T>& s, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    size_t n = s.vtsprintfappend(format, ap);
    va_end(ap);
    return n;
}

// ---------------------------------------------------------------------------------------------------
// List node and list of strings
// ---------------------------------------------------------------------------------------------------

// A node of the library's intrusive list: the next pointer first, then a 260-element text.
template <class T>
struct LStringListableTemplate {
    LStringListableTemplate* next = nullptr;
    T text[260];

    LStringListableTemplate() { text[0] = 0; }
    // Copies at most 259 characters (for char, never half a UTF-8 character).
    explicit LStringListableTemplate(const T* source) {
        LStringShortTemplate<T> tmp(source);
        std::memcpy(text, tmp.data, sizeof text);
    }
};

// qsort-style comparator over an array of LStringListableTemplate<char>* (a and b point at elements):
// -1 when the first text is less than or equal to the second by strcmp, +1 otherwise (never 0).
int LListArrayComparePtr(const void* a, const void* b);

// An owned list of heap strings. `items` always has one slot more than `capacity`, and the slot after
// the last item holds a null pointer.
template <class T>
class LStringListTemplate {
public:
    T** items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    LStringListTemplate() = default;
    LStringListTemplate(const LStringListTemplate&) = delete;
    LStringListTemplate& operator=(const LStringListTemplate&) = delete;
    LStringListTemplate(LStringListTemplate&& o) noexcept
        : items(std::exchange(o.items, nullptr)),
          count(std::exchange(o.count, 0)),
          capacity(std::exchange(o.capacity, 0)) {}
    ~LStringListTemplate() {
        Clear();
        std::free(items);
    }

    // Appends a new item buffer of `size` elements (at least one) holding the empty text; null when
    // the allocator refuses.
    T* Add(size_t size) {
        if (size == 0) size = 1;
        if (size > SIZE_MAX / sizeof(T)) return nullptr;
        T* item = static_cast<T*>(std::malloc(size * sizeof(T)));
        if (!item) return nullptr;
        item[0] = 0;
        if (!Push(item)) {
            std::free(item);
            return nullptr;
        }
        return item;
    }

    // Appends a copy of the text (null adds the empty text).
    T* Add(const T* text) {
        size_t n = 0;
        if (text)
            while (text[n]) ++n;
        T* item = Add(n + 1);
        if (item && n) {
            std::memcpy(item, text, n * sizeof(T));
            item[n] = 0;
        }
        return item;
    }

    // Index of the first item equal to the text, or -1.
    long Find(const T* text) const {
        if (!text) return -1;
        for (size_t i = 0; i < count; ++i) {
            const T* a = items[i];
            const T* b = text;
            while (*a && *a == *b) {
                ++a;
                ++b;
            }
            if (*a == *b) return long(i);
        }
        return -1;
    }

    // Frees every item; the slot array stays.
    void Clear() {
        for (size_t i = 0; i < count; ++i) std::free(items[i]);
        count = 0;
        if (items) items[0] = nullptr;
    }

    size_t GetCount() const { return count; }
    T* operator[](size_t i) const { return items[i]; }

private:
    bool Push(T* item) {
        if (count == capacity) {
            size_t slots = 8 * count + 8;
            T** grown = static_cast<T**>(std::realloc(items, slots * sizeof(T*)));
            if (!grown) return false;
            items = grown;
            capacity = slots - 1;
        }
        items[count++] = item;
        items[count] = nullptr;
        return true;
    }
};

// ---------------------------------------------------------------------------------------------------
// Small text utilities
// ---------------------------------------------------------------------------------------------------

// Removes trailing blanks, then at most one leading blank, in place. Only ' ' counts as a blank.
template <class T>
T* LStringTrim(T* text) {
    if (!text) return text;
    size_t n = 0;
    while (text[n]) ++n;
    while (n > 0 && text[n - 1] == T(' ')) text[--n] = 0;
    if (text[0] == T(' ')) std::memmove(text, text + 1, n * sizeof(T));  // n - 1 characters + terminator
    return text;
}

// Replaces every `from` by `to` in place; returns the text.
template <class T>
T* LStringReplaceChar(T* text, T from, T to) {
    if (!text) return text;
    for (T* p = text; *p; ++p)
        if (*p == from) *p = to;
    return text;
}

// Copies a menu or button label without its accelerator marks ("&" dropped, "&&" gives "&"): at most
// size - 1 characters and a terminator (only the terminator when size < 2; nothing when size is 0).
void LStringRemoveAmpersand(char* out, const char* in, size_t size);

// First occurrence of needle in haystack ignoring case, or null. An empty needle matches at the start.
char* stristrTemplate(char* haystack, const char* needle);
const char* stristrTemplate(const char* haystack, const char* needle);

// Lower- or upper-case in place (the C library's character mapping); return the text.
char* strlwr(char* text);
char* strupr(char* text);

// Length in elements of a zero-terminated text (0 for null).
template <class T>
size_t tstrlen(const T* text) {
    if (!text) return 0;
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Length in 16-bit units of a zero-terminated UTF-16 text (0 for null).
size_t lstrlen(const unsigned short* text);

// Writes the low 32 bits of value: radix 8 as "%o", 16 as "%x", any other as "%d". Returns buffer
// (which needs room for 12 characters).
char* ltoa(long value, char* buffer, int radix);

// Seeds srand() from the process id and the time of day, and marks the generator seeded.
void randomize();

// 0 or 1 (bit 14 of the next rand()); seeds first when nothing has seeded yet.
int LRandomCoinToss();
