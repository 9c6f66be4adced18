// ctest-labels: core acceptance
// The log: day files in the user data folder's "Logs", the line format (checked by python3), the
// switch to a new file on a new date, the day file shared by processes logging at once (no lock
// held, none waited for, no line lost or torn), the window sink.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/core/llog.h>

#include "heldlock.h"
#include "testsupport.h"

namespace {

time_t gNow = 0;
time_t FixedClock() { return gNow; }

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

struct Window : LLogWindowSink {
    void DisplayStatus(const char* time, const char* text, unsigned char level) override {
        lines.emplace_back(time, text, level);
    }
    std::vector<std::tuple<std::string, std::string, int>> lines;
};

class Log : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    std::string logs = home.path() + "/.local/share/Quelor/Logs";
    std::string DayFile(const char* date) { return logs + "/" + date + " Quelor Log.txt"; }
};

TEST_F(Log, LinesInTheDayFileAsPythonSeesThem) {
    LLog log;
    log.SetClock(FixedClock);
    gNow = LocalTime(2026, 3, 5, 9, 4, 7);
    log.LogWithoutEmailing("first line", kLLogLevelPlain);
    gNow += 3661;
    log.LogWithoutEmailing("caf\xC3\xA9 second", kLLogLevelError);
    log.LogWithoutEmailing("", kLLogLevelPlain);  // nothing

    char folder[kLFilePathSize];
    log.GetFolder(folder);
    EXPECT_EQ(folder, logs);
    struct stat st;
    ASSERT_EQ(stat(logs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(DayFile("2026-03-05").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const char* check =
        "import os,re,sys,datetime\n"
        "folder,stamp=sys.argv[1],int(sys.argv[2])\n"
        "names=os.listdir(folder)\n"
        "want=datetime.datetime.fromtimestamp(stamp).strftime('%Y-%m-%d')+' Quelor Log.txt'\n"
        "assert names==[want],(names,want)\n"
        "assert re.fullmatch(r'\\d{4}-\\d\\d-\\d\\d Quelor Log\\.txt',names[0])\n"
        "data=open(os.path.join(folder,names[0]),'rb').read()\n"
        "assert data.endswith(b'\\r\\n')\n"
        "lines=data.split(b'\\r\\n')[:-1]\n"
        "for l in lines: assert re.fullmatch(rb'\\d\\d:\\d\\d:\\d\\d [^\\r\\n]+',l),l\n"
        "print('|'.join(l.decode('utf-8') for l in lines))\n";
    auto r = qtest::Run({"python3", "-c", check, logs, std::to_string(gNow)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "09:04:07 first line|10:05:08 caf\xC3\xA9 second\n");
}

TEST_F(Log, ANewDateOpensANewFile) {
    {
        LLog log;
        log.SetClock(FixedClock);
        gNow = LocalTime(2026, 3, 5, 23, 59, 59);
        log.LogWithoutEmailing("before midnight", kLLogLevelPlain);
        // Kept open between lines, but never locked: other processes append to it too.
        EXPECT_FALSE(LFile::TestFileShareWriteBlocked(DayFile("2026-03-05").c_str()));
        gNow += 1;
        log.LogWithoutEmailing("after midnight", kLLogLevelPlain);
        // The same day of the next month is another date: it gets its own file.
        gNow = LocalTime(2026, 4, 6, 8, 0, 0);
        log.LogWithoutEmailing("a month later", kLLogLevelPlain);
        gNow = LocalTime(2026, 5, 6, 8, 0, 0);
        log.LogWithoutEmailing("two months later", kLLogLevelPlain);
    }
    EXPECT_EQ(qtest::ReadFile(DayFile("2026-03-05")), "23:59:59 before midnight\r\n");
    EXPECT_EQ(qtest::ReadFile(DayFile("2026-03-06")), "00:00:00 after midnight\r\n");
    EXPECT_EQ(qtest::ReadFile(DayFile("2026-04-06")), "08:00:00 a month later\r\n");
    EXPECT_EQ(qtest::ReadFile(DayFile("2026-05-06")), "08:00:00 two months later\r\n");

    // A later run on the same day appends to the day's file.
    LLog again;
    again.SetClock(FixedClock);
    gNow = LocalTime(2026, 4, 6, 9, 0, 0);
    again.LogWithoutEmailing("next run", kLLogLevelPlain);
    EXPECT_EQ(qtest::ReadFile(DayFile("2026-04-06")), "08:00:00 a month later\r\n09:00:00 next run\r\n");
}

TEST_F(Log, AnotherProcessLockingTheDayFileNeitherDelaysNorLosesALine) {
    LLog log;
    log.SetClock(FixedClock);
    Window window;
    log.SetWindow(&window);
    gNow = LocalTime(2026, 7, 1, 12, 0, 0);
    char path[kLFilePathSize];
    log.GetDayFilePath(path, gNow);
    EXPECT_EQ(path, DayFile("2026-07-01"));
    qtest::WriteFile(path, "other instance\r\n");
    {
        // An older build of the program (or any other tool) holding the file's lock.
        qtest::HeldLock other(path, "-x");
        ASSERT_TRUE(other.held());
        auto start = std::chrono::steady_clock::now();
        log.LogWithoutEmailing("written beside the lock", kLLogLevelInfo);
        long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        EXPECT_LT(took, 100);  // a wait on the lock would take 500 ms
        EXPECT_EQ(qtest::ReadFile(path), "other instance\r\n12:00:00 written beside the lock\r\n");
    }
    ASSERT_EQ(window.lines.size(), 1u);
    EXPECT_EQ(window.lines[0], std::make_tuple(std::string("12:00:00"), std::string("written beside the lock"), 3));

    // The empty text reaches neither.
    log.LogWithoutEmailing("", kLLogLevelPlain);
    EXPECT_EQ(window.lines.size(), 1u);
    log.SetWindow(nullptr);
}

// Two processes (the application and the helper, say) log into the same day file at the same time,
// each from two threads, with lines long enough that a line written in pieces would be cut by
// the other's: every line arrives once and whole.
TEST_F(Log, TwoProcessesLoggingAtOnceLoseNoLine) {
    constexpr int kProcesses = 2, kThreads = 2, kLines = 1500;
    const std::string filler(300, '.');
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);  // else the release below would never come
            LLog log;
            char byte = 1;
            (void)!write(ready[1], &byte, 1);
            (void)!read(go[0], &byte, 1);  // both start together
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kLines; ++i) {
                        const std::string text = "process " + std::to_string(p) + " thread " + std::to_string(t) +
                                                 " line " + std::to_string(i) + " " + filler;
                        log.LogWithoutEmailing(text.c_str(), kLLogLevelPlain);
                    }
                });
            for (auto& thread : threads) thread.join();
            _exit(0);
        }
        children.push_back(pid);
    }
    for (int p = 0; p < kProcesses; ++p) {
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
    }
    close(go[1]);  // releases both
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(ready[0]);
    close(ready[1]);
    close(go[0]);

    LFile::FolderIterator it;
    ASSERT_TRUE(it.Open(logs.c_str(), "* quelor log.txt"));
    char path[kLFilePathSize];
    it.GetFilePath(path);
    // Counted by python3: each line well formed, each expected line exactly once.
    const char* check =
        "import re,sys\n"
        "data=open(sys.argv[1],'rb').read()\n"
        "assert data.endswith(b'\\r\\n')\n"
        "seen={}\n"
        "for l in data.split(b'\\r\\n')[:-1]:\n"
        "  m=re.fullmatch(rb'\\d\\d:\\d\\d:\\d\\d (process \\d thread \\d line \\d+) \\.{300}',l)\n"
        "  assert m,l[:80]\n"
        "  seen[m.group(1)]=seen.get(m.group(1),0)+1\n"
        "want={b'process %d thread %d line %d'%(p,t,i) for p in range(2) for t in range(2) for i in range(int(sys.argv[2]))}\n"
        "assert set(seen)==want,len(want-set(seen))\n"
        "assert all(n==1 for n in seen.values())\n"
        "print(len(seen))\n";
    auto r = qtest::Run({"python3", "-c", check, path, std::to_string(kLines)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(kProcesses * kThreads * kLines) + "\n");
}

