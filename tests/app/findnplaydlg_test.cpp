// ctest-labels: app gui acceptance
// ctest-links: quelor_app X11
// The recordings browser window on a private display with a fresh HOME: three sox recordings
// listed with durations equal to soxi's and sizes equal to stat's, the count in the status bar, a
// rename in place that keeps the extension, a delete that moves the selected files to the desktop
// Trash, e-mail with the recording attached and an upload without a selection doing nothing; its
// tabs switched by clicks (xdotool), keys typed into it, the View Filter tab and the filter dialog
// narrowing the rows, the slow and fast player sources, Save As writing copies that soxi reads, a
// backup through the backup dialog producing files soxi and ffprobe read back, and the burn type
// handed to a fake burner program as an argument vector.
#include <gtest/gtest.h>

#include <files/audiofilebackupdlg.h>
#include <files/findnplaydlg.h>
#include <files/findnplayfilterdlg.h>
#include <llib/data/lsettings.h>
#include <llib/net/lmaildlg.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/controls/llistview.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pulsefixture.h"
#include "testsupport.h"
// Last: it brings Xlib, whose macros clash with names of the library.
#include "../llib/ui/guitest.h"
#include "../llib/ui/testdialog.h"
#include "modaldriver.h"
#include "storedsettings.h"

using namespace guitest;

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

double Soxi(const std::string& option, const std::string& path)
{
    return std::atof(qtest::Run({"soxi", option, path}).out.c_str());
}

// A stand-in for one of the maker's programs, installed as its package would be (in a folder put
// first in PATH while the object lives): each start appends its arguments, one a line, and "--" to
// `record`.
class StandIn {
public:
    StandIn(const std::string& dir, const std::string& program, const std::string& record)
        : bin(dir + "/bin"), oldPath(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")
    {
        mkdir(bin.c_str(), 0700);
        const std::string fake = bin + "/" + program;
        const std::string part = record + ".$$";
        qtest::WriteFile(fake, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + part +
                                   "\"\necho -- >> \"" + part + "\"\ncat \"" + part + "\" >> \"" + record + "\"\nrm \"" +
                                   part + "\"\n");
        chmod(fake.c_str(), 0700);
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    }
    ~StandIn() { setenv("PATH", oldPath.c_str(), 1); }
    const std::string bin;
    const std::string oldPath;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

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

    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (int r = 0; r < int(dialog.LVGetCount(VFindNPlayDlg::kIdList)); ++r) out.push_back(Cell(r, 0));
        std::sort(out.begin(), out.end());
        return out;
    }
    void Select(std::initializer_list<const char*> names) { Select(std::vector<std::string>(names.begin(), names.end())); }
    void Select(const std::vector<std::string>& names)
    {
        std::vector<int> rows;
        for (const std::string& n : names) rows.push_back(RowOf(n));
        LCocoaListViewImpl::ManagerOfControl(dialog, VFindNPlayDlg::kIdList)->selectRows(rows, false);
        ASSERT_EQ(dialog.LVGetSelCount(VFindNPlayDlg::kIdList), int(rows.size()));
        dialog.EnableControls();
    }
    bool Visible(int id) { return dialog._IsControlVisible(dialog.GetControlHandle(id)); }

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
    // Upload with nothing selected does nothing (the upload itself is tested on its own).
    dialog.LVSelectNone(VFindNPlayDlg::kIdList);
    const std::string before = dialog.infoText;
    dialog.Command(VFindNPlayDlg::kCmUploadDrive, 0);
    EXPECT_EQ(dialog.infoText, before);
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

// Clicking the tab row switches the tab and shows only that tab's controls; the Folder tab's
// alternative folder lists another folder.
TEST_F(Browser, TabsSwitchByClicksAndShowTheirOwnControls)
{
    const unsigned long xid = WaitForWindowNamed("Find and Play Recordings");
    ASSERT_NE(xid, 0u);
    dialog.TABSetCurSel(VFindNPlayDlg::kIdTabs, 0);
    dialog.TabViewUpdate();
    EXPECT_TRUE(Visible(VFindNPlayDlg::kIdRadioDefault));
    EXPECT_FALSE(Visible(VFindNPlayDlg::kIdDuration));
    int x = 0, y = 0;
    dialog._GetControlAbsoluteScreenPositionPixels(dialog.GetControlHandle(VFindNPlayDlg::kIdTabs), x, y);
    const int tabRow = y + dialog.TABGetTabHeight(VFindNPlayDlg::kIdTabs, 0) / 2;
    // Along the tab row until each tab in turn becomes the current one.
    for (int want : {1, 2}) {
        SCOPED_TRACE(want);
        bool reached = false;
        for (int dx = 10; dx < 600 && !reached; dx += 12) {
            Click(x + dx, tabRow);
            PumpUntil([&] { return dialog.TABGetCurSel(VFindNPlayDlg::kIdTabs) >= want; }, 300);
            reached = dialog.TABGetCurSel(VFindNPlayDlg::kIdTabs) == want;
        }
        ASSERT_TRUE(reached);
        EXPECT_TRUE(PumpUntil([&] { return Visible(want == 1 ? VFindNPlayDlg::kIdDuration : VFindNPlayDlg::kIdSlow); }));
        EXPECT_FALSE(Visible(VFindNPlayDlg::kIdRadioDefault));
        EXPECT_EQ(Visible(VFindNPlayDlg::kIdSearch), want == 1);
        EXPECT_EQ(Visible(VFindNPlayDlg::kIdDevice), want == 2);
    }
    Screenshot("findnplay-play-options");

    // The alternative folder, chosen by its radio button, is what the list shows.
    const std::string other = home.path() + "/other";
    mkdir(other.c_str(), 0700);
    ASSERT_TRUE(qtest::MakeToneWav(other + "/solo.wav", 440, 0.5, 0.2));
    dialog.SetText(VFindNPlayDlg::kIdAltFolder, other.c_str());
    dialog.Command(VFindNPlayDlg::kIdRadioAlt, 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"solo"});
    EXPECT_EQ(dialog.statusText, "1 Recording was found");
    char use[16] = {};
    LUserSettingGetString("FindPlay", "UseRecordFolder", "", use);
    EXPECT_STREQ(use, "1");
    dialog.Command(VFindNPlayDlg::kIdRadioDefault, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"one", "three", "two"}));
}

