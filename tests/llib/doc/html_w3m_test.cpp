// ctest-labels: doc acceptance
// On simple pages the words the reader gives, flattened as the text-to-speech loader does, come in
// the order w3m's page dump shows them.
#include <algorithm>

#include "htmltests.h"

using namespace htmltest;

namespace {

TEST(HtmlReaderAgainstW3m, SimplePagesGiveW3msWordOrder)
{
    ASSERT_TRUE(qtest::HaveProgram("w3m"));
    const char* pages[] = {
        "<html><head><title>Title words</title></head><body><h1>A heading</h1><p>First paragraph with "
        "<b>bold</b> and <i>italic</i> words.</p><p>Second <a href=\"https://example.org/\">link text</a> "
        "and <u>more</u>.</p></body></html>\n",
        "<html><body><h2>Entities</h2><p>Fish &amp; chips &lt;tag&gt; &quot;quoted&quot; &#65;&#x42;C "
        "caf&#233; na&#xEF;ve</p><p>Line<br>break and <span>span</span> <font color=red>font</font>.</p>"
        "</body></html>\n",
        "<html>\n<body>\n<div>Block one</div>\n<div>Block   two\twith tab</div>\n<center>Centred</center>\n"
        "<p>Super <strong>strong</strong> <em>em</em></p><div>Div</div>after div <right>right</right>\n"
        "<!-- a comment -->\n<script>document.write('no');</script>\n<p>Last.</p>\n</body>\n</html>\n",
        "<html><body><p>Accents: \xC3\xA9t\xC3\xA9, \xC3\xBC" "ber, \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"
        "</p><h3>Small heading</h3><p>Numbers 1 2 3 and words</p></body></html>\n",
        // Cells after a nested table, a definition list, named references and a picture's text.
        "<html><body><table><tr><td><table><tr><td>inner</td></tr></table></td></tr><tr><td>vcgt</td>"
        "<td>VideoCardGamma</td><td>no</td></tr></table><dl><dt>term</dt><dd>definition</dd></dl>"
        "<blockquote>quoted</blockquote><p>kl&auml;ng &eacute;t&eacute; &copy; 2024 &mdash; wait&hellip; 5&euro;"
        " it&apos;s Stra&szlig;e &Omega;</p><p>see <img src=\"x.png\" alt=\"red square\"> here</p></body></html>\n",
    };
    qtest::TempDir dir;
    int n = 0;
    for (const char* html : pages) {
        Page page(dir, "p" + std::to_string(n++) + ".html", std::string("\xEF\xBB\xBF") + html);
        qtest::RunResult dump = qtest::Run({"w3m", "-dump", "-T", "text/html", "-cols", "4000", "-I", "UTF-8", "-O",
                                            "UTF-8", page.path});
        ASSERT_EQ(dump.status, 0) << dump.err;
        EXPECT_EQ(Words(page.spoken()), Words(dump.out)) << html << "\n--- w3m:\n" << dump.out;
    }
}

// Pages in the character sets documents name, encoded by python3: each reads as its UTF-8 text,
// whether the set is named by a meta charset, by the HTTP-equiv header or by the XML declaration.
TEST(HtmlReaderCharacterSets, PagesInEachNamedSetReadAsTheirText)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    struct Case {
        const char* codec;  // python3's name
        const char* head;   // how the page names its set (%s: the set's name)
        const char* name;
        const char* text;  // UTF-8
    } cases[] = {
        {"euc-jp", "<meta charset=\"%s\">", "EUC-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE6\x9B\xB8"},
        {"shift_jis", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%s\">", "Shift_JIS",
         "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xE8\xA1\xA8\xE7\xA4\xBA \xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88"},
        {"iso-2022-jp", "<meta charset=\"%s\">", "ISO-2022-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"koi8-r", "<meta charset=\"%s\">", "KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80"},
        {"gb18030", "<meta charset=\"%s\">", "GB18030", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"},
        {"big5", "<meta charset=\"%s\">", "Big5", "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87"},
        {"euc-kr", "<meta charset=\"%s\">", "EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
        {"iso-8859-2", "<meta charset=\"%s\">", "ISO-8859-2", "\xC5\xBC\xC3\xB3\xC5\x82w \xC4\x8D" "e\xC5\xA1tina"},
        {"cp1251", "<meta charset=\"%s\">", "windows-1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"euc-jp", "", "EUC-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},  // named by the XML declaration
        // No set named and no UTF-8: the Windows code page.
        {"cp1252", "", "", "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D"},
    };
    qtest::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        char head[300];
        std::snprintf(head, sizeof head, c.head, c.name);
        std::string page = std::string("<html><head>") + head + "<title>t</title></head><body><p>" + c.text +
                           "</p></body></html>\n";
        if (!*c.head && *c.name)
            page = "<?xml version=\"1.0\" encoding=\"" + std::string(c.name) + "\"?>\n" + page;
        std::string path = dir / ("cs" + std::to_string(n++) + ".html");
        qtest::RunResult r = qtest::Run(
            {"python3", "-c", "import sys\nopen(sys.argv[2],'wb').write(sys.stdin.buffer.read().decode().encode(sys.argv[1]))",
             c.codec, path},
            page);
        ASSERT_EQ(r.status, 0) << r.err;
        LDocument doc;
        LProcessInterfaceVoid process;
        LHtmlParser parser;
        ASSERT_EQ(parser.ParseHtmlFile(path.c_str(), doc, process, nullptr, nullptr), 0);
        LStringLongTemplate<char> text;
        LDocFlattenToText(doc, text, process);
        EXPECT_EQ(Words(text.c_str()), Words(c.text)) << c.codec << " " << c.head;
    }
}

// Pages LibreOffice writes from a document (its HTML and its XHTML export) read as w3m reads them:
// headings, a footnote, a table, a picture, a header and a comment.
TEST(HtmlReaderAgainstW3m, LibreOfficePagesGiveW3msWords)
{
    if (!qtest::HaveProgram("soffice") || !qtest::HaveProgram("pandoc"))
        GTEST_SKIP() << "LibreOffice or pandoc missing";
    qtest::TempDir dir;
    qtest::WriteFile(dir / "d.md", "# Title words\n\nMain text with a note[^1] and **bold** words.\n\n"
                                   "| a | b |\n|---|---|\n| vcgt | VideoCardGamma |\n\n"
                                   "Before [a comment]{.comment-start id=\"0\" author=\"A\"}commented"
                                   "[]{.comment-end id=\"0\"} after.\n\n[^1]: The footnote text itself.\n");
    ASSERT_EQ(qtest::Run({"pandoc", dir / "d.md", "-o", dir / "d.docx"}).status, 0);
    const std::string profile = "-env:UserInstallation=file://" + dir / "profile";
    for (const char* filter : {"html", "html:XHTML Writer File:UTF8"}) {
        const std::string out = dir / (std::string("out-") + (filter[4] ? "x" : "h"));
        qtest::RunResult lo =
            qtest::Run({"soffice", profile, "--headless", "--convert-to", filter, "--outdir", out, dir / "d.docx"});
        ASSERT_EQ(lo.status, 0) << lo.err;
        Page page(dir, std::string("lo-") + (filter[4] ? "x" : "h") + ".html", qtest::ReadFile(out + "/d.html"));
        qtest::RunResult dump = qtest::Run({"w3m", "-dump", "-T", "text/html", "-cols", "4000", "-O", "UTF-8", page.path});
        ASSERT_EQ(dump.status, 0) << dump.err;
        const std::string spoken = page.spoken();
        // w3m marks a superscript with "^" (the footnote's number); the reader gives the number as a
        // word of its own.
        std::string theirs = dump.out;
        std::replace(theirs.begin(), theirs.end(), '^', ' ');
        EXPECT_EQ(Words(spoken), Words(theirs)) << filter << "\n--- w3m:\n" << dump.out << "\n--- ours:\n" << spoken;
        EXPECT_NE(spoken.find("VideoCardGamma"), std::string::npos) << filter;
    }
}

}  // namespace

