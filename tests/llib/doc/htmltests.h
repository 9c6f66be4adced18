// What the HTML reader tests share: reading a page from a private folder and showing the element
// list as tags, text and the flattened text the text-to-speech loader makes of it.
#pragma once

#include <llib/doc/ldocloaders.h>
#include <llib/doc/lhtml.h>

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace htmltest {

// Holds copies rather than pointers into the document, so a list of tags stays usable after its
// elements are gone. The defaulted comparison lets a test compare whole vectors in a single
// expectation.
struct Tag {
    int32_t code;
    std::string data;
    bool operator==(const Tag&) const = default;
};

// Sits in the same namespace as Tag so that GoogleTest finds it by argument-dependent lookup and
// prints a failed tag as, say, {5,'abc'}.
inline std::ostream& operator<<(std::ostream& os, const Tag& t) { return os << "{" << t.code << ",'" << t.data << "'}"; }

// Tries one concrete data type after another. A null pointer fails every cast, so an element
// without data and one whose type is not handled here both give the empty string.
inline std::string DataText(const LDocElementData* d)
{
    if (auto* t = dynamic_cast<const LDocElementDataText*>(d))
        return t->text.c_str();
    if (auto* i = dynamic_cast<const LDocElementGenInt*>(d))
        return std::to_string(i->value);
    if (auto* c = dynamic_cast<const LDocElementDataColor*>(d))
        return c->color;
    if (auto* f = dynamic_cast<const LDocElementDataFont*>(d))
        return std::string(f->font) + "|" + f->secondFont;
    if (auto* s = dynamic_cast<const LDocElementDataFontSize*>(d))
        return s->size;
    if (auto* h = dynamic_cast<const LDocElementHyperlink*>(d))
        return h->target.c_str();
    // Unit 1 is written as "f" and every other unit as "t", so a width of 50 with unit 1 reads
    // "50f".
    if (auto* w = dynamic_cast<const LDocElementDataTableCellWidth*>(d)) {
        std::ostringstream os;
        os << w->width << (w->unit == 1 ? "f" : "t");
        return os.str();
    }
    // The order is number text, start, level, format: "a/1/0/2" has start 1, level 0 and format 2.
    if (auto* l = dynamic_cast<const LDocElementDataListLevel*>(d))
        return std::string(l->numberText) + "/" + std::to_string(l->start) + "/" + std::to_string(l->level) + "/" +
               std::to_string(l->format);
    if (auto* im = dynamic_cast<const LDocElementImage*>(d)) {
        std::ostringstream os;
        // Limits floating-point values to three significant digits, so 12.345 would print as 12.3
        // and tiny rounding differences don't reach the expected strings.
        os.precision(3);
        os << im->fileType << " " << im->width << "x" << im->height << " " << im->bytes.count;
        return os.str();
    }
    return "";
}

inline std::vector<Tag> Tags(const LList<LDocElement>& list)
{
    std::vector<Tag> out;
    for (const LDocElement& e : list)
        out.push_back({e.tag, DataText(e.data)});
    return out;
}

// Only the elements whose codes are listed.
inline std::vector<Tag> Only(const std::vector<Tag>& all, std::initializer_list<int32_t> codes)
{
    std::vector<Tag> out;
    // The outer loop runs over the tags, so the result keeps document order whatever the order of
    // the codes. A code listed twice would add its tags twice.
    for (const Tag& t : all)
        for (int32_t c : codes)
            if (t.code == c)
                out.push_back(t);
    return out;
}

// The text the text-to-speech loader makes of the list.
inline std::string Flatten(const LList<LDocElement>& list)
{
    std::string s;
    for (const LDocElement& e : list) {
        switch (e.tag) {
        case DOCTAG_TEXT: s += DataText(e.data); break;
        case DOCTAG_LINE_BREAK:
        case DOCTAG_PARAGRAPH_END: s += "\n"; break;
        case DOCTAG_TAB: s += "\t"; break;
        case DOCTAG_SPACE:
        case DOCTAG_SYMBOL: s += " "; break;
        default: break;
        }
    }
    return s;
}

// Splits at runs of whitespace, so two texts that differ only in blanks and line ends give equal
// lists. Blank text gives an empty list.
inline std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> w;
    std::string s;
    while (in >> s)
        w.push_back(s);
    return w;
}

// A page written into a private folder and read back.
class Page {
public:
    LDocument doc;
    std::string path;
    // Stays -1 until Read stores the parser's return value.
    int result = -1;

    // The path has to be set before Read, which opens it. The file must still exist whenever Read
    // or spoken is called later.
    Page(const qtest::TempDir& dir, const std::string& name, const std::string& bytes, bool withFinder = true)
    {
        path = dir / name;
        qtest::WriteFile(path, bytes);
        Read(withFinder);
    }
    void Read(bool withFinder = true)
    {
        LProcessInterfaceVoid process;
        LHtmlParser parser;
        LHTMLExternalResourceFinder finder(path.c_str());
        // The callback and its context are passed together or both left null. The finder is a
        // local object, so it serves this one parse only.
        result = parser.ParseHtmlFile(path.c_str(), doc, process, withFinder ? LHTMLResourceCallback : nullptr,
                                      withFinder ? &finder : nullptr);
    }
    std::vector<Tag> tags() const { return Tags(doc.elements); }
    // The text the text-to-speech loader speaks: the page read again and flattened by the library.
    std::string spoken() const
    {
        // Parses into a separate document, leaving doc and result as Read left them. No resource
        // callback is given, whatever the constructor was told.
        LDocument again;
        LProcessInterfaceVoid process;
        LHtmlParser parser;
        parser.ParseHtmlFile(path.c_str(), again, process, nullptr, nullptr);
        LStringLongTemplate<char> text;
        LDocFlattenToText(again, text, process);
        return std::string(text.c_str(), size_t(text.Length()));
    }
    // Flattens the elements already in doc with this header's own rules, whereas spoken parses the
    // file afresh and uses the library's flattening.
    std::string text() const { return Flatten(doc.elements); }
};

}  // namespace htmltest