// F5 rescans; in the search box a blank is typed rather than playing, and Return rescans.
TEST_F(Browser, KeysRescanAndTheSearchBoxKeepsItsBlanks)
{
    const unsigned long xid = WaitForWindowNamed("Find and Play Recordings");
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(WaitForFocus(xid));
    ASSERT_TRUE(qtest::MakeToneWav(folder + "/four.wav", 440, 0.5, 0.2));
    // A click on the first row gives the list the keyboard focus.
    int x = 0, y = 0;
    dialog._GetControlAbsoluteScreenPositionPixels(dialog.GetControlHandle(VFindNPlayDlg::kIdList), x, y);
    Click(x + 40, y + 36);
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsEditControlFocus() && dialog.LVGetSelCount(VFindNPlayDlg::kIdList) == 1; }));
    PressKey("F5");
    EXPECT_EQ(Soon([&] { return dialog.LVGetCount(VFindNPlayDlg::kIdList); }, 4ul), 4ul);

    dialog.TABSetCurSel(VFindNPlayDlg::kIdTabs, 1);
    dialog.TabViewUpdate();
    dialog.SetCheck(VFindNPlayDlg::kIdTextCheck, true);
    dialog.Command(VFindNPlayDlg::kIdTextCheck, 0);  // as a click would
    dialog.SetFocus(VFindNPlayDlg::kIdSearch);
    PumpUntil([&] { return dialog.searchHasFocus; }, 2000);
    PressKey("o");
    PressKey("space");
    PressKey("x");
    auto search = [&] {
        char text[64] = {};
        dialog.GetText(VFindNPlayDlg::kIdSearch, text, sizeof text);
        return std::string(text);
    };
    EXPECT_EQ(Soon(search, std::string("o x")), "o x");
    EXPECT_FALSE(dialog.player) << "Space in the search box must not play";
    EXPECT_EQ(dialog.LVGetCount(VFindNPlayDlg::kIdList), 0ul) << "no name holds \"o x\"";
    unlink((folder + "/four.wav").c_str());
    dialog.SetText(VFindNPlayDlg::kIdSearch, "");
    ASSERT_TRUE(qtest::MakeToneWav(folder + "/five.wav", 440, 0.5, 0.2));
    dialog.SetFocus(VFindNPlayDlg::kIdSearch);
    PressKey("Return");
    EXPECT_EQ(Soon([&] { return RowOf("five") >= 0; }, true), true);
}

