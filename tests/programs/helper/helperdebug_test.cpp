// ctest-labels: core
// ctest-links: quelor_helperlib
// The helper library's diagnostics: the thread table's additions under many threads starting and
// ending at once, the XI text, the run marker between processes, the bug-report address, the stack
// dump and the debug output; and a detached thread that takes its own priority.
#include "hdebug.h"
#include "hsettings.h"
#include "hthreads.h"

#include <llib/core/ldebug.h>
#include <llib/core/lthread.h>
#include <llib/system/lmacsystem.h>

#include <gtest/gtest.h>
#include <testsupport.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <latch>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string OsText()
{
    unsigned char major = 0, minor = 0;
    LGetOSVersion(major, minor);
    char text[32];
    snprintf(text, sizeof text, "MacIntel%d%02d", int(major), int(minor));
    return text;
}

// The units, tens and hundreds digits of the calling thread's id, in that order.
std::string IdDigits()
{
    const unsigned id = unsigned(gettid());
    return std::to_string(id % 10) + std::to_string(id / 10 % 10) + std::to_string(id / 100 % 10);
}

std::string FindName()
{
    LDebugThreadData* d = LDebugThreadFindData();
    return d ? d->name : "<none>";
}

// Runs a body on a thread of its own and waits for it.
template <class F>
void OnThread(F body)
{
    std::thread t(body);
    t.join();
}

// ---- The thread table

TEST(HelperDebugThreads, ManyThreadsStartingAndEndingAtOnceEachKeepTheirOwnEntry)
{
    // 48 threads enter, rename, report and leave the table together, 20 times over; every look
    // at the table must show the thread its own entry.
    constexpr int kThreads = 48, kRounds = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    std::latch go(kThreads);
    const std::string os = OsText();
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            char own[8];
            snprintf(own, sizeof own, "T%03d", i);
            for (int round = 0; round < kRounds; ++round) {
                if (LDebugThreadFindData()) ++wrong;
                LDebugThreadDataStartThread(own);
                LDebugThreadData* d = LDebugThreadFindData();
                if (!d || std::strcmp(d->name, own) != 0 || d->thread != uint32_t(gettid())) ++wrong;
                LDebugThreadSetLastDialog("Dlg");
                if (!d || d->lastDialog != "Dlg" + IdDigits()) ++wrong;
                {
                    LBugReportBlockScope scope("Blocked");
                    if (FindName() != "Bloc") ++wrong;
                    char xi[260];
                    LDebugGenerateXIString(xi, "F", "D");
                    if (std::string(xi) != "F-" + os + "-D-Bloc" + "Dlg" + IdDigits()) ++wrong;
                }
                if (FindName() != own) ++wrong;
                LDebugThreadDataStopThread();
                if (LDebugThreadFindData()) ++wrong;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(HelperDebugThreads, TheTableHolds64ThreadsAndFreedEntriesServeAgain)
{
    // 70 threads ask at once: 64 get an entry. Once they left, 64 new ones fit again.
    for (int pass = 0; pass < 2; ++pass) {
        constexpr int kThreads = 70;
        std::atomic<int> entered{0};
        std::latch asked(kThreads), counted(1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                LDebugThreadDataStartThread("Many");
                if (LDebugThreadFindData()) ++entered;
                asked.count_down();
                counted.wait();
                LDebugThreadDataStopThread();
            });
        }
        asked.wait();
        EXPECT_EQ(entered.load(), 64) << "pass " << pass;
        counted.count_down();
        for (auto& t : threads)
            t.join();
    }
}

