// The user's standard folders, the program's own data folders and its bundled resources.
//
// Linux layout: the application data folder is $XDG_DATA_HOME (default ~/.local/share), the caches
// folder $XDG_CACHE_HOME (default ~/.cache), the documents, desktop, downloads, music, videos and
// pictures folders come from the XDG user directories ($XDG_CONFIG_HOME/user-dirs.dirs). The program keeps its data in
// $XDG_DATA_HOME/Quelor and its temporary files in $XDG_CACHE_HOME/quelor, both private (0700).
#include <llib/core/lfile.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Finds the user's folders and the program's resource folder and copies them into caller-supplied
// buffers. GetUserSpecialFolder asks SystemFolder for a configured location and, when that is
// empty, builds and creates a default below the home folder. The program's data, shared and
// temporary folders are stacked on that result, each step creating its own level before the next
// is added. Resources are found separately, starting from the running executable. Results are not
// cached, so each call looks at the environment and file system again.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPublicFolderMode = 0755;  // the umask still applies

// Cuts text that does not fit instead of refusing it: size 5 turns "abcdefg" into "abcd". The cut
// goes by bytes and may split a UTF-8 character. With size 0 nothing is written, not even a
// terminator.
void CopyCut(char* out, size_t size, const std::string& text) {
    if (size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Creates a folder and its missing parents; new parents get the same mode.
void MakeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) return;
    struct stat st;
    // Whatever already exists ends the recursion, so existing folders keep their mode.
    if (stat(path.c_str(), &st) == 0) return;
    size_t slash = path.find_last_of('/');
    // The parent is made first because mkdir creates one level only. The slash > 0 test stops the
    // recursion at the root.
    if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash), mode);
    // The result is not reported; callers that need to know test the folder afterwards.
    mkdir(path.c_str(), mode);
}

bool GetPasswdEntry(std::string* home, std::string* name) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry;
    passwd* found = nullptr;
    for (;;) {
        int r = getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles, for example from 16384 bytes,
        // until it has reached 1 MiB; then the lookup fails.
        if (r == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // getpwuid_r returns 0 with a null result when the user has no entry, so both must be
        // tested.
        if (r != 0 || !found) return false;
        break;
    }
    // The entry's strings point into buf, so they are copied before it goes away. Either output
    // may be null when the caller does not want it.
    if (home) *home = found->pw_dir ? found->pw_dir : "";
    if (name) *name = found->pw_name ? found->pw_name : "";
    return true;
}

// HOME wins over the password database, so a user can redirect it. Empty when neither gives a
// folder.
std::string HomeFolder() {
    const char* env = getenv("HOME");
    if (env && env[0]) return env;
    std::string home;
    GetPasswdEntry(&home, nullptr);
    return home;
}

// An XDG base folder from the environment; only absolute values count.
std::string XdgBase(const char* variable) {
    const char* env = getenv(variable);
    if (env && env[0] == '/') return env;
    return std::string();
}

// The folder that $XDG_CONFIG_HOME/user-dirs.dirs names under `key` ("XDG_MUSIC_DIR"); empty when
// the file does not name one (or names the home folder itself, which means "not set").
std::string UserDirectory(const char* key) {
    std::string home = HomeFolder();
    std::string config = XdgBase("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    std::string prefix = std::string(key) + "=\"";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        // The key must be the first thing after the indentation, directly followed by =" with no
        // spaces; comment lines therefore drop out here.
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
        std::string raw = line.substr(start + prefix.size());
        std::string value;
        bool closed = false;
        for (size_t i = 0; i < raw.size(); ++i) {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // value.
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                value += raw[++i];
            } else if (raw[i] == '"') {
                closed = true;
                break;
            } else {
                value += raw[i];
            }
        }
        if (!closed) continue;
        // With home "/home/u", the value "$HOME/Music" becomes "/home/u/Music". Just "$HOME" or
        // "$HOME/" ends the search with an empty result, and the caller uses its default.
        if (value.compare(0, 5, "$HOME") == 0) {
            std::string rest = value.substr(5);
            if (rest.empty() || rest == "/") return std::string();
            // Something like "$HOMEDIR/x" names a different variable, which is not expanded, so
            // the line is skipped.
            if (rest[0] != '/') continue;
            value = home + rest;
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        return value;
    }
    return std::string();
}

// An empty result is the signal for GetUserSpecialFolder to use its default below the home folder;
// kinds without a case here always take that way.
std::string SystemFolder(unsigned int kind) {
    switch (kind) {
        case kLFolderCaches: return XdgBase("XDG_CACHE_HOME");
        case kLFolderApplicationSupport: return XdgBase("XDG_DATA_HOME");
        case kLFolderDocuments: return UserDirectory("XDG_DOCUMENTS_DIR");
        case kLFolderDesktop: return UserDirectory("XDG_DESKTOP_DIR");
        case kLFolderDownloads: return UserDirectory("XDG_DOWNLOAD_DIR");
        case kLFolderMusic: return UserDirectory("XDG_MUSIC_DIR");
        case kLFolderMovies: return UserDirectory("XDG_VIDEOS_DIR");
        case kLFolderPictures: return UserDirectory("XDG_PICTURES_DIR");
        default: return std::string();
    }
}

// Joins a folder and a name into a path of at most 4095 bytes.
std::string Join(const char* folder, const char* name) {
    // _MakeFilePath leaves an overlong path empty, so Join then returns an empty string, for which
    // MakeFolders does nothing.
    char out[kLFilePathSize];
    LFile::_MakeFilePath(out, folder, name, "");
    return out;
}

// The program's folder below a base folder, created private when missing.
void PrivateSubFolder(LFilePath& path, const char* base, const char* name) {
    std::string folder = Join(base, name);
    MakeFolders(folder, kPrivateFolderMode);
    CopyCut(path, kLFilePathSize, folder);
}

}  // namespace

