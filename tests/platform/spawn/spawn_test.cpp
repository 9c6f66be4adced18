// ctest-labels: platform acceptance
// ctest-links: platform_spawn platform_ipc
// Starting other programs: the child's signal state does not follow ours, its standard streams go
// where they are told, a missing program is a plain failure, and the programs' own starters (the
// class library's and the on-demand service start) hand their children the same clean state.
#include <platform/ipc.h>
#include <platform/spawn.h>

#include <llib/net/lmakerlaunch.h>
#include <llib/system/lrunprogram.h>

#include "testsupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace platform::spawn;

namespace {

std::string Proc(pid_t pid, const std::string& rest)
{
    return "/proc/" + std::to_string(pid) + "/" + rest;
}

std::string LinkTarget(const std::string& path)
{
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// How many of the process's descriptors are open on the target.
int DescriptorsLinkingTo(pid_t pid, const std::string& target)
{
    int count = 0;
    DIR* dir = ::opendir(Proc(pid, "fd").c_str());
    if (!dir)
        return -1;
    while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.' && LinkTarget(Proc(pid, "fd/") + e->d_name) == target)
            ++count;
    ::closedir(dir);
    return count;
}

// A field of /proc/<pid>/status ("SigBlk", "SigIgn"), without its name.
std::string StatusField(pid_t pid, const std::string& name)
{
    std::ifstream in(Proc(pid, "status"));
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            size_t at = line.find_first_not_of(" \t", name.size() + 1);
            return at == std::string::npos ? std::string() : line.substr(at);
        }
    return std::string();
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True once the child runs the program: its exe link names it and its arguments are in place
// (the kernel switches the exe link before it lays out the new program's arguments, and a vfork
// spawner may already be back by then). Bounded: a child that never gets there fails.
bool RunsProgram(pid_t pid, const std::string& program)
{
    char real[PATH_MAX];
    if (!::realpath(program.c_str(), real))
        return false;
    for (int i = 0; i < 2000; ++i) {
        if (LinkTarget(Proc(pid, "exe")) == real && !ReadWhole(Proc(pid, "cmdline")).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The signals a program can set up, as /proc/<pid>/status bits. The C library keeps the two it
// reserves for itself ignored in every child it spawns; no program can catch or send them.
unsigned long long UsableSignals()
{
    unsigned long long bits = 0;
    sigset_t probe;
    sigemptyset(&probe);
    for (int sig = 1; sig <= 64; ++sig)
        if (sigaddset(&probe, sig) == 0)
            bits |= 1ull << (sig - 1);
    return bits;
}

const std::string kSleep = "/bin/sleep";

void KillAndCollect(pid_t pid)
{
    ::kill(pid, SIGKILL);
    Wait(pid);
}

// The spawner blocks SIGTERM and ignores SIGINT, as a program guarding a critical section or a
// daemon detached from its terminal does; its children must not notice.
class SignalsOfSpawner : public ::testing::Test {
protected:
    void SetUp() override
    {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ASSERT_EQ(::sigprocmask(SIG_BLOCK, &term, &oldMask_), 0);
        oldInt_ = ::signal(SIGINT, SIG_IGN);
        ASSERT_NE(oldInt_, SIG_ERR);
        // A descriptor a library opened without close-on-exec, as a sound server's client opens
        // its shared-memory pools: no child may get it.
        pool_ = ::memfd_create("quelor-test-pool", 0);
        ASSERT_GE(pool_, 3);
    }
    void TearDown() override
    {
        if (pool_ >= 0)
            ::close(pool_);
        ::signal(SIGINT, oldInt_);
        ::sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    }

    // Checks that the running child blocks and ignores nothing.
    static void ExpectCleanSignals(pid_t pid)
    {
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(RunsProgram(pid, kSleep));
        EXPECT_EQ(StatusField(pid, "SigBlk"), "0000000000000000");
        EXPECT_EQ(std::strtoull(StatusField(pid, "SigIgn").c_str(), nullptr, 16) & UsableSignals(), 0u)
            << "SigIgn " << StatusField(pid, "SigIgn");
        // Once asleep, past the start-up that opens and closes the locale's files.
        EXPECT_TRUE(qtest::WaitUntil([&] { return ReadWhole(Proc(pid, "wchan")).find("nanosleep") != std::string::npos; }, 20000));
        EXPECT_EQ(qtest::OpenDescriptors(pid), (std::vector<int>{0, 1, 2}));
    }

    int pool_ = -1;

private:
    sigset_t oldMask_;
    void (*oldInt_)(int) = SIG_DFL;
};

TEST_F(SignalsOfSpawner, ChildBlocksAndIgnoresNothingAndDiesOfSigterm)
{
    // The spawner really holds the state the child must not get.
    EXPECT_NE(std::strtoull(StatusField(::getpid(), "SigIgn").c_str(), nullptr, 16) & UsableSignals(), 0u);

    Child child = Spawn({kSleep, "30"});
    ASSERT_TRUE(child) << std::strerror(child.error);
    ExpectCleanSignals(child.pid);

    // SIGTERM stops it, as it would a child of a spawner that blocks nothing.
    ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 4000 && done == 0; ++i) {
        done = ::waitpid(child.pid, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
        KillAndCollect(child.pid);
        FAIL() << "the child lived on after SIGTERM";
    }
    ASSERT_EQ(done, child.pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// The starters the rest of the tree uses go through the same spawn.
TEST_F(SignalsOfSpawner, StartersOfTheTreeHandOnACleanState)
{
    struct Starter {
        const char* name;
        std::function<pid_t()> start;
    };
    const Starter starters[] = {
        {"LSpawnProgram", [] { return LSpawnProgram({kSleep, "30"}); }},
        {"LSpawnProgram by name", [] { return LSpawnProgram({"sleep", "30"}); }},
        {"ipc::SpawnProgram",
         [] {
             pid_t pid = -1;
             return platform::ipc::SpawnProgram({kSleep, "30"}, &pid) ? pid : -1;
         }},
    };
    for (const auto& s : starters) {
        SCOPED_TRACE(s.name);
        pid_t pid = s.start();
        ExpectCleanSignals(pid);
        if (pid > 0)
            ::kill(pid, SIGKILL);  // SpawnProgram reaps its own child; the others are reaped below
        if (std::string(s.name).rfind("LSpawnProgram", 0) == 0)
            Wait(pid);
    }
}

// The kinds of children the program starts without the caller naming the pid (a decoder on
// pipes, a companion program, one of the maker's programs, the helper's folder opener): each
// runs with its standard streams only and a clean signal state, and those not waited for are
// collected when they end (no zombie is left).
TEST_F(SignalsOfSpawner, EveryKindOfChildGetsOnlyItsStandardStreamsAndIsCollected)
{
    qtest::TempDir bin;
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
    const std::string pidFile = bin / "pid";
    qtest::WriteFile(bin / "undalo", qtest::SleeperScript(pidFile, 0.5));
    ::chmod((bin / "undalo").c_str(), 0755);

    struct Kind {
        const char* name;
        std::function<bool()> start;
    };
    int decoderOut = -1, decoderIn = -1;
    const Kind kinds[] = {
        {"decoder on pipes",
         [&] {
             int pid = -1;
             return OpenPipe(pid, decoderOut, decoderIn, {bin / "undalo"});
         }},
        {"detached program", [&] { return LStartProgramDetached({bin / "undalo"}); }},
        {"maker's program",
         [&] {
             struct : LProcessInterfaceVoid {
             } quiet;
             const LLaunchApplication app{false, "Undalo", "", ""};
             return ProcessLaunchAppleApplication(quiet, app) == LProcessResultDone;
         }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        ::unlink(pidFile.c_str());
        ASSERT_TRUE(k.start());
        const int pid = qtest::WaitForSleeper(pidFile);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(StatusField(pid, "SigBlk"), "0000000000000000");
        EXPECT_EQ(qtest::OpenDescriptors(pid), (std::vector<int>{0, 1, 2}));
        if (decoderOut >= 0) {
            ::close(decoderOut);
            ::close(decoderIn);
            decoderOut = decoderIn = -1;
            Wait(pid);  // the pipe's owner collects its child
        }
    }
    // Five quick starts not waited for leave no zombie once they have ended.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(LStartProgramDetached({"true"}));
    EXPECT_TRUE(qtest::WaitUntil([] { return qtest::ZombieChildren() == 0; }, 20000))
        << qtest::ZombieChildren() << " zombies";
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(Spawn, StandardStreamsGoWhereTheyAreTold)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);  // close-on-exec: the copy onto the stream must still hold
    const std::string given = LinkTarget("/proc/self/fd/" + std::to_string(pipeFds[0]));

    struct Case {
        int stream;
        Stream how;
        std::string expected;  // the target the child's descriptor links to
    };
    const Case cases[] = {
        {0, Stream::Null(), "/dev/null"},
        {1, Stream::Null(), "/dev/null"},
        {2, Stream::Null(), "/dev/null"},
        {0, Stream::Inherit(), LinkTarget("/proc/self/fd/0")},
        {1, Stream::Inherit(), LinkTarget("/proc/self/fd/1")},
        {2, Stream::Inherit(), LinkTarget("/proc/self/fd/2")},
        {0, Stream::Descriptor(pipeFds[0]), given},
        {1, Stream::Descriptor(pipeFds[0]), given},
        {2, Stream::Descriptor(pipeFds[0]), given},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stream " + std::to_string(c.stream) + " kind " + std::to_string(int(c.how.kind)));
        Options options;
        Stream* streams[] = {&options.in, &options.out, &options.err};
        *streams[c.stream] = c.how;
        Child child = Spawn({kSleep, "30"}, options);
        ASSERT_TRUE(child) << std::strerror(child.error);
        ASSERT_TRUE(RunsProgram(child.pid, kSleep));
        EXPECT_EQ(LinkTarget(Proc(child.pid, "fd/" + std::to_string(c.stream))), c.expected);
        // The close-on-exec pipe reaches the child only where it was put.
        EXPECT_EQ(DescriptorsLinkingTo(child.pid, given), c.how.kind == Stream::Kind::Descriptor ? 1 : 0);
        KillAndCollect(child.pid);
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(Spawn, ProgramCanDifferFromTheNameTheChildSees)
{
    Options options;
    options.program = kSleep;
    Child child = Spawn({"quelor-sleeper", "30"}, options);
    ASSERT_TRUE(child) << std::strerror(child.error);
    ASSERT_TRUE(RunsProgram(child.pid, kSleep));
    EXPECT_EQ(ReadWhole(Proc(child.pid, "cmdline")), std::string("quelor-sleeper\0" "30\0", 18));
    KillAndCollect(child.pid);
}

TEST(Spawn, FailuresAreReportedNotFatal)
{
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        Options options;
        int error;
    };
    Options asGiven;
    asGiven.searchPath = false;
    Options badFd;
    badFd.out = Stream::Descriptor(-1);
    const Case cases[] = {
        {"missing absolute program", {"/nonexistent/quelor-no-such-program"}, {}, ENOENT},
        {"missing program in PATH", {"quelor-no-such-program"}, {}, ENOENT},
        {"name not searched when told so", {"sleep", "0"}, asGiven, ENOENT},
        {"empty argv", {}, {}, EINVAL},
        {"empty program", {""}, {}, EINVAL},
        {"negative descriptor", {kSleep, "0"}, badFd, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Child child = Spawn(c.argv, c.options);
        EXPECT_FALSE(child);
        EXPECT_EQ(child.pid, -1);
        EXPECT_EQ(child.error, c.error) << std::strerror(child.error);
    }
    EXPECT_EQ(platform::spawn::Run({"/nonexistent/quelor-no-such-program"}), -1);
    // The same name is found when PATH is searched.
    EXPECT_EQ(platform::spawn::Run({"sleep", "0"}), 0);
}

TEST(SpawnRun, CollectsBoundedOutputAndTheExitStatus)
{
    std::string out;
    EXPECT_EQ(platform::spawn::Run({"printf", "%s", "abcdef"}, &out, 3), 0);
    EXPECT_EQ(out, "abc");

    // Output far beyond a pipe's buffer is drained, so the program ends instead of blocking.
    out.clear();
    EXPECT_EQ(platform::spawn::Run({"head", "-c", "1000000", "/dev/zero"}, &out, 10), 0);
    EXPECT_EQ(out.size(), 10u);

    out.clear();
    EXPECT_EQ(platform::spawn::Run({"sh", "-c", "echo to-error >&2; read x; echo \"[$x]\"; exit 3"}, &out), 3);
    EXPECT_EQ(out, "[]\n");  // standard input is at its end, standard error is not collected

    EXPECT_EQ(platform::spawn::Run({"sh", "-c", "kill -KILL $$"}), -1);
}

}  // namespace