TEST(HelperDebugThreads, LastDialogCarriesTheIdDigitsAndIsCutAt31Characters)
{
    OnThread([] {
        // Without an entry nothing is kept.
        LDebugThreadSetLastDialog("Lost");
        EXPECT_EQ(LDebugThreadFindData(), nullptr);
        LDebugThreadDataStartThread("Dlg");
        ASSERT_NE(LDebugThreadFindData(), nullptr);
        EXPECT_STREQ(LDebugThreadFindData()->lastDialog, "");
        struct Case { const char* text; std::string want; } cases[] = {
            {"Options", "Options" + IdDigits()},
            {nullptr, IdDigits()},
            {"", IdDigits()},
            {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz01234"},
            {"abcdefghijklmnopqrstuvwxyz012", ("abcdefghijklmnopqrstuvwxyz012" + IdDigits()).substr(0, 31)},
        };
        for (const auto& c : cases) {
            LDebugThreadSetLastDialog(c.text);
            EXPECT_EQ(std::string(LDebugThreadFindData()->lastDialog), c.want) << (c.text ? c.text : "null");
        }
        // Leaving the table forgets it; a new entry starts without one.
        LDebugThreadDataStopThread();
        LDebugThreadDataStopThread();  // a second stop does nothing
        LDebugThreadDataStartThread("Dlg");
        EXPECT_STREQ(LDebugThreadFindData()->lastDialog, "");
        LDebugThreadDataStopThread();
    });
}

TEST(HelperDebugThreads, BlockScopeRenamesForItsLifeAndNests)
{
    OnThread([] {
        { LBugReportBlockScope without("Gone"); }  // a thread without an entry is left alone
        EXPECT_EQ(LDebugThreadFindData(), nullptr);

        LDebugThreadDataStartThread(nullptr);  // named by its id
        char digits[8];
        snprintf(digits, sizeof digits, "%.4d", int(gettid() % 10000));
        EXPECT_EQ(FindName(), digits);
        {
            LBugReportBlockScope outer("Export");
            EXPECT_EQ(FindName(), "Expo");
            {
                LBugReportBlockScope inner("Io");
                EXPECT_EQ(FindName(), "Io");
            }
            EXPECT_EQ(FindName(), "Expo");
        }
        EXPECT_EQ(FindName(), digits);
        LDebugThreadDataStopThread();
    });
}

// ---- The XI text

TEST(HelperDebugXI, NamesTheThreadItsDialogAndOnTheMainThreadTheCommandState)
{
    const std::string os = OsText();
    OnThread([&] {
        char xi[260];
        LDebugGenerateXIString(xi, "AbTerm", "data");
        EXPECT_EQ(std::string(xi), "AbTerm-" + os + "-data-Unknown");
        // A thread entered without a name has a four-digit name, which the text leaves out.
        LDebugThreadDataStartThread("");
        LDebugGenerateXIString(xi, "AbTerm", "data");
        EXPECT_EQ(std::string(xi), "AbTerm-" + os + "-data-");
        LDebugThreadSetName("Save");
        LDebugThreadSetLastDialog("Dlg");
        LDebugGenerateXIString(xi, nullptr, nullptr);
        EXPECT_EQ(std::string(xi), "-" + os + "--SaveDlg" + IdDigits());
        // A long text is cut at 259 characters.
        std::string big(400, 'x');
        LDebugGenerateXIString(xi, big.c_str(), "d");
        EXPECT_EQ(std::string(xi), big.substr(0, 259));
        LDebugThreadDataStopThread();
    });

    ASSERT_TRUE(LIsMainThread());
    struct Case { uint32_t command, last; const char* state; } cases[] = {
        {0, 0, "(Cmd0)"},       {1, 0, "GloIni1"}, {2, 0, "GuiIni2"}, {3, 0, "GuiDes3"},
        {4, 0, "GloDes4"},      {5, 42, "Ukn0(LstCmd42)"}, {6, 7, "(Cmd6)"},
    };
    LDebugThreadDataStartThread("MAIN");
    for (const auto& c : cases) {
        gwDebugCurrentCommand = c.command;
        gwDebugLastCommand = c.last;
        char xi[260];
        LDebugGenerateXIString(xi, "X", "Y");
        EXPECT_EQ(std::string(xi), "X-" + os + "-Y-MAIN" + c.state);
    }
    gwDebugCurrentCommand = gwDebugLastCommand = 0;
    LDebugThreadDataStopThread();
}

// ---- The run marker

struct Record {
    int64_t seconds = 0, milliseconds = 0;
};

bool ReadRecord(const std::string& path, Record& r, mode_t& mode)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || st.st_size != 16) return false;
    mode = st.st_mode & 07777;
    std::string bytes = qtest::ReadFile(path);
    std::memcpy(&r, bytes.data(), 16);
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A second process that holds the marker until it is killed; returns its id once it holds it.
pid_t StartHoldingProcess(int64_t seconds, uint32_t ms)
{
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        LHelperHangDetector detector;
        detector.InitAndTestAt(seconds, ms);
        char c = detector.IsHolding() ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        for (;;)
            pause();
    }
    close(ready[1]);
    char c = 0;
    bool holding = pid > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    if (!holding && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

TEST(HelperDebugMarker, HeldWhileRunningOwnerOnlyAndGoneAtANormalEnd)
{
    qtest::ScopedHome home;
    setenv("LOGNAME", "tester", 1);
    char path[260];
    ASSERT_TRUE(LHelperHangDetector::GetMarkerPath(path));
    EXPECT_EQ(std::string(path), home.path() + "/.cache/quelor/_QuelorRizAdovav_rl_tester");
    {
        LHelperHangDetector detector;
        detector.InitAndTestAt(1700000000, 4000000123u);
        ASSERT_TRUE(detector.IsHolding());
        EXPECT_FALSE(detector.FoundStaleMarker());
        EXPECT_FALSE(detector.FoundHeldMarker());
        Record r;
        mode_t mode = 0;
        ASSERT_TRUE(ReadRecord(path, r, mode));
        EXPECT_EQ(mode, 0600u);
        EXPECT_EQ(r.seconds, 1700000000);
        EXPECT_EQ(r.milliseconds, 4000000123);  // zero-extended, never negative
        // The exclusive lock is there for the next process to find.
        int fd = open(path, O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_NE(flock(fd, LOCK_SH | LOCK_NB), 0);
        close(fd);
        detector.Destroy();
        EXPECT_FALSE(Exists(path));
        detector.InitAndTest();
        EXPECT_TRUE(Exists(path));
    }  // the destructor deletes it too
    EXPECT_FALSE(Exists(path));

    // A file another process put at the path after ours was taken away is not deleted with ours.
    LHelperHangDetector detector;
    detector.InitAndTestAt(1, 2);
    ASSERT_TRUE(detector.IsHolding());
    ASSERT_EQ(unlink(path), 0);
    qtest::WriteFile(path, "theirs");
    detector.Destroy();
    EXPECT_FALSE(detector.IsHolding());
    EXPECT_EQ(qtest::ReadFile(path), "theirs");
    unsetenv("LOGNAME");
}

TEST(HelperDebugMarker, AnotherRunningProcessKeepsItsMarkerAndAKilledOnesIsReadAndDeleted)
{
    qtest::ScopedHome home;
    setenv("LOGNAME", "tester", 1);
    char path[260];
    ASSERT_TRUE(LHelperHangDetector::GetMarkerPath(path));

    pid_t other = StartHoldingProcess(1234567, 89);
    ASSERT_GT(other, 0);
    LHelperHangDetector detector;
    detector.InitAndTestAt(2000000, 1);
    EXPECT_TRUE(detector.FoundHeldMarker());
    EXPECT_FALSE(detector.FoundStaleMarker());
    EXPECT_FALSE(detector.IsHolding());
    EXPECT_TRUE(Exists(path));  // left alone

    // The other process ends abnormally: its marker stays, unheld.
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    EXPECT_TRUE(Exists(path));
    detector.InitAndTestAt(2000000, 1);
    EXPECT_TRUE(detector.FoundStaleMarker());
    EXPECT_EQ(detector.StaleSeconds(), 1234567);
    EXPECT_EQ(detector.StaleMilliseconds(), 89u);
    // The call that found it makes no marker of its own.
    EXPECT_FALSE(detector.IsHolding());
    EXPECT_FALSE(Exists(path));
    // The next start holds one again.
    detector.InitAndTestAt(2000001, 2);
    EXPECT_TRUE(detector.IsHolding());
    EXPECT_FALSE(detector.FoundStaleMarker());
    unsetenv("LOGNAME");
}

TEST(HelperDebugMarker, ShortStaleMarkerUserNamesAndALinkAtThePath)
{
    qtest::ScopedHome home;
    const std::string folder = home.path() + "/.cache/quelor";
    struct Name { const char* logname; const char* user; const char* file; } names[] = {
        {"anna", "bert", "_QuelorRizAdovav_rl_anna"},
        {"", "bert", "_QuelorRizAdovav_rl_bert"},
        {nullptr, nullptr, "_QuelorRizAdovav_rl_"},
        {"../../etc/x", nullptr, "_QuelorRizAdovav_rl_.._.._etc_x"},
        {"..", nullptr, "_QuelorRizAdovav_rl_.."},  // ".." inside a longer file name leads nowhere
    };
    for (const auto& n : names) {
        if (n.logname) setenv("LOGNAME", n.logname, 1);
        else unsetenv("LOGNAME");
        if (n.user) setenv("USER", n.user, 1);
        else unsetenv("USER");
        char path[260];
        ASSERT_TRUE(LHelperHangDetector::GetMarkerPath(path));
        EXPECT_EQ(std::string(path), folder + "/" + n.file);
    }

    setenv("LOGNAME", "short", 1);
    char path[260];
    ASSERT_TRUE(LHelperHangDetector::GetMarkerPath(path));
    qtest::WriteFile(path, "abc");  // a run that ended before its record was whole
    LHelperHangDetector detector;
    detector.InitAndTestAt(10, 20);
    EXPECT_TRUE(detector.FoundStaleMarker());
    EXPECT_EQ(detector.StaleSeconds(), 0);
    EXPECT_FALSE(Exists(path));

    // A link at the marker's place is neither followed nor removed, and what it points at stays.
    const std::string target = home.path() + "/precious";
    qtest::WriteFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), path), 0);
    detector.InitAndTestAt(10, 20);
    EXPECT_FALSE(detector.IsHolding());
    EXPECT_FALSE(detector.FoundStaleMarker());
    EXPECT_EQ(qtest::ReadFile(target), "keep");
    struct stat st;
    EXPECT_EQ(lstat(path, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    unsetenv("LOGNAME");
}

// ---- The bug report

std::vector<std::string> gOpened;
void RecordPage(const char* url) { gOpened.push_back(url); }

TEST(HelperDebugBugReport, OpensThePageWithTheEncodedInstallationIdAndData)
{
    qtest::ScopedHome home;
    ASSERT_TRUE(HSettingSetString(kLSettingCurrentUser, "Software", "IID", "ab c&d=1"));
    gOpened.clear();
    LHelperDebugSetOpenPageFunction(RecordPage);
    LHelperHangDetectorBugReport(true, nullptr);
    LHelperDebugSetOpenPageFunction(nullptr);
    ASSERT_EQ(gOpened.size(), 1u);
    const std::string& url = gOpened[0];
    unsigned char major = 0, minor = 0;
    LGetOSVersion(major, minor);
    char xi[64];
    snprintf(xi, sizeof xi, "xi=AbTermOrHang-Mac%d%02d&", int(major), int(minor));
    EXPECT_EQ(url.rfind("https://www.tolviksoftware.com/software/bug.html?software=QuelorRizAdovav&version=1.0&", 0),
              0u)
        << url;
    EXPECT_NE(url.find(xi), std::string::npos) << url;
    EXPECT_NE(url.find("&iid=ab%20c%26d%3D1&data=memfrhp%3D"), std::string::npos) << url;
    // The data's own "&" before the machine data makes two in a row.
    EXPECT_NE(url.find("%26%26memphys%3D"), std::string::npos) << url;
    EXPECT_LE(url.size(), 8193u);
}

TEST(HelperDebugBugReport, ALongAddressIsCutBetweenEscapesNeverInside)
{
    // Data of nothing but escapes; the id's length moves the cut over all three places of an escape.
    std::string data;
    while (data.size() < 9000)
        data += "%20";
    // Every "%" starts two upper-case hex digits (checked by a loop: a regular expression over 8000
    // characters recurses deeper than a sanitizer build's stack allows).
    const auto wholeEscapes = [](const std::string& u) {
        for (size_t i = 0; i < u.size(); ++i)
            if (u[i] == '%' && (i + 2 >= u.size() || !std::isxdigit(static_cast<unsigned char>(u[i + 1])) ||
                                !std::isxdigit(static_cast<unsigned char>(u[i + 2])) || std::islower(static_cast<unsigned char>(u[i + 1])) ||
                                std::islower(static_cast<unsigned char>(u[i + 2]))))
                return false;
        return true;
    };
    std::vector<char> out(8194);
    std::vector<size_t> lengths;
    for (const char* iid : {"", "a", "ab", "abc"}) {
        std::fill(out.begin(), out.end(), 'X');
        LHelperMakeBugReportURL(out.data(), 14, 2, iid, data.c_str());
        const std::string url(out.data());
        lengths.push_back(url.size());
        EXPECT_LE(url.size(), 8193u);
        EXPECT_GE(url.size(), 8191u);
        EXPECT_TRUE(wholeEscapes(url)) << url.substr(url.size() - 8);
        EXPECT_EQ(url.rfind("https://www.tolviksoftware.com/software/bug.html?software=QuelorRizAdovav&version=1.0"
                            "&xi=AbTermOrHang-Mac1402&iid=",
                            0),
                  0u);
    }
    // The cut fell at each place at least once: the lengths are not all the same.
    EXPECT_NE(lengths[0], lengths[1]);
    // A short one is whole.
    LHelperMakeBugReportURL(out.data(), 9, 0, "id", "x%20y");
    EXPECT_STREQ(out.data(), "https://www.tolviksoftware.com/software/bug.html?software=QuelorRizAdovav&version=1.0"
                             "&xi=AbTermOrHang-Mac900&iid=id&data=x%20y");
}

// ---- Stack dump

TEST(HelperDebugStack, FramesAreSkippedLimitedAndFramed)
{
    const std::string rule = "\n---------------------------------------------\n";
    struct Case { std::vector<std::string> frames; unsigned long limit; bool ok; const char* want; } cases[] = {
        {{"walker"}, 0, false, ""},
        {{}, 0, false, ""},
        {{"walker", "a", "b", "c"}, 0, true, "a\nb\nc"},
        {{"walker", "LDebugThing", "WriteLog", "a", "LDebugLater", "b"}, 0, true, "a\nLDebugLater\nb"},
        {{"walker", "a", "b", "c"}, 2, true, "a\nb"},
        {{"walker", "a", "b"}, 5, true, "a\nb"},
        {{"walker", "LDebugOnly", "Log"}, 0, false, ""},
    };
    for (const auto& c : cases) {
        LStackWalker walker(c.limit);
        LStringLongTemplate<char> out;
        out = "old";
        EXPECT_EQ(walker.FormatFrames(out, c.frames, false), c.ok);
        EXPECT_STREQ(out.c_str(), c.want);
    }
    std::vector<std::string> frames = {"walker", "a", "b"};
    LStackWalker walker;
    LStringLongTemplate<char> out;
    ASSERT_TRUE(LIsMainThread());
    ASSERT_TRUE(walker.FormatFrames(out, frames, true));
    EXPECT_EQ(std::string(out.c_str()),
              rule + "Stack Dump Begin for Thread: MAIN" + rule + "a\nb" + rule + "Stack Dump Complete" + rule);
    OnThread([&] {
        LStringLongTemplate<char> text;
        ASSERT_TRUE(walker.FormatFrames(text, frames, true));
        EXPECT_EQ(std::string(text.c_str()), rule + "Stack Dump Begin for Thread ID: " + std::to_string(gettid()) +
                                                 rule + "a\nb" + rule + "Stack Dump Complete" + rule);
        LDebugThreadDataStartThread("Wrk");
        ASSERT_TRUE(walker.FormatFrames(text, frames, true));
        EXPECT_EQ(std::string(text.c_str()).rfind(rule + "Stack Dump Begin for Thread: Wrk" + rule + "a\nb", 0), 0u);
        LDebugThreadDataStopThread();
    });
}

TEST(HelperDebugStack, TheRealStackHasFramesAndHonoursTheLimit)
{
    LStringLongTemplate<char> out;
    ASSERT_TRUE(LStackWalker().GetCallStackString(out, 0, nullptr, false));
    EXPECT_GT(std::strlen(out.c_str()), 0u);
    EXPECT_NE(std::strchr(out.c_str(), '\n'), nullptr);  // more than one frame below the test
    ASSERT_TRUE(LStackWalker(1).GetCallStackString(out, 0, nullptr, true));
    const std::string text = out.c_str();
    EXPECT_NE(text.find("Stack Dump Begin for Thread: MAIN"), std::string::npos);
    EXPECT_NE(text.find("Stack Dump Complete"), std::string::npos);
}

// ---- Debug output

TEST(HelperDebugOutput, WritesFormattedTextToStandardErrorCutAt511)
{
    qtest::TempDir dir;
    const std::string file = dir / "stderr";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    OutputDebugStringF("value %d of %s\n", 7, "eight");
    std::string big(600, 'z');
    OutputDebugStringF("%s", big.c_str());
    LRDFAULT("nothing");
    LRDFAULT("nothing", 3);
    LRDFAULTF("%s %d", "nothing", 4);
    dup2(saved, 2);
    close(saved);
    close(fd);
    EXPECT_EQ(qtest::ReadFile(file), "value 7 of eight\n" + std::string(511, 'z'));
}

// ---- A detached thread's own priority

class NiceProbe : public LDetachedThread {
public:
    NiceProbe(std::atomic<int>& nice, std::atomic<bool>& ran) : nice_(nice), ran_(ran) {}

protected:
    void ThreadFunction() override
    {
        errno = 0;
        nice_ = getpriority(PRIO_PROCESS, id_t(gettid()));
        ran_ = true;
        ProcessWaitUntilStopped();  // so the test can still ask the thread itself
    }

private:
    std::atomic<int>& nice_;
    std::atomic<bool>& ran_;
};

int OwnNice()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, id_t(gettid()));
}

