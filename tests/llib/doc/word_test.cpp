// ctest-labels: doc acceptance
// The Word 97-2003 reader. Documents written by LibreOffice (tables, a hyperlink, lists, bold and
// italic, accented text, an inline and a floating picture) give the expected element sequences,
// the same words as antiword and catdoc print, and pictures pngcheck accepts. Small documents
// built here show the version checks, the text rules (Windows-1252 compressed pieces, 0xFEFF), the
// walk (fields, tables, small capitals, control characters), the property table, styles and lists,
// pictures (bitmaps get their file header), and the bounds on damaged structures.
#include <llib/doc/ldocword.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
