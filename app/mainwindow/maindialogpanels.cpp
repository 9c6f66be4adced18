// The main dialog's glue to its panels: the information panel, the voice tree and the voice detail
// panel, and the windows it opens over them (effect chain, preview). Every call is safe before a
// panel exists.
#include "maindialog.h"

#include <llib/ui/dialogs/lembeddedwindow.h>

#include <algorithm>

#include "effectchainglue.h"
#include "files/previewdlg.h"
#include "infopanel.h"
#include "settingssheet.h"
#include "voicedetailpanel.h"
#include "voicepanel.h"

namespace {

constexpr int kVoiceTreeWidth = 400;

}  // namespace

void MainDialog::PanelsCreate()
{
    pInfoPanel = new VInfoPanel;
    pVoicePanel = new VVoicePanel<LEmbeddedWindow>(&data, true, false, false);
    pDetailPanel = new VVoiceDetailPanel;
}

void MainDialog::PanelsDelete()
{
    delete pVoicePanel;
    pVoicePanel = nullptr;
    delete pInfoPanel;
    pInfoPanel = nullptr;
    delete pDetailPanel;
    pDetailPanel = nullptr;
}

void MainDialog::PanelsInit()
{
    if (pInfoPanel) pInfoPanel->Init(*this);
    if (pVoicePanel) pVoicePanel->Init(*this);
    if (pDetailPanel) pDetailPanel->Init(*this);
    // The slider was set before the panel had a window.
    if (pInfoPanel) pInfoPanel->SetVolumeLevel(sliderLevel);
}

void MainDialog::PanelsDestroy()
{
    if (pInfoPanel) {
        sliderLevel = pInfoPanel->GetVolumeLevel();
        pInfoPanel->Destroy();
    }
    if (pVoicePanel) pVoicePanel->Destroy();
    if (pDetailPanel) pDetailPanel->Destroy();
}

void MainDialog::PanelsLayout(int x, int y, int w, int h, int logHeight)
{
    // The voice tree at the left, the whole height or above the log; the information and detail
    // panels at the right.
    if (pVoicePanel && pVoicePanel->GetHandle())
        pVoicePanel->MovePixels(x, y, kVoiceTreeWidth, bSplitLayout ? h : h - logHeight);
    const int infoHeight = static_cast<int>(fCharHeightPixels * 4.12 + 0.5);
    if (pInfoPanel && pInfoPanel->GetHandle())
        pInfoPanel->MovePixels(x + kVoiceTreeWidth, y, std::max(0, w - kVoiceTreeWidth), infoHeight);
    // The detail panel under the information panel, as high as the voice tree.
    if (pDetailPanel && pDetailPanel->GetHandle())
        pDetailPanel->MovePixels(x + kVoiceTreeWidth, y + infoHeight, std::max(0, w - kVoiceTreeWidth),
                                 std::max(0, (bSplitLayout ? h : h - logHeight) - infoHeight));
}

void MainDialog::VoiceTreeUpdate()
{
    if (pVoicePanel && pVoicePanel->GetHandle()) pVoicePanel->UpdateList();
}

void MainDialog::VoiceTreeSelect(const VVoice* voice)
{
    if (pVoicePanel && pVoicePanel->GetHandle()) pVoicePanel->SelectVoiceRow(voice);
}

void MainDialog::DetailShowVoice(VVoice* voice)
{
    if (pDetailPanel && pDetailPanel->GetHandle()) pDetailPanel->SetVoice(voice);
}

void MainDialog::DetailRelayout()
{
    if (pDetailPanel && pDetailPanel->GetHandle()) pDetailPanel->RelayoutWindow();
}

VSoundEngineNotify* MainDialog::InfoPanelNotify() { return pInfoPanel; }

int MainDialog::InfoPanelSliderLevel() const
{
    return pInfoPanel && pInfoPanel->GetHandle() ? pInfoPanel->GetVolumeLevel() : sliderLevel;
}

void MainDialog::InfoPanelSetSliderLevel(int level)
{
    sliderLevel = level;
    if (pInfoPanel && pInfoPanel->GetHandle()) pInfoPanel->SetVolumeLevel(level);
}

int MainDialog::InfoPanelLastStreamState() const { return pInfoPanel ? pInfoPanel->lastState : kStreamStateUnknown; }

bool MainDialog::PanelsCategoryRowSelected()
{
    VCategory category;
    GetSelectedCategory(&category);
    return category.path.head && !VVoiceCommands::IsDefaultCategory(category);
}

// An open editor shows the voice now chosen, and closes when none is, so it never edits a chain
// that is gone. The voice it already edits is left as it is: its changes came from the editor.
void MainDialog::EffectWindowFollow(VVoice* voice) {
    if (!VEffectChainWindowIsOpen()) return;
    if (!voice)
        VEffectChainWindowClose();
    else if (voice != VEffectChainWindowVoice())
        VEffectChainWindowShowVoice(voice);
}

void MainDialog::OpenVoiceInEffectWindow(VVoice* voice) { VEffectChainWindowOpen(*this, voice); }

void MainDialog::EffectWindowClose() { VEffectChainWindowClose(); }

// The preview and record dialog, reused for every opening in either mode.
static VPreviewDlg& PreviewDialog() {
    static VPreviewDlg dialog;
    return dialog;
}

void MainDialog::PreviewDialogShowLevel(const LDBMultiChannel<LdB<signed char> >* level) {
    if (level) PreviewDialog().ShowLevel(*level);
}

void MainDialog::PreviewDialogIdle() { PreviewDialog().PlaybackEnded(); }

void MainDialog::PreviewDialogTip(const char* text) { PreviewDialog().ShowRecordTip(text); }

void MainDialog::RunPreviewDialog(bool record) {
    VPreviewDlg& dialog = PreviewDialog();
    dialog.bRecordMode = record;
    dialog.Open(hWnd);
    dialog.bRecordMode = false;
}

bool MainDialog::RunNoiseGateDialog() { return VRunNoiseGateDialog(*this); }

bool MainDialog::RunSettingsSheet(unsigned long page) { return OpenSettingsDialog(GetHandle(), page, data); }
