// ctest-labels: net acceptance
// The maker's applications: the product table's look-ups, an installed companion (a test program
// in PATH) launched with its argument or its argument list, waited for or not, "not installed" said plainly with nothing
// downloaded, and the hand-over record as a python3 Unix-socket listener receives it.
#include <llib/net/lmakerlaunch.h>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport.h"

namespace {

// Collects what a job reports.
struct RecordingInterface : LProcessInterfaceVoid {
    std::string error, status0;
    std::function<bool()> stop = [] { return false; };
    bool IsToStop() override { return stop(); }
    void SetError(const char* text) override { error = text; }
    void SetStatus(const char* text, int line) override {
        if (line == 0) status0 = text;
    }
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MakerLaunch : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    qtest::TempDir bin;
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    void SetUp() override { setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1); }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
    // An installed companion: writes its arguments to a file, then exits.
    void Install(const std::string& program, const std::string& body) {
        qtest::WriteFile(bin / program, "#!/bin/sh\n" + body);
        chmod((bin / program).c_str(), 0755);
    }
};

TEST(MakerKeys, LookupTables) {
    struct Case {
        const char* build;
        const char* app;
        const char* folder;
        const char* zip;
    };
    const Case cases[] = {
        {"Wavora", "Wavora", "wavora", "wavora"},
        {"WavoraPlus", "Wavora", "wavora", "wavora"},  // a short build key maps to its application; look-ups by application take the first row
        {"Ringo", "Ringtonia", "ringtonia", "ringtonia"},
        {"DaskerBurn", "DaskerBurn", "burn", "daskerburn"},
        {"Undalo", "Undalo", "undalo", "undalo"},  // not in the table: its own key, lower-cased
        {"wavora", "wavora", "wavora", "wavora"},  // look-ups are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        const char* app = LLaunchGetApplicationKeyFromBuildKey(c.build);
        EXPECT_STREQ(app, c.app);
        char out[260];
        LLaunchGetRemoteFolderFromApplicationKey(out, app);
        EXPECT_STREQ(out, c.folder);
        LLaunchGetZipKeyFromApplicationKey(out, app);
        EXPECT_STREQ(out, c.zip);
    }
}

TEST_F(MakerLaunch, InstalledCompanionRunsWithItsArgumentAndIsWaitedFor) {
    const std::string out = bin / "args.txt";
    Install("undalo", "printf '%s|' \"$@\" > " + out + ".part\nsleep 0.3\nmv " + out + ".part " + out + "\n");
    ASSERT_TRUE(LIsProgramInstalled("Undalo"));
    RecordingInterface pi;
    const std::string quoted = "\"/tmp/My Recording; rm -rf x.wav\"";
    const LLaunchApplication app{true, "Undalo", quoted.c_str(), ""};
    ASSERT_EQ(ProcessLaunchApplicationMain(pi, app), LProcessResultDone) << pi.error;
    // Waited for: the program's last step is done when the launch returns.
    EXPECT_EQ(ReadAll(out), "/tmp/My Recording; rm -rf x.wav|") << "one argument, quotes removed, no shell";
    EXPECT_EQ(pi.status0, "Waiting for Undalo");

    // Stopping the wait ends it with 1.
    const std::string pidFile = bin / "pid";
    Install("wavora", "echo $$ > " + pidFile + ".part\nmv " + pidFile + ".part " + pidFile + "\nexec sleep 30\n");
    RecordingInterface stopper;
    stopper.stop = [&] { return access(pidFile.c_str(), F_OK) == 0; };
    const LLaunchApplication wavora{true, "WavoraPlus", "", ""};
    EXPECT_EQ(ProcessLaunchAppleApplication(stopper, wavora), LProcessResultStopped);
    kill(std::atoi(ReadAll(pidFile).c_str()), SIGTERM);
}

