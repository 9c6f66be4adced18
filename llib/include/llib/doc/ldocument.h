// The flat document model every document reader fills: page margins and a singly linked list of
// tagged elements. Formatting travels as state changes in the stream (bold on ... bold off), never
// as a tree; readers only append, the consumer reads from the head and deletes.
#pragma once

#include <cstdint>
#include <cstring>

#include <llib/core/larray.h>
#include <llib/core/llist.h>
#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>
#include <llib/graphics/limagecodec.h>
#include <llib/graphics/lpaintcontext.h>

enum LDocTag : int32_t {
    DOCTAG_TEXT = 0,
    DOCTAG_LINE_BREAK = 1,
    DOCTAG_PARAGRAPH_END = 2,
    DOCTAG_TAB = 3,
    DOCTAG_SPACE = 4,
    DOCTAG_SYMBOL = 5,
    DOCTAG_BOLD_ON = 10,
    DOCTAG_BOLD_OFF = 11,
    DOCTAG_ITALIC_ON = 12,
    DOCTAG_ITALIC_OFF = 13,
    DOCTAG_UNDERLINE_ON = 14,
    DOCTAG_UNDERLINE_OFF = 15,
    DOCTAG_VERTICAL_POSITION = 16,
    DOCTAG_ALIGN_RESET = 31,
    DOCTAG_BACKGROUND = 32,
    DOCTAG_BACKGROUND_RESET = 33,
    DOCTAG_COLOR = 34,
    DOCTAG_COLOR_RESET = 35,
    DOCTAG_HIGHLIGHT = 36,
    DOCTAG_PARAGRAPH_BACKGROUND = 37,
    DOCTAG_PARAGRAPH_BACKGROUND_RESET = 38,
    DOCTAG_FONT = 50,
    DOCTAG_FONT_RESET = 51,
    DOCTAG_FONT_SIZE = 52,
    DOCTAG_DEFAULT_FONT = 53,
    DOCTAG_FONT_DEFAULT = 54,
    DOCTAG_FONT_SIZE_RESET = 56,
    DOCTAG_LINE_SPACING = 60,
    DOCTAG_LINE_SPACING_RESET = 61,
    DOCTAG_CHARACTER_SPACING = 62,
    DOCTAG_DROP_CAP = 63,
    DOCTAG_DEFAULT_LINE_SPACING = 64,
    DOCTAG_SECTION_BREAK = 77,
    DOCTAG_IMAGE = 80,
    DOCTAG_COLUMN_BREAK = 100,
    DOCTAG_PAGE_BREAK = 101,
    DOCTAG_TABLE_START = 130,
    DOCTAG_TABLE_END = 131,
    DOCTAG_TABLE_PROPERTIES = 132,
    DOCTAG_ROW_START = 133,
    DOCTAG_ROW_END = 134,
    DOCTAG_CELL_START = 135,
    DOCTAG_CELL_END = 136,
    DOCTAG_LIST_ITEM = 200,
    DOCTAG_ALIGN_LEFT = 300,
    DOCTAG_ALIGN_RIGHT = 301,
    DOCTAG_ALIGN_CENTER = 302,
    DOCTAG_ALIGN_JUSTIFY = 303,
    DOCTAG_FIRST_LINE_INDENT = 312,
    DOCTAG_TAB_STOPS = 313,
    DOCTAG_HYPERLINK_START = 500,
    DOCTAG_HYPERLINK_TEXT = 501,
    DOCTAG_HYPERLINK_END = 502,
    DOCTAG_LIST_LEVEL = 702,
    DOCTAG_LIST_START = 704,
    DOCTAG_LIST_END = 705,
    DOCTAG_LIST_LEVEL_DEFINITION = 724,
    DOCTAG_SPECIAL_CHARACTERS = 800,
};

// Base of every element's data; owned by its element and deleted through this destructor.
class LDocElementData {
public:
    virtual ~LDocElementData() = default;
};

class LDocElementDataText : public LDocElementData {
public:
    LStringLongTemplate<char> text;  // UTF-8
    LDocElementDataText() = default;
    LDocElementDataText(const char* t, size_t n) { text.Append(t, n); }
    explicit LDocElementDataText(const char* t) : text(t) {}
};

