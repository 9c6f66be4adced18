// MP3 Encoder Options.
#include <llib/ui/sound/lmp3encodedlg.h>

#include <llib/system/lmacsystem.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Rates are selected and read back by their text, so each entry must be a plain number. The null
// pointer ends the list.
const char* const kBitRates[] = {"8",   "16",  "24",  "32",  "40",  "48",  "56",  "64",  "80",
                                 "96",  "112", "128", "160", "192", "224", "256", "320", nullptr};
// The position in the list is the stored quality, so the order must not change.
const char* const kQualities[] = {"0 (Highest)", "1", "2", "3", "4", "5", "6", "7", "8", "9 (Lowest)", nullptr};
// The position is the stored channel mode. The code below uses 3 for "Mono" and 4 for "Auto" as
// plain numbers, so entries cannot be moved or inserted without changing those too.
const char* const kChannelModes[] = {"Stereo", "Joint", "Force", "Mono", "Auto", nullptr};

// Lays out the controls, with a and b shifting the whole arrangement. Without withButtons the
// bottom row is left out and just the two groups of settings remain.
void Generate(LDialog& d, int a, int b, bool withButtons)
{
    using D = LMP3EncodeDlg;
    d.AddGroup(D::kIdBitrateGroup, "Bitrate", a + 18, b + 14, 524, 228);
    d.AddGroup(D::kIdOtherGroup, "Other", a + 18, b + 252, 524, 86);
    d.AddRadioButtonGroup();
    d.AddRadioButton(D::kIdConstant, "Constant Bitrate (CBR)", a + 30, b + 40, 498, 21);
    d.AddStatic(D::kIdCBRRateLabel, "Bitrate (kbps):", a + 54, b + 68, 249, 21);
    d.AddPullDownList(D::kIdCBRRate, a + 304, b + 66, 224, 21);
    d.AddCheckBox(D::kIdHighQuality, "High Quality Encoding (Slower)", a + 54, b + 96, 474, 21);
    d.AddRadioButton(D::kIdVariable, "Variable Bitrate (VBR)", a + 30, b + 122, 498, 21);
    d.AddStatic(D::kIdVBRMinLabel, "Minimum Bitrate (kbps):", a + 54, b + 150, 249, 21);
    d.AddPullDownList(D::kIdVBRMin, a + 304, b + 148, 224, 21);
    d.AddStatic(D::kIdVBRMaxLabel, "Maximum Bitrate (kbps):", a + 54, b + 180, 249, 21);
    d.AddPullDownList(D::kIdVBRMax, a + 304, b + 178, 224, 21);
    d.AddStatic(D::kIdVBRQualityLabel, "Quality:", a + 54, b + 210, 249, 21);
    d.AddPullDownList(D::kIdVBRQuality, a + 304, b + 208, 224, 21);
    d.AddStatic(D::kIdChannelModeLabel, "Channel Encoding Mode:", a + 30, b + 280, 273, 21);
    d.AddPullDownList(D::kIdChannelMode, a + 304, b + 278, 224, 21);
    d.AddCheckBox(D::kIdCRC, "Include CRC to Detect Errors", a + 30, b + 308, 498, 21);
    if (withButtons) {
        d.AddHelp(a + 18, b + 348);
        d.AddButton(D::kIdRestoreDefaults, "Restore Defaults", LButtonFlags{}, a + 156, b + 348, 160, 21, false);
        d.AddCancel(a + 330, b + 348, 100);
        d.AddOk(a + 444, b + 348, 100);
    }
}

void SelectNumber(LDialog& d, int id, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    d.PDLSetCurSel(id, text);
}

// Reads the number from the selected text. The buffer starts empty, so if no text is written to it
// the result is 0, which EnableControls treats as no rate.
int SelectedNumber(const LDialog& d, int id)
{
    char text[64] = "";
    d.PDLGetText(id, text);
    return int(std::strtol(text, nullptr, 10));
}

}  // namespace

bool LMP3EncodeDlg::Open(NSViewHandle parent)
{
    return LDialog::Open(parent, LDialogGenData("MP3 Encoder Options", 560, 385, Generate, false));
}

// Fills the lists before anything is selected in them, sets fixed starting choices and then puts
// the stored settings over them. EnableControls comes last because it reads the state of the
// controls just set.
void LMP3EncodeDlg::InitDialog()
{
    LDialog::InitDialog();
    for (int id : {kIdCBRRate, kIdVBRMin, kIdVBRMax}) {
        PDLFill(id, kBitRates);
    }
    PDLFill(kIdVBRQuality, kQualities);
    PDLFill(kIdChannelMode, kChannelModes);
    PDLSetCurSel(kIdVBRMin, "32");
    PDLSetCurSel(kIdVBRMax, "320");
    PDLSetCurSel(kIdCBRRate, "224");
    PDLSetCurSel(kIdVBRQuality, 3);
    const LMp3EncodeSettings& s = *pSettings;
    SetRadioCheck(kIdConstant, s.bConstantBitRate);
    SetRadioCheck(kIdVariable, !s.bConstantBitRate);
    SelectNumber(*this, kIdCBRRate, s.nCBRBitRate);
    // A stored value above 9 is cut to the last quality entry; the channel mode below is cut to 4
    // in the same way.
    PDLSetCurSel(kIdVBRQuality, std::min<int>(s.nVBRQuality, 9));
    SetCheck(kIdHighQuality, s.bHighQuality);
    SelectNumber(*this, kIdVBRMin, s.nVBRMinBitRate);
    SelectNumber(*this, kIdVBRMax, s.nVBRMaxBitRate);
    SetCheck(kIdCRC, s.bErrorProtection);
    PDLSetCurSel(kIdChannelMode, std::min<int>(s.nChannelMode, 4));
    EnableControls();
}

