// Rich text in the edit view: RTF shown with its character formatting, and RTF made of the view's
// text and formatting (bold, italic, underline, font, size, colour).
#include <llib/ui/controls/ltextcontrols.h>

#include <llib/core/lcharset.h>
#include <llib/core/lfilebytes.h>
#include <llib/ui/controls/lformattedtext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace text = platform::ui::text;
using platform::ui::View;

namespace {

// The property values a reader starts from: a run back to one of these removes the attribute.
constexpr int kInitialSize = 10;

// The components are taken as 16 bits wide and only the high byte of each is kept, so 0xFF00,
// 0x8000, 0 gives "#ff8000". With two digits per component, the "#" and the terminator fill the
// buffer exactly.
std::string ColourText(const LGuiColor& c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
    return buf;
}

// Turns the value of a run into the string that text::SetAttribute takes. An empty result means
// that the stretch carries no such attribute, and setRTFText skips it.
std::string AttributeValue(const LFormattedText& f, LTextFormatType type, int value)
{
    switch (type) {
    case LTEXTFORMAT_BOLD:
    case LTEXTFORMAT_ITALIC:
    case LTEXTFORMAT_UNDERLINE:
        return value ? "1" : "";
    case LTEXTFORMAT_SIZE: {
        if (value == kInitialSize || value <= 0 || value > 3276)
            return "";
        char buf[32];
        // The value counts half points: 24 becomes "12" and 25 becomes "12.5", since %g writes no
        // needless zeros.
        std::snprintf(buf, sizeof buf, "%g", value / 2.0);
        return buf;
    }
    case LTEXTFORMAT_FONT: {
        // The sign is tested before the cast, because a negative index would turn into a huge
        // size_t.
        const char* name = value >= 0 ? f.GetFont(size_t(value)) : nullptr;
        return name ? name : "";
    }
    case LTEXTFORMAT_COLOR:
        // Entry 0 of a colour table is the automatic colour.
        if (value <= 0 || size_t(value) >= f.colors.size())
            return "";
        return ColourText(f.colors[size_t(value)]);
    default:
        return "";
    }
}

// Colour has no case of its own: of the six types that setRTFText passes, it is the one left for
// the default.
text::Attribute AttributeOf(LTextFormatType type)
{
    switch (type) {
    case LTEXTFORMAT_BOLD: return text::Attribute::Bold;
    case LTEXTFORMAT_ITALIC: return text::Attribute::Italic;
    case LTEXTFORMAT_UNDERLINE: return text::Attribute::Underline;
    case LTEXTFORMAT_SIZE: return text::Attribute::Size;
    case LTEXTFORMAT_FONT: return text::Attribute::Family;
    default: return text::Attribute::Foreground;
    }
}

// Appends one character of the view's text as RTF.
void AppendEscaped(std::string& rtf, uint32_t c)
{
    // Newline and tab must be tested before the control character branch, which would drop them.
    if (c == '\n') {
        rtf += "\\par\n";
    } else if (c == '\t') {
        // The space ends the control word and is not part of the text. Without it, a tab followed
        // by "x" would read as the unknown word "\tabx".
        rtf += "\\tab ";
    } else if (c == '\\' || c == '{' || c == '}') {
        rtf += '\\';
        rtf += char(c);
    } else if (c < 0x20) {
        // other control characters have no place in the text
    } else if (c < 0x80) {
        rtf += char(c);
    } else if (c <= 0xFFFF) {
        rtf += "\\u" + std::to_string(c > 32767 ? int(c) - 65536 : int(c)) + "?";
    } else {
        uint32_t v = c - 0x10000;
        AppendEscaped(rtf, 0xD800 + (v >> 10));
        AppendEscaped(rtf, 0xDC00 + (v & 0x3FF));
    }
}

// The code points of UTF-8 text (a bad byte counts as one character, as the view shows it).
std::vector<uint32_t> CodePoints(const std::string& s)
{
    std::vector<uint32_t> out;
    // A code point takes at least one byte, so the byte count plus one for the terminator is room
    // enough.
    std::vector<wchar_t> buf(s.size() + 1);
    LCopyUTF32FromUTF8Native(buf.data(), s.c_str(), buf.size());
    for (const wchar_t* p = buf.data(); *p; ++p)
        out.push_back(uint32_t(*p));
    return out;
}

}  // namespace

