// ctest-labels: gui acceptance
// The rich-text reader's plain text against unrtf on a small corpus: hand-written files of the
// kinds plain editors write and a file LibreOffice writes from a page; the words come in unrtf's
// order. The code-page escapes (e9 in Windows-1252, a two-byte Windows-932 character, a Unicode
// escape) are checked against unrtf's HTML output, which names every character.
#include <llib/ui/controls/lformattedtext.h>

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// unrtf --text writes Latin-1 after a header that ends with a line of dashes.
std::string UnrtfText(const std::string& path)
{
    qtest::RunResult r = qtest::Run({"unrtf", "--text", path});
    EXPECT_EQ(r.status, 0) << r.err;
    size_t dashes = r.out.find("-----------------\n");
    std::string body = dashes == std::string::npos ? r.out : r.out.substr(dashes + 18);
    std::string utf8;
    for (unsigned char c : body) {
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// unrtf --html's body as text (tags removed, references decoded by python3).
std::string UnrtfHtmlText(const std::string& path)
{
    qtest::RunResult r = qtest::Run({"unrtf", "--html", path});
    EXPECT_EQ(r.status, 0) << r.err;
    qtest::RunResult py = qtest::Run(
        {"python3", "-c",
         "import sys, html, re\n"
         "s = sys.stdin.read()\n"
         "s = s[s.find('<body>'):]\n"
         "s = re.sub(r'<br>', '\\n', s)\n"
         "s = re.sub(r'<[^>]*>', '', s)\n"
         "sys.stdout.write(html.unescape(s))\n"},
        r.out);
    EXPECT_EQ(py.status, 0) << py.err;
    return py.out;
}

std::string OurText(const std::string& path)
{
    LFormattedText t;
    EXPECT_TRUE(LRTFFileToFormattedText(path.c_str(), t)) << path;
    return t.GetPlainText();
}

const char* const kCorpus[] = {
    // The kind a small editor writes.
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\fnil "
    "Courier New;}}\n{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green77\\blue187;}\n{\\*\\generator "
    "Riched20 10.0.19041}\\viewkind4\\uc1 \n\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 First line of "
    "text.\\par\n\\b Bold words\\b0  then \\i italic\\i0  and \\ul underlined\\ul0 .\\par\n\\cf1 Red "
    "text\\cf0  back.\\par\n\\f1 Mono\\tab spaced\\f0\\par\n}\n",
    // Groups, escaped braces and backslashes, a stylesheet and document information.
    "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}{\\stylesheet{\\s1 Heading;}}{\\info{\\author "
    "Someone}{\\title A title}}\n\\f0\\pard Text with \\{braces\\} and a back\\\\slash.\\par\n{\\b Nested "
    "{\\i groups} here}\\line next line\\par\nLast words\\par}\n",
    // Latin-1 escapes.
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 Times New Roman;}}\\f0 Caf\\'e9 cr\\'e8me "
    "br\\'fbl\\'e9e, na\\'efve \\'fcber\\par\nSecond paragraph\\par}\n",
};

TEST(RTFReaderAgainstUnrtf, PlainTextHasUnrtfsWords)
{
    ASSERT_TRUE(qtest::HaveProgram("unrtf"));
    qtest::TempDir dir;
    int n = 0;
    for (const char* rtf : kCorpus) {
        std::string path = dir / ("c" + std::to_string(n++) + ".rtf");
        qtest::WriteFile(path, rtf);
        EXPECT_EQ(Words(OurText(path)), Words(UnrtfText(path))) << rtf;
    }
}

