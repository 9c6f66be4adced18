// ctest-labels: app doc acceptance
// ctest-links: quelor_app
// Loading text to speak and the speech window's stored format, without a display: documents made by
// pandoc (DOCX, HTML, RTF) and LibreOffice (Word 97-2003) give the words that pandoc -t plain,
// unrtf --text and catdoc give; extensions in any letter case and ".htm" are read, a PDF gives its
// message, anything else reports that there is no readable text; the 100-word chunks of the
// speech thread; the WAV format record is 0600, read back by python3, and refused when any field
// is out of range.
#include <gtest/gtest.h>

#include <llib/core/lprocess.h>

#include <speech/ttsloadtext.h>
#include <speech/ttsoptions.h>
#include <speech/ttsthread.h>

#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// Collects what the loader reports.
class Recorder : public LProcessInterfaceVoid {
public:
    // The answer is fixed before the run starts, so a stop request is in force from the first poll
    // onward rather than arriving midway.
    bool IsToStop() override { return stop; }
    // Messages are kept in the order they come, so a test can check how many there were as well as
    // their wording.
    void SetError(const char* text) override { errors.push_back(text); }
    bool stop = false;
    std::vector<std::string> errors;
};

// Owns copies of everything, because the recorder and the text buffer that Load uses are gone once
// it returns.
struct Loaded {
    LProcessResult result;
    std::string text;
    std::vector<std::string> errors;
};

Loaded Load(const std::string& path, bool stop = false)
{
    LStringLongTemplate<char> text;
    // A known starting value lets a test tell text the loader left alone from text it set to
    // empty.
    text = "unchanged";
    // Holds bare pointers to the path and the buffer, so both have to outlive the call to Process.
    LoadTextData data{path.c_str(), &text};
    Recorder work;
    work.stop = stop;
    Loaded out;
    out.result = Process(work, data);
    // Copies by length, so a zero byte inside the text would show up in a comparison instead of
    // cutting it short.
    out.text.assign(text.c_str(), text.Length());
    out.errors = work.errors;
    return out;
}

// The words of a text: blanks of every kind folded, list bullets and unrtf's notes left out.
std::string Words(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        // Calling rfind with position 0 tests for a prefix without searching the rest of the line.
        if (line.rfind("###", 0) == 0 || line.rfind("-----------------", 0) == 0) continue;
        std::istringstream words(line);
        std::string w;
        while (words >> w) {
            // Drops a dash or star only when it stands alone; a hyphen inside a word stays.
            if (w == "-" || w == "*") continue;
            if (!out.empty()) out += ' ';
            out += w;
        }
    }
    return out;
}

// The accented letters are spelled as UTF-8 bytes. A hex escape swallows any hex digits that
// follow it, so the character after each one must not be a digit or a letter from a to f; here a
// comma and a "v" end them.
const char kMarkdown[] =
    "# Title here\n\nFirst paragraph with *some* words and **bold** text.\n\n"
    "Second paragraph: caf\xC3\xA9, na\xC3\xAFve and more.\n\n- item one\n- item two\n";
// Has no accents and no list, so the comparisons with unrtf and catdoc don't depend on how those
// tools print them.
const char kAsciiMarkdown[] =
    "# Title here\n\nFirst paragraph with *some* words and **bold** text.\n\nSecond paragraph, plain words.\n";

class Loader : public ::testing::Test {
protected:
    // Pandoc picks the output format from the extension of the name. Each call overwrites the same
    // in.md, and the path is returned even if the conversion failed, since an ASSERT can't be used
    // in a function that returns a value.
    std::string Pandoc(const std::string& markdown, const std::string& name, bool standalone)
    {
        const std::string md = dir / "in.md";
        qtest::WriteFile(md, markdown);
        std::vector<std::string> argv{"pandoc", md, "-o", dir / name};
        // RTF needs this: without -s pandoc writes a fragment that lacks the RTF header.
        if (standalone) argv.push_back("-s");
        EXPECT_EQ(qtest::Run(argv).status, 0);
        return dir / name;
    }
    qtest::ScopedHome home;
    qtest::TempDir dir;
};

