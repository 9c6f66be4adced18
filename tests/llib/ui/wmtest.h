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

#include <memory>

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
        // Ready once it manages the display and offers full screen (it lists that on the root).
        for (int n = 0; n < 200 && !ready_; ++n) {
            ready_ = OffersFullScreen();
            if (!ready_) usleep(50000);
        }
    }
    void TearDown() override {
        StopChild(pid_);
        home_.reset();
    }
    bool ready() const { return ready_; }

private:
    static bool OffersFullScreen() {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return false;
        bool found = false;
        Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
        Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), supported, 0, 4096, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == full;
            XFree(data);
        }
        XCloseDisplay(d);
        return found;
    }
    pid_t pid_ = -1;
    bool ready_ = false;
    std::unique_ptr<qtest::TempDir> home_;
};

// Registers openbox after the X display (environments start in the order they were added).
inline OpenboxEnvironment* AddOpenbox() {
    return static_cast<OpenboxEnvironment*>(::testing::AddGlobalTestEnvironment(new OpenboxEnvironment));
}

}  // namespace guitest
