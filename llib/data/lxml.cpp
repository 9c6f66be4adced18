/*
 * Turns XML text into a tree of elements, gives access to its fields and writes it out again. A
 * document hands its text and a 260-byte error buffer to the loader, where ParseContent and
 * BuildElement call each other for each nesting level and draw their characters through Get. Text
 * is held in child nodes that have no name, and the lookups, getters and writer all tell text from
 * elements by that. The loader keeps going after many errors but records only the first, so a
 * finished parse may still have left a message. A stop request makes Get report the end of the
 * text, which unwinds every level.
 */
#include <llib/data/lxml.h>

#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include <llib/core/lcharset.h>
#include <llib/core/lfile.h>
#include <llib/core/lmemory.h>
#include <llib/core/lprocess.h>
#include <llib/core/ltextload.h>

namespace {

// Null stays null, which keeps the difference between no name and an empty name. The caller
// releases the copy with delete[].
char* Duplicate(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char* p = new char[n + 1];
    std::memcpy(p, text, n + 1);
    return p;
}

// Formats into a fixed buffer; a text that does not fit is cut before a partial UTF-8 character.
void FormatCut(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void FormatCut(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    if (n < 0) {
        out[0] = 0;
        return;
    }
    if ((size_t)n >= size) {
        size_t end = size - 1;
        // Walks back over continuation bytes to the last lead byte. If the buffer ends in the
        // first two bytes of a three-byte character, 2 is less than the 3 needed and the
        // terminator moves onto the lead byte.
        size_t lead = end;
        while (lead > 0 && ((unsigned char)out[lead - 1] & 0xC0) == 0x80) --lead;
        if (lead > 0) {
            unsigned char c = (unsigned char)out[lead - 1];
            size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (end - (lead - 1) < need) out[lead - 1] = 0;
        }
    }
}

// Keeps the allocated buffer for reuse; data may still be null when nothing was ever stored.
void SetEmpty(LStringLongTemplate<char>& s) {
    s.len = 0;
    if (s.data) s.data[0] = 0;
}

bool EndsWith(const LStringLongTemplate<char>& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.len >= n && std::memcmp(s.data + s.len - n, tail, n) == 0;
}

// An empty string counts as blank too.
bool IsBlank(const char* t) {
    for (; *t; ++t)
        if (*t != ' ' && *t != '\t' && *t != '\r' && *t != '\n') return false;
    return true;
}

void AppendEscapedChar(LStringLongTemplate<char>& out, char c) {
    switch (c) {
        case '&': out.Append("&amp;"); break;
        case '<': out.Append("&lt;"); break;
        case '>': out.Append("&gt;"); break;
        // Apostrophes need no escape because attribute values are written between double quotes.
        case '"': out.Append("&quot;"); break;
        default: out.Append(c);
    }
}

void AppendEscaped(LStringLongTemplate<char>& out, const char* t) {
    for (; *t; ++t) AppendEscapedChar(out, *t);
}

// Text content: escaped, and every line break (CR, LF, CR LF, LF CR) written as one LF.
void AppendTextEscaped(LStringLongTemplate<char>& out, const char* t) {
    while (*t) {
        if (*t == '\r' || *t == '\n') {
            // Only two different characters form one break: CR LF gives one LF, while LF LF gives
            // two.
            char first = *t++;
            if ((*t == '\r' || *t == '\n') && *t != first) ++t;
            out.Append('\n');
            continue;
        }
        AppendEscapedChar(out, *t++);
    }
}

void AppendTabs(LStringLongTemplate<char>& out, int depth) {
    for (int i = 0; i < depth; ++i) out.Append('\t');
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Elements

LXMLElement::LXMLElement(const char* elementName) : name(Duplicate(elementName ? elementName : "")) {}

LXMLElement::LXMLElement(const LXMLElement& other)
    : keepFormatting(other.keepFormatting),
      attributes(other.attributes),
      name(Duplicate(other.name)),
      text(Duplicate(other.text)) {
    LListCopy(children, other.children);
}

// Both strings come from Duplicate. Either may be null, which delete[] accepts.
LXMLElement::~LXMLElement() {
    delete[] name;
    delete[] text;
}

// The name stays unset, which marks the node as text. Null text becomes an empty string, so the
// node still counts as having text.
LXMLElement* LXMLElement::NewText(const char* nodeText) {
    LXMLElement* e = new LXMLElement;
    e->text = Duplicate(nodeText ? nodeText : "");
    return e;
}

// The argument must not point into the current name, which is released before the copy is made.
// Null leaves the element without a name, and it is then treated as text.
void LXMLElement::SetName(const char* elementName) {
    delete[] name;
    name = Duplicate(elementName);
}

void LXMLElement::SetText(const char* nodeText) {
    delete[] text;
    text = Duplicate(nodeText);
}

// Links in the child itself, not a copy. Siblings are chained through the child's own next
// pointer, so it must not be in another list.
LXMLElement* LXMLElement::AddChild(LXMLElement* child) {
    children.AddTail(child);
    return child;
}

// Returns the first match only; repeated elements need the iterators. An empty or null name
// matches the unnamed text children.
LXMLElement* LXMLElement::GetElement(const char* elementName) {
    const char* want = elementName ? elementName : "";
    for (LXMLElement* c = children.head; c; c = c->next)
        if (std::strcmp(c->name ? c->name : "", want) == 0) return c;
    return nullptr;
}

const LXMLElement* LXMLElement::GetElement(const char* elementName) const {
    return const_cast<LXMLElement*>(this)->GetElement(elementName);
}

// Gives the first text child only: for <a>x<b/>y</a> the result is "x". It is never null, and the
// element keeps ownership of the characters.
const char* LXMLElement::GetText() const {
    if (!name) return text ? text : "";
    for (const LXMLElement* c = children.head; c; c = c->next)
        if (!c->name) return c->text ? c->text : "";
    return "";
}

// A negative depth writes the element compactly: no indentation and no line breaks anywhere below.
bool LXMLElement::SaveToBuffer(LStringLongTemplate<char>& out, int depth) const {
    const bool formatted = depth >= 0;
    // Compact mode passes -1 on, so it holds for the whole subtree.
    const int childDepth = formatted ? depth + 1 : -1;
    if (!name) {
        const char* t = text ? text : (children.head ? children.head->text : nullptr);
        // Blank text is left out, so white space between elements does not pile up on top of the
        // indentation written here.
        if (!t || IsBlank(t)) return false;
        AppendTextEscaped(out, t);
        return true;
    }
    if (formatted) AppendTabs(out, depth);
    out.Append('<');
    out.Append(name);
    // Comments, character data and declarations go out unescaped, just as ReadConstruct took them
    // in.
    if (name[0] == '!') {
        for (const LXMLElement* c = children.head; c; c = c->next)
            if (c->text) out.Append(c->text);
        if (std::strcmp(name, "!--") == 0) out.Append("-->");
        else if (strcasecmp(name, "![CDATA[") == 0) out.Append("]]>");
        else out.Append('>');
        if (formatted) out.Append('\n');
        return true;
    }
    bool declaration = std::strcmp(name, "?xml") == 0;
    auto writeAttribute = [&](const char* key, const char* value) {
        out.Append(' ');
        out.Append(key);
        out.Append("=\"");
        AppendEscaped(out, value);
        out.Append('"');
    };
    // An XML declaration must name its version first, and the order of the attribute table does
    // not ensure that. The loop below therefore skips it.
    if (declaration) {
        const char* version = attributes.GetParm("version", nullptr);
        if (version && *version) writeAttribute("version", version);
    }
    for (auto* n = attributes.First(); n; n = LHashTableTemplate<char>::Next(n)) {
        const char* key = n->key.c_str();
        if (declaration && strcasecmp(key, "version") == 0) continue;
        writeAttribute(key, n->value ? n->value->c_str() : "");
    }
    // Only a named child causes line breaks. At depth 0, <a>x</a> stays on one line, while
    // <a><b/></a> puts <b/> on a line of its own behind one tab.
    bool anyNamed = false, anyText = false;
    for (const LXMLElement* c = children.head; c; c = c->next) {
        if (c->name) anyNamed = true;
        else if (c->text && !IsBlank(c->text)) anyText = true;
    }
    // An element holding nothing but blank text is written as an empty one.
    if (anyNamed || anyText) {
        out.Append('>');
        if (anyNamed && formatted) out.Append('\n');
        for (const LXMLElement* c = children.head; c; c = c->next) c->SaveToBuffer(out, childDepth);
        if (anyNamed && formatted) AppendTabs(out, depth);
        out.Append("</");
        out.Append(name);
        out.Append('>');
    } else {
        out.Append(name[0] == '?' ? "?>" : "/>");
    }
    if (formatted) out.Append('\n');
    return true;
}

// out must have room for 260 bytes. The default stands in for a missing field only; a field that
// is present but empty gives an empty string.
void LXMLElement::GetString(const char* field, const char* defaultValue, char* out) const {
    const LXMLElement* e = GetElement(field);
    const char* value = !e ? defaultValue : e->name ? e->GetText() : (e->text ? e->text : defaultValue);
    value = value ? value : "";
    // Reads at most 259 bytes of the value, then drops a UTF-8 character left incomplete by the
    // cut.
    size_t n = LUTF8CompleteLength(value, strnlen(value, 259));
    std::memcpy(out, value, n);
    out[n] = 0;
}

int LXMLElement::GetInt(const char* field, int defaultValue) const {
    const LXMLElement* e = GetElement(field);
    if (!e || (!e->name && !e->text)) return defaultValue;
    long v = std::strtol(e->name ? e->GetText() : e->text, nullptr, 10);
    // Values beyond int are clamped: "3000000000" gives 2147483647. Text without digits gives 0,
    // not the default.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

void LXMLElement::SetString(const char* field, const char* value) {
    LXMLElement* e = GetElement(field);
    // A missing field is not created; the call then does nothing.
    if (!e || (!e->name && !e->text)) return;
    // The new node is made before the old children are cleared, so value may point into the
    // field's present text.
    LXMLElement* node = NewText(value);
    node->keepFormatting = e->keepFormatting;
    e->children.Clear();
    e->children.AddTail(node);
}

void LXMLElement::SetInt(const char* field, int value) {
    // The longest value, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetString(field, text);
}

double LXMLElement::GetFloat(const char* field) const { return GetFloat(field, 0.0); }

double LXMLElement::GetFloat(const char* field, double defaultValue) const {
    // The whole text is read: "%f" of a large value is longer than a 260-byte field copy.
    const LXMLElement* e = GetElement(field);
    const char* value = !e ? "" : e->name ? e->GetText() : (e->text ? e->text : "");
    // Unlike GetInt, an empty field gives the default here. Text that is not a number gives 0.
    return value[0] ? std::strtod(value, nullptr) : defaultValue;
}

void LXMLElement::SetFloat(const char* field, double value) {
    char text[512];  // "%f" of the largest double takes 316 characters
    // "%f" keeps six decimals, so 0.0000001 is stored as "0.000000".
    std::snprintf(text, sizeof text, "%f", value);
    SetString(field, text);
}

// An empty element such as <a/> counts as existing.
bool LXMLElement::TestFieldExists(const char* field) const {
    const LXMLElement* e = GetElement(field);
    return e && (e->name || e->text);
}

// Removes the first match only. It is unlinked before deletion so that the list keeps no pointer
// to it.
void LXMLElement::DeleteElement(const char* elementName) {
    NamedElementIterator it(*this, elementName);
    if (it.IsValid()) delete it.Unlink();
}

// Only the pointer to the name is kept, so the string must outlive the iterator. The iterator
// starts on the first match, before any call of Next.
LXMLElement::ConstNamedElementIterator::ConstNamedElementIterator(const LXMLElement& parent, const char* elementName)
    : element(parent.children.head), name_(elementName ? elementName : "") {
    while (element && std::strcmp(element->name ? element->name : "", name_) != 0) element = element->next;
}

bool LXMLElement::ConstNamedElementIterator::Next() {
    if (!element) return false;
    do {
        element = element->next;
    } while (element && std::strcmp(element->name ? element->name : "", name_) != 0);
    return element != nullptr;
}

// The list is followed in one direction only, so the sibling before the match is remembered for
// Unlink.
LXMLElement::NamedElementIterator::NamedElementIterator(LXMLElement& parent, const char* elementName)
    : element(parent.children.head), previous(nullptr), parent_(&parent), name_(elementName ? elementName : "") {
    while (element && std::strcmp(element->name ? element->name : "", name_) != 0) {
        previous = element;
        element = element->next;
    }
}

bool LXMLElement::NamedElementIterator::Next() {
    if (!element) return false;
    do {
        previous = element;
        element = element->next;
    } while (element && std::strcmp(element->name ? element->name : "", name_) != 0);
    return element != nullptr;
}

// Hands the current element to the caller, who then owns it, and moves on to the next match. A
// loop must not call Next after it, or it would skip one. With children a, b, a, the first call
// returns the first a, makes b the head and stops at the second a with previous on b.
LXMLElement* LXMLElement::NamedElementIterator::Unlink() {
    if (!element) return nullptr;
    LXMLElement* gone = element;
    LXMLElement* after = gone->next;
    if (previous) previous->next = after;
    else parent_->children.head = after;
    gone->next = nullptr;
    element = after;
    while (element && std::strcmp(element->name ? element->name : "", name_) != 0) {
        previous = element;
        element = element->next;
    }
    return gone;
}

// ---------------------------------------------------------------------------------------------
// Documents

LXMLDocument::LXMLDocument(const char* path, char* error) {
    // The result code is dropped here, so the error text is the only sign of a failed load.
    LProcessInterfaceVoid pi;
    LoadFromFile(pi, path, error);
}

// Returns 2 when the file cannot be read, 1 when stopped and 0 when the parse ran to its end.
// Malformed XML also gives 0, so callers must look at error, which needs 260 bytes unless it is
// null.
int LXMLDocument::LoadFromFile(LProcessInterface& pi, const char* path, char* error) {
    char scratch[260];
    if (!error) error = scratch;
    error[0] = 0;
    if (!path) path = "";
    struct stat st;
    if (stat(path, &st) != 0) {
        FormatCut(error, 260, "File does not exist: %s", path);
        return 2;
    }
    uint64_t need = 0;
    // Decided from the file size alone, before any of the content is read.
    if (!LMemoryCheckedSize((uint64_t)st.st_size, 20, need) || need >= LMemoryGetFreeHeapSize()) {
        FormatCut(error, 260, "Not enough memory available to load %s", path);
        return 2;
    }
    if (pi.IsToStop()) return 1;
    LStringLongTemplate<char> content;
    if (!LLoadTextAutoChar(path, content)) {
        FormatCut(error, 260, "Cannot open xml file: %s", path);
        return 2;
    }
    if (pi.IsToStop()) return 1;
    error[0] = 0;
    // The loader reads straight from content, which has to live until the parse is over.
    LXMLLoaderTemplate<char> loader(content.c_str(), error, &pi);
    return loader.ParseRoot(*this) ? 0 : 1;
}

// False means that an error was recorded. Without a process interface this load cannot be stopped.
bool LXMLDocument::LoadFromBuffer(const char* text, char* error) {
    char scratch[260];
    if (!error) error = scratch;
    error[0] = 0;
    LXMLLoaderTemplate<char> loader(text ? text : "", error, nullptr);
    loader.ParseRoot(*this);
    return error[0] == 0;
}

// False means only that the load was stopped. Malformed text returns true with a message in error,
// unlike the overload above.
bool LXMLDocument::LoadFromBuffer(LProcessInterface& pi, const char* text, char* error) {
    char scratch[260];
    if (!error) error = scratch;
    error[0] = 0;
    LXMLLoaderTemplate<char> loader(text ? text : "", error, &pi);
    return loader.ParseRoot(*this);
}

void LXMLDocument::SaveToString(LStringLongTemplate<char>& out) const {
    out.GrowToSize(260);
    // The document's own element is not written; its children are the top level, at depth 0.
    for (const LXMLElement* c = children.head; c; c = c->next) c->SaveToBuffer(out, 0);
}

bool LXMLDocument::SaveToFileFormatted(LWriteFileRef file) const {
    LStringLongTemplate<char> out;
    SaveToString(out);
    return file.Write(out.c_str(), out.len);
}

// ---------------------------------------------------------------------------------------------
// Loader

LXMLLoaderTemplate<char>::LXMLLoaderTemplate(const char* t, char* e, LProcessInterface* p)
    : text(t ? t : ""), error(e), pi(p) {}

// Resets position and stop state, so the same loader can parse its text again.
bool LXMLLoaderTemplate<char>::ParseRoot(LXMLElement& root) {
    offset = 0;
    line = 1;
    column = 1;
    stopped_ = false;
    sinceCheck_ = 0;
    ParseContent(root, 0);
    return !stopped_;
}

bool LXMLLoaderTemplate<char>::CheckStop() {
    if (stopped_) return true;
    // The process is asked once in 512 calls, and the answer is kept in stopped_, so a stop cannot
    // be taken back during a parse.
    if (++sinceCheck_ >= 512) {
        sinceCheck_ = 0;
        if (pi && pi->IsToStop()) stopped_ = true;
    }
    return stopped_;
}

// The next character; a line break of any form comes back as one LF. 0 at the end (and once a stop
// was requested, so that every level unwinds as at the end of the text).
int LXMLLoaderTemplate<char>::Get() {
    if (CheckStop()) return 0;
    unsigned char c = (unsigned char)text[offset];
    // The offset stays on the terminator, so further calls keep returning 0 and never read past
    // the end.
    if (c == 0) return 0;
    ++offset;
    if (c == '\r' || c == '\n') {
        unsigned char d = (unsigned char)text[offset];
        if ((d == '\r' || d == '\n') && d != c) ++offset;
        ++line;
        column = 1;
        return '\n';
    }
    ++column;
    return c;
}

void LXMLLoaderTemplate<char>::Record(const char* format, ...) {
    // Later errors are mostly results of the first one. After a stop, the early end of the text
    // would look like missing end tags, so nothing is recorded.
    if (stopped_ || !error || error[0]) return;
    char message[780];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The position is where reading stood when the problem was noticed, not where the element
    // began.
    FormatCut(error, 260, "Ln %d, Col %d: %s", line, column, message);
}

// Called with the ampersand already consumed. On an error nothing is appended, and the character
// that broke off the entity is lost as well.
void LXMLLoaderTemplate<char>::ReadEntity(LStringLongTemplate<char>& out) {
    char entity[24];
    int n = 0;
    for (;;) {
        int c = Get();
        if (c == ';') break;
        // 23 characters and the terminator fill the buffer.
        if (c == 0 || c == '\t' || c == '\n' || c == ' ' || n == 23) {
            Record("Strings starting with an ampersand (&) must end with a semicolon (;). Either replace the '&' "
                   "with '&amp;' or add a ';' at the end of the control string.");
            return;
        }
        entity[n++] = (char)c;
    }
    entity[n] = 0;
    if (!std::strcmp(entity, "amp")) out.Append('&');
    else if (!std::strcmp(entity, "gt")) out.Append('>');
    else if (!std::strcmp(entity, "lt")) out.Append('<');
    else if (!std::strcmp(entity, "quot")) out.Append('"');
    else if (!std::strcmp(entity, "apos")) out.Append('\'');
    else if (entity[0] == '#') {
        // "&#x41;" is read as 4 * 16 + 1 = 65 and "&#65;" as the same number; both give 'A'. Only
        // a lower-case x starts a hexadecimal number.
        bool hex = entity[1] == 'x';
        unsigned long cp = 0;
        for (const char* p = entity + (hex ? 2 : 1); *p; ++p) {
            int d = -1;
            if (*p >= '0' && *p <= '9') d = *p - '0';
            else if (hex && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
            else if (hex && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
            if (d < 0) continue;  // other characters are passed over
            cp = cp * (hex ? 16 : 10) + (unsigned)d;
            if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range, never wraps
        }
        // NUL, UTF-16 surrogates and numbers beyond Unicode are no characters.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            Record("&%s; is not a valid character reference.", entity);
            return;
        }
        LAppendUTF8(out, static_cast<uint32_t>(cp));
    } else {
        out.Append('&');
    }
}

// Reads a tag or attribute name (kept to 259 bytes) or an attribute value (kept whole) starting with
// `first` when it is not -1. Returns the character that ended it (consumed), 0 at the end of the
// text, or -1 when a tag name ended at once as the start of a comment, character data or DOCTYPE.
int LXMLLoaderTemplate<char>::ReadName(LStringLongTemplate<char>& out, int first, bool tag, bool value) {
    // Characters past the limit are still read but not stored, so parsing goes on at the right
    // place.
    const uint64_t limit = value ? ~0ULL : 259;
    SetEmpty(out);
    // Inside quotes the delimiters are ordinary characters. The quotes are not stored, and the
    // closing one does not end the value; the delimiter after it does.
    int quote = 0;
    int c = first >= 0 ? first : Get();
    for (;; c = Get()) {
        if (c == 0) return 0;
        if (quote) {
            if (c == quote) {
                quote = 0;
                continue;
            }
        } else {
            if (c == '"' || c == '\'') {
                quote = c;
                continue;
            }
            if (c == '\t' || c == '\n' || c == ' ' || c == '/' || c == '=' || c == '>') return c;
        }
        if (c == '&') {
            // Decoded apart from out so that the limit holds for it too, and so that a decoded
            // quote or '>' is not taken for a delimiter.
            LStringLongTemplate<char> decoded;
            ReadEntity(decoded);
            for (uint64_t i = 0; i < decoded.len && out.len < limit; ++i) out.Append(decoded.data[i]);
        } else if (out.len < limit) {
            out.Append((char)c);
        }
        if (tag && !quote) {
            // Has to stop right here, before the next character is read, because that one already
            // belongs to the content. In "<!--/x-->" the slash would otherwise end the name.
            if (out.len == 3 && std::memcmp(out.data, "!--", 3) == 0) return -1;
            if (out.len == 8 && (std::memcmp(out.data, "!DOCTYPE", 8) == 0 || std::memcmp(out.data, "![CDATA[", 8) == 0))
                return -1;
        }
    }
}

// Reads the raw content up to the closing mark and adds it as a text child, even if the text ends
// first. Character data thus becomes a named element, which GetText of the parent does not see.
void LXMLLoaderTemplate<char>::ReadConstruct(LXMLElement& e) {
    LStringLongTemplate<char> content;
    content.GrowToSize(32);
    const char* end = std::strcmp(e.name, "!--") == 0 ? "-->" : std::strcmp(e.name, "![CDATA[") == 0 ? "]]>" : nullptr;
    int brackets = 0;
    for (;;) {
        int c = Get();
        if (c == 0) {
            Record("(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your element "
                   "properly.",
                   e.name, e.name);
            break;
        }
        if (!end) {
            // A '>' within square brackets does not end a declaration: <!DOCTYPE a [<!ELEMENT b
            // ANY>]> ends at the last one.
            if (c == '[') ++brackets;
            else if (c == ']' && brackets > 0) --brackets;
            else if (c == '>' && brackets == 0) break;
            content.Append((char)c);
            continue;
        }
        content.Append((char)c);
        if (c == '>' && EndsWith(content, end)) {
            // Both closing marks are three characters long.
            content.len -= 3;
            content.data[content.len] = 0;
            break;
        }
    }
    e.AddChild(LXMLElement::NewText(content.c_str()));
}

// Takes over after ReadName: terminator is the character that ended the tag name, already
// consumed, or 0 or -1. The caller gets an element even after an error, so what was read stays in
// the tree.
LXMLElement* LXMLLoaderTemplate<char>::BuildElement(LStringLongTemplate<char>& tag, int terminator, int depth) {
    // "<?name?>": the "?" before ">" closes the instruction and is no part of its name.
    if (terminator == '>' && tag.len > 1 && tag.data[0] == '?' && EndsWith(tag, "?")) tag.data[--tag.len] = 0;
    LXMLElement* e = new LXMLElement(tag.c_str());
    if (e->name[0] == '!') {
        if (terminator == '>') {
            e->AddChild(LXMLElement::NewText(""));
            return e;
        }
        if (terminator == 0) {
            Record("(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your element "
                   "properly.",
                   e->name, e->name);
            return e;
        }
        // A construct whose name ended at a blank keeps the blank as part of its content.
        ReadConstruct(*e);
        // For "<!ELEMENT b>" the name ended at the blank, so the content becomes " b" and is saved
        // with its gap. At -1 nothing was consumed and nothing is put back.
        if (terminator > 0 && e->children.head && e->children.head->text) {
            LStringLongTemplate<char> withBlank;
            withBlank.Append((char)terminator);
            withBlank.Append(e->children.head->text);
            e->children.head->SetText(withBlank.c_str());
        }
        return e;
    }

    bool empty = false;
    LStringLongTemplate<char> attribute, value;
    // From here on c is the pending character: each pass either skips it or hands it to ReadName
    // as the start of an attribute.
    int c = terminator;
    for (;;) {
        if (c == '>') break;
        if (c == 0) {
            Record("Tag <%s> does not have a closing '>'", e->name);
            return e;
        }
        if (c == '/') {
            // In "<a/>" the slash sets the flag and the '>' behind it ends the loop, so no content
            // is looked for.
            empty = true;
            c = Get();
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '=') {
            c = Get();
            continue;
        }
        int t = ReadName(attribute, c, false);
        SetEmpty(value);
        // Allows one blank before the equals sign, as in a ='1'.
        if (t == ' ' && Peek() == '=') t = Get();
        if (t == '=') {
            // A blank left in place would end the value at once and leave it empty.
            if (Peek() == ' ') Get();
            t = ReadName(value, -1, false, true);
            // The end of an XML declaration: "...?>".
            if (t == '>' && EndsWith(value, "?")) value.data[--value.len] = 0;
        } else if (t == '>' && EndsWith(attribute, "?")) {
            attribute.data[--attribute.len] = 0;  // "<?xml version='1.0' ?>": the "?" is no attribute
        }
        // xml:space is read but not kept as an attribute, so it is not written back.
        if (attribute.len && strcasecmp(attribute.c_str(), "xml:space") != 0)
            e->attributes.SetParm(attribute.c_str(), value.c_str());
        // The character that ended the attribute may be the '>' or '/' of the tag, so it has to go
        // through the checks above.
        c = t;
    }
    if (!empty && e->name[0] != '?') {
        // Each nesting level uses stack for BuildElement and ParseContent, and this limit bounds
        // the recursion. An element beyond it is kept without children.
        if (depth > LXML_MAX_DEPTH) {
            Record("Element <%s> is nested too deeply.", e->name);
        } else {
            ParseContent(*e, depth);
        }
    }
    return e;
}

// Reads children until the end tag, which it consumes. Both callers ignore the result and go by
// stopped_ instead.
bool LXMLLoaderTemplate<char>::ParseContent(LXMLElement& element, int depth) {
    element.children.Clear();
    LListAddIterator<LXMLElement> add(element.children);
    LStringLongTemplate<char> run;
    run.GrowToSize(32);
    LStringLongTemplate<char> tag;
    auto flush = [&]() {
        // Text collected so far becomes a node before the next element is added, which keeps the
        // document order. Blank runs are kept as well and drop out only on saving.
        if (run.len) {
            add.Add(LXMLElement::NewText(run.c_str()));
            SetEmpty(run);
        }
    };
    for (;;) {
        int c = Get();
        if (c == 0) {
            // Only an element with a name needs an end tag; the unnamed root may end with the
            // text.
            if (element.name && !stopped_)
                Record("(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your element "
                       "properly.",
                       element.name, element.name);
            break;
        }
        if (c == '&') {
            // The decoded character goes straight into the text, so "&lt;" never opens a tag.
            ReadEntity(run);
            continue;
        }
        if (c != '<') {
            run.Append((char)c);
            continue;
        }
        if (Peek() == '/') {
            Get();
            int t = ReadName(tag, -1, false);
            while (t != '>' && t != 0) t = Get();
            if (element.name && std::strcmp(tag.c_str(), element.name) == 0) break;
            // A wrong end tag still ends this element. In <a><b></a> the </a> closes b with an
            // error, and a then runs to the end of the text, whose message is dropped as the
            // second one.
            if (element.name)
                Record("Element <%s> should be terminated with </%s>, was with %s. Check you have terminated your "
                       "element properly.",
                       element.name, element.name, tag.c_str());
            else
                Record("Misplaced </%s> which does not match a <%s>.", tag.c_str(), tag.c_str());
            break;
        }
        int t = ReadName(tag, -1, true);
        // Happens when a delimiter follows the '<' directly, as in "a < b". The content of this
        // element ends there.
        if (tag.len == 0) {
            Record("Misplaced < without name. Use &lt; instead of < if appropriate.");
            break;
        }
        flush();
        // Top-level elements get depth 1. The element is linked in before the stop check, so a
        // half-read one still belongs to the tree.
        add.Add(BuildElement(tag, t, depth + 1));
        if (stopped_) break;
    }
    // Text after the last child is still waiting in run, whichever way the loop ended.
    flush();
    return !stopped_;
}
