// ctest-labels: doc acceptance
// The plain-text reader: line ends, byte-order marks, UTF-16 in both orders made by iconv and
// compared with iconv's own UTF-8, bytes kept as they are without a mark, stop requests, locks.
#include <llib/doc/ldocloaders.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// Stands in for a user who cancels: the loader puts its stop question to this object, so the
// number of "no" answers given first decides how far a load gets. One object serves one load, as
// the countdown is not reset.
class StopAt : public LProcessInterfaceVoid {
public:
    explicit StopAt(int calls) : left_(calls) {}
    // The count is compared before it is lowered. With 0 the first question already gets "stop";
    // with 1 the first gets "go on" (1 <= 0 is false) and the second "stop" (0 <= 0).
    bool IsToStop() override { return left_-- <= 0; }

private:
    // Questions still to be answered with "go on"; at zero or below the answer stays "stop".
    int left_;
};

// The element sequence as text: a text element is its text, a line break "|".
std::string Flat(const LDocument& doc)
{
    // An empty line has no text element of its own, so "a", an empty line and "b" come out as
    // "[a]||[b]", never with "[]" in between.
    std::string out;
    for (const LDocElement& e : doc.elements) {
        // The tag has to be checked before the cast, since data is taken for LDocElementDataText
        // on the strength of the tag alone.
        if (e.tag == DOCTAG_TEXT)
            out += "[" + std::string(static_cast<LDocElementDataText*>(e.data)->text.data) + "]";
        else if (e.tag == DOCTAG_LINE_BREAK)
            out += "|";
        else
            out += "?" + std::to_string(e.tag);
    }
    return out;
}

// Goes through a real file, as the loader takes a path. Each call has its own directory and
// document, so nothing carries over between cases. The bytes come as std::string because UTF-16
// text holds zero bytes.
std::string Load(const std::string& bytes, LProcessInterface* process = nullptr)
{
    qtest::TempDir dir;
    std::string path = dir / "t.txt";
    qtest::WriteFile(path, bytes);
    LDocument doc;
    LProcessInterfaceVoid none;
    // A load that is asked to stop must return true as well, since the stop test also comes
    // through here. A failure is recorded, yet the text of whatever was loaded is still returned.
    EXPECT_TRUE(LDocLoadText(path.c_str(), doc, process ? *process : none));
    return Flat(doc);
}

