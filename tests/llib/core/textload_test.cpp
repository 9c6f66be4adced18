// ctest-labels: core acceptance
#include <llib/core/ltextload.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "testsupport.h"

// A stand-in for read() that, while switched on, delivers at most a few bytes per call and fails
// every other call with EINTR, as reads from slow or special files and reads interrupted by signals
// do. The library is linked statically into this program, so its calls come here.
namespace {
std::atomic<size_t> gReadChunk{0};
std::atomic<int> gReadCalls{0};
}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t n)
{
    const size_t chunk = gReadChunk.load();
    if (chunk > 0) {
        if (gReadCalls.fetch_add(1) % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        if (n > chunk) n = chunk;
    }
    return syscall(SYS_read, fd, buffer, n);
}

namespace {

std::string Loaded(const LStringLongTemplate<char>& s)
{
    return std::string(s.c_str(), size_t(s.len));
}

TEST(TextLoad, ByteOrderMarksDecideTheEncoding)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"UTF-16 big-endian", std::string("\xFE\xFF\x00\x41", 4), "A"},
        {"UTF-16 little-endian mark only", "\xFF\xFE", ""},
        {"UTF-8 mark", "\xEF\xBB\xBF\x41", "A"},
        {"UTF-8 mark only", "\xEF\xBB\xBF", ""},
        {"little-endian, odd last byte dropped", std::string("\xFF\xFE\x41\x00\x42", 5), "A"},
        {"big-endian, odd last byte dropped", std::string("\xFE\xFF\x00\x41\x00", 5), "A"},
        {"little-endian pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE\x0D\x00\x0A\x00", 10), "\xF0\x9F\x98\x80\r\n"},
        {"unpaired surrogate", std::string("\xFF\xFE\x00\xD8\x41\x00", 6), "\xEF\xBF\xBD" "A"},
        {"a 0 unit ends the text", std::string("\xFF\xFE\x41\x00\x00\x00\x42\x00", 8), "A"},
        {"one byte", "\xFF", "\xFF"},
        {"too short for the UTF-8 mark", "\xEF\xBB", "\xEF\xBB"},
        {"plain", "plain\r\ntext", "plain\r\ntext"},
        {"not validated", "\xC0\x80 kept", "\xC0\x80 kept"},
        {"empty", "", ""},
    };
    qtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "text";
        qtest::WriteFile(path, c.bytes);
        LStringLongTemplate<char> out("previous");
        ASSERT_TRUE(LLoadTextAutoChar(path.c_str(), out));
        EXPECT_EQ(Loaded(out), c.text);
        EXPECT_EQ(out.data[out.len], 0);
    }
}

