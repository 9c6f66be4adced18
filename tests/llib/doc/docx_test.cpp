// ctest-labels: doc acceptance
// The DOCX reader. Documents written by pandoc, LibreOffice and python3-docx flatten (as the
// text-to-speech loader flattens them) to the word sequence `pandoc -t plain` reads from the same
// files, and their pictures come out as JPEG or as PNG that pngcheck accepts. Packages built here
// from XML show the element sequences of runs, paragraphs, lists, sections, tables, styles,
// numbering and drawings, and what damaged or hostile packages give.
#include <llib/doc/ldocloaders.h>
#include <llib/doc/ldocx.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"
#include "ziptestutil.h"

namespace {

// What the text-to-speech loader makes of the element list (which it empties).
std::string Flatten(LDocument& doc)
{
    // LDocFlattenToText takes the elements out of the document, so a test that also wants the tags
    // or the pictures has to look at them before it calls this.
    LStringLongTemplate<char> text;
    LProcessInterfaceVoid none;
    EXPECT_EQ(0, LDocFlattenToText(doc, text, none));
    return text.c_str();
}

// Splitting at white space makes the comparison blind to line breaks, indents and column padding,
// where two plain-text renderings of one document may differ.
std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// pandoc's plain text without what it draws itself: list markers, table rules and borders, and
// the bracketed descriptions it writes for pictures.
std::vector<std::string> PandocWords(const std::string& plain)
{
    std::istringstream lines(plain);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        size_t a = line.find_first_not_of(' ');
        // This test must see the whole line, before it is split: "[A red box]" would become "[A",
        // "red" and "box]", and the word test below would keep all three. A blank line has no
        // first character, and the check against npos keeps line.back() from being called on an
        // empty string.
        if (a != std::string::npos && line[a] == '[' && line.back() == ']')
            continue;
        kept += line + "\n";
    }
    std::vector<std::string> words;
    for (const std::string& w : Words(kept)) {
        // Drops words made of rule characters alone, and single words in brackets that stand
        // within a line. A lone "-" in the running text would go too, so the test documents should
        // not rely on one; the long dash in them is a different character and stays.
        if (w.find_first_not_of("-+|=") == std::string::npos || (w.front() == '[' && w.back() == ']'))
            continue;
        // Takes a run of digits with one closing dot for a list number: in "12." the first
        // character that is no digit is at index 2, which is the last one. "3.5." has it at index
        // 1 and is kept, and so is a lone dot, which is too short.
        if (w.size() >= 2 && w.back() == '.' && w.find_first_not_of("0123456789") == w.size() - 1)
            continue;
        words.push_back(w);
    }
    return words;
}

// The element sequence in short: tag numbers with their data.
std::string Tags(const LDocument& doc)
{
    // Each kind of data gets its own mark, so two kinds with the same content cannot be mixed up:
    // quotes for text, = for a number, # for a colour, s for a size and brackets for the rest.
    // Elements are parted by one blank. Data of a kind not listed shows its tag number alone.
    std::string out;
    char buffer[600];
    for (const LDocElement& e : doc.elements) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(e.tag);
        // A bare number is information too: "135" is a cell without a width, while "135(0.5/1)" is
        // one with it.
        if (!e.data)
            continue;
        if (auto* t = dynamic_cast<const LDocElementDataText*>(e.data))
            out += "'" + std::string(t->text.c_str()) + "'";
        else if (auto* i = dynamic_cast<const LDocElementGenInt*>(e.data))
            out += "=" + std::to_string(i->value);
        else if (auto* c = dynamic_cast<const LDocElementDataColor*>(e.data))
            out += "#" + std::string(c->color);
        else if (auto* f = dynamic_cast<const LDocElementDataFont*>(e.data))
            out += "(" + std::string(f->font) + "," + f->secondFont + ")";
        else if (auto* s = dynamic_cast<const LDocElementDataFontSize*>(e.data))
            out += "s" + std::string(s->size);
        else if (auto* w = dynamic_cast<const LDocElementDataTableCellWidth*>(e.data)) {
            // %g drops trailing zeros, so widths read as 0.5 or 3000 in the expected strings.
            std::snprintf(buffer, sizeof buffer, "(%g/%d)", w->width, w->unit);
            out += buffer;
        } else if (auto* l = dynamic_cast<const LDocElementDataListLevel*>(e.data)) {
            // The order is number text, start, level and format, so "724(%1),3,0,2)" is level 0
            // starting at 3 with the text "%1)".
            std::snprintf(buffer, sizeof buffer, "(%s,%d,%d,%d)", l->numberText, l->start, l->level, l->format);
            out += buffer;
        } else if (auto* m = dynamic_cast<const LDocElementImage*>(e.data)) {
            // The order is width, height, alignment, placement, file type and byte count. A
            // picture of 7 bytes that is one inch by a half reads "80(1,0.5,0,1,png,7)". The cast
            // makes the count fit %llu whatever type it has.
            std::snprintf(buffer, sizeof buffer, "(%g,%g,%d,%d,%s,%llu)", m->width, m->height, m->alignment,
                          m->placement, m->fileType, static_cast<unsigned long long>(m->bytes.count));
            out += buffer;
        } else if (auto* y = dynamic_cast<const LDocElementDataSymbol*>(e.data)) {
            out += "(" + std::string(y->font) + "," + y->character + ")";
        }
    }
    return out;
}

// Declares the prefixes used in the XML pieces of these tests. It is pasted into the root element
// of each part, so the pieces themselves can stay free of declarations.
const char* kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\"";

// The argument is put in as it stands, so section properties meant for the whole body have to be
// its last child.
std::string Body(const std::string& body)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") + kNamespaces +
           "><w:body>" + body + "</w:body></w:document>";
}

std::string Styles(const std::string& styles)
{
    return std::string("<?xml version=\"1.0\"?><w:styles ") + kNamespaces + ">" + styles + "</w:styles>";
}

std::string Numbering(const std::string& numbering)
{
    return std::string("<?xml version=\"1.0\"?><w:numbering ") + kNamespaces + ">" + numbering + "</w:numbering>";
}

// The pairs are relationship id and target. Type is the same meaningless "x" for all of them, so
// the picture tests show that the reader resolves a picture by id and target without a proper
// type.
std::string Rels(const std::vector<std::pair<std::string, std::string>>& targets)
{
    std::string out = "<?xml version=\"1.0\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, target] : targets)
        out += "<Relationship Id=\"" + id + "\" Type=\"x\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
}

// Records every progress report.
class Recorder : public LProcessInterfaceVoid {
public:
    std::vector<double> progress;
    std::string error;
    // The default -1 means the run is not stopped. It also means that the questions are not
    // counted, because the test in IsToStop ends at its first half.
    int stopAfter = -1;  // stop requests answered yes after this many questions
    int asked = 0;
    // With stopAfter 2 the first two questions get no, and the third and later ones get yes; with
    // 0 the first one gets yes already. The counter goes up as part of the comparison, so asked
    // tells afterwards how many questions there were.
    bool IsToStop() override { return stopAfter >= 0 && asked++ >= stopAfter; }
    void SetProgress(double f) override { progress.push_back(f); }
    // Keeps the latest message only, and an empty string means that no message with text came.
    void SetError(const char* text) override { error = text; }
};

// Handed around by unique_ptr, so the document with its element list stays where it was filled and
// is not copied or moved.
struct Read {
    bool ok = false;
    LDocument doc;
};

