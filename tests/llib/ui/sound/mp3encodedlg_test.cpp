// ctest-labels: gui acceptance
// ctest-links: X11
// "MP3 Encoder Options" on a private X display with a private HOME: it shows the stored settings,
// refuses VBR ranges the encoder cannot work with (its tip, the dialog staying open), stores what OK
// finds (read back by python3's plistlib), leaves everything as it was on Cancel, and restores the
// defaults.
#include "../guitest.h"
#include "../testdialog.h"
#include "../../../app/storedsettings.h"
#include "dialogsteps.h"

#include <llib/ui/sound/lmp3encodedlg.h>

#include <functional>
#include <memory>
#include <vector>

using namespace guitest;

namespace {

using D = LMP3EncodeDlg;

// The returned string is a copy, so callers can keep it after this buffer is gone and the dialog
// has closed.
std::string Text(LDialog& d, int id)
{
    char text[64] = "";
    return d.PDLGetText(id, text);
}

// gtest builds a new fixture for each test, so each starts with its own home and parent window. A
// failed ASSERT in SetUp skips the test body.
class Mp3EncodeDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(parent.RunFloating(nullptr, kCenterScreen, true));
    }
    // Looks a key up in the settings on disk, not in the test's settings object. A missing key
    // gives "(none)", which a failure message can tell from a stored empty value.
    std::string Stored(const std::string& key)
    {
        auto all = apptest::StoredSettings();
        auto it = all.find("MP3Encoder/" + key);
        return it == all.end() ? std::string("(none)") : it->second;
    }
    // Must stay above parent: members are built in order and destroyed in reverse, so the private
    // home outlasts the window.
    qtest::ScopedHome home;
    TestDialog parent{720, 480};
};

TEST_F(Mp3EncodeDlgTest, ShowsTheDefaultsAndStoresAVariableRange)
{
    LMp3EncodeSettings settings;
    LMP3EncodeDlg dialog(settings);
    std::string cbr, quality, mode;
    bool constant = false, vbrListEnabled = true;
    const char* firstTip = nullptr;
    bool openAfterRefusal = false;
    // The steps are handed over before Open and run while it is still in progress. They copy what
    // they see into the locals above, which are checked once Open has returned.
    WhenOpen(dialog, {
        [&] {
            cbr = Text(dialog, D::kIdCBRRate);
            quality = Text(dialog, D::kIdVBRQuality);
            mode = Text(dialog, D::kIdChannelMode);
            constant = dialog.GetRadioCheck(D::kIdConstant);
            // Read before the click on Variable below, while constant rate is still chosen.
            vbrListEnabled = LWindow::IsControlEnabled(dialog.GetControlHandle(D::kIdVBRMin));
            Click(dialog, D::kIdVariable);
        },
        [&] {
            dialog.PDLSetCurSel(D::kIdVBRMin, "8");
            dialog.PDLSetCurSel(D::kIdVBRMax, "320");
            Click(dialog, kCmdOk);
        },
        [&] {
            firstTip = dialog.szLastTip;
            openAfterRefusal = dialog.IsWindowValid();
            // Only the maximum changes, so the 8 chosen before the refusal must survive: 8 to 320
            // is refused, 8 to 128 is accepted.
            dialog.PDLSetCurSel(D::kIdVBRMax, "128");
            // An int selects by row, while the rates above are selected by their text.
            dialog.PDLSetCurSel(D::kIdVBRQuality, 6);
            dialog.SetCheck(D::kIdCRC, true);
            Click(dialog, kCmdOk);
        },
    });
    EXPECT_TRUE(dialog.Open(parent.hWnd));
    EXPECT_EQ(cbr, "224");
    EXPECT_EQ(quality, "3");
    EXPECT_EQ(mode, "Auto");
    EXPECT_TRUE(constant);
    EXPECT_FALSE(vbrListEnabled) << "the VBR lists are off while CBR is chosen";
    // EXPECT_EQ compares C strings by address, so the dialog must hold this very constant, not a
    // copy of its text.
    EXPECT_EQ(firstTip, D::kTooFarApartTip);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(Stored("ConstantBitRate"), "0");
    EXPECT_EQ(Stored("VBRMinBitRate"), "8");
    EXPECT_EQ(Stored("VBRMaxBitRate"), "128");
    EXPECT_EQ(Stored("VBRQuality"), "6");
    EXPECT_EQ(Stored("ErrorProtection"), "1");
    // The constant rate is stored too, although variable rate was chosen.
    EXPECT_EQ(Stored("CBRBitRate"), "224");
    EXPECT_FALSE(settings.bConstantBitRate);
}

TEST_F(Mp3EncodeDlgTest, AMaximumBelowTheMinimumIsRefusedAndCancelKeepsEverything)
{
    LMp3EncodeSettings settings;
    settings.bConstantBitRate = false;
    settings.nVBRMinBitRate = 64;
    settings.nVBRMaxBitRate = 160;
    // Gives Cancel something to preserve; otherwise the last check would find no stored value.
    ASSERT_TRUE(settings.SaveAsDefaultSettings());
    LMP3EncodeDlg dialog(settings);
    const char* tip = nullptr;
    std::string shownMin;
    WhenOpen(dialog, {
        [&] {
            shownMin = Text(dialog, D::kIdVBRMin);
            // 48 lies below the minimum of 64.
            dialog.PDLSetCurSel(D::kIdVBRMax, "48");
            Click(dialog, kCmdOk);
        },
        [&] {
            tip = dialog.szLastTip;
            Click(dialog, kCmdCancel);
        },
    });
    EXPECT_FALSE(dialog.Open(parent.hWnd));
    EXPECT_EQ(shownMin, "64");
    EXPECT_EQ(tip, D::kMaxBelowMinTip);
    // The refused 48 must reach neither the caller's object nor the stored settings.
    EXPECT_EQ(settings.nVBRMaxBitRate, 160);
    EXPECT_EQ(Stored("VBRMaxBitRate"), "160");
}

TEST_F(Mp3EncodeDlgTest, RestoreDefaultsAndLowRatesForceMono)
{
    // These settings are not saved first, so the values read back at the end were written by OK.
    LMp3EncodeSettings settings;
    settings.nCBRBitRate = 16;
    settings.nChannelMode = 1;
    LMP3EncodeDlg dialog(settings);
    std::string lowMode;
    bool modeEnabled = true;
    WhenOpen(dialog, {
        [&] {
            lowMode = Text(dialog, D::kIdChannelMode);
            modeEnabled = LWindow::IsControlEnabled(dialog.GetControlHandle(D::kIdChannelMode));
            Click(dialog, D::kIdRestoreDefaults);
        },
        [&] { Click(dialog, kCmdOk); },
    });
    EXPECT_TRUE(dialog.Open(parent.hWnd));
    EXPECT_EQ(lowMode, "Mono") << "below 24 kbit/s the mode is mono";
    EXPECT_FALSE(modeEnabled);
    EXPECT_EQ(Stored("CBRBitRate"), "224");
    EXPECT_EQ(Stored("ChannelMode"), "4");
    EXPECT_EQ(Stored("ConstantBitRate"), "1");
    EXPECT_EQ(Stored("HighQuality"), "1");
}

}  // namespace
