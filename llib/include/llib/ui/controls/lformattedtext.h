// Formatted text and the rich-text (RTF) reader: the plain text as UTF-8, a font table, a colour
// table and the runs that record where font, size, colour, bold, italic and underline change. The
// reader understands the subset of RTF that plain rich-text files use and skips everything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <llib/core/llist.h>
#include <llib/core/lstring.h>
#include <llib/graphics/lguicolor.h>

enum LTextFormatType : int32_t {
    LTEXTFORMAT_FONT = 0,       // font table index
    LTEXTFORMAT_SIZE = 1,       // half-points
    LTEXTFORMAT_COLOR = 2,      // colour table index
    LTEXTFORMAT_BOLD = 3,
    LTEXTFORMAT_ITALIC = 4,
    LTEXTFORMAT_UNDERLINE = 5,
    LTEXTFORMAT_OTHER = 13,
};

struct LTextFormatRun {
    LTextFormatRun* next = nullptr;
    int32_t type = 0;
    uint64_t position = 0;  // bytes of plain text before the change
    int32_t value = 0;
};

class LFormattedText {
public:
    LStringLongTemplate<char> text;
    LList<LTextFormatRun> runs;
    std::vector<std::string> fonts;   // "" for indices never set
    std::vector<bool> fontSet;
    std::vector<LGuiColor> colors;

    LFormattedText() : tail(runs) {}
    LFormattedText(const LFormattedText&) = delete;
    LFormattedText& operator=(const LFormattedText&) = delete;

    // A run at the current text length.
    void AppendFormat(LTextFormatType type, int value);
    // Grows the font table to index + 1 and stores a copy of the name (at most 259 bytes).
    void SetFont(size_t index, const char* name);
    // Grows the colour table to index + 1 (new entries black) and stores the colour.
    void SetColor(size_t index, const LGuiColor& colour);
    // The text, or "" when nothing was appended.
    const char* GetPlainText() const { return text.c_str(); }
    // The font name at an index, null when never set.
    const char* GetFont(size_t index) const
    {
        return index < fonts.size() && fontSet[index] ? fonts[index].c_str() : nullptr;
    }

private:
    LListAddIterator<LTextFormatRun> tail;
};

// Font numbers outside 0 ... kLRTFMaxFont are ignored, and so are colours past kLRTFMaxColor.
constexpr int kLRTFMaxFont = 4095;
constexpr int kLRTFMaxColor = 4095;
// Rich-text files larger than this are not read.
constexpr int64_t kLRTFMaxFileBytes = 32 << 20;

// Parses the whole NUL-terminated input into out (appended to, not cleared). False on a syntax
// error (an unbalanced "}", a backslash at the end, a control word of 30 letters or more, a
// byte escape that is not two hex digits); what came before the error stays in out.
bool LRTFToFormattedText(const char* rtf, LFormattedText& out);
// The same for a file: a regular file of at most kLRTFMaxFileBytes; false when it cannot be read.
bool LRTFFileToFormattedText(const char* path, LFormattedText& out);

// Windows code page of an RTF character set number (0 when not listed).
int LMapCharsetToCodePage(int charset);
