// ctest-labels: gui acceptance
// ctest-links: X11
// One running instance: a second start of the program (this test program started again as a
// peer) hands its arguments to the running one, whose main window comes forward and opens the
// program's address, and is told to exit; the same through xdg-open and a desktop entry.
#include "guitest.h"
#include "testdialog.h"
#include "testmainwindow.h"

#include <llib/ui/frame/lapplication.h>
#include <platform/app.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

using namespace guitest;

namespace {

constexpr const char* kPeerVariable = "QUELOR_TEST_SECOND_INSTANCE";

// The second start: claims the instance with an address of the program's scheme and reports by
// its exit status whether it was told to exit (0) or not (a test failure).
TEST(SecondInstancePeer, DISABLED_HandOver) {
    const char* id = std::getenv(kPeerVariable);
    ASSERT_TRUE(id);
    LApplication::kInstanceId = id;
    const char* argv[] = {"quelor", "tolvik.quelor:voice?name=Two Words", nullptr};
    EXPECT_FALSE(LApplication::ClaimSingleInstance(2, argv));
}

// The second start as the desktop runs it for an address of the program's scheme: the address is
// the argument its entry's %u became.
TEST(SecondInstancePeer, DISABLED_HandOverItsArgument) {
    const char* id = std::getenv(kPeerVariable);
    ASSERT_TRUE(id);
    LApplication::kInstanceId = id;
    std::string address;
    for (const std::string& a : testing::internal::GetArgvs())
        if (a.rfind("tolvik.quelor:", 0) == 0) address = a;
    ASSERT_FALSE(address.empty());
    const char* argv[] = {"quelor", address.c_str(), nullptr};
    EXPECT_FALSE(LApplication::ClaimSingleInstance(2, argv));
}

// The second start with a long address (a sign-in answer, say): the address comes from the
// environment.
TEST(SecondInstancePeer, DISABLED_HandOverALongAddress) {
    const char* id = std::getenv(kPeerVariable);
    const char* address = std::getenv("QUELOR_TEST_ADDRESS");
    ASSERT_TRUE(id && address);
    LApplication::kInstanceId = id;
    const char* argv[] = {"quelor", address, nullptr};
    EXPECT_FALSE(LApplication::ClaimSingleInstance(2, argv));
}

// A program started with pipes to its standard input and from its standard output, whose lines
// are read without waiting (the main loop keeps turning meanwhile; PumpPolling looks at them).
class Piped {
public:
    explicit Piped(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
        fcntl(output, F_SETFL, O_NONBLOCK);
    }
    ~Piped() {
        if (input >= 0) close(input);
        if (output >= 0) close(output);
        StopChild(pid);
    }
    void Send(const std::string& line) {
        const std::string l = line + "\n";
        EXPECT_EQ(write(input, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // The lines that have come so far.
    const std::vector<std::string>& Lines() {
        char buffer[512];
        ssize_t n;
        while ((n = read(output, buffer, sizeof buffer)) > 0) {
            partial.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
                lines.push_back(partial.substr(0, end));
        }
        return lines;
    }
    bool Has(const std::string& line) {
        const auto& all = Lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    pid_t pid = -1;
    int input = -1, output = -1;
    std::vector<std::string> lines;
    std::string partial;
};

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        LApplication::kInstanceId = "quelor-instance-test";
        // The pages a quit opens never reach a browser here.
        previousOpener = gLMainWindowOpenPageHook;
        gLMainWindowOpenPageHook = [](const char*) {};
    }
    void TearDown() override {
        gLMainWindowOpenPageHook = previousOpener;
        LApplication::ReleaseSingleInstance();
        StopChild(peer);
    }
    // Starts the peer and waits, turning the loop, until it has exited; its exit status.
    int RunPeer(const std::string& which = "HandOver") {
        setenv(kPeerVariable, LApplication::kInstanceId, 1);
        peer = StartQuiet({"/proc/self/exe", "--gtest_filter=SecondInstancePeer.DISABLED_" + which,
                           "--gtest_also_run_disabled_tests"});
        unsetenv(kPeerVariable);
        int status = -1;
        PumpPolling([&] { return peer > 0 && waitpid(peer, &status, WNOHANG) == peer; });
        peer = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    qtest::ScopedHome home;
    pid_t peer = -1;
    void (*previousOpener)(const char*) = nullptr;
};

TEST_F(InstanceTest, ASecondStartHandsItsArgumentsToTheRunningOneAndExits) {
    const char* argv[] = {"quelor", nullptr};
    ASSERT_TRUE(LApplication::ClaimSingleInstance(1, argv));
    // The socket is private: only its owner may reach it, in a folder only its owner may open.
    const std::string path = platform::app::InstanceSocketPath(LApplication::kInstanceId);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    struct stat folder {};
    ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    TestMainWindow w;
    const char* args[] = {"quelor", nullptr};
    ASSERT_TRUE(w.InitApplication(1, args));
    w.MainWindowInitCommon();
    ASSERT_TRUE(PumpUntil([&] { return w.readyCount > 0; }));
    // Hidden: the second start brings it forward.
    w.pCocoaWindow->Hide();
    ASSERT_TRUE(PumpUntil([&] { return !w.pCocoaWindow->IsVisible(); }));
    EXPECT_EQ(RunPeer(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !w.addresses.empty(); }));
    EXPECT_EQ(w.addresses, (std::vector<std::string>{"tolvik.quelor:voice?name=Two Words"}));
    EXPECT_TRUE(PumpUntil([&] { return w.pCocoaWindow->IsVisible(); }));
}

// An address opened through xdg-open reaches the running instance: the desktop finds the handler
// of the scheme in a test entry of the private data folder (this program again, as the peer
// above) and starts it with the address, which it hands over.
TEST_F(InstanceTest, AnAddressOpenedThroughXdgOpenReachesTheRunningOne) {
    const char* argv[] = {"quelor", nullptr};
    ASSERT_TRUE(LApplication::ClaimSingleInstance(1, argv));
    TestMainWindow w;
    const char* args[] = {"quelor", nullptr};
    ASSERT_TRUE(w.InitApplication(1, args));
    w.MainWindowInitCommon();
    ASSERT_TRUE(PumpUntil([&] { return w.readyCount > 0; }));

    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    ASSERT_EQ(qtest::Run({"mkdir", "-p", apps}).status, 0);
    {
        FILE* f = std::fopen((apps + "/quelor-test.desktop").c_str(), "w");
        ASSERT_TRUE(f);
        std::fprintf(f,
                     "[Desktop Entry]\nType=Application\nName=Quelor Test\n"
                     "Exec=%s --gtest_filter=SecondInstancePeer.DISABLED_HandOverItsArgument "
                     "--gtest_also_run_disabled_tests %%u\nMimeType=x-scheme-handler/tolvik.quelor;\n",
                     self);
        std::fclose(f);
    }
    ASSERT_EQ(qtest::Run({"update-desktop-database", apps}).status, 0);

    // xdg-open's own look-up (no desktop environment named) with the peer's instance id.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string savedDesktop = desktop ? desktop : "";
    unsetenv("XDG_CURRENT_DESKTOP");
    setenv(kPeerVariable, LApplication::kInstanceId, 1);
    peer = StartQuiet({"xdg-open", "tolvik.quelor:voice?name=Two Words"});
    unsetenv(kPeerVariable);
    if (desktop) setenv("XDG_CURRENT_DESKTOP", savedDesktop.c_str(), 1);
    ASSERT_GT(peer, 0);
    ASSERT_TRUE(PumpUntil([&] { return !w.addresses.empty(); }));
    EXPECT_EQ(w.addresses, (std::vector<std::string>{"tolvik.quelor:voice?name=Two Words"}));
    int status = -1;
    PumpPolling([&] { return waitpid(peer, &status, WNOHANG) == peer; });
    peer = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(InstanceTest, ASocketLeftByAnInstanceThatEndedIsTakenOver) {
    const char* argv[] = {"quelor", nullptr};
    ASSERT_TRUE(LApplication::ClaimSingleInstance(1, argv));
    // An instance that ended without cleaning up: the socket file stays, nobody listens.
    const std::string path = platform::app::InstanceSocketPath(LApplication::kInstanceId);
    LApplication::ReleaseSingleInstance();
    ASSERT_NE(access(path.c_str(), F_OK), 0);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    ASSERT_EQ(access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(LApplication::ClaimSingleInstance(1, argv));
    // And it answers a second start again.
    EXPECT_EQ(RunPeer(), 0);
}

// The inode of the instance socket, 0 when there is none.
ino_t SocketInode(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
}

// A foreign program of the same user holds the instance socket: it connects, announces a line and
// sends one byte of it every 0.3 s. The window goes on answering keys at once, a second start
// meanwhile is heard, exits and leaves the running instance its socket, the slow client is cut off
// after a second, and a 66,000-character address is handed over whole.
TEST_F(InstanceTest, ASlowClientHoldsNothingUpAndASecondStartNeverTakesTheSocket) {
    const char* argv[] = {"quelor", nullptr};
    ASSERT_TRUE(LApplication::ClaimSingleInstance(1, argv));
    const std::string path = platform::app::InstanceSocketPath(LApplication::kInstanceId);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const ino_t inode = SocketInode(path);
    ASSERT_NE(inode, 0u);

    TestMainWindow w;
    const char* args[] = {"quelor", nullptr};
    ASSERT_TRUE(w.InitApplication(1, args));
    w.MainWindowInitCommon();
    ASSERT_TRUE(PumpUntil([&] { return w.readyCount > 0 && w.pCocoaWindow->NativeId() != 0; }));
    const unsigned long xid = w.pCocoaWindow->NativeId();
    qtest::Run({"xdotool", "windowactivate", xid ? std::to_string(xid) : "0"});
    bool focused = false;
    {
        Later later;
        later.Run([&] { focused = WaitForFocus(xid); });
        PumpPolling([&] { return focused; });
    }
    ASSERT_TRUE(focused);

    const char* client = R"(
import socket, struct, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(struct.pack("<I", 100))
print("holding", flush=True)
start = time.monotonic()
try:
    for i in range(40):
        s.sendall(b"x")
        time.sleep(0.3)
        s.setblocking(False)
        try:
            if s.recv(1) == b"":
                break
        except BlockingIOError:
            pass
        s.setblocking(True)
except OSError:
    pass
print("cut after %.1f" % (time.monotonic() - start), flush=True)
)";
    Piped holder({"python3", "-c", client, path});
    ASSERT_TRUE(PumpPolling([&] { return holder.Has("holding"); }));

    // The window answers a key within 200 ms while the client holds the socket.
    for (const char* key : {"a", "b"}) {
        const std::size_t before = w.keys.size();
        PressKey(key);
        const auto pressed = std::chrono::steady_clock::now();
        ASSERT_TRUE(PumpUntil([&] { return w.keys.size() > before; })) << key;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count();
        EXPECT_LT(ms, 200.0) << key;
    }
    // A second start during the hold is heard, and exits.
    EXPECT_EQ(RunPeer(), 0);
    ASSERT_TRUE(PumpUntil([&] { return w.addresses.size() == 1; }));
    EXPECT_EQ(SocketInode(path), inode);

    // The slow client is cut off about a second after it came (well before its 12 s).
    ASSERT_TRUE(PumpPolling([&] {
        for (const std::string& l : holder.Lines())
            if (l.rfind("cut after ", 0) == 0) return true;
        return false;
    }));
    double cut = 99;
    for (const std::string& l : holder.Lines())
        if (l.rfind("cut after ", 0) == 0) cut = std::atof(l.c_str() + 10);
    EXPECT_LT(cut, 4.0);

    // A long address (longer than 64 KiB) is handed over whole; the running instance keeps its
    // socket and the second start exits.
    const std::string address = "tolvik.quelor:signin?code=" + std::string(66000 - 26, 'z');
    ASSERT_EQ(address.size(), 66000u);
    setenv("QUELOR_TEST_ADDRESS", address.c_str(), 1);
    EXPECT_EQ(RunPeer("HandOverALongAddress"), 0);
    unsetenv("QUELOR_TEST_ADDRESS");
    ASSERT_TRUE(PumpUntil([&] { return w.addresses.size() == 2; }));
    EXPECT_EQ(w.addresses[1], address);
    EXPECT_EQ(SocketInode(path), inode);
    // And one more start is still handed over (no second copy runs anywhere).
    EXPECT_EQ(RunPeer(), 0);
    EXPECT_TRUE(PumpUntil([&] { return w.addresses.size() == 3; }));
    EXPECT_EQ(SocketInode(path), inode);
}

// A running instance's name is held by a lock: a socket at the path is never removed while the
// lock is held, even when nothing answers on it (the start ends instead of running a second copy).
TEST_F(InstanceTest, ASecondStartNeverRemovesTheSocketOfAnInstanceThatHoldsTheLock) {
    const std::string path = platform::app::InstanceSocketPath(LApplication::kInstanceId);
    const std::string folder = path.substr(0, path.rfind('/'));
    ASSERT_EQ(qtest::Run({"mkdir", "-p", "-m", "0700", folder}).status, 0);
    // An instance that holds the lock and listens, but never answers (stopped in a debugger, say).
    const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    const ino_t inode = SocketInode(path);
    // The start gives up (after its hand-over time) and does not run as a second copy.
    const char* argv[] = {"quelor", "x", nullptr};
    EXPECT_FALSE(LApplication::ClaimSingleInstance(2, argv));
    EXPECT_EQ(SocketInode(path), inode);
    close(fd);
    close(lock);
}

TEST_F(InstanceTest, TheSessionsEndQuitsTheMainWindowAsForALogOut) {
    TestMainWindow w;
    const char* args[] = {"quelor", nullptr};
    ASSERT_TRUE(w.InitApplication(1, args));
    w.MainWindowInitCommon();
    ASSERT_TRUE(PumpUntil([&] { return w.readyCount > 0; }));
    int finished = 0;
    LApplication::onEventLoopFinished = [&] { ++finished; };
    LApplication::WatchSessionEnd();
    // The window first refuses (unsaved work, say): nothing closes.
    w.allowQuit = false;
    kill(getpid(), SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return w.cancelCount == 1; }));
    EXPECT_TRUE(w.hWnd);
    EXPECT_FALSE(w.bQuittingForLogout);
    w.allowQuit = true;
    kill(getpid(), SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return finished == 1; }));
    EXPECT_FALSE(w.hWnd);
    // A quit for a log-out skips the exit-time pages.
    EXPECT_TRUE(w.bSkipExitSequence);
    platform::app::WatchSessionEnd(nullptr);
    LApplication::onEventLoopFinished = nullptr;
}


