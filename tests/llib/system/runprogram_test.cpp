// ctest-labels: core acceptance
// Running other programs: argument vectors only (shell characters reach the program as text),
// complete captured output, the program search, the splitter, the process-name test, pipes, named
// pipes and starting programs without waiting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/system/lrunprogram.h>

#include "testsupport.h"

namespace {

// Looks every 10 ms, ms / 10 times: the default of 5000 gives 500 tries, and a value below 10
// gives none and returns false. It sees only that the file exists, not that its content is
// complete.
bool WaitForFile(const std::string& path, int ms = 5000)
{
    for (int i = 0; i < ms / 10; ++i) {
        if (::access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Records status lines; never stops unless told to.
class RecordingInterface : public LProcessInterfaceVoid {
public:
    bool stop = false;
    std::string status;
    bool IsToStop() override { return stop; }
    int ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override {
        // The stop is tested once, on entry, and goes before the signal. A stop set during the
        // base class's wait isn't noticed here.
        if (stop)
            return LProcessWaitStop;
        return LProcessInterfaceVoid::ProcessWaitSignal(signal, ms);
    }
    void SetStatus(char const* text, int line) override {
        // Texts for other lines are ignored, so status holds the latest main line.
        if (line == 0)
            status = text;
    }
};

TEST(SplitExecutable, Table) {
    struct Case {
        const char* line;
        bool ok;
        const char* executable;
        const char* arguments;
    } cases[] = {
        {"", false, "", ""},
        {"\"", false, "", ""},
        {"ls", true, "ls", ""},
        {"ls -l /tmp", true, "ls", "-l /tmp"},
        {"\"/opt/My App/run\" -a \"b c\"", true, "/opt/My App/run", " -a \"b c\""},
        {"\"/opt/unterminated", true, "/opt/unterminated", ""},
        {"ls ", true, "ls", ""},
    };
    for (const auto& c : cases) {
        // Both outputs start with junk, so the rows that expect empty strings also prove that they
        // are cleared, on failure too.
        LFilePath executable = "junk";
        LStringLongTemplate<char> arguments("junk");
        // After a bare name the separating space is dropped, but after a closing quote it stays:
        // the arguments of the quoted row begin with " -a". A missing closing quote takes the rest
        // of the line as the program, and a lone quote fails because nothing follows it.
        EXPECT_EQ(LSplitExecutableAndArguments(executable, arguments, c.line), c.ok) << c.line;
        EXPECT_STREQ(executable, c.executable) << c.line;
        EXPECT_STREQ(arguments.c_str(), c.arguments) << c.line;
    }
}

TEST(ExecutablePath, MatchesWhich) {
    for (const char* name : {"sh", "python3", "sox"}) {
        // Not every machine has all three programs, so an absent one is skipped.
        if (!qtest::HaveProgram(name))
            continue;
        auto which = qtest::Run({"which", name});
        ASSERT_EQ(which.status, 0);
        // Cuts off the newline that which prints after the path.
        std::string expected = which.out.substr(0, which.out.find('\n'));
        LFilePath path;
        LUnixExecutableGetAbsolutePath(path, name);
        EXPECT_EQ(path, expected) << name;
    }
    LFilePath path;
    LUnixExecutableGetAbsolutePath(path, "/no/such/program");
    EXPECT_STREQ(path, "/no/such/program");  // an absolute path is taken as it is
    LUnixExecutableGetAbsolutePath(path, "no-such-program-quelor");
    EXPECT_STREQ(path, "");
    // The whole text is looked up as one program name. No such program exists, so the result is
    // empty and nothing is run.
    LUnixExecutableGetAbsolutePath(path, "sh; rm -rf x");
    EXPECT_STREQ(path, "");
}

TEST(RunCommand, ShellCharactersAreText) {
    qtest::TempDir dir;
    std::string target = dir / "made";
    LStringLongTemplate<char> out;
    // Everything after printf is an argument: no variable, redirection or second command happens.
    std::string command = "printf \"%s|\" $HOME;touch `id` > " + target;
    // printf uses its format again for each argument, so every argument comes back followed by a
    // bar. The four pieces show where the line was split: at spaces only, with the semicolon,
    // backquotes and > kept as text.
    LRunCommandAndGetOutputAsString(out, command.c_str());
    EXPECT_EQ(std::string(out.c_str()), "$HOME;touch|`id`|>|" + target + "|");
    // A shell would have created this file through the redirection, so its absence shows that none
    // was involved.
    EXPECT_NE(::access(target.c_str(), F_OK), 0);

    // True needs a program that started and exited with 0. A nonzero exit, an unknown program and
    // an empty line all give false.
    EXPECT_TRUE(RunCommandLineProcess("true"));
    EXPECT_FALSE(RunCommandLineProcess("false"));
    EXPECT_FALSE(RunCommandLineProcess("no-such-program-quelor"));
    EXPECT_FALSE(RunCommandLineProcess(""));
}

TEST(RunCommand, OutputIsCompleteAtExit) {
    // Large output written just before exiting, and output written by a program that closes its
    // output early and goes on: both arrive whole.
    LStringLongTemplate<char> out;
    // Starts at a value the test never expects, so the check for 0 shows that the code was really
    // written.
    int code = -2;
    // A million bytes is more than a pipe holds by default, so the output must be read while the
    // program runs. Waiting for the exit first would block both sides.
    ASSERT_TRUE(LRunProgramAndGetOutput(
        out, {"python3", "-c", "import sys; sys.stdout.write('x' * 1000000); sys.stdout.flush()"}, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::strlen(out.c_str()), 1000000u);

    // Closing descriptor 1 ends the output about 0.3 seconds before the program exits, so the end
    // of output and the exit are two separate events.
    LRunCommandAndGetOutputAsString(
        out, "python3 -c \"import os,sys,time; sys.stdout.write('abc'); sys.stdout.flush(); os.close(1); time.sleep(0.3)\"");
    EXPECT_STREQ(out.c_str(), "abc");

    // A nonzero exit makes the call return false, but the output and the code are still filled in.
    // The earlier "abc" is replaced, not added to.
    EXPECT_FALSE(LRunProgramAndGetOutput(out, {"sh", "-c", "echo partial; exit 4"}, &code));
    EXPECT_EQ(code, 4);
    EXPECT_STREQ(out.c_str(), "partial\n");
}

TEST(Pipes, BothDirections) {
    LPipeInOut pipe;
    ASSERT_TRUE(pipe._Open("tr a-z A-Z", 0, 0));
    // The names are seen from the program: input is the end we write to, output the end we read
    // from.
    ASSERT_GE(pipe.input, 0);
    ASSERT_GE(pipe.output, 0);
    EXPECT_TRUE(::fcntl(pipe.output, F_GETFD) & FD_CLOEXEC);
    // If another started program inherited this write end, closing it here would not end the
    // input, and tr would wait for more.
    EXPECT_TRUE(::fcntl(pipe.input, F_GETFD) & FD_CLOEXEC);
    ASSERT_EQ(::write(pipe.input, "hello", 5), 5);
    ::close(pipe.input);
    pipe.input = -1;
    char buf[16] = {};
    std::string got;
    ssize_t n;
    // Ends when read returns 0, which happens once tr has seen the end of its input, written its
    // result and exited.
    while ((n = ::read(pipe.output, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(got, "HELLO");
    EXPECT_EQ(pipe.Close(), 0);

    int pid = 0, out = -1, in = -1;
    // On failure pid must change from 0 to -1. A 0 left in place would be dangerous in a later
    // kill, where it means the caller's whole process group.
    EXPECT_FALSE(OpenPipe(pid, out, in, "no-such-program-quelor"));
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(in, -1);
}

TEST(ApplicationRunning, ByCommandName) {
    qtest::TempDir dir;
    std::string shortName = dir / "qsleeptest";
    // Linux keeps only the first 15 characters of a command name, so this program never shows up
    // under its full name and the test below expects false.
    std::string longName = dir / "qsleepwithaverylongname";  // 23 characters
    // A copy of sleep under a name of its own keeps other sleep processes on the machine from
    // being taken for it.
    ASSERT_TRUE(LFile::CopyFile("/bin/sleep", shortName.c_str()));
    ASSERT_TRUE(LFile::CopyFile("/bin/sleep", longName.c_str()));
    ::chmod(shortName.c_str(), 0755);
    ::chmod(longName.c_str(), 0755);
    EXPECT_FALSE(LIsApplicationRunning("qsleeptest"));
    pid_t a = LSpawnProgram({shortName, "5"});
    pid_t b = LSpawnProgram({longName, "5"});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_TRUE(LIsApplicationRunning("qsleeptest"));
    EXPECT_FALSE(LIsApplicationRunning("qsleepwithaverylongname"));
    EXPECT_FALSE(LIsApplicationRunning(""));
    ::kill(a, SIGKILL);
    ::kill(b, SIGKILL);
    // A killed child stays in the process table under its name until it is waited for, so the last
    // check comes after both waits.
    LWaitProgram(a);
    LWaitProgram(b);
    EXPECT_FALSE(LIsApplicationRunning("qsleeptest"));
}

// Only a program in this desktop session counts: the same program started by this user in
// another session (another runtime folder: an ssh login, a second display) is not running here.
TEST(ApplicationRunning, OnlyInThisSession) {
    qtest::ScopedHome home;  // this session's own runtime folder
    qtest::TempDir dir;
    const std::string program = dir / "qsessiontest";
    ASSERT_TRUE(LFile::CopyFile("/bin/sleep", program.c_str()));
    ::chmod(program.c_str(), 0755);
    const std::string runtime = std::string("XDG_RUNTIME_DIR=") + getenv("XDG_RUNTIME_DIR");
    // Three surroundings for the same program: another runtime folder, none at all, and this
    // session's own. Only the last may count as running here.
    for (const std::string& env : {std::string("XDG_RUNTIME_DIR=") + dir.path(), std::string("-u XDG_RUNTIME_DIR"), runtime}) {
        SCOPED_TRACE(env);
        std::vector<std::string> argv = {"/usr/bin/env"};
        if (env.rfind("-u ", 0) == 0) {
            argv.push_back("-u");
            // env takes -u and the variable's name as two arguments, so the first three
            // characters, "-u ", are cut off.
            argv.push_back(env.substr(3));
        } else {
            argv.push_back(env);
        }
        argv.push_back(program);
        argv.push_back("5");
        // env replaces itself with the program and keeps its process id, so p stays valid for the
        // checks below.
        const pid_t p = LSpawnProgram(argv);
        ASSERT_GT(p, 0);
        // The name is the program's once env has replaced itself with it.
        ASSERT_TRUE(qtest::WaitUntil([&] {
            return qtest::ReadFile("/proc/" + std::to_string(p) + "/comm") == "qsessiontest\n";
        }));
        EXPECT_EQ(LIsApplicationRunning("qsessiontest"), env == runtime);
        EXPECT_EQ(LIsProcessOfThisSession(p), env == runtime);
        ::kill(p, SIGKILL);
        // Collects the killed program before the next round starts another one with the same name.
        LWaitProgram(p);
    }
    EXPECT_FALSE(LIsProcessOfThisSession(1)) << "the system's first process, in no desktop session";
}

TEST(StartWithoutWaiting, ProgramsAndBundles) {
    qtest::TempDir dir;
    std::string marker = dir / "marker";
    EXPECT_TRUE(LInstallProcessRunNonElevated("/usr/bin/touch", marker.c_str()));
    // The start doesn't wait for touch to end, so the file may appear a little later.
    EXPECT_TRUE(WaitForFile(marker));
    // A program that cannot be started is reported, not taken for a start.
    EXPECT_FALSE(LInstallProcessRunNonElevated((dir / "missing").c_str(), nullptr));
    EXPECT_FALSE(LInstallProcessRunNonElevated(nullptr, nullptr));

    // A bundle folder runs the first program of Contents/MacOS.
    std::string bundle = dir / "Maker.app";
    ASSERT_TRUE(LFile::CreateFolderTree((bundle + "/Contents/MacOS").c_str()));
    std::string program = bundle + "/Contents/MacOS/maker";
    // $0 is the script's own path, so the marker appears beside it as maker.ran and shows which
    // file of the bundle was run.
    qtest::WriteFile(program, "#!/bin/sh\ntouch \"$0.ran\"\n");
    ::chmod(program.c_str(), 0755);
    EXPECT_EQ(LInstallProcessRunMacApplication(bundle.c_str()), LProcessResultDone);
    EXPECT_TRUE(WaitForFile(program + ".ran"));
    // This folder was never created, and the result is a failure code rather than a start.
    EXPECT_EQ(LInstallProcessRunMacApplication((dir / "Empty.app").c_str()), LProcessResultFailed);
}

TEST(LaunchApplication, ResultsAndStatus) {
    qtest::TempDir dir;
    std::string a = dir / "a b", b = dir / "c";
    RecordingInterface work;
    // The first path contains a space and is quoted. It must reach touch as one argument, so
    // exactly these two files have to appear.
    std::string arguments = "\"" + a + "\" " + b;
    EXPECT_EQ(LLaunchApplicationWithCocoa(work, "/usr/bin/touch", arguments.c_str(), true), LProcessResultDone);
    // The status shows only the last part of the program's path.
    EXPECT_EQ(work.status, "Launching touch");
    EXPECT_TRUE(WaitForFile(a));
    EXPECT_TRUE(WaitForFile(b));

    EXPECT_EQ(LLaunchApplicationWithCocoa(work, (dir / "none").c_str(), nullptr, false), LProcessResultFailed);
    work.stop = true;
    std::string c = dir / "d";
    // The program exists and could start, so this result comes from the stop alone.
    EXPECT_EQ(LLaunchApplicationWithCocoa(work, "/usr/bin/touch", c.c_str(), false), LProcessResultStopped);
}

TEST(NamedPipe, ConnectsOnlyToOurSocket) {
    qtest::ScopedHome home;
    LFilePath path;
    LNamedPipeRef::MakeFilePath(path, "quelord");
    ASSERT_NE(path[0], 0);
    EXPECT_NE(std::string(path).find("/.spipe.quelord"), std::string::npos);
    struct stat st;
    // Builds the folder from the characters before the last slash.
    std::string folder(path, std::strrchr(path, '/'));
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The folder is open to its owner alone, so other ordinary users can't reach the sockets in
    // it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    LFilePath bad = "junk";
    // A name that would lead out of the folder is refused, and the junk in the output is cleared.
    LNamedPipeRef::MakeFilePath(bad, "../escape");
    EXPECT_STREQ(bad, "");

    LNamedPipeRef ref;
    EXPECT_FALSE(ref._Open("quelord"));  // nobody listens yet
    EXPECT_EQ(ref.descriptor, -1);

    int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // From here on a connection succeeds without accept, because the kernel queues it. That lets
    // one thread play both sides.
    ASSERT_EQ(::listen(server, 4), 0);
    ASSERT_TRUE(ref._Open("quelord"));
    // A nonblocking descriptor keeps reads and writes from hanging on a silent peer.
    EXPECT_TRUE(::fcntl(ref.descriptor, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(ref.descriptor, F_GETFD) & FD_CLOEXEC);
    ref.Close();

    // A link to the socket, or a plain file under a pipe's name, is not connected to.
    LFilePath linked;
    LNamedPipeRef::MakeFilePath(linked, "linked");
    // The link leads to a socket that is listening and was just connected to, so a refusal can
    // only be due to the link.
    ASSERT_EQ(::symlink(path, linked), 0);
    EXPECT_FALSE(ref._Open("linked"));
    LFilePath plain;
    LNamedPipeRef::MakeFilePath(plain, "plain");
    qtest::WriteFile(plain, "x");
    EXPECT_FALSE(ref._Open("plain"));
    ::close(server);
}

}  // namespace
