// ctest-labels: doc
// The HTML reader over test pages in a private folder: hidden classes and display:none, lists with
// margins, tables with % widths, font, links, a windows-1251 meta charset, UTF-16 with its mark,
// .xhtml without a prolog, comments and scripts, pictures from data: addresses and the page's
// folder only (never the network, a FIFO or a file outside it), linked sheets, and the caps on
// nesting and margins.
#include "htmltests.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <llib/core/lbase64.h>

using namespace htmltest;

namespace {

std::string Body(const std::string& inner) { return "<html><head><title>T</title></head><body>" + inner + "</body></html>\n"; }

// A 2 x 1 PNG (no pHYs).
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x01, 0x90, 0x00, 0x00, 0x01, 0x2C, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};  // 400 x 300

std::string PngBytes() { return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng); }

TEST(HtmlReader, TextParagraphsHeadingsAndInlineTags)
{
    qtest::TempDir dir;
    Page page(dir, "a.html",
              "<html><head><title>Dropped title</title><style>p{}</style></head>\n"
              "<body><h1>Head</h1><p>One <b>two</b> <i>three</i>\tfour\t\t\tfive</p><p>Six<br>seven</p>"
              "<hr><pre>a\tb</pre> </body></html>\n");
    // The blank between two inline elements is kept as one blank; the pre text follows the rule.
    EXPECT_EQ(page.result, 0);
    EXPECT_EQ(page.text(), "Head\nOne two three four five\nSix\nseven\n" + std::string(60, '_') + "\n\na\tb");
    // The heading pushes bold and 18 points; the paragraphs push nothing of their own.
    auto t = Only(page.tags(), {DOCTAG_BOLD_ON, DOCTAG_BOLD_OFF, DOCTAG_FONT_SIZE, DOCTAG_ITALIC_ON, DOCTAG_ITALIC_OFF});
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], (Tag{DOCTAG_FONT_SIZE, "48"}));
    EXPECT_EQ(t[1], (Tag{DOCTAG_BOLD_ON, ""}));
}

TEST(HtmlReader, BlockElementsEndWordsAtAnyNesting)
{
    struct Case {
        const char* body;
        const char* spoken;
    };
    const Case cases[] = {
        // Cells after a nested table: the reader keeps one table open, so these cells have no
        // table around them any more; their ends still keep the words apart.
        {"<table><tr><td><table><tr><td>in</td></tr></table></td></tr><tr><td>vcgt</td><td>VideoCardGamma</td>"
         "<td>no</td></tr></table>",
         "in\nvcgt\nVideoCardGamma\nno"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\nb\nc\n"},
        {"<dl><dt>term</dt><dd>definition</dd><dt>second</dt><dd>more</dd></dl>", "term\ndefinition\nsecond\nmore"},
        {"<blockquote>quoted</blockquote>after", "quoted\nafter"},
        {"<ul><li>one</li><li>two</li></ul>", "one\ntwo\n"},
        {"<section>one</section><article>two</article><h3>three</h3>four", "one\ntwo\nthree\nfour"},
        // Inline elements leave a word whole.
        {"un<b>bold</b>ed <span>sp</span>an", "unbolded span"},
        // A picture's alternative text is read where it stands; a "<" that opens no tag is text.
        {"see <img src=\"none.png\" alt=\"a red square\"> here", "see a red square here"},
        {"a < b and <%= x %>", "a < b and <%= x %>"},
        // An XHTML title or style closed in its own tag holds nothing.
        {"<title xml:lang=\"en\"/><style/>text after", "text after"},
    };
    qtest::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        Page page(dir, "b" + std::to_string(n++) + ".html", Body(c.body));
        EXPECT_EQ(page.spoken(), c.spoken) << c.body;
    }
}

