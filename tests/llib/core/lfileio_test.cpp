// ctest-labels: core acceptance
// Locked descriptors, timed locks against another process (flock(1)), line and buffered reading,
// stream files and lock files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/data/lsdf.h>

#include "heldlock.h"
#include "testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class FileIO : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    qtest::TempDir dir;
    std::string Path(const char* name) { return dir / name; }
};

// ---------------------------------------------------------------------------------------------------
// Timed locks

TEST_F(FileIO, FlockTimedGivesUpOnTheDoublingSchedule) {
    std::string path = Path("locked.bin");
    qtest::WriteFile(path, "data");
    qtest::HeldLock other(path, "-x");
    ASSERT_TRUE(other.held());

    // timeout -> the sum of the pauses: 32+64+128+256+512 for 1000, 16+...+256 for 500.
    struct Case {
        unsigned int timeout;
        long expected;
    } cases[] = {{1000, 992}, {500, 496}, {0, 1}};
    for (const auto& c : cases) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto start = Clock::now();
        EXPECT_EQ(flocktimed(fd, LOCK_SH, c.timeout), -1) << c.timeout;
        long took = ElapsedMs(start);
        EXPECT_GE(took, c.expected - 5) << c.timeout;
        EXPECT_LT(took, c.expected + 400) << c.timeout;  // loose: a loaded machine sleeps longer
        close(fd);
    }
}

TEST_F(FileIO, FlockTimedTakesTheLockOnceItIsFree) {
    std::string path = Path("soon.bin");
    qtest::WriteFile(path, "data");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    {  // free: at once
        auto start = Clock::now();
        EXPECT_EQ(flocktimed(fd, LOCK_EX, 1000), 0);
        EXPECT_LT(ElapsedMs(start), 50);
        flock(fd, LOCK_UN);
    }
    {  // a shared lock elsewhere lets a shared lock in and keeps an exclusive one out
        qtest::HeldLock shared(path, "-s");
        ASSERT_TRUE(shared.held());
        EXPECT_EQ(flocktimed(fd, LOCK_SH, 1000), 0);
        flock(fd, LOCK_UN);
        EXPECT_EQ(flocktimed(fd, LOCK_EX, 100), -1);
    }
    {  // released while we wait: taken on the next attempt
        auto other = std::make_unique<qtest::HeldLock>(path, "-x");
        ASSERT_TRUE(other->held());
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            other->Release();
        });
        auto start = Clock::now();
        EXPECT_EQ(flocktimed(fd, LOCK_EX, 5000), 0);
        long took = ElapsedMs(start);
        release.join();
        EXPECT_GE(took, 150);
        EXPECT_LT(took, 2000);  // the lock was free after 150 ms; 157 + 314 ms of pauses covers it
    }
    close(fd);

    // No descriptor, or one that is not open: -1 at once, no waiting.
    auto start = Clock::now();
    EXPECT_EQ(flocktimed(-1, LOCK_EX, 1000), -1);
    EXPECT_EQ(flocktimed(fd, LOCK_EX, 1000), -1);  // closed above
    EXPECT_LT(ElapsedMs(start), 50);
}

// ---------------------------------------------------------------------------------------------------
// Readers and writers

TEST_F(FileIO, WriteFileLocksBeforeTruncating) {
    std::string path = Path("keep.txt");
    qtest::WriteFile(path, "precious");
    {
        qtest::HeldLock other(path, "-s");
        ASSERT_TRUE(other.held());
        auto start = Clock::now();
        LWriteFile w(path.c_str());
        EXPECT_FALSE(w.IsOpen());
        EXPECT_GE(ElapsedMs(start), 900);
        EXPECT_EQ(qtest::ReadFile(path), "precious");  // nothing lost while somebody else held it

        // Readers share: a shared lock elsewhere does not keep a reader out.
        LReadFile r(path.c_str());
        EXPECT_TRUE(r.IsOpen());
    }
    {
        qtest::HeldLock other(path, "-x");
        ASSERT_TRUE(other.held());
        LReadFile r(path.c_str(), 100);
        EXPECT_FALSE(r.IsOpen());
    }
    LWriteFile w(path.c_str());
    ASSERT_TRUE(w.IsOpen());
    EXPECT_EQ(qtest::ReadFile(path), "");  // truncated once the lock was ours
    EXPECT_TRUE(w.WriteString("caf\xC3\xA9 "));
    w.WriteLineLF("line");
    EXPECT_TRUE(w.Write("\x00\x01", 2));
    EXPECT_TRUE(LFile::TestFileShareWriteBlocked(path.c_str()));
    EXPECT_NE(fcntl(w.fd, F_GETFD) & FD_CLOEXEC, 0);
    w.Close();
    EXPECT_FALSE(LFile::TestFileShareWriteBlocked(path.c_str()));

    auto r = qtest::Run({"python3", "-c",
                         "import sys; d=open(sys.argv[1],'rb').read(); print(d.hex())", path});
    EXPECT_EQ(r.out, "636166c3a9206c696e650a0001\n");

    LWriteFileRef none;
    EXPECT_TRUE(none.WriteString(""));
    EXPECT_FALSE(none.WriteString("x"));
}

