// The main dialog's glue to its panels: the information panel, the voice tree and the voice detail
// panel, and the windows it opens over them (effect chain, preview). Every call is safe before a
// panel exists.
#include "maindialog.h"

void MainDialog::PanelsCreate() {}

void MainDialog::PanelsDelete() {}

void MainDialog::PanelsInit() {}

void MainDialog::PanelsDestroy() {}

void MainDialog::PanelsLayout(int x, int y, int w, int h, int logHeight) {}

void MainDialog::VoiceTreeUpdate() {}

void MainDialog::DetailShowVoice(VVoice* voice) {}

void MainDialog::DetailRelayout() {}

VSoundEngineNotify* MainDialog::InfoPanelNotify() { return nullptr; }

int MainDialog::InfoPanelSliderLevel() const { return sliderLevel; }

void MainDialog::InfoPanelSetSliderLevel(int level) { sliderLevel = level; }

int MainDialog::InfoPanelLastStreamState() const { return kStreamStateUnknown; }

bool MainDialog::PanelsCategoryRowSelected() { return false; }

void MainDialog::EffectWindowFollow(VVoice* voice) {}

void MainDialog::OpenVoiceInEffectWindow(VVoice* voice) {}

void MainDialog::EffectWindowClose() {}

void MainDialog::PreviewDialogShowLevel(const LDBMultiChannel<LdB<signed char> >* level) {}

void MainDialog::PreviewDialogIdle() {}

void MainDialog::PreviewDialogTip(const char* text) {}

void MainDialog::RunPreviewDialog(bool record) {}

bool MainDialog::RunNoiseGateDialog() { return true; }

bool MainDialog::RunBackgroundSetup() { return false; }

bool MainDialog::RunSettingsSheet(unsigned long page) { return false; }
