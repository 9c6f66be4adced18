// Wave Encoder Options.
#include <llib/ui/sound/lwaveencodedlg.h>

#include <llib/data/lsettings.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/sound/lrawsettingsdlg.h>

#include <cstdio>
#include <cstring>

namespace {

// Settings section shared by the calls that load and store this dialog's choices. A different name
// would leave choices saved earlier unread.
constexpr const char* kSection = "WavSettings";
// Serves as list text and as a marker: PresetOfChoices and CmOk recognise this choice by comparing
// the displayed text with it, so the list entries must be built from this same constant.
constexpr const char* kMatch = "Match Source";
// The row index is compared directly with the kPreset constants, so rows and constants must keep
// the same order. The null entry ends the list, since PDLFill gets no count.
const char* const kPresets[] = {"Auto (Preserves Original Format)", "Custom", "High Quality (CD/DVD Quality)",
                                "Medium Quality (AM Radio Quality)", "Low Quality (Telephone Quality)", nullptr};
// Row order must match kCodecTags, because CmOk uses the selected row as an index into that array.
const char* const kCodecs[] = {"PCM", "GSM", "A-LAW", "MU-LAW", nullptr};
const unsigned short kCodecTags[] = {kWaveTagPCM, kWaveTagGSM610, kWaveTagALaw, kWaveTagULaw};
const unsigned kRates[] = {6000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 192000};
// 16 comes first on purpose: Auto selects row 0 of each list, and PresetOfChoices reports Auto
// only when the size is 16 bits.
const unsigned kSizes[] = {16, 8, 24, 32};

// A missing key falls back to "0" and gives false, as does an empty value. Any other text, such as
// "1", gives true.
bool Flag(const char* key)
{
    char v[16] = "";
    LUserSettingGetString(kSection, key, "0", v);
    return v[0] && std::strcmp(v, "0") != 0;
}

// The result is used to select a row by text, so each name must be spelled as in
// CmUpdateFormatPCM. A count without its own row, such as 3, falls back to the match entry.
const char* ChannelName(int channels)
{
    switch (channels) {
    case 1: return "Mono";
    case 2: return "Stereo";
    case 6: return "5.1";
    case 8: return "7.1";
    default: return kMatch;
    }
}

// Lays out five rows 30 units apart, offset by a and b. The last list starts at b + 134 and the
// line sits at b + 164. The literal ids must agree with the kId constants through which the other
// methods address these controls.
void Generate(LDialog& d, int a, int b, bool withButtons)
{
    static const struct {
        int label, list;
        const char* text;
    } rows[] = {{102, 101, "Settings:"}, {104, 103, "Encoding:"}, {106, 105, "Channels:"}, {108, 107, "Sample rate:"},
                {110, 109, "Sample size:"}};
    for (int i = 0; i < 5; ++i) {
        d.AddStatic(rows[i].label, rows[i].text, a + 18, b + 16 + 30 * i, 243, 21);
        d.AddPullDownList(rows[i].list, a + 262, b + 14 + 30 * i, 280, 21);
    }
    d.AddHLine(LWaveEncodeDlg::kIdLine, a + 18, b + 164, 524);
    if (withButtons) {
        d.AddHelp(a + 18, b + 180);
        d.AddButton(LWaveEncodeDlg::kIdRestoreDefaults, "Restore Defaults", LButtonFlags{}, a + 156, b + 180, 160, 21, false);
        d.AddCancel(a + 330, b + 180, 100);
        d.AddOk(a + 444, b + 180, 100);
    }
}

}  // namespace

// The dialog lives on the stack for this one call. CmOk is the only method here that writes to
// pFormat, so the format changes only on acceptance. Allowing Auto makes that preset fill the
// lists instead of clearing their selections.
bool LWaveEncodeDlg::OpenWaveFormatSelectDialog(NSViewHandle parent, LWaveFileFormat& format, unsigned char, const char* caption)
{
    LWaveEncodeDlg dialog(format);
    dialog.szCaption = caption;
    dialog.bAutoAllowed = true;
    return dialog.Open(parent);
}

// The size follows from Generate's layout: 18 + 524 + 18 gives the width of 560, and buttons
// ending at 180 + 21 = 201 leave 16 below them.
bool LWaveEncodeDlg::Open(NSViewHandle parent)
{
    return LDialog::Open(parent, LDialogGenData("Wave Encoder Options", 560, 217, Generate, false));
}