TEST_F(Loader, DocumentsGiveTheWordsOfTheOutsideTools)
{
    if (!qtest::HaveProgram("pandoc")) GTEST_SKIP() << "pandoc is not installed";
    struct Case {
        const char* name;
        const char* markdown;
        bool standalone;
    };
    for (const Case& c : {Case{"a.docx", kMarkdown, false}, Case{"b.html", kMarkdown, false},
                          Case{"c.htm", kMarkdown, false}, Case{"D.DOCX", kMarkdown, false}}) {
        const std::string path = Pandoc(c.markdown, c.name, c.standalone);
        const Loaded got = Load(path);
        EXPECT_EQ(got.result, LProcessResultDone) << c.name;
        EXPECT_TRUE(got.errors.empty()) << c.name;
        // The input format is named outright: "htm" matches b.html and c.htm, and the other names
        // are read as docx. The match is case-sensitive, so an upper-case HTML name added to the
        // list would be taken for docx.
        const std::string reference =
            qtest::Run({"pandoc", path, "-f", std::strstr(c.name, "htm") ? "html" : "docx", "-t", "plain", "--wrap=none"})
                .out;
        EXPECT_EQ(Words(got.text), Words(reference)) << c.name;
        // Checks the raw bytes as well, because two empty or equally damaged texts would pass the
        // word comparison.
        EXPECT_NE(got.text.find("caf\xC3\xA9"), std::string::npos) << c.name;
    }
    if (qtest::HaveProgram("unrtf")) {
        const std::string rtf = Pandoc(kAsciiMarkdown, "e.rtf", true);
        const Loaded got = Load(rtf);
        EXPECT_EQ(got.result, LProcessResultDone);
        EXPECT_EQ(Words(got.text), Words(qtest::Run({"unrtf", "--text", rtf}).out));
    }
}

TEST_F(Loader, WordDocumentFromLibreOfficeGivesCatdocsWords)
{
    if (!qtest::HaveProgram("pandoc") || !qtest::HaveProgram("soffice") || !qtest::HaveProgram("catdoc"))
        GTEST_SKIP() << "pandoc, LibreOffice or catdoc is missing";
    const std::string docx = Pandoc(kAsciiMarkdown, "w.docx", false);
    const qtest::RunResult converted =
        qtest::Run({"soffice", "-env:UserInstallation=file://" + home.path() + "/lo", "--headless", "--convert-to",
                    "doc", "--outdir", dir.path(), docx});
    ASSERT_EQ(converted.status, 0) << converted.err;
    const std::string doc = dir / "w.doc";
    const Loaded got = Load(doc);
    EXPECT_EQ(got.result, LProcessResultDone);
    EXPECT_EQ(Words(got.text), Words(qtest::Run({"catdoc", doc}).out));
    // Two empty texts would satisfy the comparison above.
    EXPECT_FALSE(got.text.empty());
}

