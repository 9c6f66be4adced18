// The printf engine, URI decoding and the small text utilities.
#include <llib/core/lstring.h>

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>

namespace {

// Room for one numeric conversion's text: 271 characters and a terminator.
constexpr size_t kScratchSize = 272;
// The cap leaves one place in the scratch for the terminator.
constexpr unsigned kMaxField = kScratchSize - 1;  // widest width or precision handed on
// The buffer holds no terminator, so its users go by the count passed beside it.
constexpr size_t kMaxSpec = 257;                  // collected characters kept per conversion

// Decides what may stand between "%" and the conversion letter. Flags such as "-", "+" or "*" are
// not in the set, so the engine takes the first of them as the letter itself: "%-5d" uses up one
// argument for "-" and then puts "5d" as plain text.
bool IsSpecChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'l' || c == 'L' || c == 'z';
}

enum class LengthMod { None, Long, LongLong, Size, LongDouble };

// A conversion's collected characters in the only shape the engine accepts:
// zeros (flag) width? ('.' precision?)? length?
struct ParsedSpec {
    bool zero = false;
    bool hasWidth = false;
    unsigned width = 0;
    // Kept apart from the value because "%.f" asks for precision 0, while "%f" leaves the C
    // library's default of six digits.
    bool hasPrecision = false;
    unsigned precision = 0;
    LengthMod length = LengthMod::None;
};

// Reads digits from s[i] on and leaves i at the first character that is not one. With no digits
// the result is 0. Clamping after each digit keeps v * 10 from overflowing however long the run
// is: "9999" goes 9, 99, 271, 271, and all four digits are consumed.
unsigned ReadField(const char* s, size_t n, size_t& i) {
    unsigned v = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + unsigned(s[i] - '0');
        if (v > kMaxField) v = kMaxField;  // saturate: nothing wider fits the scratch anyway
        ++i;
    }
    return v;
}

// Walks the characters once from left to right: "08.3ll" gives the zero flag, width 8, precision 3
// and LongLong. Whatever follows the precision must be exactly one known length, so "5.2.1" fails
// on the leftover ".1". After a failure out may be partly filled, and callers use the result only
// to decide which argument to take.
bool ParseSpec(const char* s, size_t n, ParsedSpec& out) {
    size_t i = 0;
    // Leading zeros are eaten here as the flag, which is why a width can only begin with 1 to 9.
    while (i < n && s[i] == '0') {
        out.zero = true;
        ++i;
    }
    if (i < n && s[i] >= '1' && s[i] <= '9') {
        out.hasWidth = true;
        out.width = ReadField(s, n, i);
    }
    if (i < n && s[i] == '.') {
        ++i;
        out.hasPrecision = true;
        out.precision = ReadField(s, n, i);
    }
    size_t rest = n - i;
    const char* r = s + i;
    if (rest == 0) {
        out.length = LengthMod::None;
    } else if (rest == 1 && r[0] == 'l') {
        out.length = LengthMod::Long;
    } else if (rest == 2 && r[0] == 'l' && r[1] == 'l') {
        out.length = LengthMod::LongLong;
    } else if (rest == 1 && r[0] == 'z') {
        out.length = LengthMod::Size;
    } else if (rest == 1 && r[0] == 'L') {
        out.length = LengthMod::LongDouble;
    } else {
        return false;
    }
    return true;
}

// Builds "%[0][width][.precision]<length><letter>" for the C library from a checked conversion.
void BuildFormat(char* f, const ParsedSpec& p, bool allowZeroAndPrecision, const char* length, char letter) {
    // The longest result, such as "%0271.271lld", is 12 characters and a terminator, well inside
    // the callers' 32 bytes. Since fields are capped at 271, snprintf never truncates here and its
    // return value is the true distance to advance.
    char* o = f;
    *o++ = '%';
    if (p.zero && allowZeroAndPrecision) *o++ = '0';
    if (p.hasWidth) o += std::snprintf(o, 8, "%u", p.width);
    if (p.hasPrecision && allowZeroAndPrecision) o += std::snprintf(o, 9, ".%u", p.precision);
    for (const char* l = length; *l; ++l) *o++ = *l;
    *o++ = letter;
    *o = 0;
}

