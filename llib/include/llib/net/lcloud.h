// The cloud storage interface the application programs against: one service object per upload run,
// synchronous operations that report through the caller's process interface (0 done, 1 stopped,
// 2 failed), and the listing entries the dialogs show.
#pragma once

#include <llib/core/llist.h>
#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>

#include <cstdint>

enum LCloudServiceNameType : int32_t {
    LCloudServiceDropbox = 1,
    LCloudServiceGoogleDrive = 3,
};

// What a sign-in asks for: 0 the application's own files, 1 read-only everything, 2 full access.
enum LCloudAuthScope : int {
    LCloudAuthScopeAppFiles = 0,
    LCloudAuthScopeReadOnly = 1,
    LCloudAuthScopeFull = 2,
};

struct LCloudAuthResult {
    // 0 authorised (also when the check did not reach the service), 1 the service answered with an
    // error other than a refusal of the token, 2 not authorised.
    int32_t status = 0;
};

// One file or folder of a listing. Serials come from a process-wide counter starting at 1, so the
// dialogs can use them as item data.
class LCloudFile {
public:
    LCloudFile* next = nullptr;
    char name[260] = {};
    char path[260] = {};
    bool folder = false;
    uint64_t size = 0;
    char id[260] = {};
    int32_t serial = 0;

    static int32_t uNextID;

    LCloudFile(const char* name, const char* path, bool folder, uint64_t size, const char* id);
    // Display order: folders before files, then the path byte by byte.
    int ListOrderCompare(const LCloudFile& other) const;
};

class LCloudShareMember {
public:
    LCloudShareMember* next = nullptr;
    char email[260] = {};
    int32_t accessLevel = 0;  // 0 owner or other role, 1 editor, 2 viewer
};

class LCloud {
public:
    explicit LCloud(LCloudServiceNameType type) : iType(type) {}
    virtual ~LCloud() = default;
    LCloud(const LCloud&) = delete;
    LCloud& operator=(const LCloud&) = delete;

    virtual LProcessResult TestAuthorizationStatus(LProcessInterface& pi, LCloudAuthResult& result,
                                                   LCloudAuthScope scope) = 0;
    virtual LProcessResult AuthorizeApplication(LProcessInterface& pi, LCloudAuthScope scope) = 0;
    virtual void DeAuthorizeApplication() = 0;
    virtual LProcessResult UploadFile(LProcessInterface& pi, const char* remote, const char* local, char* link,
                                      bool overwrite, char* revision) = 0;
    virtual LProcessResult DownloadFile(LProcessInterface& pi, const char* remote, const char* local, unsigned flags,
                                        const char* revision) = 0;
    virtual LProcessResult Delete(LProcessInterface& pi, const char* remote, unsigned flags) = 0;
    virtual LProcessResult TestFileExists(LProcessInterface& pi, const char* remote) = 0;
    virtual LProcessResult TestFolderExists(LProcessInterface& pi, const char* remote);
    virtual LProcessResult CreateSharingLink(LProcessInterface& pi, const char* remote, char* link);
    virtual bool IsSharingLinkSupported() const { return false; }
    virtual LProcessResult GetFileList(LProcessInterface& pi, const char* folder, LList<LCloudFile>& entries) = 0;
    virtual LProcessResult GetFileList(LProcessInterface& pi, const char* folder, LList<LCloudFile>& entries,
                                       const char* key, const char* value);
    virtual LProcessResult GetSharedFileList(LProcessInterface& pi, LList<LCloudFile>& entries);
    virtual LProcessResult GetSharedFileList(LProcessInterface& pi, LList<LCloudFile>& entries, const char* key,
                                             const char* value);
    virtual LProcessResult CopyFile(LProcessInterface& pi, const char* from, const char* to);
    virtual LProcessResult MoveFile(LProcessInterface& pi, const char* from, const char* to);
    virtual LProcessResult MoveFolder(LProcessInterface& pi, const char* from, const char* to);
    virtual LProcessResult CreateFolder(LProcessInterface& pi, const char* path);
    virtual LProcessResult ShareFolder(LProcessInterface& pi, const char* folder, const char* email,
                                       const char* message, bool readOnly);
    virtual LProcessResult UnshareFolder(LProcessInterface& pi, const char* folder, const char* email);
    virtual LProcessResult MountSharedFolder(LProcessInterface& pi, LCloudFile& entry, const char* target);
    virtual LProcessResult GetSharedFolderMembers(LProcessInterface& pi, const char* folder,
                                                  LList<LCloudShareMember>& members);
    virtual LProcessResult AddProperty(LProcessInterface& pi, LCloudFile& entry, const char* key, const char* value);
    virtual LProcessResult AddFileProperty(LProcessInterface& pi, const char* path, const char* key,
                                           const char* value);
    virtual LProcessResult AddFolderProperty(LProcessInterface& pi, const char* path, const char* key,
                                             const char* value);
    virtual LProcessResult CreateShortcut(LProcessInterface& pi, LCloudFile& entry, const char* target);
    virtual LProcessResult CreateFileShortcut(LProcessInterface& pi, const char* path, const char* target);
    virtual LProcessResult CreateFolderShortcut(LProcessInterface& pi, const char* path, const char* target);

    LCloudServiceNameType GetServiceType() const { return iType; }
    const char* GetLastErrorSummary() const { return iLastError.c_str(); }

protected:
    LStringLongTemplate<char> iLastError;

private:
    LCloudServiceNameType iType;
};

// How a sign-in shows the provider's page; the default opens the user's browser. Tests put a hook
// here that follows the page's redirect the way a browser would.
extern void (*LCloudOpenBrowser)(const char* url);