// The View Filter tab: duration limits (boxes limited to 59 minutes), the text filter on a column.
TEST_F(Browser, ViewFilterTabNarrowsTheRows)
{
    dialog.PDLSetCurSel(VFindNPlayDlg::kIdDuration, 1);  // at most
    dialog.SetText(VFindNPlayDlg::kIdSeconds, "2");
    dialog.Command(VFindNPlayDlg::kCmRescan, 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"one"});
    dialog.PDLSetCurSel(VFindNPlayDlg::kIdDuration, 2);  // at least
    dialog.Command(VFindNPlayDlg::kCmRescan, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"three", "two"}));
    dialog.SetText(VFindNPlayDlg::kIdSeconds, "0");
    dialog.SetText(VFindNPlayDlg::kIdMinutes, "75");
    dialog.Command(VFindNPlayDlg::kCmRescan, 0);
    char minutes[16] = {};
    dialog.GetText(VFindNPlayDlg::kIdMinutes, minutes, sizeof minutes);
    EXPECT_STREQ(minutes, "59");
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(dialog.statusText, "0 Recordings were found");
    dialog.SetText(VFindNPlayDlg::kIdMinutes, "0");
    dialog.SetCheck(VFindNPlayDlg::kIdTextCheck, true);
    dialog.PDLSetCurSel(VFindNPlayDlg::kIdFindIn, 1);  // the duration text
    dialog.SetText(VFindNPlayDlg::kIdSearch, "0:01:02");
    dialog.Command(VFindNPlayDlg::kCmRescan, 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"two"});
}

// The filter dialog stores its filter and the browser lists by it; a date range that ends before
// it starts keeps the dialog open with a tip and stores nothing.
TEST_F(Browser, FilterDialogChangesTheRows)
{
    VViewFilterDialog filter;
    bool refused = false;
    apptest::WhenReady([&] { return filter.GetHandle() && filter.IsWindowVisible(); },
                       [&] {
                           filter.SetCheck(VViewFilterDialog::kIdDateCheck, true);
                           filter.DTPSetDateTime(VViewFilterDialog::kIdFrom, LDateTime{time(nullptr) + 86400 * 3});
                           filter.DTPSetDateTime(VViewFilterDialog::kIdTo, LDateTime{time(nullptr)});
                           refused = !filter.CmOk() && filter.lastTip == "'To Date' must come after 'From Date'";
                           filter.DTPSetDateTime(VViewFilterDialog::kIdFrom, LDateTime{time(nullptr) - 86400});
                           filter.SetCheck(VViewFilterDialog::kIdTextCheck, true);
                           filter.PDLSetCurSel(VViewFilterDialog::kIdFindIn, 0);
                           filter.SetText(VViewFilterDialog::kIdSearch, "T");  // two, three
                           filter.PDLSetCurSel(VViewFilterDialog::kIdDuration, 1);
                           filter.SetText(VViewFilterDialog::kIdSeconds, "10");
                           filter.Command(VViewFilterDialog::kCmChanged, 0);
                           filter.SendCommand(kCmdOk);
                       });
    filter.Open(dialog.GetHandle());
    EXPECT_TRUE(refused);
    EXPECT_EQ(Names(), std::vector<std::string>{"three"});

    // The settings file, read by python3's plistlib.
    auto stored = apptest::StoredSettings();
    EXPECT_EQ(stored["ViewFilterDlg/Search"], "1");
    EXPECT_EQ(stored["ViewFilterDlg/FindWhat"], "T");
    EXPECT_EQ(stored["ViewFilterDlg/Duration"], "1");
    EXPECT_EQ(stored["ViewFilterDlg/Secs"], "10");
    EXPECT_EQ(stored["ViewFilterDlg/Date"], "1");
}