// Stops at the first zero byte, so "%c" with the value 0 puts nothing, and "%5c" with 0 puts just
// the four padding spaces.
template <class W>
void PutScratch(W& w, const char* scratch) {
    for (const char* q = scratch; *q; ++q) w.Put(*q);
}

// Letters whose argument FormatInteger takes. The engine treats a letter outside this set and its
// own cases as unknown.
bool IsIntegerLetter(char c) {
    switch (c) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c': case 'p':
            return true;
        default:
            return false;
    }
}

// Takes exactly one argument from ap, of the type that length and letter call for, and puts its
// text. A malformed conversion puts nothing but still takes its argument, so that the conversions
// after it stay lined up with theirs.
template <class W>
void FormatInteger(W& w, const char* conv, size_t specLen, char letter, va_list& ap) {
    ParsedSpec p;
    bool ok = ParseSpec(conv, specLen, p);
    bool isSigned = letter == 'd' || letter == 'i';
    char fmt[32];
    char scratch[kScratchSize];
    scratch[0] = 0;

    if (letter == 'c' || letter == 'p') {
        // Zero flag, precision and length have no meaning here; the argument is one slot either way.
        if (letter == 'c') {
            // The argument is taken before the check on ok; returning first would leave it for the
            // next conversion to pick up.
            int v = va_arg(ap, int);
            if (!ok) return;
            BuildFormat(fmt, p, false, "", 'c');
            std::snprintf(scratch, sizeof scratch, fmt, v);
        } else {
            void* v = va_arg(ap, void*);
            if (!ok) return;
            BuildFormat(fmt, p, false, "", 'p');
            std::snprintf(scratch, sizeof scratch, fmt, v);
        }
        PutScratch(w, scratch);
        return;
    }

    // A malformed conversion has no usable length, so it goes through the long long case, which
    // takes the argument and returns before formatting.
    switch (ok ? p.length : LengthMod::LongLong) {
        case LengthMod::None:
            if (isSigned) {
                int v = va_arg(ap, int);
                BuildFormat(fmt, p, true, "", letter);
                std::snprintf(scratch, sizeof scratch, fmt, v);
            } else {
                unsigned v = va_arg(ap, unsigned);
                BuildFormat(fmt, p, true, "", letter);
                std::snprintf(scratch, sizeof scratch, fmt, v);
            }
            break;
        case LengthMod::Long:
            if (isSigned) {
                long v = va_arg(ap, long);
                BuildFormat(fmt, p, true, "l", letter);
                std::snprintf(scratch, sizeof scratch, fmt, v);
            } else {
                unsigned long v = va_arg(ap, unsigned long);
                BuildFormat(fmt, p, true, "l", letter);
                std::snprintf(scratch, sizeof scratch, fmt, v);
            }
            break;
        case LengthMod::Size:
            if (isSigned) {
                ssize_t v = va_arg(ap, ssize_t);
                BuildFormat(fmt, p, true, "z", letter);
                std::snprintf(scratch, sizeof scratch, fmt, v);
            } else {
                size_t v = va_arg(ap, size_t);
                BuildFormat(fmt, p, true, "z", letter);
                std::snprintf(scratch, sizeof scratch, fmt, v);
            }
            break;
        case LengthMod::LongLong:
        case LengthMod::LongDouble:  // "L" on an integer letter means long long, as in the C library
            if (isSigned) {
                long long v = va_arg(ap, long long);
                if (!ok) return;
                BuildFormat(fmt, p, true, "ll", letter);
                std::snprintf(scratch, sizeof scratch, fmt, v);
            } else {
                unsigned long long v = va_arg(ap, unsigned long long);
                if (!ok) return;
                BuildFormat(fmt, p, true, "ll", letter);
                std::snprintf(scratch, sizeof scratch, fmt, v);
            }
            break;
    }
    PutScratch(w, scratch);
}