// Replaces the view's text with the plain text of the RTF, then lays the attributes over it one
// kind at a time. Run positions count bytes of the plain text while the view counts characters, so
// every position passes through charAt first.
void LCocoaEditViewImpl::setRTFText(const char* bytes, unsigned long length)
{
    if (!bytes || length == 0)
        return;
    // The copy adds the terminating zero that the C string handed to the parser needs, which the
    // caller's buffer need not have.
    std::string data(bytes, length);
    if (data.compare(0, 5, "{\\rtf") != 0)
        return;  // not RTF: the view keeps what it shows
    LFormattedText f;
    LRTFToFormattedText(data.c_str(), f);  // a syntax error keeps what came before it
    std::string plain = f.GetPlainText();
    if (bIsSingleline)
        std::replace(plain.begin(), plain.end(), '\n', ' ');
    // Character index of every byte position of the text.
    std::vector<long> charAt(plain.size() + 1, 0);
    // A character is counted at its first byte; continuation bytes (10xxxxxx) add nothing. For
    // "aéb", four bytes long, charAt becomes 0, 1, 2, 2, 3.
    long chars = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        charAt[i] = chars;
        if ((static_cast<unsigned char>(plain[i]) & 0xC0) != 0x80)
            ++chars;
    }
    // The extra entry serves runs that start right at the end of the text.
    charAt[plain.size()] = chars;
    // The text has to be in place before the attributes, which are set on character ranges of it.
    text::SetText(*view, plain);
    const long total = text::Length(*view);
    // Each property holds its value from one run to the next run of the same kind.
    for (LTextFormatType type : {LTEXTFORMAT_FONT, LTEXTFORMAT_SIZE, LTEXTFORMAT_COLOR, LTEXTFORMAT_BOLD,
                                 LTEXTFORMAT_ITALIC, LTEXTFORMAT_UNDERLINE}) {
        // Start character and value of each change of this one property, in the order of the runs.
        std::vector<std::pair<long, std::string>> changes;
        for (const LTextFormatRun& r : f.runs) {
            if (r.type != type)
                continue;
            // A position beyond the text is pulled back to its end, which keeps the index inside
            // charAt.
            long at = charAt[std::min<uint64_t>(r.position, plain.size())];
            std::string value = AttributeValue(f, type, r.value);
            // Of several runs at the same character the last one wins, so no empty stretch arises
            // between them.
            if (!changes.empty() && changes.back().first == at)
                changes.back().second = value;
            else
                changes.push_back({at, value});
        }
        for (size_t k = 0; k < changes.size(); ++k) {
            // A value lasts until the next change, or to the end of the text for the last one.
            // Bold on at 3 and off at 7 gives {3, "1"} and {7, ""}: characters 3 to 6 become bold,
            // and the second entry sets nothing.
            long from = changes[k].first;
            long to = k + 1 < changes.size() ? changes[k + 1].first : total;
            if (from < to && !changes[k].second.empty())
                text::SetAttribute(*view, AttributeOf(type), changes[k].second, from, std::min(to, total));
        }
    }
}

void LCocoaEditViewImpl::setRTFTextFromFile(const char* path)
{
    // A failed read or an empty file leaves the view as it is.
    std::string data;
    if (!LFileReadRegularNoWait(path, kLRTFMaxFileBytes, data) || data.empty())
        return;
    setRTFText(data.data(), (unsigned long)data.size());
}