TEST_F(Loader, ExtensionsReadersAndMessages)
{
    qtest::WriteFile(dir / "upper.TXT", "Hello there\nsecond line");
    qtest::WriteFile(dir / "breaks.txt", "\n\n\r\n");
    qtest::WriteFile(dir / "empty.rtf", "");
    qtest::WriteFile(dir / "paper.pdf", "%PDF-1.4\n");
    qtest::WriteFile(dir / "notes.xyz", "words that nobody reads");
    qtest::WriteFile(dir / "page.HTM", "<html><body><p>Hello <b>web</b> page</p></body></html>");
    // Kept in a named string because the table below stores a pointer into it.
    const std::string noText =
        "This document contains no readable text.  It may be improperly formatted, empty, or contain only images.";
    // The result and the error are separate: notes.xyz ends as done with empty text and still
    // reports a message, while empty.rtf gives the same result and text with none.
    struct Case {
        const char* name;
        LProcessResult result;
        const char* text;  // null: unchanged
        const char* error;  // null: none
    } cases[] = {
        {"upper.TXT", LProcessResultDone, "Hello there\nsecond line", nullptr},
        {"breaks.txt", LProcessResultDone, "\n\n", nullptr},
        {"empty.rtf", LProcessResultDone, "", nullptr},
        {"page.HTM", LProcessResultDone, nullptr, nullptr},
        {"paper.pdf", LProcessResultFailed, "unchanged", "This PDF file is in a format that cannot be read by Quelor."},
        {"notes.xyz", LProcessResultDone, "", noText.c_str()},
        {"missing.txt", LProcessResultFailed, "unchanged", "Error! Could not load file into memory."},
        {"missing.docx", LProcessResultFailed, "unchanged", "Error! Could not load file into memory."},
    };
    for (const Case& c : cases) {
        const Loaded got = Load(dir / c.name);
        EXPECT_EQ(got.result, c.result) << c.name;
        // A null text skips the comparison; page.HTM has its words checked after the loop instead.
        if (c.text) { EXPECT_EQ(got.text, c.text) << c.name; }
        if (c.error) {
            // Must be an ASSERT, since the next line indexes the list; a mismatch ends the whole
            // test, later rows included.
            ASSERT_EQ(got.errors.size(), 1u) << c.name;
            EXPECT_EQ(got.errors[0], c.error) << c.name;
        } else {
            EXPECT_TRUE(got.errors.empty()) << c.name << ": " << (got.errors.empty() ? "" : got.errors[0]);
        }
    }
    EXPECT_EQ(Words(Load(dir / "page.HTM").text), "Hello web page");
    // A stop request before the text is flattened leaves the text unchanged.
    const Loaded stopped = Load(dir / "upper.TXT", true);
    EXPECT_EQ(stopped.result, LProcessResultStopped);
    EXPECT_EQ(stopped.text, "unchanged");
    // The kinds the open panel offers; PDF, which would only be refused, is not among them.
    const struct {
        const char* ext;
        bool offered;
    } kinds[] = {{"*.txt", true},  {"*.rtf", true},  {"*.htm", true}, {"*.html", true},
                 {"*.doc", true},  {"*.docx", true}, {"*.pdf", false}, {"PDF", false}};
    for (const auto& k : kinds) {
        bool found = false;
        // The filter is a run of zero-terminated strings closed by an empty one, so each step
        // jumps past a string and its terminator. The search is case-sensitive, which is why PDF
        // is looked for both as a pattern and as a label.
        for (const char* p = kVTTSLoadTextFilter; *p; p += std::strlen(p) + 1) found |= std::strstr(p, k.ext) != nullptr;
        EXPECT_EQ(found, k.offered) << k.ext;
    }
}

// Numbered words make a misplaced cut visible: 3 gives "w1 w2 w3", with no space at the end.
std::string WordsText(int count)
{
    std::string out;
    for (int i = 1; i <= count; ++i) out += (i > 1 ? " w" : "w") + std::to_string(i);
    return out;
}

