// The rich-text reader: groups with saved state, control words and symbols, the font and colour
// tables, Unicode and byte escapes in the fonts' code pages.
#include <llib/ui/controls/lformattedtext.h>


#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <llib/core/lcharset.h>
#include <llib/core/lcodepage.h>
#include <llib/core/lfilebytes.h>
#include <llib/ui/theme/lfontsinstalled.h>

// A run marks where a value starts to apply, not a range: bold switched on after "abc" is stored
// at position 3 and holds until a later run of the same type.
void LFormattedText::AppendFormat(LTextFormatType type, int value)
{
    auto* run = new LTextFormatRun;
    run->type = type;
    run->position = text.Length();
    run->value = value;
    tail.Add(run);
}

void LFormattedText::SetFont(size_t index, const char* name)
{
    // Font numbers may leave gaps. With 0 and 5 defined, 1 to 4 exist as empty names whose fontSet
    // stays false, which tells them from fonts that were really given.
    if (fonts.size() <= index) {
        fonts.resize(index + 1);
        fontSet.resize(index + 1, false);
    }
    LStringShortTemplate<char> copy(name);
    fonts[index] = copy.data;
    fontSet[index] = true;
}

void LFormattedText::SetColor(size_t index, const LGuiColor& colour)
{
    if (colors.size() <= index)
        colors.resize(index + 1, LGuiColor{});
    colors[index] = colour;
}

// Returns 0 for a charset that is not listed, which the parser takes as "use the document's code
// page". Charset 204 gives 1251, while 1 gives 0.
int LMapCharsetToCodePage(int charset)
{
    static const int kMap[][2] = {
        {0, 1252},    {2, 42},      {77, 10000},  {78, 10001},  {79, 10003},  {80, 10008},
        {81, 10002},  {83, 10005},  {84, 10004},  {85, 10006},  {86, 10081},  {87, 10021},
        {88, 10029},  {89, 10007},  {128, 932},   {129, 949},   {130, 1361},  {134, 936},
        {136, 950},   {161, 1253},  {162, 1254},  {163, 1258},  {177, 1255},  {178, 1256},
        {186, 1257},  {204, 1251},  {222, 874},   {238, 1250},  {254, 437},   {255, 850},
    };
    for (const auto& m : kMap)
        if (m[0] == charset)
            return m[1];
    return 0;
}

namespace {

enum Destination { kText = 0, kFontTable = 1, kColorTable = 2, kSkipped = 3, kFootnote = 4 };
// The order matters: SetProperty and the end of a group cast these values straight to
// LTextFormatType, and they index `props` too.
enum Property { kFont, kSize, kColor, kBold, kItalic, kUnderline, kPropertyCount };

// Groups that hold no text of the document: document information, lists' and revisions' tables,
// headers and footers. (Most writers mark them with "\*" as well; not all do.)
bool IsSkippedDestination(const std::string& word)
{
    // Built once and shared by later calls. The match is exact, including case.
    static const std::set<std::string> kWords = {
        "stylesheet", "info",     "listtable", "listoverridetable", "rsidtbl", "revtbl",  "filetbl",
        "pgdsctbl",   "xmlnstbl", "header",    "headerl",           "headerr", "headerf", "footer",
        "footerl",    "footerr",  "footerf",   "fldinst",           "themedata", "colorschememapping",
        "latentstyles", "datastore", "pntext",  "pntxtb",            "pntxta",  "object",  "nonshppict",
        "listtext",
    };
    return kWords.count(word) != 0;
}

// Reads the input in one pass. Parse walks the characters and keeps the group stack, Control
// handles what follows a backslash, and Character sends a code point to the text, the notes, a
// font name or the colour table, depending on `destination`. Byte escapes are gathered in `bytes`
// and converted by FlushBytes. The input must end in a zero and outlive the parser, which keeps
// only a pointer into it.
class Parser {
public:
    Parser(const char* input, LFormattedText& out) : p(input), out(out) {}
    bool Parse();
    // Puts the notes read after the text.
    void AppendNotes();

private:
    // What a closing brace restores. Settings outside it, such as documentCodePage and the font
    // table, carry on past the group.
    struct State {
        int destination;
        int props[kPropertyCount];
        bool skip;
        int uc;
    };
    // Bounds the memory that nested braces can claim. Deeper groups are merely counted in
    // `overflow`.
    static constexpr size_t kMaxDepth = 1024;

