// Alerts on a private X display, answered by clicking their buttons where the toolkit shows them:
// the answers 1, 2 and 3 belong to the buttons, whatever order they stand in; the check box keeps
// or takes the state; an alert stands over its owner's window and holds the main menu's lock
// while it runs. Included once per backing scale, each program naming its own fixture
// (ALERT_FIXTURE).
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dialogs/lembeddedwindow.h>
#include <llib/ui/menus/lmainmenu.h>
#include <platform/runloop.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

using namespace guitest;

namespace {

double Scale() {
    const char* s = std::getenv("GDK_SCALE");
    return s ? std::atof(s) : 1.0;
}

// The frame of an alert's button (1-3) or check box (0) on the main thread, once it shows.
Rect ControlFrame(int which) {
    Rect frame;
    bool found = false;
    qtest::WaitUntil([&] {
        platform::runloop::PostAndWait([&] { found = platform::ui::ShownAlertControlFrame(which, frame); });
        return found;
    });
    return found ? frame : Rect{};
}

void ClickControl(int which) {
    const Rect f = ControlFrame(which);
    ASSERT_GT(f.w, 0) << "no control " << which << " in the alert";
    const double s = Scale();
    // The pointer may be there already (the same control clicked again), where a synchronous move
    // would wait for a motion that never comes; the X server keeps the move before the click.
    qtest::Run({"xdotool", "mousemove", std::to_string(std::lround((f.x + f.w / 2) * s)),
                std::to_string(std::lround((f.y + f.h / 2) * s)), "click", "1"});
}

// What a test does with an alert once it is on screen, on another thread.
struct Answer {
    std::vector<int> clicks;  // check box 0, buttons 1-3, in order
    const char* key = nullptr;  // or a key typed
};

void AnswerAlert(Later& later, const std::string& title, Answer answer) {
    later.Run([title, answer] {
        const unsigned long xid = WaitForWindowNamed(title);
        ASSERT_NE(xid, 0ul) << "no alert titled " << title;
        if (answer.key) {
            EXPECT_TRUE(WaitForFocus(xid));
            PressKey(answer.key);
            return;
        }
        for (int which : answer.clicks) ClickControl(which);
    });
}

class ALERT_FIXTURE : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

TEST_F(ALERT_FIXTURE, AnswersBelongToTheButtonsClickedWhateverTheirOrder) {
    TestDialog owner;
    ASSERT_TRUE(owner.RunFloating(nullptr, kCenterScreen, true));
    // Three buttons: the default ("Copy") at the right end, the cancel text next to it and the
    // "no" text leftmost.
    struct Case {
        int click;
        int result;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        std::atomic<bool> ordered{false};
        int result = 0;
        {
            Later later;
            later.Run([&ordered] {
                const Rect copy = ControlFrame(1), cancel = ControlFrame(2), move = ControlFrame(3);
                ordered = move.x < cancel.x && cancel.x < copy.x && copy.w > 0;
            });
            AnswerAlert(later, "Copy Voices", Answer{{c.click}});
            result = LAlertWithButtonText::DisplayYesNoCancel(owner.hWnd, "Copy or move the voices?", "Copy Voices",
                                                              "Copy", "Move to folder...", "Cancel");
        }
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(ordered) << "the buttons are not in their places";
    }
}

TEST_F(ALERT_FIXTURE, TwoButtonQuestionsAnswerTrueOnlyForTheirYes) {
    struct Case {
        const char* name;
        const char* title;
        std::function<bool()> ask;
        Answer answer;
        bool result;
    } cases[] = {
        {"ok clicked", "Q1", [] { return LAlertWithButtonText::DisplayOkCancel(nullptr, "Save?", "Q1", "Save", "Cancel"); },
         Answer{{1}}, true},
        {"cancel clicked", "Q1", [] { return LAlertWithButtonText::DisplayOkCancel(nullptr, "Save?", "Q1", "Save", "Cancel"); },
         Answer{{2}}, false},
        // Return presses the default button, which is the cancel text here.
        {"default cancel", "Q2", [] {
             return LAlertWithButtonText::DisplayOkCancelDefaultCancel(nullptr, "Delete?", "Q2", "Delete", "Keep");
         },
         Answer{{}, "Return"}, false},
        {"default cancel, ok clicked", "Q2", [] {
             return LAlertWithButtonText::DisplayOkCancelDefaultCancel(nullptr, "Delete?", "Q2", "Delete", "Keep");
         },
         Answer{{2}}, true},
        {"yes no, Escape", "Q3", [] { return LAlertWithButtonText::DisplayYesNo(nullptr, "Go on?", "Q3", "Yes", "No"); },
         Answer{{}, "Escape"}, false},
        {"warning, yes", "Q4", [] {
             return LAlertWithButtonText::DisplayYesNoWarning(nullptr, "Overwrite?", "Q4", "Overwrite", "No");
         },
         Answer{{1}}, true},
        {"top most, Return", "Q5", [] { return LAlertDisplayTopMostDialog(nullptr, "Quit?", "Q5", "Quit", "Stay"); },
         Answer{{}, "Return"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Later later;
        AnswerAlert(later, c.title, c.answer);
        EXPECT_EQ(c.ask(), c.result);
    }
}

TEST_F(ALERT_FIXTURE, TheCheckBoxKeepsItsStateUnlessClicked) {
    struct Case {
        bool initial;
        Answer answer;
        int result;
        bool state;
    } cases[] = {
        {false, Answer{{2}}, 2, false},     // untouched, cancel
        {true, Answer{{3}}, 3, true},       // untouched, no
        {false, Answer{{0, 1}}, 1, true},   // ticked, yes
        {true, Answer{{0, 0, 0, 2}}, 2, false},
    };
    for (const Case& c : cases) {
        bool state = c.initial;
        Later later;
        AnswerAlert(later, "Remove", c.answer);
        EXPECT_EQ(LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(nullptr, "Remove the voice?", "Remove",
                                                                      "Do not ask again", state, "Remove", "Keep",
                                                                      "Cancel"),
                  c.result);
        EXPECT_EQ(state, c.state) << "from " << c.initial;
    }
    // The one-button form only reports the state.
    bool state = false;
    Later later;
    AnswerAlert(later, "Info", Answer{{0, 1}});
    LAlertWithButtonTextAndCheckBox::DisplayOkInfo(nullptr, "Done.", "Info", "Do not show again", state, "OK");
    EXPECT_TRUE(state);
}

// A main menu that records whether it is enabled.
class RecordingMenu : public LMainMenu {
public:
    void EnableItems(bool enable) override { enabled = enable; }
    bool enabled = true;
};

// A page inside a window: an alert it asks for stands over its host.
class AlertPage : public LEmbeddedWindow {
public:
    AlertPage() : LEmbeddedWindow(false, false) {}
    void InitDialog() override {}
};

TEST_F(ALERT_FIXTURE, AnAlertStandsOverItsOwnersWindowAndHoldsTheMenuLock) {
    RecordingMenu menu;
    LMainMenu::theMainMenu = &menu;
    struct Case {
        bool fromPage;      // asked for by a page inside the window
        bool insideModal;   // while another modal run holds the lock already
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromPage);
        // The owner is hidden: it is shown first, and the alert is its transient.
        TestDialog owner;
        ASSERT_FALSE(owner.IsWindowVisible());
        AlertPage page;
        if (c.fromPage) page.Init(owner);
        if (c.insideModal) LMainMenu::DisableMenus();
        const std::uint64_t before = LMainMenu::uRefCount;
        std::atomic<bool> ownerShown{false}, menuEnabledDuring{true};
        std::atomic<unsigned long> transientFor{0};
        std::atomic<std::uint64_t> lockDuring{0};
        {
            Later later;
            later.Run([&] {
                const unsigned long xid = WaitForWindowNamed("Quelor");
                ASSERT_NE(xid, 0ul);
                platform::runloop::PostAndWait([&] {
                    ownerShown = owner.IsWindowVisible();
                    lockDuring = LMainMenu::uRefCount;
                    menuEnabledDuring = menu.enabled;
                });
                qtest::RunResult r = qtest::Run({"xprop", "-id", std::to_string(xid), "WM_TRANSIENT_FOR"});
                const std::size_t at = r.out.find("window id # ");
                if (at != std::string::npos) transientFor = std::strtoul(r.out.c_str() + at + 12, nullptr, 16);
                ClickControl(1);
            });
            PopupBoxError(c.fromPage ? page.hWnd : owner.hWnd, "The voice file could not be written.");
        }
        EXPECT_TRUE(ownerShown);
        EXPECT_EQ(lockDuring, before + 1);
        EXPECT_EQ(LMainMenu::uRefCount, before);
        EXPECT_FALSE(menuEnabledDuring);
        // The menu comes back only when the last modal run ends.
        EXPECT_EQ(menu.enabled, !c.insideModal);
        if (c.insideModal) LMainMenu::EnableMenus();
        EXPECT_TRUE(menu.enabled);
        ASSERT_NE(owner.pCocoaWindow->NativeId(), 0ul);
        EXPECT_EQ(transientFor, owner.pCocoaWindow->NativeId());
    }
    LMainMenu::theMainMenu = nullptr;
}

TEST_F(ALERT_FIXTURE, AlertFieldsAndTheirLimits) {
    const std::string longTitle(300, 'x');
    LAlert alert(nullptr, nullptr, longTitle.c_str());
    EXPECT_EQ(std::string(alert.title).size(), 259u);
    EXPECT_STREQ(alert.text, "");
    EXPECT_EQ(alert.style, LAlert::kInformational);
    EXPECT_STREQ(alert.firstButtonText, "OK");
    EXPECT_FALSE(alert.checkBox);
    // A cut never leaves half a character: 258 bytes and a two-byte character.
    const std::string accented = std::string(258, 'a') + "\xc3\xa9";
    LAlert cut(nullptr, "", accented.c_str());
    EXPECT_EQ(std::string(cut.title), std::string(258, 'a'));
}

}  // namespace
