// What the window-layer tests share: a private X display (Xvfb, 1280 × 1024, started before the
// first test and killed after the last), screenshots and pixels read back by ImageMagick, key
// presses by xdotool and close-box clicks as a window manager sends them.
//
// Define QTEST_GDK_SCALE before including this header to run the program at that backing scale.
#pragma once

#include <gtest/gtest.h>
#include <testsupport.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace guitest {

inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 1024;

// Ends a server this program started (SIGTERM, then waits for it); a pid of -1 or 0 is none.
inline void StopChild(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    pid = -1;
}

// Starts Xvfb on a display number it picks itself (-displayfd), so that parallel test programs
// never collide, and points DISPLAY at it.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
#ifdef QTEST_GDK_SCALE
        setenv("GDK_SCALE", QTEST_GDK_SCALE, 1);
#else
        setenv("GDK_SCALE", "1", 1);
#endif
        setenv("GDK_BACKEND", "x11", 1);
        setenv("GTK_THEME", "Adwaita", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        // Never the display of the session that started the tests, nor its accessibility bus.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "AT_SPI_BUS_ADDRESS"}) unsetenv(name);
        ASSERT_TRUE(qtest::HaveProgram("Xvfb")) << "Xvfb is not installed (scripts/deps installs it)";
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        std::string geometry = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        // -noreset: by default the server resets when its last client leaves, and a program that
        // connects just then (a test's first window after a short xdotool call) finds no display.
        std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Forked rather than spawned, so that Xvfb dies with this program even when it crashes.
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it takes connections; a busy machine may take a while.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (pid_ > 0 && poll(&p, 1, qtest::kReadyMs) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    void TearDown() override { StopChild(pid_); }

private:
    pid_t pid_ = -1;
};

inline ::testing::Environment* const gXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Where screenshots are kept for a person to look at.
inline std::string OutputDir() {
    std::string dir = std::string(QUELOR_BINARY_DIR) + "/test-output";
    mkdir(dir.c_str(), 0755);
    dir += "/gui";
    mkdir(dir.c_str(), 0755);
    return dir;
}

// The whole screen as RGB bytes, saved as a PNG under the output folder as well.
struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    std::string path;
    bool ok() const { return rgb.size() == static_cast<std::size_t>(width) * height * 3 && width > 0; }
    void Pixel(int x, int y, int& r, int& g, int& b) const {
        std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        r = static_cast<unsigned char>(rgb[i]);
        g = static_cast<unsigned char>(rgb[i + 1]);
        b = static_cast<unsigned char>(rgb[i + 2]);
    }
};

inline Shot Screenshot(const std::string& name) {
    Shot s;
    // Tests running side by side may take shots of the same name: each writes and reads a file of
    // its own process, and only the finished picture takes the shared name.
    const std::string kept = OutputDir() + "/" + name + ".png";
    s.path = OutputDir() + "/" + name + "." + std::to_string(getpid()) + ".png";
    qtest::RunResult r = qtest::Run({"import", "-window", "root", s.path});
    if (r.status != 0) return s;
    qtest::RunResult size = qtest::Run({"identify", "-format", "%w %h", s.path});
    if (std::sscanf(size.out.c_str(), "%d %d", &s.width, &s.height) == 2) {
        qtest::RunResult raw = qtest::Run({"convert", s.path, "-depth", "8", "rgb:-"});
        s.rgb = raw.out;
    }
    if (std::rename(s.path.c_str(), kept.c_str()) == 0) s.path = kept;
    return s;
}

// Waits until the window `xid` has the keyboard focus, so that a key typed next reaches it (the
// window manager, or the window itself without one, gives it the focus some time after mapping).
// Safe on any thread: it talks to the X server through a connection of its own.
inline bool WaitForFocus(unsigned long xid) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const bool focused = qtest::WaitUntil([&] {
        ::Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        return focus == xid;
    });
    XCloseDisplay(d);
    return focused;
}

// Waits up to `ms` until a window titled exactly `title` is on the display; its id, or 0 when none
// came.
inline unsigned long WaitForWindowNamed(const std::string& title, int ms = qtest::kReadyMs) {
    unsigned long xid = 0;
    qtest::WaitUntil(
        [&] {
            qtest::RunResult r = qtest::Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
            xid = std::strtoul(r.out.c_str(), nullptr, 10);
            return xid != 0;
        },
        ms);
    return xid;
}

// Sends a key to whatever window has the keyboard focus, as a person would type it.
inline void PressKey(const std::string& key) { qtest::Run({"xdotool", "key", "--clearmodifiers", key}); }

// Clicks at a screen position (pixels).
inline void Click(int x, int y) {
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

// Asks a window to close, as a window manager does when its close box is clicked.
inline void CloseBox(unsigned long xid) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, xid, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
}

// Starts an outside program that runs on by itself (a clipboard owner, a drag peer), its output
// thrown away; its pid, or -1 when it could not start. End it with StopChild.
inline pid_t StartQuiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs an outside action on another thread while the main loop keeps turning (a modal run blocks
// the main thread); join it before the test ends.
class Later {
public:
    template <class F>
    void Run(F f) {
        threads_.emplace_back(std::move(f));
    }
    ~Later() {
        for (auto& t : threads_) t.join();
    }

private:
    std::vector<std::thread> threads_;
};

}  // namespace guitest
