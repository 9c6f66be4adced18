// Raw and VOX settings dialogs.
#include <llib/ui/sound/lrawsettingsdlg.h>

#include <llib/audiofile/lgensource.h>
#include <llib/system/lmacsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The position in this list is the value stored in nCodec, so reordering entries would change what
// saved settings mean. CmRestoreDefaults selects entries by their text, and the null ends the
// list.
const char* const kCodecs[] = {"Dialogic ADPCM",
                               "G711 uLaw",
                               "G711 aLaw",
                               "16 bit PCM (Intel Endian)",
                               "8 bit unsigned",
                               "8 bit signed",
                               "16 bit PCM (Big Endian)",
                               "32 bit float (Intel Endian)",
                               "32 bit float (Big Endian)",
                               nullptr};
const char* const kRates[] = {"Match Source", "6000 Hz",  "8000 Hz",  "11025 Hz", "16000 Hz",
                              "22050 Hz",     "24000 Hz", "32000 Hz", "44100 Hz", "48000 Hz",
                              "64000 Hz",     "88200 Hz", "96000 Hz", "176400 Hz", "192000 Hz", nullptr};
const char* const kChannels[] = {"Match Source", "Mono", "Stereo", "5.1", "7.1", nullptr};
// Must stay identical to the first entry of kRates and kChannels, because CmOk recognises the
// choice by comparing text.
constexpr const char* kMatch = "Match Source";

// Places the controls on a fixed grid shifted by a and b; the button row is added only on request.
void Generate(LDialog& d, int a, int b, bool withButtons)
{
    d.AddStatic(LRawSettingsDialog::kIdCodecLabel, "Format:", a + 18, b + 16, 261, 21);
    d.AddPullDownList(LRawSettingsDialog::kIdCodec, a + 280, b + 14, 262, 21);
    d.AddStatic(LRawSettingsDialog::kIdRateLabel, "Sample rate:", a + 18, b + 46, 261, 21);
    d.AddComboBox(LRawSettingsDialog::kIdRate, a + 280, b + 44, 262);
    d.AddStatic(LRawSettingsDialog::kIdChannelsLabel, "Channels:", a + 18, b + 78, 261, 21);
    d.AddPullDownList(LRawSettingsDialog::kIdChannels, a + 280, b + 76, 262, 21);
    d.AddHLine(LRawSettingsDialog::kIdLine, a + 18, b + 106, 524);
    if (withButtons) {
        d.AddHelp(a + 18, b + 122);
        d.AddButton(LRawSettingsDialog::kIdRestoreDefaults, "Restore Defaults", LButtonFlags{}, a + 140, b + 122, 176, 21, false);
        d.AddCancel(a + 330, b + 122, 100);
        d.AddOk(a + 444, b + 122, 100);
    }
}

}  // namespace

// Each row pairs a label id with the id of its control, in display order. The sizes follow the
// dialog's font, and restoreId joins the standard buttons in the last row.
void LEncoderDialogLayout(LDialog& d, const int (*rows)[2], int count, double threshold, int restoreId)
{
    const float W = d.fCharWidthPixels, H = d.fCharHeightPixels;
    LGUILayoutTable* t = d.GetDialogLayout().ApplyMargins(d.layoutWindow, LLayoutPx(2 * W), LLayoutPx(0.94f * H),
                                                         LLayoutPx(2 * W), LLayoutPx(0.94f * H));
    const LGUILayoutAttributes label = LLayoutAttr(LLayoutPx(20 * W), LLayoutPx(1.23f * H), 0, 0);
    const LGUILayoutAttributes list = LLayoutAttr(LLayoutPx(20 * W), LLayoutPx(1.29f * H), 100, 0);
    for (int i = 0; i < count; ++i) {
        t->AddRowAutoHVBoxPDL(d.layoutWindow, threshold, rows[i][0], label, rows[i][1], list, true, false);
        t->AddVSpaceRowStandard();
    }
    t->AddOkCancelHelpSpecial(true, true, true, restoreId, -1, -1, -1);
    // Applies the finished table to the current client size at once, without waiting for a resize.
    int w = 0, h = 0;
    d.GetClientSize(w, h);
    d.LayoutControls(0, 0, w, h);
}

// Counts without an entry of their own show as Stereo, so a stored 4 becomes 2 once the dialog is
// accepted.
const char* LRawSettingsDialog::ChannelEntry(int channels)
{
    switch (channels) {
    case 1: return "Mono";
    case 6: return "5.1";
    case 8: return "7.1";
    default: return "Stereo";
    }
}

bool LRawSettingsDialog::Open(NSViewHandle parent)
{
    return LDialog::Open(parent, LDialogGenData(szCaption, 560, 159, Generate, false));
}