// Text beyond 271 characters is cut by snprintf: 1e300 with "%f" would need 308 characters, and
// only the first 271 are put.
template <class W>
void FormatFloating(W& w, const char* conv, size_t specLen, char letter, va_list& ap) {
    // A long double when the character just before the letter is "L", else a double.
    bool longDouble = specLen > 0 && conv[specLen - 1] == 'L';
    ParsedSpec p;
    bool ok = ParseSpec(conv, specLen, p);
    char fmt[32];
    char scratch[kScratchSize];
    scratch[0] = 0;
    // This test uses the raw character and not p.length, because the argument's type must be right
    // even when ParseSpec rejects the rest. An "l", "ll" or "z" makes no difference here: "%lf"
    // takes a double, just as "%f" does.
    if (longDouble) {
        long double v = va_arg(ap, long double);
        if (!ok) return;
        BuildFormat(fmt, p, true, "L", letter);
        std::snprintf(scratch, sizeof scratch, fmt, v);
    } else {
        double v = va_arg(ap, double);
        if (!ok) return;
        BuildFormat(fmt, p, true, "", letter);
        std::snprintf(scratch, sizeof scratch, fmt, v);
    }
    PutScratch(w, scratch);
}

// Shared by the whole process. Relaxed order is enough because no other data is published through
// the flag.
std::atomic<bool> gPrintfJSONConversion{true};

// Copies plain characters to the writer and handles each conversion in three steps: collect the
// specification characters, read the letter, then take the argument and put its text. The writer
// needs only a Put(char), plus whatever LJSONEscapeStringToWriter asks of it for "%J". A null
// format puts nothing.
template <class W>
void Engine(W& w, const char* format, va_list& ap) {
    if (!format) return;
    const char* p = format;
    char conv[kMaxSpec];
    while (*p) {
        char c = *p++;
        if (c != '%') {
            w.Put(c);
            continue;
        }
        size_t n = 0;
        while (IsSpecChar(*p)) {
            // Characters past the limit are dropped but still skipped in the format, so the letter
            // is found however long the run is.
            if (n < kMaxSpec) conv[n++] = *p;
            ++p;
        }
        char letter = *p;
        if (!letter) break;  // a lone "%" (with or without digits) at the end puts nothing
        ++p;
        switch (letter) {
            // Takes no argument, and collected characters are ignored: "%5%" puts a single "%".
            case '%':
                w.Put('%');
                break;
            // Width and precision have no effect on strings: "%5s" puts the text unpadded and
            // "%.2s" puts all of it. A null pointer puts nothing.
            case 's': {
                const char* s = va_arg(ap, const char*);
                if (s)
                    for (; *s; ++s) w.Put(*s);
                break;
            }
            case 'J': {
                const char* s = va_arg(ap, const char*);
                // Where the conversion is left out it is an unknown letter: its argument is taken
                // and nothing is put.
                if (gPrintfJSONConversion.load(std::memory_order_relaxed)) LJSONEscapeStringToWriter(w, s);
                break;
            }
            case 'e':
            case 'f':
            case 'g':
                FormatFloating(w, conv, n, letter, ap);
                break;
            default:
                if (IsIntegerLetter(letter)) {
                    FormatInteger(w, conv, n, letter, ap);
                } else {
                    // Unknown letters (and "%n") are never handed to the C library. They still take
                    // one integer-sized argument so that later conversions get theirs.
                    (void)va_arg(ap, long long);
                }
                break;
        }
    }
}

// Counts what a callback writer puts.
struct CallbackWriter {
    void (*put)(void*, char);
    void* context;
    size_t count = 0;
    void Put(char c) {
        put(context, c);
        ++count;
    }
};

