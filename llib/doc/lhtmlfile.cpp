// The HTML reader's file pass: comments and scripts removed, the encoding settled (byte-order mark,
// XML declaration, file extension, meta tag), the text cut into tag and text tokens in UTF-8; and
// the small tag functions every element handler uses.
#include <llib/doc/lhtml.h>

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include <llib/core/lcharset.h>
#include <llib/core/lcodepage.h>
#include <llib/core/lfile.h>

namespace {

// Turns the bytes of an HTML file into a list of UTF-8 tokens, a token being either one tag or the
// text between two tags. Tokenize drives the work: it decodes UTF-16, has RemoveCommentsAndScripts
// strip the text, settles the encoding as far as mark, declaration and extension allow, and then
// cuts and converts token by token. A meta tag met on the way can still name the character set,
// which then counts from the next token on. The tag functions take one such token and rely on line
// ends having become blanks.
struct CharSet {
    const char* name;
    unsigned codePage;
};
const CharSet kCharSets[] = {
    {"windows-1252", 1252}, {"windows-1251", 1251}, {"windows-1250", 1250}, {"windows-1253", 1253},
    {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
    {"windows-1258", 1258}, {"windows-874", 874},   {"utf-8", 65001},       {"iso-8859-1", 28591},
};

// Names are compared in full but without regard to case, so "UTF-8" is found and "utf8" is not. On
// a miss codePage keeps its value.
bool CharSetByName(const char* name, unsigned& codePage)
{
    for (const CharSet& c : kCharSets) {
        if (strcasecmp(c.name, name) == 0) {
            codePage = c.codePage;
            return true;
        }
    }
    return false;
}

// UTF-16 (after its mark) to UTF-8; a unit that is no part of a valid pair becomes U+FFFD, a zero
// unit (which would end the token texts) is left out.
std::string FromUTF16(const unsigned char* p, size_t n, bool bigEndian)
{
    LStringLongTemplate<char> out;
    out.Append("", 0);
    LAppendUTF8FromUnits(p, n, 2, bigEndian, false, out);
    return std::string(out.c_str(), size_t(out.Length()));
}

// Comments and scripts removed, line by line (CR, LF, CR LF and LF CR end a line); every line that
// is not empty afterwards is kept, followed by "\n".
std::string RemoveCommentsAndScripts(const char* data, size_t n)
{
    std::string out;
    out.reserve(n);
    // Both states outlive a line, so a comment or script may span many. If a comment opens after
    // "a" and closes on the next line before "b", the result is "a\nb\n".
    bool comment = false;
    int scriptDepth = 0;
    size_t i = 0;
    while (i < n) {
        size_t lineStart = out.size();
        while (i < n && data[i] != '\r' && data[i] != '\n') {
            const char* p = data + i;
            size_t left = n - i;
            if (comment) {
                if (left >= 3 && std::memcmp(p, "-->", 3) == 0) {
                    comment = false;
                    i += 3;
                } else {
                    ++i;
                }
                continue;
            }
            // Inside a script a comment opener is plain script text; acting on it could swallow
            // the closing script tag and the page after it.
            if (scriptDepth == 0 && left >= 4 && std::memcmp(p, "<!--", 4) == 0) {
                comment = true;
                i += 4;
                continue;
            }
            // Tested inside a script too, so the depth counts openers and needs as many closers.
            // The rest of the opening tag, its attributes and the ">", is dropped as script
            // content, because the depth is already above 0.
            if (left >= 7 && strncasecmp(p, "<script", 7) == 0) {
                ++scriptDepth;
                i += 7;
                continue;
            }
            if (scriptDepth > 0) {
                if (left >= 9 && strncasecmp(p, "</script>", 9) == 0) {
                    --scriptDepth;
                    i += 9;
                } else {
                    ++i;
                }
                continue;
            }
            // Tokens are handed on as zero-terminated strings, so a zero byte would cut one short.
            if (*p)
                out.push_back(*p);
            ++i;
        }
        // Two different line-end characters in a row are one line end, two equal ones are two. CR
        // LF is taken whole, while the second LF of LF LF ends an empty line.
        if (i < n) {
            char first = data[i++];
            if (i < n && (data[i] == '\r' || data[i] == '\n') && data[i] != first)
                ++i;
        }
        // If the output has not grown, the line was empty or lay wholly in a comment or script.
        // Empty lines at the start of a file vanish this way too, so an XML declaration after them
        // still comes first.
        if (out.size() > lineStart)
            out.push_back('\n');
    }
    return out;
}

}  // namespace

// ---- Tag functions

const char* LHtmlParser::GetElementName(const char*, const char*, const char* token)
{
    // The result lives in this member and lasts until the next call. A null token, or one without
    // "<", gives an empty name.
    scratch.Free();
    scratch.Append("", 0);
    const char* lt = token ? std::strchr(token, '<') : nullptr;
    if (lt) {
        const char* b = lt + 1;
        // The slash of a closing tag stays part of the name, as in "/p", and so does one right
        // before the ">", as in "br/".
        const char* e = b;
        while (*e && *e != ' ' && *e != '>')
            ++e;
        scratch.Append(b, uint64_t(e - b));
    }
    return scratch.c_str();
}

// Gives the name of the tag's first attribute: what stands between the first blank and the "=",
// blanks left out. For font color="red" that is "color". It has a buffer of its own, so a name
// from GetElementName stays valid beside it.
const char* LHtmlParser::GetElementTagName(const char*, const char*, const char* token)
{
    scratchTagName.Free();
    scratchTagName.Append("", 0);
    const char* blank = token ? std::strchr(token, ' ') : nullptr;
    if (blank) {
        const char* p = blank + 1;
        while (*p && *p != '=') {
            if (*p != ' ')
                scratchTagName.Append(*p);
            ++p;
        }
    }
    return scratchTagName.c_str();
}

// Scans the tag once, gathering characters in word: an "=" compares word with the wanted name, and
// after a match word gathers the value. For td width="50%" align=right and the name "align",
// "width" fails the comparison, "50%" is dropped at the blank after it, "align" matches, and the
// closing bracket ends the value "right". A missing attribute and one without a value both leave
// out empty.
void LHtmlParser::ParseVarAndValue(const char* name, const char* token, LStringLongTemplate<char>& out)
{
    out.Free();
    out.Append("", 0);
    const char* p = token ? std::strchr(token, '<') : nullptr;
    if (!p || !name)
        return;
    ++p;
    const bool style = strcasecmp(name, "style") == 0;
    std::string word;
    bool dq = false, sq = false, found = false;
    for (; *p; ++p) {
        const char c = *p;
        // After the match an "=" belongs to the value, as in an address ending in "?id=5".
        if (c == '=' && !found) {
            if (strcasecmp(word.c_str(), name) == 0)
                found = true;
            word.clear();
            continue;
        }
        // A blank inside quotes is part of the word; outside them it ends an unquoted value, or
        // drops a word that was not the wanted name.
        if (c == '>' || (c == ' ' && !dq && !sq)) {
            if (found) {
                if (!style)
                    break;
                // An unquoted style value runs on to the end of the tag, its blanks dropped.
                dq = false;
                continue;
            }
            word.clear();
            dq = false;
            continue;
        }
        // A quote inside the other kind is ordinary text, so style="font-family:'Arial'" keeps its
        // single quotes. The closing quote ends the value, even an empty one.
        if (c == '"' && !sq) {
            dq = !dq;
            if (found && !dq)
                break;
            continue;
        }
        if (c == '\'' && !dq) {
            sq = !sq;
            if (found && !sq)
                break;
            continue;
        }
        word.push_back(c);
    }
    if (found)
        out.Append(word.c_str(), word.size());
}

// Tells whether the declarations hide the element. As the value is searched and not compared
// whole, "none !important" counts too.
bool LHtmlParser::ParseSkipTag(const LList<LCSSDeclaration>& declarations)
{
    for (const LCSSDeclaration* d = declarations.head; d; d = d->next)
        if (strcasecmp(d->name, "display") == 0 && std::strstr(d->value, "none"))
            return true;
    return false;
}

// Finds the character set a meta tag names, first in a charset attribute, then in the longer
// content form. An empty result means another tag, or a meta tag that names none.
std::string LHtmlParser::MetaCharSetName(const char* token)
{
    if (!token)
        return {};
    const char* lt = std::strchr(token, '<');
    // The character after "meta" has to end the name, so a tag called "metadata" is not taken for
    // one. Reading lt[5] stays within the string, because the four letters before it have matched.
    if (!lt || strncasecmp(lt + 1, "meta", 4) != 0 || (lt[5] != ' ' && lt[5] != '>' && lt[5] != '/'))
        return {};
    LStringLongTemplate<char> value;
    ParseVarAndValue("charset", token, value);
    if (!value.IsEmpty())
        return value.c_str();
    // <meta http-equiv="Content-Type" content="text/html; charset=EUC-JP">
    ParseVarAndValue("content", token, value);
    const char* cs = std::strstr(value.c_str(), "charset");
    if (!cs)
        return {};
    const char* eq = std::strchr(cs, '=');
    if (!eq)
        return {};
    // The name runs to the next ";" or to the end: "text/html; charset=EUC-JP" gives "EUC-JP".
    std::string name(eq + 1, std::strcspn(eq + 1, ";"));
    if (name.size() > 271)
        name.resize(271);
    // Blanks and quotes around the name ("charset = 'utf-8'") are no part of it.
    size_t b = name.find_first_not_of(" \t\"'");
    size_t e = name.find_last_not_of(" \t\"'");
    // e is the index of the last character kept, hence the + 1. A name made up of blanks and
    // quotes counts as none.
    return b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
}

// Answers for the sets in kCharSets. A name outside that table, such as EUC-JP, gives false and
// leaves codePage as it was.
bool LHtmlParser::CheckCharSet(const char* token, unsigned int& codePage)
{
    const std::string name = MetaCharSetName(token);
    return !name.empty() && CharSetByName(name.c_str(), codePage);
}

// Reads an XML declaration from the first line, looking at no more than 259 bytes of it. encoding
// may be null; otherwise it must have room for 260 characters. Both outputs are written on success
// alone, which takes a declaration closed on that line and the version "1.0".
bool LHtmlParser::ParseXMLProlog(const unsigned char* data, unsigned long size, char* encoding, bool& standalone)
{
    if (!data)
        return false;
    size_t n = 0;
    while (n < size && n < 259 && data[n] != '\r' && data[n] != '\n' && data[n])
        ++n;
    std::string line(reinterpret_cast<const char*>(data), n);
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line.compare(b, 5, "<?xml") != 0)
        return false;
    // Keeps out other instructions whose names begin alike, such as xml-stylesheet.
    if (b + 5 < line.size() && line[b + 5] != ' ' && line[b + 5] != '?')
        return false;
    size_t e = line.find("?>", b);
    if (e == std::string::npos)
        return false;
    // The declaration's attributes, name="value" or name='value'.
    std::string version, enc, alone;
    bool hasEncoding = false;
    size_t p = b + 5;
    // A malformed attribute ends the loop, not the method: those read before it still count.
    while (p < e) {
        while (p < e && line[p] == ' ')
            ++p;
        size_t nb = p;
        while (p < e && line[p] != '=' && line[p] != ' ')
            ++p;
        std::string attr = line.substr(nb, p - nb);
        while (p < e && line[p] == ' ')
            ++p;
        if (p >= e || line[p] != '=')
            break;
        ++p;
        while (p < e && line[p] == ' ')
            ++p;
        if (p >= e || (line[p] != '"' && line[p] != '\''))
            break;
        char q = line[p++];
        size_t ve = line.find(q, p);
        // A quote that closes after the "?>" is no part of the declaration.
        if (ve == std::string::npos || ve > e)
            break;
        std::string v = line.substr(p, ve - p);
        p = ve + 1;
        if (attr == "version")
            version = v;
        else if (attr == "encoding")
            enc = v, hasEncoding = true;
        else if (attr == "standalone")
            alone = v;
    }
    if (version != "1.0")
        return false;
    // XML takes UTF-8 when no encoding is named, and Tokenize compares with that name.
    if (encoding)
        LDocSetShortText(*reinterpret_cast<char(*)[260]>(encoding), hasEncoding ? enc.c_str() : "UTF-8");
    standalone = alone == "yes";
    return true;
}