// Reads a package built in memory from parts (name -> bytes).
std::unique_ptr<Read> ReadParts(const std::map<std::string, std::string>& parts, const char* extension = ".docx",
                                LProcessInterface* process = nullptr)
{
    // The map is sorted by name, so the zip entries follow the order of their names and not the
    // order in which a test lists them.
    std::vector<ziptest::Item> items;
    for (const auto& [name, data] : parts)
        items.push_back({name, data});
    std::string zip = ziptest::MakeZip(items);
    auto result = std::make_unique<Read>();
    // zip is declared before the archive and therefore destroyed after it, so the bytes are there
    // for as long as the archive opened on them.
    LZipArchive archive;
    EXPECT_TRUE(archive.OpenMemory(reinterpret_cast<const unsigned char*>(zip.data()), zip.size()));
    LDocxParser parser(extension);
    LProcessInterfaceVoid none;
    // Without a process object the read gets one that does nothing, so just the tests interested
    // in progress, errors or stops have to pass one.
    result->ok = parser.ParsePackage(archive, result->doc, process ? *process : none);
    return result;
}

// Takes the parts by value because it adds the document part: the caller's map, often shared by a
// whole table of cases, stays as it was. A document part already in the map would be replaced by
// the one made from body.
std::string BodyTags(const std::string& body, std::map<std::string, std::string> parts = {},
                     const char* extension = ".docx")
{
    parts["word/document.xml"] = Body(body);
    auto r = ReadParts(parts, extension);
    EXPECT_TRUE(r->ok);
    return Tags(r->doc);
}

std::string WRun(const std::string& inner) { return "<w:r>" + inner + "</w:r>"; }
std::string Para(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
// The string goes into the XML unescaped, so "<" and "&" have to be passed as entities. A test can
// use this to put a line feed or other raw text into a run.
std::string Text(const std::string& t) { return WRun("<w:t>" + t + "</w:t>"); }

// ---- Outside checks

struct Fixture {
    qtest::TempDir dir;
    std::string Make(const std::string& name, const std::vector<std::string>& argv)
    {
        auto r = qtest::Run(argv);
        EXPECT_EQ(0, r.status) << r.err;
        return dir / name;
    }
};

// The document comes out empty, since Flatten takes its elements, so this has to be the last check
// made on it.
void ExpectSameWordsAsPandoc(const std::string& path, LDocument& doc)
{
    // With --wrap=none pandoc does not fold long lines, so a picture's description stays on one
    // line, which the line test in PandocWords depends on.
    auto plain = qtest::Run({"pandoc", path, "-t", "plain", "--wrap=none"});
    ASSERT_EQ(0, plain.status) << plain.err;
    std::string ours = Flatten(doc);
    EXPECT_EQ(Words(ours), PandocWords(plain.out)) << "pandoc:\n" << plain.out << "\nours:\n" << ours;
}

// The pointers lead into the document's own elements and are valid until the list is emptied, by
// Flatten for one. The static_cast rests on the rule that an element tagged DOCTAG_IMAGE carries
// an LDocElementImage.
std::vector<const LDocElementImage*> Images(const LDocument& doc)
{
    std::vector<const LDocElementImage*> out;
    for (const LDocElement& e : doc.elements)
        if (e.tag == DOCTAG_IMAGE)
            out.push_back(static_cast<const LDocElementImage*>(e.data));
    return out;
}

void ExpectPictureFilesValid(const LDocument& doc, const std::string& folder)
{
    // Numbers the pictures over both file types in document order, so picture2.png is the third
    // picture of the document, whatever types came before it. The test of pandoc's documents reads
    // its files back by these names.
    int n = 0;
    for (const LDocElementImage* image : Images(doc)) {
        std::string path = folder + "/picture" + std::to_string(n++) + "." + image->fileType;
        qtest::WriteFile(path, std::string(reinterpret_cast<const char*>(image->bytes.data), image->bytes.count));
        if (std::string(image->fileType) == "png") {
            auto check = qtest::Run({"pngcheck", path});
            EXPECT_EQ(0, check.status) << check.out;
        } else {
            // The reader is to deliver two types only, so whatever is not png has to be jpg, and
            // the content must match the name.
            EXPECT_STREQ("jpg", image->fileType);
            auto id = qtest::Run({"identify", "-format", "%m", path});
            EXPECT_EQ("JPEG", id.out);
        }
    }
}

class DocxOutside : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT that fails in SetUp keeps the test body from running, so a program that is not
        // installed is reported by name here and not as a strange difference later.
        for (const char* program : {"pandoc", "soffice", "pngcheck", "convert"})
            ASSERT_TRUE(qtest::HaveProgram(program)) << program << " is needed (scripts/deps)";
        // Two of the four formats, PNG and JPEG, are passed through by the reader, and BMP and
        // TIFF are converted. Sizes and colours differ enough to tell after the conversion which
        // picture came out.
        ASSERT_EQ(0, qtest::Run({"convert", "-size", "40x20", "xc:red", dir_ / "red.png"}).status);
        ASSERT_EQ(0, qtest::Run({"convert", "-size", "30x30", "xc:blue", dir_ / "blue.bmp"}).status);
        ASSERT_EQ(0, qtest::Run({"convert", "-size", "30x30", "xc:green", dir_ / "green.jpg"}).status);
        ASSERT_EQ(0, qtest::Run({"convert", "-size", "24x12", "xc:yellow", dir_ / "yellow.tif"}).status);
    }
    qtest::TempDir dir_;
};

// Footnotes follow the text, each a paragraph; the separators Word keeps among the notes are no
// text. A document by pandoc and the same document saved again by LibreOffice.
TEST_F(DocxOutside, FootnotesFollowTheText)
{
    qtest::WriteFile(dir_ / "n.md", "Main text with a note[^1] and more words.\n\nSecond paragraph.[^2]\n\n"
                                    "[^1]: The footnote text itself.\n[^2]: Another note.\n");
    // The folder is the first argument after the script, which sh makes $0. Changing into it lets
    // pandoc work with bare file names.
    auto made = qtest::Run({"sh", "-c", "cd \"$0\" && pandoc n.md -o n.docx", dir_.path()});
    ASSERT_EQ(0, made.status) << made.err;
    // The slash binds tighter than the plus, so the profile path is put together first and then
    // joined to the option.
    auto again = qtest::Run({"soffice", "-env:UserInstallation=file://" + dir_ / "profile", "--headless",
                             "--convert-to", "docx:MS Word 2007 XML", "--outdir", dir_ / "lo", dir_ / "n.docx"});
    ASSERT_EQ(0, again.status) << again.err;
    // Both files have to give the same words although two different programs wrote their notes, so
    // the expectation does not hang on one writer's habits.
    for (const std::string& path : {dir_ / "n.docx", dir_ / "lo/n.docx"}) {
        LDocument doc;
        LProcessInterfaceVoid none;
        ASSERT_TRUE(LDocLoadDocX(path.c_str(), ".docx", doc, none)) << path;
        // The notes come after the whole text and in their order, and the reference marks in the
        // text leave no word behind.
        EXPECT_EQ(Words(Flatten(doc)), Words("Main text with a note and more words. Second paragraph. The footnote "
                                             "text itself. Another note."))
            << path;
    }
}