TEST(HtmlReader, StyleStackAndTablesGiveTheSpecifiedSequences)
{
    struct Case {
        const char* body;
        std::vector<Tag> tags;
    };
    const Tag kAlignLeft{DOCTAG_ALIGN_LEFT, ""}, kTwelve{DOCTAG_FONT_SIZE, "24"}, kEnd{DOCTAG_PARAGRAPH_END, ""};
    const Case cases[] = {
        // The second paragraph ends the first: paragraph end, the first one's rollback, its push.
        {"<p>a<p>b</p>", {{0, "a"}, kEnd, kAlignLeft, kTwelve, {0, "b"}, kAlignLeft, kTwelve}},
        // Inline tags bypass the stack: closing the paragraph does not undo bold.
        {"<p>x<b>y</p>z", {{0, "x"}, {DOCTAG_BOLD_ON, ""}, {0, "y"}, kAlignLeft, kTwelve, kEnd, {0, "z"}}},
        // A closing tag cannot reach beyond the innermost open paragraph.
        {"<span style=\"color:red\"><p>in</span>out</p>",
         {{DOCTAG_COLOR, "ff0000"}, kEnd, {DOCTAG_COLOR, "ff0000"}, {0, "in"}, {0, "out"}}},
        // A nested table ends the outer one; the outer table's later tags do nothing.
        {"<table><tr><td>a<table><tr><td>b</td></tr></table>c</td></tr></table>",
         {{130, ""}, {133, ""}, {135, ""}, {0, "a"}, {136, ""}, {134, ""}, {131, ""}, {130, ""}, {133, ""},
          {135, ""}, {0, "b"}, {136, ""}, {134, ""}, {131, ""}, {0, "c"}}},
        // A cell without a row opens one; a closing cell tag with no cell open still ends one;
        // blank text between the tags opens nothing.
        {"<table> <td>x</td> </td> </table>",
         {{130, ""}, {133, ""}, {135, ""}, {0, "x"}, {136, ""}, {136, ""}, {134, ""}, {131, ""}}},
        // A second html or body tag changes nothing; the title and all tags in it are dropped.
        {"<p>a</p><html><body><title>T <b>x</b></title><p>b</p>",
         {{0, "a"}, kAlignLeft, kTwelve, kEnd, {0, "b"}, kAlignLeft, kTwelve}},
        // Sub- and superscript, underline and line breaks go straight to the list; a raised number
        // (a note's reference) is a word of its own.
        {"a<sup>1</sup><sub>2</sub><u>u</u><br/>b",
         {{0, "a"}, {0, " "}, {16, "1"}, {0, "1"}, {16, "0"}, {16, "2"}, {0, "2"}, {16, "0"}, {14, ""}, {0, "u"}, {15, ""},
          {1, ""}, {0, "b"}}},
    };
    qtest::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        Page page(dir, "s" + std::to_string(n++) + ".html", std::string("<html><body>") + c.body + "</body></html>\n");
        EXPECT_EQ(page.tags(), c.tags) << c.body;
    }
}

TEST(HtmlReader, HiddenClassesAndDisplayNone)
{
    qtest::TempDir dir;
    Page page(dir, "h.html",
              Body("<style>.gone{display:none} .shown{color:red}</style>"
                   "<p>visible</p><div class=\"gone\">hidden <div>nested</div> still</div>"
                   "<p>after</p><div style=\"display: none\">styled <div>inner</div> away</div><p>end</p>"
                   "<span class=\"shown gone\">by second class</span><p class=\"gone shown\">last class shows</p>"));
    std::vector<std::string> w = Words(page.text());
    // A class-hidden element opened again inside itself ends its hiding at the first closing tag of
    // its name, so "still" shows; a style-hidden one counts its nesting.
    for (const char* absent : {"hidden", "nested", "styled", "inner", "away", "by"})
        EXPECT_EQ(std::find(w.begin(), w.end(), absent), w.end()) << absent;
    for (const char* present : {"visible", "still", "after", "end", "last"})
        EXPECT_NE(std::find(w.begin(), w.end(), present), w.end()) << present;
}

