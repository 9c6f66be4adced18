// Progress dialogs on a private X display: work on the main thread that polls IsToStop keeps the
// dialog alive and stops on Cancel or Escape; a work that fails or stops is never reported as
// done; waits wake when a thread writes the signal's pipe, not at their time-out; a dialog opened
// without work is the interface of work its caller drives; errors show in an alert over it.
// Included once per backing scale, each program naming its own fixture (PROGRESS_FIXTURE).
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/dialogs/lprogressdialog.h>
#include <platform/runloop.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

using namespace guitest;

namespace {

double Scale() {
    const char* s = std::getenv("GDK_SCALE");
    return s ? std::atof(s) : 1.0;
}

// A work record: what the work does with its interface, and what it saw.
struct Job {
    std::function<LProcessResult(LProcessInterface&)> body;
    int runs = 0;
};

LProcessResult Process(LProcessInterface& ui, Job& job) {
    ++job.runs;
    return job.body(ui);
}

using JobDialog = LProcessDialog<Job>;

// A main menu that records whether it is enabled.
class RecordingMenu : public LMainMenu {
public:
    void EnableItems(bool enable) override { enabled = enable; }
    bool enabled = true;
};

// Polls until stopped, showing its progress; answers stopped, or failed when no stop came in
// the time a test waits for anything.
LProcessResult PollUntilStopped(LProcessInterface& ui) {
    double done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qtest::kReadyMs);
    while (!ui.IsToStop()) {
        if (std::chrono::steady_clock::now() > deadline) return LProcessResultFailed;
        done = std::fmod(done + 0.01, 1.0);
        ui.SetProgress(done);
        ui.ProcessWait(5);
    }
    return LProcessResultStopped;
}

// The screen rectangle of a control of the dialog (pixels), read on the main thread.
Rect ControlOnScreen(LWindow& dialog, int id) {
    Rect r;
    platform::runloop::PostAndWait([&] {
        NSViewHandle v = dialog.GetControlHandle(id);
        if (!v || !v->GetWindow()) return;
        int x = 0, y = 0, w = 0, h = 0;
        dialog.GetControlPixels(id, x, y, w, h);
        dialog._GetControlAbsoluteScreenPositionPixels(v, x, y);
        r = Rect{double(x), double(y), double(w), double(h)};
    });
    return r;
}

class PROGRESS_FIXTURE : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

