// The main window's effect editors: the effect-chain window on the voice being edited (opened by
// the edit commands, following the current voice, closed when no voice is left) and the noise
// gate dialog of the noise reduction toggle. The window's messages reach the main window, which
// marks the voice changed and rebuilds the live chain. Main thread only.
#pragma once

class MainDialog;
class VVoice;
class LMultiEffectWindow;

// The one effect-chain window of the process.
LMultiEffectWindow& VEffectChainWindow();
bool VEffectChainWindowIsOpen();
// Opens the window on the voice's chain (nothing when it is open already).
void VEffectChainWindowOpen(MainDialog& main, VVoice* voice);
// Gives the open window the voice's chain and caption, its first effect selected.
void VEffectChainWindowShowVoice(VVoice* voice);
void VEffectChainWindowClose();
// The voice the open window edits (null when closed).
VVoice* VEffectChainWindowVoice();
// After a command of the main window: an open window follows the selected voice, and closes
// when none is left, so it never edits a chain that is gone.
void VEffectChainWindowFollowSelection(MainDialog& main);

// The noise gate dialog over the stored "NoiseGate" settings; true (and the values stored) on
// "Apply".
bool VRunNoiseGateDialog(MainDialog& main);