namespace {

// lynx's page dump: its superscript mark "^" stands between a word and its note number.
std::string LynxDump(const std::string& path)
{
    qtest::RunResult dump = qtest::Run({"lynx", "-dump", "-nolist", "-width=4000", "-assume_charset=utf-8",
                                        "-display_charset=utf-8", path});
    EXPECT_EQ(dump.status, 0) << dump.err;
    std::replace(dump.out.begin(), dump.out.end(), '^', ' ');
    return dump.out;
}

// A style sheet inside the body is no text; pictures side by side keep their texts apart; an
// ordered list's numbers (from its start, in its kind of numbering, nested lists counting on their
// own) and a note's reference number are spoken, as lynx shows them.
TEST(HtmlReaderAgainstLynx, StyleInBodyPicturesListNumbersAndNotes)
{
    if (!qtest::HaveProgram("lynx"))
        GTEST_SKIP() << "lynx is not installed";
    const char* pages[] = {
        "<html><body><style>h1 { font-size: 2em }</style><p>text</p><style type=\"text/css\">p { color: red }"
        "</style><p>after</p></body></html>\n",
        "<html><body><p><img src=\"a.png\" alt=\"GNOME2 Logo\"><img src=\"b.png\" alt=\"W3C logo\"><img src=\"c.png\" "
        "alt=\"Red Hat Logo\"></p><p>x<img src=\"d.png\" alt=\"inline\">y</p></body></html>\n",
        "<html><body><ol><li>first</li><li>second<ol><li>inner</li><li>again</li></ol></li><li>third</li></ol>"
        "<ol start=\"4\"><li>four</li><li>five</li></ol><ol type=\"a\"><li>alpha</li><li>beta</li></ol>"
        "<ol type=\"I\"><li>rom</li><li>rom2</li><li>rom3</li><li>rom4</li></ol><ul><li>bullet</li></ul></body></html>\n",
    };
    qtest::TempDir dir;
    int n = 0;
    for (const char* html : pages) {
        Page page(dir, "l" + std::to_string(n++) + ".html", html);
        const std::string theirs = LynxDump(page.path);
        // lynx's bullets are no words.
        std::vector<std::string> expected;
        for (const std::string& w : Words(theirs))
            if (w != "*")
                expected.push_back(w);
        EXPECT_EQ(Words(page.spoken()), expected) << html << "\n--- lynx:\n" << theirs << "\n--- ours:\n" << page.spoken();
    }
    // A page pandoc writes with a footnote: its reference number is read where it stands.
    if (!qtest::HaveProgram("pandoc"))
        return;
    qtest::WriteFile(dir / "n.md", "Main text with a note[^1] and more words.\n\nSecond paragraph.\n\n[^1]: The note.\n");
    ASSERT_EQ(qtest::Run({"pandoc", dir / "n.md", "-o", dir / "n.html"}).status, 0);
    Page page(dir, "n2.html", qtest::ReadFile(dir / "n.html"));
    std::string theirs = LynxDump(page.path);
    // The rule lynx draws above the notes and the notes' link back are no words.
    std::vector<std::string> expected;
    for (const std::string& w : Words(theirs))
        if (w.find("____") == std::string::npos && w != "\xE2\x86\xA9\xEF\xB8\x8E")
            expected.push_back(w);
    std::vector<std::string> ours;
    for (const std::string& w : Words(page.spoken()))
        if (w.find("____") == std::string::npos && w != "\xE2\x86\xA9\xEF\xB8\x8E")
            ours.push_back(w);
    EXPECT_EQ(ours, expected) << "--- lynx:\n" << theirs << "\n--- ours:\n" << page.spoken();
}

}  // namespace