// Works on a copy, so the caller's args is not advanced. The copy is also needed for the engine's
// va_list reference: where va_list is an array type, a parameter of that type is really a pointer
// and could not bind to it.
template <class W>
void RunEngine(W& w, const char* format, va_list args) {
    va_list ap;
    va_copy(ap, args);
    Engine(w, format, ap);
    va_end(ap);
}

}  // namespace

// The result is the writer's position after the run, with no earlier position subtracted.
size_t tplprintf(LFixedLengthStringWriterTemplate<char>& writer, const char* format, va_list args) {
    RunEngine(writer, format, args);
    return writer.position;
}

// Returns the target's whole length after the run, not a count of what this call put.
size_t tplprintf(LStringLongTemplateWriter<char>& writer, const char* format, va_list args) {
    RunEngine(writer, format, args);
    return size_t(writer.target.len);
}

size_t tplprintf(LStringLongTemplateAppender<char>& writer, const char* format, va_list args) {
    RunEngine(writer, format, args);
    return size_t(writer.target.len);
}

// Takes effect for all threads. The engine reads the flag at each "%J", so a change during a run
// can affect the later conversions of the same format.
void LPrintfSetJSONConversion(bool on) { gPrintfJSONConversion.store(on, std::memory_order_relaxed); }

// The callback gets the characters one by one and no terminator; the returned count tells how many
// there were. Without a callback nothing runs and the result is 0.
size_t tplprintfcallback(void (*put)(void* context, char c), void* context, const char* format,
                         va_list args) {
    if (!put) return 0;
    CallbackWriter w{put, context};
    RunEngine(w, format, args);
    return w.count;
}

// Gives the length to keep so that text cut at n bytes does not end inside a character. For the
// bytes 61 E2 82, the search steps back from 82 to E2, which needs three bytes while only two are
// there, so the result is 1. Only the last character is looked at; the text before it is not
// validated.
size_t LUTF8CompleteLength(const char* text, size_t n) {
    if (!text || n == 0) return 0;
    // Find the start of the last character: at most three continuation bytes back.
    size_t start = n - 1;
    size_t back = 0;
    while (start > 0 && back < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    unsigned char lead = static_cast<unsigned char>(text[start]);
    size_t need;
    if (lead < 0x80)
        need = 1;
    else if ((lead & 0xE0) == 0xC0)
        need = 2;
    else if ((lead & 0xF0) == 0xE0)
        need = 3;
    else if ((lead & 0xF8) == 0xF0)
        need = 4;
    else
        return n;  // not a lead byte: nothing we could complete, keep the bytes as they are
    return n - start < need ? start : n;
}

namespace {
// A character that is not a hex digit counts as 0, so the decoder turns "%G1" into the byte 1.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}
}  // namespace

// Returns how many characters of text were consumed, not how many were put: "a%4" stops at the
// unfinished escape and returns 1, so a caller can tell where decoding ended.
size_t LURIDecodeToWriterDirect(LFixedLengthStringWriterTemplate<char>& writer, const char* text) {
    if (!text) return 0;
    size_t i = 0;
    while (text[i]) {
        char c = text[i];
        if (c == '+') {
            writer.Put(' ');
            ++i;
        } else if (c == '%') {
            // The first test must come first: if the terminator directly follows "%", text[i + 2]
            // would lie beyond the string.
            if (!text[i + 1] || !text[i + 2]) break;
            // For example "%41" gives 4 * 16 + 1 = 65, the letter "A".
            int byte = HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]);
            // "%00" is consumed but not put, so the decoded text cannot be ended early by a zero
            // byte.
            if (byte) writer.Put(char(byte));
            i += 3;
        } else {
            writer.Put(c);
            ++i;
        }
    }
    return i;
}