TEST(SpeechChunks, HundredWordsAChunk)
{
    // Each row: the text, then the chunks the thread cuts from it.
    struct Case {
        std::string text;
        std::vector<std::string> chunks;
    };
    const std::string hundred = WordsText(100);
    const std::string two = WordsText(200);
    const std::vector<Case> cases = {
        {"nospacesatall", {"nospacesatall"}},
        {hundred, {hundred}},
        {WordsText(101), {hundred, "w101"}},
        {two, {hundred, two.substr(hundred.size() + 1)}},
        {"a", {"a"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> chunks;
        // The step skips the space after a chunk. With 200 words the first chunk is 391
        // characters, so the next starts at 392; it is 499 long, and the index ends at 892, one
        // past the size of 891. The condition therefore has to be "less than", not "not equal".
        for (size_t index = 0; index < c.text.size();) {
            const size_t j = VTTSChunkLength(c.text.c_str(), c.text.size(), index, 100);
            chunks.push_back(c.text.substr(index, j));
            index += j + 1;
        }
        EXPECT_EQ(chunks, c.chunks) << c.text.substr(0, 40);
    }
    // An index at the very end leaves nothing to cut.
    EXPECT_EQ(VTTSChunkLength("abc", 3, 3, 100), 0u);
}

class WaveRecord : public ::testing::Test {
protected:
    qtest::ScopedHome home;
};

TEST_F(WaveRecord, WrittenPrivatelyAndCheckedWhenRead)
{
    // The fields set here agree with each other: 1 channel of 24 bits is 3 bytes a block, and
    // 22050 blocks a second make 66150 bytes. They also differ from the default's 2 channels and
    // 44100, so a read that did nothing would be noticed.
    LWaveFileFormat f = VTTSDefaultWaveFormat();
    f.nChannels = 1;
    f.nBlockAlign = 3;
    f.wBitsPerSample = 24;
    f.nSamplesPerSec = 22050;
    f.nAvgBytesPerSec = 66150;
    ASSERT_TRUE(VTTSWriteWaveFormat(f));
    const std::string path = VTTSWaveFormatPath();
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 1028);
    // An outside reader fixes the byte layout: little-endian without padding, 2+2+4+4+2+2+2 = 18
    // bytes at the front of the record.
    const std::string fields =
        qtest::Run({"python3", "-c",
                    "import struct,sys; d=open(sys.argv[1],'rb').read(); print(*struct.unpack('<HHIIHHH', d[:18]))",
                    path})
            .out;
    EXPECT_EQ(fields, "1 1 22050 66150 3 24 0\n");
    LWaveFileFormat back = VTTSDefaultWaveFormat();
    ASSERT_TRUE(VTTSReadWaveFormat(back));
    EXPECT_EQ(back.nChannels, 1);
    EXPECT_EQ(back.wBitsPerSample, 24);
    EXPECT_EQ(back.nSamplesPerSec, 22050u);

    // Records with one field out of range are refused and change nothing.
    struct Bad {
        const char* what;
        // Byte position in the record: tag 0, channels 2, rate 4, bytes per second 8, block align
        // 12, bits 14, extra size 16.
        int offset;
        int bytes;
        uint32_t value;
    } bad[] = {
        {"tag", 0, 2, 0x55},        {"channels 0", 2, 2, 0},   {"channels 9", 2, 2, 9},
        {"bits 12", 14, 2, 12},     {"block align", 12, 2, 7}, {"extra size", 16, 2, 1007},
        {"rate 0", 4, 4, 0},
    };
    unsigned char good[1028] = {};
    const std::string bytes = qtest::ReadFile(path);
    // The copy below reads 1028 bytes, so a shorter file has to end the test here.
    ASSERT_EQ(bytes.size(), 1028u);
    std::memcpy(good, bytes.data(), 1028);
    LWaveFileFormat parsed;
    // The unaltered record must parse, so that each refusal below can be put down to the one field
    // changed.
    EXPECT_TRUE(VTTSParseWaveRecord(good, sizeof good, parsed));
    EXPECT_FALSE(VTTSParseWaveRecord(good, 1027, parsed));
    for (const Bad& b : bad) {
        unsigned char record[1028];
        std::memcpy(record, good, sizeof record);
        // Writes the low byte first, as the record stores it: 1007 is 0x03EF and becomes EF 03 at
        // offsets 16 and 17.
        for (int i = 0; i < b.bytes; ++i) record[b.offset + i] = uint8_t(b.value >> (8 * i));
        LWaveFileFormat untouched = VTTSDefaultWaveFormat();
        EXPECT_FALSE(VTTSParseWaveRecord(record, sizeof record, untouched)) << b.what;
        // The good record has 1 channel and the default 2, so a 2 here shows that nothing was
        // copied before the refusal.
        EXPECT_EQ(untouched.nChannels, 2) << b.what;
    }
    // A short file on disk is refused too.
    qtest::WriteFile(path, bytes.substr(0, 100));
    LWaveFileFormat kept = VTTSDefaultWaveFormat();
    EXPECT_FALSE(VTTSReadWaveFormat(kept));
    // The 100 bytes left still hold all 18 bytes of valid fields, so the refusal comes from the
    // size; the rate stays at the default instead of becoming 22050.
    EXPECT_EQ(kept.nSamplesPerSec, 44100u);
}

}  // namespace
