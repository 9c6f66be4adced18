// The Word 97-2003 reader's converter: one per document, holding the compound file, the file
// information block, the tables read once (fonts, lists, styles) and the state of the walk that
// turns text and properties into elements. Private to the document layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <llib/core/lprocess.h>
#include <llib/doc/ldocument.h>
#include <llib/doc/ldocword.h>
#include <llib/doc/lole2.h>

// A little-endian cursor over a byte span. A seek beyond the end lands at the end; a field of
// which fewer bytes remain reads the missing bytes as zero. Reading never fails: callers test Left().
class LDocReader {
public:
    LDocReader() = default;
    LDocReader(const unsigned char* bytes, uint64_t n) : data(bytes), size(bytes ? n : 0) {}
    explicit LDocReader(const LOleUsrStream* s) : data(s ? s->data.data : nullptr), size(s ? s->data.count : 0) {}

    const unsigned char* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;

    void Seek(uint64_t p) { pos = p < size ? p : size; }
    void Skip(uint64_t n) { Seek(n < size - pos ? pos + n : size); }
    uint64_t Left() const { return size - pos; }
    uint32_t Read(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            if (pos < size)
                v |= static_cast<uint32_t>(data[pos++]) << (8 * i);
        }
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(Read(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Read(2)); }
    uint32_t U32() { return Read(4); }
};

// A cursor over the first `end` bytes of a stream (fewer when the stream holds fewer): reads for a
// structure never leave it, whatever its own sizes say.
inline LDocReader LDocLimitedReader(const LOleUsrStream* s, uint64_t end)
{
    return LDocReader(s->data.data, end < s->data.count ? end : s->data.count);
}

// Operand sizes of a property by its size class (bits 13-15 of the code); class 6 is variable.
inline constexpr int kLDocOperandSize[8] = {1, 1, 2, 4, 2, 2, 0, 3};

struct LDocBlockInfo {
    uint32_t fc = 0, lcb = 0;
};

struct LWordFIB {
    uint16_t wIdent = 0xA5EC, nFib = 193, lid = 0x0409, pnNext = 0, flags = 0, nFibBack = 191;
    uint32_t lKey = 0;
    uint16_t csw = 0, cslw = 0, cbRgFcLcb = 93;
    uint32_t cbMac = 0, ccpText = 0, ccpFtn = 0, ccpHdd = 0, ccpMcr = 0, ccpAtn = 0, ccpEdn = 0, ccpTxbx = 0,
             ccpHdrTxbx = 0;
    LDocBlockInfo stshf, plcfSed, plcfHdd, plcfBteChpx, plcfBtePapx, sttbfFfn, clx, plcSpaMom, dggInfo, plfLst,
        plfLfo;
    bool has2000 = false;
    bool WhichTable() const { return flags & 0x0200; }
    // Validates and reads the block from the start of "WordDocument".
    bool Read(LDocReader& r);
};

struct PCD {
    uint16_t flags = 0;
    uint32_t fc = 0;
    uint16_t prm = 0;
    bool compressed = false;
    uint32_t offset = 0;  // byte offset of the piece's text in "WordDocument"
};

// One property of a style: its code and fixed operand (variable operands are skipped in styles).
struct LDocStyleProperty {
    uint16_t code = 0;
    uint32_t operand = 0;
};

struct LDocStyle {
    bool present = false;
    int stk = 0;           // 1 paragraph, 2 character
    uint32_t base = 0xFFF; // 0xFFF: none
    std::vector<LDocStyleProperty> paragraph, character;
};

struct LDocListLevel {
    int32_t startAt = 0;
    uint8_t nfc = 0;
    uint32_t leftIndent = 0;
    std::string text;  // 8-bit level text (bullet character or the none-format text)
};

struct LDocListDef {
    uint32_t lsid = 0;
    bool simple = false;
};

struct LDocOfficeArtShape;

class LDocConverter {
public:
    explicit LDocConverter(const char* path);
    LDocConverter(const unsigned char* bytes, uint64_t size);
    LDocConverter(const LDocConverter&) = delete;
    LDocConverter& operator=(const LDocConverter&) = delete;

    bool IsOpen() const { return ole.valid; }
    bool LReadDocument(LDocument& document, char* error, LProcessInterface& process);

