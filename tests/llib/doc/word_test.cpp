// ctest-labels: doc acceptance
// ctest-links: z
// The Word 97-2003 reader. Documents written by LibreOffice (tables, a hyperlink, lists, bold and
// italic, accented text, an inline and a floating picture) give the expected element sequences,
// the same words as antiword and catdoc print, and pictures pngcheck accepts. Small documents
// built here show the version checks, the text rules (Windows-1252 compressed pieces, 0xFEFF), the
// walk (fields, tables, small capitals, control characters), the property table, styles and lists,
// pictures (bitmaps get their file header), and the bounds on damaged structures.
#include <llib/doc/ldocword.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "../../../llib/doc/ldocwordconverter.h"
#include "testsupport.h"
#include "wordbuilder.h"

namespace {

using wordtest::Doc;
using wordtest::Para;
using wordtest::Run;
using wordtest::Sprm;
using wordtest::SprmVar;
using wordtest::U16;
using wordtest::U32;

std::string Fixture(const std::string& name) { return std::string(QUELOR_SOURCE_DIR) + "/tests/llib/doc/word/" + name; }

// The element list as text: the tag, then its data in brackets.
std::string Describe(const LDocElement* e)
{
    std::string out;
    char buffer[600];
    for (; e; e = e->next) {
        out += std::to_string(e->tag);
        if (e->tag == DOCTAG_TEXT || e->tag == DOCTAG_HYPERLINK_TEXT)
            out += "[" + std::string(static_cast<LDocElementDataText*>(e->data)->text.c_str()) + "]";
        else if (e->tag == DOCTAG_HYPERLINK_START)
            out += "<" + std::string(static_cast<LDocElementHyperlink*>(e->data)->target.c_str()) + ">";
        else if (e->tag == DOCTAG_FONT)
            out += "(" + std::string(static_cast<LDocElementDataFont*>(e->data)->font) + ")";
        else if (e->tag == DOCTAG_FONT_SIZE)
            out += "(" + std::string(static_cast<LDocElementDataFontSize*>(e->data)->size) + ")";
        else if (e->tag == DOCTAG_COLOR || e->tag == DOCTAG_PARAGRAPH_BACKGROUND || e->tag == DOCTAG_BACKGROUND)
            out += "(" + std::string(static_cast<LDocElementDataColor*>(e->data)->color) + ")";
        else if (e->tag == DOCTAG_IMAGE) {
            auto* im = static_cast<LDocElementImage*>(e->data);
            std::snprintf(buffer, sizeof buffer, "(%s %.3fx%.3f %d)", im->fileType, im->width, im->height, im->placement);
            out += buffer;
        } else if (e->tag == DOCTAG_LIST_LEVEL_DEFINITION) {
            auto* l = static_cast<LDocElementDataListLevel*>(e->data);
            std::snprintf(buffer, sizeof buffer, "(s%d l%d f%d)", l->start, l->level, l->format);
            out += buffer;
        } else if (auto* g = dynamic_cast<LDocElementGenInt*>(e->data))
            out += "(" + std::to_string(g->value) + ")";
        if (e->next)
            out += " ";
    }
    return out;
}

// Without the default font and size every document starts with.
std::string Body(const LDocument& doc)
{
    const LDocElement* e = doc.elements.head;
    for (int i = 0; i < 2 && e; ++i)
        e = e->next;
    return Describe(e);
}

// The text as the text-to-speech loader flattens it (the shown text of a hyperlink included, which
// the outside programs print too).
std::string Flatten(const LDocument& doc)
{
    std::string out;
    for (const LDocElement& e : doc.elements) {
        if (e.tag == DOCTAG_TEXT || e.tag == DOCTAG_HYPERLINK_TEXT)
            out += static_cast<LDocElementDataText*>(e.data)->text.c_str();
        else if (e.tag == DOCTAG_LINE_BREAK || e.tag == DOCTAG_PARAGRAPH_END)
            out += "\n";
        else if (e.tag == DOCTAG_TAB)
            out += "\t";
        else if (e.tag == DOCTAG_SPACE || e.tag == DOCTAG_SYMBOL)
            out += " ";
    }
    return out;
}

// Words, without antiword's picture marks and table bars.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        if (w == "[pic]")
            continue;
        std::string kept;
        for (char c : w) {
            if (c != '|')
                kept += c;
        }
        if (!kept.empty())
            out.push_back(kept);
    }
    return out;
}

struct Result {
    bool ok = false;
    std::string error;
    LDocument doc;
};

void LoadBytes(const std::string& bytes, Result& r, LProcessInterface* process = nullptr)
{
    char error[260] = {};
    LProcessInterfaceVoid none;
    r.ok = LDocLoadDocFromMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), r.doc, error,
                                 process ? *process : none);
    r.error = error;
}

void LoadPath(const std::string& path, Result& r)
{
    char error[260] = {};
    LProcessInterfaceVoid none;
    r.ok = LDocLoadDoc(path.c_str(), r.doc, error, none);
    r.error = error;
}

std::vector<const LDocElementImage*> Images(const LDocument& doc)
{
    std::vector<const LDocElementImage*> out;
    for (const LDocElement& e : doc.elements) {
        if (e.tag == DOCTAG_IMAGE)
            out.push_back(static_cast<const LDocElementImage*>(e.data));
    }
    return out;
}

// Only the structure and text elements, for sequences that formatting would clutter.
std::string Structure(const LDocument& doc)
{
    LDocument copy;
    LDocCursor out(copy.elements);
    for (const LDocElement& e : doc.elements) {
        int32_t t = e.tag;
        bool keep = t == DOCTAG_TEXT || t == DOCTAG_HYPERLINK_TEXT || t == DOCTAG_PARAGRAPH_END ||
                    (t >= DOCTAG_TABLE_START && t <= DOCTAG_CELL_END) || t == DOCTAG_LIST_START ||
                    t == DOCTAG_LIST_END || t == DOCTAG_LIST_ITEM || t == DOCTAG_HYPERLINK_START ||
                    t == DOCTAG_HYPERLINK_END || t == DOCTAG_IMAGE || t == DOCTAG_LIST_LEVEL;
        if (!keep)
            continue;
        LDocElementData* data = nullptr;
        if (t == DOCTAG_TEXT || t == DOCTAG_HYPERLINK_TEXT)
            data = new LDocElementDataText(static_cast<LDocElementDataText*>(e.data)->text.c_str());
        else if (t == DOCTAG_HYPERLINK_START) {
            auto* h = new LDocElementHyperlink;
            h->target.Append(static_cast<LDocElementHyperlink*>(e.data)->target.c_str());
            data = h;
        } else if (auto* g = dynamic_cast<LDocElementGenInt*>(e.data))
            data = new LDocElementGenInt(g->value);
        else if (t == DOCTAG_IMAGE) {
            auto* src = static_cast<LDocElementImage*>(e.data);
            auto* im = new LDocElementImage;
            im->width = src->width;
            im->height = src->height;
            im->placement = src->placement;
            std::memcpy(im->fileType, src->fileType, sizeof im->fileType);
            data = im;
        }
        out.Add(new LDocElement(t, data));
    }
    return Describe(copy.elements.head);
}

