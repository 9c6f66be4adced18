// Text loading for the text-to-speech window.
#include "ttsloadtext.h"

#include <llib/core/lfilebytes.h>
#include <llib/doc/ldocloaders.h>
#include <llib/doc/ldocword.h>
#include <llib/doc/ldocx.h>
#include <llib/doc/lhtml.h>
#include <llib/ui/controls/lformattedtext.h>

#include <strings.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kCannotLoad = "Error! Could not load file into memory.";

// One row a document kind: its extensions and what a failing reader reports.
struct KindRow {
    const char* extension;
    VTTSDocumentKind kind;
};

// Extensions are compared without regard to case: a file saved as "REPORT.TXT" is as much a text
// file as "report.txt", and ".htm" is the short form of ".html".
const KindRow kKinds[] = {
    {".txt", VTTSDocumentKind::kText},  {".rtf", VTTSDocumentKind::kRichText}, {".html", VTTSDocumentKind::kHtml},
    {".htm", VTTSDocumentKind::kHtml},  {".doc", VTTSDocumentKind::kWord},     {".docx", VTTSDocumentKind::kWordX},
    {".pdf", VTTSDocumentKind::kPdf},
};

const char* ExtensionOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot : "";
}

// Reads a rich-text file whole and gives its plain text; false when it cannot be read.
bool LoadRichText(const char* path, LStringLongTemplate<char>& out)
{
    std::string bytes;
    if (!LFileReadRegularNoWait(path, kLRTFMaxFileBytes, bytes)) return false;
    LFormattedText formatted;
    // An empty file, or bytes that are not rich text, give an empty text rather than a failure.
    if (!bytes.empty()) LRTFToFormattedText(bytes.c_str(), formatted);
    out = formatted.GetPlainText();
    return true;
}

}  // namespace

// PDF is not offered: no PDF reader exists, so every PDF chosen would only be refused. One that
// arrives another way still gets its message.
const char kVTTSLoadTextFilter[] =
    "Text Documents\0*.txt\0"
    "Rich Text Documents\0*.rtf\0"
    "HTML Documents\0*.htm;*.html\0"
    "Microsoft Word Documents\0*.doc;*.docx\0"
    "All Supported Documents\0*.txt;*.rtf;*.htm;*.html;*.doc;*.docx\0";

VTTSDocumentKind VTTSDocumentKindOf(const char* path)
{
    if (!path) return VTTSDocumentKind::kNone;
    const char* ext = ExtensionOf(path);
    for (const KindRow& row : kKinds)
        if (strcasecmp(ext, row.extension) == 0) return row.kind;
    return VTTSDocumentKind::kNone;
}

LProcessResult Process(LProcessInterface& pi, LoadTextData& d)
{
    if (!d.path || !d.text) return LProcessResultFailed;
    pi.SetStatus("Extracting Text", 0);
    LProcessInterfaceSubProcess loading(pi, 0.0, 0.8);
    LProcessInterfaceSubProcess converting(pi, 0.8, 0.2);
    const VTTSDocumentKind kind = VTTSDocumentKindOf(d.path);

    if (kind == VTTSDocumentKind::kRichText) {
        LStringLongTemplate<char> text;
        if (!LoadRichText(d.path, text)) return LProcessResultFailed;
        *d.text = std::move(text);
        return LProcessResultDone;
    }

    LDocument document;
    bool read = true;
    char error[260] = {};
    const char* message = kCannotLoad;
    switch (kind) {
    case VTTSDocumentKind::kPdf:
        read = LDocLoadPDF(d.path, document, error, loading, nullptr);
        message = "This PDF file is in a format that cannot be read by Quelor.";
        break;
    case VTTSDocumentKind::kWord:
        read = LDocLoadDoc(d.path, document, error, loading);
        message = error[0] ? error : kCannotLoad;
        break;
    case VTTSDocumentKind::kWordX: read = LDocLoadDocX(d.path, ".docx", document, loading); break;
    case VTTSDocumentKind::kText: read = LDocLoadText(d.path, document, loading); break;
    case VTTSDocumentKind::kHtml: {
        LHTMLExternalResourceFinder finder(d.path);
        LHtmlParser parser;
        read = parser.ParseHtmlFile(d.path, document, loading, LHTMLResourceCallback, &finder) == 0;
        break;
    }
    default: break;  // nothing read: the document stays empty
    }
    if (!read) {
        document.elements.Clear();
        if (pi.IsToStop()) return LProcessResultStopped;
        pi.SetError(message);
        return LProcessResultFailed;
    }

    // A reader stopped part way still answers true; what it read is not the document.
    if (pi.IsToStop()) {
        document.elements.Clear();
        return LProcessResultStopped;
    }
    pi.SetStatus("Converting to Plain Text", 0);
    LStringLongTemplate<char> text;
    const LProcessResult flattened = LDocFlattenToText(document, text, converting);
    document.elements.Clear();
    if (flattened != LProcessResultDone) return flattened;
    if (text.IsEmpty())
        pi.SetError("This document contains no readable text.  It may be improperly formatted, empty, or contain "
                    "only images.");
    *d.text = std::move(text);
    return LProcessResultDone;
}