TEST(HtmlReader, ListsWithMarginsAndNesting)
{
    qtest::TempDir dir;
    Page page(dir, "l.html",
              Body("<ul><li><p style=\"margin-left:1in\">one</p><li><p style=\"margin-left:2in\">two</p>"
                   "<li><p style=\"margin-left:1in\">three</p></ul>"
                   "<ol start=5><li>x<ul><li>y</ul></ol>"));
    auto t = Only(page.tags(), {DOCTAG_LIST_START, DOCTAG_LIST_END, DOCTAG_LIST_LEVEL_DEFINITION, DOCTAG_LIST_LEVEL,
                                DOCTAG_LIST_ITEM});
    const std::vector<Tag> expected = {
        {DOCTAG_LIST_START, ""},
        {DOCTAG_LIST_LEVEL_DEFINITION, "/1/0/1"}, {DOCTAG_LIST_LEVEL, "0"}, {DOCTAG_LIST_ITEM, ""},
        {DOCTAG_LIST_LEVEL_DEFINITION, "/1/1/1"}, {DOCTAG_LIST_LEVEL, "1"}, {DOCTAG_LIST_ITEM, ""},
        {DOCTAG_LIST_LEVEL_DEFINITION, "/1/0/8"}, {DOCTAG_LIST_LEVEL, "0"}, {DOCTAG_LIST_ITEM, ""},
        {DOCTAG_LIST_END, ""},
        {DOCTAG_LIST_START, ""}, {DOCTAG_LIST_ITEM, ""},
        {DOCTAG_LIST_LEVEL_DEFINITION, "%1./5/1/1"}, {DOCTAG_LIST_LEVEL, "1"}, {DOCTAG_LIST_ITEM, ""},
        {DOCTAG_LIST_END, ""},
    };
    EXPECT_EQ(t, expected);

    // More rising margins than the table holds: levels keep rising and nothing is overrun.
    std::string many = "<ul>";
    for (int i = 1; i <= 150; ++i)
        many += "<li><p style=\"margin-left:" + std::to_string(i) + "in\">i</p>";
    many += "<li><p style=\"margin-left:3in\">back</p></ul>";
    Page deep(dir, "m.html", Body(many));
    auto levels = Only(deep.tags(), {DOCTAG_LIST_LEVEL});
    ASSERT_EQ(levels.size(), 151u);
    EXPECT_EQ(levels[149].data, "149");
    EXPECT_EQ(levels[150].data, "2") << "a margin met before returns to its level";
}

TEST(HtmlReader, TablesWithPercentWidths)
{
    qtest::TempDir dir;
    Page page(dir, "t.html",
              Body("<table><tr><td width=\"50%\">a</td><td style=\"width:30%\">b</td></tr>"
                   "<tr><td width=25%>c</td><td width=25%>d</td><td width=50%>e</td></tr>"
                   "<tr><td width=\"10pt\">f</td><td width=\"50%\">g</td></tr></table>"
                   "<table>loose<td>h</td><th>i</th></table>"));
    auto cells = Only(page.tags(), {DOCTAG_CELL_START});
    std::vector<std::string> widths;
    for (const Tag& c : cells)
        widths.push_back(c.data);
    EXPECT_EQ(widths, (std::vector<std::string>{"0.625f", "0.375f", "0.25f", "0.25f", "0.5f", "200t", "0.5f", "", "",
                                                ""}));
    auto structure = Only(page.tags(), {DOCTAG_TABLE_START, DOCTAG_TABLE_END, DOCTAG_ROW_START, DOCTAG_ROW_END});
    EXPECT_EQ(structure.size(), 12u);
    auto texts = Only(page.tags(), {DOCTAG_TEXT});
    EXPECT_EQ(texts, (std::vector<Tag>{{0, "a"}, {0, "b"}, {0, "c"}, {0, "d"}, {0, "e"}, {0, "f"}, {0, "g"},
                                       {0, "loose"}, {0, "h"}, {0, "i"}}));
    // th cells are bold.
    auto all = page.tags();
    auto th = std::find(all.begin(), all.end(), Tag{DOCTAG_TEXT, "i"});
    ASSERT_NE(th, all.end());
    EXPECT_NE(std::find(all.begin(), th, Tag{DOCTAG_BOLD_ON, ""}), th);
}