// ---------------------------------------------------------------------------------------------------
// Documents written by LibreOffice

TEST(DocWord, LibreOfficeTextMatchesAntiwordAndCatdoc)
{
    if (!qtest::HaveProgram("antiword") || !qtest::HaveProgram("catdoc"))
        GTEST_SKIP() << "antiword and catdoc are not installed";
    struct Case {
        const char* name;
        bool catdoc;  // catdoc leaves out the text before a picture and prints field codes
    } cases[] = {{"text.doc", true}, {"table.doc", true}, {"lists.doc", true}, {"link.doc", false}, {"pictures.doc", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r;
        LoadPath(Fixture(c.name), r);
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<std::string> ours = Words(Flatten(r.doc));
        qtest::RunResult a = qtest::Run({"antiword", "-m", "UTF-8.txt", "-w", "0", Fixture(c.name)});
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(ours, Words(a.out));
        if (c.catdoc) {
            qtest::RunResult d = qtest::Run({"catdoc", "-d", "utf-8", "-w", Fixture(c.name)});
            ASSERT_EQ(d.status, 0) << d.err;
            EXPECT_EQ(ours, Words(d.out));
        }
    }
}

// Footnotes follow the main text, each a paragraph, as the rich-text reader gives them; the note's
// reference mark is no text. (antiword prints the same words but refuses a document this small.)
TEST(DocWord, FootnotesFollowTheText)
{
    Result r;
    LoadPath(Fixture("footnote.doc"), r);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Words(Flatten(r.doc)), Words("Main text with a note and more words. Second paragraph. The footnote text "
                                           "itself."));
}

// A run of small capitals in a document LibreOffice writes: that run reads in capitals, and every
// later run as catdoc prints it (LibreOffice writes no "off" for the runs after it).
TEST(DocWord, SmallCapitalsEndWithTheirRun)
{
    if (!qtest::HaveProgram("soffice") || !qtest::HaveProgram("catdoc"))
        GTEST_SKIP() << "LibreOffice or catdoc missing";
    qtest::TempDir dir;
    qtest::WriteFile(dir / "caps.html", "<html><body><p>Plain <span style=\"font-variant: small-caps\">capital "
                                        "run</span> then <b>bold</b> later words.</p><p>Second paragraph "
                                        "here.</p></body></html>");
    qtest::RunResult lo = qtest::Run({"soffice", "-env:UserInstallation=file://" + dir / "profile", "--headless",
                                      "--convert-to", "doc:MS Word 97", "--outdir", dir.path(), dir / "caps.html"});
    ASSERT_EQ(lo.status, 0) << lo.err;
    qtest::RunResult d = qtest::Run({"catdoc", "-d", "utf-8", "-w", dir / "caps.doc"});
    ASSERT_EQ(d.status, 0) << d.err;
    std::vector<std::string> expected = Words(d.out);
    ASSERT_EQ(expected.size(), 10u) << d.out;
    for (size_t i : {1, 2})
        for (char& c : expected[i])
            c = char(std::toupper(static_cast<unsigned char>(c)));
    Result r;
    LoadPath(dir / "caps.doc", r);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Words(Flatten(r.doc)), expected);
}

TEST(DocWord, LibreOfficeElementSequences)
{
    struct Case {
        const char* name;
        std::string contains;
    } cases[] = {
        {"text.doc", "10 0[Bold words] 11"},
        {"text.doc", "12 0[italic words] 13"},
        {"text.doc", "14 0[underlined] 15"},
        {"text.doc", "302 0[Centred line] 1 0[after a break]"},
        {"text.doc", "0[Café naïve Ñandú Größe façade élève déjà-vu smörgåsbord Œuvre “quoted” – dash €5]"},
        {"table.doc", "50(Calibri) 52(22) 50(Times New Roman)"},
    };
    for (const Case& c : cases) {
        Result r;
        LoadPath(Fixture(c.name), r);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_NE(Describe(r.doc.elements.head).find(c.contains), std::string::npos) << c.name << ": " << c.contains;
    }
    struct Whole {
        const char* name;
        std::string structure;
    } wholes[] = {
        {"table.doc",
         "0[Before the table.] 2 130 133 135 0[One] 136 2 135 0[Two] 136 2 134 2 133 135 0[Three] 136 2 135 0[Four] 136 2 "
         "134 2 131 0[After the table.] 2"},
        {"link.doc", "0[See ] 500<https://example.org/page> 501[the page] 502 0[ now.] 2"},
        {"lists.doc",
         "704 702(0) 200(1) 0[Apple] 705 2 704 702(0) 200(1) 0[Pear] 705 2 704 702(1) 200(1) 0[Inner] 705 2 704 702(0) "
         "200(1) 0[Plum] 705 2 0[Between lists.] 2 704 702(0) 200(2) 0[First] 705 2 704 702(0) 200(2) 0[Second] 705 2"},
        {"pictures.doc",
         "0[Before ] 80(png 0.500x0.333 1) 0[ after.] 2 80(png 0.416x0.416 1) 0[Floating text beside.] 2"},
    };
    for (const Whole& w : wholes) {
        Result r;
        LoadPath(Fixture(w.name), r);
        ASSERT_TRUE(r.ok) << w.name;
        EXPECT_EQ(Structure(r.doc).substr(0, w.structure.size()), w.structure) << w.name;
    }
    // Bold text in a cell is closed before the cell ends; lists name their level formats.
    Result table, lists;
    LoadPath(Fixture("table.doc"), table);
    EXPECT_NE(Describe(table.doc.elements.head).find("10 37(ffffff) 0[Four] 11"), std::string::npos);
    LoadPath(Fixture("lists.doc"), lists);
    std::string all = Describe(lists.doc.elements.head);
    EXPECT_NE(all.find("704 724(s1 l0 f1) 702(0) 200(1)"), std::string::npos);  // bullets
    EXPECT_NE(all.find("704 724(s1 l0 f8) 702(0) 200(2)"), std::string::npos);  // decimal
}

