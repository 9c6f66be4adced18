// ctest-labels: gui acceptance
// ctest-links: X11
// The recordings browser's folder and speed dialogs on a private X display with a private HOME:
// each opens over a parent window, shows the stored values (or the defaults), stores what OK
// finds, as python3's plistlib reads the settings file back, keeps an old folder when the new one
// does not exist, and passes "..." on to the parent.
#include "../guitest.h"
#include "../testdialog.h"
#include "../../../app/storedsettings.h"
#include "dialogsteps.h"

#include <llib/ui/sound/lplayeroptions.h>

#include <functional>
#include <sys/stat.h>

using namespace guitest;

namespace {

void ClickOk(LWindow& dialog) { dialog.GetControlHandle(kCmdOk)->PerformClick(); }

class PlayerOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(parent.RunFloating(nullptr, kCenterScreen, true));
    }
    std::string Stored(const std::string& key) {
        auto all = apptest::StoredSettings();
        auto it = all.find(std::string("FindPlay/") + key);
        return it == all.end() ? std::string("(none)") : it->second;
    }
    qtest::ScopedHome home;
    TestDialog parent{720, 480};
};

TEST_F(PlayerOptionsTest, SpeedsShowTheDefaultsAndAreStoredAsEntered) {
    for (auto [slow, fast] : std::vector<std::pair<int, int>>{{0, 1000}, {75, 125}}) {
        LPlayOptionsDialog dialog;
        int shownSlow = -1, shownFast = -1;
        WhenOpen(dialog, [&] {
            shownSlow = dialog.GetInt(LPlayOptionsDialog::kIdSlow);
            shownFast = dialog.GetInt(LPlayOptionsDialog::kIdFast);
            dialog.SetInt(LPlayOptionsDialog::kIdSlow, slow);
            dialog.SetInt(LPlayOptionsDialog::kIdFast, fast);
            ClickOk(dialog);
        });
        EXPECT_TRUE(dialog.Open(parent.hWnd));
        if (slow == 0) {
            EXPECT_EQ(shownSlow, 50) << "the default slow speed";
            EXPECT_EQ(shownFast, 150) << "the default fast speed";
        } else {
            EXPECT_EQ(shownSlow, 0) << "the speeds stored before";
            EXPECT_EQ(shownFast, 1000);
        }
        EXPECT_EQ(Stored("SlowSpeed"), std::to_string(slow));
        EXPECT_EQ(Stored("FastSpeed"), std::to_string(fast));
    }
}

TEST_F(PlayerOptionsTest, FolderIsStoredOnlyWhenItExistsAndBrowseGoesToTheParent) {
    const std::string good = home.path() + "/Rec";
    ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
    struct Case {
        std::string typed, stored;
    };
    for (const Case& c : std::vector<Case>{{good, good}, {home.path() + "/missing", good}}) {
        LOutputDialog dialog;
        std::string shown;
        WhenOpen(dialog, [&] {
            char text[1024];
            shown = dialog.GetText(LOutputDialog::kIdFolder, text, sizeof text);
            dialog.GetControlHandle(LOutputDialog::kIdBrowse)->PerformClick();
            dialog.SetText(LOutputDialog::kIdFolder, c.typed.c_str());
            ClickOk(dialog);
        });
        parent.commands.clear();
        EXPECT_TRUE(dialog.Open(parent.hWnd));
        EXPECT_EQ(Stored("DefaultRecordFolder"), c.stored) << "typed " << c.typed;
        bool browsed = false;
        for (auto [id, code] : parent.commands) browsed |= id == LOutputDialog::kIdBrowse;
        EXPECT_TRUE(browsed) << "\"...\" reaches the parent";
        if (c.typed == good) { EXPECT_NE(shown.find("Recordings"), std::string::npos) << "the default: " << shown; }
    }
}

// The dialog on the screen has the size worked out from its parent, in the parent's pixels (it
// used to open at twice that size, taking the pixels for half points).
TEST_F(PlayerOptionsTest, OpensAtTheSizeWorkedOutFromItsParent) {
    LPlayOptionsDialog dialog;
    int w = 0, h = 0;
    WhenOpen(dialog, [&] {
        dialog.GetClientSize(w, h);
        ClickOk(dialog);
    });
    EXPECT_TRUE(dialog.Open(parent.hWnd));
    int pw = 0, ph = 0, ew = 0, eh = 0;
    LMacWindow::GetWindowSize(parent.hWnd, pw, ph);
    LFindPlayOptionDialog::SizeFor(pw, ph, parent.fCharWidthPixels, parent.fCharHeightPixels, ew, eh);
    EXPECT_NEAR(w, ew, 1);
    EXPECT_NEAR(h, eh, 1);
}

TEST(PlayerOptionsSize, ShrinksToTheParent) {
    int w = 0, h = 0;
    LFindPlayOptionDialog::SizeFor(1000, 800, 8.0f, 17.0f, w, h);
    EXPECT_EQ(w, 350);  // 43.75 character widths
    EXPECT_EQ(h, 136);  // 8 character heights
    LFindPlayOptionDialog::SizeFor(330, 120, 8.0f, 17.0f, w, h);
    EXPECT_EQ(w, 300);  // 330 / 1.1
    EXPECT_EQ(h, 100);  // 120 / 1.2
}

}  // namespace