TEST(HtmlReader, FontElementsAndLinks)
{
    qtest::TempDir dir;
    Page page(dir, "f.html",
              Body("<font face=\"DejaVu Sans\" size=\"+2\" color=\"red\">big</font> "
                   "<font color=blue face=Ignored size=-5>small</font> <font size=9>huge</font> "
                   "<a href=\"https://example.org/x?a=b\">link</a> <a href=\"rel/page.html\">relative</a>"));
    auto t = Only(page.tags(), {DOCTAG_FONT, DOCTAG_FONT_RESET, DOCTAG_FONT_SIZE, DOCTAG_COLOR, DOCTAG_COLOR_RESET,
                                DOCTAG_HYPERLINK_START, DOCTAG_HYPERLINK_END});
    // Popping the bottom element rolls back to the base: font and colour reset, 12 points.
    std::vector<Tag> want = {
        {DOCTAG_FONT, "DejaVu Sans|DejaVu Sans"}, {DOCTAG_FONT_SIZE, "28"}, {DOCTAG_COLOR, "ff0000"},
        {DOCTAG_FONT_RESET, ""}, {DOCTAG_FONT_SIZE, "24"}, {DOCTAG_COLOR_RESET, ""},
        {DOCTAG_FONT_SIZE, "14"}, {DOCTAG_COLOR, "0000ff"}, {DOCTAG_FONT_SIZE, "24"}, {DOCTAG_COLOR_RESET, ""},
        {DOCTAG_FONT_SIZE, "48"}, {DOCTAG_FONT_SIZE, "24"},
        {DOCTAG_HYPERLINK_START, "https://example.org/x?a=b"}, {DOCTAG_COLOR, "0000ee"}, {DOCTAG_FONT_SIZE, "24"},
        {DOCTAG_COLOR_RESET, ""}, {DOCTAG_HYPERLINK_END, ""},
    };
    EXPECT_EQ(t, want);
    EXPECT_EQ(Words(page.text()), (std::vector<std::string>{"big", "small", "huge", "link", "relative"}));
}