TEST(DocWord, LibreOfficePicturesArePngs)
{
    if (!qtest::HaveProgram("pngcheck"))
        GTEST_SKIP() << "pngcheck is not installed";
    Result r;
    LoadPath(Fixture("pictures.doc"), r);
    ASSERT_TRUE(r.ok);
    auto images = Images(r.doc);
    ASSERT_EQ(images.size(), 2u);
    qtest::TempDir dir;
    const char* sizes[] = {"(48x32,", "(40x40,"};
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_STREQ(images[i]->fileType, "png");
        std::string path = dir / ("p" + std::to_string(i) + ".png");
        qtest::WriteFile(path, std::string(reinterpret_cast<const char*>(images[i]->bytes.data), images[i]->bytes.count));
        qtest::RunResult c = qtest::Run({"pngcheck", path});
        EXPECT_EQ(c.status, 0) << c.out;
        EXPECT_NE(c.out.find(sizes[i]), std::string::npos) << c.out;
    }
}

// ---------------------------------------------------------------------------------------------------
// Entry and version checks

TEST(DocWord, RefusedFilesAndTheirMessages)
{
    Doc d;
    d.text = u"Hello\r";
    wordtest::Built good = wordtest::Build(d);
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        const char* error;
    };
    auto withWord = [&](const std::string& word) { return wordtest::Container(word, good.table); };
    std::string w95 = good.word, w95other = good.word, nfibC2 = good.word, nfib112 = good.word, cb6C = good.word;
    oletest::Put32(w95, 0, 0x0068A5DC);
    oletest::Put32(w95, 4, 0x0409C033);
    oletest::Put32(w95other, 0, 0x0068A5DC);
    oletest::Put32(w95other, 4, 0x0410C033);
    oletest::Put16(nfibC2, 2, 0x00C2);
    oletest::Put16(nfib112, 2, 0x0112);
    oletest::Put16(cb6C, 152, 0x006C);
    Case cases[] = {
        {"not a compound file", "plain text, not a document", false, "File is not a valid .doc file"},
        {"a good document", good.file, true, ""},
        {"Word 95", withWord(w95), false, "Unsupported Word Version"},
        {"Word 95 signature with another language", withWord(w95other), false, "File is not a valid .doc file"},
        {"nFib 0x00C2", withWord(nfibC2), false, "Unsupported Word Version"},
        {"nFib 0x0112", withWord(nfib112), true, ""},
        {"cbRgFcLcb 0x6C with the 2000 pairs", withWord(cb6C), true, ""},
        {"no WordDocument stream", oletest::Build({{"1Table", good.table}}).bytes, false, "File is not a valid .doc file"},
    };
    for (const Case& c : cases) {
        Result r;
        LoadBytes(c.bytes, r);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
    }
}


TEST(DocWord, FileLockedByAnotherProcess)
{
    qtest::TempDir dir;
    std::string path = dir / "locked.doc";
    Doc d;
    d.text = u"Hello\r";
    qtest::WriteFile(path, wordtest::Build(d).file);
    Result free;
    LoadPath(path, free);
    EXPECT_TRUE(free.ok);
    EXPECT_EQ(Body(free.doc), "0[Hello]");
    // A child holds an exclusive lock: the reader waits for its shared lock, then gives up.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(path.c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    Result locked;
    LoadPath(path, locked);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(locked.ok);
    EXPECT_EQ(locked.error, "File is in use by other applications");
    Result missing;
    LoadPath(dir / "missing.doc", missing);
    EXPECT_EQ(missing.error, "File is not a valid .doc file");
}

// ---------------------------------------------------------------------------------------------------
// Text

TEST(DocWord, TextOfPieces)
{
    struct Case {
        const char* what;
        Doc doc;
        bool ok;
        std::string body;
    };
    Doc compressed;
    // Windows-1252: e acute, the euro sign, curly quotes (not UTF-8 lead bytes to be merged).
    compressed.compressed = "Caf\xE9 \x80" "5 \x93q\x94\r";
    Doc wide;
    wide.text = u"a\uFEFFb\r";
    Doc lastZero;
    lastZero.text = u"abc\r";
    lastZero.clx = std::string(1, '\x02') + U32(16) + U32(0) + U32(0) + U16(0) + U32(1024) + U16(0);
    Doc noText;
    noText.text = u"abc\r";
    noText.ccpText = 0;
    Case cases[] = {
        {"compressed piece", compressed, true, "0[Café €5 “q”]"},
        {"16-bit piece with 0xFEFF", wide, true, "0[a b]"},
        {"last character position 0", lastZero, false, ""},
        {"ccpText 0", noText, false, ""},
    };
    for (const Case& c : cases) {
        Result r;
        LoadBytes(wordtest::Build(c.doc).file, r);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.error, "") << c.what;
        if (c.ok) {
            EXPECT_EQ(Body(r.doc), c.body) << c.what;
        }
    }
    EXPECT_STREQ(LDocNormalizeFontName("ms sans serif"), "Microsoft Sans Serif");
    EXPECT_STREQ(LDocNormalizeFontName("MS Serif"), "Microsoft Serif");
    EXPECT_STREQ(LDocNormalizeFontName("Arial"), "Arial");
}

// ---------------------------------------------------------------------------------------------------
// The walk

Doc Runs(std::u16string text, std::vector<std::pair<std::u16string, std::string>> runs)
{
    Doc d;
    d.text = std::move(text);
    uint32_t at = 0;
    for (auto& [piece, grpprl] : runs) {
        at += uint32_t(piece.size());
        d.chars.push_back({at, grpprl});
    }
    return d;
}