    const char* p;
    LFormattedText& out;
    int destination = kText;
    int starredFrom = -1;       // the destination a "\*" at the start of this group put aside
    // In the order of Property. The 10 is the size that "fs" without a number also falls back to.
    int props[kPropertyCount] = {0, 10, 0, 0, 0, 0};
    bool skip = false;
    int uc = 1;                 // characters of fallback after a \u
    std::vector<State> stack;
    size_t overflow = 0;        // groups deeper than kMaxDepth, not saved
    int fontEntry = -1;         // the font-table entry being read (-1: none)
    int currentFont = 0;
    // Indexed by font number; 0 means that no code page is known for the font.
    std::vector<int> fontCodePage;
    int documentCodePage = 1252;
    std::string fontName;
    LGuiColor colour{};
    int colourCount = 0;
    std::string bytes;          // byte escapes waiting to be converted together
    // The notes' text, read where they stand and put after the document's own text, each its own
    // paragraph, as the word-processor readers give them: in the text a note's words would run into
    // the word it is attached to.
    LStringLongTemplate<char> notes;
    uint32_t pendingHigh = 0;   // a high surrogate waiting for its low half

    bool Control();
    // Where the text of the current destination goes (null: nowhere).
    LStringLongTemplate<char>* Sink() { return destination == kText ? &out.text : destination == kFootnote ? &notes : nullptr; }
    // Adds a run even if the value is unchanged.
    void SetProperty(int which, int value)
    {
        props[which] = value;
        out.AppendFormat(LTextFormatType(which), value);
    }
    void Character(uint32_t c);
    void FontTableEnd();
    void FlushBytes();
    int CodePageOfCurrentFont() const
    {
        int cp = currentFont >= 0 && size_t(currentFont) < fontCodePage.size() ? fontCodePage[size_t(currentFont)] : 0;
        return cp ? cp : documentCodePage;
    }
    // Skips the fallback of a \u: n characters, a byte escape counting one.
    void SkipFallback(int n);
    std::string InstalledFamily(const std::string& name);
};

// Tries the name as it stands, then whatever family the installed fonts offer for it, and finally
// Arial, so the result is never empty.
std::string Parser::InstalledFamily(const std::string& name)
{
    if (name.empty())
        return "Arial";
    // The installed families are read once per process: a document's font table would otherwise
    // make every parse walk the font system.
    static std::mutex lock;
    static std::unique_ptr<LFontsInstalledIterator> installed;
    static std::set<std::string> families;
    // Held to the end of the function because GetFontName is called on the shared iterator as
    // well, not just the first fill.
    std::lock_guard<std::mutex> hold(lock);
    if (!installed) {
        // The iterator is kept after the walk, since it also answers the GetFontName lookup below.
        installed = std::make_unique<LFontsInstalledIterator>();
        for (const char* f = installed->Current(); f; installed->Next(), f = installed->Current())
            families.insert(f);
    }
    if (families.count(name))
        return name;
    if (const char* family = installed->GetFontName(name.c_str()))
        return family;
    return "Arial";
}

// Converts the waiting bytes in one go, because a character may take two bytes in an East Asian
// code page and would be lost if each were converted alone.
void Parser::FlushBytes()
{
    if (bytes.empty())
        return;
    // A font's name is written in that font's own code page, so within the font table the entry
    // being read comes first, and the current font or the document is the fallback.
    int cp = destination == kFontTable && fontEntry >= 0 && size_t(fontEntry) < fontCodePage.size() &&
                     fontCodePage[size_t(fontEntry)]
                 ? fontCodePage[size_t(fontEntry)]
                 : CodePageOfCurrentFont();
    LStringLongTemplate<char> utf8;
    utf8.Append("", 0);
    LCodePageAppendUTF8(cp, bytes.data(), bytes.size(), utf8);
    // Cleared before delivery; in a destination that takes no text the converted bytes are simply
    // dropped.
    bytes.clear();
    if (LStringLongTemplate<char>* sink = Sink())
        sink->Append(utf8.c_str(), utf8.Length());
    else if (destination == kFontTable)
        fontName.append(utf8.c_str(), size_t(utf8.Length()));
}

void Parser::FontTableEnd()
{
    if (fontEntry >= 0 && fontEntry <= kLRTFMaxFont) {
        // Cuts at 259 bytes or a little less, so that the name does not end in half a UTF-8
        // character.
        if (fontName.size() > 259)
            fontName.resize(LUTF8CompleteLength(fontName.data(), 259));
        out.SetFont(size_t(fontEntry), InstalledFamily(fontName).c_str());
        // A following name that brings no number of its own is stored under the next one.
        ++fontEntry;
    }
    fontName.clear();
}

void Parser::Character(uint32_t c)
{
    if (LStringLongTemplate<char>* sink = Sink()) {
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (pendingHigh) {
                // Joins two surrogate halves: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200,
                // which is 0x1F600.
                uint32_t v = 0x10000 + ((pendingHigh - 0xD800) << 10) + (c - 0xDC00);
                pendingHigh = 0;
                LAppendUTF8(*sink, v);
            }
            return;  // a low half without its high one is dropped
        }
        // Anything other than a low half gives up a waiting high half, so an unpaired one leaves
        // no trace in the text.
        pendingHigh = 0;
        if (c >= 0xD800 && c <= 0xDBFF) {
            pendingHigh = c;
            return;
        }
        if (c < 128)
            sink->Append(char(c));
        else
            LAppendUTF8(*sink, c);
    } else if (destination == kFontTable) {
        if (c == ';') {
            FontTableEnd();
        } else if (fontName.size() < 259 * 4) {
            char buf[4];
            fontName.append(buf, LEncodeUTF8(c, buf));
        }
    } else if (destination == kColorTable) {
        if (c == ';') {
            // A semicolon ends an entry even if no component came before it, so a table that
            // starts with one stores the default colour as number 0 and the first real colour as
            // number 1. Entries past the limit are ignored.
            if (colourCount <= kLRTFMaxColor)
                out.SetColor(size_t(colourCount++), colour);
            // Each entry starts from the default, or a component left out would be inherited from
            // the colour before.
            colour = LGuiColor{};
        }
    }
}

