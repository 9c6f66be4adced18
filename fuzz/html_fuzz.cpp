// ctest-labels: doc
// The HTML reader over any bytes: the file pass (marks, prolog, meta character sets, comments and
// scripts), the tokens and attribute scanner, and the walk with its style stack, lists, tables and
// pictures (data: addresses decoded; no callback, so no file is opened). The first byte picks the
// extension and whether UTF-8 is forced. Text elements must hold text, table widths must be
// finite, and every tag must have the data its code calls for.
#include <llib/doc/lhtml.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = bytes[0];
    LHtmlParser parser;
    parser.forceUTF8 = mode & 1;
    parser.preserveTabs = mode & 2;
    LDocument doc;
    LProcessInterfaceVoid none;
    const char* path = (mode & 4) ? "/nonexistent/page.xhtml" : "page.html";
    parser.ParseHtmlBytes(bytes + 1, size - 1, path, doc, none, nullptr, nullptr);
    for (const LDocElement* e = doc.elements.head; e; e = e->next) {
        switch (e->tag) {
        case DOCTAG_TEXT: {
            auto* t = dynamic_cast<const LDocElementDataText*>(e->data);
            if (!t || t->text.len == 0)
                std::abort();
            break;
        }
        case DOCTAG_CELL_START:
            if (e->data) {
                auto* w = dynamic_cast<const LDocElementDataTableCellWidth*>(e->data);
                if (!w || !std::isfinite(w->width) || (w->unit != 1 && w->unit != 2))
                    std::abort();
            }
            break;
        case DOCTAG_IMAGE: {
            auto* im = dynamic_cast<const LDocElementImage*>(e->data);
            if (!im || im->bytes.count == 0)
                std::abort();
            break;
        }
        case DOCTAG_HYPERLINK_START:
            if (!dynamic_cast<const LDocElementHyperlink*>(e->data))
                std::abort();
            break;
        default:
            break;
        }
    }
    // The small converters on the same bytes.
    std::string text(reinterpret_cast<const char*>(bytes + 1), size - 1);
    text = text.c_str();
    LStringLongTemplate<char> t(text.c_str());
    parser.ParseHtmlText(t);
    char hex[260];
    LHtmlParser::HtmlColorToHexString(text.c_str(), hex, sizeof hex);
    LHtmlParser::ParseHtmlFontSize(text.c_str());
    LStringLongTemplate<char> value;
    LHtmlParser::ParseVarAndValue("style", text.c_str(), value);
    unsigned cp = 0;
    LHtmlParser::CheckCharSet(text.c_str(), cp);
    char encoding[260];
    bool standalone = false;
    LHtmlParser::ParseXMLProlog(bytes, size, encoding, standalone);
    return 0;
}
