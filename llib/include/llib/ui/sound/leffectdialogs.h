// The effect settings dialogs: a dialog base whose OK text the creator sets, the user's own
// presets of an effect (kept in the settings and run through the dialog's preset pull-down list),
// the modal effect dialog with a looping preview strip, and the advanced noise gate dialog built
// on it.
//
// User presets live in the settings store, every value as text:
//   "EffectPresets\<effect>"                  "PresetCount", and "0", "1", ... the encoded names
//   "EffectPresets\<effect>\<encoded name>"   the preset's values, named by the dialog
// A name is encoded byte by byte: 0-9, A-Z, a-z and ! - . _ ~ stay, every other byte becomes "%"
// and two upper-case hexadecimal digits. Main thread only, except the preview's waveform worker.
#pragma once

#include <llib/devices/lsoundplayer.h>
#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/controls/leditslider.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/sound/lwaveform.h>

#include <atomic>
#include <memory>
#include <string>

class LSoundEffectsDialogBase : public LDialog {
public:
    LSoundEffectsDialogBase() = default;
    void SetOkButtonText(const char* text);
    void InitDialog() override;

    char szOkText[260] = "OK";
};

class LSndEffectPresetHandler {
public:
    virtual ~LSndEffectPresetHandler() = default;

    virtual void CmSavePreset();
    virtual void CmRemovePreset();
    virtual void SaveUserPreset() {}
    virtual void LoadUserPreset(const char* name) {}
    virtual int GetPresetPDL() { return 0; }
    virtual int GetNonUserPresetCount() { return 0; }
    virtual void UpdatePDLSeparators();
    virtual bool IsSetFlatButtonVisible() { return false; }
    virtual bool IsSettingsButtonVisible() { return false; }
    virtual void CmPresetUpdateDefaultItem() {}

    // The section of a preset, or "" without an effect name (at most 259 characters).
    void GetPresetKeyName(char* out, const char* presetName) const;
    // The section holding the count and the names: the preset key cut at its last "\" or "/".
    std::string GetParentSection() const;
    void LoadUserPresetNames();
    void PresetPDLInsertAddDeleteItems();
    void CmPresetPerformAction();
    void EvUserPresetSelected();
    bool AddUserPreset();
    bool DeleteUserPresetInfo(const char* name);

    // Values of the current preset's section.
    void SaveEffectPresetInfo(const char* name, int value);
    void SaveEffectPresetInfo(const char* name, float value);
    void SaveEffectPresetInfo(const char* name, const int* values, int count);
    void SaveEffectPresetInfo(const char* name, const double* values, int count);
    void SaveEffectPresetInfo(const char* name, const float* values, int count);
    int GetEffectPresetInt(const char* name, int defaultValue) const;
    // Arrays: reads the stored count (0 when missing) and that many values, each with the default
    // when missing. A stored count is limited to 0 .. capacity, so a settings file can never make
    // the reader write past the caller's array.
    void GetEffectPresetInfo(const char* name, int* values, int capacity, int& count, int defaultValue) const;
    void GetEffectPresetInfo(const char* name, double* values, int capacity, int& count, double defaultValue) const;
    void GetEffectPresetInfo(const char* name, float* values, int capacity, int& count, float defaultValue) const;

    static std::string EncodeName(const char* name);
    static std::string DecodeName(const char* text);

    // The name prompt of "Save Preset..."; true with the name in the 260-byte buffer. A test may
    // put its own in place.
    static bool (*pPromptName)(NSViewHandle parent, char* name, const char* extraText);
    // The confirmations (overwrite, delete); true for the first button. Replaceable likewise.
    static bool (*pAsk)(NSViewHandle parent, const char* text, const char* title, const char* yes, const char* no);
    // The refusals; replaceable likewise.
    static void (*pTell)(NSViewHandle parent, const char* text, const char* title);

    char szPresetName[260] = {};
    int nSelectedIndex = 0;
    LWindow* pWindow = nullptr;
    char szEffectName[260] = {};
    const char* pExtraText = nullptr;

private:
    std::string PresetSection() const;
    bool HasList();
};

// A button that reports its press and its release as two commands.
class LHoldButton : public LPaintControl {
public:
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void Paint(LPaintContext& ctx) override;
    int pressCommand = 0, releaseCommand = 0;
    bool down = false;
};

