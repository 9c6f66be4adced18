// ctest-labels: core acceptance
// Long file work under the process interface: the copy job and piece-wise writing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <llib/core/lfile.h>

#include "heldlock.h"
#include "testsupport.h"

namespace {

// Records what a job reports; asks it to stop once `stopAfter` stop tests have been answered.
class RecordingJob : public LProcessInterfaceVoid {
public:
    // A negative `stopAfter` never asks for a stop; 0 asks for it at the very first test.
    explicit RecordingJob(int stopAfter = -1) : stopAfter_(stopAfter) {}
    // Counts before comparing: with `stopAfter` 4, calls one to four answer false and the fifth
    // answers true.
    bool IsToStop() override {
        ++stopTests;
        return stopAfter_ >= 0 && stopTests > stopAfter_;
    }
    void SetStatus(const char* text, int line) override { status.emplace_back(line, text); }
    void SetProgress(double fraction) override { progress.push_back(fraction); }

    int stopTests = 0;
    std::vector<std::pair<int, std::string>> status;
    std::vector<double> progress;

private:
    int stopAfter_;
};

class CopyJob : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    qtest::TempDir dir;
    std::string Path(const std::string& name) const { return dir / name; }
    // Uses lstat, so a link counts as existing even when its target is missing.
    static bool Exists(const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0;
    }
    std::string MakeSource(const std::string& name, size_t size) {
        std::string data(size, '\0');
        // Neighbouring bytes differ (0, 16, 32, 49 and so on), so a copy that is shifted by a byte
        // or filled with zeros does not compare equal.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) >> 3);
        qtest::WriteFile(Path(name), data);
        return Path(name);
    }
};