TEST_F(DocxOutside, PandocDocumentsFlattenToPandocsWords)
{
    // One document with a heading, character formats, a link, nested and numbered lists, a table,
    // a tab, entities, letters beyond ASCII and four picture formats. The expected words are not
    // written down here; pandoc's own reading of the result supplies them.
    qtest::WriteFile(dir_ / "t.md",
                     "# Title here\n\nSome **bold** and *italic* text with a [link](http://example.com) inside.\n\n"
                     "- first bullet\n- second bullet\n    - nested one\n\n1. one\n2. two\n\n"
                     "| Head A | Head B |\n|--------|--------|\n| cell 1 | cell 2 |\n| cell 3 | cell 4 |\n\n"
                     "Tabs\tand \"quotes\" & <angles> caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve.\n\n"
                     "![A red box](red.png)\n\n![A green jpg](green.jpg)\n\n![A blue bitmap](blue.bmp)\n\n"
                     "![A yellow tiff](yellow.tif)\n\nLast paragraph.\n");
    auto made = qtest::Run({"sh", "-c", "cd \"$0\" && pandoc t.md -o t.docx", dir_.path()});
    ASSERT_EQ(0, made.status) << made.err;
    LDocument doc;
    LProcessInterfaceVoid none;
    ASSERT_TRUE(LDocLoadDocX((dir_ / "t.docx").c_str(), ".docx", doc, none));
    // PNG and JPEG kept byte for byte; BMP and TIFF become PNG of the same size.
    auto images = Images(doc);
    // An ASSERT, because the checks below index the pictures 0 to 3 and would read past the end of
    // a shorter vector.
    ASSERT_EQ(4u, images.size());
    auto bytes = [](const LDocElementImage* image) {
        return std::string(reinterpret_cast<const char*>(image->bytes.data), image->bytes.count);
    };
    EXPECT_STREQ("png", images[0]->fileType);
    EXPECT_EQ(qtest::ReadFile(dir_ / "red.png"), bytes(images[0]));
    EXPECT_STREQ("jpg", images[1]->fileType);
    EXPECT_EQ(qtest::ReadFile(dir_ / "green.jpg"), bytes(images[1]));
    EXPECT_STREQ("png", images[2]->fileType);
    EXPECT_STREQ("png", images[3]->fileType);
    // Has to come before the identify calls, as it writes the files picture2.png and picture3.png
    // that they look at.
    ExpectPictureFilesValid(doc, dir_.path());
    // The bitmap was pure blue, so a conversion that swapped red and blue would show 255,0,0 here.
    // The TIFF below is 24 by 12, which would give away swapped sides as well.
    auto size = qtest::Run({"identify", "-format", "%wx%h %[pixel:p{1,1}]", dir_ / "picture2.png"});
    EXPECT_EQ("30x30 srgba(0,0,255,1)", size.out);
    size = qtest::Run({"identify", "-format", "%wx%h %[pixel:p{1,1}]", dir_ / "picture3.png"});
    EXPECT_EQ("24x12 srgba(255,255,0,1)", size.out);
    // Tables and lists arrive as their elements.
    std::string tags = Tags(doc);
    // 130 opens a table and 704 opens a list. This asks only whether they occur; the exact
    // sequences are checked with the packages built further down.
    EXPECT_NE(tags.find("130"), std::string::npos);
    EXPECT_NE(tags.find("704"), std::string::npos);
    // The start code, the text and the end code have to be neighbours, which shows that the format
    // covers this word and nothing beside it.
    EXPECT_NE(tags.find("10 0'bold' 11"), std::string::npos) << tags;
    EXPECT_NE(tags.find("12 0'italic' 13"), std::string::npos) << tags;
    ExpectSameWordsAsPandoc(dir_ / "t.docx", doc);
}

TEST_F(DocxOutside, LibreOfficeDocumentsFlattenToPandocsWords)
{
    // A page LibreOffice imports from HTML links its picture from outside the package; the same
    // content made into an OpenDocument text by pandoc carries its pictures inside.
    qtest::WriteFile(dir_ / "l.html",
                     "<html><body><h1>Office heading</h1><p>Text with <b>bold</b>, <i>italic</i> and "
                     "<a href=\"http://example.com/x\">a link</a>.</p><ul><li>apple</li><li>pear<ul><li>inner</li>"
                     "</ul></li></ul><ol><li>first</li><li>second</li></ol><table border=\"1\"><tr><td>a1</td>"
                     "<td>b1</td></tr><tr><td>a2</td><td>b2</td></tr></table><p><img src=\"red.png\" width=\"40\" "
                     "height=\"20\"> after picture</p><p>Closing words.</p></body></html>");
    // Run inside the folder so that the relative red.png in the page is found and packed into the
    // OpenDocument file.
    auto odt = qtest::Run({"sh", "-c", "cd \"$0\" && pandoc l.html -o e.odt", dir_.path()});
    ASSERT_EQ(0, odt.status) << odt.err;
    struct Case {
        const char* source;
        const char* docx;
        size_t pictures;
    } cases[] = {{"l.html", "out/l.docx", 0}, {"e.odt", "out/e.docx", 1}};
    for (const Case& c : cases) {
        // LibreOffice keeps its profile in a private folder so parallel runs do not share one.
        auto made = qtest::Run({"soffice", "-env:UserInstallation=file://" + dir_.path() + "/profile", "--headless",
                                "--convert-to", "docx:MS Word 2007 XML", "--outdir", dir_ / "out", dir_ / c.source});
        ASSERT_EQ(0, made.status) << made.err;
        std::string path = dir_ / c.docx;
        LDocument doc;
        LProcessInterfaceVoid none;
        // An ASSERT inside the loop leaves the whole test, so after a failed load the second case
        // is not tried.
        ASSERT_TRUE(LDocLoadDocX(path.c_str(), ".docx", doc, none)) << c.source;
        EXPECT_EQ(c.pictures, Images(doc).size()) << c.source;
        ExpectPictureFilesValid(doc, dir_.path());
        EXPECT_GT(doc.attributes.left, 0) << c.source;  // page margins from the section
        ExpectSameWordsAsPandoc(path, doc);
    }
}

