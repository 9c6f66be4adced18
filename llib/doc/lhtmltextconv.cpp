// The HTML reader's small converters: character and entity references, colour values and the
// reader's own table of colour names, font sizes.
#include <llib/doc/lhtml.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <strings.h>

#include <llib/core/lcharset.h>

namespace {

// Turns the text of HTML attributes and character data into the values the reader works with.
// ParseHtmlText walks a text once and rewrites it in place, trying at each "&" the short table,
// then the full list by binary search, then a numeric reference, and keeping the "&" as text when
// none fits. Colours go through one path: HtmlColorToColor needs the six hex digits from
// HtmlColorToHexString, which handles "#" and "rgb" itself and passes the rest to
// ColorNameToHexString. The tables are constant, so calls leave nothing behind for one another.
struct Entity {
    const char* name;
    const char* text;
};
// The no-break space is written as UTF-8 (a lone A0 byte would make the text invalid UTF-8).
const Entity kEntities[] = {
    {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"},   {"&lsquo;", "'"}, {"&rsquo;", "'"}, {"&ldquo;", "\""},
    {"&rdquo;", "\""},      {"&#39;", "'"},   {"&quot;", "\""}, {"&lt;", "<"},    {"&gt;", ">"},
};

// Every named character reference of HTML, sorted by name.
const Entity kNamedReferences[] = {
#include "lhtmlentities.inc"
};

// Binary search, so the list must stay sorted by byte value with any ";" counted as part of the
// name. The name is a slice of the page's text with no terminator of its own, hence the explicit
// length.
const Entity* FindNamedReference(const char* name, size_t n)
{
    const Entity* b = std::begin(kNamedReferences);
    const Entity* e = std::end(kNamedReferences);
    const Entity* it = std::lower_bound(b, e, std::string_view(name, n), [](const Entity& x, std::string_view key) {
        return std::string_view(x.name) < key;
    });
    // The lower bound of an absent name is the next greater entry or the end, so both must be
    // ruled out before the entry counts as a match.
    return it != e && std::string_view(it->name) == std::string_view(name, n) ? it : nullptr;
}

// The named reference at s (just after an "&"), of at most len characters: the name with its ";"
// when the list has it so, otherwise the longest name a page may write without ";" (as "&copy"
// in "&copy 2024"). Gives the characters consumed, 0 for none.
size_t MatchNamedReference(const char* s, size_t len, const Entity*& found)
{
    size_t n = 0;
    // The limit of 40 also bounds the retries below, so a very long run of letters costs at most
    // 39 further lookups.
    while (n < len && n < 40 && std::isalnum(static_cast<unsigned char>(s[n])))
        ++n;
    if (n == 0)
        return 0;
    if (n < len && s[n] == ';') {
        if ((found = FindNamedReference(s, n + 1)))
            return n + 1;
    }
    // Tries the longest prefix first. If the list has "copy" but not "copyx", the text "copyx"
    // fails at 5 characters, matches at 4, and the "x" stays in the text. Single letters are not
    // tried.
    for (size_t k = n; k >= 2; --k)
        if ((found = FindNamedReference(s, k)))
            return k;
    return 0;
}

// Numbers 128-159 name the characters Windows-1252 puts there, as browsers read them.
const uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

struct NamedColor {
    const char* name;
    uint32_t value;
};
// Names must be lower case, because the lookup lowers the page's name and then compares exactly.
// The search is linear and takes the first match, so the order matters only for duplicates.
const NamedColor kColors[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xf0e8d0}, {"aqua", 0x00ffff}, {"aquamarine", 0x80ffd0},
    {"azure", 0xf0ffff}, {"beige", 0xf0f0e0}, {"bisque", 0xffe0c0}, {"black", 0x000000},
    {"blanchedalmond", 0xffe8d0}, {"blue", 0x0000ff}, {"blueviolet", 0x8028e0}, {"brown", 0xa02820},
    {"burlywood", 0xe0b880}, {"cadetblue", 0x60a0a0}, {"chartreuse", 0x80ff00}, {"chocolate", 0xd06820},
    {"coral", 0xff8050}, {"cornflowerblue", 0x6090f0}, {"cornsilk", 0xfff8e0}, {"cyan", 0x00ffff},
    {"darkblue", 0x000080}, {"darkcyan", 0x008880}, {"darkgoldenrod", 0xb08800}, {"darkgray", 0xa0a8a0},
    {"darkgreen", 0x006000}, {"darkkhaki", 0xc0b860}, {"darkmagenta", 0x800080}, {"darkolivegreen", 0x506830},
    {"darkorange", 0xff8800}, {"darkorchid", 0x9030d0}, {"darkred", 0x800000}, {"darksalmon", 0xe09870},
    {"darkseagreen", 0x90b890}, {"darkslateblue", 0x403880}, {"darkslategray", 0x305050},
    {"darkturquoise", 0x00d0d0}, {"darkviolet", 0x9000d0}, {"deeppink", 0xff1090}, {"deepskyblue", 0x00c0ff},
    {"dimgray", 0x606860}, {"dodgerblue", 0x2090ff}, {"firebrick", 0xb02020}, {"floralwhite", 0xfff8f0},
    {"forestgreen", 0x208820}, {"fuchsia", 0xff00ff}, {"gainsboro", 0xe0d8e0}, {"ghostwhite", 0xf0f7ff},
    {"gold", 0xffd800}, {"goldenrod", 0xd0a020}, {"gray", 0x808080}, {"green", 0x00ff00},
    {"greenyellow", 0xb0ff30}, {"grey", 0x808080}, {"honeydew", 0xf0fff0}, {"hotpink", 0xff68b0},
    {"indianred", 0xd05860}, {"ivory", 0xfffff0}, {"khaki", 0xf0e890}, {"lavender", 0xe0e8f0},
    {"lavenderblush", 0xfff0f0}, {"lawngreen", 0x80f800}, {"lemonchiffon", 0xfff8d0}, {"lightblue", 0xb0d8e0},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xf0f8d0},
    {"lightgreen", 0x90f090}, {"lightpink", 0xffb8c0}, {"lightsalmon", 0xffa070}, {"lightseagreen", 0x20b0a0},
    {"lightskyblue", 0x80d0f0}, {"lightslateblue", 0x0000e0}, {"lightslategray", 0x708890},
    {"lightsteelblue", 0xb0c0e0}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"linen", 0xf0f0e0},
    {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x60c8a0}, {"mediumblue", 0x0000d0},
    {"mediumorchid", 0xb050d0}, {"mediumpurple", 0x9070d0}, {"mediumseagreen", 0x40b070},
    {"mediumslateblue", 0x7068f0}, {"mediumspringgreen", 0x00f890}, {"mediumturquoise", 0x40d0d0},
    {"mediumvioletred", 0xb02020}, {"midnightblue", 0x101870}, {"mintcream", 0xf0fff0}, {"mistyrose", 0xffe0e0},
    {"moccasin", 0xffe0b0}, {"navajowhite", 0xffe0b0}, {"navy", 0x000080}, {"navyblue", 0xa0b0e0},
    {"oldlace", 0xfff0e0}, {"olive", 0x808000}, {"olivedrab", 0x609020}, {"orange", 0xffa000},
    {"orangered", 0xff4000}, {"orchid", 0xd070d0}, {"palegoldenrod", 0xf0e8a0}, {"palegreen", 0x90f790},
    {"paleturquoise", 0xb0f0f0}, {"palevioletred", 0xd07090}, {"papayawhip", 0xfff0d0}, {"peachpuff", 0xffd8b0},
    {"peru", 0xd08040}, {"pink", 0xffc0c0}, {"plum", 0xe0a0e0}, {"powderblue", 0xb0e0e0},
    {"purple", 0x800080}, {"red", 0xff0000}, {"redviolet", 0xff00e0}, {"rosybrown", 0xc09090},
    {"royalblue", 0x4068e0}, {"saddlebrown", 0x804010}, {"salmon", 0xf08070}, {"sandybrown", 0xf0a060},
    {"seagreen", 0x308850}, {"seashells", 0xfff0f0}, {"sienna", 0xa05030}, {"silver", 0xc0c0c0},
    {"skyblue", 0x80d0e0}, {"slateblue", 0x6058d0}, {"slategray", 0x708090}, {"snow", 0xfff8f0},
    {"springgreen", 0x00ff80}, {"steelblue", 0x4080b0}, {"tan", 0xd0b090}, {"teal", 0x008080},
    {"thistle", 0xd0c0d0}, {"tomato", 0xff6040}, {"turquoise", 0x40e0d0}, {"violet", 0xf080f0},
    {"wheat", 0xf0e0b0}, {"white", 0xffffff}, {"whitesmoke", 0xf0f0f0}, {"yellow", 0xffff00},
    {"yellowgreen", 0x90c830},
};
static_assert(sizeof kColors / sizeof kColors[0] == 140, "the reader knows 140 colour names");