TEST(DocWord, WalkCases)
{
    struct Case {
        const char* what;
        Doc doc;
        std::string body;
    };
    Doc link = Runs(u"\x13 HYPERLINK \"http://x.org/p\" \x14shown\x15 after\r",
                    {{u"\x13 HYPERLINK \"http://x.org/p\" ", ""}, {u"\x14shown", ""}, {u"\x15", ""}, {u" after\r", ""}});
    Doc page = Runs(u"\x13 PAGE \x14" u"1\x15\r", {{u"\x13 PAGE ", ""}, {u"\x14" u"1", ""}, {u"\x15", ""}, {u"\r", ""}});
    Doc caps = Runs(u"abc\r", {{u"abc\r", Sprm(0x083A, 1)}});
    // A writer turns small capitals on for one run and writes nothing about them for the next.
    Doc capsThenPlain = Runs(u"abc def\r", {{u"abc", Sprm(0x083A, 1)}, {u" def\r", ""}});
    Doc capsOpposite = Runs(u"abc def\r", {{u"abc", Sprm(0x083A, 129)}, {u" def\r", Sprm(0x083A, 128)}});
    Doc controls;
    controls.text = u"a\x01\x02\x1F" u"b\x0C" u"c\x0B" u"d\r";
    Doc tab;
    tab.text = u"a\tb\rc\r";
    Case cases[] = {
        {"tab and paragraph end", tab, "0[a] 3 0[b] 2 0[c]"},
        {"hyperlink field", link, "500<http://x.org/p> 501[shown] 502 0[ after]"},
        {"page field keeps its code", page, "0[ PAGE ] 501[1] 502"},
        {"small capitals", caps, "0[ABC]"},
        {"small capitals end with their run", capsThenPlain, "0[ABC] 0[ def]"},
        {"small capitals opposite to the style, then as the style", capsOpposite, "0[ABC] 0[ def]"},
        {"control characters", controls, "0[ab] 101 0[c] 1 0[d]"},
    };
    for (const Case& c : cases) {
        Result r;
        LoadBytes(wordtest::Build(c.doc).file, r);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(Structure(r.doc) == c.body || Body(r.doc) == c.body, true)
            << c.what << "\n  body: " << Body(r.doc) << "\n  structure: " << Structure(r.doc);
    }
}

// A table of rows of cells: each cell one paragraph ending in a cell mark, each row ending in a
// row-end paragraph; then a paragraph outside the table.
Doc Table(const std::vector<std::vector<std::u16string>>& rows, const std::string& rowEndExtra = "",
          const std::string& firstCellChars = "")
{
    Doc d;
    uint32_t at = 0;
    std::string inTable = Sprm(0x2416, 1);
    for (const auto& row : rows) {
        for (const auto& cell : row) {
            d.text += cell + u"\x07";
            at += uint32_t(cell.size() + 1);
            d.paras.push_back({at, inTable, 0});
        }
        d.text += u"\x07";
        ++at;
        d.paras.push_back({at, inTable + rowEndExtra + Sprm(0x2417, 1), 0});
    }
    d.text += u"after\r";
    at += 6;
    d.paras.push_back({at, "", 0});
    if (!firstCellChars.empty()) {
        uint32_t first = uint32_t(rows[0][0].size());
        d.chars = {{first, firstCellChars}, {at, ""}};
    }
    return d;
}

TEST(DocWord, Tables)
{
    struct Case {
        const char* what;
        Doc doc;
        std::string structure;
    };
    Case cases[] = {
        {"one row of two cells", Table({{u"A", u"B"}}), "130 133 135 0[A] 136 2 135 0[B] 136 2 134 2 131 0[after]"},
        // The row-end mark belongs to its paragraph: the second row opens its cells again.
        {"two rows", Table({{u"A", u"B"}, {u"C", u"D"}}),
         "130 133 135 0[A] 136 2 135 0[B] 136 2 134 2 133 135 0[C] 136 2 135 0[D] 136 2 134 2 131 0[after]"},
    };
    for (const Case& c : cases) {
        Result r;
        LoadBytes(wordtest::Build(c.doc).file, r);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(Structure(r.doc), c.structure) << c.what;
    }
    // Bold text in a cell is closed before the cell's end; the placeholder background follows the
    // cell start.
    Result bold;
    LoadBytes(wordtest::Build(Table({{u"A", u"B"}}, "", Sprm(0x0835, 1))).file, bold);
    EXPECT_NE(Body(bold.doc).find("130 133 135 10 37(0xFFFFFF) 0[A] 11 136"), std::string::npos) << Body(bold.doc);
    // The row's shading, given with its last paragraph, rewrites the cells' placeholders.
    std::string shading = U32(0) + U32(0x00332211) + U16(0) + U32(0) + U32(0x00CCBBAA) + U16(0);
    Result shaded;
    LoadBytes(wordtest::Build(Table({{u"A", u"B"}}, wordtest::SprmVar(0xD670, shading))).file, shaded);
    std::string body = Body(shaded.doc);
    EXPECT_NE(body.find("37(112233) 0[A]"), std::string::npos) << body;
    EXPECT_NE(body.find("37(aabbcc) 0[B]"), std::string::npos) << body;
}

// ---------------------------------------------------------------------------------------------------
// Properties

