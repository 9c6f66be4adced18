#include "effectchainglue.h"

#include <llib/data/lsettings.h>
#include <llib/ui/sound/leffectdialogs.h>
#include <llib/ui/sound/lmultieffect.h>
#include <platform/runloop.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "maindialog.h"
#include "maker/usagestats.h"

namespace {

VVoice* gVoice = nullptr;

// The templates the window offers, each put at the front: Compressor first, Amplify last.
constexpr LSoundProcessType kTemplates[] = {LSP_TYPE_GAIN,       LSP_TYPE_PITCH,      LSP_TYPE_VOICE_PITCH,
                                            LSP_TYPE_CHORUS,     LSP_TYPE_DISTORTION, LSP_TYPE_ECHO,
                                            LSP_TYPE_FLANGER,    LSP_TYPE_REVERB,     LSP_TYPE_TREMOLO,
                                            LSP_TYPE_VIBRATO,    LSP_TYPE_WAHWAH,     LSP_TYPE_HIGH_PASS,
                                            LSP_TYPE_LOW_PASS,   LSP_TYPE_EQ_SIMPLE_3BAND, LSP_TYPE_DRC_SIMPLE};

void SetCaption(VVoice* voice)
{
    char caption[400];
    std::snprintf(caption, sizeof caption, "Quelor - Edit %s Voice", voice ? voice->szName : "");
    VEffectChainWindow().SetCaption(caption);
}

bool IsVoiceOf(MainDialog& main, VVoice* wanted)
{
    for (VVoice* v = main.data.voices.head; v; v = v->next)
        if (v == wanted) return true;
    return false;
}

// While the window is open, it looks at the main window's selection four times a second: a voice
// chosen in the voice tree (which reaches the main window as a message, not a command) is then
// shown in the editor too, so an edit never lands on a voice the user has left.
void WatchSelection()
{
    platform::runloop::AddTimer(250, [] {
        MainDialog* main = MainDialog::GetInstance();
        if (!main || !VEffectChainWindowIsOpen()) return;
        VEffectChainWindowFollowSelection(*main);
        WatchSelection();
    });
}

}  // namespace

LMultiEffectWindow& VEffectChainWindow()
{
    // Never destroyed: the process may end (a quit by signal) with the window still on screen,
    // after the desktop connection is gone, where taking it apart would touch the toolkit.
    static LMultiEffectWindow* window = new LMultiEffectWindow;
    return *window;
}

bool VEffectChainWindowIsOpen() { return VEffectChainWindow().IsOpen(); }

VVoice* VEffectChainWindowVoice() { return VEffectChainWindowIsOpen() ? gVoice : nullptr; }

void VEffectChainWindowOpen(MainDialog& main, VVoice* voice)
{
    LMultiEffectWindow& window = VEffectChainWindow();
    if (!voice || window.IsOpen()) return;
    LMultiEffectWindow::pUsageHook = LAppUsageStatsSuccess;
    window.CustomiseEffects().Clear();
    for (LSoundProcessType type : kTemplates) {
        LSoundProcessType t = type;
        if (LSoundProcess* effect = LSoundProcessMulti::CreateSoundProcessByType(t)) window.CustomiseEffects().AddHead(effect);
    }
    gVoice = voice;
    window.Open(main.GetHandle(), &voice->chain);
    SetCaption(voice);
    WatchSelection();
}

void VEffectChainWindowShowVoice(VVoice* voice)
{
    LMultiEffectWindow& window = VEffectChainWindow();
    if (!window.IsOpen() || !voice) return;
    gVoice = voice;
    SetCaption(voice);
    window.SetEffectChain(&voice->chain);
    window.SelectEffect(0);
}

void VEffectChainWindowClose()
{
    LMultiEffectWindow& window = VEffectChainWindow();
    if (window.IsOpen()) window.Close(kCmdOk);
    gVoice = nullptr;
}

void VEffectChainWindowFollowSelection(MainDialog& main)
{
    if (!VEffectChainWindowIsOpen()) return;
    VVoice* selected = main.SelectedVoice();
    if (!selected || !IsVoiceOf(main, gVoice)) {
        if (selected)
            VEffectChainWindowShowVoice(selected);
        else
            VEffectChainWindowClose();
        return;
    }
    if (selected != gVoice) VEffectChainWindowShowVoice(selected);
}

bool VRunNoiseGateDialog(MainDialog& main)
{
    constexpr const char* kSection = "NoiseGate";
    int hold = LUserSettingGet<int>(kSection, "Hold", 200);
    int release = LUserSettingGet<int>(kSection, "Release", 0);
    int attack = LUserSettingGet<int>(kSection, "Attack", 0);
    LdB<signed char> threshold(static_cast<signed char>(std::clamp(LUserSettingGet<int>(kSection, "Threshold", -30), -127, 127)));
    LdB<signed char> attenuate(static_cast<signed char>(std::clamp(LUserSettingGet<int>(kSection, "Attenuate", -127), -127, 127)));
    LSoundSource play, waveform;
    LSoundPlayer player;
    if (!OpenAdvancedNoiseGateDialog(main.GetHandle(), play, waveform, player, threshold, hold, release, attack, attenuate,
                                     false))
        return false;
    LUserSettingSetString(kSection, "Hold", std::to_string(hold).c_str());
    LUserSettingSetString(kSection, "Release", std::to_string(release).c_str());
    LUserSettingSetString(kSection, "Attack", std::to_string(attack).c_str());
    LUserSettingSetString(kSection, "Threshold", std::to_string(threshold.GetValue()).c_str());
    LUserSettingSetString(kSection, "Attenuate", std::to_string(attenuate.GetValue()).c_str());
    return true;
}
