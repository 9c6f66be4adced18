// ctest-labels: core acceptance
// ctest-links: quelor_helperlib
// The file-stream additions the helper's library uses: text reads of a given size, whole-string
// and CR LF writes, formatted writes, reading under a process interface, and whole-file loading
// without a lock. What is written is read back by python3; what is read was written by python3.
#include "hfiles.h"

#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>
#include <llib/core/ltextload.h>

#include <gtest/gtest.h>
#include <testsupport.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string Python(const std::string& script, const std::string& input = std::string())
{
    qtest::RunResult r = qtest::Run({"python3", "-c", script}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// A descriptor opened on a path for the life of the object.
struct Fd {
    Fd(const std::string& path, int flags) : fd(open(path.c_str(), flags | O_CLOEXEC, 0600)) {}
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
    int fd;
};

// Counts stop questions and progress reports; asks to stop at question `stopAt` (0: never).
class Recorder : public LProcessInterfaceVoid {
public:
    explicit Recorder(int stopAt = 0) : stopAt_(stopAt) {}
    bool IsToStop() override { return stopAt_ > 0 && ++asked_ >= stopAt_; }
    void SetProgress(double fraction) override { progress.push_back(fraction); }
    std::vector<double> progress;

private:
    int stopAt_;
    int asked_ = 0;
};

// A text with a character above U+FFFF (four bytes), one of three and one of two.
const std::string kMixed = "A\xF0\x9F\x8E\xA4 \xE2\x82\xAC\xC3\xA9";

TEST(HelperStreams, WritesReadBackByPython)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    qtest::TempDir dir;
    std::string path = dir / "out.txt";
    {
        Fd f(path, O_WRONLY | O_CREAT | O_TRUNC);
        LWriteFileRef file(f.fd);
        EXPECT_TRUE(file.WriteLineCRLF(kMixed.c_str()));
        EXPECT_TRUE(file.WriteLineCRLF(""));
        // The whole string, its zero byte too.
        LStringLongTemplate<char> withZero;
        withZero.Append("x");
        withZero.Append('\0');
        withZero.Append("y");
        EXPECT_EQ(withZero.len, 3u);
        EXPECT_TRUE(file.WriteString(withZero));
        EXPECT_EQ(fprintf(file, "|%d|%s|%5.2f|", 42, "\xF0\x9F\x8E\xA4", 3.14159), 15);
        // Longer than the first room the formatter takes.
        std::string longText(1000, 'z');
        EXPECT_EQ(fprintf(file, "%s!", longText.c_str()), 1001);
    }
    std::string out = Python("import sys\n"
                             "b = open(sys.stdin.read(), 'rb').read()\n"
                             "t = b.decode('utf-8')\n"
                             "lines = t.split('\\r\\n')\n"
                             "print(len(lines), [hex(ord(c)) for c in lines[0]], repr(lines[1]))\n"
                             "print(ascii(lines[2][:3]), ascii(lines[2][3:15]), len(lines[2]) - 15)\n",
                             path);
    EXPECT_EQ(out,
              "3 ['0x41', '0x1f3a4', '0x20', '0x20ac', '0xe9'] ''\n"
              "'x\\x00y' '|42|\\U0001f3a4| 3.14|' 1001\n");
}

TEST(HelperStreams, NoFileWritesOnlyNothing)
{
    LWriteFileRef none;
    LStringLongTemplate<char> empty, text;
    text.Append("a");
    EXPECT_TRUE(none.WriteString(empty));
    EXPECT_FALSE(none.WriteString(text));
    EXPECT_FALSE(none.WriteLineCRLF(""));
    EXPECT_EQ(fprintf(none, "%s", ""), 0);
    EXPECT_EQ(fprintf(none, "%d", 7), -1);  // a failed write is not reported as written
}

TEST(HelperStreams, FormattedWriteToAFullDeviceFails)
{
    Fd full("/dev/full", O_WRONLY);
    if (full.fd < 0)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(fprintf(LWriteFileRef(full.fd), "%s", "text"), -1);
    EXPECT_FALSE(LWriteFileRef(full.fd).WriteLineCRLF("text"));
}

TEST(HelperStreams, SizedReadsKeepTheBytesAsTheyCame)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    qtest::TempDir dir;
    std::string path = dir / "in.txt";
    // python3 writes a four-byte character and a lone continuation byte (a bad byte).
    Python("import sys\n"
           "open(sys.stdin.read(), 'wb').write('ab\\U0001f3a4c'.encode() + b'\\x80d')\n",
           path);
    Fd f(path, O_RDONLY);
    LReadFileRef file(f.fd);
    // Pieces of 3 bytes: the first ends inside the four-byte character, the next begins inside it.
    // Joined, they give the file back unchanged; each piece is terminated after its bytes.
    std::string joined;
    char piece[4];
    std::vector<size_t> counts;
    for (size_t n; (n = file.ReadStringUTF8(piece, 3)) > 0;) {
        EXPECT_EQ(piece[n], 0);
        counts.push_back(n);
        joined.append(piece, n);
    }
    EXPECT_EQ(counts, (std::vector<size_t>{3, 3, 3}));
    EXPECT_EQ(joined, std::string("ab\xF0\x9F\x8E\xA4" "c\x80" "d"));
    EXPECT_STREQ(piece, "");  // at the end: the empty text
    LReadFileRef none;
    char buffer[8] = "junk";
    EXPECT_EQ(none.ReadStringUTF8(buffer, 4), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST(HelperStreams, ProcessReadInPiecesWithStopAndShortFile)
{
    qtest::TempDir dir;
    std::string path = dir / "data.bin";
    std::string data(25000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    qtest::WriteFile(path, data);

    struct Case {
        const char* what;
        size_t size;
        int stopAt;
        LProcessResult result;
        std::vector<double> progress;
    };
    const Case cases[] = {
        {"whole file in three pieces", 25000, 0, LProcessResultDone, {10240 / 25000.0, 20480 / 25000.0, 1.0}},
        {"stopped before the second piece", 25000, 2, LProcessResultStopped, {10240 / 25000.0}},
        {"stopped before anything", 25000, 1, LProcessResultStopped, {}},
        {"more than the file holds", 30000, 0, LProcessResultFailed, {10240 / 30000.0, 20480 / 30000.0}},
        {"nothing asked", 0, 0, LProcessResultDone, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fd f(path, O_RDONLY);
        LReadFileRef file(f.fd);
        std::vector<char> buffer(c.size + 1);
        Recorder job(c.stopAt);
        EXPECT_EQ(LProcessFileRead(job, file, buffer.data(), c.size), c.result);
        ASSERT_EQ(job.progress.size(), c.progress.size());
        for (size_t i = 0; i < c.progress.size(); ++i)
            EXPECT_DOUBLE_EQ(job.progress[i], c.progress[i]);
        if (c.result == LProcessResultDone) {
            EXPECT_EQ(std::string(buffer.data(), c.size), data.substr(0, c.size));
        }
    }
    LReadFileRef none;
    char b[4];
    LProcessInterfaceVoid job;
    EXPECT_EQ(LProcessFileRead(job, none, b, 4), LProcessResultFailed);
}

TEST(HelperStreams, SharedTextLoadsWhileAnotherHoldsTheLock)
{
    qtest::TempDir dir;
    std::string path = dir / "shared.txt";
    qtest::WriteFile(path, kMixed + std::string(1, '\0') + "tail");
    // Another holder's exclusive lock: the locked load gives up, the shared one reads.
    Fd holder(path, O_RDONLY);
    ASSERT_EQ(flock(holder.fd, LOCK_EX), 0);
    LStringLongTemplate<char> text;
    EXPECT_TRUE(LLoadSharedText(path.c_str(), text));
    EXPECT_EQ(std::string(text.c_str(), size_t(text.len)), kMixed + std::string(1, '\0') + "tail");
    LStringLongTemplate<char> viaHelper;
    EXPECT_TRUE(LLoadSharedTextAsUTF8(path.c_str(), viaHelper));
    EXPECT_EQ(viaHelper.len, text.len);
}

TEST(HelperStreams, SharedTextRefusesWhatIsNoFileAndKeepsTheOldText)
{
    qtest::TempDir dir;
    std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing", dir / "missing"},
        {"a folder", dir.path()},
        {"a pipe nobody writes (must not wait)", fifo},
        {"a device", "/dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LStringLongTemplate<char> text;
        text.Append("kept");
        EXPECT_FALSE(LLoadSharedText(c.path.c_str(), text));
        EXPECT_STREQ(text.c_str(), "kept");
    }
    LStringLongTemplate<char> text;
    EXPECT_FALSE(LLoadSharedText(nullptr, text));
    // An empty file loads as the empty text.
    qtest::WriteFile(dir / "empty", "");
    EXPECT_TRUE(LLoadSharedText((dir / "empty").c_str(), text));
    EXPECT_EQ(text.len, 0u);
}

}  // namespace
