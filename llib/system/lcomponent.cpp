#include <llib/system/lcomponent.h>

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <llib/core/lfile.h>
#include <llib/core/llock.h>
#include <llib/data/lsettings.h>
#include <platform/avnames.h>
#include <platform/spawn.h>

namespace {

// The installed libraries that stand for the well-known components.
// FFmpeg: the generation the build found (<platform/avnames.h>).
const char* const kFFmpegLibraries[] = {QUELOR_AVCODEC_SONAME, QUELOR_AVFORMAT_SONAME, QUELOR_AVUTIL_SONAME,
                                        QUELOR_SWRESAMPLE_SONAME, QUELOR_SWSCALE_SONAME};
constexpr const char* kZlibLibrary = "libz.so.1";
constexpr const char* kLameLibrary = "libmp3lame.so.0";
constexpr const char* kUnzip = "/usr/bin/unzip";

// The version server; asked over https only.
constexpr const char* kVersionHost = "www.tolviksoftware.com";

bool StartsWithNoCase(const char* text, const char* prefix)
{
    return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// A path that does not fit is refused (left empty, false), never cut: a cut path names another file.
bool CopyPath(LFilePath& out, const char* text)
{
    if (snprintf(out, kLFilePathSize, "%s", text ? text : "") < int(kLFilePathSize)) return true;
    out[0] = 0;
    return false;
}

bool JoinPath(LFilePath& out, const char* folder, const char* name)
{
    if (snprintf(out, kLFilePathSize, "%s/%s", folder, name) < int(kLFilePathSize)) return true;
    out[0] = 0;
    return false;
}

bool IsFolder(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

// The package that provides a missing component, for the message.
const char* PackageOf(const char* name)
{
    if (StartsWithNoCase(name, "zlib")) return "zlib1g";
    if (StartsWithNoCase(name, "ffmpeg")) return QUELOR_FFMPEG_PACKAGES;
    if (StartsWithNoCase(name, "mp3el")) return "libmp3lame0";
    if (StartsWithNoCase(name, "infozip")) return "unzip";
    return nullptr;
}

}  // namespace

bool LComponentFindSharedLibrary(const char* soname, LFilePath& path)
{
    path[0] = 0;
    if (!soname || !*soname || strchr(soname, '/')) return false;
    // The dynamic linker's own search (its cache and standard folders) says which file it would bind.
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return false;
    struct link_map* map = nullptr;
    bool found = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0] == '/';
    if (found) found = CopyPath(path, map->l_name);
    dlclose(handle);
    return found;
}

bool LComponentGetFolder(LFilePath& path)
{
    char data[kLFilePathSize];
    LFile::GetUserDataFolder(data);
    if (!JoinPath(path, data, "Tolvik Software/Components")) return false;
    if (!LFile::TestFolderExists(path)) {
        mode_t old = umask(077);
        LFile::CreateFolderTree(path);
        umask(old);
    }
    return LFile::TestFolderExists(path);
}

void LComponentGetBundlesComponentsFolder(LFilePath& path)
{
    char bundle[kLFilePathSize];
    LGetBundleFolder(bundle, sizeof bundle);
    JoinPath(path, bundle, "resources/components");
}

bool LComponentIsComponentInstalled(const char* name, LFilePath& path)
{
    path[0] = 0;
    if (!name || !*name) return false;

    if (StartsWithNoCase(name, "infozip")) {
        CopyPath(path, kUnzip);
        return access(kUnzip, X_OK) == 0;
    }
    if (StartsWithNoCase(name, "zlib")) return LComponentFindSharedLibrary(kZlibLibrary, path);
    if (StartsWithNoCase(name, "ffmpeg")) {
        // Every library must be there; the path returned is libavcodec's.
        char found[kLFilePathSize];
        for (const char* library : kFFmpegLibraries) {
            if (!LComponentFindSharedLibrary(library, found)) {
                CopyPath(path, library);
                return false;
            }
            if (library == kFFmpegLibraries[0]) CopyPath(path, found);
        }
        return true;
    }
    if (strcasecmp(name, "mp3el5x64") == 0) return LComponentFindSharedLibrary(kLameLibrary, path);

    // Any other component is a plain file in the components folder. A component name never walks
    // out of the folder.
    char folder[kLFilePathSize];
    if (!LComponentGetFolder(folder)) {
        CopyPath(path, folder);
        return false;
    }
    if (strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        CopyPath(path, folder);
        return false;
    }
    if (!JoinPath(path, folder, name) || !Exists(path)) return false;
    // Folder kinds of the other platform's packaging carry no library this system can load.
    return !IsFolder(path);
}

bool LComponentGetPath(const char* name, LFilePath& path)
{
    return LComponentIsComponentInstalled(name, path);
}

bool LComponentGetPathDownload(LProcessInterface& work, const char* name, LFilePath& path)
{
    if (LComponentIsComponentInstalled(name, path)) return true;
    path[0] = 0;
    LProcessDownloadAndInstallComponent record{name, &path};
    return Process(work, record) == LProcessResultDone;
}

bool LComponentGetPathDownload(const char* name, LFilePath& path)
{
    LProcessInterfaceVoid work;
    return LComponentGetPathDownload(work, name, path);
}

bool LComponentGetPathDownload(const char* name, LFilePath& path, platform::ui::View*)
{
    return LComponentGetPathDownload(name, path);
}

LProcessDownloadAndInstallComponentScopedMutex::LProcessDownloadAndInstallComponentScopedMutex()
{
    auto* lock = new LSystemLockMutex("com.tolviksoftware.LProcessDownloadAndInstallComponent");
    lock->LockForever();
    pLock = lock;
}

LProcessDownloadAndInstallComponentScopedMutex::~LProcessDownloadAndInstallComponentScopedMutex()
{
    auto* lock = static_cast<LSystemLockMutex*>(pLock);
    if (lock->IsLocked()) lock->Unlock();
    delete lock;
}

LProcessResult Process(LProcessInterface& work, LProcessDownloadAndInstallComponent& record)
{
    LProcessDownloadAndInstallComponentScopedMutex lock;
    if (LComponentIsComponentInstalled(record.szName, *record.szPath)) return LProcessResultDone;
    LProcessResult result = ProcessDownloadAndInstallComponent(work, record.szName, nullptr, false);
    if (result == LProcessResultStopped) return result;
    return LComponentIsComponentInstalled(record.szName, *record.szPath) ? LProcessResultDone : LProcessResultFailed;
}

LProcessResult ProcessDownloadAndInstallComponent(LProcessInterface& work, const char* name, const char*, bool)
{
    work.SetStatus("Download install-on-demand", 0);
    work.SetStatus(name ? name : "", 1);
    char path[kLFilePathSize];
    if (LComponentIsComponentInstalled(name, path)) return LProcessResultDone;
    if (work.IsToStop()) return LProcessResultStopped;
    // Code is never fetched from a server: the component comes from the system's packages.
    const char* package = name ? PackageOf(name) : nullptr;
    if (package)
        work.SetErrorF("The component %s is not installed. Install the package %s.", name, package);
    else
        work.SetErrorF("The component %s is not installed.", name ? name : "");
    return LProcessResultFailed;
}

bool LComponentParseVersionReply(const char* body, double& version)
{
    const char* at = body ? strstr(body, "version=") : nullptr;
    if (!at) return false;
    version = atof(at + 8);
    return true;
}

LProcessResult Process(LProcessInterface& work, LProcessCheckForComponentUpdate& record)
{
    record.dVersion = 0;
    if (!record.szName || !*record.szName || strchr(record.szName, '/')) return LProcessResultFailed;
    if (work.IsToStop()) return LProcessResultStopped;
    char url[1024];
    snprintf(url, sizeof url, "https://%s/versions/components/%s_mac.txt", kVersionHost, record.szName);
    std::string body;
    if (platform::spawn::Run({"curl", "--silent", "--fail", "--proto", "=https", "--max-time", "25", "--max-filesize",
                              "2048", url},
                             &body, 2047) != 0)
        return LProcessResultFailed;
    return LComponentParseVersionReply(body.c_str(), record.dVersion) ? LProcessResultDone : LProcessResultFailed;
}

bool LComponentStoreVersion(const char* name, double version)
{
    char text[64];
    snprintf(text, sizeof text, "%.2f", version);
    return LSharedSettingSetString("ComponentVersions", name, text);
}

void LComponentSetVersionNumberInSettingsFromWebsiteHack(const char* name)
{
    LProcessInterfaceVoid work;
    LProcessCheckForComponentUpdate record;
    record.szName = name;
    if (Process(work, record) == LProcessResultDone) LComponentStoreVersion(name, record.dVersion);
}

namespace {

// Owner read/write/execute added, write taken from group and others, recursively; links are left.
void TightenAndMakeExecutable(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0 || S_ISLNK(st.st_mode)) return;
    mode_t mode = (st.st_mode & 07777 & ~mode_t(022)) | 0700;
    if (mode != (st.st_mode & 07777)) chmod(path, mode);
    if (!S_ISDIR(st.st_mode)) return;
    LFile::FolderIteratorAllFiles it;
    if (!it.Open(path, "*")) return;
    do {
        const char* n = it.GetFileName();
        if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
        char child[kLFilePathSize];
        it.GetFilePath(child);
        TightenAndMakeExecutable(child);
    } while (it.Next());
}

bool ValidComponentName(const char* name)
{
    return name && *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

}  // namespace

namespace {

// Builds a component out of sight and then puts it in place. The fill step writes the component
// (and whatever else it brings) into a private folder made inside the components folder; only when
// the entry named `entry` turned up there are its modes tightened and is it renamed over the
// installed one. A failure at any step removes the private folder and leaves the installed
// components, their contents and their modes as they were.
template <class Fill>
LProcessResult InstallStaged(const char* folder, const char* entry, Fill fill)
{
    char stage[kLFilePathSize];
    if (snprintf(stage, sizeof stage, "%s/.install.XXXXXX", folder) >= (int)sizeof stage) return LProcessResultFailed;
    if (!mkdtemp(stage)) return LProcessResultFailed;  // 0700: nobody else sees a half-built component
    char built[kLFilePathSize], target[kLFilePathSize], old[kLFilePathSize];
    struct stat st;
    bool ok = JoinPath(built, stage, entry) && JoinPath(target, folder, entry) && JoinPath(old, stage, ".replaced") &&
              fill(stage, built) && lstat(built, &st) == 0 && !S_ISLNK(st.st_mode);
    if (ok) {
        TightenAndMakeExecutable(built);
        if (S_ISDIR(st.st_mode)) {
            char inner[kLFilePathSize];
            JoinPath(inner, built, "InstallComponent.app");
            if (IsFolder(inner)) LFile::DeleteFolderTree(inner);
        }
        // A folder cannot be renamed over a folder that has entries: the installed one steps aside
        // into the private folder first and comes back if the new one cannot take its place.
        bool movedAside = Exists(target) && rename(target, old) == 0;
        ok = rename(built, target) == 0;
        if (!ok && movedAside) rename(old, target);
    }
    LFile::DeleteFolderTree(stage);
    return ok ? LProcessResultDone : LProcessResultFailed;
}

}  // namespace

LProcessResult LComponentInstallNormalComponent(const char* name, const char* file)
{
    char folder[kLFilePathSize];
    if (!ValidComponentName(name) || !LComponentGetFolder(folder)) return LProcessResultFailed;
    // Staged and tightened like a component from an archive: whatever the source's mode, nobody
    // else may change the installed file, and a failed copy leaves the installed one as it was.
    return InstallStaged(folder, name, [&](const char*, const char* built) { return LFile::CopyFile(file, built); });
}

LProcessResult LComponentInstallUnzippedComponent(const char* name, const char* source)
{
    char folder[kLFilePathSize];
    if (!ValidComponentName(name) || !LComponentGetFolder(folder)) return LProcessResultFailed;
    return InstallStaged(folder, name, [&](const char*, const char* built) {
        LFile::CopyFolderFiles(source, built);
        return LFile::TestFolderExists(built);
    });
}

LProcessResult LComponentInstallZipComponentOptionallyDeleteZipFile(const char* name, const char* zip, bool deleteZip)
{
    char folder[kLFilePathSize];
    if (!ValidComponentName(name) || !LComponentGetFolder(folder)) return LProcessResultFailed;
    const char* entry = strcmp(name, "libunrarx64") == 0 ? "libunrarx64.dylib" : name;
    return InstallStaged(folder, entry, [&](const char* stage, const char*) {
        if (!LZipFileExtractAllFiles(zip, stage)) return false;
        if (deleteZip) unlink(zip);
        return true;
    });
}

bool LFolderIsEmpty(const char* folder)
{
    LFile::FolderIterator it;
    if (!it.Open(folder, "*")) return true;
    do {
        if (it.GetFileName()[0] != '.') return false;
    } while (it.Next());
    return true;
}

void LComponentInstallBundledComponentsFromResourcesFolder()
{
    char bundle[kLFilePathSize];
    LComponentGetBundlesComponentsFolder(bundle);
    if (!LFile::TestFolderExists(bundle)) return;
    LFile::FolderIterator it;
    if (!it.Open(bundle, "*")) return;
    do {
        const char* file = it.GetFileName();
        if (file[0] == '.') continue;
        char entry[kLFilePathSize], name[kLFilePathSize], extension[kLFilePathSize], installed[kLFilePathSize];
        it.GetFilePath(entry);
        LFile::GetFileNameFromPath(name, entry);
        LFile::GetFileExtensionFromPath(extension, entry);
        if (strcmp(name, "arm64") == 0) continue;
        size_t n = strlen(name);
        if (n > 1 && (name[n - 1] == 'a' || name[n - 1] == 'i')) name[n - 1] = 0;
        if (LComponentIsComponentInstalled(name, installed)) continue;
        bool folder = it.IsFolder();
        if (folder && LFolderIsEmpty(entry)) continue;
        if (folder)
            LComponentInstallUnzippedComponent(name, entry);
        else if (strcasecmp(extension, ".zip") == 0 || strcasecmp(extension, "zip") == 0)
            LComponentInstallZipComponentOptionallyDeleteZipFile(name, entry, false);
        else
            LComponentInstallNormalComponent(name, entry);
    } while (it.Next());
}

void LComponentSetPermissionsForAllComponents()
{
    char folder[kLFilePathSize];
    if (!LComponentGetFolder(folder)) return;
    // Nothing below the folder is ever opened to other users: the owner gets full access and the
    // execute bits the component programs need.
    LFile::SetFolderSecurityAllAccess(folder);
    if (LComponentGetCountOfFilesWithNoExecutePermission(folder) > 0) TightenAndMakeExecutable(folder);
}

int LComponentGetCountOfFilesWithNoExecutePermission(const char* folder)
{
    LFile::FolderIterator it;
    if (!it.Open(folder, "*")) return 0;
    int count = 0;
    do {
        char child[kLFilePathSize];
        it.GetFilePath(child);
        struct stat st;
        if (lstat(child, &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            count += LComponentGetCountOfFilesWithNoExecutePermission(child);
        else if ((st.st_mode & 0111) != 0111)
            ++count;
    } while (it.Next());
    return count;
}

LZipFile::LZipFile(const char* zip, bool flag) : bFlag(flag)
{
    CopyPath(szZip, zip);
    LFile::GetFolderFromPath(szFolder, szZip);
}

LZipFile::~LZipFile() { Clear(); }

void LZipFile::Clear() {}

bool LZipFile::ExtractAllFiles(const char* folder)
{
    if (!szZip[0] || !folder || !*folder) return false;
    return platform::spawn::Run({kUnzip, "-o", "-qq", szZip, "-d", folder}) == 0;
}

bool LZipFileExtractAllFiles(const char* zip, const char* folder)
{
    LZipFile file(zip, false);
    return file.ExtractAllFiles(folder);
}
