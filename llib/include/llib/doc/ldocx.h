// The DOCX reader: an Office Open XML word-processing package (a zip archive of XML parts) read
// into the flat document model. The package is read in memory: its parts are inflated from the
// archive when needed, and part names are never used as paths on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <llib/core/larray.h>
#include <llib/core/llist.h>
#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>
#include <llib/data/lxml.h>
#include <llib/doc/ldocument.h>
#include <llib/doc/lzip.h>

// Reads the DOCX package at path into document (its element list is emptied first). extension is
// the caller's file extension text (".docx"); true when the document was read.
bool LDocLoadDocX(const char* path, const char* extension, LDocument& document, LProcessInterface& process);

// Most element names and some values are matched by their hash alone.
constexpr uint32_t LDocxHash(const char* s) { return LDocHashName(s); }

// One style of "styles.xml", flattened (no inheritance).
struct DocxStyle {
    DocxStyle* next = nullptr;
    char id[260] = {};
    char font[260] = {};
    char size[260] = {};       // half-points as written
    char color[260] = {};
    char shading[260] = {};
    char alignment[260] = {};
    int32_t lineSpacing = 0;   // points, 0 none
    uint8_t bold = 0, italic = 0, underline = 0;
    int32_t numberingId = 0;   // 0 none
};

// One level of an abstract numbering definition (nine per definition).
struct DocxLevel {
    int32_t start = 0;
    int32_t format = DOCLIST_NONE;
    int32_t indent = 0;  // steps of 720 twips
    char text[260] = {};
};

class LDocxParser {
public:
    explicit LDocxParser(const char* extension);
    ~LDocxParser();
    LDocxParser(const LDocxParser&) = delete;
    LDocxParser& operator=(const LDocxParser&) = delete;

    // The whole read of a package file.
    bool LParseDocxFile(const char* path, LDocument& document, LProcessInterface& process);
    // The same over a package already opened (in memory or from a file).
    bool ParsePackage(LZipArchive& package, LDocument& document, LProcessInterface& process);

    // Loads one XML part of the package and hands it to the handlers: the body of "w:document",
    // then the numbering definitions or the styles when the name says so.
    bool XMLIterate(const char* partName, LDocCursor& cursor, LProcessInterface& process);
    // The same over XML text in memory (NUL-terminated) under a part name.
    bool XMLIterateText(const char* text, const char* partName, LDocCursor& cursor, LProcessInterface& process);

    // The target of the main part's relationship with this id ("" when none).
    void GetRelationshipTarget(const char* id, LStringLongTemplate<char>& target) const;
    // The last-defined style with this id (letter case ignored); false for "" or none.
    bool GetStyle(const char* id, DocxStyle* style) const;
    void MakeXMLtagsFromStyle(const DocxStyle& style, bool& bold, bool& italic, bool& underline, bool& font,
                              bool& size, LDocCursor& cursor);

    // Body, sections, paragraphs, runs, tables and drawings: 0 done, 1 stopped, other failed.
    int WalkBody(LProcessInterface& process, const LXMLElement& body, LDocCursor& cursor);
    bool ProcessSection(LProcessInterface& process, const LXMLElement& section, const LXMLElement*& position,
                        unsigned long& pending, LDocCursor& cursor);
    int ParseDocSettingElement(const LXMLElement& section, LDocAttributes& attributes) const;
    int ParseSDTElement(LProcessInterface& process, const LXMLElement& sdt, LDocCursor& cursor);
    int ParseParagraphElement(LProcessInterface& process, const LXMLElement& paragraph, LDocCursor& cursor);
    void ParseParProps(const LXMLElement& properties, DocxStyle& style, bool& bold, bool& italic, bool& underline,
                       bool& font, bool& size, LDocCursor& cursor);
    int ParseRunElement(LProcessInterface& process, const LXMLElement& run, LDocCursor& cursor, const DocxStyle* style);
    int ParseTableElement(LProcessInterface& process, const LXMLElement& table, LDocCursor& cursor);
    int ParseDrawingElement(LProcessInterface& process, const LXMLElement& drawing, int alignment, int placement,
                            LDocCursor& cursor);
    int ParseGraphicElement(LProcessInterface& process, const LXMLElement& graphic, int alignment, int placement,
                            LDocCursor& cursor, long long cx, long long cy);

    // Loads a picture file: JPEG and PNG kept as they are, any other known format converted to PNG.
    // 0 done (codec 4 or 8), 1 stopped, 2 failed.
    static LProcessResult LoadImageData(LProcessInterface& process, const char* path, LSizedArray<unsigned char>& bytes,
                                        int32_t& codec);
    // The same for a part of the package.
    LProcessResult LoadPackageImage(LProcessInterface& process, const char* partName, LSizedArray<unsigned char>& bytes,
                                    int32_t& codec);

    // Nested tables deeper than this are left out.
    static constexpr int kMaxTableDepth = 32;
    // XML parts larger than this (uncompressed) are not read (some 2000 pages of text fit).
    uint64_t maxXmlPartSize = 64ull << 20;

private:
    LProcessResult ReadXmlPart(LProcessInterface& process, const char* partName, LSizedArray<unsigned char>& bytes);
    void ReadNumbering(const LXMLElement& numbering);
    void ReadStyles(const LXMLElement& styles, LDocCursor& cursor);
    void ParseObject(LProcessInterface& process, const LXMLElement& object, LDocCursor& cursor);
    void AddPackageImage(LProcessInterface& process, const char* partName, double width, double height,
                         int alignment, int placement, LDocCursor& cursor);
    void EndParagraph(const DocxStyle& style, bool bold, bool italic, bool underline, bool font, bool size,
                      LDocCursor& cursor);

    char extension_[260] = {};
    std::vector<std::string> files_;  // the package's part names
    LDocAttributes* attributes_ = nullptr;
    LZipArchive* package_ = nullptr;
    LXMLDocument relationships_;
    double position_ = 0;

    // Paragraph state.
    bool verticalActive_ = false, lineSpacingSet_ = false, lineSpacingActive_ = false, styleColorActive_ = false;
    bool listOpen_ = false, listItem_ = false, alignmentSet_ = false, paragraphBackground_ = false;
    bool textSeen_ = false, textEndedLine_ = false;

    // Numbering.
    std::vector<DocxLevel> levels_;
    LMap<int, int> numbering_;  // numbering id -> abstract definition ordinal
    int currentList_ = -1;
    int listLevel_ = 0;
    int lastListLevel_ = -1;

    // Styles.
    LList<DocxStyle> styles_;
    char defaultParagraphStyle_[260] = {};

    int pictureCounter_ = 0;
    int tableDepth_ = 0;
    bool continuousSection_ = false, defaultFontSeen_ = false, pageBreakPending_ = false;
};