// Cuts the text wherever an attribute changes, writes each stretch with its control words, and
// collects the fonts and colours used on the way. The tables stand ahead of the text in RTF, so
// the header is put together only after the body.
void LCocoaEditViewImpl::getRTFTextLong(LStringLongTemplate<char>* out) const
{
    if (!out)
        return;
    const std::vector<uint32_t> cps = CodePoints(text::GetText(*view));
    const long n = long(cps.size());
    const text::Attribute kinds[] = {text::Attribute::Bold, text::Attribute::Italic, text::Attribute::Underline,
                                     text::Attribute::Size, text::Attribute::Family, text::Attribute::Foreground};
    // Segments where no attribute changes.
    std::set<long> cuts{0, n};
    for (text::Attribute a : kinds)
        for (long p = 0; p < n;) {
            // Should the run end not lie beyond p, one character is stepped over, so the loop
            // always comes to an end.
            long e = text::AttributeRunEnd(*view, a, p, n);
            if (e <= p)
                e = p + 1;
            // The set merges the boundaries of all six kinds, sorted and without duplicates.
            cuts.insert(e);
            p = e;
        }
    std::vector<std::string> fonts;
    std::vector<std::string> colours;
    // Returns the zero-based place of v in the table, adding it when it is new. Callers add 1,
    // because \f0 is the default font and colour 0 the automatic one.
    auto indexOf = [](std::vector<std::string>& table, const std::string& v) {
        auto it = std::find(table.begin(), table.end(), v);
        if (it != table.end())
            return long(it - table.begin());
        table.push_back(v);
        return long(table.size() - 1);
    };
    std::string body;
    for (auto it = cuts.begin(); it != cuts.end() && *it < n; ++it) {
        // A next cut exists here because n itself is in the set and *it is below it. Empty text
        // has the single cut 0 and never enters the loop.
        const long from = *it, to = *std::next(it);
        // The control words run together, and the space written after them ends the last one;
        // otherwise text starting with a digit would extend a number such as \fs24.
        std::string words;
        if (!text::AttributeAt(*view, text::Attribute::Bold, from).empty())
            words += "\\b";
        if (!text::AttributeAt(*view, text::Attribute::Italic, from).empty())
            words += "\\i";
        if (!text::AttributeAt(*view, text::Attribute::Underline, from).empty())
            words += "\\ul";
        std::string family = text::AttributeAt(*view, text::Attribute::Family, from);
        if (!family.empty())
            words += "\\f" + std::to_string(indexOf(fonts, family) + 1);
        std::string size = text::AttributeAt(*view, text::Attribute::Size, from);
        if (!size.empty()) {
            // Back to half points: "12.5" gives \fs25. Text that is no number yields 0 and writes
            // no size.
            long half = std::lround(std::strtod(size.c_str(), nullptr) * 2);
            if (half > 0)
                words += "\\fs" + std::to_string(half);
        }
        std::string colour = text::AttributeAt(*view, text::Attribute::Foreground, from);
        // Only the "#rrggbb" form enters the table, since the sscanf below reads just that.
        if (colour.size() == 7 && colour[0] == '#')
            words += "\\cf" + std::to_string(indexOf(colours, colour) + 1);
        // Each formatted stretch is a group of its own, so nothing needs turning off after it.
        if (!words.empty())
            body += "{" + words + " ";
        for (long i = from; i < to; ++i)
            AppendEscaped(body, cps[size_t(i)]);
        if (!words.empty())
            body += "}";
    }
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}";
    for (size_t k = 0; k < fonts.size(); ++k) {
        std::string name;
        // A semicolon ends a font table entry, so one inside a name is left out.
        for (uint32_t c : CodePoints(fonts[k]))
            if (c != ';')
                AppendEscaped(name, c);
        rtf += "{\\f" + std::to_string(k + 1) + "\\fnil\\fcharset0 " + name + ";}";
    }
    // The lone semicolon is the empty entry 0, the automatic colour, so the first collected colour
    // is \cf1.
    rtf += "}\n{\\colortbl;";
    for (const std::string& c : colours) {
        unsigned r = 0, g = 0, b = 0;
        std::sscanf(c.c_str(), "#%02x%02x%02x", &r, &g, &b);
        rtf += "\\red" + std::to_string(r) + "\\green" + std::to_string(g) + "\\blue" + std::to_string(b) + ";";
    }
    rtf += "}\n" + body + "}\n";
    out->Free();
    out->Append(rtf.c_str(), rtf.size());
}
