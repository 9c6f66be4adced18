// ctest-labels: core acceptance
// Crashes end to end with a small program: a SIGSEGV writes a report and relaunches the program with
// "-crashhandler", which asks the user; the report stays on disk until it was sent, and sending
// without a network fails quietly. A killed run leaves the marker, which the next start finds.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <llib/ui/dialogs/lcrashreport.h>
#include <llib/data/lsettings.h>
#include <platform/crash.h>
#include <testsupport.h>

extern char** environ;

namespace {

const std::string kProbe = std::string(QUELOR_BINARY_DIR) + "/quelor-crashprobe";

// Starts the probe with the mode; returns its pid.
pid_t StartProbe(const char* mode)
{
    pid_t pid = -1;
    const char* argv[] = {kProbe.c_str(), mode, nullptr};
    if (posix_spawn(&pid, kProbe.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    return pid;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Waits until the log holds the text (the relaunched copy runs detached from the test).
bool WaitForLog(const std::string& log, const std::string& text)
{
    return qtest::WaitUntil([&] { return qtest::ReadFile(log).find(text) != std::string::npos; });
}

// Whether a process other than this one runs with the probe log `log`: a copy of the probe that a
// run has started (forked before the run ended, so it is there once the run has been collected).
bool ProbeCopyRunning(const std::string& log)
{
    const std::string wanted = "QUELOR_CRASHPROBE_LOG=" + log;
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0 || pid == getpid()) continue;
        const std::string env = '\0' + qtest::ReadFile(std::string("/proc/") + e->d_name + "/environ");
        found = env.find('\0' + wanted + '\0') != std::string::npos;
        if (found) break;
    }
    closedir(proc);
    return found;
}

struct ProbeEnv {
    qtest::ScopedHome home;
    std::string log = home.path() + "/probe.log";
    ProbeEnv(const char* answer)
    {
        setenv("QUELOR_CRASHPROBE_LOG", log.c_str(), 1);
        setenv("QUELOR_CRASHPROBE_ANSWER", answer, 1);
        // Nothing can be reached: the upload fails at once.
        EXPECT_TRUE(LUserSettingSetString("Debug", "CrashUploadURL", "https://127.0.0.1:9/minidumpupload"));
    }
    ~ProbeEnv()
    {
        unsetenv("QUELOR_CRASHPROBE_LOG");
        unsetenv("QUELOR_CRASHPROBE_ANSWER");
    }
    std::string Reports() const { return home.path() + "/.local/share/Quelor/DiagnosticReports"; }
};

TEST(Crash, SegfaultRelaunchesTheCrashHandlerAndKeepsTheReportWhenSendingFails)
{
    ProbeEnv env("report");
    pid_t pid = StartProbe("crash");
    ASSERT_GT(pid, 0);
    int status = WaitFor(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);  // the handler does not swallow the crash

    ASSERT_TRUE(WaitForLog(env.log, "report kept: ")) << qtest::ReadFile(env.log);
    std::string log = qtest::ReadFile(env.log);
    // "relaunched" alone: the copy started without the SIGTERM block the crashed run had.
    EXPECT_NE(log.find("started\nrelaunched\nask: Report Bug\npage: https://www.tolviksoftware.com/software/bug.html?"),
              std::string::npos)
        << log;
    // The page carries the upload's name and the machine data, nothing of the report itself.
    EXPECT_NE(log.find("data=dump%3DMac_Quelor_"), std::string::npos) << log;

    // The report: private, in the report folder, named by its UTC time, with the crash's details.
    char path[260];
    ASSERT_TRUE(LMacGetLatestCrashReportIn(env.Reports().c_str(), path));
    EXPECT_NE(log.find(std::string("report kept: ") + path), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string report = qtest::ReadFile(path);
    EXPECT_NE(report.find("Process: Quelor\nPath: " + kProbe + "\nIdentifier: com.tolviksoftware.quelor\n"
                          "Version: 10.00\nDate/Time: "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Exception Type: SIGSEGV (signal 11"), std::string::npos) << report;
    EXPECT_NE(report.find("Fault Address: 0x0000000000000000"), std::string::npos) << report;
    // The name's time agrees with the file's, read by python as UTC.
    auto r = qtest::Run({"/usr/bin/python3", "-c",
                         "import os, sys, datetime\n"
                         "p = sys.argv[1]\n"
                         "t = datetime.datetime.strptime(os.path.basename(p), 'Quelor-%Y-%m-%d-%H%M%S.ips')\n"
                         "t = t.replace(tzinfo=datetime.timezone.utc).timestamp()\n"
                         "print(abs(os.stat(p).st_mtime - t) < 3)\n",
                         path});
    EXPECT_EQ(r.out, "True\n") << r.err;

    // The crash handler took over the crashed run's marker: the next start asks nothing.
    char marker[260];
    ASSERT_TRUE(LHangDetector::GetMarkerPath(marker));
    EXPECT_NE(access(marker, F_OK), 0);
}

TEST(Crash, DecliningSendsNothingAndNormalExitRelaunchesNothing)
{
    ProbeEnv env("no");
    pid_t pid = StartProbe("crash");
    ASSERT_GT(pid, 0);
    WaitFor(pid);
    ASSERT_TRUE(WaitForLog(env.log, "report kept: ")) << qtest::ReadFile(env.log);
    EXPECT_EQ(qtest::ReadFile(env.log).find("page: "), std::string::npos);

    qtest::WriteFile(env.log, "");
    pid = StartProbe("exit");
    ASSERT_GT(pid, 0);
    int status = WaitFor(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Any copy the run started has finished (and logged) before the log is read.
    EXPECT_TRUE(qtest::WaitUntil([&] { return !ProbeCopyRunning(env.log); }));
    EXPECT_EQ(qtest::ReadFile(env.log), "started\n");
    char marker[260];
    ASSERT_TRUE(LHangDetector::GetMarkerPath(marker));
    EXPECT_NE(access(marker, F_OK), 0);  // a normal exit leaves no marker
}

int gAsked = 0;
int AnswerSomethingElse(const char*, const char*, const char* first, const char*)
{
    ++gAsked;
    EXPECT_STREQ(first, "It Crashed");
    return 1;
}

TEST(HangDetector, KilledRunLeavesTheMarkerAndTheNextStartAsksOnce)
{
    ProbeEnv env("no");
    pid_t pid = StartProbe("hold");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForLog(env.log, "started"));
    char marker[260];
    ASSERT_TRUE(LHangDetector::GetMarkerPath(marker));

    // While the run holds its marker, another start leaves it alone and asks nothing.
    gAsked = 0;
    LDebugSetAskFunction(AnswerSomethingElse);
    {
        LHangDetector other;
        other.InitAndTest(nullptr);
        EXPECT_FALSE(other.FoundMarker());
        EXPECT_FALSE(other.IsHolding());
    }
    EXPECT_EQ(access(marker, F_OK), 0);

    kill(pid, SIGKILL);
    WaitFor(pid);
    struct stat st;
    ASSERT_EQ(lstat(marker, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 16);

    {
        LHangDetector next;
        next.InitAndTest(nullptr);
        EXPECT_TRUE(next.FoundMarker());
        EXPECT_TRUE(next.Asked());
        EXPECT_EQ(gAsked, 1);
        EXPECT_FALSE(next.IsHolding());  // no marker in the run that found one
        EXPECT_NE(access(marker, F_OK), 0);
        next.InitAndTest(nullptr);       // the start after that runs with a marker again
        EXPECT_FALSE(next.FoundMarker());
        EXPECT_TRUE(next.IsHolding());
    }
    EXPECT_NE(access(marker, F_OK), 0);
    LDebugSetAskFunction(nullptr);
}

TEST(HangDetector, ClockAcrossAWrapAsksNothing)
{
    qtest::ScopedHome home;
    gAsked = 0;
    LDebugSetAskFunction(AnswerSomethingElse);
    struct Case {
        const char* what;
        int64_t startS;
        uint32_t startMs;
        int64_t nowS;
        uint32_t nowMs;
        bool asks;
    } cases[] = {
        {"same clock", 1000, 500000, 1060, 560000, true},
        {"1.9 s apart", 1000, 500000, 1060, 561900, true},
        {"2 s apart", 1000, 500000, 1060, 562000, false},
        {"wrapped after 50 days", 1000, 0xFFFFFF00u, 1000 + 50 * 86400, uint32_t(0xFFFFFF00ull + 50ull * 86400000ull),
         false},
    };
    for (const Case& c : cases) {
        gAsked = 0;
        LHangDetector run, next;
        run.InitAndTestAt(nullptr, c.startS, c.startMs);
        ASSERT_TRUE(run.IsHolding()) << c.what;
        // A crash: the descriptor goes, the file stays.
        char marker[260];
        ASSERT_TRUE(LHangDetector::GetMarkerPath(marker));
        std::string saved = qtest::ReadFile(marker);
        run.Destroy();
        qtest::WriteFile(marker, saved);
        chmod(marker, 0600);
        next.InitAndTestAt(nullptr, c.nowS, c.nowMs);
        EXPECT_TRUE(next.FoundMarker()) << c.what;
        EXPECT_EQ(next.Asked(), c.asks) << c.what;
        EXPECT_EQ(gAsked, c.asks ? 1 : 0) << c.what;
    }
    LDebugSetAskFunction(nullptr);
}

TEST(HangDetector, UserNameNeverLeavesTheRuntimeFolder)
{
    qtest::ScopedHome home;
    std::string old = getenv("LOGNAME") ? getenv("LOGNAME") : "";
    setenv("LOGNAME", "../../evil", 1);
    char marker[260];
    ASSERT_TRUE(LHangDetector::GetMarkerPath(marker));
    setenv("LOGNAME", old.c_str(), 1);
    std::string m = marker;
    EXPECT_EQ(m.substr(m.rfind('/')), "/_quelor_rl_.._.._evil");
    struct stat st;
    ASSERT_EQ(stat(m.substr(0, m.rfind('/')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CrashReports, NewestOfOursIsFound)
{
    qtest::TempDir dir;
    char exe[264];
    LGetBundleExeFile(exe, sizeof exe);
    auto text = [&](const char* version, const char* date) {
        return std::string("Process:   Quelor [123]\nPath:  ") + exe + "\nIdentifier: com.tolviksoftware.quelor\nVersion: " +
               version + " (1)\nDate/Time: " + date + "\n";
    };
    char path[260];
    struct Step {
        const char* file;
        std::string content;
        const char* expected;  // the newest report after adding this file; "" none
    } steps[] = {
        {"Other-2024-01-02-030405.ips", "", ""},               // not ours by name: never looked at
        {"Quelor-2024-01-02-030405.ips", "", "Quelor-2024-01-02-030405.ips"},
        {"Quelor_a.crash", text("10.00", "2024-01-02 04:00:00"), "Quelor_a.crash"},
        {"Quelor_b.crash", text("10.00", "2023-12-31 23:00:00"), "Quelor_a.crash"},
        {"Quelor_c.crash", text("9.00", "2024-05-01 00:00:00"), ""},  // a newer one of another version
        {"Quelor-2024-06-01-000000.ips", "", "Quelor-2024-06-01-000000.ips"},
    };
    for (const Step& s : steps) {
        qtest::WriteFile(dir / s.file, s.content);
        bool found = LMacGetLatestCrashReportIn(dir.path().c_str(), path);
        EXPECT_EQ(found, s.expected[0] != 0) << s.file;
        if (found) { EXPECT_EQ(std::string(path), dir / s.expected) << s.file; }
    }
}

TEST(BugReport, EncodingAndAddresses)
{
    LStringLongTemplate<char> out;
    LDebugPercentEncode(out, "a-b._~!c d&e=f/\xc3\xa9", 8192);
    EXPECT_STREQ(out.c_str(), "a-b._~!c%20d%26e%3Df%2F%C3%A9");
    LDebugPercentEncode(out, "&&&&", 7);
    EXPECT_STREQ(out.c_str(), "%26%26");

    LStringLongTemplate<char> url;
    LDebugMakeBugReportURL(url, 12, 1, "id&x=1", "data", "");
    EXPECT_STREQ(url.c_str(),
                 "https://www.tolviksoftware.com/software/bug.html?software=Quelor&version=10.00&"
                 "xi=AbTermOrHang-Mac1201&iid=id%26x%3D1&data=data&rdf=");

    LDebugGetMachineDataForCrashReport(out, "Mac_Quelor_x.crash", 5, 6);
    std::string machine = out.c_str();
    EXPECT_EQ(machine.rfind("dump=Mac_Quelor_x.crash&memfrhp=5&memfrlg=6&&memphys=", 0), 0u) << machine;
    EXPECT_NE(machine.find(" CPUs)&disp="), std::string::npos) << machine;
    EXPECT_EQ(machine.substr(machine.size() - 12), "&paybld=paid");
}

TEST(BugReport, FaultRecordOnlyWhenDated)
{
    qtest::ScopedHome home;
    char record[260];
    LRDFaultGetLatest(record);
    EXPECT_STREQ(record, "");
    LUserSettingSetString("RDF", "Time", "5");
    LUserSettingSetString("RDF", "ID", "a b");
    LUserSettingSetString("RDF", "Thread", "MAIN");
    LRDFaultGetLatest(record);
    EXPECT_STREQ(record, "id%3Da%2520b%26th%3DMAIN%26cs%3D");
}

TEST(BugReport, UploadGoesOnlyOverHttpsAndKeepsTheReportOnFailure)
{
    qtest::TempDir dir;
    const std::string report = dir / "Quelor-2024-01-02-030405.ips";
    qtest::WriteFile(report, "report");
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://127.0.0.1:9/minidumpupload", "Mac_Quelor_a.crash"},   // never in the clear
        {"https://127.0.0.1:9/minidumpupload", "Mac_Quelor_a.crash"},  // nothing answers
        {"https://127.0.0.1:9/minidumpupload", "a;type=text/html"},    // no extra form fields
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(LDebugUploadCrashReport(report.c_str(), c.name, c.url)) << c.url;
        EXPECT_EQ(access(report.c_str(), F_OK), 0) << c.url;
    }
}

TEST(Diagnostics, ThreadTableAndMainThread)
{
    EXPECT_TRUE(LIsMainThread());
    LDebugThreadDataStartThread("MAIN");
    char name[8];
    LDebugThreadGetName(name);
    EXPECT_STREQ(name, "MAIN");
    std::thread([] {
        EXPECT_FALSE(LIsMainThread());
        LDebugThreadDataStartThread("WORKER");
        char n[8];
        LDebugThreadGetName(n);
        EXPECT_STREQ(n, "WORK");
        LDebugThreadSetName("JOB");
        LDebugThreadGetName(n);
        EXPECT_STREQ(n, "JOB");
        LDebugThreadDataEndThread();
        LDebugThreadGetName(n);
        EXPECT_STREQ(n, "");
    }).join();
    char exe[264];
    LGetBundleExeFile(exe, sizeof exe);
    EXPECT_NE(std::string(exe).find("crash_test"), std::string::npos);
    EXPECT_GT(LMemoryGetLargestFreeRegionSize(), 0u);
}

TEST(CrashPlatform, ReportNamesAndRefusedSetups)
{
    char name[64];
    pcrash::FormatReportName(name, "Quelor", 1704164645);  // 2024-01-02 03:04:05 UTC
    EXPECT_STREQ(name, "Quelor-2024-01-02-030405.ips");
    pcrash::FormatReportName(name, "Quelor", 951782400);   // 2000-02-29 00:00:00 UTC
    EXPECT_STREQ(name, "Quelor-2000-02-29-000000.ips");

    std::string longPath = "/" + std::string(270, 'p');
    pcrash::Setup setup;
    setup.program = longPath.c_str();
    setup.reportFolder = "/tmp";
    EXPECT_FALSE(pcrash::Install(setup));  // a program path that does not fit is refused, not cut
    setup.program = "relative/program";
    EXPECT_FALSE(pcrash::Install(setup));
    EXPECT_FALSE(pcrash::IsInstalled());
}

}  // namespace