// An argument list reaches the program as it is, each entry one argument; a start not waited for
// hands the program only its standard streams, and five of them leave no zombie once they ended.
TEST_F(MakerLaunch, ArgumentListsArriveWholeAndUnwaitedStartsLeaveNothingBehind) {
    const std::string out = bin / "args.txt";
    Install("halvorn", "printf '%s|' \"$@\" > " + out + ".part\nmv " + out + ".part " + out + "\n");
    RecordingInterface pi;
    const std::string odd = "/tmp/b \"quoted\" -x; rm -rf $(id).wav";
    LLaunchApplication app{true, "Halvorn", "ignored", "co", {"-clear", "-show", odd, ""}};
    ASSERT_EQ(ProcessLaunchApplicationMain(pi, app), LProcessResultDone) << pi.error;
    EXPECT_EQ(ReadAll(out), "-clear|-show|" + odd + "||");

    const std::string pidFile = bin / "pid";
    qtest::WriteFile(bin / "halvorn", qtest::SleeperScript(pidFile, 0.3));
    const int leaked = memfd_create("quelor-test-pool", 0);  // not close-on-exec, as a library's pool
    ASSERT_GE(leaked, 3);
    app.bWaitToFinish = false;
    for (int i = 0; i < 5; ++i) {
        unlink(pidFile.c_str());
        ASSERT_EQ(ProcessLaunchApplicationMain(pi, app), LProcessResultDone) << pi.error;
        const int pid = qtest::WaitForSleeper(pidFile);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(qtest::OpenDescriptors(pid), (std::vector<int>{0, 1, 2}));
    }
    close(leaked);
    EXPECT_TRUE(qtest::WaitUntil([] { return qtest::ZombieChildren() == 0; }, 20000))
        << qtest::ZombieChildren() << " zombies";
}

TEST_F(MakerLaunch, NotInstalledIsSaidPlainlyAndNothingIsFetched) {
    RecordingInterface pi;
    const LLaunchApplication app{false, "Scriva", "", "su"};
    EXPECT_FALSE(LIsProgramInstalled("Scriva"));
    EXPECT_EQ(ProcessDownloadAndInstallApplication(pi, app), LProcessResultFailed);
    EXPECT_EQ(pi.error, "Scriva is not installed. Install its package from your distribution to use it.");
    pi.error.clear();
    EXPECT_EQ(ProcessLaunchApplicationMain(pi, app), LProcessResultFailed);
    EXPECT_FALSE(pi.error.empty());
    struct stat st {};
    EXPECT_NE(stat((home.path() + "/Downloads").c_str(), &st), 0) << "nothing is downloaded";
}

TEST_F(MakerLaunch, HandOverRecordAsAUnixSocketListenerReceivesIt) {
    const std::string socketPath = LLaunchInstanceSocketPath("Undalo");
    EXPECT_FALSE(LLaunchSendArgumentsToInstance("Undalo", "/a.wav")) << "no running instance";
    const std::string got = bin / "got.txt";
    const std::string script =
        "import os,socket,struct,sys\n"
        "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(1)\n"
        "open(sys.argv[2]+'.ready','w').close()\n"
        "c,_=s.accept(); d=b''\n"
        "while True:\n"
        "  p=c.recv(65536)\n"
        "  if not p: break\n"
        "  d+=p\n"
        "code=struct.unpack_from('<i',d)[0]\n"
        "app=d[4:264].split(b'\\0')[0].decode(); args=d[264:524].split(b'\\0')[0].decode()\n"
        "open(sys.argv[2],'w').write('%d %d %s %s %d'%(len(d),code,app,len(args),d[524:].count(0)))\n";
    qtest::WriteFile(bin / "listen.py", script);
    const std::string longPath(300, 'p');
    pid_t pid = fork();
    if (pid == 0) {
        execlp("python3", "python3", (bin / "listen.py").c_str(), socketPath.c_str(), got.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_TRUE(qtest::WaitUntil([&] { return access((got + ".ready").c_str(), F_OK) == 0; }));
    int instance = 0;
    EXPECT_TRUE(LLaunchSendArgumentsToInstance("Undalo", longPath.c_str(), &instance));
    EXPECT_EQ(instance, pid) << "the instance that took the record";
    // Waiting for that instance (as a hand-over with wait does) lasts until it has exited; its
    // exit is collected while the wait runs.
    RecordingInterface waiting;
    int polls = 0;
    int status = 0;
    waiting.stop = [&] {
        ++polls;
        waitpid(pid, &status, WNOHANG);
        return polls > 600;
    };
    LLaunchWaitForInstance wait{"Undalo", instance};
    EXPECT_EQ(Process(waiting, wait), LProcessResultDone);
    EXPECT_EQ(waiting.status0, "Waiting for Undalo");
    EXPECT_GE(polls, 1);
    EXPECT_EQ(ReadAll(got), "33284 2 Undalo 259 32760") << "size, code, name, argument cut to 259, reserved zero";
    unlink(socketPath.c_str());

    // A wait for an instance that keeps running ends with 1 when stopped.
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        execlp("sleep", "sleep", "30", nullptr);
        _exit(127);
    }
    RecordingInterface stopper;
    stopper.stop = [] { return true; };
    LLaunchWaitForInstance still{"Undalo", sleeper};
    EXPECT_EQ(Process(stopper, still), LProcessResultStopped);
    kill(sleeper, SIGTERM);
    waitpid(sleeper, &status, 0);
}

}  // namespace