// Starts a probe at the priority; gives whether it got it and the nice level it saw.
bool ProbeAt(int priority, int& nice)
{
    LDetachedThreadsOwner owner;
    std::atomic<int> seen{-100};
    std::atomic<bool> ran{false};
    auto* probe = new NiceProbe(seen, ran);
    owner.Add(probe);
    bool applied = !probe->PriorityApplied();
    EXPECT_TRUE(probe->StartDetached(owner, priority, &applied));
    EXPECT_EQ(applied, probe->PriorityApplied());
    EXPECT_EQ(probe->GetStartPriority(), priority);
    EXPECT_TRUE(qtest::WaitUntil([&] { return ran.load(); }));
    nice = seen;
    owner.StopThreadsNow();
    return applied;
}

TEST(HelperDebugPriority, ADetachedThreadRunsAtALowerPriorityItAskedFor)
{
    OnThread([] {
        const int base = OwnNice();
        // Two steps of the scale per nice level, 20 being nice 0: three levels less favourable.
        const int wantNice = std::min(base + 3, 19);
        int nice = 0;
        EXPECT_TRUE(ProbeAt(20 - 2 * wantNice, nice));
        EXPECT_EQ(nice, wantNice);
        EXPECT_EQ(OwnNice(), base);  // the creator keeps its own
    });
}