// python3 writes the same text in each encoding with its mark; every file loads as the UTF-8 text.
TEST(TextLoad, FilesWrittenByPythonLoadAsUTF8)
{
    qtest::TempDir dir;
    const char* code =
        "import codecs, sys\n"
        "d = sys.argv[1]\n"
        "s = 'Grüße, 日本語 \\U0001F600 \\U0010FFFF\\r\\nline two\\n' * 50\n"
        "open(d + '/le', 'wb').write(s.encode('utf-16'))\n"
        "open(d + '/be', 'wb').write(codecs.BOM_UTF16_BE + s.encode('utf-16-be'))\n"
        "open(d + '/sig', 'wb').write(s.encode('utf-8-sig'))\n"
        "open(d + '/plain', 'wb').write(s.encode('utf-8'))\n"
        "sys.stdout.buffer.write(s.encode('utf-8'))\n";
    auto r = qtest::Run({"python3", "-c", code, dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GT(r.out.size(), 1000u);
    for (const char* name : {"le", "be", "sig", "plain"}) {
        SCOPED_TRACE(name);
        LStringLongTemplate<char> out;
        ASSERT_TRUE(LLoadTextAutoChar((dir / name).c_str(), out));
        EXPECT_EQ(Loaded(out), r.out);
    }
}

TEST(TextLoad, LoadsEveryByteAndTerminates)
{
    qtest::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += char(i * 7);  // NUL bytes included
    qtest::WriteFile(dir / "bin", bytes);
    LStringLongTemplate<char> out;
    ASSERT_TRUE(LLoadText((dir / "bin").c_str(), out));
    EXPECT_EQ(out.len, bytes.size());
    EXPECT_EQ(Loaded(out), bytes);
    EXPECT_EQ(out.data[out.len], 0);
}

TEST(TextLoad, FailuresLeaveTheTargetUnchanged)
{
    qtest::TempDir dir;
    mkdir((dir / "folder").c_str(), 0700);
    std::vector<std::string> paths = {dir / "missing", dir / "folder", ""};
    if (geteuid() != 0) {
        qtest::WriteFile(dir / "private", "secret");
        chmod((dir / "private").c_str(), 0);
        paths.push_back(dir / "private");
    }
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        LStringLongTemplate<char> out("unchanged");
        const char* before = out.data;
        EXPECT_FALSE(LLoadText(path.c_str(), out));
        EXPECT_FALSE(LLoadTextAutoChar(path.c_str(), out));
        EXPECT_EQ(out.data, before);
        EXPECT_STREQ(out.c_str(), "unchanged");
    }
    LStringLongTemplate<char> out("unchanged");
    EXPECT_FALSE(LLoadText(nullptr, out));
    EXPECT_STREQ(out.c_str(), "unchanged");
}

// The shared lock: another holder's shared lock does not stop the load, an exclusive one does
// (after the 5000 ms wait), and the target stays as it was.
TEST(TextLoad, WaitsForAnExclusiveLockAndGivesUp)
{
    qtest::TempDir dir;
    const std::string path = dir / "locked";
    qtest::WriteFile(path, "content");
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);

    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    LStringLongTemplate<char> out("unchanged");
    EXPECT_TRUE(LLoadText(path.c_str(), out));
    EXPECT_STREQ(out.c_str(), "content");

    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    LStringLongTemplate<char> blocked("unchanged");
    EXPECT_FALSE(LLoadText(path.c_str(), blocked));
    EXPECT_STREQ(blocked.c_str(), "unchanged");
    close(holder);

    // The lock went with the descriptor; the failed load left none behind.
    EXPECT_TRUE(LLoadText(path.c_str(), blocked));
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
}

// Reads that deliver a few bytes at a time or are interrupted must still load the whole file.
TEST(TextLoad, ShortAndInterruptedReadsStillLoadTheWholeFile)
{
    qtest::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 10000; ++i) bytes += char('a' + i % 26);
    qtest::WriteFile(dir / "big", bytes);
    LStringLongTemplate<char> out;
    gReadCalls = 0;
    gReadChunk = 7;
    const bool ok = LLoadText((dir / "big").c_str(), out);
    gReadChunk = 0;
    ASSERT_TRUE(ok);
    EXPECT_GT(gReadCalls.load(), 1000) << "the read stand-in was not used";
    EXPECT_EQ(Loaded(out), bytes);
}

// Files whose size the system reports larger than their content (sysfs reports a page) load as what
// they hold, with no undefined bytes after it; python3 reads the same file for comparison.
TEST(TextLoad, FileShorterThanItsReportedSize)
{
    const char* path = "/sys/devices/system/cpu/online";
    struct stat st;
    if (stat(path, &st) != 0) GTEST_SKIP() << "no " << path;
    auto r = qtest::Run({"python3", "-c", "import sys; sys.stdout.buffer.write(open(sys.argv[1], 'rb').read())", path});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_LT(r.out.size(), size_t(st.st_size));
    LStringLongTemplate<char> out;
    ASSERT_TRUE(LLoadText(path, out));
    EXPECT_EQ(Loaded(out), r.out);
    EXPECT_EQ(out.len, r.out.size());
}

}  // namespace