// For sorting an array of pointers: a and b point at array elements, which are themselves
// pointers, hence the double indirection. The order is that of strcmp, by byte value and
// case-sensitive.
int LListArrayComparePtr(const void* a, const void* b) {
    const auto* x = *static_cast<const LStringListableTemplate<char>* const*>(a);
    const auto* y = *static_cast<const LStringListableTemplate<char>* const*>(b);
    return std::strcmp(x->text, y->text) <= 0 ? -1 : 1;
}

// Turns "Save && E&xit" into "Save & Exit". The size includes the terminator, so at most size - 1
// characters are written and longer text is cut. A null input gives an empty string. The write
// index never passes the read index, so out may be the same buffer as in.
void LStringRemoveAmpersand(char* out, const char* in, size_t size) {
    if (!out || size == 0) return;
    size_t n = 0;
    if (in && size >= 2) {
        for (size_t i = 0; in[i] && n < size - 1; ++i) {
            if (in[i] == '&') {
                // Looking one ahead is in bounds because in[i] is not the terminator. A mark at
                // the very end is followed by the terminator and so is dropped too.
                if (in[i + 1] != '&') continue;  // a single mark is dropped
                ++i;                             // "&&" stands for one "&"
            }
            out[n++] = in[i];
        }
    }
    out[n] = 0;
}

// Compares byte by byte without regard to case and returns the first match; an empty needle
// matches at the start. The casts to unsigned char are required because toupper is undefined for
// negative values other than EOF.
const char* stristrTemplate(const char* haystack, const char* needle) {
    if (!haystack || !needle) return nullptr;
    if (!*needle) return haystack;
    for (const char* h = haystack; *h; ++h) {
        size_t i = 0;
        while (h[i] && needle[i] &&
               std::toupper(static_cast<unsigned char>(h[i])) ==
                   std::toupper(static_cast<unsigned char>(needle[i])))
            ++i;
        if (!needle[i]) return h;
        if (!h[i]) return nullptr;  // the rest of the haystack is shorter than the needle
    }
    return nullptr;
}

char* stristrTemplate(char* haystack, const char* needle) {
    // The cast to const char* selects the overload above; without it this function would call
    // itself forever.
    return const_cast<char*>(stristrTemplate(static_cast<const char*>(haystack), needle));
}

char* strlwr(char* text) {
    if (text)
        for (char* p = text; *p; ++p) *p = char(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

char* strupr(char* text) {
    if (text)
        for (char* p = text; *p; ++p) *p = char(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

size_t lstrlen(const unsigned short* text) { return tstrlen(text); }

// Only the low 32 bits of value are printed: 4294967297 gives "1", and -1 in radix 16 gives
// "ffffffff". Any radix other than 8 and 16 prints signed decimal. The buffer must have room for
// 12 bytes, as "-2147483648" takes 11 and the terminator.
char* ltoa(long value, char* buffer, int radix) {
    if (!buffer) return buffer;
    uint32_t low = uint32_t(uint64_t(value));
    if (radix == 8)
        std::snprintf(buffer, 12, "%o", low);
    else if (radix == 16)
        std::snprintf(buffer, 12, "%x", low);
    else
        std::snprintf(buffer, 12, "%d", int32_t(low));
    return buffer;
}

namespace {
std::atomic<bool> g_seeded{false};
}

// Restarts the rand sequence, which the whole process shares. The process id is mixed in so that
// processes starting in the same millisecond usually get different seeds; the 32-bit wrap in the
// milliseconds is well defined for unsigned values.
void randomize() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    uint32_t seconds = uint32_t(tv.tv_sec);
    uint32_t millis = seconds * 1000u + uint32_t(tv.tv_usec) / 1000u;
    std::srand(uint32_t(getpid()) ^ uint32_t(time(nullptr)) ^ millis);
    g_seeded = true;
}

// Seeds on first use unless randomize has already run, then returns bit 14 of rand: 16383 gives 0
// and 16384 gives 1. That bit exists everywhere, since RAND_MAX is at least 32767.
int LRandomCoinToss() {
    if (!g_seeded) randomize();
    return (std::rand() >> 14) & 1;
}