    // ---- entry, FIB and text
    void GetDocVersion();
    const LOleUsrStream* GetTableStream(uint64_t minimumSize) const;
    const LOleUsrStream* WordStream() const { return ole.GetDirStream("WordDocument", 0); }
    const LOleUsrStream* DataStream() const { return ole.GetDirStream("Data", 0); }
    bool ReadTextPcds(std::vector<uint32_t>& cps, std::vector<PCD>& pieces, std::u16string& text);
    bool TransformToCp(std::vector<uint32_t>& bounds, const std::vector<uint32_t>& cps,
                       const std::vector<PCD>& pieces) const;

    // ---- walk
    void Walk(LDocCursor& document);
    uint32_t ReadSpecificText(uint32_t from, uint32_t to, LDocCursor& text, bool& paragraphEnded);
    void OrderReadProperties(LDocCursor& document, LList<LDocElement>& properties, LList<LDocElement>& text);
    void ReadHeadersAndFooters();
    // Appends the footnotes and endnotes (the text after the main text), each a paragraph.
    void AppendNotes(LDocCursor& document);
    void CloseCharacterFormatting(LDocCursor& out);
    void FlushText(LDocCursor& out, std::u16string& pending, int32_t tag);
    void OpenCellIfNeeded(LDocCursor& out);

    // ---- property decoding
    void ReadRanges(std::vector<uint32_t>& bounds, std::vector<uint32_t>& positions, int type);
    void ReadInFkps(uint32_t position, LDocCursor& out, int type, bool styleCharactersOnly);
    void GetPRLs(LDocReader& r, uint64_t size, LDocCursor& out, int depth = 0);
    bool GetSprmType(uint16_t code, uint32_t operand, LDocCursor& out, int depth = 0);
    void MakeFontSizeTags(int32_t halfPoints, LDocCursor& out);
    void ListItem(uint32_t override, LDocCursor& out);
    static LDocElementDataColor* ParseIcoColor(uint32_t index);

    // ---- styles, lists, fonts
    void ReadStyleSheet();
    void ReadStyles(uint32_t istd, LDocCursor& out, bool styleCharactersOnly);
    void ApplyStyle(uint32_t istd, LDocCursor& out, bool styleCharactersOnly, int depth);
    void ReadList();
    bool LoadFontTable();
    void GetFont(uint32_t index, char (&out)[260]) const;

    // ---- pictures
    bool AddImageElement(LDocCursor& out);
    bool AddFloatingPicture(uint32_t cp, LDocCursor& out);
    bool ReadOfficeArtBlip(LDocReader& r, int& codec, LSizedArray<unsigned char>& bytes) const;
    bool MakeImageElement(int codec, LSizedArray<unsigned char>& bytes, double width, double height,
                          int placement, LDocCursor& out) const;

    LOleStream ole;
    LWordFIB fib;
    int version = 0;  // 0 not a Word document, 1 unsupported version, 2 supported
    LProcessInterface* process = nullptr;

    std::u16string text;
    // The stories after the main text (footnotes, headers, macros, comments, endnotes), in order.
    std::u16string notes;
    std::vector<uint32_t> paraBounds, paraProps, charBounds, charProps;

    // Fonts, lists and styles, read once.
    std::vector<std::string> fonts;
    bool fontsLoaded = false;
    uint32_t defaultFont = 0;
    std::vector<LDocStyle> styles;
    bool stylesRead = false;
    std::vector<uint32_t> applying;  // styles being applied (cycle guard)
    std::vector<LDocListDef> lists;
    std::vector<LDocListLevel> levels;
    std::vector<uint32_t> overrides;
    int32_t listLevel = 0, previousLevel = -1, nestingDepth = 0;
    int32_t levelMap[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

    // Walk state.
    bool boldOpen = false, italicOpen = false, underlineOpen = false, alignOpen = false, colorOpen = false,
         backgroundOpen = false, paraBackgroundOpen = false, sizeOpen = false, fontOpen = false,
         vertOpen = false;
    bool specialRun = false, smallCaps = false;
    bool inFieldCode = false, fieldCodeSeen = false, fieldResultFollows = false, fieldEndSeen = false;
    bool listOpen = false, listJustClosed = false, listOpenedInParagraph = false;
    bool inTable = false, rowEnd = false, rowOpen = false, cellOpen = false;
    std::vector<LDocElementDataColor*> cellSlots;  // placeholders of the current row's cells
    std::vector<uint32_t> cellShading;             // 0xRRGGBB of the current row's cells
    std::vector<unsigned char> lastOperand;        // the last variable-length operand
    bool hasLastOperand = false;
    uint32_t pictureLocation = 0;
    double lineMultiple = 0;
    int32_t lastLineHeight = 0, fontSize = 0;
    std::vector<uint32_t> sectionMarks;
    int sectionHits = 0;
};
