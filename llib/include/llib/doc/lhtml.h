// The HTML reader: a forgiving single-pass reader of HTML and XHTML files into the flat document
// model. The file is cleaned of comments and scripts, its encoding settled, and cut into tag and
// text tokens; each token is acted on as it comes, with a style stack for nested formatting, a table
// processor that keeps tables balanced, the document's style sheets and a resource callback for
// pictures.
//
// Pictures and style sheets come only from data: addresses in the page and from regular files inside
// the document's own folder: a local document never makes the reader fetch anything from the
// network, and never opens a FIFO or a device.
#pragma once

#include <cstdint>
#include <string>

#include <llib/core/lprocess.h>
#include <llib/core/lfile.h>
#include <llib/core/lstring.h>
#include <llib/doc/lcss.h>
#include <llib/doc/ldocument.h>

// Gives the bytes of a picture the page refers to: either returns a block allocated with new[]
// (the reader deletes it) with its length in size and its MIME type in type (260 bytes); or returns
// null and may write a local file path into path (260 bytes).
using LHtmlResourceCallback = const unsigned char* (*)(const char* reference, char* type, char* format,
                                                       unsigned long& size, LFilePath& path, const void* context);

// The open elements that carry an id or a class role (a, nav, div, ul, ol), innermost first.
class LHtmlElementPath : public LList<LCSSSelectorItem> {
public:
    // Pushes a new innermost item; id and cls are taken over and left empty. Beyond kMaxDepth open
    // items nothing is pushed (the matching closes then remove nothing).
    void OpenElement(const char* name, LStringLongTemplate<char>& id, LStringLongTemplate<char>& cls);
    // Removes the innermost item of that exact name and every item opened after it.
    void CloseElement(const char* name);

    static constexpr int kMaxDepth = 100;

private:
    int depth = 0;
    int overflow = 0;
};

struct LHtmlElementStyle {
    LHtmlElementStyle* next = nullptr;
    char name[260] = {};
    LDocParagraphProperties props;
    explicit LHtmlElementStyle(const char* elementName);
};

// Open elements with the formatting in force inside each. Pushing emits the formatting that applies
// inside the element; popping emits the changes back to what applied outside.
class LHtmlStyleStack {
public:
    LHtmlElementStyle* top = nullptr;
    LDocParagraphProperties base;

    LHtmlStyleStack();
    ~LHtmlStyleStack() { Clear(); }
    LHtmlStyleStack(const LHtmlStyleStack&) = delete;
    LHtmlStyleStack& operator=(const LHtmlStyleStack&) = delete;

    void PushStyle(const char* name, const LDocParagraphProperties& props, LDocCursor& out, bool output);
    void PopStyle(const char* name, LDocCursor& out, bool output);
    // The nearest entry of that name from the top, or null.
    LHtmlElementStyle* Find(const char* name) const;
    void Clear();

    // Deeper nesting pushes nothing (its closing tags then pop nothing), so a page of a million
    // nested elements cannot take memory and time without bound.
    static constexpr int kMaxDepth = 256;

private:
    int depth = 0;
    int overflow = 0;
};

// Keeps table structure balanced: opens rows and cells the markup forgot, closes what is left
// open, and never lets tables nest (a table start ends an open table).
class LHtmlTableParsingProcessor {
public:
    unsigned depth = 0;
    bool rowOpen = false;
    bool cellOpen = false;

    void StartTable(LDocCursor& out);
    void EndTable(LDocCursor& out);
    void StartRow(LDocCursor& out);
    void EndRow(LDocCursor& out);
    // Takes over width (may be null).
    void StartColumn(LDocElementDataTableCellWidth* width, LDocCursor& out);
    void EndColumn(LDocCursor& out);
};

class LHtmlParser {
public:
    LStringLongTemplate<char> scratch;
    LStringLongTemplate<char> scratchTagName;
    LStringListTemplate<char> tokens;
    bool preserveTabs = false;
    bool forceUTF8 = false;
    LCSSParser css;

    // Files larger than this are not read.
    static constexpr int64_t kMaxFileBytes = 64 << 20;