void Parser::SkipFallback(int n)
{
    while (n > 0 && *p) {
        if (*p == '\\' && p[1] == '\'') {
            p += 2;
            for (int k = 0; k < 2 && *p && std::isxdigit(static_cast<unsigned char>(*p)); ++k)
                ++p;
        } else if (*p == '\\' || *p == '{' || *p == '}') {
            return;  // a control word or a group ends the fallback early
        } else if (*p == '\r' || *p == '\n') {
            ++p;
            continue;
        } else {
            ++p;
        }
        --n;
    }
}

// Returns false for input that cannot be read further: a backslash at the very end, a byte escape
// without two hex digits, or a word of 30 letters or more. Unknown words are accepted and have no
// effect.
bool Parser::Control()
{
    // p is just after the backslash.
    if (!*p)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(*p))) {
        const char c = *p++;
        if (c == '\'') {
            int v = 0;
            for (int k = 0; k < 2; ++k) {
                char h = *p;
                if (!std::isxdigit(static_cast<unsigned char>(h)))
                    return false;
                // Two hex digits make one byte: "e9" gives 14 * 16 + 9 = 233.
                v = v * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
                ++p;
            }
            // Tested after the digits are consumed, so that they are not left behind as ordinary
            // characters.
            if (skip)
                return true;
            bytes.push_back(char(v));
            // Waits while another escape follows directly, so both bytes of a two-byte character
            // reach the conversion together.
            if (!(p[0] == '\\' && p[1] == '\''))
                FlushBytes();
            return true;
        }
        if (skip)
            return true;
        if (c == '*') {
            // The old destination is remembered because the word after "\*" may turn out to be
            // "footnote", which is read after all.
            starredFrom = destination;
            destination = kSkipped;
        }
        else if (c == '\n' || c == '\r')
            Character(10);
        else if (c == '{' || c == '}' || c == '\\')
            Character(uint32_t(c));
        return true;
    }
    const char* b = p;
    while (std::isalpha(static_cast<unsigned char>(*p)))
        ++p;
    if (p - b >= 30)
        return false;
    std::string word(b, size_t(p - b));
    bool hasParam = false;
    long param = 0;
    const char* q = p;
    if (*q == '-')
        ++q;
    if (std::isdigit(static_cast<unsigned char>(*q))) {
        const char* d = q;
        while (std::isdigit(static_cast<unsigned char>(*d)))
            ++d;
        // A longer number is stepped over but treated as missing, so the word takes its default.
        if (d - p <= 19) {
            hasParam = true;
            param = std::strtol(p, nullptr, 10);
        }
        p = d;
    }
    // One blank belongs to the control word as its end; a second one would be text.
    if (*p == ' ')
        ++p;

    if (word == "u") {
        if (!hasParam)
            return true;
        // The parameter is a signed 16-bit value: -4064 is U+F020.
        long v = param < 0 ? param + 65536 : param;
        if (!skip && v > 0 && v <= 0xFFFF)
            Character(uint32_t(v));
        // Runs even when the character was not accepted, or its substitute would show up as text.
        SkipFallback(uc);
        return true;
    }
    if (skip)
        return true;
    if (word == "uc") {
        // Values outside 0 to 15 fall back to 1.
        uc = hasParam && param >= 0 && param < 16 ? int(param) : 1;
    } else if (word == "ansicpg") {
        if (hasParam && LCodePageIsKnown(int(param)))
            documentCodePage = int(param);
    } else if (word == "f") {
        if (!hasParam || param < 0 || param > kLRTFMaxFont)
            return true;
        // In the text this selects a font, in the font table it opens an entry. Elsewhere, as in a
        // footnote, it does nothing.
        if (destination == kText) {
            SetProperty(kFont, int(param));
            currentFont = int(param);
            if (fontCodePage.size() <= size_t(param))
                fontCodePage.resize(size_t(param) + 1, 0);
        } else if (destination == kFontTable) {
            fontEntry = int(param);
            if (fontCodePage.size() <= size_t(param))
                fontCodePage.resize(size_t(param) + 1, 0);
            // Forgets an earlier code page for this number; "fcharset" may supply a new one.
            fontCodePage[size_t(param)] = 0;
        }
    } else if (word == "fs" || word == "cf" || word == "b" || word == "i" || word == "ul" || word == "ulnone") {
        // Runs refer to positions in the main text, so formatting inside notes and tables is
        // ignored.
        if (destination != kText)
            return true;
        if (word == "fs")
            SetProperty(kSize, hasParam ? int(param) : 10);
        else if (word == "cf")
            SetProperty(kColor, hasParam ? int(param) : 0);
        else if (word == "b")
            SetProperty(kBold, hasParam ? int(param) : 1);
        else if (word == "i")
            SetProperty(kItalic, hasParam ? int(param) : 1);
        else if (word == "ul")
            SetProperty(kUnderline, hasParam ? int(param) : 1);
        else
            SetProperty(kUnderline, 0);
    } else if (word == "footnote") {
        // Also when marked with "\*": the writers that mark it so still mean it to be read.
        if ((destination == kSkipped ? starredFrom : destination) == kText) {
            destination = kFootnote;
            if (notes.Length() > 0)
                notes.Append('\n');
        }
    } else if (word == "fonttbl") {
        destination = kFontTable;
    } else if (word == "colortbl") {
        destination = kColorTable;
    } else if (IsSkippedDestination(word)) {
        destination = kSkipped;
    } else if (word == "fcharset") {
        if (destination == kFontTable && fontEntry >= 0 && size_t(fontEntry) < fontCodePage.size())
            fontCodePage[size_t(fontEntry)] = LMapCharsetToCodePage(hasParam ? int(param) : 0);
    } else if (word == "pict") {
        // Unlike a skipped destination, this stops nearly all words from being interpreted until
        // the closing brace restores the flag.
        skip = true;
    } else if (word == "red" || word == "green" || word == "blue") {
        // Widens an 8-bit level to the 16-bit channel: 255 becomes 65280.
        uint16_t v = uint16_t((hasParam ? unsigned(param) & 0xFF : 0) << 8);
        (word == "red" ? colour.red : word == "green" ? colour.green : colour.blue) = v;
    } else if (word == "par" || word == "line") {
        Character(10);
    } else if (word == "tab" || word == "cell") {
        // Table cells end like tabs and rows like lines, so the words of two cells stay apart.
        Character(9);
    } else if (word == "row") {
        Character(10);
    } else if (word == "lquote") {
        Character(8216);
    } else if (word == "rquote") {
        Character(8217);
    } else if (word == "ldblquote") {
        Character(8220);
    } else if (word == "rdblquote") {
        Character(8221);
    }
    return true;
}