TEST_F(DocxOutside, PythonDocxDocumentsFlattenToPandocsWords)
{
    // The full path picks the system's interpreter, where the python3-docx package puts its
    // module, even when another python3 comes first in PATH.
    ASSERT_EQ(0, qtest::Run({"/usr/bin/python3", "-c", "import docx"}).status) << "python3-docx is needed";
    qtest::WriteFile(dir_ / "mk.py",
                     "import sys\n"
                     "from docx import Document\n"
                     "from docx.shared import Pt, Inches, RGBColor\n"
                     "from docx.enum.text import WD_BREAK, WD_COLOR_INDEX\n"
                     "d = Document()\n"
                     "d.add_heading('Python made heading', 1)\n"
                     "p = d.add_paragraph('Plain start ')\n"
                     "r = p.add_run('bold words'); r.bold = True\n"
                     "p.add_run(' then ')\n"
                     "r = p.add_run('italic words'); r.italic = True\n"
                     "r = p.add_run(' highlighted'); r.font.highlight_color = WD_COLOR_INDEX.YELLOW\n"
                     "r = p.add_run(' red'); r.font.color.rgb = RGBColor(0xFF, 0, 0); r.font.size = Pt(14)\n"
                     "d.add_paragraph('Bullet alpha', style='List Bullet')\n"
                     "d.add_paragraph('Bullet beta', style='List Bullet')\n"
                     "d.add_paragraph('Number one', style='List Number')\n"
                     "p = d.add_paragraph('Before line break')\n"
                     "p.add_run().add_break()\n"
                     "p.add_run('after line break')\n"
                     "p.add_run().add_break(WD_BREAK.PAGE)\n"
                     "p.add_run('after page break')\n"
                     "t = d.add_table(rows=2, cols=3)\n"
                     "for i in range(2):\n"
                     "    for j in range(3):\n"
                     "        t.cell(i, j).text = 'r%dc%d' % (i, j)\n"
                     "d.add_picture(sys.argv[2], width=Inches(1))\n"
                     "d.add_paragraph('The end.')\n"
                     "d.save(sys.argv[1])\n");
    // The script saves to its first argument and takes the picture from its second.
    auto made = qtest::Run({"/usr/bin/python3", dir_ / "mk.py", dir_ / "py.docx", dir_ / "red.png"});
    ASSERT_EQ(0, made.status) << made.err;
    LDocument doc;
    LProcessInterfaceVoid none;
    ASSERT_TRUE(LDocLoadDocX((dir_ / "py.docx").c_str(), ".docx", doc, none));
    std::string tags = Tags(doc);
    // The highlighted run starts with a blank, and the blank must survive: without it the words of
    // neighbouring runs would grow together.
    EXPECT_NE(tags.find("36#FFFF00 0' highlighted' 33"), std::string::npos) << tags;
    // 14 points are written as 28 half points. Colour opens before size, and the resets 35 and 56
    // come in the same order, not mirrored.
    EXPECT_NE(tags.find("34#FF0000 52s28 0' red' 35 56"), std::string::npos) << tags;
    EXPECT_NE(tags.find("101"), std::string::npos);  // the page break
    auto images = Images(doc);
    ASSERT_EQ(1u, images.size());
    // Only the width was asked for. The picture has 40 by 20 pixels, so keeping its proportions
    // makes one inch of width half an inch of height.
    EXPECT_NEAR(1.0, images[0]->width, 1e-6);  // one inch wide as asked
    EXPECT_NEAR(0.5, images[0]->height, 1e-6);
    ExpectPictureFilesValid(doc, dir_.path());
    ExpectSameWordsAsPandoc(dir_ / "py.docx", doc);
}

// ---- Element sequences of packages built here

const char* kBoldSizedStyle =
    "<w:style w:type=\"paragraph\" w:styleId=\"Strong\"><w:rPr><w:b w:val=\"0\"/><w:sz w:val=\"28\"/>"
    "<w:rFonts w:ascii=\"MS Sans Serif\"/></w:rPr></w:style>";

// The first case in steps: 50, 52s28 and 10 open the style's font, size and bold. The run's
// properties reset font and size by 51 and 56 and turn bold off by 11. After 'x' come 10, 50 and
// 52s28 to restore the style, then 2 ends the paragraph and 11, 51 and 56 close the style. A run
// without properties leaves the style's formats alone.
TEST(DocxRuns, FormattingReturnsToTheParagraphStyle)
{
    std::map<std::string, std::string> styled = {{"word/styles.xml", Styles(kBoldSizedStyle)}};
    // Written in lower case while the style's id is "Strong", so the cases also show that style
    // names are matched without regard to case.
    const std::string strong = "<w:pPr><w:pStyle w:val=\"strong\"/></w:pPr>";
    struct Case {
        const char* what;
        std::string body;
        // Says whether the package gets the styles part; the cases without it show the bare effect
        // of the run's own properties.
        bool styles;
        // Automatic text colour follows the background: the dark 336699 gives white text and the
        // bright FFFF00 gives black. When a highlight is set first, the shading adds no second
        // background, and the text colour is chosen against the highlight, so black gives white
        // text.
        const char* tags;
    } cases[] = {
        {"bold off inside a bold style (any w:val counts for a style)",
         Para(strong + WRun("<w:rPr><w:b w:val=\"false\"/></w:rPr><w:t>x</w:t>")), true,
         "50(Microsoft Sans Serif,Microsoft Sans Serif) 52s28 10 51 56 11 0'x' 10 50(Microsoft Sans Serif,Microsoft "
         "Sans Serif) 52s28 2 11 51 56"},
        {"a run's own size", Para(strong + WRun("<w:rPr><w:sz w:val=\"20\"/></w:rPr><w:t>x</w:t>")), true,
         "50(Microsoft Sans Serif,Microsoft Sans Serif) 52s28 10 51 56 52s20 0'x' 50(Microsoft Sans Serif,Microsoft "
         "Sans Serif) 52s28 2 11 51 56"},
        {"no properties: no font tags", Para(strong + Text("x")), true,
         "50(Microsoft Sans Serif,Microsoft Sans Serif) 52s28 10 0'x' 2 11 51 56"},
        {"underline single", Para(WRun("<w:rPr><w:u w:val=\"single\"/></w:rPr><w:t>x</w:t>")), false, "14 0'x' 15 2"},
        {"underline none stays off", Para(WRun("<w:rPr><w:u w:val=\"none\"/></w:rPr><w:t>x</w:t>")), false, "0'x' 2"},
        {"breaks", Para(WRun("<w:t>a</w:t><w:br/><w:t>b</w:t><w:br w:type=\"column\"/><w:tab/><w:cr/>")), false,
         "0'a' 1 0'b' 100 3 1 2"},
        {"a page break, then the rendered break it made adds nothing (the next one does)",
         Para(WRun("<w:br w:type=\"page\"/><w:lastRenderedPageBreak/><w:lastRenderedPageBreak/>")), false,
         "101 101 2"},
        {"highlight lightGray", Para(WRun("<w:rPr><w:highlight w:val=\"lightGray\"/></w:rPr><w:t>x</w:t>")), false,
         "36#AAAAAA 0'x' 33 2"},
        {"dark fill, auto text colour",
         Para(WRun("<w:rPr><w:shd w:fill=\"336699\" w:color=\"auto\"/></w:rPr><w:t>x</w:t>")), false,
         "32#336699 34#FFFFFF 0'x' 33 35 2"},
        {"yellow fill, auto text colour",
         Para(WRun("<w:rPr><w:shd w:fill=\"FFFF00\" w:color=\"auto\"/></w:rPr><w:t>x</w:t>")), false,
         "32#FFFF00 34#000000 0'x' 33 35 2"},
        {"shading after highlight: no second background, its colour applies",
         Para(WRun("<w:rPr><w:highlight w:val=\"black\"/><w:shd w:fill=\"FFFF00\" w:color=\"auto\"/></w:rPr>"
                  "<w:t>x</w:t>")),
         false, "36#000000 34#FFFFFF 0'x' 33 35 2"},
        {"text ending in a line feed suppresses the paragraph end", Para(Text("line\n")), false, "0'line\n'"},
        {"superscript then a second run resets it",
         Para(WRun("<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>2</w:t>") +
              WRun("<w:rPr></w:rPr><w:t>x</w:t>")),
         false, "16=1 0'2' 16=0 0'x' 2"},
        {"symbols and fonts without names",
         Para(WRun("<w:rPr><w:rFonts/></w:rPr><w:sym w:font=\"Wingdings\" w:char=\"F0E0\"/><w:sym w:font=\"\"/>")),
         false, "50(Calibri,Calibri) 5(Wingdings,F0E0) 51 2"},
        {"deleted text is not read, inserted text is",
         Para("<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins>" + Text("new") + "</w:ins>"), false,
         "0'new' 2"},
        {"smart tags follow the rest of the paragraph",
         Para("<w:smartTag>" + Text("tagged") + "</w:smartTag>" + Text("plain")), false, "0'plain' 0'tagged' 2"},
        {"character data and entities", Para(WRun("<w:t><![CDATA[a<b]]></w:t><w:t>&lt;&#233;&amp;</w:t>")), false,
         "0'a<b' 0'<\xC3\xA9&' 2"},
        {"a hyperlink gives its text only",
         Para("<w:hyperlink r:id=\"rId9\">" + Text("link") + "</w:hyperlink>"), false, "0'link' 2"},
    };
    // A case without styles gets a package with no styles part at all, not one with an empty part.
    for (const Case& c : cases)
        EXPECT_EQ(BodyTags(c.body, c.styles ? styled : std::map<std::string, std::string> {}), c.tags) << c.what;
}