// The player's source: normal speeds unchanged, others stretched at 22050 Hz at most, from the
// offset of the playback.
TEST_F(Browser, PlayerSourceFollowsSpeedAndOffset)
{
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "48000", "-c", "1", folder + "/high.wav", "synth", "2", "sine", "440"})
                  .status,
              0);
    struct Case {
        const char* file;
        int speed;
        int rate;
        double seconds;  // of the recording
    };
    for (Case c : {Case{"three.wav", 100, 44100, 3}, Case{"three.wav", 95, 44100, 3}, Case{"three.wav", 110, 44100, 3},
                   Case{"three.wav", 92, 22050, 3}, Case{"three.wav", 50, 22050, 3}, Case{"three.wav", 111, 22050, 3},
                   Case{"high.wav", 50, 22050, 2}, Case{"high.wav", 200, 22050, 2}}) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.speed));
        LUserSettingSetString("FindPlay", "CurrentSpeed", std::to_string(c.speed).c_str());
        VFindNPlayPlayerInfo info;
        info.path = folder + "/" + c.file;
        LSoundSource source;
        info.OpenSource(source);
        ASSERT_TRUE(source.IsOK());
        EXPECT_EQ(source->GetSampleRate(), c.rate);
        EXPECT_EQ(source->GetEndSample(), (long long)(c.seconds * c.rate));
        // Half a second played takes speed/100 of half a second of the recording.
        std::vector<float> buffer(size_t(source->GetChannels()) * 1024);
        const long long played = c.rate / 2;
        for (long long done = 0; done < played; done += 1024) source->Read(buffer.data(), 1024);
        const double stretch = (c.speed >= 93 && c.speed <= 110) ? 1.0 : c.speed / 100.0;
        EXPECT_NEAR(double(source->GetPositionSample()), ((played + 1023) / 1024 * 1024) * stretch, c.rate * 0.05);
        source.Close();
    }
    LUserSettingSetString("FindPlay", "CurrentSpeed", "100");
    VFindNPlayPlayerInfo info;
    info.path = folder + "/three.wav";
    info.offsetMs = 1500;
    LSoundSource source;
    EXPECT_EQ(info.OpenSourceNormalSpeed(source), 100);
    EXPECT_EQ(source->GetPositionSample(), 1500 * 44100 / 1000);
}

// Command-L while the recording plays continues it at the slow speed from where it was; the
// offset applies to that playback only.
TEST_F(Browser, SlowSpeedContinuesFromThePosition)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    Select({"two"});
    dialog.Command(VFindNPlayDlg::kCmPlay, 0);
    ASSERT_TRUE(dialog.player);
    ASSERT_TRUE(PumpUntil([&] { return dialog.player->IsPlaying() && dialog.player->currentTime.ms > 300; }));
    dialog.UDSetInt(VFindNPlayDlg::kIdSlow, 5);  // below the range: 10
    dialog.Command(VFindNPlayDlg::kCmPlaySlow, 0);
    EXPECT_EQ(dialog.UDGetInt(VFindNPlayDlg::kIdSlow), 10);
    EXPECT_EQ(LUserSettingGet<int>("FindPlay", "CurrentSpeed", 0), 10);
    ASSERT_TRUE(dialog.player);
    EXPECT_GT(dialog.playerInfo.offsetMs, 300);
    EXPECT_EQ(LUserSettingGet<int>("FindPlay", "PlayOffset", -1), 0) << "the offset served one playback";
    dialog.ClosePlayer();
}

// Save As: one recording to a chosen path, several into a folder with the overwrite question;
// without a selection the toolbar's action points at the list.
TEST_F(Browser, SaveAsWritesCopiesSoxiReads)
{
    const std::string out = home.path() + "/out";
    mkdir(out.c_str(), 0700);
    std::vector<std::string> panels;
    dialog.choosePath = [&](const char* title, const std::string& start, const std::string& name) {
        panels.push_back(std::string(title) + "|" + name);
        return name.empty() ? out : out + "/copy of three.wav";
    };
    Select({"three"});
    dialog.Command(VFindNPlayDlg::kCmSaveAs, 0);
    ASSERT_TRUE(Exists(out + "/copy of three.wav"));
    EXPECT_DOUBLE_EQ(Soxi("-D", out + "/copy of three.wav"), 3.0);
    char saved[1024] = {};
    LUserSettingGetString("FindPlay", "SaveFolder", "", saved);
    EXPECT_EQ(saved, out);

    std::vector<std::string> asked;
    dialog.askChoice = [&](const char* text, const char* title) {
        asked.push_back(title);
        return 1;  // overwrite, for every file
    };
    qtest::WriteFile(out + "/one.wav", "old");
    Select({"one", "two"});
    dialog.Command(VFindNPlayDlg::kCmSaveAs, 0);
    EXPECT_EQ(panels, (std::vector<std::string>{"Save Recording As..|three.wav", "Save recordings into folder...|"}));
    EXPECT_EQ(asked, std::vector<std::string>{"Overwrite Files?"});
    EXPECT_DOUBLE_EQ(Soxi("-D", out + "/one.wav"), 1.25);
    EXPECT_DOUBLE_EQ(Soxi("-D", out + "/two.wav"), 62.5);
    EXPECT_TRUE(dialog.alerts.empty());

    dialog.LVSelectNone(VFindNPlayDlg::kIdList);
    dialog.EnableControls();
    dialog.Command(VFindNPlayDlg::kCmSaveAs, 0);
    EXPECT_EQ(dialog.infoText, "Select a recording from the list before clicking Save As");
}

