// Google sign-in (the authorisation-code flow of an installed application, in the user's browser,
// back through the "tolvik.quelor:" scheme) with its token cache in the user settings, and the
// Google Drive client (API version 2) that addresses items by slash paths.
//
// The hosts and the client id are user settings in the section "GoogleDrive" ("AuthHost",
// "APIHost", "ClientId") whose defaults are the provider's; the tokens live enciphered in the cache
// section the caller names ("GoogleDriveAuthCache" for the Drive client).
#pragma once

#include <llib/net/lcloud.h>

#include <ctime>
#include <string>

// Seconds since 1970 as the token cache sees them; tests put a clock of their own here.
extern time_t (*LGoogleAuthNow)();

LProcessResult LGoogleAuthLogin(LProcessInterface& pi, const char* section, const char* scopes);
// `verifier` is the proof key the sign-in sent its challenge for (may be empty).
LProcessResult LGoogleAuthCodeExchange(LProcessInterface& pi, const char* code, const char* section,
                                       const char* verifier = "");
LProcessResult LGoogleAuthRefresh(LProcessInterface& pi, const char* section, const char* scopes);
void LGoogleAuthCacheScopesAdd(const char* section, const char* scopes);
bool LGoogleAuthCacheScopesDoesInclude(const char* section, const char* scopes);
// SHA-256 of data as 32 bytes (for the proof key of the sign-in).
void LGoogleAuthSHA256(const unsigned char* data, size_t len, unsigned char out[32]);

class LGoogleDrive : public LCloud {
public:
    static constexpr char kSection[] = "GoogleDriveAuthCache";
    static constexpr char kBoundary[] = "TolvikGoogleDriveBoundaryABCDEF123456";

    LGoogleDrive() : LCloud(LCloudServiceGoogleDrive) {}
    using LCloud::GetFileList;
    using LCloud::GetSharedFileList;

    LProcessResult TestAuthorizationStatus(LProcessInterface& pi, LCloudAuthResult& result,
                                           LCloudAuthScope scope) override;
    LProcessResult AuthorizeApplication(LProcessInterface& pi, LCloudAuthScope scope) override;
    void DeAuthorizeApplication() override;

    LProcessResult AccessTokenRefreshIfExpired(LProcessInterface& pi, LCloudAuthScope scope) const;
    LProcessResult AccessTokenGet(LProcessInterface& pi, LStringLongTemplate<char>& token) const;

    static LProcessResult GetFolderID(LProcessInterface& pi, const char* path, char* id, bool create);
    static LProcessResult GetFileID(LProcessInterface& pi, const char* path, char* id, char* revision);
    // The scope identifier of a scope (empty for a value outside 0 to 2).
    static std::string ScopeIdentifier(int scope);
    // The folder part and the last component of a remote path ('/' and '\' separate).
    static void SplitPath(const char* path, char* folder, char* name);
    // A text as a quoted Drive search literal: a quote or a backslash in it gets a backslash.
    static std::string QueryLiteral(const char* text);

    LProcessResult TestFileExists(LProcessInterface& pi, const char* remote) override;
    LProcessResult TestFolderExists(LProcessInterface& pi, const char* remote) override;
    LProcessResult GetFileList(LProcessInterface& pi, const char* folder, LList<LCloudFile>& list) override;
    LProcessResult GetFileList(LProcessInterface& pi, const char* folder, LList<LCloudFile>& list, const char* key,
                               const char* value) override;
    LProcessResult GetSharedFileList(LProcessInterface& pi, LList<LCloudFile>& list) override;
    LProcessResult GetSharedFileList(LProcessInterface& pi, LList<LCloudFile>& list, const char* key,
                                     const char* value) override;
    LProcessResult ListWorker(LProcessInterface& pi, const char* folder, LList<LCloudFile>& list, const char* filter,
                              bool sharedWithMe);

    LProcessResult UploadFile(LProcessInterface& pi, const char* remote, const char* local, char* link, bool overwrite,
                              char* revision) override;
    LProcessResult DownloadFile(LProcessInterface& pi, const char* remote, const char* local, unsigned flags,
                                const char* revision) override;
    LProcessResult Delete(LProcessInterface& pi, const char* remote, unsigned flags) override;
    LProcessResult CreateSharingLink(LProcessInterface& pi, const char* remote, char* link) override;
    LProcessResult CopyFile(LProcessInterface& pi, const char* from, const char* to) override;
    LProcessResult MoveFile(LProcessInterface& pi, const char* from, const char* to) override;
    LProcessResult CreateFolder(LProcessInterface& pi, const char* path) override;
    LProcessResult ShareFolder(LProcessInterface& pi, const char* path, const char* email, const char* message,
                               bool readOnly) override;
    LProcessResult GetSharedFolderMembers(LProcessInterface& pi, const char* path,
                                          LList<LCloudShareMember>& members) override;
    LProcessResult UnshareFolder(LProcessInterface& pi, const char* path, const char* email) override;
    LProcessResult GetPermissionID(LProcessInterface& pi, const char* email, char* id);
    LProcessResult MountSharedFolder(LProcessInterface& pi, LCloudFile& entry, const char* target) override;
    LProcessResult AddProperty(LProcessInterface& pi, LCloudFile& entry, const char* key, const char* value) override;
    LProcessResult AddProperty(LProcessInterface& pi, const char* id, const char* key, const char* value);
    LProcessResult AddFileProperty(LProcessInterface& pi, const char* path, const char* key,
                                   const char* value) override;
    LProcessResult AddFolderProperty(LProcessInterface& pi, const char* path, const char* key,
                                     const char* value) override;
    LProcessResult CreateShortcut(LProcessInterface& pi, LCloudFile& entry, const char* folder) override;
    LProcessResult CreateShortcut(LProcessInterface& pi, const char* title, const char* targetId, const char* folder);
    LProcessResult CreateFileShortcut(LProcessInterface& pi, const char* path, const char* folder) override;
    LProcessResult CreateFolderShortcut(LProcessInterface& pi, const char* path, const char* folder) override;
};