// Takes CAP_SYS_NICE out of the calling thread's effective set (threads it creates inherit that);
// false when it could not.
bool DropNiceRightOfThisThread(bool drop)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    if (drop) data[0].effective &= ~(1u << CAP_SYS_NICE);
    else data[0].effective |= data[0].permitted & (1u << CAP_SYS_NICE);
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(HelperDebugPriority, APriorityThatIsNotPermittedIsReportedAndTheThreadStillRuns)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;  // no nice level more favourable than the current one
    ASSERT_EQ(setrlimit(RLIMIT_NICE, &none), 0);
    rlimit savedRt{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &savedRt), 0);
    rlimit noRt = savedRt;
    noRt.rlim_cur = 0;  // and no real-time scheduling
    ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &noRt), 0);
    OnThread([] {
        ASSERT_TRUE(DropNiceRightOfThisThread(true));
        const int base = OwnNice();
        ASSERT_GT(base, -10);
        int nice = 0;
        EXPECT_FALSE(ProbeAt(40, nice));  // nice -10
        EXPECT_EQ(nice, base);            // it ran, at the level it was made with
        EXPECT_FALSE(LThread::SetCallingThreadPriority(40));
        EXPECT_EQ(OwnNice(), base);
        // Asking for real-time scheduling without the right is refused the same way.
        EXPECT_FALSE(ProbeAt(LThread::kPriorityTimeCritical, nice));
        EXPECT_EQ(nice, base);
        DropNiceRightOfThisThread(false);
    });
    setrlimit(RLIMIT_NICE, &saved);
    setrlimit(RLIMIT_RTPRIO, &savedRt);
}

TEST(HelperDebugPriority, TheCallingThreadsPriorityReadsBack)
{
    OnThread([] {
        const int base = OwnNice();
        if (base > 8) GTEST_SKIP() << "already running below nice 8";
        EXPECT_TRUE(LThread::SetCallingThreadPriority(4));
        EXPECT_EQ(OwnNice(), 8);
        EXPECT_EQ(LThread::GetPriority(pthread_self()), 4);
        EXPECT_TRUE(LThread::SetCallingThreadPriority(5));  // 5 -> nice 8 (halves away from 20)
        EXPECT_EQ(OwnNice(), 8);
    });
}

}  // namespace