// Returns false for a failed control or a closing brace too many; groups still open at the end are
// accepted. What was read before a failure stays in `out`.
bool Parser::Parse()
{
    while (*p) {
        const char c = *p++;
        if (c == '\\') {
            if (!Control())
                return false;
        } else if (c == '{') {
            if (stack.size() >= kMaxDepth) {
                ++overflow;
                continue;
            }
            State s{destination, {}, skip, uc};
            std::memcpy(s.props, props, sizeof props);
            stack.push_back(s);
            starredFrom = -1;
        } else if (c == '}') {
            // The deepest groups close first, so uncounted ones are paired off before the stack is
            // touched.
            if (overflow > 0) {
                --overflow;
                continue;
            }
            if (stack.empty())
                return false;
            // Must come before the state is restored: the bytes belong to the destination of the
            // group that is ending.
            FlushBytes();
            State s = stack.back();
            stack.pop_back();
            // Emits runs just for what the group changed. In "{\b x}" the closing brace adds a run
            // that sets bold back to 0. The comparison needs the old `props`, so they are copied
            // afterwards.
            for (int k = 0; k < kPropertyCount; ++k)
                if (s.props[k] != props[k])
                    out.AppendFormat(LTextFormatType(k), s.props[k]);
            destination = s.destination;
            std::memcpy(props, s.props, sizeof props);
            skip = s.skip;
            uc = s.uc;
            starredFrom = -1;
        } else if (c == '\n' || c == '\r') {
            // Raw line breaks only wrap the source; "par" and "line" make the real ones.
            continue;
        } else if (skip) {
            continue;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            // Eight-bit text outside escapes is in the font's code page as well.
            bytes.push_back(c);
            if (!(static_cast<unsigned char>(*p) >= 0x80 || (p[0] == '\\' && p[1] == '\'')))
                FlushBytes();
        } else {
            Character(static_cast<unsigned char>(c));
        }
    }
    FlushBytes();
    return true;
}

void Parser::AppendNotes()
{
    // If Parse stopped at a broken byte escape, the bytes before it are still waiting here.
    FlushBytes();
    if (notes.Length() == 0)
        return;
    out.text.Append('\n');
    out.text.Append(notes.c_str(), notes.Length());
}

}  // namespace

bool LRTFToFormattedText(const char* rtf, LFormattedText& out)
{
    if (!rtf)
        return false;
    Parser parser(rtf, out);
    const bool ok = parser.Parse();
    // Done after a failure as well, so a caller that gets false still finds the text and notes
    // read up to that point.
    parser.AppendNotes();
    return ok;
}

bool LRTFFileToFormattedText(const char* path, LFormattedText& out)
{
    std::string data;
    if (!LFileReadRegularNoWait(path, kLRTFMaxFileBytes, data))
        return false;
    // Passed as a C string, so reading ends at the first zero byte in the file.
    return LRTFToFormattedText(data.c_str(), out);
}
