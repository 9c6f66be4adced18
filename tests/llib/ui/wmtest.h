// A real window manager for the window tests that need one (full screen, frames, title bars):
// openbox on the private display of guitest.h, with folders of its own so that nothing of the
// developer's desktop is read or written. A test program registers it once:
//
//     auto* const gOpenbox = guitest::AddOpenbox();
//
// and its tests skip when openbox is not installed and fail when it did not start managing.
#pragma once

#include "guitest.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

class OpenboxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!qtest::HaveProgram("openbox")) return;
        home_ = std::make_unique<qtest::TempDir>();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            setenv("HOME", home_->path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home_->path() + "/config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home_->path() + "/cache").c_str(), 1);
            setenv("XDG_DATA_HOME", (home_->path() + "/data").c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it manages the display. Starting takes seconds on a busy machine, so the wait
        // is for the signal itself, and it ends early when openbox has died.
        Display* d = XOpenDisplay(nullptr);
        if (!d) {
            why_ = "the display could not be opened";
            return;
        }
        int status = 0;
        const bool managing = qtest::WaitUntil([&] {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            return Manages(d);
        });
        ready_ = managing && pid_ > 0;
        if (!ready_)
            why_ = pid_ > 0 ? "it did not manage the display within " + std::to_string(qtest::kReadyMs / 1000) + " s"
                            : "it exited (wait status " + std::to_string(status) + ")";
        XCloseDisplay(d);
    }
    void TearDown() override {
        StopChild(pid_);
        home_.reset();
    }
    bool ready() const { return ready_; }
    // Why openbox is not ready, for the failure message.
    const std::string& why() const { return why_; }

private:
    // A window manager manages the display once it owns the screen's manager selection; it has
    // announced itself once its check window is named on the root; and it takes full-screen
    // requests once it lists the full-screen state there. openbox selects the root's redirection
    // before it announces, so a window mapped from then on is its to frame.
    static bool Manages(Display* d) {
        if (XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) == None) return false;
        std::vector<unsigned long> check = RootProperty(d, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        if (check.size() != 1 || check[0] == None) return false;
        std::vector<unsigned long> supported = RootProperty(d, "_NET_SUPPORTED", XA_ATOM);
        const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
        return std::find(supported.begin(), supported.end(), full) != supported.end();
    }
    static std::vector<unsigned long> RootProperty(Display* d, const char* name, Atom type) {
        std::vector<unsigned long> values;
        Atom actual;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 4096, False, type, &actual,
                               &format, &count, &after, &data) == Success &&
            data) {
            if (format == 32) values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
            XFree(data);
        }
        return values;
    }
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string why_ = "openbox is not installed";
    std::unique_ptr<qtest::TempDir> home_;
};

// Registers openbox after the X display (environments start in the order they were added).
inline OpenboxEnvironment* AddOpenbox() {
    return static_cast<OpenboxEnvironment*>(::testing::AddGlobalTestEnvironment(new OpenboxEnvironment));
}

}  // namespace guitest