TEST_F(Log, EntryPointsOfTheProcessLog) {
    Window window;
    gLLog.SetWindow(&window);
    ASSERT_TRUE(gLLog.IsEnabled());
    LOG("plain");
    LOGERROR("error");
    LOGINFO("info");
    std::string longText(600, 'x');
    LOGF("%s|%d", longText.c_str(), 42);
    gLLog.SetWindow(nullptr);

    ASSERT_EQ(window.lines.size(), 4u);
    int levels[] = {0, 1, 3, 0};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(std::get<2>(window.lines[i]), levels[i]) << i;
    EXPECT_EQ(std::get<1>(window.lines[3]), std::string(511, 'x'));  // cut to 511 characters

    char folder[kLFilePathSize];
    gLLog.GetFolder(folder);
    EXPECT_EQ(folder, logs);
    LFile::FolderIterator it;
    ASSERT_TRUE(it.Open(folder, "* quelor log.txt"));
    char path[kLFilePathSize];
    it.GetFilePath(path);
    std::string data = qtest::ReadFile(path);
    EXPECT_NE(data.find(" plain\r\n"), std::string::npos);
    EXPECT_NE(data.find(" info\r\n"), std::string::npos);
    EXPECT_NE(data.find(" " + std::string(511, 'x') + "\r\n"), std::string::npos);
}

}  // namespace

// A window going away must not be called after it has cleared itself: clearing waits for a
// logging thread that is still inside the old window.
TEST_F(Log, ClearingTheWindowWaitsForALineStillBeingShown) {
    struct HeldWindow : LLogWindowSink {
        std::atomic<bool> inside{false}, release{false};
        void DisplayStatus(const char*, const char*, unsigned char) override {
            inside = true;
            while (!release) std::this_thread::yield();
        }
    } window;
    LLog log;
    log.SetWindow(&window);
    std::thread logger([&] { log.LogWithoutEmailing("slow to show", kLLogLevelPlain); });
    ASSERT_TRUE(qtest::WaitUntil([&] { return window.inside.load(); }, qtest::kReadyMs));

    std::atomic<bool> cleared{false};
    std::thread clearer([&] {
        log.SetWindow(nullptr);
        cleared = true;
    });
    // While the line is inside the window, clearing cannot have finished; a clearer that did not
    // wait would be done long before this check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(cleared.load());
    window.release = true;
    logger.join();
    clearer.join();
    EXPECT_TRUE(cleared.load());
    EXPECT_EQ(log.GetWindow(), nullptr);
}
