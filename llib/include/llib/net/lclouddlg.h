// The cloud dialogs: the file explorer (a folder tree grown as folders are opened, the files of the
// folder opened last) and its save-as variant for uploads, which produces the remote path; and the
// upload run of the recordings browser (sign-in when needed, the dialog per recording, the upload).
// Every listing and upload runs synchronously on the main thread under a progress dialog.
#pragma once

#include <llib/core/lfile.h>
#include <llib/net/lcloud.h>
#include <llib/ui/dialogs/lresizabledialog.h>

#include <functional>
#include <string>
#include <vector>

class LCloudExplorer : public LResizableDialog {
public:
    enum : int {
        kIdFiles = 101,
        kIdFolders = 102,
        kIdLine = 2000,
        kCmFileDoubleClick = 1001,
        kCmFileSelChange = 1002,
        kCmFolderSelChange = 1004,
        kCmStartPath = 1005,
    };

    LCloudExplorer(LCloud& service, const char* caption, const char* startPath);
    ~LCloudExplorer() override;

    // Modal, centred, 100 by 25 characters (at least 85 by 25), its size kept under the settings name.
    virtual bool Open(NSViewHandle parent, const char* settingsName);
    // The entry of the list's current row; null when none.
    LCloudFile* SelectedFileGet();

    void InitDialog() override;
    void EvWindowReady() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    bool LayoutControls(int width, int height) override;
    using LResizableDialog::LayoutControls;

    const char* GetCurrentFolder() const { return currentFolder.c_str(); }
    // The path of a tree item: the texts below "/" joined with "/", with "/" in front.
    std::string FolderPathOf(NSTreeNode* item) const;
    NSTreeNode* FindChild(NSTreeNode* parent, const char* text) const;

    // Runs once the start path has been opened (tests drive the dialog from here).
    std::function<void(LCloudExplorer&)> onReady;

protected:
    virtual void CmFileListDoubleClick();
    virtual void CmFolderListSelChange();
    virtual void FileListFlagsSet(LListFlags& flags);
    // Lays out the tree and the list in the rectangle (pixels).
    void LayoutBrowser(int x, int y, int w, int h);

    void CmStartPathApply();
    void UpdateList(const char* path);
    void FillListView();
    LCloudFile* EntryOfSerial(unsigned long serial);

    LCloud& service;
    LList<LCloudFile> entries;
    std::string currentFolder;  // whole: a folder cut short is another folder
    const char* caption;
    char startPath[260] = {};
    bool opening = false;
    LProcessInterface* startProgress = nullptr;
    double startDepth = 0;
    double startCount = 0;
    char settingsName[260] = {};
    bool started = false;   // the start path is being or has been applied
    bool filling = false;   // a listing is being shown
    unsigned long closedSerial = 0;  // the list's current row when the window went
    LMacWindowControls::LToolTip tip;
};

class LCloudExplorerUpload : public LCloudExplorer {
public:
    enum : int {
        kIdFormat = 201,
        kIdName = 202,
        kIdNameLabel = 203,
        kIdFormatLabel = 204,
        kCmFormatChange = 1003,
    };
    using LCloudExplorer::LCloudExplorer;

    const char* const* formats = nullptr;  // extensions with their dot, null-terminated
    char* output = nullptr;                // 260 bytes, the remote path on OK
    const char* name = nullptr;            // the proposed file name, or null

    void InitDialog() override;
    bool CmOk() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    bool LayoutControls(int width, int height) override;
    using LResizableDialog::LayoutControls;

    bool ParseFileName(LFilePath& name);
    bool FormatIsValid(const char* extension) const;
    void CmFileListClick();
    void CmFileTypeChange();

    // Shows the refusal of an empty or unusable name; tests replace it.
    std::function<void(const char* headline, const char* text)> onAlert;

protected:
    void CmFileListDoubleClick() override;
};

// What the upload run of the recordings browser reports and lets tests replace.
struct LCloudUploadRunHooks {
    // Runs in each upload dialog once it is ready.
    std::function<void(LCloudExplorerUpload&)> dialogReady;
    // A critical alert (headline, text); the default shows it over the parent.
    std::function<void(const char*, const char*)> alert;
};

// Hooks that every run given no hooks of its own uses (tests drive the browser's runs with these).
extern LCloudUploadRunHooks* gLCloudUploadRunHooks;

// The display name of a service: "Dropbox" or "Google Drive".
const char* LCloudServiceDisplayName(const LCloud& service);

// Checks the authorisation (signing in when the service refuses), then for each recording asks for
// the remote name in the upload dialog and uploads it, replacing a file of that name. Answers the
// text for the browser's information bar ("Upload completed" after the last successful upload),
// empty when nothing is to be said.
std::string LCloudUploadRun(NSViewHandle parent, LCloud& service, const std::vector<std::string>& paths,
                            const LCloudUploadRunHooks& hooks = {});