void LGetUserHomeFolder(char* path, unsigned long size) { CopyCut(path, size, HomeFolder()); }

void LGetUserName(char* name, unsigned long size) {
    std::string user;
    GetPasswdEntry(nullptr, &user);
    CopyCut(name, size, user);
}

void GetUserSpecialFolder(LFilePath& path, unsigned int kind, const char* subPath) {
    std::string found = SystemFolder(kind);
    if (!found.empty()) {
        // A configured folder is returned as it is, without being created or checked; only the
        // default below is created.
        CopyCut(path, kLFilePathSize, found);
        return;
    }
    std::string folder = Join(HomeFolder().c_str(), subPath ? subPath : "");
    // Caches and application data are made private; folders such as Documents or Music get the
    // ordinary mode.
    bool privateKind = kind == kLFolderCaches || kind == kLFolderApplicationSupport;
    MakeFolders(folder, privateKind ? kPrivateFolderMode : kPublicFolderMode);
    CopyCut(path, kLFilePathSize, folder);
}

void LFile::GetUserDataFolder(LFilePath& path) { GetUserSpecialFolder(path, kLFolderApplicationSupport, ".local/share"); }

void LFile::GetUserDataFolderApp(LFilePath& path) {
    char base[kLFilePathSize];
    // The base comes first because GetUserSpecialFolder may have to create it. By default the
    // result is "/home/u/.local/share/Quelor" for the home folder "/home/u".
    GetUserDataFolder(base);
    PrivateSubFolder(path, base, "Quelor");
}

bool LFile::GetUserDataFolderAppSubFolder(const char* name, LFilePath& path) {
    char base[kLFilePathSize];
    GetUserDataFolderApp(base);
    PrivateSubFolder(path, base, name ? name : "");
    // Folder creation reports nothing, so this test is what tells the caller about a failure.
    return TestFolderExists(path);
}

void LFile::GetSharedDataFolderApp(LFilePath& path) { GetUserDataFolderAppSubFolder("Shared", path); }

bool LFile::GetSharedDataFolderAppSubFolder(const char* name, LFilePath& path) {
    char base[kLFilePathSize];
    GetSharedDataFolderApp(base);
    std::string folder = Join(base, name ? name : "");
    CopyCut(path, kLFilePathSize, folder);
    // Permissions are set only on a folder missing until now; those of an existing folder are left
    // alone.
    if (!TestFolderExists(path)) {
        MakeFolders(folder, kPrivateFolderMode);
        SetFolderSecurityAllAccess(path);
    }
    return TestFolderExists(path);
}

bool LFile::GetTempFolder(LFilePath& path) {
    char base[kLFilePathSize];
    GetUserSpecialFolder(base, kLFolderCaches, ".cache");
    PrivateSubFolder(path, base, "quelor");
    return TestFolderExists(path);
}

void LFile::GetUserDocumentsFolder(LFilePath& path) { GetUserSpecialFolder(path, kLFolderDocuments, "Documents"); }
void LFile::GetUserMusicFolder(LFilePath& path) { GetUserSpecialFolder(path, kLFolderMusic, "Music"); }
void LFile::GetUserDownloadFolder(LFilePath& path) { GetUserSpecialFolder(path, kLFolderDownloads, "Downloads"); }
void LFile::GetUserDesktopFolder(LFilePath& path) { GetUserSpecialFolder(path, kLFolderDesktop, "Desktop"); }
// SystemFolder has no case for this kind, so the result is always "Applications" below the home
// folder.
void LFile::GetUserApplicationsFolder(LFilePath& path) {
    GetUserSpecialFolder(path, kLFolderApplications, "Applications");
}

// ---------------------------------------------------------------------------------------------------
// Bundled resources

namespace {

std::string ExecutableFolder() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return std::string();
    // readlink does not terminate its result, so the string is built from the returned length.
    std::string exe(buf.data(), static_cast<size_t>(n));
    size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For a program inside a CMake build tree: the source tree that the build was configured from.
std::string SourceTreeOfBuild(std::string folder) {
    // Goes up one level per round: "/a/b", then "/a", then the empty string, which ends the loop.
    while (!folder.empty()) {
        std::ifstream cache(folder + "/CMakeCache.txt");
        if (cache) {
            std::string line;
            const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            while (std::getline(cache, line))
                if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
            // The nearest cache file decides: if it lacks the key, folders further up are not
            // tried.
            return std::string();
        }
        size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos) break;
        folder = folder.substr(0, slash);
    }
    return std::string();
}

std::string BundleFolder() {
    std::string exe = ExecutableFolder();
    if (exe.empty()) return std::string();
    // For a program in "/usr/bin" this is "/usr/bin/../share/quelor", which realpath turns into
    // "/usr/share/quelor". An installed folder wins over a build tree.
    std::string installed = exe + "/../share/quelor";
    if (IsFolder(installed)) {
        char* real = realpath(installed.c_str(), nullptr);
        if (real) {
            std::string r = real;
            // realpath allocated this buffer with malloc because it was given a null one, so it
            // must be freed here, after the copy.
            free(real);
            return r;
        }
        return installed;
    }
    std::string source = SourceTreeOfBuild(exe);
    if (!source.empty()) return source + "/data";
    return std::string();
}

}  // namespace

void LGetBundleFolder(char* path, unsigned long size) { CopyCut(path, size, BundleFolder()); }

void LFile::GetHelpFolder(LFilePath& path) {
    std::string bundle = BundleFolder();
    // An empty bundle path stays empty; appending to it would give "/help" at the root of the file
    // system.
    CopyCut(path, kLFilePathSize, bundle.empty() ? bundle : bundle + "/help");
}