TEST(DocWord, PropertyTable)
{
    struct Case {
        const char* what;
        std::string chars, paragraph;
        std::string contains;
    };
    Case cases[] = {
        {"bold twice opens once", Sprm(0x0835, 1) + Sprm(0x0835, 1), "", "10 0[x]"},
        {"bold off when not open", Sprm(0x0835, 0), "", "0[x]"},
        {"colour index 6", Sprm(0x2A42, 6), "", "34(ff0000) 0[x]"},
        {"colour 0x00332211", Sprm(0x6870, 0x00332211), "", "34(112233) 0[x]"},
        {"superscript", Sprm(0x2A48, 1), "", "16(1) 0[x]"},
        {"font size 24", Sprm(0x4A43, 24), "", "52(24) 0[x]"},
        {"alignment right, once", "", Sprm(0x2461, 2) + Sprm(0x2461, 1), "301 0[x]"},
        {"line spacing 1.5 of 12 points", Sprm(0x4A43, 24), Sprm(0x6412, 0x00010168), "60(18) 0[x]"},
        {"exact line height -240", "", Sprm(0x6412, 0x0000FF10), "60(12)"},
        {"first-line indent", "", Sprm(0x8411, 0xFD30), "312(-720)"},
        {"drop cap of 3 lines", "", Sprm(0x442C, 3 << 3), "63(3)"},
        {"page break before", "", Sprm(0x2407, 1), "101"},
    };
    for (const Case& c : cases) {
        Doc d;
        d.text = u"x\r";
        d.chars = {{2, c.chars}};
        d.paras = {{2, c.paragraph, 0}};
        Result r;
        LoadBytes(wordtest::Build(d).file, r);
        ASSERT_TRUE(r.ok) << c.what;
        std::string body = Body(r.doc);
        EXPECT_NE(body.find(c.contains), std::string::npos) << c.what << ": " << body;
    }
    // Bold: exactly one bold-on for the doubled property.
    Doc d;
    d.text = u"x\r";
    d.chars = {{2, Sprm(0x0835, 1) + Sprm(0x0835, 1)}};
    Result r;
    LoadBytes(wordtest::Build(d).file, r);
    EXPECT_EQ(Body(r.doc), "10 0[x]");
    // Bold off when bold is not open gives nothing.
    d.chars = {{2, Sprm(0x0835, 0)}};
    Result off;
    LoadBytes(wordtest::Build(d).file, off);
    EXPECT_EQ(Body(off.doc), "0[x]");
}

// A list definition of nine levels (not simple) with one override naming it.
void AddList(Doc& d, uint32_t indentTwips = 0)
{
    std::string lst = U16(1) + U32(7) + U32(0) + std::string(18, '\0') + '\0' + '\0';
    for (int level = 0; level < 9; ++level) {
        std::string papx = indentTwips ? U16(0x840F) + U16(static_cast<uint16_t>(indentTwips)) : "";
        lst += U32(1) + '\0' + '\0' + std::string(9, '\0') + '\0' + U32(0) + U32(0) + '\0' + char(papx.size()) +
               '\0' + '\0' + papx + U16(0);
    }
    d.lst = lst;
    d.lfo = U32(1) + U32(7) + std::string(12, '\0');
}

TEST(DocWord, ListsAndStyles)
{
    // A list level far beyond the nine is clamped before it picks a level record.
    Doc deep;
    deep.text = u"item\r";
    deep.paras = {{5, Sprm(0x260A, 200) + Sprm(0x460B, 1), 0}};
    AddList(deep);
    Result r;
    LoadBytes(wordtest::Build(deep).file, r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Structure(r.doc), "704 702(8) 200(1) 0[item] 705");
    // Level 0 with an indent of 1440 twips takes level 1 (1440 / 720 - 1).
    Doc indented;
    indented.text = u"item\r";
    indented.paras = {{5, Sprm(0x460B, 1), 0}};
    AddList(indented, 1440);
    Result r2;
    LoadBytes(wordtest::Build(indented).file, r2);
    EXPECT_NE(Body(r2.doc).find("704 724(s1 l0 f8) 702(0) 200(1)"), std::string::npos) << Body(r2.doc);
    // An override number the document does not define is ignored.
    Doc unknown = indented;
    unknown.paras = {{5, Sprm(0x460B, 9), 0}};
    Result r3;
    LoadBytes(wordtest::Build(unknown).file, r3);
    EXPECT_EQ(Structure(r3.doc), "0[item]");
}

// A style sheet: style 0 empty, then the given styles. Each is a paragraph style (stk 1) with its
// base and the character properties given.
std::string StyleSheet(const std::vector<std::pair<uint32_t, std::string>>& styles)
{
    std::string s = U16(18) + U16(uint16_t(styles.size() + 1)) + U16(10) + std::string(14, '\0');
    s += U16(0);
    for (const auto& [base, chars] : styles) {
        std::string std = U32(0 | (1u << 16) | (base << 20)) + U16(0) + U16(0) + U16(0);
        std += U16(1) + U16('S') + U16(0);          // the name "S"
        std += U16(2) + U16(0);                     // paragraph block: the style index only
        std += U16(uint16_t(chars.size())) + chars; // character block
        if (std.size() % 2)
            std += '\0';
        s += U16(uint16_t(std.size())) + std;
    }
    return s;
}