    // Reads the file into doc (its element list emptied first; its attributes untouched). 0 when it
    // was read, also when stopped part way; 2 when it cannot be opened or is no regular file.
    int ParseHtmlFile(const char* path, LDocument& doc, LProcessInterface& process, LHtmlResourceCallback callback,
                      const void* context);
    // The same over bytes in memory; path names the document (its extension and folder count).
    int ParseHtmlBytes(const unsigned char* data, size_t size, const char* path, LDocument& doc,
                       LProcessInterface& process, LHtmlResourceCallback callback, const void* context);
    // The file pass alone: comments and scripts removed, encoding settled, the text cut into UTF-8
    // tokens in `tokens`. standalone: the XML declaration said standalone="yes".
    void Tokenize(const unsigned char* data, size_t size, const char* path, bool& standalone);

    // ---- Tag functions
    // The characters after the first "<" up to the first blank or ">" ("/p", "br/"); empty without "<".
    const char* GetElementName(const char*, const char*, const char* token);
    // The name of the first attribute.
    const char* GetElementTagName(const char*, const char*, const char* token);
    // The value of the named attribute (ignoring case), or empty.
    static void ParseVarAndValue(const char* name, const char* token, LStringLongTemplate<char>& out);
    // True when a "display" declaration's value contains "none".
    static bool ParseSkipTag(const LList<LCSSDeclaration>& declarations);
    // True with the code page when the token is a meta tag naming a character set of the table.
    static bool CheckCharSet(const char* token, unsigned int& codePage);
    // The character set a meta tag names, by its charset attribute or the charset of its content
    // (the HTTP-equiv Content-Type header); empty for any other token.
    static std::string MetaCharSetName(const char* token);
    // True when the first line is an XML declaration of version 1.0 (encoding: 260 bytes).
    static bool ParseXMLProlog(const unsigned char* data, unsigned long size, char* encoding, bool& standalone);

    // ---- Text, entities and colours
    // Replaces character and entity references.
    void ParseHtmlText(LStringLongTemplate<char>& text) const;
    static bool HtmlColorToHexString(const char* value, char* out, unsigned long size);
    static bool ColorNameToHexString(const char* name, char* out, unsigned long size);
    // Font size in points: "150%" 18, "2em" 24, "14px" and "14pt" 14, a keyword 0.
    static float ParseHtmlFontSize(const char* value);
    // The six hex digits of an accepted colour value as a colour with alpha 255.
    static bool HtmlColorToColor(const char* value, LGuiColorAlpha& color);

    // ---- Pictures: appends one DOCTAG_IMAGE or nothing; 0 when one was appended.
    int ParseImage(LProcessInterface& process, LDocCursor& out, const LStringLongTemplate<char>& token,
                   LHtmlResourceCallback callback, const void* context);
    // The folder local pictures must lie in (set by ParseHtmlFile from the document's path).
    char documentFolder[260] = {};

    // ---- Tables
    // Scales the fractional cell widths of each row to add up to the whole table width.
    static void NormalizeTableRowWidth(LList<LDocElement>& elements);
};

// Finds the files a page refers to, relative to the page's folder.
class LHTMLExternalResourceFinder {
public:
    char folder[260] = {};
    explicit LHTMLExternalResourceFinder(const char* htmlPath);
    // The reference percent-decoded, then as written, made absolute against the folder; true when
    // that file exists.
    bool FindExternalResourceFilePath(const char* reference, LFilePath& out) const;
};

// The callback the text-to-speech loader passes, with an LHTMLExternalResourceFinder as context:
// no bytes, a local path when the file exists.
const unsigned char* LHTMLResourceCallback(const char* reference, char* type, char* format, unsigned long& size,
                                           LFilePath& path, const void* context);

// The file extension (with its dot) for an image MIME type, or null.
const char* LMIMEGetImageFileExtension(const char* mime);

// True when path names a regular file inside folder (both resolved through symbolic links).
bool LHtmlIsRegularFileInside(const char* path, const char* folder);

// Jenkins' one-at-a-time hash of a text (bytes taken as signed char).
uint32_t LHtmlHashName(const char* name);