class LEfAdvancedPreviewDialog : public LDialog,
                                 public LSoundPlayerNotify,
                                 public LThread,
                                 public LInterWinMessageHandler,
                                 public LSndEffectPresetHandler {
public:
    enum : int { kIdWaveform = 10001, kIdPlay = 10002, kIdLineTop = 10003, kIdLineBottom = 10005, kIdBypass = 10008,
                 kIdRedraw = 10009, kCmdBypassOn = 10010, kCmdBypassOff = 10011 };

    LEfAdvancedPreviewDialog(LSoundSource& play, LSoundSource& waveform, LSoundPlayer& player, const char* caption,
                             bool waveformFollowsEffect);
    ~LEfAdvancedPreviewDialog();

    virtual LSoundSource OpenSource(LSoundSource& source) = 0;
    virtual void InitPreviewDialog() = 0;
    virtual const char* GetEffectName() { return ""; }
    virtual void UpdatePreviewDisplays(LSoundSource&, LThread&) {}
    virtual void ResponsiveLayoutControls() {}

    void InitDialog() override;
    void DestroyDialog() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    void CmHelp() override;
    void EvInterWinMessage(int message, long a, long b) override;
    void spntfTime(LSoundTime position, long id) override;
    void spntfStop(long id) override;

    void EvParameterChanged();
    LSoundSource GetPlaybackSource(bool reopen);
    LSoundSource OpenSourceLooped(LSoundSource& source);
    void CmPlayPause();
    void CmSeek(long long frame);
    void CmBypassEffect(bool on);
    void ResyncPlayer(bool reopen);
    void WaveformReloadInBackground();
    void LayoutPushPreviewToBottom();
    bool IsPlaying() const { return player.IsStarted(); }

    bool bUserPresets = true;
    LSoundSource playSource, waveformSource;
    LSoundSource processedWaveform, processedPlay;
    bool bShowPreview = true;
    LWaveControlPreview waveControl;
    LHoldButton bypassButton;
    LSoundPlayer& player;
    bool bInitialised = false;
    bool bWaveformFollowsEffect;
    long long nResumePosition = 0, nKnownLength = 0;
    std::string caption;
    bool bWaveformOutOfDate = false;
    bool bBypass = false;
    long nFirstWaveformMs = 0;
    LSoundPlayerNotify* pPreviousNotify = nullptr;
    LToolTip tips;

protected:
    void ThreadFunction() override;
    void WaveformReload();
    // The preview strip's rows, added to the root table by the derived dialog's layout.
    void ResponsiveLayoutPreview(LGUILayoutTable& table);
};

class LEfAdvancedNoiseGateDlg : public LEfAdvancedPreviewDialog {
public:
    enum : int { kIdThresholdLabel = 16005, kIdThreshold = 16006, kIdHoldLabel = 16007, kIdHold = 16008,
                 kIdReleaseLabel = 16009, kIdRelease = 16010, kIdAttackLabel = 16011, kIdAttack = 16012,
                 kIdAttenuateLabel = 16013, kIdAttenuate = 16014, kIdPresetLabel = 1005, kIdPresets = 16015,
                 kCmdThreshold = 1005, kCmdAttenuate = 1006, kCmdPreset = 1004 };

    // One built-in preset: threshold dB, hold, release, attack ms, attenuation dB.
    struct Preset {
        const char* name;
        int threshold, hold, release, attack, attenuation;
    };
    static const Preset kPresets[2];

    LEfAdvancedNoiseGateDlg(LSoundSource& play, LSoundSource& waveform, LSoundPlayer& player, LdB<signed char>& threshold,
                            int& hold, int& release, int& attack, LdB<signed char>& attenuate);

    const char* GetEffectName() override { return "Noise Gate"; }
    int GetPresetPDL() override { return kIdPresets; }
    int GetNonUserPresetCount() override { return 2; }
    void SaveUserPreset() override;
    void LoadUserPreset(const char* name) override;
    void InitPreviewDialog() override;
    LSoundSource OpenSource(LSoundSource& source) override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;
    void CmHelp() override;
    void DestroyDialog() override;

    void SetPreset(int k);
    // The five values as the controls show them.
    void Show(int threshold, int hold, int release, int attack, int attenuation);
    void StoreValues();

    LEditSlider holdSlider{0, 5000}, releaseSlider{0, 5000}, attackSlider{0, 5000};
    LdB<signed char>& threshold;
    int& hold;
    int& release;
    int& attack;
    LdB<signed char>& attenuate;
};

// Runs the noise gate dialog modally over the parent on the caller's values; true after "Apply".
bool OpenAdvancedNoiseGateDialog(NSViewHandle parent, LSoundSource& play, LSoundSource& waveform, LSoundPlayer& player,
                                 LdB<signed char>& threshold, int& hold, int& release, int& attack,
                                 LdB<signed char>& attenuate, bool showPreview);