// Matches the enabled controls to the chosen bitrate method. It works from the controls alone, not
// from the settings, so it can run after any change in the dialog.
void LMP3EncodeDlg::EnableControls()
{
    const bool constant = GetRadioCheck(kIdConstant);
    for (int id : {kIdCBRRate, kIdCBRRateLabel, kIdHighQuality}) {
        EnableControl(id, constant);
    }
    // Walks a range of ids, so those from kIdVBRMin to kIdVBRQualityLabel must stay consecutive. A
    // new id placed between them is switched along with the variable bitrate controls.
    for (int id = kIdVBRMin; id <= kIdVBRQualityLabel; ++id) {
        EnableControl(id, !constant);
    }
    // Below 24 kbit/s the encoder only makes mono files.
    int rate = SelectedNumber(*this, constant ? kIdCBRRate : kIdVBRMin);
    // At 16 the mode is forced to "Mono" and locked; at 24 the list is free again. The mode chosen
    // before is not brought back, so "Mono" stays selected until the user changes it.
    if (rate > 0 && rate < 24) {
        PDLSetCurSel(kIdChannelMode, 3);
        EnableControl(kIdChannelMode, false);
    } else {
        EnableControl(kIdChannelMode, true);
    }
}

// Checks a variable bitrate range and returns the text of the tip, or null if the range is fine.
// 24 to 192 is too wide, 8 to 160 passes, 96 to 64 is reversed, and equal rates pass. The first
// condition implies a maximum above the minimum, so the two problems cannot occur together.
const char* LMP3EncodeDlg::RangeProblem(int minimum, int maximum)
{
    if (maximum > 160 && minimum < 32) {
        return kTooFarApartTip;
    }
    if (maximum < minimum) {
        return kMaxBelowMinTip;
    }
    return nullptr;
}

bool LMP3EncodeDlg::CmOk()
{
    // Works on a copy: a refused OK leaves the caller's settings untouched, and fields without a
    // control here keep their values.
    LMp3EncodeSettings s = *pSettings;
    s.bConstantBitRate = GetRadioCheck(kIdConstant);
    s.nCBRBitRate = uint16_t(SelectedNumber(*this, kIdCBRRate));
    s.bHighQuality = GetCheck(kIdHighQuality);
    s.nVBRMinBitRate = uint16_t(SelectedNumber(*this, kIdVBRMin));
    s.nVBRMaxBitRate = uint16_t(SelectedNumber(*this, kIdVBRMax));
    // A negative index, meaning no selection, becomes 0 before the cast, which would otherwise
    // turn -1 into 255.
    s.nVBRQuality = uint8_t(std::max(PDLGetCurSel(kIdVBRQuality), 0));
    s.bErrorProtection = GetCheck(kIdCRC);
    s.nChannelMode = uint8_t(std::max(PDLGetCurSel(kIdChannelMode), 0));
    // The range matters only for variable bitrate. nBitRateControlMethod has no control in this
    // dialog, so its value comes from the caller.
    if (!s.bConstantBitRate && s.nBitRateControlMethod != 2) {
        if (const char* tip = RangeProblem(s.nVBRMinBitRate, s.nVBRMaxBitRate)) {
            szLastTip = tip;
            BubbleTipShow(bubbleTip, kIdVBRMax, tip, 0, nullptr);
            return false;
        }
    }
    // Takes down the tip that an earlier refused OK may have left. The accepted copy then replaces
    // the caller's settings and is saved as the default.
    BubbleTipHide();
    szLastTip = nullptr;
    *pSettings = s;
    pSettings->SaveAsDefaultSettings();
    return true;
}

void LMP3EncodeDlg::Command(int id, int notifyCode)
{
    // Restoring changes just the controls; the settings follow when OK is accepted, so Cancel
    // still drops it. The rates and the quality repeat the starting choices in InitDialog.
    if (id == kIdRestoreDefaults) {
        PDLSetCurSel(kIdCBRRate, "224");
        SetRadioCheck(kIdConstant, true);
        SetRadioCheck(kIdVariable, false);
        PDLSetCurSel(kIdVBRQuality, 3);
        SetCheck(kIdHighQuality, true);
        PDLSetCurSel(kIdVBRMin, "32");
        PDLSetCurSel(kIdVBRMax, "320");
        SetCheck(kIdCRC, false);
        PDLSetCurSel(kIdChannelMode, 4);
        EnableControls();
        return;
    }
    LDialog::Command(id, notifyCode);
    // After OK or Cancel the dialog may be closing, so its controls are left alone.
    if (id != kCmdOk && id != kCmdCancel) {
        EnableControls();
    }
}

void LMP3EncodeDlg::CmHelp()
{
    char url[128];
    std::snprintf(url, sizeof url, "https://www.tolviksoftware.com/kb/%d.html", kHelpPage);
    LOpenWebPage(url);
}

// Edits the settings in place: they change only if OK is pressed and the range check passes.
bool LMp3EncodeSettingsDialog(LMp3EncodeSettings& settings, NSViewHandle parent)
{
    LMP3EncodeDlg dialog(settings);
    return dialog.Open(parent);
}
