// The backup dialog, "Backup Audio": where the selected recordings go (a disc burnt by the disc
// burner program, or a local or network folder) and in which format (the file unchanged, MP3 at a
// constant bit rate, CD-quality WAV or GSM 6.10 WAV). Its choices are stored in the settings
// section "Backup", which the backup job reads.
#pragma once

#include <llib/ui/dialogs/ldialog.h>

#include <functional>
#include <string>

class LAudioFileBackup : public LDialog {
public:
    enum : int {
        kIdGroupWhere = 102,
        kIdDisc = 104,
        kIdFolderRadio = 105,
        kIdFolder = 109,
        kIdBrowse = 110,
        kIdGroupFormat = 111,
        kIdFormatLabel = 114,
        kIdFormat = 115,
        kIdRestore = 116,
    };

    void InitDialog() override;
    void Command(int id, int notifyCode) override;
    void EnableControls() override;
    bool CmOk() override;

    // What a person would answer, when set (tests): the overwrite warning (true: "Backup", and
    // `dontShowAgain` the check box) and the folder chooser ("" for Cancel).
    std::function<bool(bool& dontShowAgain)> answerOverwrite;
    std::function<std::string(const std::string& start)> chooseFolder;
    std::string lastError;  // the last refusal (shown in an error box unless answered by the hooks)
};

// Runs the dialog modally over the view's window; true when the user confirmed and the settings
// were stored.
bool LOpenAudioFileBackup(NSViewHandle parent);
// The same with a dialog object the caller prepared (its answer hooks).
bool LOpenAudioFileBackup(NSViewHandle parent, LAudioFileBackup& dialog);