TEST_F(CopyJob, CopiesWithStatusProgressAndTime) {
    std::string longName = std::string(40, 'a') + std::string(40, 'b') + ".wav";
    std::string source = MakeSource("source.bin", 1000000);
    // The first entry is the access time, the second the modification time. Its fraction of a
    // second is there to show that the copy drops it.
    timespec times[2] = {{1000000000, 0}, {1300000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    std::string target = Path(longName);

    RecordingJob job;
    ASSERT_EQ(Process(job, LProcessCopyFile{source.c_str(), target.c_str()}), LProcessResultDone);

    ASSERT_GE(job.status.size(), 2u);
    EXPECT_EQ(job.status[0], std::make_pair(0, std::string("Copy File")));
    // The 84-character name is shortened in the middle to 50: 23 characters, three dots, and the
    // last 24 including the extension.
    EXPECT_EQ(job.status[1], std::make_pair(1, std::string(23, 'a') + "..." + std::string(20, 'b') + ".wav"));
    // 0 first, then only steps of at least 0.01, rising, ending at 1.
    ASSERT_GE(job.progress.size(), 3u);
    EXPECT_EQ(job.progress.front(), 0.0);
    EXPECT_EQ(job.progress.back(), 1.0);
    // The last step is left out of the loop, since the jump to 1 may be smaller than 0.01. The
    // 1e-12 allows for rounding in the subtraction.
    for (size_t i = 1; i + 1 < job.progress.size(); ++i)
        EXPECT_GE(job.progress[i] - job.progress[i - 1], 0.01 - 1e-12) << i;
    // 1000000 / 32768 is about 30.5, so the last block is a partial one and is tested for a stop
    // as well.
    EXPECT_EQ(job.stopTests, 31);  // one stop test per 32768-byte block

    auto r = qtest::Run({"python3", "-c",
                         "import os,sys,filecmp\n"
                         "a,b=sys.argv[1],sys.argv[2]\n"
                         "print(filecmp.cmp(a,b,shallow=False), os.stat(b).st_mtime_ns)",
                         source, target});
    EXPECT_EQ(r.out, "True 1300000000000000000\n");  // whole seconds of the source's time
}

TEST_F(CopyJob, StoppedMidwayDeletesThePartialTarget) {
    // Ten full blocks and one of five bytes, so a stop before the fifth leaves most of the file
    // uncopied.
    std::string source = MakeSource("source.bin", 10 * 32768 + 5);
    std::string target = Path("target.bin");
    RecordingJob job(4);  // stop before the fifth block
    EXPECT_EQ(Process(job, LProcessCopyFile{source.c_str(), target.c_str()}), LProcessResultStopped);
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(qtest::ReadFile(source).size(), 10u * 32768 + 5);
    // Four blocks are 131072 of 327685 bytes, about 0.4, so no progress past the stop was
    // reported.
    EXPECT_LT(job.progress.back(), 0.5);
}

TEST_F(CopyJob, FailuresTable) {
    std::string source = MakeSource("source.bin", 100000);
    qtest::WriteFile(Path("busy.bin"), "other's data");
    struct Case {
        const char* what;
        std::string source, target;
        const char* lockedPath;  // held by another process during the copy
        const char* lockMode;
    } cases[] = {
        {"missing target folder", source, Path("no/such/folder/t.bin"), nullptr, nullptr},
        {"missing source", Path("missing.bin"), Path("t1.bin"), nullptr, nullptr},
        {"source locked for writing", source, Path("t2.bin"), "source.bin", "-x"},
        {"target in use", source, Path("busy.bin"), "busy.bin", "-s"},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so its destructor frees the lock before the next case.
        // The last case needs this, as it reads the source that the case before it had locked.
        std::unique_ptr<qtest::HeldLock> lock;
        if (c.lockedPath) {
            lock = std::make_unique<qtest::HeldLock>(Path(c.lockedPath), c.lockMode);
            // Without the lock the copy could succeed, so the test ends here rather than blame the
            // copy job.
            ASSERT_TRUE(lock->held()) << c.what;
        }
        RecordingJob job;
        EXPECT_EQ(Process(job, LProcessCopyFile{c.source.c_str(), c.target.c_str()}), LProcessResultFailed)
            << c.what;
    }
    EXPECT_FALSE(Exists(Path("t1.bin")));
    EXPECT_FALSE(Exists(Path("t2.bin")));
    // A shared lock held by another process is enough to keep the copy from writing, and the old
    // contents must survive the failed attempt.
    EXPECT_EQ(qtest::ReadFile(Path("busy.bin")), "other's data");  // never truncated without the lock
}

TEST_F(CopyJob, EmptySourceGivesEmptyTarget) {
    std::string source = MakeSource("empty.bin", 0);
    std::string target = Path("t.bin");
    // Old contents in the target show that an empty source still replaces them, and that progress
    // reaches 1 with no bytes to count.
    qtest::WriteFile(target, "old");
    RecordingJob job;
    EXPECT_EQ(Process(job, LProcessCopyFile{source.c_str(), target.c_str()}), LProcessResultDone);
    EXPECT_TRUE(Exists(target));
    EXPECT_EQ(qtest::ReadFile(target), "");
    EXPECT_EQ(job.progress.back(), 1.0);
}

// Writing goes in pieces of 10240 bytes with a stop test before each: 25000 bytes make two full
// pieces and one of 4520. A stop keeps the pieces already written, so `stopAfter` 1 leaves 10240
// bytes and one progress report.
TEST_F(CopyJob, ProcessFileWriteInPieces) {
    std::string data(25000, 'q');
    struct Case {
        int stopAfter;
        LProcessResult result;
        size_t written;
        std::vector<double> progress;
    } cases[] = {
        {-1, LProcessResultDone, 25000, {10240.0 / 25000, 20480.0 / 25000, 1.0}},
        {1, LProcessResultStopped, 10240, {10240.0 / 25000}},
        {0, LProcessResultStopped, 0, {}},
    };
    for (const auto& c : cases) {
        // Each case opens the same file again, and the shorter sizes expected later hold only
        // because opening empties it.
        LWriteFile f(Path("w.bin").c_str());
        ASSERT_TRUE(f.IsOpen());
        RecordingJob job(c.stopAfter);
        EXPECT_EQ(LProcessFileWrite(job, f, data.data(), data.size()), c.result);
        EXPECT_EQ(job.progress, c.progress);
        // Closed before the file is read back, so the size is that of the finished file.
        f.Close();
        EXPECT_EQ(qtest::ReadFile(Path("w.bin")).size(), c.written);
    }
    // A write that cannot happen is a failure, not a success.
    LWriteFileRef closed;
    RecordingJob job;
    EXPECT_EQ(LProcessFileWrite(job, closed, data.data(), data.size()), LProcessResultFailed);
    // A read-only descriptor fails the same way.
    LReadFile ro(Path("w.bin").c_str());
    // Wraps a descriptor that is open and valid but only for reading, so the failure comes from
    // the write itself and not from a missing file.
    LWriteFileRef wrongWay(ro.fd);
    EXPECT_EQ(LProcessFileWrite(job, wrongWay, data.data(), data.size()), LProcessResultFailed);
}

}  // namespace