// A short fixed text field of the model (259 bytes and the terminator, cut silently).
inline void LDocSetShortText(char (&field)[260], const char* text)
{
    size_t n = text ? strnlen(text, sizeof field - 1) : 0;
    if (n)
        std::memcpy(field, text, n);
    field[n] = 0;
}

class LDocElementDataFontSize : public LDocElementData {
public:
    char size[260] = {};  // half-points as decimal digits ("24" is 12 points)
};

class LDocElementGenInt : public LDocElementData {
public:
    int32_t value = 0;
    LDocElementGenInt() = default;
    explicit LDocElementGenInt(int32_t v) : value(v) {}
};

class LDocElementDataFont : public LDocElementData {
public:
    char font[260] = {};
    char secondFont[260] = {};
};

class LDocElementDataColor : public LDocElementData {
public:
    char color[260] = {};  // as a rule six hexadecimal digits, red, green, blue
};

class LDocElementDataListLevel : public LDocElementData {
public:
    char numberText[260] = {};
    int32_t start = 0;
    int32_t level = 0;
    int32_t format = 0;  // LDocListFormat
};

enum LDocListFormat : int32_t {
    DOCLIST_BULLET = 1,
    DOCLIST_OTHER = 2,
    DOCLIST_DECIMAL = 8,
    DOCLIST_LOWER_LETTER = 16,
    DOCLIST_UPPER_LETTER = 32,
    DOCLIST_NONE = 64,
};

class LDocElementDataTabStops : public LDocElementData {
public:
    int32_t* deleted = nullptr;
    uint32_t deletedCount = 0;
    int32_t* added = nullptr;
    uint32_t addedCount = 0;
    ~LDocElementDataTabStops() override
    {
        delete[] deleted;
        delete[] added;
    }
};

class LDocElementHyperlink : public LDocElementData {
public:
    LStringLongTemplate<char> target;
};

class LDocElementDataTableCellWidth : public LDocElementData {
public:
    double width = 0;
    int32_t unit = 0;  // 1 fraction of the table width, 2 twips
};

class LDocElementDataSymbol : public LDocElementData {
public:
    char font[260] = {};
    char character[260] = {};  // the character code as written in the source
};

class LDocElementImage : public LDocElementData {
public:
    double width = 0, height = 0;  // inches
    int32_t alignment = 0;         // 0 none, 1 left, 2 right, 3 centre
    int32_t placement = 1;         // 1 in line, 2 floating
    char fileType[264] = {};       // codec extension without the dot
    LSizedArray<unsigned char> bytes;  // the encoded image file

    // Reads a whole file into out: 0 done, 1 stopped, 2 failed (missing, empty, locked
    // exclusively by another process, unreadable or short). out is left empty on failure.
    static LProcessResult LoadFileData(LProcessInterface& process, const char* path, LSizedArray<unsigned char>& out);

    // Decodes an encoded picture of a codec other than PNG and writes it again as a PNG file into
    // out (emptied first; left empty on failure); format receives the decoded picture's format.
    // Decoding reports into the first half of the caller's progress, encoding into the second.
    // 2 for PNG input or no bytes, else the loader's or the saver's result.
    static LProcessResult ConvertImageToPNG(LProcessInterface& process, LImageCodecID codec,
                                            const unsigned char* bytes, unsigned long length, LImageFormat& format,
                                            LSizedArray<unsigned char>& out);
    // The same into a stream the caller made.
    static LProcessResult ConvertImageToPNG(LProcessInterface& process, LImageCodecID codec,
                                            const unsigned char* bytes, unsigned long length, LImageFormat& format,
                                            LOutputStreamByteArray& out);
    // Decodes the element's bytes by its file type ("jpg", "png" or "bmp", any letter case); 2
    // without a report for any other type.
    LProcessResult ConvertImageToImageBuffer(LProcessInterface& process, LImageBuffer& image) const;
};

struct LDocElement {
    LDocElement* next = nullptr;
    int32_t tag = 0;
    LDocElementData* data = nullptr;

    LDocElement() = default;
    LDocElement(int32_t t, LDocElementData* d = nullptr) : tag(t), data(d) {}
    ~LDocElement() { delete data; }
    LDocElement(const LDocElement&) = delete;
    LDocElement& operator=(const LDocElement&) = delete;
};