// ---- The pass

void LHtmlParser::Tokenize(const unsigned char* data, size_t size, const char* path, bool& standalone)
{
    // The list is filled anew, so tokens of an earlier call do not stay in front.
    tokens.Clear();
    standalone = false;
    // UTF-16 is made UTF-8 before anything else, so the byte-wise passes below never cut a
    // character in half.
    std::string text;
    std::string xmlEncoding;
    bool utf8 = false;
    // Tested on the raw bytes, because the strip pass drops zero bytes and would ruin UTF-16. FF
    // FE means little-endian, FE FF big-endian.
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        std::string decoded = FromUTF16(data + 2, size - 2, data[0] == 0xFE);
        text = RemoveCommentsAndScripts(decoded.data(), decoded.size());
        utf8 = true;
    } else {
        text = RemoveCommentsAndScripts(reinterpret_cast<const char*>(data), size);
        if (text.size() >= 3) {
            const auto* t = reinterpret_cast<const unsigned char*>(text.data());
            // The mark comes through the strip pass as ordinary bytes; left in, it would become
            // text before the first tag.
            if (t[0] == 0xEF && t[1] == 0xBB && t[2] == 0xBF) {
                text.erase(0, 3);
                utf8 = true;
            } else if (forceUTF8) {
                utf8 = true;
            } else {
                char encoding[260] = {};
                bool alone = false;
                bool prolog = ParseXMLProlog(t, text.size(), encoding, alone);
                // standalone can become true on this path alone: with a byte-order mark or forced
                // UTF-8 the declaration is not read, and it stays false.
                standalone = prolog && alone;
                if (prolog)
                    xmlEncoding = encoding;
                LFilePath ext = {};
                LFile::_GetFileExtensionFromPath(ext, path ? path : "");
                // A .xhtml file without a declaration is taken as UTF-8, the XML default. A
                // declaration that names no encoding arrives here as "UTF-8" as well.
                if ((!prolog && strcasecmp(ext, ".xhtml") == 0) || (prolog && strcasecmp(encoding, "UTF-8") == 0))
                    utf8 = true;
            }
        }
    }
    unsigned codePage = 0;
    bool charsetFound = false;
    // A character set outside the code-page table that the converters know by name (EUC-JP,
    // Shift_JIS, ISO-2022-JP, Big5, GB18030, KOI8-R, ...), from the XML declaration or a meta tag.
    std::string charsetName;
    // A set settled here holds from the first token, and meta tags are no longer asked. A name the
    // converters do not know leaves the choice to a meta tag.
    if (!utf8 && !xmlEncoding.empty() && LCharsetIsKnown(xmlEncoding.c_str())) {
        charsetName = xmlEncoding;
        charsetFound = true;
    }
    std::string token;
    bool inTag = false;
    LStringLongTemplate<char> converted;
    // Ends the current token: converts it by what is known so far, then looks for a meta tag in
    // its raw bytes. An empty token, as between two adjacent tags, is left out.
    auto finish = [&]() {
        if (token.empty())
            return;
        if (utf8) {
            tokens.Add(token.c_str());
        } else {
            // The name is tested before the code page, since codePage is still 0 for a set found
            // by name.
            if (charsetFound && !charsetName.empty()) {
                converted.Free();
                converted.Append("", 0);
                LCharsetAppendUTF8(charsetName.c_str(), token.data(), token.size(), converted);
                tokens.Add(converted.c_str());
            } else if (charsetFound && codePage != 65001) {
                converted.Free();
                converted.Append("", 0);
                LCodePageAppendUTF8(int(codePage), token.data(), token.size(), converted);
                tokens.Add(converted.c_str());
            } else if (!LIsValidUTF8Bytes(token.data(), token.size())) {
                // No character set named (yet) and bytes that are no UTF-8: the Windows code page
                // the page was most likely written in, never bytes the speech engine cannot read.
                converted.Free();
                converted.Append("", 0);
                LCodePageAppendUTF8(1252, token.data(), token.size(), converted);
                tokens.Add(converted.c_str());
            } else {
                tokens.Add(token.c_str());
            }
            // The first set found is kept; meta tags after it are not looked at.
            if (!charsetFound) {
                const std::string name = MetaCharSetName(token.c_str());
                if (!name.empty() && CharSetByName(name.c_str(), codePage)) {
                    charsetFound = true;
                    if (codePage == 65001)
                        utf8 = true;
                } else if (!name.empty() && LCharsetIsKnown(name.c_str())) {
                    charsetFound = true;
                    charsetName = name;
                    // Without its hyphen the name is not in kCharSets, so it can get this far.
                    // From here on tokens pass unconverted.
                    if (strcasecmp(name.c_str(), "utf8") == 0)
                        utf8 = true;
                }
            }
        }
        token.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The tag functions look for blanks, so an attribute on a new line needs one before it; in
        // text it keeps the words of two lines apart.
        if (c == '\n') {
            c = ' ';
        } else if (c == '\r') {
            continue;
        }
        // A "<" starts a tag only before a letter, "/", "!" or "?": in "a < b" or "<%= x %>" it is text.
        const char after = i + 1 < text.size() ? text[i + 1] : 0;
        // isalpha is undefined for negative values, which a plain char above 127 can be, hence the
        // cast. The last character of the text sees 0 and opens no tag.
        const bool opensTag = std::isalpha(static_cast<unsigned char>(after)) || after == '/' || after == '!' ||
                              after == '?';
        // The text gathered so far is closed before the tag begins. With "a < b" and a closing p
        // tag after it, the first "<" stays in the text, while the second ends the token "a < b"
        // and starts the next.
        if (c == '<' && !inTag && opensTag) {
            finish();
            token.push_back(c);
            inTag = true;
        } else if (c == '>' && inTag) {
            token.push_back(c);
            inTag = false;
            finish();
        } else {
            token.push_back(c);
        }
    }
    // Text after the last complete token is dropped.
}
