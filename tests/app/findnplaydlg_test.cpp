// ctest-labels: app gui acceptance
// ctest-links: quelor_app X11
// The recordings browser window on a private display with a fresh HOME: three sox recordings
// listed with durations equal to soxi's and sizes equal to stat's, the count in the status bar, a
// rename in place that keeps the extension, a delete that moves the selected files to the desktop
// Trash, and the network actions that say they are not available.
#include <gtest/gtest.h>

#include <findnplaydlg.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pulsefixture.h"
#include "testsupport.h"
// Last: it brings Xlib, whose macros clash with names of the library.
#include "../llib/ui/guitest.h"
#include "../llib/ui/testdialog.h"

using namespace guitest;

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class Browser : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qtest::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        folder = home.path() + "/rec";
        mkdir(folder.c_str(), 0700);
        ASSERT_TRUE(qtest::MakeToneWav(folder + "/one.wav", 440, 1.25, 0.2));
        ASSERT_TRUE(qtest::MakeToneWav(folder + "/two.wav", 440, 62.5, 0.2, 1, 8000));
        ASSERT_TRUE(qtest::MakeToneWav(folder + "/three.wav", 440, 3.0, 0.2));
        dialog.folder = folder;
        ASSERT_TRUE(dialog.OpenModeless(nullptr, "FindPlayDlgTest", 142, 50, 142, 30));
        ASSERT_TRUE(PumpUntil([&] { return dialog.LVGetCount(VFindNPlayDlg::kIdList) == 3; }));
    }
    void TearDown() override
    {
        if (dialog.IsOpen()) dialog.Close();
    }
    std::string Cell(int row, int column)
    {
        char text[600] = {};
        dialog.LVGetColumnString(VFindNPlayDlg::kIdList, row, column, text);
        return text;
    }
    int RowOf(const std::string& name)
    {
        for (int r = 0; r < int(dialog.LVGetCount(VFindNPlayDlg::kIdList)); ++r)
            if (Cell(r, 0) == name) return r;
        return -1;
    }

    qtest::ScopedHome home;
    std::string folder;
    VFindNPlayDlg dialog;
};

TEST_F(Browser, ListsTheRecordingsAsSoxiAndStatSeeThem)
{
    EXPECT_EQ(dialog.statusText, "3 Recordings were found");
    for (const char* name : {"one", "two", "three"}) {
        SCOPED_TRACE(name);
        const int row = RowOf(name);
        ASSERT_GE(row, 0);
        const std::string path = folder + "/" + name + ".wav";
        const int seconds = int(std::atof(qtest::Run({"soxi", "-D", path}).out.c_str()));
        char duration[32];
        std::snprintf(duration, sizeof duration, "%d:%.2d:%.2d", seconds / 3600, seconds / 60 % 60, seconds % 60);
        EXPECT_EQ(Cell(row, 1), duration);
        EXPECT_EQ(Cell(row, 2), ".wav");
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        char size[32];
        std::snprintf(size, sizeof size, "%.3f", st.st_size / 1048576.0);
        EXPECT_EQ(Cell(row, 4), size);
        EXPECT_EQ(Cell(row, 5), path);
    }
    EXPECT_EQ(Cell(RowOf("two"), 1), "0:01:02");
    dialog.Command(VFindNPlayDlg::kCmEmail, 0);
    EXPECT_NE(dialog.infoText.find("not available"), std::string::npos);
}

TEST_F(Browser, RenameKeepsTheExtensionAndDeleteMovesToTheTrash)
{
    dialog.LVSetCurSel(VFindNPlayDlg::kIdList, RowOf("one"));
    dialog.EvLVLabelEditFinish(VFindNPlayDlg::kIdList, "first.mp3");
    EXPECT_TRUE(Exists(folder + "/first.mp3.wav"));
    EXPECT_FALSE(Exists(folder + "/one.wav"));
    EXPECT_GE(RowOf("first.mp3"), 0);

    if (!qtest::HaveProgram("gio")) GTEST_SKIP() << "gio is not installed";
    std::vector<std::string> asked;
    dialog.ask = [&](const char*, const char* title) {
        asked.push_back(title);
        return true;
    };
    dialog.LVSelectNone(VFindNPlayDlg::kIdList);
    dialog.LVSetCurSel(VFindNPlayDlg::kIdList, RowOf("three"));
    dialog.Command(VFindNPlayDlg::kCmDelete, 0);
    EXPECT_EQ(asked, std::vector<std::string>{"Delete"});
    EXPECT_FALSE(Exists(folder + "/three.wav"));
    EXPECT_TRUE(Exists(std::string(getenv("XDG_DATA_HOME")) + "/Trash/files/three.wav"));
    EXPECT_EQ(dialog.statusText, "2 Recordings were found");
    EXPECT_EQ(RowOf("three"), -1);
    EXPECT_TRUE(dialog.infoText.empty()) << dialog.infoText;
}

// Play opens the player beside the browser and plays the selected recording on the private
// sound server; a recording that has gone since the listing is said with its path.
TEST_F(Browser, PlayPlaysTheSelectedRecordingOrSaysItIsGone)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    dialog.LVSetCurSel(VFindNPlayDlg::kIdList, RowOf("three"));
    dialog.Command(VFindNPlayDlg::kCmPlay, 0);
    ASSERT_TRUE(dialog.player);
    EXPECT_EQ(dialog.playerInfo.path, folder + "/three.wav");
    EXPECT_TRUE(PumpUntil([&] { return dialog.player->IsPlaying(); }));
    LSoundSource source;
    dialog.playerInfo.OpenSource(source);
    EXPECT_EQ(source->GetEndSample(), 3 * 44100);
    source.Close();

    std::vector<std::string> said;
    dialog.ask = [&](const char* text, const char* title) {
        said.push_back(std::string(title) + ": " + text);
        return false;
    };
    unlink((folder + "/one.wav").c_str());
    dialog.LVSetCurSel(VFindNPlayDlg::kIdList, RowOf("one"));
    dialog.Command(VFindNPlayDlg::kCmPlay, 0);
    EXPECT_EQ(said, std::vector<std::string>{"Quelor Voice Changer: File is not found at the path " + folder + "/one.wav"});
    dialog.ClosePlayer();
}

}  // namespace
