// ctest-labels: gui app
// ctest-links: quelor_app X11
// The background-noise dialog on a private X display: it opens on the stored file and level (-128
// as -127), OK with a file that does not exist keeps it open with its alert while the level is
// stored, a file chosen with Browse is stored at once and stays after Cancel; values read back with
// plistlib.
#include "mainwindow/backgroundsetup.h"

#include <llib/data/lsettings.h>
#include <platform/runloop.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "modaldriver.h"
#include "storedsettings.h"

using namespace guitest;
using apptest::WhenReady;

namespace {

// A value of the background section as plistlib reads the settings file.
std::string Stored(const std::string& key) { return apptest::StoredSettings()[std::string(kVBackgroundSection) + "/" + key]; }

std::string gChosen;
bool ChooseFile(NSViewHandle, LFilePath& path)
{
    std::snprintf(path, sizeof path, "%s", gChosen.c_str());
    return true;
}

TEST(BackgroundSetup, StoresTheLevelAndOnlyAnExistingFile)
{
    qtest::ScopedHome home;
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    qtest::TempDir music;
    gChosen = music / "rain.wav";
    qtest::WriteFile(gChosen, "RIFF");
    LUserSettingSetString(kVBackgroundSection, kVBackgroundFileKey, "/nowhere/old.wav");
    LUserSettingSetString(kVBackgroundSection, kVBackgroundVolumeKey, "-128");
    LBackgroundNoiseSetupDlg::pBrowse = ChooseFile;

    LBackgroundNoiseSetupDlg dialog;
    std::string shownFile;
    int shownLevel = 0;
    std::atomic<unsigned long> alertShown{0};
    bool stillOpen = false;
    Later later;
    WhenReady([&] { return dialog.IsReadyToCallLayoutControls() && dialog.IsWindowVisible(); },
              [&] {
                  char text[260];
                  shownFile = dialog.GetText(LBackgroundNoiseSetupDlg::kIdFile, text);
                  shownLevel = dialog.GetDBEdit(LBackgroundNoiseSetupDlg::kIdLevel).GetValue();
                  dialog.SetDBEdit(LBackgroundNoiseSetupDlg::kIdLevel, LdB<signed char>(-10));
                  // OK with the old, missing file: the alert, and the dialog stays.
                  apptest::AnswerAlertLater(later, "Quelor Voice Changer", alertShown);
                  dialog.SendCommand(kCmdOk);
                  stillOpen = dialog.IsWindowVisible();
                  // Browse stores its file at once; Cancel then keeps it.
                  dialog.SendCommand(LBackgroundNoiseSetupDlg::kIdBrowse);
                  dialog.SendCommand(kCmdCancel);
              });
    EXPECT_FALSE(dialog.Open(nullptr));
    EXPECT_EQ(shownFile, "/nowhere/old.wav");
    EXPECT_EQ(shownLevel, -127);
    EXPECT_NE(alertShown, 0ul);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(Stored(kVBackgroundVolumeKey), "-10");
    EXPECT_EQ(Stored(kVBackgroundFileKey), gChosen);

    // OK with an existing file stores it and closes.
    LUserSettingSetString(kVBackgroundSection, kVBackgroundFileKey, "");
    LBackgroundNoiseSetupDlg second;
    WhenReady([&] { return second.IsReadyToCallLayoutControls() && second.IsWindowVisible(); },
              [&] {
                  second.SetText(LBackgroundNoiseSetupDlg::kIdFile, gChosen.c_str());
                  second.SendCommand(kCmdOk);
              });
    EXPECT_TRUE(second.Open(nullptr));
    EXPECT_EQ(Stored(kVBackgroundFileKey), gChosen);
}

// A sound file deep below the root (its path 300 or 4000 bytes long) opens in the field whole and
// OK stores it whole: a path cut short would name another file, or none.
TEST(BackgroundSetup, LongFilePathsAreShownAndStoredWhole)
{
    qtest::ScopedHome home;
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    for (size_t length : {size_t(300), size_t(4000)}) {
        std::string folder = home.path();
        while (folder.size() + 210 < length) {
            folder += "/" + std::string(200, 'b');
            mkdir(folder.c_str(), 0700);
        }
        const std::string file = folder + "/" + std::string(length - folder.size() - 5, 'r') + ".wav";
        ASSERT_EQ(file.size(), length);
        qtest::WriteFile(file, "RIFF");
        LUserSettingSetString(kVBackgroundSection, kVBackgroundFileKey, file.c_str());

        LBackgroundNoiseSetupDlg dialog;
        std::string shown;
        WhenReady([&] { return dialog.IsReadyToCallLayoutControls() && dialog.IsWindowVisible(); },
                  [&] {
                      LStringLongTemplate<char> text;
                      dialog.GetText(LBackgroundNoiseSetupDlg::kIdFile, text);
                      shown = text.c_str();
                      LUserSettingSetString(kVBackgroundSection, kVBackgroundFileKey, "");
                      dialog.SendCommand(kCmdOk);
                  });
        EXPECT_TRUE(dialog.Open(nullptr)) << length;
        EXPECT_EQ(shown, file) << length;
        EXPECT_EQ(Stored(kVBackgroundFileKey), file) << length;
    }
}

}  // namespace