// The backup dialog stores its choices; the browser backs the selected recordings up through it
// into a folder (CD-quality WAV and MP3 at 128 kbit/s, read back by soxi).
TEST_F(Browser, BackupThroughTheDialogWritesTheFiles)
{
    const std::string out = home.path() + "/backup";
    mkdir(out.c_str(), 0700);
    int warnings = 0;
    std::string refusal;
    auto run = [&](int format, bool viaBrowse) {
        return [&, format, viaBrowse] {
            LAudioFileBackup backup;
            backup.answerOverwrite = [&](bool& dontShow) {
                ++warnings;
                dontShow = true;
                return true;
            };
            backup.chooseFolder = [&](const std::string&) { return out; };
            apptest::WhenReady([&] { return backup.GetHandle() && backup.IsWindowVisible(); },
                               [&, format, viaBrowse] {
                                   backup.Command(LAudioFileBackup::kIdFolderRadio, 0);
                                   backup.SetText(LAudioFileBackup::kIdFolder, "");
                                   if (!backup.CmOk()) refusal = backup.lastError;
                                   if (viaBrowse)
                                       backup.Command(LAudioFileBackup::kIdBrowse, 0);
                                   else
                                       backup.SetText(LAudioFileBackup::kIdFolder, out.c_str());
                                   backup.PDLSetCurSel(LAudioFileBackup::kIdFormat, format);
                                   backup.SendCommand(kCmdOk);
                               });
            return LOpenAudioFileBackup(dialog.GetHandle(), backup);
        };
    };
    Select({"one", "three"});
    dialog.backupDialog = run(4, true);
    dialog.Command(VFindNPlayDlg::kCmBackup, 0);
    EXPECT_EQ(refusal, "Invalid Folder Selected For Compression");
    for (const char* name : {"one.wav", "three.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Soxi("-r", out + "/" + name), 44100);
        EXPECT_EQ(Soxi("-c", out + "/" + name), 2);
        EXPECT_EQ(Soxi("-b", out + "/" + name), 16);
    }
    EXPECT_NEAR(Soxi("-D", out + "/three.wav"), 3.0, 0.001);
    EXPECT_EQ(dialog.LVGetFirstSel(VFindNPlayDlg::kIdList), 0);

    char value[64] = {};
    LUserSettingGetString("Backup", "CompressCD", "", value);
    EXPECT_STREQ(value, "0");
    LUserSettingGetString("Backup", "HideBackupMessage", "", value);
    EXPECT_STREQ(value, "1");

    Select({"two"});
    dialog.backupDialog = run(2, false);
    dialog.Command(VFindNPlayDlg::kCmBackup, 0);
    EXPECT_EQ(warnings, 1) << "\"Don't show this again.\" was ticked";
    const auto probe = qtest::Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=bit_rate", "-of", "csv=p=0",
                                   out + "/two.mp3"});
    EXPECT_EQ(probe.out, "128000\n");
    EXPECT_NEAR(Soxi("-D", out + "/two.mp3"), 62.5, 0.1);

    // "Restore Defaults" brings the warning back.
    LAudioFileBackup backup;
    apptest::WhenReady([&] { return backup.GetHandle() && backup.IsWindowVisible(); },
                       [&] {
                           backup.Command(LAudioFileBackup::kIdRestore, 0);
                           backup.SendCommand(kCmdCancel);
                       });
    EXPECT_FALSE(LOpenAudioFileBackup(dialog.GetHandle(), backup));
    LUserSettingGetString("Backup", "HideBackupMessage", "", value);
    EXPECT_STREQ(value, "0");
}

