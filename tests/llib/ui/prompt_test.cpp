// ctest-labels: gui acceptance
// ctest-links: X11
// The text prompt on a private X display: its label and Help by what the caller gives, the text
// typed by a person coming back on OK, Esc leaving the buffer alone, and the form that refuses an
// empty text with its tip at the field.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/controls/lcommandlink.h>
#include <llib/ui/layout/llayout.h>
#include <llib/ui/dialogs/lprompt.h>
#include <platform/uicontrols.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <mutex>

using namespace guitest;

namespace {

class PromptTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

// A prompt that notes what it shows, and whether its tip is up after each OK.
template <class Base>
class Watched : public Base {
public:
    using Base::Base;
    void EvWindowReady() override {
        Base::EvWindowReady();
        char label[260];
        this->GetStaticText(LTextEditDlg::kIdLabel, label);
        std::lock_guard<std::mutex> lock(mutex);
        shownLabel = label;
        helpShown = !this->GetControlHandle(kCmdHelp)->IsHidden();
        char text[260];
        this->GetText(LTextEditDlg::kIdEdit, text, sizeof text);
        fieldText = text;
        ready = true;
    }
    bool CmOk() override {
        const bool ok = Base::CmOk();
        if (!ok) tipShown = this->bubbleTip.tooltip && this->bubbleTip.tooltip->IsShown();
        ++oks;
        return ok;
    }
    bool Run(NSViewHandle parent) {
        const bool ok = this->Open(parent, LDialog::OpenGenData("Enter your text", 480, 125, DlgGendlgTEXTEDIT, false));
        done = true;
        return ok;
    }
    std::mutex mutex;
    std::string shownLabel, fieldText;
    bool helpShown = false;
    std::atomic<bool> ready{false}, tipShown{false}, done{false};
    std::atomic<int> oks{0};
};

// Types into the prompt once it is up (the field's text is selected, so typing replaces it). Should
// the prompt still be open once the test has had its time, Esc ends it, so that a failing check
// never leaves the modal run waiting.
void TypeThen(Later& later, std::atomic<bool>& ready, std::atomic<bool>& done,
              const std::vector<std::vector<std::string>>& commands) {
    later.Run([&ready, &done, commands] {
        if (qtest::WaitUntil([&] { return ready.load(); })) {
            const unsigned long xid = WaitForWindowNamed("Rename Voice");
            EXPECT_NE(xid, 0u);
            EXPECT_TRUE(xid && WaitForFocus(xid));
            for (const auto& c : commands) {
                std::vector<std::string> args{"xdotool"};
                args.insert(args.end(), c.begin(), c.end());
                qtest::Run(args);
            }
        }
        if (!qtest::WaitUntil([&] { return done.load(); })) qtest::Run({"xdotool", "key", "Escape"});
    });
}

TEST_F(PromptTest, LabelHelpAndTheTypedTextComeBack) {
    struct Case {
        const char* label;
        const char* help;
        const char* expectLabel;
        std::vector<std::vector<std::string>> typing;
        bool ok;
        const char* expectText;
    } cases[] = {
        {nullptr, nullptr, "Rename Voice:", {{"type", "Robot 2"}, {"key", "Return"}}, true, "Robot 2"},
        {"New name:", "voices", "New name:", {{"type", "x"}, {"key", "Escape"}}, false, "Robot"},
    };
    for (const Case& c : cases) {
        char buffer[260] = "Robot";
        Watched<LTextEditDlg> dlg(buffer, "Rename Voice", c.label, c.help, "Voice name", nullptr);
        Later later;
        TypeThen(later, dlg.ready, dlg.done, c.typing);
        EXPECT_EQ(dlg.Run(nullptr), c.ok);
        EXPECT_STREQ(buffer, c.expectText);
        EXPECT_EQ(dlg.shownLabel, c.expectLabel);
        EXPECT_EQ(dlg.helpShown, c.help != nullptr);
        EXPECT_EQ(dlg.fieldText, "Robot");
    }
}

TEST_F(PromptTest, AnEmptyTextIsRefusedWithTheTipOnlyWhileATipIsSet) {
    // With a tip: OK on an empty field keeps the prompt open and shows the tip; a text then passes.
    {
        char buffer[260] = "Robot";
        Watched<LTextEditValidDlg> dlg(buffer, "Rename Voice", "Please type a name.", nullptr, nullptr, nullptr, "Rename");
        Later later;
        TypeThen(later, dlg.ready, dlg.done, {{"key", "BackSpace"}, {"key", "Return"}});
        later.Run([&] {
            if (qtest::WaitUntil([&] { return dlg.oks >= 1; })) {
                qtest::Run({"xdotool", "type", "Echo"});
                qtest::Run({"xdotool", "key", "Return"});
            }
        });
        EXPECT_TRUE(dlg.Run(nullptr));
        EXPECT_TRUE(dlg.tipShown);
        EXPECT_EQ(dlg.oks, 2);
        EXPECT_STREQ(buffer, "Echo");
    }
    // Without one, the empty text is taken.
    {
        char buffer[260] = "Robot";
        Watched<LTextEditValidDlg> dlg(buffer, "Rename Voice", "", nullptr, nullptr, nullptr, nullptr);
        Later later;
        TypeThen(later, dlg.ready, dlg.done, {{"key", "BackSpace"}, {"key", "Return"}});
        EXPECT_TRUE(dlg.Run(nullptr));
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(dlg.oks, 1);
    }
}

TEST_F(PromptTest, TheOneCallFormsRunThePrompt) {
    char buffer[260] = "Old";
    std::atomic<bool> ready{true}, done{false};
    Later later;
    TypeThen(later, ready, done, {{"type", "New"}, {"key", "Return"}});
    EXPECT_TRUE(LTextEdit(buffer, "Rename Voice", nullptr));
    done = true;
    EXPECT_STREQ(buffer, "New");
}

// A choice dialog that notes, once it is up, where its links are on the screen.
class WatchedMenu : public LDialogMenu {
public:
    using LDialogMenu::LDialogMenu;
    void EvWindowReady() override {
        LDialogMenu::EvWindowReady();
        const double s = GetBackingScaleFactor();
        for (int i = 0; i < itemCount; ++i) {
            int x, y, w, h;
            GetControlPixels(kIdFirstLink + i, x, y, w, h);
            const platform::ui::Rect p = ConvertToCocoaPointScreen(x + w / 2, y + h / 2);
            std::lock_guard<std::mutex> lock(mutex);
            links.emplace_back(static_cast<int>(p.x * s), static_cast<int>(p.y * s));
        }
        int x, y, w, h;
        GetControlPixels(kIdCheckBox, x, y, w, h);
        const platform::ui::Rect p = ConvertToCocoaPointScreen(x + 8, y + h / 2);  // its box, at the left
        {
            std::lock_guard<std::mutex> lock(mutex);
            links.emplace_back(static_cast<int>(p.x * s), static_cast<int>(p.y * s));
        }
        ready = true;
        if (onReady) onReady(*this);
    }
    std::function<void(WatchedMenu&)> onReady;
    std::pair<int, int> Link(int i) {
        std::lock_guard<std::mutex> lock(mutex);
        return links[static_cast<std::size_t>(i)];
    }
    std::mutex mutex;
    std::vector<std::pair<int, int>> links;
    std::atomic<bool> ready{false};
};

// Runs the choice dialog while a person, once it is up and has the focus, takes the steps: "link N"
// clicks link N (N = the item count is the check box), "key K" types key K. Should it still be open
// once the test has had its time, Esc ends it, so that a failing check never leaves the modal run
// waiting. The dialog's answer.
int RunMenu(WatchedMenu& m, const std::vector<std::string>& steps) {
    std::atomic<bool> done{false};
    Later later;
    later.Run([&] {
        if (qtest::WaitUntil([&] { return m.ready.load(); })) {
            const unsigned long xid = WaitForWindowNamed("Enjoying Quelor");
            EXPECT_TRUE(xid && WaitForFocus(xid));
            for (const std::string& step : steps) {
                if (step.rfind("link ", 0) == 0) {
                    const auto [x, y] = m.Link(std::stoi(step.substr(5)));
                    Click(x, y);
                } else {
                    qtest::Run({"xdotool", "key", step.substr(4)});
                }
            }
        }
        if (!qtest::WaitUntil([&] { return done.load(); })) qtest::Run({"xdotool", "key", "Escape"});
    });
    const int result = m.Run();
    done = true;
    return result;
}

const LDialogMenuItem kChoices[] = {
    {11, "Rate Quelor now", "It takes a minute."},
    {12, "Remind me later", nullptr},
    {13, "No, thanks", nullptr},
    {0, nullptr, nullptr},
};

TEST_F(PromptTest, ChoiceDialogAnswersTheClickedLinkOrMinusOneAndGivesTheCheckBoxBack) {
    struct Case {
        bool noCancel;
        std::vector<std::string> steps;  // "link N" (N = 3 is the check box), "key K"
        int result;
        bool checked;
    } cases[] = {
        {false, {"link 3", "link 1"}, 12, false},
        {false, {"link 3", "key Escape"}, -1, false},
        {true, {"key Escape", "key ctrl+w", "link 2"}, 13, true},  // without Cancel only a link ends it
    };
    for (const Case& c : cases) {
        WatchedMenu m(nullptr, "Enjoying Quelor", "Would you rate it?", "Your rating helps.", kChoices, 13);
        m.bShowCheckBox = true;
        m.bCheckBoxState = true;
        if (c.noCancel) m.NoCancel();
        EXPECT_EQ(m.itemCount, 3);
        const int result = RunMenu(m, c.steps);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(m.defaultLink, 2) << "the default command's link";
        EXPECT_EQ(m.bCheckBoxState, c.checked) << "the check box's state comes back";
        EXPECT_EQ(m.GetControlHandle(kCmdCancel) != nullptr, false) << "taken apart after the run";
    }
}

// From the keyboard, as the rating menu is used: the default link has the focus, so Return or Space
// chooses it; Tab goes through the links from the top and only then to the check box and the
// button, Shift+Tab back; Return chooses the link that has the focus.
TEST_F(PromptTest, ChoiceDialogKeysChooseTheFocusedLinkAndTabGoesThroughTheLinksFirst) {
    struct Case {
        std::vector<std::string> keys;
        int result;
        bool checked;
    } cases[] = {
        {{"Return"}, 11, true},
        {{"space"}, 11, true},
        {{"KP_Enter"}, 11, true},
        {{"Tab", "Return"}, 12, true},
        {{"Tab", "Tab", "space"}, 13, true},
        {{"Tab", "Tab", "shift+Tab", "Return"}, 12, true},
        // Past the last link: the check box (Space ticks it off), then the button (Return presses it).
        {{"Tab", "Tab", "Tab", "space", "Tab", "Return"}, -1, false},
        // Back from the first link: the bottom row's button.
        {{"shift+Tab", "Return"}, -1, true},
    };
    for (const Case& c : cases) {
        WatchedMenu m(nullptr, "Enjoying Quelor", "Would you rate it?", "Your rating helps.", kChoices, 11);
        m.bShowCheckBox = true;
        m.bCheckBoxState = true;
        std::vector<std::string> steps;
        std::string keys;
        for (const std::string& key : c.keys) {
            steps.push_back("key " + key);
            keys += key + " ";
        }
        const int result = RunMenu(m, steps);
        EXPECT_EQ(result, c.result) << keys;
        EXPECT_EQ(m.bCheckBoxState, c.checked) << keys;
    }
}

// Made larger by a person, the choice dialog gives its links and text the new width and keeps its
// button in the bottom-right corner; it opens no smaller than its texts need, which stays its
// minimum. The main text is in bold; only the default command's link looks the default.
TEST_F(PromptTest, ChoiceDialogMadeLargerGivesItsLinksTheRoom) {
    WatchedMenu m(nullptr, "Enjoying Quelor", "Would you rate it?", "Your rating helps.", kChoices, 13);
    int openW = 0, openH = 0, minW = 0, minH = 0, linkBefore = 0;
    bool resizable = false, bold = false;
    std::vector<bool> defaults;
    std::atomic<int> grownW{0}, grownH{0};
    int linkAfter = 0, cancelRight = 0, cancelBottom = 0, clientW = 0, clientH = 0;
    m.onReady = [&](WatchedMenu& d) {
        d.GetClientSize(openW, openH);
        d.GetWindowMinSizePixels(minW, minH);
        resizable = d.IsWindowResizable();
        LGuiFont font;
        LMacWindow::GetControlFont(d.GetControlHandle(LDialogMenu::kIdText), font);
        bold = font.font.bold;
        for (int i = 0; i < d.itemCount; ++i)
            if (LCommandLinkButton* link = LCommandLinkButton::Of(d.GetControlHandle(LDialogMenu::kIdFirstLink + i)))
                defaults.push_back(link->bDefault);
        int x, y, h;
        d.GetControlPixels(LDialogMenu::kIdFirstLink, x, y, linkBefore, h);
        grownW = openW + static_cast<int>(200 * d.GetBackingScaleFactor());
        grownH = openH + static_cast<int>(100 * d.GetBackingScaleFactor());
        // Once the new size has arrived, what the layout made of it is noted and the dialog closed.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [&d, &linkAfter, &cancelRight, &cancelBottom, &clientW, &clientH, &grownW, poll] {
            d.GetClientSize(clientW, clientH);
            if (clientW < grownW) {
                platform::runloop::AddTimer(20, *poll);
                return;
            }
            int x, y, w, h;
            d.GetControlPixels(LDialogMenu::kIdFirstLink, x, y, linkAfter, h);
            d.GetControlPixels(kCmdCancel, x, y, w, h);
            cancelRight = x + w;
            cancelBottom = y + h;
            d.PostCommand(kCmdCancel);
        };
        platform::runloop::AddTimer(20, *poll);
    };
    std::atomic<bool> done{false};
    Later later;
    later.Run([&] {
        if (qtest::WaitUntil([&] { return m.ready.load(); })) {
            const unsigned long xid = WaitForWindowNamed("Enjoying Quelor");
            EXPECT_NE(xid, 0u);
            // xdotool sizes in the display's pixels: the scale is 1 here.
            qtest::Run({"xdotool", "windowsize", std::to_string(xid), std::to_string(grownW.load()),
                        std::to_string(grownH.load())});
        }
        if (!qtest::WaitUntil([&] { return done.load(); })) qtest::Run({"xdotool", "key", "Escape"});
    });
    EXPECT_EQ(m.Run(), -1);
    done = true;
    EXPECT_TRUE(resizable);
    EXPECT_TRUE(bold) << "the main text is bold";
    EXPECT_EQ(defaults, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(minW, openW);
    EXPECT_EQ(minH, openH);
    EXPECT_EQ(clientW, grownW.load());
    EXPECT_EQ(linkAfter - linkBefore, clientW - openW) << "the links take the new width";
    // The button keeps its distance from the bottom-right corner.
    const int margin = LLayoutPx(2 * m.fCharWidthPixels);
    EXPECT_NEAR(cancelRight, clientW - margin, margin);
    EXPECT_GT(cancelBottom, clientH - LLayoutPx(2.5f * m.fCharHeightPixels));
}

}  // namespace
