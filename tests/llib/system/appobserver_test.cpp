// ctest-labels: core
// Waiting until another program quits: found by its executable, observed through a pidfd.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <llib/core/lfile.h>
#include <llib/system/lprocessmain.h>
#include <llib/system/lappobserver.h>
#include <llib/system/lrunprogram.h>

#include "testsupport.h"

namespace {

// Waits at most `limit` ms however long it is asked to; keeps the last error.
class BoundedInterface : public LProcessInterfaceVoid {
public:
    unsigned limit = 3000;
    std::string error;
    int ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override {
        return LProcessInterfaceVoid::ProcessWaitSignal(signal, ms < limit ? ms : limit);
    }
    int ProcessWaitSignalForever(LSignalObjectRef signal) override {
        // Not set within the limit: answer as a stopped wait, so the test sees the difference.
        return ProcessWaitSignal(signal, limit) == LProcessWaitSignaled ? LProcessWaitSignaled : LProcessWaitStop;
    }
    void SetError(char const* text) override { error = text; }
};

struct ObserverFixture : ::testing::Test {
    qtest::TempDir dir;
    std::string program;
    void SetUp() override {
        program = dir / "qobserved";
        ASSERT_TRUE(LFile::CopyFile("/bin/sleep", program.c_str()));
        ::chmod(program.c_str(), 0755);
    }
};

TEST_F(ObserverFixture, SeesTheObservedProgramQuit) {
    pid_t pid = LSpawnProgram({program, "30"});
    ASSERT_GT(pid, 0);
    BoundedInterface work;
    ProcessSerialNumber psn;
    ASSERT_TRUE(LGetProcessSerialNumber(work, psn, program.c_str()));
    EXPECT_EQ(psn.lowLongOfPSN, static_cast<uint32_t>(pid));
    EXPECT_EQ(psn.highLongOfPSN, 0u);

    LMacApplicationObserver observer(work, (program + ".app").c_str(), psn);
    EXPECT_FALSE(observer.IsFailed());
    work.limit = 200;
    EXPECT_EQ(observer.WaitForeverForApplicationToExit(), 1);  // still running

    // Another program quitting leaves the signal clear.
    pid_t other = LSpawnProgram({"/bin/sleep", "30"});
    ::kill(other, SIGKILL);
    LWaitProgram(other);
    EXPECT_EQ(observer.WaitForeverForApplicationToExit(), 1);

    ::kill(pid, SIGTERM);
    work.limit = 5000;
    EXPECT_EQ(observer.WaitForeverForApplicationToExit(), 0);
    LWaitProgram(pid);
    EXPECT_EQ(work.error, "");
}

TEST_F(ObserverFixture, NotRunning) {
    BoundedInterface work;
    ProcessSerialNumber psn;
    EXPECT_FALSE(LGetProcessSerialNumber(work, psn, program.c_str()));
    EXPECT_EQ(psn.lowLongOfPSN, 0u);

    // Quit between the look-up and the observer: ended but not yet collected, then collected.
    pid_t pid = LSpawnProgram({program, "30"});
    ASSERT_TRUE(LGetProcessSerialNumber(work, psn, program.c_str()));
    ::kill(pid, SIGKILL);
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT), 0);  // ended, left uncollected
    {
        LMacApplicationObserver observer(work, program.c_str(), psn);
        EXPECT_TRUE(observer.IsFailed());
        EXPECT_EQ(work.error, "qobserved is not running.");
        EXPECT_EQ(observer.WaitForeverForApplicationToExit(), 2);
    }
    LWaitProgram(pid);
    work.error.clear();
    LMacApplicationObserver gone(work, program.c_str(), psn);
    EXPECT_EQ(gone.WaitForeverForApplicationToExit(), 2);
    EXPECT_EQ(work.error, "qobserved is not running.");

    // A stop already requested: no look-up.
    pid = LSpawnProgram({program, "30"});
    LProcessInterfaceMainThread stopped;
    stopped.Stop();
    psn.lowLongOfPSN = 77;
    EXPECT_FALSE(LGetProcessSerialNumber(stopped, psn, program.c_str()));
    EXPECT_EQ(psn.lowLongOfPSN, 0u);
    ::kill(pid, SIGKILL);
    LWaitProgram(pid);
}

}  // namespace
