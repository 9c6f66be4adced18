/*
 * Turns JSON text into trees in two separate ways. The template reader walks the text with one
 * shared cursor, position: Read starts ReadLevel, which calls itself for nested braces and
 * brackets, finds where a scalar or string ends, and hands that piece to ParseValue for
 * conversion. Values own their members and elements, and Assign moves content between them instead
 * of copying. Errors are kept as text until Read reports them with the line and column of the
 * cursor. The second reader passes a bare character pointer down through its functions, keeps
 * values as undecoded text and reports no errors, so whatever was read before an odd character
 * stays in the tree; FindItem looks things up in that tree by path.
 */
#include <llib/data/ljson.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include <llib/core/lcharset.h>
#include <llib/core/lparse.h>
#include <llib/core/lprocess.h>

namespace {

// Zero is excluded, so the loops that skip blanks stop at the end of the text without a separate
// test.
bool IsWhite(char c) { return c >= 1 && c <= 32; }
// Zero counts as an end too, which keeps the scalar loops inside a terminated text.
bool IsScalarEnd(char c) {
    return c == 0 || c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at p (not past end); -1 when one is missing or not a digit.
long Hex4(const char* p, const char* end) {
    // The length is tested before any digit is read, because a string may end in the middle of an
    // escape. The digits build up from the left: "00e9" gives 14 * 16 + 9 = 233.
    if (end - p < 4) return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        int h = HexValue(p[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Copies at most 259 bytes of a name into a 260-byte field, never cutting a character in two.
void CopyName(char* out, const char* text, uint64_t n) {
    // text[n] is the first byte left out. While it is a UTF-8 continuation byte the cut moves
    // back: if a three-byte character starts at index 258, n goes from 259 to 258 and the whole
    // character is dropped. The source needs no terminator of its own, since only n bytes are
    // copied and the zero is added here.
    if (n > 259) {
        n = 259;
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, text, n);
    out[n] = 0;
}

// Number conversion that does not depend on the process's locale (a locale with a decimal comma
// would otherwise read "2.5" as 2).
double StrToDouble(const char* text, char** end) {
    // The locale object is made once, on first use, and kept for the life of the process. If it
    // can't be made, the plain strtod below is used, which follows the current locale.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    if (c) return strtod_l(text, end, c);
    return strtod(text, end);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values

template <class T>
void LJSONValueTemplate<T>::FreeElements() {
    // The vector holds plain pointers that this value owns, so each element is deleted before the
    // vector itself is emptied.
    for (uint64_t i = 0; i < elements.count; ++i) delete elements.data[i];
    elements.Free();
}

// Brings the value back to an object without members, the state that Assign, ParseValue and the
// reader start from.
template <class T>
void LJSONValueTemplate<T>::Clear() {
    type = LJSON_OBJECT;
    numberKind = 0;
    value.i = 0;
    string.Free();
    members.Clear();
    FreeElements();
}

// Moves the content of other into this value and leaves other empty. Since the old content is
// deleted first, other must not lie inside this value's own tree; Read detaches the root for that
// reason.
template <class T>
void LJSONValueTemplate<T>::Assign(LJSONValueTemplate& other) {
    // Without this test Clear would wipe the very content that is about to be moved.
    if (&other == this) return;
    Clear();
    type = other.type;
    numberKind = other.numberKind;
    value = other.value;
    string = static_cast<LStringLongTemplate<T>&&>(other.string);
    members = static_cast<LList<LJSONValueNamedTemplate<T>>&&>(other.members);
    elements = static_cast<LVector<LJSONValueTemplate*>&&>(other.elements);
    // This runs after the moves, because Clear deletes whatever elements other still lists.
    other.Clear();
}

// The new element belongs to this value. The vector stores pointers, so the returned address stays
// good when later elements make the vector grow.
template <class T>
LJSONValueTemplate<T>* LJSONValueTemplate<T>::AddElement() {
    LJSONValueTemplate* v = new LJSONValueTemplate;
    elements.Add(v);
    return v;
}

// The content of source is moved, not copied: source is empty afterwards.
template <class T>
LJSONValueTemplate<T>* LJSONValueTemplate<T>::AddChild(LJSONValueTemplate& source) {
    LJSONValueTemplate* v = AddElement();
    v->Assign(source);
    return v;
}

// Takes an element out without deleting it, so the caller becomes its owner. The elements behind
// it move down one place to keep their order; a negative or too large index gives null.
template <class T>
LJSONValueTemplate<T>* LJSONValueTemplate<T>::DetachChild(int index) {
    if (index < 0 || (uint64_t)index >= elements.count) return nullptr;
    LJSONValueTemplate* v = elements.data[index];
    for (uint64_t i = (uint64_t)index; i + 1 < elements.count; ++i) elements.data[i] = elements.data[i + 1];
    elements.SetSize(elements.count - 1);
    return v;
}

// A linear search with exact, case-sensitive comparison that gives the first match. Stored names
// hold at most 259 bytes, so a longer name is found only after it was cut by CopyName, as
// ReadLevel does.
template <class T>
LJSONValueNamedTemplate<T>* LJSONValueTemplate<T>::GetMember(const char* name) const {
    for (LJSONValueNamedTemplate<T>* m = members.head; m; m = m->next)
        if (std::strcmp(m->name, name) == 0) return m;
    return nullptr;
}

template <class T>
void LJSONValueNamedTemplate<T>::SetName(const char* text) {
    if (!text) text = "";
    CopyName(name, text, std::strlen(text));
}

// ---------------------------------------------------------------------------------------------
// Reader

template <class T>
void LJSONValueReaderTemplate<T>::SetErrorText(const char* text) {
    // The text goes through "%s" so that a percent sign in it is not taken as a format, and it is
    // cut to the size of the field.
    std::snprintf(error, sizeof error, "%s", text);
}

template <class T>
void LJSONValueReaderTemplate<T>::SkipWhiteSpace() {
    while (IsWhite(*position)) ++position;
}

// After a value: blanks and one comma belong to it, so "1 , 2" separates as "1, 2" does.
template <class T>
void LJSONValueReaderTemplate<T>::SkipValueEnd() {
    SkipWhiteSpace();
    if (*position == ',') ++position;
}

// Works out the place by walking the text again from its start, so nothing has to be counted
// during normal reading. Lines count from 1, and the column is the number of characters before the
// cursor on its line. CR LF is one line break: in "{\r\n  x" with the cursor on x the result is
// 2:2.
template <class T>
void LJSONValueReaderTemplate<T>::Report(LProcessInterface& pi) {
    int line = 1, column = 0;
    for (const T* p = text_; p < position && *p; ++p) {
        if (*p == '\r') {
            if (p + 1 < position && p[1] == '\n') ++p;
            ++line;
            column = 0;
        } else if (*p == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    char message[520];
    std::snprintf(message, sizeof message, "Error near(%d:%d): %s", line, column, error);
    pi.SetError(message);
}

// Returns 0 when a value was read, 1 when the process was asked to stop and 2 on failure. The top
// level is read like an array into value itself, so the real root first appears as its only
// element and is then lifted into its place.
template <class T>
int LJSONValueReaderTemplate<T>::Read(LProcessInterface& pi, LJSONValueTemplate<T>& value, const T* text) {
    value.Clear();
    error[0] = 0;
    // A null text is read as an empty one, which then fails for having no root value.
    text_ = text ? text : "";
    position = text_;
    int r = ReadLevel(pi, value, kTop, 0);
    if (r == 1) return 1;
    if (r == 0) {
        uint64_t n = value.GetChildCount();
        if (n == 1) {
            if (value.elements.count == 1) {
                // The root must leave the elements before Assign, which clears value and would
                // otherwise delete the root it is moving from.
                LJSONValueTemplate<T>* root = value.DetachChild(0);
                value.Assign(*root);
                delete root;
                return 0;
            }
            return 2;  // a bare name and value without braces
        }
        SetErrorText("Must be exactly one root value.");
    }
    Report(pi);
    return 2;
}

// Reads as the overload above does; on success the name is emptied, because a root value has none.
template <class T>
int LJSONValueReaderTemplate<T>::Read(LProcessInterface& pi, LJSONValueNamedTemplate<T>& value, const T* text) {
    int r = Read(pi, static_cast<LJSONValueTemplate<T>&>(value), text);
    if (r == 0) value.name[0] = 0;
    return r;
}

// Reads values into level until its closing bracket, the end of the text, a stop request or an
// error, with the same return codes as Read. The name of a member is held in pending until its
// value arrives, since only then is it known that there is something to store.
template <class T>
int LJSONValueReaderTemplate<T>::ReadLevel(LProcessInterface& pi, LJSONValueTemplate<T>& level, Level kind, int depth) {
    char pending[260];
    bool hasPending = false;
    // The target of the next value: the member of the pending name (reused, emptied, when it
    // exists), or a new element when no name or an empty one is pending.
    auto target = [&]() -> LJSONValueTemplate<T>* {
        LJSONValueTemplate<T>* t;
        if (hasPending && pending[0]) {
            // With a repeated name the last value wins but keeps the place of the first:
            // {"a":1,"b":2,"a":3} gives a = 3, then b = 2. The name in pending was already cut to
            // 259 bytes, so it compares equal to a stored long name.
            LJSONValueNamedTemplate<T>* m = level.GetMember(pending);
            if (m) {
                m->Clear();
            } else {
                m = new LJSONValueNamedTemplate<T>;
                m->SetName(pending);
                LListAddIterator<LJSONValueNamedTemplate<T>>(level.members).Add(m);
            }
            t = m;
        } else {
            t = level.AddElement();
        }
        hasPending = false;
        return t;
    };

    for (;;) {
        // Asked before each item at every depth, so a long text can be abandoned midway; the 1
        // passes up through all callers.
        if (pi.IsToStop()) return 1;
        SkipWhiteSpace();
        T c = *position;
        if (c == 0) return 0;  // unclosed levels end with the text
        // The bracket and a comma behind it are consumed here, so the enclosing level continues
        // directly at its next item.
        if (c == '}' || c == ']') {
            ++position;
            SkipValueEnd();
            return 0;
        }
        if (c == '{' || c == '[') {
            // Each level is a recursive call, so this limit bounds the stack that a deeply nested
            // text can use.
            if (depth >= LJSON_MAX_DEPTH) {
                SetErrorText("Nesting is too deep.");
                return 2;
            }
            ++position;
            LJSONValueTemplate<T>* t = target();
            t->type = c == '[' ? LJSON_ARRAY : LJSON_OBJECT;
            int r = ReadLevel(pi, *t, c == '[' ? kArray : kObject, depth + 1);
            if (r != 0) return r;
            continue;
        }
        // After a name, a quoted string is its value. Without a pending name, anything that
        // doesn't start with a quote must be a number or a literal.
        if (hasPending || c != '"') {
            LJSONValueTemplate<T>* t = target();
            int r = c == '"' ? ReadStringValue(*t) : ReadScalar(*t);
            if (r != 0) return r;
            continue;
        }
        // A string: a name when followed by ":" (or always inside an object), else a value.
        const T* begin;
        const T* end;
        if (!ScanString(begin, end)) return 2;
        // Blanks may stand between a name and its colon, so they are skipped before the test
        // decides whether the string is a name.
        SkipWhiteSpace();
        bool colon = *position == ':';
        if (colon || kind == kObject) {
            // Names are unescaped like values; the quotes always surround what ScanString found.
            LJSONValueTemplate<T> tmp;
            if (!ParseValue(begin, (uint64_t)(end - begin), tmp)) return 2;
            CopyName(pending, tmp.GetString(), tmp.string.len);
            hasPending = true;
            if (colon) ++position;
        } else {
            LJSONValueTemplate<T>* t = level.AddElement();
            if (!ParseValue(begin, (uint64_t)(end - begin), *t)) return 2;
            while (!IsScalarEnd(*position)) ++position;
            SkipValueEnd();
        }
    }
}

// Finds the extent of a quoted string without decoding it. begin and end enclose both quotes,
// which ParseValue expects, and position moves behind the closing one. On failure position is at
// the end of the text, and that is the place the error names.
template <class T>
bool LJSONValueReaderTemplate<T>::ScanString(const T*& begin, const T*& end) {
    const T* p = position + 1;
    for (;;) {
        if (*p == 0) {
            position = p;
            SetErrorText("String isn't delimited by double quote.");
            return false;
        }
        if (*p == '"') break;
        if (*p == '\\') {
            int skip = p[1] == 'u' ? 5 : 1;
            ++p;
            while (skip-- > 0 && *p) ++p;
            continue;
        }
        ++p;
    }
    begin = position;
    end = p + 1;
    position = end;
    return true;
}

// Expects position on the opening quote. Characters between the closing quote and the next
// delimiter are passed over without effect.
template <class T>
int LJSONValueReaderTemplate<T>::ReadStringValue(LJSONValueTemplate<T>& target) {
    const T* begin;
    const T* end;
    if (!ScanString(begin, end)) return 2;
    if (!ParseValue(begin, (uint64_t)(end - begin), target)) return 2;
    while (!IsScalarEnd(*position)) ++position;
    SkipValueEnd();
    return 0;
}

template <class T>
int LJSONValueReaderTemplate<T>::ReadScalar(LJSONValueTemplate<T>& target) {
    const T* begin = position;
    while (!IsScalarEnd(*position)) ++position;
    uint64_t n = (uint64_t)(position - begin);
    if (n == 0) return 2;
    // Only the first 259 characters are converted, while position has already passed the whole
    // scalar. The copy gives ParseValue a terminated text, which the conversion to double needs.
    if (n > 259) n = 259;
    char buffer[260];
    std::memcpy(buffer, begin, n);
    buffer[n] = 0;
    if (!ParseValue(buffer, n, target)) return 2;
    SkipValueEnd();
    return 0;
}

// Converts a scalar, or a quoted string (escapes decoded), into the target.
template <class T>
bool LJSONValueReaderTemplate<T>::ParseValue(const T* text, uint64_t n, LJSONValueTemplate<T>& target) {
    target.Clear();
    if (n > 0 && text[0] == '"') {
        if (n < 2 || text[n - 1] != '"') {
            SetErrorText("Text isn't bound by double quotes.");
            return false;
        }
        // Unescape between the quotes.
        LStringLongTemplate<T>& out = target.string;
        out.GrowToSize(n);
        const T* p = text + 1;
        const T* end = text + n - 1;
        while (p < end) {
            if (*p != '\\') {
                // Plain characters are appended in one run up to the next backslash instead of one
                // by one.
                const T* run = p;
                while (p < end && *p != '\\') ++p;
                out.Append(run, (uint64_t)(p - run));
                continue;
            }
            if (p + 1 >= end) break;  // a lone backslash before the closing quote
            T e = p[1];
            p += 2;
            switch (e) {
                case '"': case '/': case '\\': out.Append(e); break;
                case 'b': out.Append('\b'); break;
                case 'f': out.Append('\f'); break;
                case 'n': out.Append('\n'); break;
                case 'r': out.Append('\r'); break;
                case 't': out.Append('\t'); break;
                case 'u': {
                    long u = Hex4(p, end);
                    if (u < 0) {
                        SetErrorText("Character isn't in range [0; F]");
                        target.Clear();
                        return false;
                    }
                    p += 4;
                    unsigned long cp = (unsigned long)u;
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        long low = (end - p >= 6 && p[0] == '\\' && p[1] == 'u') ? Hex4(p + 2, end) : -1;
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + (((unsigned long)u - 0xD800) << 10) + ((unsigned long)low - 0xDC00);
                            // Only a matching low half is consumed; otherwise the following escape
                            // is left to be decoded by itself.
                            p += 6;
                        } else {
                            cp = 0xFFFD;  // a half pair is no character
                        }
                    } else if (u >= 0xDC00 && u <= 0xDFFF) {
                        cp = 0xFFFD;
                    }
                    LAppendUTF8(out, static_cast<uint32_t>(cp));
                    break;
                }
                default: break;  // an unknown escape drops both characters
            }
        }
        target.type = LJSON_STRING;
        return true;
    }
    if (n >= 4 && std::strncmp(text, "true", 4) == 0) {
        target.SetBool(true);
        return true;
    }
    if (n >= 5 && std::strncmp(text, "false", 5) == 0) {
        target.SetBool(false);
        return true;
    }
    if (n >= 4 && std::strncmp(text, "null", 4) == 0) {
        target.SetNull();
        return true;
    }
    // A minus sign is stepped over for the digit test. "-" alone leaves no digits, goes on to the
    // conversion to double and fails there.
    uint64_t i = text[0] == '-' ? 1 : 0;
    bool digits = i < n;
    for (uint64_t k = i; k < n; ++k)
        if (text[k] < '0' || text[k] > '9') digits = false;
    char buffer[260];
    uint64_t m = n > 259 ? 259 : n;
    std::memcpy(buffer, text, m);
    buffer[m] = 0;
    if (digits) {
        // Integers beyond 64 bits are kept as doubles rather than wrapped.
        unsigned long long mag = 0;
        bool overflow = false;
        for (uint64_t k = i; k < m; ++k) {
            unsigned d = (unsigned)(buffer[k] - '0');
            // Asks whether mag * 10 + d would pass the 64-bit maximum before the multiplication is
            // done, since unsigned arithmetic would wrap without notice.
            if (mag > (~0ULL - d) / 10) overflow = true;
            mag = mag * 10 + d;
        }
        // The negative side reaches one further. "-9223372036854775808" has the magnitude 2^63 and
        // stays an integer, while "9223372036854775808" is over its limit and becomes a double.
        unsigned long long limit = i ? (1ULL << 63) : (1ULL << 63) - 1;
        if (!overflow && mag <= limit) {
            // The negation is done on the unsigned magnitude, because 2^63 has no positive signed
            // counterpart to negate.
            target.SetInteger(i ? (long long)(0 - mag) : (long long)mag);
            return true;
        }
    }
    char* stop = nullptr;
    double d = StrToDouble(buffer, &stop);
    // strtod leaves stop at the start when it finds no number at all.
    if (stop == buffer) {
        SetErrorText("Failed to parse value.");
        return false;
    }
    target.SetFloating(d);
    return true;
}

// The member bodies are defined here and not in the header, so other sources can link only against
// the instantiations listed here.
template class LJSONValueTemplate<char>;
template class LJSONValueNamedTemplate<char>;
template class LJSONValueReaderTemplate<char>;

// ---------------------------------------------------------------------------------------------
// The older reader

LJSONreader::JSONPair::~JSONPair() {
    delete array;
    delete block;
}

LJSONreader::JSONBlock::~JSONBlock() { delete array; }

namespace {
void SkipBlanks(const char*& p) {
    while (IsWhite(*p)) ++p;
}
void SkipTo(const char*& p, char c) {
    while (*p && *p != c) ++p;
}
}  // namespace

// The three entry points work alike: reading starts at the parser's position and the place where
// it stopped is stored back, so the caller can go on from there. A missing position is treated as
// empty text.
void LJSONreader::ParseJSONblock(LStringParserTemplate<char>& parser, JSONBlock& block) {
    const char* p = parser.position ? parser.position : "";
    ParseBlock(p, block, 0);
    parser.position = p;
}

void LJSONreader::ParseJSONarray(LStringParserTemplate<char>& parser, JSONArray& array) {
    const char* p = parser.position ? parser.position : "";
    ParseArray(p, array, 0);
    parser.position = p;
}

void LJSONreader::ParseJSONpair(LStringParserTemplate<char>& parser, JSONPair& pair) {
    const char* p = parser.position ? parser.position : "";
    ParsePair(p, pair, 0);
    parser.position = p;
}

// Skips ahead to the next brace and reads pairs until something other than a name or a comma
// comes. A closing brace is consumed; any other character is left for the caller.
void LJSONreader::ParseBlock(const char*& p, JSONBlock& block, int depth) {
    SkipTo(p, '{');
    if (!*p) return;
    ++p;
    LListAddIterator<JSONPair> out(block.pairs);
    for (;;) {
        SkipBlanks(p);
        if (*p == '"') {
            JSONPair* pair = new JSONPair;
            out.Add(pair);
            ParsePair(p, *pair, depth);
        } else if (*p == ',') {
            ++p;
        } else {
            if (*p == '}') ++p;
            return;
        }
    }
}

// Sorts elements into two lists, objects into blocks and the rest into pairs, so the order between
// the two kinds isn't kept. A string element goes through ParsePair and ends up as a pair's name
// with an empty value.
void LJSONreader::ParseArray(const char*& p, JSONArray& array, int depth) {
    SkipTo(p, '[');
    if (!*p) return;
    ++p;
    LListAddIterator<JSONPair> pairs(array.pairs);
    LListAddIterator<JSONBlock> blocks(array.blocks);
    for (;;) {
        SkipBlanks(p);
        if (*p == '"') {
            JSONPair* pair = new JSONPair;
            pairs.Add(pair);
            ParsePair(p, *pair, depth);
        } else if (*p == '{') {
            if (depth >= LJSON_MAX_DEPTH) return;
            JSONBlock* b = new JSONBlock;
            blocks.Add(b);
            ParseBlock(p, *b, depth + 1);
        } else if (*p == ',') {
            ++p;
        } else if (*p == ']' || *p == 0) {
            if (*p) ++p;
            return;
        } else {
            // A number, literal or inner array: an unnamed pair holding its text, so that the
            // rest of the array and of the enclosing block are still read.
            JSONPair* pair = new JSONPair;
            pairs.Add(pair);
            const char* before = p;
            if (*p == '[') ReadBracketed(p, pair->value);
            else ReadBare(p, pair->value);
            // This happens on '}', where ReadBare takes nothing; without the test the loop would
            // add empty pairs for ever.
            if (p == before) return;  // a character that fits no rule ends the reading
        }
    }
}

// Copies text from the opening bracket to its partner by counting depth. For "[[1,2],[3]]" the
// count runs 1, 2, 1, 2, 1, 0, and all 11 characters are kept. Without a partner the rest of the
// text is taken.
void LJSONreader::ReadBracketed(const char*& p, LStringLongTemplate<char>& value) {
    const char* start = p;
    int open = 0;
    for (; *p; ++p) {
        if (*p == '[') ++open;
        if (*p == ']' && --open == 0) {
            ++p;
            break;
        }
    }
    value.Append(start, (uint64_t)(p - start));
}

void LJSONreader::ReadBare(const char*& p, LStringLongTemplate<char>& value) {
    // A bare value ends at a blank or line end, a comma, or the end of its object or array.
    const char* start = p;
    while (!IsWhite(*p) && *p && *p != ',' && *p != '}' && *p != ']') ++p;
    if (p > start) value.Append(start, (uint64_t)(p - start));
}

// Reads a name, an optional colon and a value, and picks the form of the value by its first
// character. Text that ends early leaves the pair with what was found so far.
void LJSONreader::ParsePair(const char*& p, JSONPair& pair, int depth) {
    SkipTo(p, '"');
    if (!*p) return;
    ++p;
    const char* name = p;
    SkipTo(p, '"');
    CopyName(pair.name, name, (uint64_t)(p - name));
    if (!*p) return;
    ++p;
    SkipBlanks(p);
    if (*p == ':') ++p;
    SkipBlanks(p);
    if (*p == '{') {
        if (depth >= LJSON_MAX_DEPTH) return;
        pair.block = new JSONBlock;
        ParseBlock(p, *pair.block, depth + 1);
    } else if (*p == '[') {
        // A second pointer looks past the bracket, because both ReadBracketed and ParseArray must
        // start on the bracket itself.
        const char* q = p + 1;
        SkipBlanks(q);
        if (*q == '[') {
            // Nested arrays are kept as text, brackets and all.
            ReadBracketed(p, pair.value);
        } else {
            if (depth >= LJSON_MAX_DEPTH) return;
            pair.array = new JSONArray;
            ParseArray(p, *pair.array, depth + 1);
        }
    } else if (*p == '"') {
        ++p;
        // The look-behind in the loop is valid from the first character on, where p[-1] is the
        // opening quote. The text is stored with its backslashes, unlike in ParseValue.
        const char* start = p;
        while (*p && !(*p == '"' && p[-1] != '\\')) ++p;
        pair.value.Append(start, (uint64_t)(p - start));
        if (*p) ++p;
    } else {
        ReadBare(p, pair.value);
    }
}

// Follows a path such as "a/b" or "a[2]/c" from block to block and returns the pair named by the
// last part, or null. The pair still belongs to the tree.
const LJSONreader::JSONPair* LJSONreader::FindItem(const JSONBlock& block, const char* path) {
    if (!path) return nullptr;
    const JSONBlock* current = &block;
    for (;;) {
        const char* segEnd = path;
        while (*segEnd && *segEnd != '[' && *segEnd != '/') ++segEnd;
        size_t n = (size_t)(segEnd - path);
        // The part of the path isn't terminated, so the lengths are compared as well; otherwise
        // "ab" would match a pair named "abc".
        auto named = [&](const JSONPair* q) { return std::strlen(q->name) == n && std::strncmp(q->name, path, n) == 0; };
        if (*segEnd == 0) {
            for (const JSONPair* q = current->pairs.head; q; q = q->next)
                if (named(q)) return q;
            return nullptr;
        }
        if (*segEnd == '/') {
            const JSONPair* found = nullptr;
            // Pairs of the right name but without a block are passed over, so a later pair of the
            // same name can still match.
            for (const JSONPair* q = current->pairs.head; q && !found; q = q->next)
                if (named(q) && q->block) found = q;
            if (!found) return nullptr;
            current = found->block;
            path = segEnd + 1;
            continue;
        }
        // a[i]...
        const char* d = segEnd + 1;
        if (*d < '0' || *d > '9') return nullptr;
        unsigned long long index = 0;
        while (*d >= '0' && *d <= '9') {
            // Tested before the multiplication, so a long row of digits ends the search instead of
            // overflowing.
            if (index > 100000000ULL) return nullptr;
            index = index * 10 + (unsigned)(*d++ - '0');
        }
        if (*d != ']') return nullptr;
        ++d;
        if (*d == '/') ++d;
        const JSONPair* found = nullptr;
        for (const JSONPair* q = current->pairs.head; q && !found; q = q->next)
            if (named(q) && q->array) found = q;
        if (!found) return nullptr;
        // The index counts the objects of the array only: in [5, {"x":1}] the object has index 0.
        // An index past the last one gives null.
        const JSONBlock* b = found->array->blocks.head;
        while (b && index--) b = b->next;
        if (!b) return nullptr;
        current = b;
        path = d;
    }
}