void LRawSettingsDialog::InitDialog()
{
    LDialog::InitDialog();
    SetCaption(szCaption);
    PDLFill(kIdCodec, kCodecs);
    // An index outside the list selects nothing; CmOk keeps the stored codec when the list reports
    // a negative selection.
    if (pSettings->nCodec >= 0 && pSettings->nCodec < kRawCodecCount) PDLSetCurSel(kIdCodec, pSettings->nCodec);
    CBFill(kIdRate, kRates);
    // A stored rate of 0 counts as matching the source, the same way CmOk reads a typed 0.
    if (pSettings->bMatchSourceSampleRate || pSettings->nSampleRate == 0) {
        CBSetCurSel(kIdRate, 0);
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%d%s", pSettings->nSampleRate, " Hz");
        // Sets the text rather than an index, so a rate missing from the list, such as 12000 Hz,
        // still shows.
        CBSetText(kIdRate, text);
    }
    PDLFill(kIdChannels, kChannels);
    PDLSetCurSel(kIdChannels, pSettings->bMatchSourceChannels ? kMatch : ChannelEntry(pSettings->nChannels));
    static const int kRows[][2] = {{kIdCodecLabel, kIdCodec}, {kIdRateLabel, kIdRate}, {kIdChannelsLabel, kIdChannels}};
    LEncoderDialogLayout(*this, kRows, 3, 0.3, kIdRestoreDefaults);
    SetFocus(kCmdOk);
}

void LVoxSettingsDialog::InitDialog()
{
    // Set before the base method, which passes the caption to the window.
    szCaption = "Vox Encoder Options";
    LRawSettingsDialog::InitDialog();
}

bool LRawSettingsDialog::CmOk()
{
    // Edits go into a copy, so a newly picked codec does not reach the caller's settings when the
    // rate is rejected.
    LRawSettings s = *pSettings;
    int codec = PDLGetCurSel(kIdCodec);
    if (codec >= 0) s.nCodec = codec;

    char rate[64] = "";
    CBGetTextAndTrim(kIdRate, rate);
    if (std::strcmp(rate, kMatch) == 0) {
        // nSampleRate keeps its earlier value, so matching the source does not erase the rate last
        // chosen.
        s.bMatchSourceSampleRate = true;
    } else {
        // The number before " Hz" (or whatever was typed).
        long value = std::strtol(rate, nullptr, 10);
        // strtol gives 0 for empty text or text that does not start with a number, and that is
        // taken as matching the source.
        if (value == 0) {
            s.bMatchSourceSampleRate = true;
        } else if (value < 6000 || value > 196000) {
            pSettings->bMatchSourceSampleRate = true;
            // Rates from 6000 to 196000 are accepted, both ends included. Anything else shows the
            // tip at the rate box and returns false before the settings are saved.
            BubbleTipShow(bubbleTip, kIdRate, kRateTip, 0, nullptr);
            return false;
        } else {
            s.nSampleRate = int(value);
            s.bMatchSourceSampleRate = false;
        }
    }
    char channels[64] = "";
    PDLGetText(kIdChannels, channels);
    if (std::strcmp(channels, kMatch) == 0) {
        s.bMatchSourceChannels = true;
    } else {
        s.bMatchSourceChannels = false;
        // Reverse of ChannelEntry: "5.1" becomes 6, "7.1" becomes 8, and any text not named here
        // becomes 2.
        s.nChannels = std::strcmp(channels, "Mono") == 0 ? 1 : std::strcmp(channels, "5.1") == 0 ? 6 : std::strcmp(channels, "7.1") == 0 ? 8 : 2;
    }
    // Can apply only when matching the source, where the stored count was kept; an explicit choice
    // is at least 1.
    if (s.nChannels == 0) s.nChannels = 1;
    *pSettings = s;
    // Takes down a tip left from an earlier rejected rate.
    BubbleTipHide();
    LRawSettingsSave(szSection, s);
    return true;
}

// Restore Defaults is handled here and does not reach LDialog; other commands do.
void LRawSettingsDialog::Command(int id, int notifyCode)
{
    if (id == kIdRestoreDefaults) {
        CmRestoreDefaults();
        return;
    }
    LDialog::Command(id, notifyCode);
}

// Changes only what the controls show; the settings follow when CmOk runs. The texts must match
// list entries exactly.
void LRawSettingsDialog::CmRestoreDefaults()
{
    PDLSetCurSel(kIdCodec, "16 bit PCM (Intel Endian)");
    CBSetCurSel(kIdRate, 0);
    PDLSetCurSel(kIdChannels, kMatch);
}

// Differs from the raw defaults in codec and in channels: Stereo is chosen outright instead of
// matching the source.
void LVoxSettingsDialog::CmRestoreDefaults()
{
    PDLSetCurSel(kIdCodec, "Dialogic ADPCM");
    CBSetCurSel(kIdRate, 0);
    PDLSetCurSel(kIdChannels, "Stereo");
}

void LRawSettingsDialog::CmHelp()
{
    char url[128];
    std::snprintf(url, sizeof url, "https://www.tolviksoftware.com/kb/%d.html", kHelpPage);
    LOpenWebPage(url);
}

// The dialog edits the caller's settings in place and lives only for this call. Raw and VOX use
// separate sections, so saving one leaves the other's stored values alone.
bool LRawSettingsDialogRun(void* parentView, LRawSettings& settings, bool vox)
{
    auto parent = static_cast<NSViewHandle>(parentView);
    if (vox) {
        LVoxSettingsDialog dialog(settings, kVoxAudioSection);
        return dialog.Open(parent);
    }
    LRawSettingsDialog dialog(settings, kRawAudioSection);
    return dialog.Open(parent);
}