TEST(DocWord, StylesAndTheirCycles)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, std::string>> styles;
        std::string chars;
        std::string body;
    };
    Case cases[] = {
        // Style 2 is based on style 1: the base's bold, then the style's italic.
        {"base first", {{0xFFF, Sprm(0x0835, 1)}, {1, Sprm(0x0836, 1)}}, "", "10 12 0[x]"},
        // Styles 1 and 2 are based on each other: each is applied once.
        {"base cycle", {{2, Sprm(0x0835, 1)}, {1, Sprm(0x0836, 1)}}, "", "10 12 0[x]"},
        // A character style naming the paragraph style that is being applied.
        {"style naming itself", {{0xFFF, Sprm(0x4A30, 2)}, {1, Sprm(0x4A30, 2) + Sprm(0x0836, 1)}}, "", "12 0[x]"},
    };
    for (const Case& c : cases) {
        Doc d;
        d.text = u"x\r";
        d.paras = {{2, "", 2}};
        d.stsh = StyleSheet(c.styles);
        Result r;
        LoadBytes(wordtest::Build(d).file, r);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(Body(r.doc), c.body) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------------
// Damaged structures

TEST(DocWord, DamagedStructuresAreBounded)
{
    struct Case {
        const char* what;
        Doc doc;
        bool ok;
        std::string body;
    };
    std::string pieces = std::string(1, '\x02') + U32(16) + U32(0) + U32(2) + U16(0) + U32(1024) + U16(0);
    Doc backwards;
    backwards.text = u"x\r";
    // An entry of unknown type whose size is negative: the walk ends instead of stepping back.
    backwards.clx = std::string(1, '\x05') + U32(0xFFFFFFF0) + pieces;
    Doc tooManyPieces;
    tooManyPieces.text = u"x\r";
    tooManyPieces.clx = std::string(1, '\x02') + U32(4 + 12 * 1000) + U32(0) + U32(2) + U16(0) + U32(1024) + U16(0);
    Doc longPiece;
    longPiece.text = u"xy\r";
    longPiece.clx = std::string(1, '\x02') + U32(16) + U32(0) + U32(0x7FFFFFFF) + U16(0) + U32(1024) + U16(0);
    longPiece.ccpText = 0x7FFFFFFF;
    Doc cutOperand;
    cutOperand.text = u"x\r";
    cutOperand.chars = {{2, Sprm(0x0835, 1) + U16(0x4A43) + std::string(1, '\x18')}};
    Doc longVariable;
    longVariable.text = u"x\r";
    longVariable.paras = {{2, U16(0xC60D) + std::string(1, char(200)) + std::string(3, '\x01'), 0}};
    Doc hugeLoop;
    hugeLoop.text = u"x\r";
    hugeLoop.paras = {{2, Sprm(0x6646, 0), 0}};
    hugeLoop.data = U16(9) + Sprm(0x6646, 0) + Sprm(0x0835, 1);
    Case cases[] = {
        {"Clx entry of negative size", backwards, false, ""},
        {"piece table larger than the Clx", tooManyPieces, false, ""},
        {"piece running past the stream", longPiece, true, "0[xy]"},
        {"operand cut short", cutOperand, true, "10 0[x]"},
        {"variable operand longer than its list", longVariable, true, "0[x]"},
        {"property list in Data naming itself", hugeLoop, true, "10 0[x]"},
    };
    for (const Case& c : cases) {
        Result r;
        LoadBytes(wordtest::Build(c.doc).file, r);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        if (c.ok) {
            EXPECT_NE(Body(r.doc).find(c.body), std::string::npos) << c.what << ": " << Body(r.doc);
        }
    }
    // A table stream whose directory entry claims far more than its sectors hold, with a style
    // sheet said to reach into the missing part: the style sheet is not read, the text is.
    {
        Doc styled;
        styled.text = u"x\r";
        styled.paras = {{2, "", 1}};
        styled.stsh = StyleSheet({{0xFFF, Sprm(0x0835, 1)}});
        wordtest::Built b = wordtest::Build(styled);
        std::string word = b.word;
        oletest::Put32(word, 154 + 1 * 8 + 4, oletest::Get32(word, 154 + 1 * 8 + 4) + 2000);
        oletest::OleFile f = oletest::Build({{"WordDocument", word}, {"1Table", b.table}});
        oletest::Put32(f.bytes, f.DirEntryOffset(f.dirIndex[1]) + 120, uint32_t(b.table.size()) + 3000);
        Result r;
        LoadBytes(f.bytes, r);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(Body(r.doc), "0[x]");
    }
    // Run tables shorter than one page entry are not read: the text still is.
    Doc d;
    d.text = u"x\r";
    wordtest::Built b = wordtest::Build(d);
    std::string word = b.word;
    oletest::Put32(word, 154 + 12 * 8 + 4, 8);
    oletest::Put32(word, 154 + 13 * 8 + 4, 8);
    Result r;
    LoadBytes(wordtest::Container(word, b.table), r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Body(r.doc), "0[x]");
}

// ---------------------------------------------------------------------------------------------------
// Pictures

std::string Record(uint16_t verInstance, uint16_t type, const std::string& body)
{
    return U16(verInstance) + U16(type) + U32(uint32_t(body.size())) + body;
}

// An inline picture in "Data": the picture header, a shape with the given properties, then a
// store entry holding the picture record.
std::string InlinePicture(const std::string& blip, const std::string& properties = "", int count = 0)
{
    std::string picf = U32(0) + U16(68) + U16(100) + std::string(20, '\0') + U16(1440) + U16(720) + U16(1000) +
                       U16(500) + std::string(10 + 16 + 6, '\0');
    std::string shape = Record(0xF, 0xF004,
                               Record(0x2, 0xF00A, U32(1025) + U32(0)) + Record(uint16_t(0x3 | (count << 4)), 0xF00B, properties));
    std::string entry = Record(0x2, 0xF007, std::string(1, '\x05') + '\x05' + std::string(16, '\0') + U16(0) +
                                               U32(uint32_t(blip.size())) + U32(1) + U32(0) + '\0' + '\0' + '\0' + '\0' + blip);
    std::string all = picf + shape + entry;
    oletest::Put32(all, 0, uint32_t(all.size()));
    return all;
}

Doc WithPicture(const std::string& data)
{
    Doc d = Runs(u"\x01\r", {{u"\x01", Sprm(0x0855, 1) + Sprm(0x6A03, 0)}, {u"\r", ""}});
    d.data = data;
    return d;
}

TEST(DocWord, InlinePictures)
{
    if (!qtest::HaveProgram("identify"))
        GTEST_SKIP() << "ImageMagick is not installed";
    // A 2 x 2 device-independent bitmap, 24 bits: stored without the bitmap file header.
    std::string dib = U32(40) + U32(2) + U32(2) + U16(1) + U16(24) + U32(0) + U32(16) + U32(2835) + U32(2835) + U32(0) +
                      U32(0);
    dib += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8) + std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8);
    std::string dibBlip = Record(0x7A80, 0xF01F, std::string(16, '\x11') + '\xff' + dib);
    Result r;
    LoadBytes(wordtest::Build(WithPicture(InlinePicture(dibBlip))).file, r);
    ASSERT_TRUE(r.ok);
    auto images = Images(r.doc);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_STREQ(images[0]->fileType, "bmp");
    EXPECT_DOUBLE_EQ(images[0]->width, 1.0);
    EXPECT_DOUBLE_EQ(images[0]->height, 0.25);
    std::string bytes(reinterpret_cast<const char*>(images[0]->bytes.data), images[0]->bytes.count);
    ASSERT_EQ(bytes.size(), dib.size() + 14);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(oletest::Get32(bytes, 2), bytes.size());
    EXPECT_EQ(oletest::Get32(bytes, 10), 54u);
    qtest::TempDir dir;
    qtest::WriteFile(dir / "p.bmp", bytes);
    qtest::RunResult id = qtest::Run({"identify", "-format", "%m %w %h", dir / "p.bmp"});
    EXPECT_EQ(id.out.substr(id.out.find(' ')), " 2 2") << id.out << id.err;
    EXPECT_EQ(id.out.substr(0, 3), "BMP");

    // A JPEG record keeps its bytes; a picture flagged as not stored gives no element; a complex
    // property whose size runs past its table gives no element and reads nothing beyond it.
    std::string jpeg = "\xff\xd8\xff\xe0 not really a jpeg \xff\xd9";
    std::string jpegBlip = Record(0x46A0, 0xF01D, std::string(16, '\x22') + '\xff' + jpeg);
    Result j;
    LoadBytes(wordtest::Build(WithPicture(InlinePicture(jpegBlip))).file, j);
    ASSERT_EQ(Images(j.doc).size(), 1u);
    EXPECT_STREQ(Images(j.doc)[0]->fileType, "jpg");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Images(j.doc)[0]->bytes.data), Images(j.doc)[0]->bytes.count), jpeg);
    Result hidden;
    LoadBytes(wordtest::Build(WithPicture(InlinePicture(jpegBlip, U16(0x0106) + U32(4), 1))).file, hidden);
    EXPECT_TRUE(Images(hidden.doc).empty());
    // A TIFF picture becomes a PNG file (read back by pngcheck); one that cannot be decoded gives
    // no element.
    qtest::RunResult made = qtest::Run({"convert", "-size", "3x2", "xc:green", dir / "t.tif"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string tiffBlip = Record(0x6E40, 0xF029, std::string(16, '\x44') + '\xff' + qtest::ReadFile(dir / "t.tif"));
    Result tiff;
    LoadBytes(wordtest::Build(WithPicture(InlinePicture(tiffBlip))).file, tiff);
    ASSERT_EQ(Images(tiff.doc).size(), 1u);
    EXPECT_STREQ(Images(tiff.doc)[0]->fileType, "png");
    qtest::WriteFile(dir / "t.png", std::string(reinterpret_cast<const char*>(Images(tiff.doc)[0]->bytes.data),
                                                Images(tiff.doc)[0]->bytes.count));
    if (qtest::HaveProgram("pngcheck")) {
        qtest::RunResult c = qtest::Run({"pngcheck", dir / "t.png"});
        EXPECT_EQ(c.status, 0) << c.out;
        EXPECT_NE(c.out.find("(3x2,"), std::string::npos) << c.out;
    }
    Result badTiff;
    std::string junk = Record(0x6E40, 0xF029, std::string(16, '\x44') + '\xff' + "II*\0 not a tiff");
    LoadBytes(wordtest::Build(WithPicture(InlinePicture(junk))).file, badTiff);
    EXPECT_TRUE(badTiff.ok);
    EXPECT_TRUE(Images(badTiff.doc).empty());
    Result metafile;
    std::string wmf = Record(0x2160, 0xF01B, std::string(16, '\0') + std::string(34, '\0'));
    LoadBytes(wordtest::Build(WithPicture(InlinePicture(wmf))).file, metafile);
    EXPECT_TRUE(metafile.ok);
    EXPECT_TRUE(Images(metafile.doc).empty());
}

// A floating picture: an anchor at the 0x08 character naming shape 1025, a drawing group whose
// picture store holds the picture, and a drawing with a group of the given shapes.
TEST(DocWord, FloatingPictures)
{
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "fake";
    std::string blip = Record(0x6E00, 0xF01E, std::string(16, '\x33') + '\xff' + png);
    std::string entry = Record(0x2, 0xF007, std::string(1, '\x06') + '\x06' + std::string(16, '\0') + U16(0) +
                                               U32(uint32_t(blip.size())) + U32(1) + U32(0) + '\0' + '\0' + '\0' + '\0' + blip);
    std::string dgg = Record(0xF, 0xF000, Record(0x1F, 0xF001, entry));
    auto shape = [&](uint32_t spid, bool withAnchor, int32_t l, int32_t t, int32_t r, int32_t b) {
        // Group shapes (spid 1025 inside a group) carry no picture.
        std::string body = Record(0x2, 0xF00A, U32(spid) + U32(0)) +
                           (withAnchor || spid != 1025 || l ? Record(0x13, 0xF00B, U16(0x4104) + U32(1)) : "");
        if (withAnchor)
            body += Record(0x0, 0xF00F, U32(uint32_t(l)) + U32(uint32_t(t)) + U32(uint32_t(r)) + U32(uint32_t(b)));
        return Record(0xF, 0xF004, body);
    };
    struct Case {
        const char* what;
        std::string group;
        std::string images;
    };
    std::vector<Case> cases = {
        {"one shape sized by its anchor in twips", shape(1024, false, 0, 0, 0, 0) + shape(1025, false, 1, 0, 0, 0),
         "80(png 2.000x1.000 1)"},
        {"group of three named by the anchor, sized by child anchors",
         shape(1025, false, 0, 0, 0, 0) + shape(2000, true, 0, 0, 914400, 457200) +
             shape(2001, true, 0, 0, 457200, 914400) + shape(2002, true, 0, 0, 914400, 914400),
         "80(png 1.000x0.500 1) 80(png 0.500x1.000 1) 80(png 1.000x1.000 1)"},
    };
    // Complex property sizes that add up to far more than the table holds: the shape's picture is
    // looked for inside the table only, and none is found.
    std::string bogus = Record(0xF, 0xF004, Record(0x2, 0xF00A, U32(1025) + U32(0)) +
                                                Record(0x23, 0xF00B, U16(0x8105) + U32(0xFFFFFF00) + U16(0xC104) +
                                                                         U32(0x7FFFFFFF) + "tail"));
    cases.push_back({"complex sizes beyond their table", shape(1024, false, 0, 0, 0, 0) + bogus, ""});
    // Groups nested a hundred thousand deep around the shape: the search goes only so deep (it
    // would otherwise recurse once per level), and the shape so deep down is not found.
    std::string inner = shape(1025, false, 1, 0, 0, 0);
    const uint32_t levels = 100000;
    std::string nested;
    nested.reserve(levels * 8 + inner.size());
    for (uint32_t i = 0; i < levels; ++i)
        nested += U16(0xF) + U16(0xF003) + U32(8 * (levels - 1 - i) + uint32_t(inner.size()));
    nested += inner;
    cases.push_back({"groups nested beyond the cap", shape(1024, false, 0, 0, 0, 0) + nested, ""});
    for (const Case& c : cases) {
        Doc d = Runs(u"a\x08" u"b\r", {{u"a", ""}, {u"\x08", Sprm(0x0855, 1)}, {u"b\r", ""}});
        d.dggInfo = dgg + '\0' + Record(0xF, 0xF002, Record(0xF, 0xF003, c.group));
        // One anchor over [1, 2): shape 1025 from (0, 0) to (2880, 1440) twips.
        d.plcSpa = U32(1) + U32(2) + U32(1025) + U32(0) + U32(0) + U32(2880) + U32(1440) + U16(0) + U32(0);
        Result r;
        LoadBytes(wordtest::Build(d).file, r);
        ASSERT_TRUE(r.ok) << c.what;
        std::string structure = Structure(r.doc);
        EXPECT_EQ(structure, "0[a] " + c.images + (c.images.empty() ? "" : " ") + "0[b]") << c.what;
    }
}

TEST(DocWord, CompressedMetafileInflatedNoFurtherThanItsSize)
{
    // A PICT record whose data inflates to 8 MiB of zeros but claims 1000 bytes: the inflation
    // stops near the claimed size and the record is refused; the same data claiming its true
    // size is read whole.
    std::string zeros(8u << 20, '\0');
    uLongf packedSize = compressBound(zeros.size());
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(zeros.data()),
                       zeros.size()),
              Z_OK);
    packed.resize(packedSize);
    auto pict = [&](uint32_t cbSize) {
        std::string header = U32(cbSize) + std::string(16 + 8, '\0') + U32(uint32_t(packed.size())) + '\0' + '\0';
        return Record(0x5420, 0xF01C, std::string(16, '\0') + header + packed);
    };
    Doc d;
    d.text = u"x\r";
    LDocConverter converter(reinterpret_cast<const unsigned char*>(wordtest::Build(d).file.data()), 0);
    for (auto [cbSize, ok] : {std::pair{1000u, false}, std::pair{uint32_t(zeros.size()), true}}) {
        std::string record = pict(cbSize);
        LDocReader r(reinterpret_cast<const unsigned char*>(record.data()), record.size());
        int codec = 0;
        LSizedArray<unsigned char> bytes;
        EXPECT_EQ(converter.ReadOfficeArtBlip(r, codec, bytes), ok) << cbSize;
        EXPECT_EQ(codec, -1);  // a metafile never becomes a picture element
        if (ok) {
            EXPECT_EQ(bytes.count, zeros.size());
        }
    }
}