TEST(DocLoadText, LineRulesAndMarks)
{
    // Either order of CR and LF together is one line end, while two CRs are two. A line end at the
    // very end of the file opens no further line, so "a\n" gives no "|". The UTF-16 cases pass
    // their length because a plain literal would end at its first zero byte, and their mark is a
    // separate literal because a following "a" would be read as another hex digit.
    struct Case {
        std::string bytes, flat;
    } cases[] = {
        {"", ""},
        {"a\r\n\r\nb", "[a]||[b]"},
        {"a\n", "[a]"},
        {"a\n\rb", "[a]|[b]"},
        {"a\r\rb", "[a]||[b]"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBFx\ny", "[x]|[y]"},
        {"caf\xE9\r\n", "[caf\xC3\xA9]"},  // no UTF-8: Windows-1252
        {"+/v8-A", "[+/v8-A]"},        // the UTF-7 mark stays in the first line
        {std::string("\xFF\xFE" "a\0\n\0b\0", 8), "[a]|[b]"},
        {std::string("\xFE\xFF\0a\0\n\0b", 8), "[a]|[b]"},
        {std::string("\xFF\xFE" "a", 3), "[a]"},  // odd length
    };
    for (const Case& c : cases)
        EXPECT_EQ(Load(c.bytes), c.flat) << c.bytes;
}

TEST(DocLoadText, StopBeforeFirstLineKeepsNothingAndStillSucceeds)
{
    // The stop comes with the first question, before a line is kept.
    StopAt stopNow(0);
    EXPECT_EQ(Load("one\ntwo\n", &stopNow), "");
    // One "go on" lets the first line through together with its break; the second question ends
    // the load before "two", which leaves the break as the last element.
    StopAt stopLater(1);
    EXPECT_EQ(Load("one\ntwo\n", &stopLater), "[one]|");
}

TEST(DocLoadText, MissingOrExclusivelyLockedFileFails)
{
    qtest::TempDir dir;
    LDocument doc;
    LProcessInterfaceVoid none;
    EXPECT_FALSE(LDocLoadText((dir / "none.txt").c_str(), doc, none));
    std::string path = dir / "locked.txt";
    qtest::WriteFile(path, "x");
    // flock locks belong to the open file description, not to the process. The lock held through
    // this descriptor therefore also stands against the loader's own open in the same process.
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Opening still works while the lock is held, so the refusal below cannot come from the open
    // itself. Closing this descriptor leaves the lock in place, because it was taken on the other
    // description.
    int other = ::open(path.c_str(), O_RDONLY);  // a second description: flock conflicts
    ASSERT_GE(other, 0);
    ::close(other);
    EXPECT_FALSE(LDocLoadText(path.c_str(), doc, none));
    ::close(fd);
    // Closing the locking descriptor released the lock, so the same path now loads. The document
    // has been through two failed loads by then and must hold just the one line.
    EXPECT_TRUE(LDocLoadText(path.c_str(), doc, none));
    EXPECT_EQ(Flat(doc), "[x]");
}

TEST(DocLoadText, PdfIsNeverRead)
{
    LDocument doc;
    // Filled beforehand so that a loader that writes or empties the buffer would be noticed.
    char error[260] = "kept";
    LProcessInterfaceVoid none;
    EXPECT_FALSE(LDocLoadPDF("/nonexistent.pdf", doc, error, none, nullptr));
    EXPECT_STREQ(error, "kept");
}

// Files without a mark in the encodings met in practice read as python3 decodes them.
TEST(DocLoadText, EncodingsWithoutAMarkAreFoundAndConverted)
{
    if (!qtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 missing";
    struct Case {
        const char* encoding;  // python3's codec name
        const char* text;      // UTF-8
    } cases[] = {
        {"latin-1", "Gr\xC3\xB6\xC3\x9F" "e aus K\xC3\xB6ln, \xC2\xBD \xC2\xA9 d\xC3\xA9j\xC3\xA0 vu"},
        {"cp1252", "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 5 \xE2\x82\xAC, na\xC3\xAFve \xE2\x80\xA6"},
        {"utf-16-le", "Hello, world\nsecond line \xC3\xA9t\xC3\xA9"},
        {"utf-16-be", "Big endian text"},
        {"utf-8", "Gr\xC3\xBC\xC3\x9F" "e \xD0\xBC\xD0\xB8\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"utf-32", "UTF-32 with its mark \xF0\x9F\x98\x80"},
        // Without a mark, the character set is told by the text's bytes.
        {"euc-jp", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\xE3\x81\x93\xE3\x82\x8C\xE3\x81\xAF\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x80\x81\xE6\x96\x87\xE5\xAD\x97\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x89\xE3\x82\x92\xE5\x88\xA4\xE5\xAE\x9A\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE3\x81\xAE\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xAF\xE6\x99\xB4\xE3\x82\x8C\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"},
        {"shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\xE3\x81\x93\xE3\x82\x8C\xE3\x81\xAF\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x80\x81\xE6\x96\x87\xE5\xAD\x97\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x89\xE3\x82\x92\xE5\x88\xA4\xE5\xAE\x9A\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE3\x81\xAE\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xAF\xE6\x99\xB4\xE3\x82\x8C\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"},
        {"gb2312", "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE6\x96\x87\xE6\x9C\xAC\xE3\x80\x82\xE8\xBF\x99\xE6\x98\xAF\xE4\xB8\x80\xE4\xB8\xAA\xE6\xB5\x8B\xE8\xAF\x95\xE5\x8F\xA5\xE5\xAD\x90\xEF\xBC\x8C\xE7\x94\xA8\xE4\xBA\x8E\xE6\xA3\x80\xE6\xB5\x8B\xE5\xAD\x97\xE7\xAC\xA6\xE7\xBC\x96\xE7\xA0\x81\xE3\x80\x82\xE5\x8C\x97\xE4\xBA\xAC\xE4\xBB\x8A\xE5\xA4\xA9\xE5\xA4\xA9\xE6\xB0\x94\xE5\xBE\x88\xE5\xA5\xBD\xE3\x80\x82"},
        {"big5", "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE6\x96\x87\xE5\xAD\x97\xE3\x80\x82\xE9\x80\x99\xE6\x98\xAF\xE4\xB8\x80\xE5\x80\x8B\xE6\xB8\xAC\xE8\xA9\xA6\xE5\x8F\xA5\xE5\xAD\x90\xEF\xBC\x8C\xE7\x94\xA8\xE6\x96\xBC\xE6\xAA\xA2\xE6\xB8\xAC\xE5\xAD\x97\xE5\x85\x83\xE7\xB7\xA8\xE7\xA2\xBC\xE3\x80\x82\xE5\x8F\xB0\xE5\x8C\x97\xE4\xBB\x8A\xE5\xA4\xA9\xE5\xA4\xA9\xE6\xB0\xA3\xE5\xBE\x88\xE5\xA5\xBD\xE3\x80\x82"},
        {"euc-kr", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4. \xEC\x9D\xB4\xEA\xB2\x83\xEC\x9D\x80 \xEB\xAC\xB8\xEC\x9E\x90 \xEC\x9D\xB8\xEC\xBD\x94\xEB\x94\xA9\xEC\x9D\x84 \xEA\xB0\x90\xEC\xA7\x80\xED\x95\x98\xEA\xB8\xB0 \xEC\x9C\x84\xED\x95\x9C \xED\x85\x8C\xEC\x8A\xA4\xED\x8A\xB8 \xEB\xAC\xB8\xEC\x9E\xA5\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4. \xEC\x84\x9C\xEC\x9A\xB8\xEC\x9D\x98 \xEB\x82\xA0\xEC\x94\xA8\xEB\x8A\x94 \xEB\xA7\x91\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4."},
        {"koi8-r", "\xD0\xAD\xD1\x82\xD0\xBE \xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82. \xD0\xAD\xD1\x82\xD0\xBE \xD1\x82\xD0\xB5\xD1\x81\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xB5 \xD0\xBF\xD1\x80\xD0\xB5\xD0\xB4\xD0\xBB\xD0\xBE\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 \xD0\xB4\xD0\xBB\xD1\x8F \xD0\xBE\xD0\xBF\xD1\x80\xD0\xB5\xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F \xD0\xBA\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x80\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB8 \xD1\x81\xD0\xB8\xD0\xBC\xD0\xB2\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2. \xD0\x9F\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB4\xD0\xB0 \xD0\xB2 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB5 \xD1\x85\xD0\xBE\xD1\x80\xD0\xBE\xD1\x88\xD0\xB0\xD1\x8F."},
        {"cp1251", "\xD0\xAD\xD1\x82\xD0\xBE \xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82. \xD0\xAD\xD1\x82\xD0\xBE \xD1\x82\xD0\xB5\xD1\x81\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xB5 \xD0\xBF\xD1\x80\xD0\xB5\xD0\xB4\xD0\xBB\xD0\xBE\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 \xD0\xB4\xD0\xBB\xD1\x8F \xD0\xBE\xD0\xBF\xD1\x80\xD0\xB5\xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F \xD0\xBA\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x80\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB8 \xD1\x81\xD0\xB8\xD0\xBC\xD0\xB2\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2. \xD0\x9F\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB4\xD0\xB0 \xD0\xB2 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB5 \xD1\x85\xD0\xBE\xD1\x80\xD0\xBE\xD1\x88\xD0\xB0\xD1\x8F."},
    };
    qtest::TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir / "enc.txt";
        // Python takes the UTF-8 text on standard input and writes it in the wanted encoding. With
        // -c the script's own arguments start at argv[1], here the codec, followed by the path.
        qtest::RunResult r = qtest::Run(
            {"python3", "-c", "import sys\nopen(sys.argv[2],'wb').write(sys.stdin.buffer.read().decode().encode(sys.argv[1]))",
             c.encoding, path},
            c.text);
        // Ends the test at once, since the path is shared by all cases and could still hold the
        // previous case's bytes.
        ASSERT_EQ(r.status, 0) << r.err;
        // Builds the form Flat gives: each newline closes one bracket and opens the next, and the
        // outer pair is added in the comparison. "a\nb" becomes "[a]|[b]". This fits only texts
        // without empty lines or a final newline, for which Flat writes no brackets.
        std::string expected;
        for (const char* p = c.text; *p; ++p)
            expected += *p == '\n' ? std::string("]|[") : std::string(1, *p);
        std::string bytes = qtest::ReadFile(path);
        EXPECT_EQ(Load(bytes), "[" + expected + "]") << c.encoding;
    }
}

// Text in several scripts encoded by iconv: each file reads back as iconv's UTF-8 with the lines cut.
TEST(DocLoadText, Utf16FilesMadeByIconvMatchIconvsUtf8)
{
    if (!qtest::HaveProgram("iconv") || !qtest::HaveProgram("python3"))
        GTEST_SKIP() << "iconv or python3 missing";
    // Mixes CR LF with LF, has an empty line and no final line end, and the emoji needs a
    // surrogate pair in UTF-16.
    const std::string text = "Grüße, мир\r\n日本語 😀\n\nend";
    qtest::TempDir dir;
    struct Case {
        const char* encoding;
        // Put in front by the test, because iconv writes no mark when the byte order is part of
        // the encoding's name. The last case stays without one.
        std::string mark;
    } cases[] = {{"UTF-16LE", "\xFF\xFE"}, {"UTF-16BE", "\xFE\xFF"}, {"UTF-8", "\xEF\xBB\xBF"}, {"UTF-8", ""}};
    for (const Case& c : cases) {
        std::string src = dir / "src.txt";
        qtest::WriteFile(src, text);
        qtest::RunResult r = qtest::Run({"iconv", "-f", "UTF-8", "-t", c.encoding, src});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string path = dir / "enc.txt";
        qtest::WriteFile(path, c.mark + r.out);
        // python3 decodes the same file on its own and cuts it by the same line rules.
        qtest::RunResult py = qtest::Run(
            {"python3", "-c",
             "import sys,re\n"
             "b=open(sys.argv[1],'rb').read()\n"
             "t=b[2:].decode('utf-16-be') if b[:2]==b'\\xfe\\xff' else b[2:].decode('utf-16-le') if "
             "b[:2]==b'\\xff\\xfe' else b[3:].decode() if b[:3]==b'\\xef\\xbb\\xbf' else b.decode()\n"
             "lines=re.split(r'\\r\\n|\\n\\r|\\r|\\n',t)\n"
             "if lines and lines[-1]=='': lines.pop()\n"
             "sys.stdout.write('|'.join('['+l+']' if l else '' for l in lines))\n",
             path});
        ASSERT_EQ(py.status, 0) << py.err;
        LDocument doc;
        LProcessInterfaceVoid none;
        ASSERT_TRUE(LDocLoadText(path.c_str(), doc, none));
        EXPECT_EQ(Flat(doc), py.out) << c.encoding;
        // One literal for all four cases: neither the encoding nor the mark may leave a trace in
        // the text. It also holds the Python script itself to the intended line rules.
        EXPECT_EQ(Flat(doc), "[Grüße, мир]|[日本語 😀]||[end]");
    }
}

}  // namespace