void LWaveEncodeDlg::InitDialog()
{
    LDialog::InitDialog();
    if (szCaption) SetCaption(szCaption);
    // No real preset or codec equals -1, so the guards in UpdateFromSettings and CmUpdateFormats
    // let the first pass through. The codec list must also be filled before that pass, which
    // selects a row in it.
    nCodecApplied = nPresetApplied = -1;
    PDLFill(kIdPreset, kPresets);
    PDLSetCurSel(kIdPreset, LUserSettingGet<int>(kSection, "Preset", kPresetAuto));
    PDLFill(kIdCodec, kCodecs);
    UpdateFromSettings(true);
    // The number paired with each list is the case in Command that handles its change. The pairing
    // is made after the initial values are in place.
    HandlePDLSelChange(kIdCodec, 1002);
    HandlePDLSelChange(kIdPreset, 1001);
    HandlePDLSelChange(kIdChannels, 1003);
    HandlePDLSelChange(kIdRate, 1004);
    HandlePDLSelChange(kIdSize, 1005);
    static const int kRows[][2] = {{kIdPresetLabel, kIdPreset}, {kIdCodecLabel, kIdCodec}, {kIdChannelsLabel, kIdChannels},
                                   {kIdRateLabel, kIdRate}, {kIdSizeLabel, kIdSize}};
    LEncoderDialogLayout(*this, kRows, 5, 0.3, kIdRestoreDefaults);
}

// Applies the selected preset to the other lists, once per change of preset. With fromSettings
// set, Custom also restores the saved codec; without it, Custom keeps the codec on display, and
// CmUpdateFormats then leaves the lists alone.
void LWaveEncodeDlg::UpdateFromSettings(bool fromSettings)
{
    const int preset = PDLGetCurSel(kIdPreset);
    if (preset == nPresetApplied) return;
    // The order matters: CmUpdateFormats may rebuild the lists and reset their selections, so the
    // preset's rows are chosen afterwards. The strings must equal the generated row texts, such as
    // "44100 Hz".
    auto pcmWith = [&](const char* rate, const char* channels, const char* size) {
        PDLSetCurSel(kIdCodec, kCodecPCM);
        CmUpdateFormats(kCodecPCM);
        PDLSetCurSel(kIdRate, rate);
        PDLSetCurSel(kIdChannels, channels);
        PDLSetCurSel(kIdSize, size);
    };
    switch (preset) {
    case kPresetAuto:
        // Without Auto support there is no format to show, so the four selections are cleared. The
        // preset is still recorded, which keeps a repeated call from doing this again.
        if (!bAutoAllowed) {
            for (int id : {kIdCodec, kIdChannels, kIdRate, kIdSize}) PDLSetCurSel(id, -1);
            nPresetApplied = preset;
            return;
        }
        PDLSetCurSel(kIdCodec, kCodecPCM);
        CmUpdateFormats(kCodecPCM);
        for (int id : {kIdChannels, kIdRate, kIdSize}) PDLSetCurSel(id, 0);
        break;
    case kPresetCustom:
        if (fromSettings) {
            int codec = LUserSettingGet<int>(kSection, "CodecIndex", -1);
            // A saved index outside the codec table is ignored and the current selection stays.
            if (codec >= 0 && codec <= kCodecULaw) PDLSetCurSel(kIdCodec, codec);
        }
        CmUpdateFormats(PDLGetCurSel(kIdCodec) < 0 ? kCodecPCM : PDLGetCurSel(kIdCodec));
        break;
    case kPresetHigh: pcmWith("44100 Hz", "Stereo", "16 bits Integer"); break;
    case kPresetMedium: pcmWith("22050 Hz", "Stereo", "16 bits Integer"); break;
    case kPresetLow: pcmWith("8000 Hz", "Mono", "8 bits Integer"); break;
    default: break;
    }
    nPresetApplied = preset;
    EnableControls();
}

void LWaveEncodeDlg::CmUpdateFormats(int codec)
{
    // Rebuilding would throw away the user's rows, so choosing the same codec again changes
    // nothing.
    if (codec == nCodecApplied) return;
    nCodecApplied = codec;
    // GSM offers a single row for channels and for rate. The size list keeps its old rows, but
    // EnableControls hides it and CmOk stores 0 for the size.
    if (codec == kCodecGSM) {
        PDLClear(kIdChannels);
        PDLSetItemData(kIdChannels, PDLAddString(kIdChannels, "Mono"), 1);
        PDLSetCurSel(kIdChannels, 0);
        PDLClear(kIdRate);
        PDLSetItemData(kIdRate, PDLAddString(kIdRate, "8000 Hz"), 8000);
        PDLSetCurSel(kIdRate, 0);
    } else {
        CmUpdateFormatPCM();
        // Runs after the PCM fill, which puts all four sizes in the list. These codecs keep the
        // PCM channels and rates but are left with 8 bits only.
        if (codec == kCodecALaw || codec == kCodecULaw) {
            PDLClear(kIdSize);
            PDLSetItemData(kIdSize, PDLAddString(kIdSize, "8 bits Integer"), 8);
            PDLSetCurSel(kIdSize, 0);
        }
    }
    EnableControls();
}