// Burn asks for the disc type and hands it to the maker's burner (installed in PATH) with the list
// file, waiting for it to end.
TEST_F(Browser, BurnHandsTheChosenTypeToTheBurner)
{
    const std::string record = home.path() + "/burner-args";
    StandIn burner(home.path(), "daskerburn", record);
    struct Case {
        int answer;
        const char* type;  // nullptr: no burn
    };
    for (Case c : {Case{1, "audio"}, Case{3, "data"}, Case{2, nullptr}}) {
        SCOPED_TRACE(c.answer);
        unlink(record.c_str());
        std::vector<std::string> asked;
        dialog.askChoice = [&](const char*, const char* title) {
            asked.push_back(title);
            return c.answer;
        };
        Select({"one", "three"});
        dialog.Command(VFindNPlayDlg::kCmBurn, 0);
        EXPECT_EQ(asked, std::vector<std::string>{"Choose CD type"});
        if (!c.type) {
            EXPECT_FALSE(Exists(record));
            continue;
        }
        // Waited for: the burner has ended when the command returns.
        const std::vector<std::string> args = Lines(qtest::ReadFile(record));
        ASSERT_EQ(args.size(), 11u);
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 7),
                  (std::vector<std::string>{"-clear", "-show", "-type", c.type, "-label", "RECORDINGBACKUP", "-list"}));
        EXPECT_EQ(std::vector<std::string>(args.begin() + 8, args.end()),
                  (std::vector<std::string>{"-burn", "-exit", "--"}));
        const std::vector<std::string> listed = Lines(qtest::ReadFile(args[7]));
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_EQ(listed[0], folder + "/one.wav\r");
        EXPECT_EQ(listed[1], folder + "/three.wav\r");
    }
}

// Convert, Transcribe and Launch > "Halvorn Sound Format Converter" start the maker's programs
// (installed in PATH), not waiting for them, each recording one argument of its own whatever its
// name holds.
TEST_F(Browser, ConvertAndTranscribeHandTheRecordingsToTheMakersPrograms)
{
    const std::string oddName = "b \"quoted\" -x $(id)";
    const std::string odd = folder + "/" + oddName + ".wav";
    ASSERT_TRUE(qtest::MakeToneWav(odd, 440, 1.0, 0.2));
    dialog.SetupList();
    ASSERT_TRUE(PumpUntil([&] { return dialog.LVGetCount(VFindNPlayDlg::kIdList) == 4; }));
    // The two recordings in the list's order.
    std::vector<std::string> inOrder = {folder + "/one.wav", odd};
    if (RowOf(oddName) < RowOf("one")) std::swap(inOrder[0], inOrder[1]);
    struct Case {
        int command;
        const char* program;
        std::vector<std::string> selected;
        std::vector<std::string> starts;  // each start's arguments, one a line
    };
    const Case cases[] = {
        {VFindNPlayDlg::kCmConvert, "halvorn", {"one", oddName}, {"-clear\n-show\n" + inOrder[0] + "\n" + inOrder[1] + "\n"}},
        {VFindNPlayDlg::kCmTranscribe, "daskerpenwick", {"one", oddName}, {inOrder[0] + "\n", inOrder[1] + "\n"}},
        {VFindNPlayDlg::kCmLaunchConverter, "halvorn", {}, {""}},
        {VFindNPlayDlg::kCmConvert, "halvorn", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + std::string(" ") + std::to_string(c.command));
        const std::string record = home.path() + "/" + c.program + ".args";
        unlink(record.c_str());
        StandIn program(home.path(), c.program, record);
        Select(c.selected);
        dialog.Command(c.command, 0);
        if (c.starts.empty()) {
            EXPECT_FALSE(qtest::WaitUntil([&] { return Exists(record); }, 1000)) << "nothing selected";
            continue;
        }
        // Not waited for: the starts end on their own, in any order.
        auto starts = [&] {
            std::vector<std::string> out;
            const std::string text = qtest::ReadFile(record);
            for (size_t at = 0, end; (end = text.find("--\n", at)) != std::string::npos; at = end + 3)
                out.push_back(text.substr(at, end - at));
            std::sort(out.begin(), out.end());
            return out;
        };
        std::vector<std::string> expected = c.starts;
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(qtest::WaitUntil([&] { return starts() == expected; })) << qtest::ReadFile(record);
    }
}