TEST(HtmlReader, CharacterSetsMarksAndProlog)
{
    qtest::TempDir dir;
    // Windows-1251: the tokens after the meta tag are converted ("Привет").
    Page cyr(dir, "c.html",
             "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head>"
             "<body><p>\xCF\xF0\xE8\xE2\xE5\xF2</p></body></html>\n");
    EXPECT_EQ(cyr.text(), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");

    // UTF-16 with its mark, both byte orders, gives what the UTF-8 twin gives.
    std::u16string page16 = u"<html><body><p>Gr\u00fc\u00dfe \u2603 <b>x</b></p><!-- gone --><p>y&amp;z</p></body></html>\n";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t c : page16) {
        le += char(c & 0xFF);
        le += char(c >> 8);
        be += char(c >> 8);
        be += char(c & 0xFF);
    }
    Page u8(dir, "u8.html", "<html><body><p>Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83 <b>x</b></p><p>y&amp;z</p></body></html>\n");
    Page l(dir, "le.html", le);
    Page b(dir, "be.html", be);
    EXPECT_EQ(u8.text(), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83 x\ny&z");
    EXPECT_EQ(l.tags(), u8.tags());
    EXPECT_EQ(b.tags(), u8.tags());

    // .xhtml without a prolog is UTF-8: a later meta charset converts nothing; the same bytes as .html
    // are converted from the meta tag's code page.
    const std::string bytes = "<html><head><meta charset=\"windows-1251\"/></head><body><p>\xC3\xA9</p></body></html>\n";
    Page x(dir, "p.xhtml", bytes);
    Page h(dir, "p.html", bytes);
    EXPECT_EQ(x.text(), "\xC3\xA9");
    EXPECT_EQ(h.text(), "\xD0\x93\xC2\xA9");
    // A prolog naming another encoding makes even .xhtml single-byte, read in that encoding (the
    // declaration comes first and wins over the meta tag).
    Page pro(dir, "q.xhtml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + bytes);
    EXPECT_EQ(pro.text(), "\xC3\x83\xC2\xA9");
}

TEST(HtmlReader, CommentsScriptsAndLostTail)
{
    qtest::TempDir dir;
    Page page(dir, "s.html",
              "<p>a</p><!-- <p>b</p>\n still --><script>\nvar x = '<!--';\n</script><p>c<script>x</script></p>"
              "<SCRIPT type=x>multi\nline</Script><p>d</p>tail without tag");
    EXPECT_EQ(Words(page.text()), (std::vector<std::string>{"a", "c", "d"}));
    Page open(dir, "o.html", "<p>e</p><!-- never closed <p>f</p>\n<p>g</p>");
    EXPECT_EQ(Words(open.text()), (std::vector<std::string>{"e"}));
}

TEST(HtmlReader, PicturesFromDataAddressesAndTheDocumentFolderOnly)
{
    qtest::TempDir dir;
    std::string b64;
    {
        LStringLongTemplate<char> s;
        LBase64Encode(kPng, sizeof kPng, s, kLBase64NoLineBreaks);
        b64 = s.c_str();
    }
    mkdir((dir / "pics").c_str(), 0700);
    qtest::WriteFile(dir / "pics/my pic.png", PngBytes());
    qtest::WriteFile(dir / "outside.png", PngBytes());
    mkfifo((dir / "pics/fifo.png").c_str(), 0600);
    // A server that would see any attempt to fetch the network picture.
    int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 4), 0);
    socklen_t alen = sizeof addr;
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &alen);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x.png";

    Page page(dir, "pics/page.html",
              Body("<img src=\"data:image/png;base64," + b64 + "\">"
                   "<img src=\"data:image/png," + b64 + "\">"
                   "<img src=\"data:text/plain;base64," + b64 + "\">"
                   "<img src=\"my%20pic.png\" width=\"50%\">"
                   "<img src=\"my pic.png\" width=144 height=72>"
                   "<img src='my pic.png'>"
                   "<img src=\"../outside.png\"><img src=\"" + dir.path() + "/outside.png\">"
                   "<img src=\"fifo.png\"><img src=\"" + url + "\"><p>done</p>"));
    auto images = Only(page.tags(), {DOCTAG_IMAGE});
    EXPECT_EQ(images, (std::vector<Tag>{{DOCTAG_IMAGE, "png 5.56x4.17 45"},
                                        {DOCTAG_IMAGE, "png 2.78x4.17 45"},
                                        {DOCTAG_IMAGE, "png 2x1 45"}}));
    EXPECT_EQ(Words(page.text()), (std::vector<std::string>{"done"}));
    EXPECT_LT(accept(server, nullptr, nullptr), 0) << "nothing was fetched from the network";
    close(server);
    // The decoded data: bytes are the picture's own.
    for (const LDocElement& e : page.doc.elements)
        if (auto* im = dynamic_cast<LDocElementImage*>(e.data)) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(im->bytes.data), im->bytes.count), PngBytes());
        }
}

