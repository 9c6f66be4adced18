// The Dropbox client (HTTP API version 2): browser sign-in through the "tolvik.quelor:" scheme,
// the stored token, file transfer (one request, or an upload session above 150 MiB), listing and
// file operations, and shared folders. Remote-procedure calls go to the API host with a JSON body;
// transfers go to the content host with the JSON argument in a header.
//
// The hosts and the client id are user settings in the section "DropboxV2" ("AuthHost", "APIHost",
// "ContentHost", "ClientId"); their defaults are the provider's. The token is kept enciphered.
#pragma once

#include <llib/data/ljson.h>
#include <llib/net/lcloud.h>

#include <string>

class LReadFileRef;

class LDropBox : public LCloud {
public:
    // One part of an upload session, and the largest file sent in a single request (150 MiB).
    static constexpr uint64_t kPartSize = 157286400;

    LDropBox() : LCloud(LCloudServiceDropbox) {}
    using LCloud::GetFileList;
    using LCloud::GetSharedFileList;

    void SetAccessTokenFromRegistry();
    const char* GetAccessToken() const { return aToken; }

    LProcessResult TestAuthorizationStatus(LProcessInterface& pi, LCloudAuthResult& result,
                                           LCloudAuthScope scope) override;
    LProcessResult AuthorizeApplication(LProcessInterface& pi, LCloudAuthScope scope) override;
    void DeAuthorizeApplication() override;
    LProcessResult GetAccountInfo(LProcessInterface& pi, LStringLongTemplate<char>& account, LCloudAuthResult* result);

    LProcessResult UploadFile(LProcessInterface& pi, const char* remote, const char* local, char* link, bool overwrite,
                              char* revision) override;
    LProcessResult UploadFileSmall(LProcessInterface& pi, const char* remote, const char* local, bool overwrite,
                                   const char* revision);
    LProcessResult UploadFileLarge(LProcessInterface& pi, const char* remote, const char* local, bool overwrite,
                                   const char* revision);
    LProcessResult DownloadFile(LProcessInterface& pi, const char* remote, const char* local, unsigned flags,
                                const char* revision) override;
    LProcessResult Delete(LProcessInterface& pi, const char* remote, unsigned flags) override;
    LProcessResult GetMetadata(LProcessInterface& pi, const char* remote, LStringLongTemplate<char>& reply);
    LProcessResult TestFileExists(LProcessInterface& pi, const char* remote) override;
    LProcessResult TestFolderExists(LProcessInterface& pi, const char* remote) override;
    LProcessResult GetFileList(LProcessInterface& pi, const char* folder, LList<LCloudFile>& entries) override;
    LProcessResult FileEntriesRead(LProcessInterface& pi, const LJSONValue& array, LList<LCloudFile>& entries);
    LProcessResult CopyFile(LProcessInterface& pi, const char* from, const char* to) override;
    LProcessResult MoveFile(LProcessInterface& pi, const char* from, const char* to) override;
    LProcessResult MoveFolder(LProcessInterface& pi, const char* from, const char* to) override;
    LProcessResult CreateFolder(LProcessInterface& pi, const char* path) override;
    LProcessResult CreateSharingLink(LProcessInterface& pi, const char* remote, char* link) override;

    // Shared folders.
    LProcessResult GetSharedFileList(LProcessInterface& pi, LList<LCloudFile>& entries) override;
    LProcessResult GetSharedFileList(LProcessInterface& pi, LList<LCloudFile>& entries, const char* key,
                                     const char* value) override;
    LProcessResult SharedFolderEntriesRead(LProcessInterface& pi, const LJSONValue& array, LList<LCloudFile>& entries);
    LProcessResult GetSharedFolderID(LProcessInterface& pi, const char* path, char* id);
    LProcessResult ShareFolder(LProcessInterface& pi, const char* path, const char* address, const char* message,
                               bool readOnly) override;
    LProcessResult ShareFolder(LProcessInterface& pi, const char* path, const char* address, char* id);
    LProcessResult AddFolderMember(LProcessInterface& pi, const char* id, const char* address, const char* message,
                                   bool readOnly);
    LProcessResult UnshareFolder(LProcessInterface& pi, const char* path, const char* address) override;
    LProcessResult MountSharedFolder(LProcessInterface& pi, LCloudFile& entry, const char* target) override;
    LProcessResult MountSharedFolder(LProcessInterface& pi, const char* id);
    LProcessResult GetSharedFolderMembers(LProcessInterface& pi, const char* path,
                                          LList<LCloudShareMember>& members) override;

    // The root "/" and the empty path give the empty text; other paths get a leading "/". 260 bytes.
    static void RemotePathSanitize(char* out, const char* path);
    // The "error_summary" of an error reply (empty when it has none); 2 for an empty reply.
    static LProcessResult GetErrorSummary(LProcessInterface& pi, const LStringLongTemplate<char>& reply,
                                          char* summary);
    // The JSON argument as a header value: JSON escaping with every byte above 0x7E written as a
    // \u escape of its character, since header values must be plain ASCII.
    static std::string HeaderSafeJSON(const std::string& json);

private:
    // One POST to the API host with a JSON body; 0 only for a 2xx status.
    LProcessResult Rpc(LProcessInterface& pi, const char* path, const std::string& json,
                       LStringLongTemplate<char>* reply);
    // One POST to the content host whose body is the next `length` bytes of the open file.
    LProcessResult PostFilePart(LProcessInterface& pi, const char* path, const std::string& headers, int fd,
                                uint64_t length, int& status, std::string& reply, unsigned sendMs,
                                unsigned receiveMs);
    // A call whose 2xx reply fails when it holds a non-empty "error_summary" (no error text).
    LProcessResult SharingCall(LProcessInterface& pi, const char* path, const std::string& json, LJSONValue& reply);
    LProcessResult SimpleCall(LProcessInterface& pi, const char* status0, const char* path, const std::string& json,
                              double requestSpan);
    std::string Url(const char* hostSetting, const char* path) const;
    std::string Bearer() const;

    char aToken[260] = {};
};