// Edit waits for the maker's editor (installed in PATH) with the recording's path and lists the
// folder again afterwards (the editor may have written new files); next and previous track from
// the player move along the list.
TEST_F(Browser, EditListsAgainAndThePlayerMovesAlongTheList)
{
    const std::string record = home.path() + "/editor-args";
    const std::string bin = home.path() + "/bin";
    mkdir(bin.c_str(), 0700);
    qtest::WriteFile(bin + "/undalo", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record + "\"\ncp \"$1\" \"" + folder +
                                          "/edited.wav\"\n");
    chmod((bin + "/undalo").c_str(), 0700);
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    Select({"three"});
    dialog.Command(VFindNPlayDlg::kCmEdit, 0);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(Lines(qtest::ReadFile(record)), std::vector<std::string>{folder + "/three.wav"});
    EXPECT_EQ(Names(), (std::vector<std::string>{"edited", "one", "three", "two"}));

    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    Select({"one"});
    dialog.Command(VFindNPlayDlg::kCmPlay, 0);
    ASSERT_TRUE(dialog.player);
    dialog.EvInterWinMessage(3, 0, 0);  // next
    EXPECT_EQ(dialog.playerInfo.path, folder + "/three.wav");
    dialog.EvInterWinMessage(4, 0, 0);  // previous
    EXPECT_EQ(dialog.playerInfo.path, folder + "/one.wav");
    dialog.EvInterWinMessage(4, 0, 0);
    EXPECT_EQ(dialog.playerInfo.path, folder + "/edited.wav");
    dialog.EvInterWinMessage(4, 0, 0);  // nothing before the first row
    EXPECT_EQ(dialog.playerInfo.path, folder + "/edited.wav");
    dialog.ClosePlayer();
}

// The backup dialog as a person meets it: OK ("Backup") brings the overwrite warning, whose default
// button goes ahead; the choices land in the settings file (read by python3's plistlib), the folder
// whole though its path is over 300 bytes.
TEST_F(Browser, BackupDialogAsksBeforeOverwriting)
{
    const std::string out = qtest::MakeDeepFolder(home.path(), "backups-of-the-long-session", 320);
    ASSERT_FALSE(out.empty());
    LAudioFileBackup backup;
    apptest::WhenReady([&] { return backup.GetHandle() && backup.IsWindowVisible(); },
                       [&] {
                           backup.Command(LAudioFileBackup::kIdFolderRadio, 0);
                           backup.SetText(LAudioFileBackup::kIdFolder, out.c_str());
                           backup.PDLSetCurSel(LAudioFileBackup::kIdFormat, 5);
                           backup.PostCommand(kCmdOk);
                       });
    guitest::Later later;
    std::atomic<unsigned long> answered{0};
    apptest::AnswerAlertLater(later, "Files Will Be Overwritten", answered);
    EXPECT_TRUE(LOpenAudioFileBackup(dialog.GetHandle(), backup));
    EXPECT_NE(answered.load(), 0u);
    auto stored = apptest::StoredSettings();
    EXPECT_EQ(stored["Backup/Compression"], "5");
    EXPECT_EQ(stored["Backup/CompressCD"], "0");
    EXPECT_EQ(stored["Backup/CompressFolder"], out);
    EXPECT_EQ(stored["Backup/HideBackupMessage"], "0");
}

// The list's context menu: its items and submenus, enabled by how many rows are selected.
TEST_F(Browser, ContextMenuFollowsTheSelection)
{
    struct Case {
        std::initializer_list<const char*> rows;
        std::vector<int> enabled, disabled;
    };
    const std::vector<int> single{1001, 1002, 1003, 2000, 1016};
    for (const Case& c : {Case{{"one"}, {1001, 1002, 1003, 2000, 1016, 1005, 1007, 1000, 1008, 1009, 1006, 1035}, {}},
                          Case{{"one", "two"}, {1005, 1007, 1000, 1008, 1009, 1006, 1035}, single}}) {
        SCOPED_TRACE(c.rows.size());
        Select(c.rows);
        LCocoaMenu menu;
        dialog.BuildContextMenu(menu);
        for (int id : c.enabled) EXPECT_TRUE(LCocoaMenuImpl::isItemEnabled(menu.menu, id)) << id;
        for (int id : c.disabled) EXPECT_FALSE(LCocoaMenuImpl::isItemEnabled(menu.menu, id)) << id;
        // The submenus' items and the always-there rescan.
        for (int id : {1034, 1042, 1043, 1011, 1012, 1013}) EXPECT_TRUE(LCocoaMenuImpl::findFirstItem(menu.menu, id)) << id;
    }
}