// Fills the three lists within the limits, selects row 0 everywhere, and then, unless the preset
// is Auto, moves to the rows that match pFormat. The fixed presets override those rows afterwards
// in UpdateFromSettings.
void LWaveEncodeDlg::CmUpdateFormatPCM()
{
    static const struct {
        const char* name;
        int count;
    } channels[] = {{kMatch, 2}, {"Mono", 1}, {"Stereo", 2}, {"5.1", 6}, {"7.1", 8}};
    PDLClear(kIdChannels);
    // A limit of 0 means no limit. A limit of 2 keeps the match entry and Stereo, because the
    // match entry is stored as 2; a limit of 1 leaves only Mono.
    for (const auto& c : channels)
        if (!nChannelLimit || c.count == nChannelLimit) PDLSetItemData(kIdChannels, PDLAddString(kIdChannels, c.name), c.count);
    PDLClear(kIdRate);
    PDLSetItemData(kIdRate, PDLAddString(kIdRate, kMatch), 44100);
    char text[32];
    for (unsigned r : kRates) {
        if (nRateLimit && r > unsigned(nRateLimit)) continue;
        std::snprintf(text, sizeof text, "%u%s", r, " Hz");
        PDLSetItemData(kIdRate, PDLAddString(kIdRate, text), r);
    }
    PDLClear(kIdSize);
    for (unsigned s : kSizes) {
        std::snprintf(text, sizeof text, "%u%s", s, " bits Integer");
        PDLSetItemData(kIdSize, PDLAddString(kIdSize, text), s);
    }
    for (int id : {kIdChannels, kIdRate, kIdSize}) PDLSetCurSel(id, 0);
    if (PDLGetCurSel(kIdPreset) == kPresetAuto) return;
    if (!Flag("SampleRateAuto")) {
        int at = PDLFindItemData(kIdRate, pFormat->nSamplesPerSec);
        // The first entry ("Match Source") also carries 44100: the named rate is the one meant.
        for (int i = 1; i < PDLGetCount(kIdRate); ++i)
            if (PDLGetItemData(kIdRate, i) == pFormat->nSamplesPerSec) at = i;
        // A rate without a row leaves row 0 selected. With no rate limit, 44100 ends at row 7, not
        // at row 0, which holds the same number.
        if (at >= 0) PDLSetCurSel(kIdRate, at);
    }
    if (!Flag("BPSAuto")) {
        int at = PDLFindItemData(kIdSize, pFormat->wBitsPerSample);
        // A size without a row, such as the 0 that CmOk stores for GSM, leaves 16 bits selected.
        if (at >= 0) PDLSetCurSel(kIdSize, at);
    }
    PDLSetCurSel(kIdChannels, ChannelName(pFormat->nChannels));
}

// The reverse of UpdateFromSettings: it derives the preset from the rows now selected, so a manual
// change moves the preset list to the matching name or to Custom.
int LWaveEncodeDlg::PresetOfChoices() const
{
    if (PDLGetCurSel(kIdCodec) != kCodecPCM) return kPresetCustom;
    char ch[64] = "", rate[64] = "";
    PDLGetText(kIdChannels, ch);
    PDLGetText(kIdRate, rate);
    const int chSel = PDLGetCurSel(kIdChannels), rateSel = PDLGetCurSel(kIdRate), sizeSel = PDLGetCurSel(kIdSize);
    const unsigned long bits = sizeSel >= 0 ? PDLGetItemData(kIdSize, sizeSel) : 0;
    if (std::strcmp(ch, kMatch) == 0 && std::strcmp(rate, kMatch) == 0 && bits == 16) return kPresetAuto;
    // Must come before the numeric tests. The match entries carry 2 and 44100, so matched channels
    // with an explicit 44100 Hz at 16 bits would otherwise be reported as High.
    if (std::strcmp(ch, kMatch) == 0 || std::strcmp(rate, kMatch) == 0) return kPresetCustom;
    const unsigned long channels = chSel >= 0 ? PDLGetItemData(kIdChannels, chSel) : 0;
    const unsigned long hz = rateSel >= 0 ? PDLGetItemData(kIdRate, rateSel) : 0;
    if (channels == 2 && bits == 16 && hz == 44100) return kPresetHigh;
    if (channels == 2 && bits == 16 && hz == 22050) return kPresetMedium;
    if (channels == 1 && bits == 8 && hz == 8000) return kPresetLow;
    return kPresetCustom;
}

