// ctest-labels: gui acceptance
// ctest-links: X11
// Wizards on a private X display: the buttons of the first and the last page, pages that do not
// take part skipped both ways, a page refusing to be left, the end with Next on the last page,
// Cancel's longer text moving Cancel only, process pages seeing the stop when the user leaves or
// cancels, and a page that moves on as soon as it is current.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/dialogs/lwizard.h>
#include <platform/runloop.h>

#include <functional>

using namespace guitest;

namespace {

void GenerateText(LDialog& d, int x, int y, bool) { d.AddStatic(101, "Page", x + 10, y + 10, 100, 21); }

class Page : public LWizardPage {
public:
    explicit Page(bool valid = true) : valid(valid) {}
    bool IsPageValid() override { return valid; }
    bool CmOk() override { return accept; }
    bool valid;
    bool accept = true;
};

class Work : public LWizardProcessBase {
public:
    void Start() override { ++starts; }
    int starts = 0;
};

// Work that runs inside the page's modal session until it is told to stop, reporting each step on
// the page's first status line and in its progress bar.
class LongWork : public LWizardProcessBase {
public:
    void Start() override {
        sessionWhileWorking = HasModalSession();
        while (ProcessWait(5) == 0) {
            ++steps;
            SetStatusF(0, "Step %d", steps);
            SetProgress(steps % 100 / 100.0);
            if (onStep) onStep(*this);
        }
        ended = true;
        if (onEnd) onEnd(*this);
    }
    std::function<void(LongWork&)> onStep, onEnd;
    bool sessionWhileWorking = false;
    bool ended = false;
    int steps = 0;
};

class Wizard : public LWizard {
public:
    void EvWindowReady() override {
        LWizard::EvWindowReady();
        if (onReady) onReady(*this);
    }
    bool Shown(int id) const { return !GetControlHandle(id)->IsHidden(); }
    std::function<void(Wizard&)> onReady;
};

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

TEST_F(WizardTest, ButtonsOfTheEndsSkippedPagesARefusalAndTheEnd) {
    Page p0, p1(false), p2;
    Wizard w;
    w.AddPage(p0, LDialog::OpenGenData("", 300, 150, GenerateText, false), "Welcome", "What this does", false);
    w.AddPage(p1, LDialog::OpenGenData("", 300, 150, GenerateText, false), "Skipped", "", false);
    w.AddPage(p2, "Done", "All set", 160, 80, true);
    EXPECT_EQ(w.largestPageWidth, static_cast<int>(320 * w.GetBackingScaleFactor()));
    std::vector<std::string> steps;
    auto note = [&](Wizard& z) {
        steps.push_back(std::to_string(z.GetCurrentPageIndex()) + (z.Shown(kCmdOk) ? " next" : "") +
                        (z.Shown(LWizard::kCmdBack) ? " back" : "") + (z.Shown(LWizard::kCmdFinish) ? " finish" : "") +
                        (z.Shown(kCmdHelp) ? " help" : ""));
    };
    w.onReady = [&](Wizard& z) {
        note(z);
        z.SendCommand(kCmdOk);  // the page that does not take part is skipped
        note(z);
        z.SendCommand(LWizard::kCmdBack);  // ... both ways
        note(z);
        p0.accept = false;
        z.SendCommand(kCmdOk);  // refused: stays
        note(z);
        p0.accept = true;
        z.SendCommand(kCmdOk);
        z.Next();  // Next on the last page that takes part ends the wizard with OK
    };
    EXPECT_TRUE(w.Open(nullptr, "Setup"));
    EXPECT_EQ(steps, (std::vector<std::string>{"0 next", "2 back finish help", "0 next", "0 next"}));
}

TEST_F(WizardTest, ALongerCancelTextMovesCancelButNotNext) {
    Page p0, p1;
    Wizard w;
    w.AddPage(p0, "One", "", 150, 80, false);
    w.AddPage(p1, "Two", "", 150, 80, false);
    int cancelBefore = 0, cancelAfter = 0, nextBefore = 0, nextAfter = 0, y, width, h;
    w.onReady = [&](Wizard& z) {
        z.GetControlPixels(kCmdCancel, cancelBefore, y, width, h);
        z.GetControlPixels(kCmdOk, nextBefore, y, width, h);
        z.SetCancelText("Cancel the whole installation");
        z.GetControlPixels(kCmdCancel, cancelAfter, y, width, h);
        z.GetControlPixels(kCmdOk, nextAfter, y, width, h);
        z.PostCommand(kCmdCancel);
    };
    EXPECT_FALSE(w.Open(nullptr, "Setup"));
    EXPECT_LT(cancelAfter, cancelBefore);
    EXPECT_EQ(nextAfter, nextBefore);
}

TEST_F(WizardTest, ProcessPagesStartByThemselvesAndSeeTheStop) {
    struct Case {
        const char* leave;  // how the user leaves the process page
        bool result;
    } cases[] = {{"cancel", false}, {"back", false}};
    for (const Case& c : cases) {
        Page p0;
        Work work;
        Page p2;
        Wizard w;
        w.AddPage(p0, "Welcome", "", 150, 80, false);
        w.AddPage(work, "Installing", "", 150, 80, false);
        w.AddPage(p2, "Done", "", 150, 80, false);
        bool stoppedWhenLeft = false;
        int startsWhenLeft = 0;
        std::function<void()> waitForStart = [&] {
            if (work.starts == 0) {
                platform::runloop::AddTimer(5, waitForStart);
                return;
            }
            EXPECT_FALSE(work.IsToStop());
            if (std::string(c.leave) == "back") {
                w.SendCommand(LWizard::kCmdBack);
                stoppedWhenLeft = work.IsToStop();
                startsWhenLeft = work.starts;
                w.PostCommand(kCmdCancel);
            } else {
                w.SendCommand(kCmdCancel);
                stoppedWhenLeft = work.IsToStop();
                startsWhenLeft = work.starts;
            }
        };
        w.onReady = [&](Wizard& z) {
            z.SendCommand(kCmdOk);
            waitForStart();
        };
        EXPECT_EQ(w.Open(nullptr, "Setup"), c.result) << c.leave;
        EXPECT_TRUE(stoppedWhenLeft) << c.leave;
        EXPECT_EQ(startsWhenLeft, 1) << c.leave;
    }
}

// The page is the work's process interface: its waits turn the main loop inside the page's modal
// session, so the wizard's own buttons reach it, and leaving the page ends the session.
TEST_F(WizardTest, AProcessPageRunsItsWorkInAModalSessionThatLeavingEnds) {
    struct Case {
        int command;  // what the user presses while the work runs
        bool result;
        int pageAfter;
    } cases[] = {{kCmdCancel, false, -1}, {LWizard::kCmdBack, false, 0}};
    for (const Case& c : cases) {
        Page p0;
        LongWork work;
        Page p2;
        Wizard w;
        w.AddPage(p0, "Welcome", "", 150, 80, false);
        w.AddPage(work, "Installing", "", 150, 80, false);
        w.AddPage(p2, "Done", "", 150, 80, false);
        std::string statusSeen;
        bool sessionAfterLeaving = true;
        int pageAfter = -2;
        work.onStep = [&](LongWork& page) {
            if (page.steps != 3) return;
            char text[1024] = {};
            page.GetStaticText(page.statusIds[0], text);
            statusSeen = text;
            // The user's press arrives through the loop the work's wait turns.
            w.PostCommand(c.command);
        };
        // The work ends once the press has been handled; the wizard is then looked at.
        work.onEnd = [&](LongWork& page) {
            sessionAfterLeaving = page.HasModalSession();
            pageAfter = w.hWnd && w.IsWindowValid() && !w.bDestroying ? w.GetCurrentPageIndex() : -1;
            if (pageAfter >= 0) w.PostCommand(kCmdCancel);
        };
        w.onReady = [&](Wizard& z) { z.SendCommand(kCmdOk); };
        EXPECT_EQ(w.Open(nullptr, "Setup"), c.result);
        EXPECT_TRUE(work.sessionWhileWorking);
        EXPECT_TRUE(work.ended);
        EXPECT_EQ(statusSeen, "Step 3");
        EXPECT_FALSE(sessionAfterLeaving);
        EXPECT_EQ(pageAfter, c.pageAfter);
    }
}

TEST_F(WizardTest, APendingNextMovesOnAsSoonAsThePageIsCurrent) {
    Page p0, p1, p2;
    p1.bPendingNext = true;
    Wizard w;
    w.AddPage(p0, "One", "", 150, 80, false);
    w.AddPage(p1, "Two", "", 150, 80, false);
    w.AddPage(p2, "Three", "", 150, 80, false);
    int reached = -1;
    w.onReady = [&](Wizard& z) {
        z.SendCommand(kCmdOk);
        reached = z.GetCurrentPageIndex();
        z.PostCommand(kCmdCancel);
    };
    EXPECT_FALSE(w.Open(nullptr, "Setup"));
    EXPECT_EQ(reached, 2);
    EXPECT_FALSE(p1.bPendingNext);
}

}  // namespace
