// ctest-labels: gui acceptance
// ctest-links: X11
// A dark window under a real window manager (openbox on the private display): the window draws
// its own title bar and the window manager adds none, the geometry holds, and full screen takes the
// bar away and gives it back. The dark theme is on for this whole program.
#include "darkthemetest.h"

#include <X11/Xatom.h>

#include <memory>

using namespace guitest;

namespace {

const bool kDarkDecided = (LDarkThemeDecideGlobal(true), true);

// Starts openbox on the private display once Xvfb runs and waits until it manages the display
// (it names itself on the root window). Without openbox every test here is skipped.
class WindowManager : public ::testing::Environment {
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
            // Its own folders: nothing of the developer's desktop is read or written.
            setenv("HOME", home_->path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home_->path() + "/config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home_->path() + "/cache").c_str(), 1);
            setenv("XDG_DATA_HOME", (home_->path() + "/data").c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int n = 0; n < 200 && !ready_; ++n) {
            ready_ = Managed();
            if (!ready_) usleep(50000);
        }
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        home_.reset();
    }
    bool ready() const { return ready_; }

private:
    static bool Managed() {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return false;
        Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                              &count, &after, &data) == Success &&
                           data && count == 1;
        if (data) XFree(data);
        XCloseDisplay(d);
        return found;
    }
    pid_t pid_ = -1;
    bool ready_ = false;
    std::unique_ptr<qtest::TempDir> home_;
};

auto* const gWindowManager = static_cast<WindowManager*>(::testing::AddGlobalTestEnvironment(new WindowManager));

class DarkThemeWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qtest::HaveProgram("openbox")) GTEST_SKIP() << "openbox is not installed";
        ASSERT_TRUE(kDarkDecided);
        ASSERT_TRUE(gWindowManager->ready()) << "openbox did not start managing the display";
        ASSERT_TRUE(platform::ui::Init()) << "no display";
    }
};

// The frame the window manager puts around a window (_NET_FRAME_EXTENTS: left, right, top, bottom).
std::vector<long> FrameExtents(unsigned long xid) {
    qtest::RunResult r = qtest::Run({"xprop", "-id", std::to_string(xid), "_NET_FRAME_EXTENTS"});
    std::vector<long> out;
    const std::size_t eq = r.out.find(" = ");
    if (eq == std::string::npos) return out;
    const char* p = r.out.c_str() + eq + 3;
    char* end = nullptr;
    for (long v = std::strtol(p, &end, 10); end != p; v = std::strtol(p, &end, 10)) {
        out.push_back(v);
        p = end;
        while (*p == ',' || *p == ' ') ++p;
    }
    return out;
}

TEST_F(DarkThemeWindowManagerTest, TheWindowDrawsTheOnlyTitleBarAndItsGeometryHolds) {
    TestDialog d(480, 260, platform::ui::kStyleTitled | platform::ui::kStyleClosable | platform::ui::kStyleResizable);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    d.SetCaption("Voices");
    platform::ui::Window* w = d.pCocoaWindow;
    ASSERT_TRUE(PumpUntil([&] { return FrameExtents(w->NativeId()).size() == 4; })) << "openbox did not manage the window";
    Settle();
    // No frame of the window manager's: the bar is the window's own.
    EXPECT_EQ(FrameExtents(w->NativeId()), (std::vector<long>{0, 0, 0, 0}));
    EXPECT_EQ(w->TitleBarHeight(), 22);
    EXPECT_EQ(LMacWindow::GetTitleBarHeightPixels(d.hWnd), 22);
    EXPECT_EQ(w->Frame().h, w->ContentFrame().h + 22);
    EXPECT_EQ(XGeometry(w->NativeId()), w->Frame());
    int cw, ch;
    d.GetClientSize(cw, ch);
    EXPECT_EQ(cw, 480);
    EXPECT_EQ(ch, 260);
    EXPECT_EQ(XTitle(w->NativeId())["_NET_WM_NAME"], "");
    d.MoveWindowPixels(100, 80, 400, 300, false);
    ASSERT_TRUE(PumpUntil([&] { return XGeometry(w->NativeId()) == Rect{100, 80, 400, 300}; }));
    ASSERT_TRUE(PumpUntil([&] { return w->ContentFrame() == Rect{100, 102, 400, 278}; }));
    EXPECT_EQ(d.pDarkCaptionView->Frame(), (Rect{65, 3, 400 - 130, 17}));
    Shot s = Screenshot("dark-window-openbox");
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(IsGrey(s, 100 + 45, 80 + 11, 75));

    // Full screen takes the bar away; leaving gives it back, with the caption over it.
    w->SetFullScreen(true);
    ASSERT_TRUE(PumpUntil([&] { return w->IsFullScreen() && w->ContentFrame().w == kScreenWidth; }));
    ASSERT_TRUE(PumpUntil([&] { return w->ContentFrame().h == kScreenHeight; }));
    EXPECT_EQ(w->Frame(), w->ContentFrame());
    EXPECT_EQ(XGeometry(w->NativeId()), (Rect{0, 0, double(kScreenWidth), double(kScreenHeight)}));
    EXPECT_TRUE(d.pDarkCaptionView->IsHidden());
    w->SetFullScreen(false);
    ASSERT_TRUE(PumpUntil([&] { return !w->IsFullScreen() && w->ContentFrame() == Rect{100, 102, 400, 278}; }))
        << w->ContentFrame().x << "," << w->ContentFrame().y << " " << w->ContentFrame().w << "x"
        << w->ContentFrame().h;
    EXPECT_EQ(w->Frame().h, w->ContentFrame().h + 22);
    EXPECT_FALSE(d.pDarkCaptionView->IsHidden());
}

}  // namespace