TEST_F(FileIO, CreatedFilesAreNeverWorldWritable) {
    mode_t old = umask(0);
    std::string a = Path("a.bin"), b = Path("b.bin");
    {
        LWriteFile w(a.c_str());
        LOutputStreamFile s;
        ASSERT_TRUE(w.IsOpen());
        ASSERT_TRUE(s.Open(b.c_str()));
    }
    umask(077);
    std::string c = Path("c.bin");
    { LWriteFile w(c.c_str()); }
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(stat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(stat(c.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's umask is kept
}

// Lines of one fixture as each reader splits them.
const char kLines[] = "one\r\ntwo\n\rthree\r\rfour\nfive\rsix";

TEST_F(FileIO, ReadLineSplitsEveryLineEnd) {
    std::string path = Path("lines.txt");
    qtest::WriteFile(path, kLines);
    const std::vector<std::string> plain = {"one", "two", "three", "", "four", "five", "six"};
    const std::vector<std::string> buffered = {"one", "two", "", "three", "", "four", "five", "six"};

    LReadFile f(path.c_str());
    ASSERT_TRUE(f.IsOpen());
    std::vector<std::string> got;
    char line[64];
    while (f.ReadLine(line, sizeof line)) got.push_back(line);
    EXPECT_EQ(got, plain);

    // The growable-string form agrees, and the descriptor stays right after each line end.
    ASSERT_TRUE(f.Seek(0));
    LStringLongTemplate<char> s;
    got.clear();
    while (f.ReadLine(s)) got.push_back(s.c_str());
    EXPECT_EQ(got, plain);
    ASSERT_TRUE(f.Seek(0));
    ASSERT_TRUE(f.ReadLine(s));
    char next[3] = {};
    EXPECT_EQ(f.Read(next, 3), 3u);
    EXPECT_EQ(std::string(next, 3), "two");

    // LF CR is two line ends through the buffer.
    ASSERT_TRUE(f.Seek(0));
    LReadFileBuffered b(f.fd);
    got.clear();
    while (b.ReadLine(line, sizeof line)) got.push_back(line);
    EXPECT_EQ(got, buffered);

    // Long lines are cut to the buffer; the rest of the line is dropped, not left for the next call.
    qtest::WriteFile(path, "abcdefghij\nxy");
    LReadFile g(path.c_str());
    char small[5];
    ASSERT_TRUE(g.ReadLine(small, sizeof small));
    EXPECT_STREQ(small, "abcd");
    ASSERT_TRUE(g.ReadLine(small, sizeof small));
    EXPECT_STREQ(small, "xy");
    EXPECT_FALSE(g.ReadLine(small, sizeof small));
    EXPECT_STREQ(small, "");

    // An empty last line at the end of the file is no line.
    qtest::WriteFile(path, "a\n");
    LReadFile h(path.c_str());
    ASSERT_TRUE(h.ReadLine(s));
    EXPECT_STREQ(s.c_str(), "a");
    EXPECT_FALSE(h.ReadLine(s));
}

TEST_F(FileIO, BufferedReadAndSeek) {
    std::string path = Path("bytes.bin");
    std::string data;
    for (int i = 0; i < 30000; ++i) data.push_back(static_cast<char>(i * 7 + i / 256));
    qtest::WriteFile(path, data);
    LReadFile f(path.c_str());
    ASSERT_TRUE(f.IsOpen());
    LReadFileBuffered b(f.fd);

    std::string got(30000, '\0');
    size_t at = 0;
    // Small reads through the buffer, then a large one straight from the file, then small again.
    for (size_t n : {1u, 10u, 200u, 9000u, 3u, 5000u, 256u, 257u}) {
        ASSERT_EQ(b.Read(&got[at], n), n) << n;
        EXPECT_EQ(got.substr(at, n), data.substr(at, n)) << "read of " << n << " at " << at;
        at += n;
        EXPECT_EQ(b.GetPosition(), static_cast<int64_t>(at));
    }
    // Back and forward from the logical position.
    ASSERT_TRUE(b.SeekOffset64(-100));
    char c;
    ASSERT_EQ(b.Read(&c, 1), 1u);
    EXPECT_EQ(c, data[at - 100]);
    ASSERT_TRUE(b.SeekOffset64(1000));
    ASSERT_EQ(b.Read(&c, 1), 1u);
    EXPECT_EQ(c, data[at - 100 + 1 + 1000]);
    // The end of the file: fewer bytes.
    ASSERT_TRUE(b.SeekOffset64(30000 - b.GetPosition() - 10));
    std::string tail(100, '\0');
    EXPECT_EQ(b.Read(&tail[0], 100), 10u);
    EXPECT_EQ(tail.substr(0, 10), data.substr(29990));
}

// ---------------------------------------------------------------------------------------------------
// Stream files

TEST_F(FileIO, OutputStreamFailsAtOnceOnALockedFileAndKeepsIt) {
    std::string path = Path("stream.bin");
    qtest::WriteFile(path, "keep me");
    {
        qtest::HeldLock other(path, "-s");
        ASSERT_TRUE(other.held());
        LOutputStreamFile s;
        auto start = Clock::now();
        EXPECT_FALSE(s.Open(path.c_str()));
        EXPECT_LT(ElapsedMs(start), 100);  // no waiting
        EXPECT_EQ(qtest::ReadFile(path), "keep me");
        EXPECT_EQ(s.Write("x", 1), 0u);
        EXPECT_EQ(s.GetPosition(), 0);

        LInputStreamFile in;
        EXPECT_TRUE(in.Open(path.c_str()));  // shared with the other reader
    }
    {
        qtest::HeldLock other(path, "-x");
        ASSERT_TRUE(other.held());
        LInputStreamFile in;
        EXPECT_FALSE(in.Open(path.c_str()));
    }
    // Write, then patch a field: python reads the result.
    LOutputStreamFile s;
    ASSERT_TRUE(s.Open(path.c_str()));
    EXPECT_EQ(s.Write("HDR?body", 8), 8u);
    EXPECT_EQ(s.GetPosition(), 8);
    s.SetPosition(3);
    EXPECT_EQ(s.Write("!", 1), 1u);
    s.SetPosition(-5);  // ignored
    EXPECT_EQ(s.GetPosition(), 4);
    s.Close();
    auto r = qtest::Run({"python3", "-c", "import sys; print(open(sys.argv[1],'rb').read())", path});
    EXPECT_EQ(r.out, "b'HDR!body'\n");

    LInputStreamFile in;
    ASSERT_TRUE(in.Open(path.c_str()));
    char buf[4];
    ASSERT_EQ(in.Read(buf, 3), 3u);
    EXPECT_EQ(in.GetPosition(), 3);
    in.Skip(2);
    ASSERT_EQ(in.Read(buf, 4), 3u);
    EXPECT_EQ(std::string(buf, 3), "ody");
    in.SetPosition(1);
    ASSERT_EQ(in.Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "DR");
    EXPECT_EQ(in.GetFileSize(), 8);
}

TEST_F(FileIO, ChunkFileThroughTheFileStreams) {
    std::string path = Path("voice.quelor");
    {
        LOutputStreamFile s;
        ASSERT_TRUE(s.Open(path.c_str()));
        LSDFWriter<LOutputStreamFile> w;
        ASSERT_TRUE(w.Open(s, 12, 3));
        ASSERT_TRUE(w.WriteString(1, "Robot"));
        ASSERT_TRUE(w.WriteInt(2, -42));
        ASSERT_TRUE(w.Close());
    }
    LInputStreamFile in;
    ASSERT_TRUE(in.Open(path.c_str()));
    LSDFReader<LInputStreamFile> r;
    ASSERT_TRUE(r.Open(in, 12));
    std::string name;
    int value = 0;
    for (LSDFReaderChunkIterator<LInputStreamFile> it(r); it.IsValid(); it.Next()) {
        char text[260];
        if (it.GetId() == 1 && it.Current().ReadString(text)) name = text;
        if (it.GetId() == 2) it.Current().ReadInt(value);
    }
    EXPECT_EQ(name, "Robot");
    EXPECT_EQ(value, -42);
    EXPECT_TRUE(r.Close());
}

// ---------------------------------------------------------------------------------------------------
// Lock files

TEST_F(FileIO, LockFileIsExclusiveAndRemovedAfterwards) {
    std::string target = Path("voice.quelor");
    std::string lck = Path("voice.lck");
    {
        LLockFile a;
        ASSERT_TRUE(a.Lock(target.c_str()));
        EXPECT_TRUE(a.IsHolding());
        EXPECT_EQ(std::string(a.path), lck);
        struct stat st;
        ASSERT_EQ(stat(lck.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u);

        LLockFile b;  // another holder in this process: its own descriptor, so the lock is busy
        EXPECT_FALSE(b.Lock(target.c_str()));
        EXPECT_FALSE(b.IsHolding());
    }
    EXPECT_FALSE(LFile::TestFileExists(lck.c_str()));

    qtest::WriteFile(lck, "");
    {
        qtest::HeldLock other(lck, "-x");
        ASSERT_TRUE(other.held());
        LLockFile c;
        EXPECT_FALSE(c.Lock(target.c_str()));
    }
    LLockFile d;
    EXPECT_TRUE(d.Lock(target.c_str()));
    // A lock file that cannot be made at all lets the caller go on without a lock.
    LLockFile e;
    EXPECT_TRUE(e.Lock(Path("missing/folder/x.wav").c_str()));
    EXPECT_FALSE(e.IsHolding());
}

}  // namespace