TEST(RTFReaderAgainstUnrtf, AFileLibreOfficeWrote)
{
    if (!qtest::HaveProgram("soffice"))
        GTEST_SKIP() << "LibreOffice is not installed";
    qtest::TempDir dir;
    qtest::WriteFile(dir / "page.html",
                     "<html><body><h1>Heading here</h1><p>Plain <b>bold</b> and <i>italic</i> text, caf\xC3\xA9 "
                     "cr\xC3\xA8me.</p><ul><li>One item</li><li>Two item</li></ul><table border=1><tr><td>c1</td>"
                     "<td>c2</td></tr></table><p>After the table.</p></body></html>\n");
    qtest::RunResult r = qtest::Run({"soffice", "-env:UserInstallation=file://" + dir.path() + "/profile", "--headless",
                                     "--writer", "--convert-to", "rtf", "--outdir", dir.path(), dir / "page.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string rtf = dir / "page.rtf";
    EXPECT_EQ(Words(OurText(rtf)), Words(UnrtfText(rtf)));
    EXPECT_EQ(Words(OurText(rtf)), (std::vector<std::string>{"Heading", "here", "Plain", "bold", "and", "italic",
                                                            "text,", "caf\xC3\xA9", "cr\xC3\xA8me.", "One", "item",
                                                            "Two", "item", "c1", "c2", "After", "the", "table."}));
}

// Footnotes as pandoc writes them and as LibreOffice writes them (both mark the group with "\\*")
// come after the text, each its own paragraph, as the Word readers give them: pandoc's own plain
// text of the same document has the same words once its note marks ("[1]") are taken out.
TEST(RTFReaderAgainstUnrtf, FootnotesFollowTheText)
{
    if (!qtest::HaveProgram("soffice") || !qtest::HaveProgram("pandoc"))
        GTEST_SKIP() << "LibreOffice or pandoc is not installed";
    qtest::TempDir dir;
    qtest::WriteFile(dir / "d.md", "Main text with a note[^1] and more words.\n\nSecond paragraph[^2].\n\n"
                                   "[^1]: The footnote text itself.\n\n[^2]: Another note.\n");
    qtest::RunResult plain = qtest::Run({"pandoc", dir / "d.md", "-t", "plain"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::string expected;
    for (size_t i = 0; i < plain.out.size(); ++i) {
        if (plain.out[i] == '[' && i + 2 < plain.out.size() && std::isdigit(static_cast<unsigned char>(plain.out[i + 1])) &&
            plain.out[i + 2] == ']')
            i += 2;
        else
            expected += plain.out[i];
    }
    ASSERT_EQ(Words(expected).size(), 16u) << plain.out;
    ASSERT_EQ(qtest::Run({"pandoc", dir / "d.md", "-s", "-o", dir / "pandoc.rtf"}).status, 0);
    ASSERT_EQ(qtest::Run({"pandoc", dir / "d.md", "-o", dir / "lo.docx"}).status, 0);
    qtest::RunResult r = qtest::Run({"soffice", "-env:UserInstallation=file://" + dir.path() + "/profile", "--headless",
                                     "--convert-to", "rtf", "--outdir", dir.path(), dir / "lo.docx"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"pandoc.rtf", "lo.rtf"}) {
        std::string ours = OurText(dir / name);
        EXPECT_EQ(Words(ours), Words(expected)) << name << "\n" << ours;
        // The note is no part of the word it is attached to.
        EXPECT_NE(ours.find("note and more"), std::string::npos) << name << "\n" << ours;
    }
}

TEST(RTFReaderAgainstUnrtf, CodePageEscapesAgreeWithUnrtfsHtml)
{
    qtest::TempDir dir;
    const std::string rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset128 MS Gothic;}}\\f0 Caf\\'e9\\par\n"
        "{\\f1 \\'82\\'a0\\'8a\\'bf}\\par\n\\u8364? euro\\par}\n";
    qtest::WriteFile(dir / "cp.rtf", rtf);
    std::string ours = OurText(dir / "cp.rtf");
    EXPECT_EQ(ours, "Caf\xC3\xA9\n\xE3\x81\x82\xE6\xBC\xA2\n\xE2\x82\xAC euro\n");
    EXPECT_EQ(Words(ours), Words(UnrtfHtmlText(dir / "cp.rtf")));
}

}  // namespace