// Definition 7 has ten levels, one more than the nine that are used, so its last, "tenth", must
// not show up. Its first level starts at 3, and several levels are empty to bring out the
// defaults. Number 3 points to definition 99, which does not exist, and so leads to the default
// list.
const char* kNumbering =
    "<w:abstractNum w:abstractNumId=\"7\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/><w:numFmt "
    "w:val=\"lowerRoman\"/><w:lvlText w:val=\"%1)\"/><w:pPr><w:ind w:left=\"1080\"/></w:pPr></w:lvl>"
    "<w:lvl><w:numFmt w:val=\"none\"/><w:lvlText w:val=\"o\"/></w:lvl>"
    "<w:lvl><w:numFmt w:val=\"upperLetter\"/></w:lvl><w:lvl/><w:lvl/><w:lvl/><w:lvl/><w:lvl/><w:lvl/>"
    "<w:lvl><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"tenth\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"8\"><w:lvl><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"*\"/></w:lvl>"
    "</w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"7\"/></w:num>"
    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"8\"/></w:num>"
    "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"99\"/></w:num>";

// An empty text gives a paragraph without any run, which is not the same as a run with empty text;
// the case of the empty list item needs the former.
std::string ListPara(int id, int level, const std::string& text)
{
    return Para("<w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
                std::to_string(id) + "\"/></w:numPr></w:pPr>" + (text.empty() ? "" : Text(text)));
}

TEST(DocxParagraphs, ListsSectionsAndContentControls)
{
    std::map<std::string, std::string> numbered = {{"word/numbering.xml", Numbering(kNumbering)}};
    // 704 opens the list and one 724 follows for each of the nine levels 0 to 8. A level without a
    // start value shows 0. Format "none" with a text comes out as 1, the same as a bullet, and
    // upperLetter as 32.
    const std::string firstListDefinitions =
        "704 724(%1),3,0,2) 724(o,0,1,1) 724(,0,2,32) 724(,0,3,2) 724(,0,4,2) 724(,0,5,2) 724(,0,6,2) 724(,0,7,2) "
        "724(,0,8,2)";
    struct Case {
        const char* what;
        std::string body;
        // 702 gives the level and comes only when it changes: items a and b share one 702=0, and c
        // brings 702=1. An item starts with 200 and has no closing 2. The list ends with 705 as
        // soon as a plain paragraph, another list or the end of the body follows.
        std::string tags;
    } cases[] = {
        {"two items of one list, a deeper one, then a plain paragraph (levels beyond 8 ignored)",
         ListPara(1, 0, "a") + ListPara(1, 0, "b") + ListPara(1, 1, "c") + Para(Text("after")),
         firstListDefinitions + " 702=0 200 0'a' 200 0'b' 702=1 200 0'c' 705 0'after' 2"},
        {"another list closes the first", ListPara(1, 0, "a") + ListPara(2, 0, "b"),
         firstListDefinitions +
             " 702=0 200 0'a' 705 704 724(*,0,0,1) 724(,0,1,64) 724(,0,2,64) 724(,0,3,64) 724(,0,4,64) 724(,0,5,64) "
             "724(,0,6,64) 724(,0,7,64) 724(,0,8,64) 702=0 200 0'b' 705"},
        {"an id without definition is the default list; an empty item gets empty text",
         ListPara(0, 0, "") + ListPara(3, 0, "x"), "704 724(%1.,1,0,8) 702=0 200 0'' 200 0'x' 705"},
        {"levels out of range are held to 0..8", ListPara(0, 12, "x"), "704 724(%1.,1,0,8) 702=8 200 0'x' 705"},
        {"page break before whatever its value, first-line indent, alignment",
         Para("<w:pPr><w:pageBreakBefore w:val=\"0\"/><w:ind w:firstLine=\"360\"/><w:jc w:val=\"start\"/></w:pPr>" +
              Text("x")),
         "101 312=360 300 0'x' 300 2"},
        {"a section of one paragraph, then one whose properties are the body's last child",
         Para("<w:pPr><w:sectPr><w:type w:val=\"continuous\"/></w:sectPr></w:pPr>" + Text("one") +
              WRun("<w:lastRenderedPageBreak/>")) +
             Para(WRun("<w:lastRenderedPageBreak/>") + Text("two")) +
             "<w:sdt><w:sdtContent>" + Para(Text("lost")) + "</w:sdtContent></w:sdt>" +
             "<w:sectPr><w:pgMar w:left=\"1440\" w:top=\"720\"/></w:sectPr>",
         "0'one' 2 101 0'two' 2"},
        {"content controls: paragraphs and runs read, tables skipped",
         "<w:sdt><w:sdtContent>" + Para(Text("p")) + WRun("<w:t>r</w:t>") + "<w:tbl><w:tr><w:tc>" + Para(Text("t")) +
             "</w:tc></w:tr></w:tbl></w:sdtContent></w:sdt>",
         "0'p' 2 0'r'"},
    };
    // All cases read the same numbering part, so they differ in the list id and level of their
    // paragraphs alone.
    for (const Case& c : cases)
        EXPECT_EQ(BodyTags(c.body, numbered), c.tags) << c.what;

    // Page margins from the last section.
    auto r = ReadParts({{"word/document.xml",
                         Body(Para(Text("x")) + "<w:sectPr><w:pgMar w:left=\"1440\" w:right=\"\" w:top=\"720\" "
                                                "w:bottom=\"-5\"/></w:sectPr>")}});
    // The values are taken over in the file's unit without conversion. An empty attribute counts
    // as not given and leaves -1, while a negative number is a value and is kept.
    EXPECT_EQ(1440, r->doc.attributes.left);
    EXPECT_EQ(-1, r->doc.attributes.right);
    EXPECT_EQ(720, r->doc.attributes.top);
    EXPECT_EQ(-5, r->doc.attributes.bottom);
}