struct LDocAttributes {
    int32_t left = -1, right = -1, top = -1, bottom = -1;  // margins in source units, -1 not given
};

struct LDocument {
    LDocAttributes attributes;
    LList<LDocElement> elements;
};

using LDocCursor = LListAddIterator<LDocElement>;

// The 32-bit one-at-a-time hash of a name's bytes (each taken as a signed 8-bit value), by which
// the document readers match element names.
constexpr uint32_t LDocHashName(const char* s)
{
    uint32_t h = 0;
    for (; s && *s; ++s) {
        h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*s)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// Appends a text element with n bytes of text (nothing when n is 0).
void LDocAddText(LDocCursor& cursor, const char* text, size_t n, int32_t tag = DOCTAG_TEXT);
// Appends an element without data, or with an integer.
void LDocAdd(LDocCursor& cursor, int32_t tag);
void LDocAddInt(LDocCursor& cursor, int32_t tag, int32_t value);

// ---- Formatting property sets with has-value and changed flags.

struct LDocLineSpacing {
    int32_t kind = 0;
    float value = 0;
};

namespace ldoc_detail {
inline bool Equal(int a, int b) { return a == b; }
inline bool Equal(bool a, bool b) { return a == b; }
inline bool Equal(float a, float b) { return !(a != b) && a == a && b == b; }
inline bool Equal(const LStringShortTemplate<char>& a, const LStringShortTemplate<char>& b)
{
    return std::strcmp(a.data, b.data) == 0;
}
inline bool Equal(const LDocLineSpacing& a, const LDocLineSpacing& b)
{
    return a.kind == b.kind && a.value == b.value;
}
inline bool Equal(const LGuiColorAlpha& a, const LGuiColorAlpha& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
}  // namespace ldoc_detail

template <class T>
struct LDocFlaggedProperty {
    static constexpr uint8_t kHasValue = 1, kChanged = 2;
    T value{};
    uint8_t flags = 0;

    bool HasValue() const { return flags & kHasValue; }
    bool IsChanged() const { return flags & kChanged; }
    void Set(const T& v)
    {
        if (!HasValue()) {
            value = v;
            flags = kHasValue | kChanged;
        } else if (!ldoc_detail::Equal(value, v)) {
            value = v;
            flags |= kChanged;
        }
    }
    void MergeFrom(const LDocFlaggedProperty& other)
    {
        if (other.HasValue())
            Set(other.value);
    }
    void RollbackTo(const LDocFlaggedProperty& other)
    {
        if (other.HasValue())
            Set(other.value);
        else if (HasValue())
            flags = kChanged;
    }
};

struct LDocCharacterProperties {
    LDocFlaggedProperty<LStringShortTemplate<char>> font;
    LDocFlaggedProperty<LStringShortTemplate<char>> secondFont;
    LDocFlaggedProperty<float> size;  // points
    LDocFlaggedProperty<bool> bold;
    LDocFlaggedProperty<bool> italic;
    LDocFlaggedProperty<bool> underline;
    LDocFlaggedProperty<bool> fourth;  // merged and rolled back, never output
    LDocFlaggedProperty<int> verticalPosition;
    LDocFlaggedProperty<LGuiColorAlpha> color;
    LDocFlaggedProperty<LGuiColorAlpha> background;

    void Merge(const LDocCharacterProperties& other);
    void RollbackTo(const LDocCharacterProperties& other);
    void OutputTags(LDocCursor& cursor, bool clear);
};

struct LDocParagraphProperties {
    LDocFlaggedProperty<int> unused;
    LDocFlaggedProperty<int> alignment;  // 0 left, 1 right, 2 centre, 3 justify
    LDocFlaggedProperty<LDocLineSpacing> lineSpacing;
    LDocFlaggedProperty<float> unusedFloat1;
    LDocFlaggedProperty<float> unusedFloat2;
    LDocFlaggedProperty<LGuiColorAlpha> background;
    LDocCharacterProperties character;

    void OutputTags(LDocCursor& cursor, bool clear);
};

// Six lower-case hexadecimal digits of the colour's high bytes, red, green, blue.
void LDocColorText(const LGuiColorAlpha& c, char (&out)[260]);