TEST(HtmlReader, PicturesTheCallbackGivesAndRecordIndexes)
{
    // The caller hands bytes for "rec7" (by recindex, the tag having no src) and for "given.png",
    // and nothing for the rest.
    struct Seen {
        std::vector<std::string> references;
    } seen;
    auto callback = [](const char* reference, char* type, char*, unsigned long& size, LFilePath& path,
                       const void* context) -> const unsigned char* {
        const_cast<Seen*>(static_cast<const Seen*>(context))->references.push_back(reference);
        size = 0;
        path[0] = 0;
        if (std::string(reference) != "rec7" && std::string(reference) != "given.png")
            return nullptr;
        auto* bytes = new unsigned char[sizeof kPng];
        std::memcpy(bytes, kPng, sizeof kPng);
        size = sizeof kPng;
        std::strcpy(type, std::string(reference) == "rec7" ? "image/png" : "text/plain");
        return bytes;
    };
    qtest::TempDir dir;
    const std::string path = dir / "c.html";
    qtest::WriteFile(path, "<html><body><img recindex=\"rec7\"><img src=\"given.png\"><img src=\"none.png\">"
                           "</body></html>\n");
    LDocument doc;
    LProcessInterfaceVoid process;
    LHtmlParser parser;
    EXPECT_EQ(parser.ParseHtmlFile(path.c_str(), doc, process, callback, &seen), 0);
    EXPECT_EQ(Only(Tags(doc.elements), {DOCTAG_IMAGE}), (std::vector<Tag>{{DOCTAG_IMAGE, "png 5.56x4.17 45"}}));
    EXPECT_EQ(seen.references, (std::vector<std::string>{"rec7", "given.png", "none.png"}))
        << "a MIME type that is no picture drops the bytes; a tag with a src does not ask by recindex";
    // A standalone XHTML document loads nothing through the callback.
    qtest::WriteFile(dir / "s.xhtml", "<?xml version=\"1.0\" standalone=\"yes\"?>\n<html><body><img recindex=\"rec7\">"
                                      "</body></html>\n");
    seen.references.clear();
    LDocument alone;
    EXPECT_EQ(parser.ParseHtmlFile((dir / "s.xhtml").c_str(), alone, process, callback, &seen), 0);
    EXPECT_TRUE(seen.references.empty());
    EXPECT_TRUE(Only(Tags(alone.elements), {DOCTAG_IMAGE}).empty());
}

TEST(HtmlReader, LinkedSheetsOnlyFromTheDocumentFolder)
{
    qtest::TempDir dir;
    mkdir((dir / "doc").c_str(), 0700);
    qtest::WriteFile(dir / "doc/in.css", ".hide\n{display:none}");
    qtest::WriteFile(dir / "out.css", ".away{display:none}");
    Page page(dir, "doc/p.html",
              "<html><head><link rel=\"stylesheet\" href=\"in.css\"><link rel=\"stylesheet\" href=\"../out.css\">"
              "<link rel=\"Stylesheet\" href=\"in.css\"></head><body>"
              "<p class=\"hide\">a</p><p class=\"away\">b</p><p>c</p></body></html>\n");
    EXPECT_EQ(Words(page.text()), (std::vector<std::string>{"b", "c"}));
}

TEST(HtmlReader, FailuresAndCaps)
{
    qtest::TempDir dir;
    LDocument doc;
    LProcessInterfaceVoid process;
    LHtmlParser parser;
    EXPECT_EQ(parser.ParseHtmlFile((dir / "missing.html").c_str(), doc, process, nullptr, nullptr), 2);
    mkfifo((dir / "fifo.html").c_str(), 0600);
    EXPECT_EQ(parser.ParseHtmlFile((dir / "fifo.html").c_str(), doc, process, nullptr, nullptr), 2);
    EXPECT_EQ(parser.ParseHtmlFile(dir.path().c_str(), doc, process, nullptr, nullptr), 2);

    // A hundred thousand nested elements of each kind: capped, balanced, the text kept.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div><span><a href=\"http://x.y/\"><ul>";
    deep += "<p>bottom</p>";
    for (int i = 0; i < 100000; ++i)
        deep += "</ul></a></span></div>";
    deep += "<p>top</p>";
    Page page(dir, "deep.html", Body(deep));
    EXPECT_EQ(Words(page.text()), (std::vector<std::string>{"bottom", "top"}));

    // A stop request before the walk leaves an empty list and still counts as read.
    struct Stop : LProcessInterfaceVoid {
        bool IsToStop() override { return true; }
    } stop;
    qtest::WriteFile(dir / "s.html", "<p>x</p>");
    EXPECT_EQ(parser.ParseHtmlFile((dir / "s.html").c_str(), doc, stop, nullptr, nullptr), 0);
    EXPECT_TRUE(doc.elements.IsEmpty());
}

}  // namespace