// The desktop's session manager (a stand-in owning its name on a private session bus) takes the
// program as its client, has its question answered at once without anything closing, and ends
// the session: the main window quits as for a log-out, after the answer. Signals of another
// sender on the bus are not heard.
TEST_F(InstanceTest, TheDesktopsSessionManagerEndsTheSessionAsALogOut) {
    char dir[] = "/tmp/quelor-sessionbus-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    Piped bus({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
               std::string("--address=unix:path=") + dir + "/bus"});
    ASSERT_TRUE(PumpPolling([&] { return !bus.Lines().empty(); })) << "the private session bus did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Lines().front().c_str(), 1);
    Piped manager({std::string(QUELOR_BINARY_DIR) + "/quelor-fakesessionmanager"});
    ASSERT_TRUE(PumpPolling([&] { return manager.Has("ready"); }));

    TestMainWindow w;
    const char* args[] = {"quelor", nullptr};
    ASSERT_TRUE(w.InitApplication(1, args));
    w.MainWindowInitCommon();
    ASSERT_TRUE(PumpUntil([&] { return w.readyCount > 0; }));
    int finished = 0;
    LApplication::onEventLoopFinished = [&] { ++finished; };
    LApplication::WatchSessionEnd();
    ASSERT_TRUE(PumpUntil([&] { return platform::app::SessionManagerClientRegistered(); }));
    EXPECT_TRUE(manager.Has(std::string("registered ") + LApplication::kInstanceId));
    // Another program on the bus posing as the session manager is not heard.
    qtest::Run({"gdbus", "emit", "--session", "--object-path", "/org/gnome/SessionManager/Client1", "--signal",
                "org.gnome.SessionManager.ClientPrivate.EndSession", "0"});
    // The question is answered at once and closes nothing.
    manager.Send("query");
    ASSERT_TRUE(PumpPolling([&] { return manager.Has("response 1"); }));
    EXPECT_TRUE(w.hWnd);
    EXPECT_EQ(w.cancelCount, 0);
    EXPECT_EQ(finished, 0);
    // The end of the session quits the main window as for a log-out.
    manager.Send("end");
    ASSERT_TRUE(PumpUntil([&] { return finished == 1; }));
    EXPECT_FALSE(w.hWnd);
    EXPECT_TRUE(w.bSkipExitSequence);
    EXPECT_EQ(std::count(manager.Lines().begin(), manager.Lines().end(), "response 1"), 2);
    // Stopping the watch gives the client up.
    LApplication::StopWatchingSessionEnd();
    EXPECT_TRUE(PumpPolling([&] { return manager.Has("unregistered"); }));
    LApplication::onEventLoopFinished = nullptr;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    StopChild(manager.pid);
    StopChild(bus.pid);
    std::string socket = std::string(dir) + "/bus";
    unlink(socket.c_str());
    rmdir(dir);
}

TEST(JoinArguments, ALineTheSplitterReadsBack) {
    struct Case {
        std::vector<const char*> args;
        const char* line;
    };
    const Case cases[] = {
        {{"quelor"}, "quelor"},
        {{"quelor", "tolvik.quelor:a b"}, "quelor \"tolvik.quelor:a b\""},
        {{"quelor", "say \"hi\""}, "quelor \"say hi\""},
        {{"quelor", ""}, "quelor \"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::app::JoinArguments(int(c.args.size()), c.args.data()), c.line);
}

}  // namespace