TEST(DocxStyles, DefaultsAndStyleLookup)
{
    // Document defaults, a default paragraph style, two ids that differ only in case, and a
    // character style. The defaults and the default style set different line spacings, 276 and
    // 480, so the output shows which of them was used.
    std::string styles =
        "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Cambria\"/></w:rPr></w:rPrDefault>"
        "<w:pPrDefault><w:pPr><w:spacing w:line=\"276\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:pPr><w:jc w:val=\"both\"/>"
        "<w:shd w:fill=\"EEEEEE\"/><w:spacing w:line=\"480\"/></w:pPr><w:rPr><w:color w:val=\"123456\"/>"
        "</w:rPr></w:style>"
        "<w:style w:styleId=\"Dup\"><w:rPr><w:i/></w:rPr></w:style>"
        "<w:style w:styleId=\"dup\"><w:rPr><w:u/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Em\"><w:rPr><w:i/><w:sz w:val=\"30\"/></w:rPr></w:style>";
    std::map<std::string, std::string> parts = {{"word/styles.xml", Styles(styles)}};
    struct Case {
        const char* what;
        std::string body;
        // Line spacing is divided by 20 and cut to a whole number: 276 gives 13.8 and so 64=13,
        // and 480 gives 60=24. The document defaults open each output, before any paragraph. The
        // default style's 303, colour and shading appear only for the paragraph that names a
        // style, even though the name is empty.
        const char* tags;
    } cases[] = {
        {"no properties: the default style is not applied", Para(Text("x")), "53(Cambria,Calibri) 64=13 0'x' 2"},
        {"an empty style name uses the default paragraph style; its colour is reset around a run's properties",
         Para("<w:pPr><w:pStyle w:val=\"\"/></w:pPr>" + WRun("<w:rPr><w:rFonts/></w:rPr><w:t>x</w:t>")),
         "53(Cambria,Calibri) 64=13 303 34#123456 60=24 37#EEEEEE 35 54 0'x' 34#123456 51 300 2 38 35"},
        {"the later of two styles whose names differ in case", Para("<w:pPr><w:pStyle w:val=\"DUP\"/></w:pPr>"),
         "53(Cambria,Calibri) 64=13 14 2 15"},
        {"a character style in a run", Para(WRun("<w:rPr><w:rStyle w:val=\"Em\"/></w:rPr><w:t>x</w:t>")),
         "53(Cambria,Calibri) 64=13 52s30 12 0'x' 13 56 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BodyTags(c.body, parts), c.tags) << c.what;
    // This parser has read no package and so holds no styles, and a lookup by the empty name
    // reports that nothing was found.
    LDocxParser parser(".docx");
    DocxStyle style;
    EXPECT_FALSE(parser.GetStyle("", &style));
}

TEST(DocxTables, RowsCellsWidthsAndNesting)
{
    // Two columns of different width, so a cell that falls back to the grid shows which column it
    // was matched with.
    const std::string grid = "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
    // Without properties the cell gets no tcPr element at all, which is how the cases reach the
    // fallback for a cell that says nothing about itself.
    auto cell = [](const std::string& props, const std::string& text) {
        return "<w:tc>" + (props.empty() ? "" : "<w:tcPr>" + props + "</w:tcPr>") + Para(Text(text)) + "</w:tc>";
    };
    std::string nested = "<w:tbl><w:tr>" + cell("", "in") + "</w:tr></w:tbl>";
    struct Case {
        const char* what;
        std::string body;
        const char* extension;
        // In the first case 2500 of type pct is half of 5000 and gives 0.5 with unit 1. An auto
        // width or none takes the column's width from the grid, 3000 or 2000 with unit 2, and a
        // dxa width of 99 wins over the grid. The fifth cell lies beyond the two columns and gets
        // a bare 135. Shading "auto" adds no colour, while FF0000 is opened by 37 and closed by
        // 38.
        const char* tags;
    } cases[] = {
        {"two by two with grid widths, a percentage, auto and a shaded cell",
         "<w:tbl><w:tblPr/>" + grid + "<w:tr>" + cell("<w:tcW w:w=\"2500\" w:type=\"pct\"/>", "a") +
             cell("<w:tcW w:w=\"10\" w:type=\"auto\"/><w:shd w:fill=\"auto\"/>", "b") + "</w:tr><w:tr>" +
             cell("<w:shd w:fill=\"FF0000\"/>", "c") + cell("<w:tcW w:w=\"99\" w:type=\"dxa\"/>", "d") +
             cell("", "extra") + "</w:tr></w:tbl>",
         ".docx",
         "130 132 133 135(0.5/1) 0'a' 2 136 135(3000/2) 0'b' 2 136 134 133 135(2000/2) 37#FF0000 0'c' 2 38 136 "
         "135(99/2) 0'd' 2 136 135 0'extra' 2 136 134 131"},
        {"a nested table lies inside its cell; \".DOC\" puts a line break before each table",
         "<w:tbl><w:tr><w:tc>" + nested + "</w:tc></w:tr></w:tbl>", ".DOC",
         "1 130 133 135 1 130 133 135 0'in' 2 136 134 131 136 134 131"},
        {"cells inside a content control of a row",
         "<w:tbl><w:tr><w:sdt><w:sdtContent>" + cell("", "s") + "</w:sdtContent></w:sdt></w:tr></w:tbl>", ".docx",
         "130 133 135 0's' 2 136 134 131"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BodyTags(c.body, {}, c.extension), c.tags) << c.what;

    // Tables nested deeper than the cap are left out whole; the outer ones stay.
    std::string deep = Para(Text("core"));
    // Wraps the text from the inside out, eight levels beyond the cap, so the text sits in a table
    // that must be left out.
    for (int i = 0; i < LDocxParser::kMaxTableDepth + 8; ++i)
        deep = "<w:tbl><w:tr><w:tc>" + deep + "</w:tc></w:tr></w:tbl>";
    std::string tags = BodyTags(deep);
    size_t starts = 0;
    // Counting a piece of text works here because the tables have no widths and the text is
    // dropped, so 130 cannot turn up inside any data.
    for (size_t at = tags.find("130"); at != std::string::npos; at = tags.find("130", at + 1))
        ++starts;
    // Exactly as many tables as the cap are left, which shows that the limit neither drops an
    // outer table nor lets one more in.
    EXPECT_EQ(static_cast<size_t>(LDocxParser::kMaxTableDepth), starts);
    EXPECT_EQ(tags.find("core"), std::string::npos);
}

// The extent is in English Metric Units, 914400 to the inch, so 457200 comes out as 0.5.
std::string Inline(const std::string& id, long cx, long cy)
{
    return "<w:drawing><wp:inline><wp:extent cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
           "\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + id +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>";
}

// Always one inch square; the cases vary what the position is relative to and the alignment.
std::string Anchor(const std::string& relativeFrom, const std::string& align, const std::string& id)
{
    return "<w:drawing><wp:anchor><wp:positionH relativeFrom=\"" + relativeFrom + "\"><wp:align>" + align +
           "</wp:align></wp:positionH><wp:extent cx=\"914400\" cy=\"914400\"/><a:graphic><a:graphicData><pic:pic>"
           "<pic:blipFill><a:blip r:embed=\"" + id +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:anchor></w:drawing>";
}

TEST(DocxDrawings, PicturesBySizePlacementAndTarget)
{
    // Targets are relative to the word folder unless they begin with a slash. The contents are no
    // real pictures: the type comes from the name, and PNG and JPEG bytes are taken as they are,
    // so the different lengths are enough to tell the parts apart.
    std::map<std::string, std::string> parts = {
        {"word/_rels/document.xml.rels",
         Rels({{"rPng", "media/a.png"},
               {"rRoot", "/word/media/a.png"},
               {"rJpeg", "media/B.JPEG"},
               {"rGif", "media/c.gif"},
               {"rOut", "../../../etc/passwd"},
               {"rWeb", "http://example.com/a.png"},
               {"rMissing", "media/none.png"},
               {"rObj", "media/o.jpg"}})},
        {"word/media/a.png", "PNGDATA"},
        {"word/media/B.JPEG", "JPEGDATA1"},
        {"word/media/c.gif", "GIF89a"},
        {"word/media/o.jpg", "JPG"},
        {"word/media/image1.png", "ONE"},
        {"word/media/image2.jpg", "TWO-A"},
        {"word/media/image2.png", "TWO-B"},
        {"word/media/image12.png", "TWELVE"},
    };
    struct Case {
        const char* what;
        std::string run;
        // The legacy shapes are numbered as they come: the first takes image1.png with 3 bytes,
        // the second both image2.jpg and image2.png with 5 bytes each. image12.png must not match
        // either number. 72pt is one inch and 36pt a half. Of the two objects in the last case
        // only the first gives a picture.
        const char* tags;
    } cases[] = {
        {"inline, one inch by a half", Inline("rPng", 914400, 457200), "80(1,0.5,0,1,png,7)"},
        {"a target from the package root names the same part", Inline("rRoot", 914400, 914400),
         "80(1,1,0,1,png,7)"},
        {"upper-case .JPEG is JPEG", Inline("rJpeg", 0, 0), "80(0,0,0,1,jpg,9)"},
        {"left out: GIF, a target outside the package, an address, a missing part, an id in other case",
         Inline("rGif", 1, 1) + Inline("rOut", 1, 1) + Inline("rWeb", 1, 1) + Inline("rMissing", 1, 1) +
             Inline("RPNG", 1, 1),
         ""},
        {"anchored to the column on the right", Anchor("column", "right", "rPng"), "80(1,1,2,2,png,7)"},
        {"anchored to the page keeps inline placement", Anchor("page", "right", "rPng"), "80(1,1,0,1,png,7)"},
        {"legacy shapes load every part named like their number; no size is 0",
         "<w:pict><v:shape style=\"width:72pt;height:36pt\"/></w:pict><w:pict><v:shape style=\"position:absolute\"/>"
         "</w:pict>",
         "80(1,0.5,0,1,png,3) 80(0,0,0,1,jpg,5) 80(0,0,0,1,png,5)"},
        {"a legacy object one inch wide by default",
         "<w:object w:dxaOrig=\"1440\" w:dyaOrig=\"2880\"><v:rect style=\"height:72pt\"><v:imagedata r:id=\"rObj\"/>"
         "</v:rect></w:object><w:object w:dxaOrig=\"1e3\" w:dyaOrig=\"1\"><v:rect style=\"a\"><v:imagedata "
         "r:id=\"rObj\"/></v:rect></w:object>",
         "80(1,1,0,1,jpg,3)"},
    };
    for (const Case& c : cases) {
        std::string tags = BodyTags(Para(WRun(c.run)), parts);
        // The closing 2 of the paragraph is always there, so a run whose pictures are all left out
        // gives "2" alone, without a blank before it.
        EXPECT_EQ(tags, std::string(c.tags) + (*c.tags ? " 2" : "2")) << c.what;
    }
}

TEST(DocxPackage, PartsOrderProgressAndFailures)
{
    // Without numbering and styles the read goes on, and the progress still passes every step.
    Recorder progress;
    auto r = ReadParts({{"word/document.xml", Body(Para(Text("only")))}}, ".docx", &progress);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(Tags(r->doc), "0'only' 2");
    // Reports that repeat the value before them are folded into one step. A value is compared with
    // the last one kept, so progress that ran backwards would show up as an extra step.
    std::vector<double> steps;
    for (double p : progress.progress)
        if (steps.empty() || std::fabs(steps.back() - p) > 1e-9)
            steps.push_back(p);
    std::vector<double> expect = {0.2, 0.25, 0.3, 0.35, 1};
    // An ASSERT, because the loop below indexes both vectors by the length of the expected one.
    ASSERT_EQ(steps.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i)
        EXPECT_NEAR(expect[i], steps[i], 1e-9);

    // A zip that is no DOCX fails, and leaves the list empty even when it held elements before.
    qtest::TempDir dir;
    std::string notDocx = dir / "x.docx";
    // A well-formed archive, so it is the absence of word/document.xml that makes the load fail,
    // not the zip format.
    qtest::WriteFile(notDocx, ziptest::MakeZip({{"content.xml", "<x/>"}}));
    LDocument doc;
    // The cursor lives until the end of this statement, while the text it added stays in the
    // document.
    LDocAddText(*std::make_unique<LDocCursor>(doc.elements), "old", 3);
    LProcessInterfaceVoid none;
    EXPECT_FALSE(LDocLoadDocX(notDocx.c_str(), ".docx", doc, none));
    EXPECT_EQ(nullptr, doc.elements.head);
    // An empty file, one that begins with the signature of a zip entry and then breaks off, and a
    // longer one without any zip structure.
    for (const std::string& bad : {std::string(), std::string("PK\x03\x04 not really"), std::string(5000, 'x')}) {
        qtest::WriteFile(notDocx, bad);
        EXPECT_FALSE(LDocLoadDocX(notDocx.c_str(), ".docx", doc, none));
    }
    EXPECT_FALSE(LDocLoadDocX((dir / "missing.docx").c_str(), ".docx", doc, none));

    // A document of earlier elements is replaced by the new one's.
    LDocAddText(*std::make_unique<LDocCursor>(doc.elements), "old", 3);
    std::string good = dir / "good.docx";
    qtest::WriteFile(good, ziptest::MakeZip({{"word/document.xml", Body(Para(Text("new")))}}));
    EXPECT_TRUE(LDocLoadDocX(good.c_str(), ".docx", doc, none));
    EXPECT_EQ(Tags(doc), "0'new' 2");

    // A part whose bytes do not match its checksum fails the read with the part's name.
    std::vector<ziptest::Item> items = {{"word/document.xml", Body(Para(Text("x"))), true, -1, 77}};
    std::string damaged = ziptest::MakeZip(items);
    LZipArchive archive;
    ASSERT_TRUE(archive.OpenMemory(reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size()));
    Recorder errors;
    LDocxParser parser(".docx");
    EXPECT_FALSE(parser.ParsePackage(archive, doc, errors));
    // The message names the part. A missing styles or numbering part is passed over, as the first
    // check here shows, but without the document part there is nothing to read.
    EXPECT_EQ(errors.error, "Cannot open xml file: word/document.xml");

    // An XML part beyond the size cap is not read (its tree would grow many times its size).
    std::string big = ziptest::MakeZip({{"word/document.xml", Body(Para(Text(std::string(5000, 'x'))))}});
    LZipArchive bigArchive;
    ASSERT_TRUE(bigArchive.OpenMemory(reinterpret_cast<const unsigned char*>(big.data()), big.size()));
    LDocxParser capped(".docx");
    capped.maxXmlPartSize = 4096;
    Recorder refused;
    EXPECT_FALSE(capped.ParsePackage(bigArchive, doc, refused));
    EXPECT_EQ(refused.error, "Cannot open xml file: word/document.xml");
    // The same parser and the same archive are used again, so a refused read must not leave
    // anything behind that spoils the next one.
    capped.maxXmlPartSize = 8192;
    EXPECT_TRUE(capped.ParsePackage(bigArchive, doc, refused));
    // The long text arrives as one element in full, and it has replaced what earlier reads left in
    // the document.
    EXPECT_EQ(Tags(doc), "0'" + std::string(5000, 'x') + "' 2");

    // A stop request at any of the checks ends the read with false.
    std::map<std::string, std::string> two = {{"word/document.xml", Body(Para(Text("a")) + Para(Text("b")))},
                                              {"word/styles.xml", Styles("")}};
    Recorder count;
    // A limit too high to be reached: it turns on the counting of questions, which the default of
    // -1 would skip, without ever giving a yes.
    count.stopAfter = 1 << 30;
    EXPECT_TRUE(ReadParts(two, ".docx", &count)->ok);
    // Makes sure that the loop below has a fair number of places to stop at; with a count of 0 it
    // would pass without testing anything.
    ASSERT_GT(count.asked, 8);
    // Stops at the first question, then at the second, and so on to the last one the full read
    // asked, so not one of the checks may ignore the answer.
    for (int after = 0; after < count.asked; ++after) {
        Recorder stop;
        stop.stopAfter = after;
        EXPECT_FALSE(ReadParts(two, ".docx", &stop)->ok) << after;
    }
}

TEST(DocImage, ConversionsToPngAndToImageBuffers)
{
    qtest::TempDir dir;
    // The BMP3: prefix makes convert write version 3 of the bitmap header. The slash binds first
    // here too, so the prefix goes before the finished path.
    ASSERT_EQ(0, qtest::Run({"convert", "-size", "7x5", "xc:#336699", "BMP3:" + dir / "p.bmp"}).status);
    ASSERT_EQ(0, qtest::Run({"convert", "-size", "7x5", "xc:#336699", dir / "p.png"}).status);
    ASSERT_EQ(0, qtest::Run({"convert", "-size", "7x5", "xc:#336699", dir / "p.jpg"}).status);
    std::string bmp = qtest::ReadFile(dir / "p.bmp"), png = qtest::ReadFile(dir / "p.png");
    auto at = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    LProcessInterfaceVoid none;
    LImageFormat format;
    LSizedArray<unsigned char> out;
    // Refused without decoding: PNG input, no pointer, no bytes.
    EXPECT_EQ(2, LDocElementImage::ConvertImageToPNG(none, LIMAGECODEC_PNG, at(png), png.size(), format, out));
    EXPECT_EQ(2, LDocElementImage::ConvertImageToPNG(none, LIMAGECODEC_BMP, nullptr, 10, format, out));
    EXPECT_EQ(2, LDocElementImage::ConvertImageToPNG(none, LIMAGECODEC_BMP, at(bmp), 0, format, out));
    // 20 bytes end inside the bitmap's headers, so the size and format of the picture cannot be
    // read in full.
    EXPECT_EQ(2, LDocElementImage::ConvertImageToPNG(none, LIMAGECODEC_BMP, at(bmp), 20, format, out));
    // One array was passed to all four refused calls, so this shows that none of them left data in
    // it.
    EXPECT_EQ(nullptr, out.data);
    // A BMP becomes a PNG of the same pixels, with progress in both halves.
    Recorder progress;
    ASSERT_EQ(0, LDocElementImage::ConvertImageToPNG(progress, LIMAGECODEC_BMP, at(bmp), bmp.size(), format, out));
    EXPECT_EQ(7, format.width);
    EXPECT_EQ(5, format.height);
    ASSERT_FALSE(progress.progress.empty());
    // Progress that stopped at one half would mean that the second step, writing the PNG, reported
    // nothing.
    EXPECT_GT(progress.progress.back(), 0.5);
    qtest::WriteFile(dir / "out.png", std::string(reinterpret_cast<const char*>(out.data), out.count));
    EXPECT_EQ(0, qtest::Run({"pngcheck", dir / "out.png"}).status);
    // 336699 in hex is 51, 102, 153. The pixel at 6,4 is the last one of a 7 by 5 picture, so the
    // rows were written to their end and with the right length.
    EXPECT_EQ("7x5 srgba(51,102,153,1)",
              qtest::Run({"identify", "-format", "%wx%h %[pixel:p{6,4}]", dir / "out.png"}).out);

    // Picture files: JPEG and PNG kept (an upper-case extension counts), others converted to PNG,
    // unknown types, empty and missing files left out.
    ASSERT_EQ(0, qtest::Run({"cp", dir / "p.jpg", dir / "upper.JPEG"}).status);
    // The file named .gif holds PNG bytes, so its refusal shows that the type is taken from the
    // extension and not from the content.
    ASSERT_EQ(0, qtest::Run({"cp", dir / "p.png", dir / "p.gif"}).status);
    qtest::WriteFile(dir / "empty.png", "");
    struct File {
        const char* name;
        int result;
        // For p.bmp this is the codec of the converted bytes, PNG, and not that of the file. It is
        // compared on success only.
        int32_t codec;
    } files[] = {{"upper.JPEG", 0, LIMAGECODEC_JPEG}, {"p.png", 0, LIMAGECODEC_PNG}, {"p.bmp", 0, LIMAGECODEC_PNG},
                 {"p.gif", 2, -1}, {"empty.png", 2, -1}, {"missing.png", 2, -1}};
    for (const File& f : files) {
        LSizedArray<unsigned char> bytes;
        int32_t codec = -1;
        EXPECT_EQ(f.result, LDocxParser::LoadImageData(none, (dir / f.name).c_str(), bytes, codec)) << f.name;
        if (f.result == 0) {
            EXPECT_EQ(f.codec, codec) << f.name;
            // The converted bitmap has no file to be compared with, so its signature is checked;
            // for the files kept as they are the byte count is compared.
            if (f.codec == LIMAGECODEC_PNG && std::string(f.name) == "p.bmp") {
                EXPECT_EQ(0, std::memcmp(bytes.data, "\x89PNG", 4));
            }
            else
                EXPECT_EQ(qtest::ReadFile(dir / f.name).size(), bytes.count) << f.name;
        } else {
            // A failed load has to leave the array without data, so a caller cannot take leftovers
            // for a picture.
            EXPECT_EQ(nullptr, bytes.data) << f.name;
        }
    }

    // An element decodes by its file type, in any letter case; other types fail without a report.
    struct Case {
        const char* type;
        // The gif case carries valid PNG bytes, so it is the type name that makes it fail and not
        // the data.
        std::string file;
        int result;
    } cases[] = {{"JPG", "p.jpg", 0}, {"png", "p.png", 0}, {"Bmp", "p.bmp", 0}, {"gif", "p.png", 2}};
    for (const Case& c : cases) {
        LDocElementImage element;
        // snprintf keeps to the size of the fixed array and ends it with a zero.
        std::snprintf(element.fileType, sizeof element.fileType, "%s", c.type);
        std::string bytes = qtest::ReadFile(dir / c.file);
        // Has to come before the memcpy, which writes into the storage provided here.
        element.bytes.SetArrayCapacity(bytes.size());
        std::memcpy(element.bytes.data, bytes.data(), bytes.size());
        LImageBuffer image;
        Recorder errors;
        EXPECT_EQ(c.result, element.ConvertImageToImageBuffer(errors, image)) << c.type;
        if (c.result == 0) {
            EXPECT_EQ(7, image.GetWidthPixels()) << c.type;
            EXPECT_EQ(5, image.GetHeightPixels()) << c.type;
        } else {
            // An unsupported type is told by the result 2 alone, so a caller that wants a message
            // has to make its own.
            EXPECT_EQ("", errors.error);
        }
    }
}

}  // namespace