TEST(DocWord, StyleSheetParsedOnce)
{
    // The style sheet is parsed when first used and applied from memory afterwards: wiping it from
    // the table stream after the first use changes nothing.
    Doc d;
    d.text = u"x\r";
    d.paras = {{2, "", 1}};
    d.stsh = StyleSheet({{0xFFF, Sprm(0x0835, 1)}});
    std::string file = wordtest::Build(d).file;
    LDocConverter converter(reinterpret_cast<const unsigned char*>(file.data()), file.size());
    ASSERT_TRUE(converter.IsOpen());
    LDocReader r(converter.WordStream());
    ASSERT_TRUE(converter.fib.Read(r));
    LDocument first, second;
    LDocCursor out1(first.elements), out2(second.elements);
    converter.ReadStyles(1, out1, false);
    EXPECT_EQ(Describe(first.elements.head), "10");
    auto* table = const_cast<LOleUsrStream*>(converter.GetTableStream(0));
    ASSERT_NE(table, nullptr);
    std::memset(table->data.data + converter.fib.stshf.fc, 0, converter.fib.stshf.lcb);
    converter.boldOpen = false;
    converter.ReadStyles(1, out2, false);
    EXPECT_EQ(Describe(second.elements.head), "10");
}


TEST(DocWord, SectionBreaks)
{
    // Two sections starting at 2 and 4 (the header table's size says two): the second mark met
    // gives the section break; a header table whose positions decrease records nothing.
    Doc d;
    d.text = u"a\rb\rc\r";
    d.sed = U32(0) + U32(2) + U32(4) + std::string(24, '\0');
    std::string hdd;
    for (uint32_t i = 0; i < 20; ++i)
        hdd += U32(i);
    d.hdd = hdd;
    Result r;
    LoadBytes(wordtest::Build(d).file, r);
    EXPECT_EQ(Body(r.doc), "0[a] 2 0[b] 77 2 0[c]");
    d.hdd = U32(5) + hdd.substr(4, 4 * 18) + U32(0);
    Result decreasing;
    LoadBytes(wordtest::Build(d).file, decreasing);
    EXPECT_EQ(Body(decreasing.doc), "0[a] 2 0[b] 2 0[c]");
}