void LWaveEncodeDlg::EnableControls()
{
    const bool gsm = PDLGetCurSel(kIdCodec) == kCodecGSM;
    ShowControl(kIdSize, !gsm);
    ShowControl(kIdSizeLabel, !gsm);
}

void LWaveEncodeDlg::Command(int id, int notifyCode)
{
    switch (id) {
    case 1001:
        UpdateFromSettings(false);
        return;
    case 1002:
        CmUpdateFormats(PDLGetCurSel(kIdCodec));
        [[fallthrough]];
    case 1003:
    case 1004:
    case 1005: {
        int preset = PresetOfChoices();
        PDLSetCurSel(kIdPreset, preset);
        // Recording the preset makes UpdateFromSettings treat it as already applied, so showing
        // the derived name cannot overwrite the row the user just picked.
        nPresetApplied = preset;
        EnableControls();
        return;
    }
    case kIdRestoreDefaults:
        PDLSetCurSel(kIdPreset, kPresetAuto);
        // Clearing the record forces the preset to be applied even if Auto was already selected.
        // Nothing is stored until CmOk.
        nPresetApplied = -1;
        UpdateFromSettings(true);
        return;
    default:
        LDialog::Command(id, notifyCode);
    }
}

void LWaveEncodeDlg::CmHelp()
{
    char url[128];
    std::snprintf(url, sizeof url, "https://www.tolviksoftware.com/kb/%d.html", kHelpPage);
    LOpenWebPage(url);
}

// Stores the preset and its flags first, then fills pFormat. Returns false when no valid codec is
// selected.
bool LWaveEncodeDlg::CmOk()
{
    const int preset = PDLGetCurSel(kIdPreset);
    char v[16];
    std::snprintf(v, sizeof v, "%d", preset);
    LUserSettingSetString(kSection, "Preset", v);
    const bool autoPreset = preset == kPresetAuto;
    LUserSettingSetString(kSection, "FormatAuto", autoPreset ? "1" : "0");
    LUserSettingSetString(kSection, "SampleRateAuto", autoPreset ? "1" : "0");
    LUserSettingSetString(kSection, "ChansAuto", autoPreset ? "1" : "0");
    const int codec = PDLGetCurSel(kIdCodec);
    // Custom PCM can match the source in part: matched channels with 22050 Hz store ChansAuto as 1
    // and leave SampleRateAuto at 0.
    if (preset == kPresetCustom && codec == kCodecPCM) {
        char text[64] = "";
        if (std::strcmp(PDLGetText(kIdChannels, text), kMatch) == 0) LUserSettingSetString(kSection, "ChansAuto", "1");
        if (std::strcmp(PDLGetText(kIdRate, text), kMatch) == 0) LUserSettingSetString(kSection, "SampleRateAuto", "1");
    }
    // Channels and rate in pFormat keep the caller's values here, and the saved codec index is not
    // touched.
    if (autoPreset) {
        pFormat->wFormatTag = kWaveTagPCM;
        pFormat->wBitsPerSample = 16;
        return true;
    }
    // Guards the kCodecTags lookup below, since the list reports a negative row when nothing is
    // selected.
    if (codec < 0 || codec > kCodecULaw) return false;
    pFormat->wFormatTag = kCodecTags[codec];
    const int ch = PDLGetCurSel(kIdChannels), rate = PDLGetCurSel(kIdRate), size = PDLGetCurSel(kIdSize);
    // A match row writes its stored number, 2 channels here or 44100 Hz below. Only the flags
    // saved above tell it from an explicit choice.
    if (ch >= 0) pFormat->nChannels = uint16_t(PDLGetItemData(kIdChannels, ch));
    if (rate >= 0) pFormat->nSamplesPerSec = uint32_t(PDLGetItemData(kIdRate, rate));
    pFormat->wBitsPerSample = codec == kCodecGSM ? 0 : uint16_t(size >= 0 ? PDLGetItemData(kIdSize, size) : 16);
    std::snprintf(v, sizeof v, "%d", codec);
    LUserSettingSetString(kSection, "CodecIndex", v);
    return true;
}
