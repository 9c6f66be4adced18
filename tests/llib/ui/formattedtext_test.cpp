// ctest-labels: gui
// The rich-text reader: text and runs of the bold example, byte escapes in the fonts' code pages
// (e9 in Windows-1252, a two-byte Windows-932 character), Unicode escapes with their fallback,
// negative values, the font and colour tables, the syntax errors, and the caps on font numbers,
// nesting and file size.
#include <llib/ui/controls/lformattedtext.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

struct FormatRun {
    int type;
    uint64_t position;
    int value;
    bool operator==(const FormatRun&) const = default;
};

std::ostream& operator<<(std::ostream& os, const FormatRun& r) { return os << "{" << r.type << "@" << r.position << "=" << r.value << "}"; }

std::vector<FormatRun> Runs(const LFormattedText& t)
{
    std::vector<FormatRun> out;
    for (const LTextFormatRun& r : t.runs)
        out.push_back({r.type, r.position, r.value});
    return out;
}

TEST(RTFReader, TextAndRunsOfTheBoldExample)
{
    LFormattedText t;
    EXPECT_TRUE(LRTFToFormattedText("{\\rtf1 Hello {\\b bold} end}", t));
    EXPECT_STREQ(t.GetPlainText(), "Hello bold end");
    EXPECT_EQ(t.text.Length(), 14u);
    EXPECT_EQ(Runs(t), (std::vector<FormatRun>{{LTEXTFORMAT_BOLD, 6, 1}, {LTEXTFORMAT_BOLD, 10, 0}}));
    LFormattedText empty;
    EXPECT_STREQ(empty.GetPlainText(), "");
}

// A footnote's words follow the text, each note its own paragraph, whether its group is marked
// with "\\*" or not; a footnote inside a group that holds no text (a header) stays unread.
TEST(RTFReader, FootnotesFollowTheText)
{
    struct Case {
        const char* rtf;
        const char* text;
    } cases[] = {
        {"{\\rtf1 A note{\\footnote First.} and more.\\par Second{\\*\\footnote\\chftn Two {\\b bold}.} end.\\par}",
         "A note and more.\nSecond end.\n\nFirst.\nTwo bold."},
        {"{\\rtf1 Text{\\header Head{\\*\\footnote In header.}} after.}", "Text after."},
        {"{\\rtf1 {\\*\\generator G;}Text{\\*\\unknown {\\footnote Hidden.}} after.}", "Text after."},
        {"{\\rtf1 Only{\\footnote Note}", "Only\nNote"},
    };
    for (const Case& c : cases) {
        LFormattedText t;
        LRTFToFormattedText(c.rtf, t);
        EXPECT_STREQ(t.GetPlainText(), c.text) << c.rtf;
    }
}

