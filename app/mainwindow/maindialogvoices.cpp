// The voice and category commands of the main dialog, and the dialog as the host they run in.
#include "maindialog.h"

#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dialogs/lpanels.h>

#include <cstring>

#include "maindialogbars.h"
#include <llib/ui/dialogs/lembeddedwindow.h>

#include "effectchainglue.h"
#include "voicepanel.h"

// These commands hold no logic of their own. voiceCommands does the work and comes back to this
// dialog through the host methods below when it needs a prompt, a file panel, the engine or a
// window.
void MainDialog::CmSaveFile() { voiceCommands.SaveFile(); }
void MainDialog::CmVoiceNew() { voiceCommands.VoiceNew(); }
void MainDialog::CmSaveAsNew() { voiceCommands.SaveAsNew(); }
void MainDialog::CmVoiceRename() { voiceCommands.VoiceRename(); }
void MainDialog::CmVoiceEdit() { voiceCommands.VoiceEdit(); }
void MainDialog::CmVoiceDelete() { voiceCommands.VoiceDelete(); }
void MainDialog::CmExportVoice() { voiceCommands.ExportVoice(); }
void MainDialog::CmImportVoice() { voiceCommands.ImportVoice(); }
void MainDialog::CmCategoryNew() { voiceCommands.CategoryNew(); }
void MainDialog::CmCategoryRename() { voiceCommands.CategoryRename(); }
void MainDialog::CmCategoryDelete() { voiceCommands.CategoryDelete(); }

// ---- The host.

bool MainDialog::PromptName(char* text, const char* caption, const char* label, const char* helpTopic)
{
    return BarsPromptName(*this, text, caption, label, helpTopic);
}

void MainDialog::Alert(const char* text, const char* title) { BarsAlert(*this, text, title); }

// The flag picks the kind of alert, not only its look: a warning runs as a yes/no question, the
// rest as OK/Cancel. Both take the caller's button texts.
bool MainDialog::Ask(const char* text, const char* title, const char* yes, const char* no, bool warning)
{
    return warning ? LAlertWithButtonText::DisplayYesNoWarning(GetHandle(), text, title, yes, no)
                   : LAlertWithButtonText::DisplayOkCancel(GetHandle(), text, title, yes, no);
}

// Without a panel window the category is left untouched, so the caller must pass one that already
// means "none". PanelsCategoryRowSelected does so with a fresh VCategory and then tests its path.
void MainDialog::GetSelectedCategory(VCategory* category)
{
    if (pVoicePanel && pVoicePanel->GetHandle()) pVoicePanel->GetSelectedCategory(category);
}

// Only the pointer is handed over, so the voice must stay alive while the engine uses it. Nothing
// is stopped or restarted here; that is left to the two calls below.
void MainDialog::EngineSetVoice(VVoice* voice) { engine.pCurrentVoice = voice; }

void MainDialog::EngineStop() { engine.Stop(); }

void MainDialog::EngineRestart() { RestartEngine(); }

void MainDialog::VoiceListChanged(VVoice* voice) { EvVoiceListChanged(voice); }

bool MainDialog::IsEffectChainWindowOpen() { return VEffectChainWindowIsOpen(); }

void MainDialog::OpenEffectChainWindow(VVoice* voice) { OpenVoiceInEffectWindow(voice); }

// Unlike OpenEffectChainWindow, this never opens the window. When it is closed nothing happens, a
// null voice closes it, and the voice it already shows is left alone.
void MainDialog::EffectChainWindowShowVoice(VVoice* voice) { EffectWindowFollow(voice); }

void MainDialog::EffectChainWindowClose() { EffectWindowClose(); }

void MainDialog::BubbleTipOnVoiceTree(const char* text) { BubbleTipRunOnVoicePanel(text, nullptr); }

void MainDialog::BubbleTipOnToolBarItem(int id, const char* text, const char* heading)
{
    BarsBubbleTipOnToolBarItem(*this, id, text, heading);
}

namespace {

// The filter of voice files: one group, its name and pattern, ended by an empty text.
constexpr char kVoiceFilter[] = "Quelor Voices (*.quelor)\0*.quelor\0";

}  // namespace

namespace {

// The user's Documents folder (the desktop's settings name it), made when it is named but missing:
// the panel would otherwise start in the process's working folder.
void DocumentsFolder(char (&folder)[kLFilePathSize])
{
    LFile::GetUserDocumentsFolder(folder);
    // The first test keeps an empty name, when no folder was found, from being passed on for
    // creation.
    if (folder[0] && !LFile::TestFolderExists(folder)) LFile::CreateFolderTree(folder);
}

}  // namespace

// The folder is looked up anew for each panel, so a Documents folder removed since the last import
// is made again before the panel opens in it. Export does the same.
bool MainDialog::BrowseImportVoice(LFilePath& path)
{
    char folder[kLFilePathSize];
    DocumentsFolder(folder);
    return LFilePanels::BrowseReadFilePath(GetHandle(), path, "Import Voice", folder, kVoiceFilter, ".quelor", nullptr,
                                           nullptr, nullptr);
}

bool MainDialog::BrowseExportVoice(LFilePath& path)
{
    char folder[kLFilePathSize];
    DocumentsFolder(folder);
    return LFilePanels::BrowseSaveFilePathOverwrite(GetHandle(), path, "Export Voice", folder, kVoiceFilter, ".quelor");
}