TEST(DocWord, StopDuringTheWalk)
{
    // A stop asked for while the document is walked ends the reading with true and what was read.
    class StopInWalk : public LProcessInterfaceVoid {
    public:
        void SetStatus(const char* text, int) override { walking = std::string(text) == "Generating Document Properties"; }
        bool IsToStop() override { return walking && ++calls > 1; }
        bool walking = false;
        int calls = 0;
    } stop;
    Doc d;
    d.text = u"a\rb\rc\r";
    Result r;
    LoadBytes(wordtest::Build(d).file, r, &stop);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(Body(r.doc), "0[a]");
}


TEST(DocWord, FontTable)
{
    // Two fonts, "Arial" and "MS Sans Serif": index 0 names Arial, index 1 the normalised name, an
    // index beyond the table Calibri.
    auto ffn = [](const std::string& name) {
        std::string body = std::string(1, '\x16') + U16(400) + '\0' + '\0' + std::string(10 + 24, '\0');
        for (char c : name)
            body += U16(uint8_t(c));
        body += U16(0);
        return std::string(1, char(body.size())) + body;
    };
    struct Case {
        uint32_t index;
        const char* font;
    } cases[] = {{0, "Arial"}, {1, "Microsoft Sans Serif"}, {5, "Calibri"}};
    for (const Case& c : cases) {
        Doc d;
        d.text = u"x\r";
        d.chars = {{2, Sprm(0x4A4F, c.index)}};
        d.fonts = U16(2) + U16(0) + ffn("Arial") + ffn("MS Sans Serif");
        Result r;
        LoadBytes(wordtest::Build(d).file, r);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(Body(r.doc), "50(" + std::string(c.font) + ") 0[x]") << c.index;
    }
}

}  // namespace