TEST(RTFReader, EscapesInTheFontsCodePages)
{
    struct Case {
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        // e9 in a font of character set 0 (Windows-1252).
        {"{\\rtf1{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 Caf\\'e9}", "Caf\xC3\xA9"},
        // Two escapes in a row make one character of Windows-932.
        {"{\\rtf1{\\fonttbl{\\f1\\fcharset128 MS Gothic;}}\\f1 \\'82\\'a0\\'8a\\'bf}", "\xE3\x81\x82\xE6\xBC\xA2"},
        // Windows-1251 by its character set; a font without one takes the document's code page.
        {"{\\rtf1{\\fonttbl{\\f0\\fcharset204 A;}{\\f1 B;}}\\f0\\'cf\\'f0\\f1\\'e9}", "\xD0\x9F\xD1\x80\xC3\xA9"},
        {"{\\rtf1\\ansicpg1251{\\fonttbl{\\f0 A;}}\\f0\\'cf}", "\xD0\x9F"},
        // Unicode escapes: the fallback character is skipped, also when it is a byte escape.
        {"{\\rtf1 \\u8364? euro}", "\xE2\x82\xAC euro"},
        {"{\\rtf1 \\u8364\\'80 euro}", "\xE2\x82\xAC euro"},
        {"{\\rtf1\\uc2 \\u8364\\'80\\'80x}", "\xE2\x82\xAC" "x"},
        {"{\\rtf1\\uc0 \\u233 x}", "\xC3\xA9x"},
        // Negative values are signed 16-bit units.
        {"{\\rtf1 \\u-3913?}", "\xEF\x82\xB7"},
        // A surrogate pair, and a high half left alone.
        {"{\\rtf1 \\u-10179?\\u-8704?!\\u-10179? x}", "\xF0\x9F\x98\x80! x"},
        {"{\\rtf1 a\\tab b\\par c\\line d\\lquote\\rquote\\ldblquote\\rdblquote\\{\\}\\\\}",
         "a\tb\nc\nd\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D{}\\"},
        // Pictures, stylesheets, document information and starred groups hold no text.
        {"{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}{\\*\\generator G;}{\\pict\\pngblip 89504e\\'47}ok}",
         "ok"},
        // Raw eight-bit text is in the font's code page too.
        {"{\\rtf1{\\fonttbl{\\f0\\fcharset0 A;}}\\f0 caf\xE9}", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        LFormattedText t;
        EXPECT_TRUE(LRTFToFormattedText(c.rtf, t)) << c.rtf;
        EXPECT_STREQ(t.GetPlainText(), c.text) << c.rtf;
    }
}

TEST(RTFReader, FontAndColourTables)
{
    LFormattedText t;
    EXPECT_TRUE(LRTFToFormattedText(
        "{\\rtf1{\\fonttbl{\\f0\\fswiss DejaVu Sans;}{\\f2 No Such Font Here;}{\\f3;}{\\f5000 Big;}}"
        "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}"
        "\\f2\\fs28\\cf1 A\\f5000\\cf2\\i\\ul B\\ulnone\\i0\\b C}",
        t));
    EXPECT_STREQ(t.GetFont(0), "DejaVu Sans");
    EXPECT_STREQ(t.GetFont(2), "Arial") << "a font that is not installed";
    EXPECT_STREQ(t.GetFont(3), "Arial") << "an empty name";
    EXPECT_EQ(t.GetFont(1), nullptr);
    EXPECT_LE(t.fonts.size(), 4096u) << "font numbers beyond 4095 are ignored";
    ASSERT_EQ(t.colors.size(), 3u);
    EXPECT_EQ(t.colors[1].red, 0xFF00);
    EXPECT_EQ(t.colors[2].blue, 0xFF00);
    EXPECT_EQ(t.colors[2].green, 0x8000);
    EXPECT_EQ(Runs(t), (std::vector<FormatRun>{{LTEXTFORMAT_FONT, 0, 2}, {LTEXTFORMAT_SIZE, 0, 28}, {LTEXTFORMAT_COLOR, 0, 1},
                                         {LTEXTFORMAT_COLOR, 1, 2}, {LTEXTFORMAT_ITALIC, 1, 1},
                                         {LTEXTFORMAT_UNDERLINE, 1, 1}, {LTEXTFORMAT_UNDERLINE, 2, 0},
                                         {LTEXTFORMAT_ITALIC, 2, 0}, {LTEXTFORMAT_BOLD, 2, 1},
                                         // the closing brace restores what the group changed
                                         {LTEXTFORMAT_FONT, 3, 0}, {LTEXTFORMAT_SIZE, 3, 10},
                                         {LTEXTFORMAT_COLOR, 3, 0}, {LTEXTFORMAT_BOLD, 3, 0}}));
    EXPECT_STREQ(t.GetPlainText(), "ABC");
}

TEST(RTFReader, SyntaxErrorsKeepWhatCameBefore)
{
    struct Case {
        const char* rtf;
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {"{\\rtf1 open", true, "open"},
        {"{\\rtf1 a}}b", false, "a"},
        {"{\\rtf1 a\\", false, "a"},
        {"{\\rtf1 a\\abcdefghijklmnopqrstuvwxyzabcd b}", false, "a"},
        {"{\\rtf1 a\\abcdefghijklmnopqrstuvwxyzabc b}", true, "ab"},
        {"{\\rtf1 a\\'zz b}", false, "a"},
        {"{\\rtf1 a\\fs123456789012345678901 b}", true, "ab"},
    };
    for (const Case& c : cases) {
        LFormattedText t;
        EXPECT_EQ(LRTFToFormattedText(c.rtf, t), c.ok) << c.rtf;
        EXPECT_STREQ(t.GetPlainText(), c.text) << c.rtf;
    }
}

TEST(RTFReader, NestingAndFileCaps)
{
    std::string deep = "{\\rtf1 ";
    for (int i = 0; i < 200000; ++i)
        deep += "{\\b ";
    deep += "x";
    for (int i = 0; i < 200000; ++i)
        deep += "}";
    deep += " y}";
    LFormattedText t;
    EXPECT_TRUE(LRTFToFormattedText(deep.c_str(), t));
    EXPECT_STREQ(t.GetPlainText(), "x y");

    qtest::TempDir dir;
    qtest::WriteFile(dir / "a.rtf", "{\\rtf1 file}");
    LFormattedText f;
    EXPECT_TRUE(LRTFFileToFormattedText((dir / "a.rtf").c_str(), f));
    EXPECT_STREQ(f.GetPlainText(), "file");
    mkfifo((dir / "fifo.rtf").c_str(), 0600);
    LFormattedText none;
    EXPECT_FALSE(LRTFFileToFormattedText((dir / "fifo.rtf").c_str(), none));
    EXPECT_FALSE(LRTFFileToFormattedText((dir / "missing.rtf").c_str(), none));
    // Larger than the cap: refused without reading.
    {
        FILE* big = std::fopen((dir / "big.rtf").c_str(), "wb");
        ASSERT_TRUE(big);
        std::fputs("{\\rtf1 x", big);
        std::fseek(big, kLRTFMaxFileBytes + 1, SEEK_SET);
        std::fputc('}', big);
        std::fclose(big);
    }
    EXPECT_FALSE(LRTFFileToFormattedText((dir / "big.rtf").c_str(), none));
}

}  // namespace