// The folder buttons: "..." chooses the alternative folder and lists it, "Open Folder..." on a
// missing folder says so; closing the window stores the tab, the folders and the speeds.
TEST_F(Browser, FolderButtonsAndTheSettingsStoredOnClose)
{
    const std::string other = home.path() + "/other";
    mkdir(other.c_str(), 0700);
    ASSERT_TRUE(qtest::MakeToneWav(other + "/solo.wav", 440, 0.5, 0.2));
    std::vector<std::string> titles;
    dialog.choosePath = [&](const char* title, const std::string&, const std::string&) {
        titles.push_back(title);
        return other;
    };
    dialog.Command(VFindNPlayDlg::kIdRadioAlt, 0);
    dialog.Command(VFindNPlayDlg::kIdBrowseAlt, 0);
    EXPECT_EQ(titles, std::vector<std::string>{"Locate recordings folder to find and play..."});
    EXPECT_EQ(Names(), std::vector<std::string>{"solo"});

    dialog.ask = [](const char*, const char*) { return true; };  // alerts are collected
    dialog.SetText(VFindNPlayDlg::kIdDefaultFolder, (home.path() + "/missing").c_str());
    dialog.Command(VFindNPlayDlg::kIdOpenFolder, 0);
    EXPECT_EQ(dialog.alerts,
              std::vector<std::string>{"Invalid folder: This folder does not exist, please select a valid folder"});

    dialog.TABSetCurSel(VFindNPlayDlg::kIdTabs, 2);
    dialog.UDSetInt(VFindNPlayDlg::kIdSlow, 40);
    dialog.UDSetInt(VFindNPlayDlg::kIdFast, 250);
    dialog.Close();
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsOpen(); }));
    auto stored = apptest::StoredSettings();
    EXPECT_EQ(stored["FindWindow/Tab"], "2");
    EXPECT_EQ(stored["FindPlay/UseRecordFolder"], "1");
    EXPECT_EQ(stored["FindPlay/RecordFolder"], other);
    EXPECT_EQ(stored["FindPlay/DefaultRecordFolder"], home.path() + "/missing");
    EXPECT_EQ(stored["FindPlay/SlowSpeed"], "40");
    EXPECT_EQ(stored["FindPlay/FastSpeed"], "250");
    EXPECT_EQ(stored["Player/Device"], "Default Playback Device");
}

// A folder typed into either field is kept whole, however long: the list shows the recordings of
// that very folder, and closing stores it as typed (a folder cut short would be another folder).
TEST_F(Browser, TypedFoldersOfAnyLengthAreListedAndStoredWhole)
{
    for (size_t length : {size_t(300), size_t(4000)}) {
        std::string deep = home.path();
        while (deep.size() + 201 < length) {
            deep += "/" + std::string(200, 'f');
            mkdir(deep.c_str(), 0700);
        }
        deep += "/" + std::string(length - deep.size() - 1, 'g');
        mkdir(deep.c_str(), 0700);
        ASSERT_EQ(deep.size(), length);
        const std::string name = "deep" + std::to_string(length);
        ASSERT_TRUE(qtest::MakeToneWav(deep + "/" + name + ".wav", 440, 0.5, 0.2));

        dialog.Command(VFindNPlayDlg::kIdRadioAlt, 0);
        dialog.SetText(VFindNPlayDlg::kIdAltFolder, deep.c_str());
        dialog.SetupList();
        EXPECT_TRUE(PumpUntil([&] { return Names() == std::vector<std::string>{name}; })) << length;
        EXPECT_EQ(apptest::StoredSettings()["FindPlay/RecordFolder"], deep) << length;
    }
    const std::string typed = home.path() + "/" + std::string(300, 'h');
    dialog.SetText(VFindNPlayDlg::kIdDefaultFolder, typed.c_str());
    dialog.Close();
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsOpen(); }));
    EXPECT_EQ(apptest::StoredSettings()["FindPlay/DefaultRecordFolder"], typed);
}

// E-mail opens the send dialog with the one selected recording attached; with two rows selected
// the action points at the list instead.
TEST_F(Browser, EmailAttachesTheSelectedRecording)
{
    std::vector<std::string> seen;
    dialog.emailReady = [&](LEmailSend& send) {
        seen.push_back(std::string(send.attachment ? send.attachment : "") + "|" + send.subject + "|" + send.body);
        send.PostCommand(kCmdCancel);
    };
    Select({"two"});
    dialog.Command(VFindNPlayDlg::kCmEmail, 0);
    EXPECT_EQ(seen, std::vector<std::string>{folder + "/two.wav|Quelor Voice Changer Attachment|Please see the "
                                                      "attachment sent by Quelor Voice Changer."});
    Select({"one", "two"});
    dialog.Command(VFindNPlayDlg::kCmEmail, 0);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(dialog.infoText, "Select a recording from the list before clicking Email");
}

}  // namespace