TEST_F(PROGRESS_FIXTURE, CancelAndEscapeStopAWorkThatPolls) {
    struct Case {
        const char* how;
    } cases[] = {{"Cancel"}, {"Escape"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        JobDialog dialog("Converting Voices");
        bool cancelEnabledAfterStop = true, windowDuringWork = false;
        Job job{[&](LProcessInterface& ui) {
            ui.SetStatus("Converting Robot.quelor", 0);
            windowDuringWork = dialog.IsWindowVisible();
            const LProcessResult r = PollUntilStopped(ui);
            // The window stays until the work returns, its Cancel button disabled.
            cancelEnabledAfterStop = dialog.hWnd && LMacWindow::IsControlEnabled(dialog.GetControlHandle(kCmdCancel));
            EXPECT_NE(dialog.hWnd, nullptr);
            return r;
        }};
        dialog.pRecord = &job;
        bool opened = true;
        {
            Later later;
            later.Run([&dialog, how = std::string(c.how)] {
                const unsigned long xid = WaitForWindowNamed("Converting Voices");
                ASSERT_NE(xid, 0ul);
                if (how == "Escape") {
                    EXPECT_TRUE(WaitForFocus(xid));
                    PressKey("Escape");
                    return;
                }
                const Rect b = ControlOnScreen(dialog, kCmdCancel);
                ASSERT_GT(b.w, 0);
                Click(static_cast<int>(b.x + b.w / 2), static_cast<int>(b.y + b.h / 2));
            });
            opened = dialog.Open(nullptr);
        }
        EXPECT_FALSE(opened) << "a stopped work is no success";
        EXPECT_EQ(dialog.result, LProcessResultStopped);
        EXPECT_EQ(job.runs, 1);
        EXPECT_TRUE(windowDuringWork);
        EXPECT_FALSE(cancelEnabledAfterStop);
        EXPECT_EQ(dialog.hWnd, nullptr) << "the dialog closes when the work returns";
    }
}

TEST_F(PROGRESS_FIXTURE, OnlyAWorkThatIsDoneIsReportedAsDone) {
    RecordingMenu menu;
    LMainMenu::theMainMenu = &menu;
    struct Case {
        LProcessResult returned;
        bool open;
    } cases[] = {{LProcessResultDone, true}, {LProcessResultFailed, false}, {LProcessResultStopped, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.returned);
        JobDialog dialog("Saving");
        bool menuEnabledDuringWork = true;
        Job job{[&](LProcessInterface& ui) {
            menuEnabledDuringWork = menu.enabled;
            EXPECT_FALSE(ui.IsToStop());
            return c.returned;
        }};
        dialog.pRecord = &job;
        EXPECT_EQ(dialog.Open(nullptr), c.open);
        EXPECT_EQ(dialog.result, c.returned);
        EXPECT_FALSE(menuEnabledDuringWork) << "the main menu stays enabled under a progress dialog";
        EXPECT_TRUE(menu.enabled);
        EXPECT_EQ(LMainMenu::uRefCount, 0u);
    }
    LMainMenu::theMainMenu = nullptr;

    // A parent window laying out after a resize refuses the dialog: no work, the result failed.
    TestDialog parent;
    ASSERT_TRUE(parent.RunFloating(nullptr, kCenterScreen, true));
    parent.bLayoutIdle = false;
    JobDialog refused("Saving");
    Job job{[](LProcessInterface&) { return LProcessResultDone; }};
    refused.pRecord = &job;
    EXPECT_FALSE(refused.Open(parent.hWnd));
    EXPECT_EQ(job.runs, 0);
    EXPECT_EQ(refused.result, LProcessResultFailed);
    parent.bLayoutIdle = true;
}

TEST_F(PROGRESS_FIXTURE, WaitsWakeWhenAThreadWritesTheSignal) {
    JobDialog dialog("Waiting");
    Job job{[](LProcessInterface& ui) {
        // Already set: at once.
        LSignalObject ready;
        ready.Set();
        EXPECT_EQ(ui.ProcessWaitSignal(ready.Ref(), qtest::kReadyMs), LProcessWaitSignaled);
        EXPECT_EQ(ui.ProcessWait(0), LProcessWaitSignaled);
        LSignalObject never;
        EXPECT_EQ(ui.ProcessWaitSignal(never.Ref(), 20), LProcessWaitTimeout);

        // Set by a thread while the work waits: the wait ends then, long before its time-out.
        for (int member = 0; member < 2; ++member) {
            LSignalObject a, b;
            LSignalObjectGroup group;
            group.Add(a.Ref());
            group.Add(b.Ref());
            std::atomic<bool> waiting{false};
            std::thread writer([&] {
                qtest::WaitUntil([&] { return waiting.load(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                (member == 0 ? a : b).Set();
            });
            waiting = true;
            const auto start = std::chrono::steady_clock::now();
            const int r = member == 0 ? ui.ProcessWaitSignal(a.Ref(), qtest::kReadyMs)
                                      : ui.ProcessWaitSignalObjectGroup(group, qtest::kReadyMs);
            const auto waited = std::chrono::steady_clock::now() - start;
            writer.join();
            EXPECT_EQ(r, LProcessWaitSignaled) << member;
            EXPECT_LT(waited, std::chrono::milliseconds(qtest::kReadyMs / 2)) << "the wait slept to its time-out";
        }
        return LProcessResultDone;
    }};
    dialog.pRecord = &job;
    EXPECT_TRUE(dialog.Open(nullptr));

    // A stopped interface answers stop from every wait.
    JobDialog stopped("Stopped");
    Job stopping{[&stopped](LProcessInterface& ui) {
        stopped.Close();
        LSignalObject set;
        set.Set();
        LSignalObjectGroup group;
        group.Add(set.Ref());
        EXPECT_TRUE(ui.IsToStop());
        EXPECT_EQ(ui.ProcessWait(qtest::kReadyMs), LProcessWaitStop);
        EXPECT_EQ(ui.ProcessWaitSignal(set.Ref(), qtest::kReadyMs), LProcessWaitStop);
        EXPECT_EQ(ui.ProcessWaitSignalObjectGroup(group, qtest::kReadyMs), LProcessWaitStop);
        return LProcessResultStopped;
    }};
    stopped.pRecord = &stopping;
    EXPECT_FALSE(stopped.Open(nullptr));
}

TEST_F(PROGRESS_FIXTURE, ADialogOpenedWithoutWorkIsTheInterfaceOfItsCaller) {
    const double s = Scale();
    TestDialog parent;
    ASSERT_TRUE(parent.RunFloating(nullptr, kCenterScreen, true));
    LProcessDialogRunInterface dialog("Starting Quelor");
    ASSERT_TRUE(dialog.DirectOpen(parent.hWnd));
    ASSERT_NE(dialog.hWnd, nullptr);
    EXPECT_EQ(platform::ui::ModalWindow(), dialog.pCocoaWindow) << "the dialog is modal";
    EXPECT_EQ(dialog.pCocoaWindow->TransientFor(), parent.pCocoaWindow);
    EXPECT_TRUE(dialog.HasModalSession());
    EXPECT_FALSE(dialog.IsToStop());

    // Its size in character units and its controls.
    const float W = dialog.fCharWidthPixels, H = dialog.fCharHeightPixels;
    EXPECT_NEAR(W, 8 * s, 3 * s);
    int w, h;
    dialog.GetClientSize(w, h);
    // Windows have whole points: at scale 2 an odd pixel size comes out one pixel larger.
    EXPECT_NEAR(w, LLayoutPx(55 * W), s - 1);
    EXPECT_NEAR(h, LLayoutPx(7.5f * H), s - 1);
    for (int id : {110, 101, 102, 104, 107, kCmdCancel}) EXPECT_NE(dialog.GetControlHandle(id), nullptr) << id;
    EXPECT_EQ(dialog.GetControlHandle(106), nullptr) << "no third line";
    int x, y, cw, ch;
    dialog.GetControlPixels(110, x, y, cw, ch);
    EXPECT_EQ(cw, static_cast<int>(64 * s));
    EXPECT_EQ(x, LLayoutPx(2 * W));

    // Status lines 0 and 1; others are ignored.
    dialog.SetStatus("Loading voices", 0);
    dialog.SetStatus("Robot", 1);
    dialog.SetStatus("ignored", 2);
    char text[260];
    EXPECT_STREQ(dialog.GetText(101, text), "Loading voices");
    EXPECT_STREQ(dialog.GetText(102, text), "Robot");
    dialog.SetProgress(0.5);
    ScreenshotWhen(std::string("progress-direct-") + (s > 1 ? "2" : "1"), [](const Shot& shot) { return shot.ok(); });

    dialog.DirectClose(parent.hWnd);
    EXPECT_EQ(dialog.hWnd, nullptr);
    EXPECT_EQ(platform::ui::ModalWindow(), nullptr);
    EXPECT_TRUE(dialog.IsToStop()) << "a closed dialog asks its caller's work to stop";

    // Closed by its destructor too; this one with the third text line, which makes it taller.
    {
        LProcessDialogRunInterface again("Starting Quelor");
        ASSERT_TRUE(again._Open(nullptr, true));
        again.OpenModalWindow();
        EXPECT_NE(platform::ui::ModalWindow(), nullptr);
        EXPECT_NE(again.GetControlHandle(106), nullptr);
        int tallW, tallH;
        again.GetClientSize(tallW, tallH);
        EXPECT_NEAR(tallH, LLayoutPx(7.5f * H) + LLayoutPx(0.59f * H) + LLayoutPx(1.23f * H), s - 1);
    }
    EXPECT_EQ(platform::ui::ModalWindow(), nullptr);
}

// A dialog's modal run that ends while a progress dialog over it is still open ends its own
// run; the progress dialog's session, which its caller turns, is passed over.
TEST_F(PROGRESS_FIXTURE, AModalRunUnderAProgressDialogStillEnds) {
    TestDialog d;
    bool overTheModalWindow = false, progressOpenAfterClose = false;
    d.onReady = [&](TestDialog& self) {
        LProcessDialogRunInterface progress("Preparing");
        ASSERT_TRUE(progress.DirectOpen(nullptr));
        overTheModalWindow = progress.pParentWindow == &self && platform::ui::ModalWindow() == progress.pCocoaWindow;
        self.Close(kCmdOk);
        progressOpenAfterClose = progress.hWnd != nullptr;
    };
    EXPECT_TRUE(d.RunModal(nullptr, kCenterScreen));
    EXPECT_TRUE(overTheModalWindow);
    EXPECT_TRUE(progressOpenAfterClose);
    EXPECT_EQ(platform::ui::ModalWindow(), nullptr);
}

TEST_F(PROGRESS_FIXTURE, AnErrorShowsInAnAlertAndTheWorkGoesOn) {
    JobDialog dialog("Exporting");
    bool after = false;
    Job job{[&](LProcessInterface& ui) {
        ui.SetError("The file could not be written.");
        after = true;
        return LProcessResultFailed;
    }};
    dialog.pRecord = &job;
    std::atomic<bool> alertShown{false};
    {
        Later later;
        later.Run([&] {
            platform::ui::Rect frame;
            bool found = false;
            qtest::WaitUntil([&] {
                platform::runloop::PostAndWait([&] { found = platform::ui::ShownAlertControlFrame(1, frame); });
                return found;
            });
            alertShown = found;
            if (!found) return;
            // Its one button, "Continue", closes it.
            qtest::Run({"xdotool", "mousemove", std::to_string(std::lround((frame.x + frame.w / 2) * Scale())),
                        std::to_string(std::lround((frame.y + frame.h / 2) * Scale())), "click", "1"});
        });
        EXPECT_FALSE(dialog.Open(nullptr)) << "a failed work is no success";
    }
    EXPECT_TRUE(alertShown);
    EXPECT_TRUE(after);
    EXPECT_EQ(dialog.result, LProcessResultFailed);
}

}  // namespace