// The cast matters where char is signed: a byte above 127 would reach isxdigit as a negative
// number, which is undefined.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The character a numeric reference names: invalid numbers (0, surrogates, beyond U+10FFFF) give
// U+FFFD; 128-159 the Windows-1252 characters; 160 a blank.
void AppendCodePoint(LStringLongTemplate<char>& out, uint64_t n)
{
    // Numeric 160 gives an ordinary space, while "&nbsp;" in the short table gives the two-byte
    // no-break space.
    if (n == 160) {
        out.Append(' ');
        return;
    }
    // Runs before the validity test so that the mapped value is what gets checked. For 150 the
    // index is 22, which gives U+2013, the en dash.
    if (n >= 128 && n < 160)
        n = kWindows1252High[n - 128];
    // The test is made on all 64 bits. Narrowing to 32 bits first could turn a huge number into a
    // valid character.
    if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
        n = 0xFFFD;
    LAppendUTF8(out, uint32_t(n));
}

}  // namespace

// Each pass consumes at least one character, and replacement text is not scanned again: "&amp;lt;"
// becomes "&lt;" and stays so.
void LHtmlParser::ParseHtmlText(LStringLongTemplate<char>& text) const
{
    const char* s = text.c_str();
    const size_t len = size_t(text.Length());
    LStringLongTemplate<char> out(size_t(len + 1));
    size_t i = 0;
    while (i < len) {
        const char c = s[i];
        // An "&" in last place is copied as it is, which also means that s[i + 1] lies inside the
        // text in everything below.
        if (c != '&' || i + 1 >= len) {
            out.Append(c);
            ++i;
            continue;
        }
        bool done = false;
        // This table comes first so that its plain quotes win over whatever the full list has for
        // the same names. Its entries match only with exact case and the ";"; other spellings go
        // on to the full list.
        for (const Entity& e : kEntities) {
            size_t n = std::strlen(e.name);
            if (std::strncmp(s + i, e.name, n) == 0) {
                out.Append(e.text);
                i += n;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        const Entity* named = nullptr;
        if (size_t n = MatchNamedReference(s + i + 1, len - i - 1, named)) {
            out.Append(named->text);
            i += 1 + n;
            continue;
        }
        if (s[i + 1] == '#') {
            // Decimal digits, or "x" and hexadecimal digits; a ";" right after them is part of it.
            size_t j = i + 2;
            bool hex = j < len && (s[j] == 'x' || s[j] == 'X');
            if (hex)
                ++j;
            // Remembers where the digits start, so "&#;" or "&#x;" is recognised as having none
            // and is kept as text.
            size_t digits = j;
            uint64_t n = 0;
            while (j < len && (hex ? IsHex(s[j]) : std::isdigit(static_cast<unsigned char>(s[j])))) {
                unsigned d = std::isdigit(static_cast<unsigned char>(s[j])) ? unsigned(s[j] - '0')
                                                                           : unsigned(std::tolower(s[j]) - 'a' + 10);
                // Once past 0x10FFFF the number stays put, so a long run of digits cannot wrap
                // round to a valid character; AppendCodePoint then gives U+FFFD. For "&#x41;" the
                // steps are 4, then 4 * 16 + 1 = 65, an "A".
                n = n > 0x10FFFF ? n : n * (hex ? 16 : 10) + d;
                ++j;
            }
            if (j > digits) {
                AppendCodePoint(out, n);
                if (j < len && s[j] == ';')
                    ++j;
                i = j;
                continue;
            }
        }
        // Nothing matched: only the "&" is consumed, and the characters after it are read as
        // ordinary text.
        out.Append('&');
        ++i;
    }
    // The swap waits until the end because s points into the old text throughout the loop.
    text = std::move(out);
}

// An unknown name returns false but still writes "ffffff", so a caller that ignores the result
// gets white. The buffer needs 7 bytes for the full value.
bool LHtmlParser::ColorNameToHexString(const char* name, char* out, unsigned long size)
{
    char lower[260];
    LDocSetShortText(lower, name);
    for (char* p = lower; *p; ++p)
        *p = char(std::tolower(static_cast<unsigned char>(*p)));
    for (const NamedColor& c : kColors) {
        if (std::strcmp(c.name, lower) == 0) {
            // The padding keeps leading zeros: navy is 0x000080 and must come out as "000080", not
            // "80".
            std::snprintf(out, size, "%06x", unsigned(c.value));
            return true;
        }
    }
    std::snprintf(out, size, "ffffff");
    return false;
}

// Writes six hex digits without "#". A malformed "#" or "rgb" value returns false with the buffer
// untouched, unlike an unknown name, which leaves white in it.
bool LHtmlParser::HtmlColorToHexString(const char* value, char* out, unsigned long size)
{
    if (!value || !out)
        return false;
    if (value[0] == '#') {
        // Counting ends at the terminator, which is no hex digit, so short strings are not
        // overrun. Whatever follows the sixth digit is ignored, and 4 or 5 digits are refused.
        int n = 0;
        while (n < 6 && IsHex(value[1 + n]))
            ++n;
        const char* d = value + 1;
        if (n == 6) {
            std::snprintf(out, size, "%c%c%c%c%c%c", d[0], d[1], d[2], d[3], d[4], d[5]);
            return true;
        }
        // The short form doubles each digit: "#fa0" becomes "ffaa00".
        if (n == 3) {
            std::snprintf(out, size, "%c%c%c%c%c%c", d[0], d[0], d[1], d[1], d[2], d[2]);
            return true;
        }
        return false;
    }
    // No name in the colour table begins with "rgb", so this branch hides none of them. "rgba(" is
    // refused, since only blanks may stand before the bracket.
    if (strncasecmp(value, "rgb", 3) == 0) {
        const char* p = value + 3;
        while (*p == ' ')
            ++p;
        if (*p != '(')
            return false;
        ++p;
        unsigned v[3];
        for (int k = 0; k < 3; ++k) {
            while (*p == ' ')
                ++p;
            const char* b = p;
            const char stop = k < 2 ? ',' : ')';
            while (*p && *p != stop)
                ++p;
            // Only the commas are required. A value that ends without ")" is accepted, and the
            // step at the end of the loop then stays on the terminator.
            if (k < 2 && *p != ',')
                return false;
            const char* e = p;
            while (e > b && e[-1] == ' ')
                --e;
            if (e == b || e - b > 259)
                return false;
            unsigned n = 0;
            // Only plain digits pass, so signs, decimals and percentages are refused. Testing the
            // limit at every digit also keeps n from overflowing.
            for (const char* q = b; q < e; ++q) {
                if (!std::isdigit(static_cast<unsigned char>(*q)))
                    return false;
                n = n * 10 + unsigned(*q - '0');
                if (n > 255)
                    return false;
            }
            v[k] = n;
            if (*p)
                ++p;
        }
        std::snprintf(out, size, "%02x%02x%02x", v[0], v[1], v[2]);
        return true;
    }
    return ColorNameToHexString(value, out, size);
}

// On failure the colour is left as it was, so the white that an unknown name puts in the buffer
// does not reach the caller.
bool LHtmlParser::HtmlColorToColor(const char* value, LGuiColorAlpha& color)
{
    char hex[260];
    if (!HtmlColorToHexString(value, hex, sizeof hex))
        return false;
    auto digit = [](char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return unsigned(c - '0');
        return unsigned(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10) & 15;
    };
    unsigned ch[3];
    // Two digits make one channel: "a0" is 10 << 4 | 0 = 160. The result is always opaque.
    for (int k = 0; k < 3; ++k)
        ch[k] = digit(hex[2 * k]) << 4 | digit(hex[2 * k + 1]);
    color = LGuiColorAlpha::FromRGBA8(ch[0], ch[1], ch[2], 255);
    return true;
}

// Relative sizes count from a base of 12: "150%" and "1.5em" both give 18. Any other unit is
// ignored, so "14px" and "14pt" both give 14. Null, or text that does not start with a number,
// gives 0.
float LHtmlParser::ParseHtmlFontSize(const char* value)
{
    if (!value)
        return 0;
    // strtod stops at the first character that cannot continue the number. The "e" of "2em" is not
    // taken as an exponent because no digits follow it.
    double n = std::strtod(value, nullptr);
    // Sizes beyond any font (and "inf" or "nan") would only overflow the half-point text later.
    if (!(n > -100000.0 && n < 100000.0))
        n = 0;
    if (std::strchr(value, '%'))
        return float(n / 100.0 * 12.0);
    if (strcasestr(value, "em"))
        return float(n * 12.0);
    return float(n);
}
