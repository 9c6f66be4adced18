// The cloud storage base: listing entries, their display order, and the operations a service may
// lack, which fail without doing anything.
#include <llib/net/lcloud.h>
#include <llib/system/lmacsystem.h>

#include <cstring>

// Serials start at 1, which leaves 0 free to mean "no entry"; the cloud explorer relies on this
// when it remembers the selection of a closed window.
int32_t LCloudFile::uNextID = 1;

// A replaceable hook: assigning another function with this signature redirects the opening of
// pages without touching the callers.
void (*LCloudOpenBrowser)(const char* url) = LOpenWebPage;

namespace {
// Copies at most 259 bytes and then the terminator, so out must hold 260. A null text gives an
// empty string, and the length test keeps memcpy from being handed that null pointer.
void CopyCut(char* out, const char* text) {
    size_t n = text ? strnlen(text, 259) : 0;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}
}  // namespace

// Each constructed entry takes the next serial, so listing the same folder again gives its files
// new serials. Code that stored an old one must be given the new one.
LCloudFile::LCloudFile(const char* n, const char* p, bool isFolder, uint64_t bytes, const char* identifier)
    : folder(isFolder), size(bytes), serial(uNextID++) {
    CopyCut(name, n);
    CopyCut(path, p);
    CopyCut(id, identifier);
}

// Negative means this entry comes first. Folders precede files whatever their paths, so folder
// "/z" sorts before file "/a"; within one kind the paths are compared byte by byte, so capitals
// come before small letters.
int LCloudFile::ListOrderCompare(const LCloudFile& other) const {
    if (folder != other.folder) return folder ? -1 : 1;
    return strcmp(path, other.path);
}

LProcessResult LCloud::TestFolderExists(LProcessInterface&, const char*) { return LProcessResultFailed; }
LProcessResult LCloud::CreateSharingLink(LProcessInterface&, const char*, char* link) {
    // The buffer is emptied so that a caller who ignores the result does not read an old link.
    if (link) link[0] = 0;
    return LProcessResultFailed;
}
// The list is left as the caller passed it; a failure does not empty it.
LProcessResult LCloud::GetFileList(LProcessInterface&, const char*, LList<LCloudFile>&, const char*, const char*) {
    return LProcessResultFailed;
}
LProcessResult LCloud::GetSharedFileList(LProcessInterface&, LList<LCloudFile>&) { return LProcessResultFailed; }
LProcessResult LCloud::GetSharedFileList(LProcessInterface&, LList<LCloudFile>&, const char*, const char*) {
    return LProcessResultFailed;
}
LProcessResult LCloud::CopyFile(LProcessInterface&, const char*, const char*) { return LProcessResultFailed; }
LProcessResult LCloud::MoveFile(LProcessInterface&, const char*, const char*) { return LProcessResultFailed; }
LProcessResult LCloud::MoveFolder(LProcessInterface&, const char*, const char*) { return LProcessResultFailed; }
LProcessResult LCloud::CreateFolder(LProcessInterface&, const char*) { return LProcessResultFailed; }
LProcessResult LCloud::ShareFolder(LProcessInterface&, const char*, const char*, const char*, bool) {
    return LProcessResultFailed;
}
LProcessResult LCloud::UnshareFolder(LProcessInterface&, const char*, const char*) { return LProcessResultFailed; }
LProcessResult LCloud::MountSharedFolder(LProcessInterface&, LCloudFile&, const char*) { return LProcessResultFailed; }
LProcessResult LCloud::GetSharedFolderMembers(LProcessInterface&, const char*, LList<LCloudShareMember>&) {
    return LProcessResultFailed;
}
LProcessResult LCloud::AddProperty(LProcessInterface&, LCloudFile&, const char*, const char*) {
    return LProcessResultFailed;
}
LProcessResult LCloud::AddFileProperty(LProcessInterface&, const char*, const char*, const char*) {
    return LProcessResultFailed;
}
LProcessResult LCloud::AddFolderProperty(LProcessInterface&, const char*, const char*, const char*) {
    return LProcessResultFailed;
}
LProcessResult LCloud::CreateShortcut(LProcessInterface&, LCloudFile&, const char*) { return LProcessResultFailed; }
LProcessResult LCloud::CreateFileShortcut(LProcessInterface&, const char*, const char*) {
    return LProcessResultFailed;
}
LProcessResult LCloud::CreateFolderShortcut(LProcessInterface&, const char*, const char*) {
    return LProcessResultFailed;
}
