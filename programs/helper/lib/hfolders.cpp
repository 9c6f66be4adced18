#include "hfolders.h"

#include "hbookmarks.h"
#include "hcrashdata.h"
#include "hpaths.h"

#include <llib/core/ldebug.h>
#include <llib/core/lfile.h>
#include <llib/core/ltextload.h>
#include <llib/data/lxml.h>
#include <llib/system/lmacsystem.h>
#include <llib/system/lrunprogram.h>

#include <platform/services.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <strings.h>

namespace {

void CopyCut(char* out, const std::string& text)
{
    size_t n = LUTF8CompleteLength(text.c_str(), text.size() < 259 ? text.size() : 259);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

std::string gSysRoot;        // "" = "/sys"
std::string gMountInfoPath;  // "" = "/proc/self/mountinfo"

std::string SysRoot() { return gSysRoot.empty() ? "/sys" : gSysRoot; }

// The next blank-separated field from `p` (advancing it); "\NNN" octal escapes decoded.
bool NextField(const char*& p, const char* end, std::string& out)
{
    while (p < end && *p == ' ')
        ++p;
    if (p >= end)
        return false;
    out.clear();
    while (p < end && *p != ' ') {
        if (*p == '\\' && end - p >= 4 && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' &&
            p[3] <= '7') {
            out += char((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
            p += 4;
        } else {
            out += *p++;
        }
    }
    return true;
}

bool HasOption(const std::string& options, const char* name)
{
    size_t start = 0;
    for (;;) {
        size_t comma = options.find(',', start);
        if (options.compare(start, comma == std::string::npos ? std::string::npos : comma - start, name) == 0)
            return true;
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
}

// One mountinfo line: id parent major:minor root mount-point options [optional...] - type source
// super-options.
bool ParseMountLine(const char* p, const char* end, LMountEntry& entry)
{
    std::string id, parent, device, root, options, field;
    if (!NextField(p, end, id) || !NextField(p, end, parent) || !NextField(p, end, device) ||
        !NextField(p, end, root) || !NextField(p, end, entry.mountPoint) || !NextField(p, end, options))
        return false;
    size_t colon = device.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= device.size() || device.size() > 21)
        return false;
    char* rest = nullptr;
    unsigned long major = std::strtoul(device.c_str(), &rest, 10);
    if (rest != device.c_str() + colon)
        return false;
    unsigned long minor = std::strtoul(device.c_str() + colon + 1, &rest, 10);
    if (*rest || major > 0xFFFFFFFFul || minor > 0xFFFFFFFFul)
        return false;
    entry.major = unsigned(major);
    entry.minor = unsigned(minor);
    do {
        if (!NextField(p, end, field))
            return false;
    } while (field != "-");
    std::string super;
    if (!NextField(p, end, entry.fsType) || !NextField(p, end, entry.source))
        return false;
    NextField(p, end, super);
    entry.readOnly = HasOption(options, "ro") || HasOption(super, "ro");
    // An escaped zero byte would cut the names short where they are used as C texts.
    for (const std::string* name : {&entry.mountPoint, &entry.fsType, &entry.source})
        if (name->find('\0') != std::string::npos)
            return false;
    return !entry.mountPoint.empty() && entry.mountPoint[0] == '/';
}

bool ReadMounts(std::vector<LMountEntry>& mounts)
{
    // The kernel's tables report no size: read to the end (at most 64 MiB).
    int fd = open(gMountInfoPath.empty() ? "/proc/self/mountinfo" : gMountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && all.size() < (64u << 20))
        all.append(buffer, size_t(n));
    close(fd);
    if (n < 0)
        return false;
    mounts = LParseMountInfo(all.data(), all.size());
    return true;
}

std::string ReadSmallFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::string();
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    std::string text(buffer, n > 0 ? size_t(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == 0))
        text.pop_back();
    return text;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The facts of one sysfs block-device folder (already resolved), following "slaves" down.
bool DeviceFacts(const std::string& folder, int depth, bool& removable, bool& external)
{
    if (depth > 8 || !IsFolder(folder))
        return false;
    // A partition's flags live on the disk that holds it.
    std::string disk = folder;
    struct stat st;
    if (stat((folder + "/partition").c_str(), &st) == 0)
        disk = folder.substr(0, folder.find_last_of('/'));
    if (ReadSmallFile(disk + "/removable") == "1")
        removable = true;
    if (disk.find("/usb") != std::string::npos || disk.find("/firewire") != std::string::npos ||
        disk.find("/ieee1394") != std::string::npos)
        external = true;
    if (DIR* dir = opendir((disk + "/slaves").c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            char* real = realpath((disk + "/slaves/" + entry->d_name).c_str(), nullptr);
            if (real) {
                DeviceFacts(real, depth + 1, removable, external);
                std::free(real);
            }
        }
        closedir(dir);
    }
    return true;
}

// The block device behind a mount: its own numbers, or for a file system that reports a private
// number (btrfs) the device node it was mounted from. False when no device is behind it.
bool MountDevice(const LMountEntry& mount, unsigned& major, unsigned& minor)
{
    if (mount.source.compare(0, 5, "/dev/") == 0) {
        struct stat st;
        if (stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            major = ::major(st.st_rdev);
            minor = ::minor(st.st_rdev);
            return true;
        }
    }
    if (mount.major == 0)
        return false;
    major = mount.major;
    minor = mount.minor;
    return true;
}

}  // namespace

std::vector<LMountEntry> LParseMountInfo(const char* text, size_t size)
{
    std::vector<LMountEntry> mounts;
    const char* p = text;
    const char* end = text + size;
    for (size_t lines = 0; p < end && lines < 65536; ++lines) {
        const char* stop = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!stop)
            stop = end;
        LMountEntry entry;
        if (ParseMountLine(p, stop, entry))
            mounts.push_back(std::move(entry));
        p = stop + 1;
    }
    return mounts;
}

const LMountEntry* LFindMountOfPath(const std::vector<LMountEntry>& mounts, const char* path)
{
    const LMountEntry* best = nullptr;
    size_t length = std::strlen(path);
    for (const LMountEntry& m : mounts) {
        const std::string& point = m.mountPoint;
        bool inside = point == "/" ||
                      (length >= point.size() && std::strncmp(path, point.c_str(), point.size()) == 0 &&
                       (path[point.size()] == '/' || path[point.size()] == 0));
        if (inside && (!best || point.size() >= best->mountPoint.size()))
            best = &m;
    }
    return best;
}

bool LGetMountOfPath(const char* path, LMountEntry& out)
{
    if (!path || !path[0])
        return false;
    char* real = realpath(path, nullptr);
    if (!real)
        return false;
    std::vector<LMountEntry> mounts;
    const LMountEntry* found = ReadMounts(mounts) ? LFindMountOfPath(mounts, real) : nullptr;
    std::free(real);
    if (!found)
        return false;
    out = *found;
    return true;
}

bool LIsNetworkFileSystemType(const char* type)
{
    static const char* const kTypes[] = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "coda", "ceph", "glusterfs", "9p", "lustre",
        "davfs", "fuse.sshfs", "sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gvfsd-fuse", "fuse.curlftpfs",
        "fuse.glusterfs", "fuse.davfs2", "fuse.smbnetfs",
    };
    for (const char* t : kTypes)
        if (type && std::strcmp(type, t) == 0)
            return true;
    return false;
}

bool LBlockDeviceFacts(unsigned major, unsigned minor, bool& removable, bool& external)
{
    removable = external = false;
    std::string link = SysRoot() + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    char* real = realpath(link.c_str(), nullptr);
    if (!real)
        return false;
    bool ok = DeviceFacts(real, 0, removable, external);
    std::free(real);
    return ok;
}

void LVolumeSetSystemRootForTesting(const char* sysfsRoot, const char* mountInfoPath)
{
    gSysRoot = sysfsRoot ? sysfsRoot : "";
    gMountInfoPath = mountInfoPath ? mountInfoPath : "";
}

bool LGetNSURLResourceValue(const char* path, const char* key, long long* value)
{
    LMountEntry mount;
    if (!key || !value || !LGetMountOfPath(path, mount))
        return false;
    bool network = LIsNetworkFileSystemType(mount.fsType.c_str());
    if (!std::strcmp(key, "NSURLVolumeIsLocalKey")) {
        *value = network ? 0 : 1;
        return true;
    }
    if (!std::strcmp(key, "NSURLVolumeIsReadOnlyKey")) {
        *value = mount.readOnly ? 1 : 0;
        return true;
    }
    bool removable = false, external = false;
    if (network)
        return false;
    unsigned major = 0, minor = 0;
    if (MountDevice(mount, major, minor) && !LBlockDeviceFacts(major, minor, removable, external) &&
        mount.source.compare(0, 5, "/dev/") == 0)
        return false;  // a device we cannot look at
    if (!std::strcmp(key, "NSURLVolumeIsRemovableKey")) {
        *value = removable ? 1 : 0;
        return true;
    }
    if (!std::strcmp(key, "NSURLVolumeIsInternalKey")) {
        *value = external ? 0 : 1;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Recent documents

bool LFileURIToPath(const char* uri, char* out)
{
    out[0] = 0;
    if (!uri || strncasecmp(uri, "file://", 7) != 0)
        return false;
    const char* p = uri + 7;
    if (strncasecmp(p, "localhost/", 10) == 0)
        p += 9;
    if (*p != '/')
        return false;  // another host's file
    size_t n = 0;
    for (; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c == '%') {
            auto hex = [](char h) {
                return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            };
            int hi = p[1] ? hex(p[1]) : -1, lo = hi >= 0 && p[2] ? hex(p[2]) : -1;
            if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
                out[0] = 0;
                return false;
            }
            c = (unsigned char)(hi * 16 + lo);
            p += 2;
        } else if (c == '?' || c == '#') {
            break;  // a query or fragment is not part of the path
        }
        if (n >= 259) {
            out[0] = 0;
            return false;
        }
        out[n++] = char(c);
    }
    out[n] = 0;
    return true;
}

std::vector<std::string> LParseRecentFilesList(const char* text)
{
    std::vector<std::string> paths;
    LXMLDocument doc;
    char error[260] = {};
    doc.LoadFromBuffer(text ? text : "", error);
    LXMLElement* root = doc.GetElement("xbel");
    if (!root)
        return paths;
    for (LXMLElement::ConstNamedElementIterator it(*root, "bookmark"); it.IsValid(); it.Next()) {
        char path[260];
        if (LFileURIToPath(it.element->GetAttribute("href", ""), path))
            paths.push_back(path);
    }
    return paths;
}

// ---------------------------------------------------------------------------------------------------
// Desktop entries

bool LParseDesktopEntry(const char* text, size_t size, LDesktopEntry& out)
{
    out = LDesktopEntry();
    if (size > (1u << 20))
        size = 1u << 20;
    const char* p = text;
    const char* end = text + size;
    bool inGroup = false, found = false;
    while (p < end) {
        const char* stop = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!stop)
            stop = end;
        std::string line(p, size_t(stop - p));
        p = stop + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            found = found || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        size_t equal = line.find('=');
        if (equal == std::string::npos)
            continue;
        std::string key = line.substr(0, equal), value = line.substr(equal + 1);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        size_t lead = value.find_first_not_of(' ');
        value = lead == std::string::npos ? std::string() : value.substr(lead);
        if (key == "Type")
            out.type = value;
        else if (key == "Name")
            out.name = value;
        else if (key == "Exec")
            out.exec = value;
        else if ((key == "Hidden" || key == "NoDisplay") && value == "true")
            out.hidden = true;
        else if (key == "Categories") {
            size_t start = 0;
            while (start < value.size() && out.categories.size() < 256) {
                size_t semi = value.find(';', start);
                std::string item = value.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
                if (!item.empty())
                    out.categories.push_back(item);
                if (semi == std::string::npos)
                    break;
                start = semi + 1;
            }
        }
    }
    return found;
}

bool LDesktopExecArguments(const std::string& exec, std::vector<std::string>& out)
{
    out.clear();
    std::string current;
    bool have = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (have)
                out.push_back(current);
            current.clear();
            have = false;
        } else if (c == '"') {
            quoted = have = true;
        } else if (c == '%') {
            if (i + 1 >= exec.size())
                return false;
            char code = exec[++i];
            if (code == '%') {
                current += '%';
                have = true;
            } else if (!std::strchr("fFuUdDnNickvm", code)) {
                return false;
            }
            // A field code stands for files or names this start does not pass: it expands to nothing.
        } else {
            current += c;
            have = true;
        }
    }
    if (quoted)
        return false;
    if (have)
        out.push_back(current);
    return !out.empty() && !out[0].empty();
}

std::vector<std::string> LDesktopApplicationFolders()
{
    std::vector<std::string> folders;
    char data[kLFilePathSize];
    LFile::GetUserDataFolder(data);
    folders.push_back(std::string(data) + "/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        std::string folder = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(folder + "/applications");
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return folders;
}

// ---------------------------------------------------------------------------------------------------
// Folders

namespace {

void HomeJoined(char* out, const char* name)
{
    char home[kLFilePathSize];
    LGetUserFolderNonSandboxed(home);
    if (!home[0]) {
        out[0] = 0;
        return;
    }
    LFilePath made;
    LFile::_MakeFilePath(made, home, name, "");
    LHelperTakePath(out, made);
}

}  // namespace

void LFileMacExtra::GetUserDownloadFolderNonSandboxed(char* out) { HomeJoined(out, "Downloads"); }
void LFileMacExtra::GetUserVideoFolderNonSandboxed(char* out) { HomeJoined(out, "Movies"); }
void LFileMacExtra::GetUserMusicFolderNonSandboxed(char* out) { HomeJoined(out, "Music"); }
void LFileMacExtra::GetUserPicturesFolderNonSandboxed(char* out) { HomeJoined(out, "Pictures"); }
void LFileMacExtra::GetUserVideoFolder(char* out) {
    LFilePath f;
    GetUserSpecialFolder(f, kLFolderMovies, "Videos");
    LHelperTakePath(out, f);
}
void LFileMacExtra::GetUserPicturesFolder(char* out) {
    LFilePath f;
    GetUserSpecialFolder(f, kLFolderPictures, "Pictures");
    LHelperTakePath(out, f);
}
void LFileMacExtra::GetUserDesktopFolder(char* out) {
    LFilePath f;
    LFile::GetUserDesktopFolder(f);
    LHelperTakePath(out, f);
}
void LFileMacExtra::GetUserLibraryFolder(char* out) {
    LFilePath f;
    LFile::GetUserDataFolder(f);
    LHelperTakePath(out, f);
}
void LFileMacExtra::GetProgramFolderApp(char* out) { LGetBundleFolder(out, 260); }
void LFileMacExtra::GetProgramExecutablePath(char* out) { LGetBundleExeFile(out, 260); }

void LFileMacExtra::GetMountedDrivesFolder(char* out)
{
    char user[kLFilePathSize];
    LGetUserName(user, sizeof user);
    for (const char* base : {"/run/media/", "/media/"}) {
        std::string folder = std::string(base) + user;
        if (user[0] && IsFolder(folder)) {
            CopyCut(out, folder);
            return;
        }
    }
    CopyCut(out, "/media");
}

void LFileMacExtra::GetNetworkSharesFolder(char* out)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && runtime[0] == '/' ? runtime : "/run/user/" + std::to_string(getuid());
    CopyCut(out, base + "/gvfs");
}

// ---------------------------------------------------------------------------------------------------
// Volumes

bool LFileMacExtra::IsNetworkPath(const char* path)
{
    long long local = 1;
    return LGetNSURLResourceValue(path, "NSURLVolumeIsLocalKey", &local) && local == 0;
}

bool LFileMacExtra::IsOnRemovableMedia(const char* path)
{
    long long value = 0;
    if (LGetNSURLResourceValue(path, "NSURLVolumeIsRemovableKey", &value) && value)
        return true;
    return IsOnExternalDrive(path);
}

bool LFileMacExtra::IsOnExternalDrive(const char* path)
{
    long long internal = 1;
    return LGetNSURLResourceValue(path, "NSURLVolumeIsInternalKey", &internal) && internal == 0;
}

int LFileMacExtra::GetNumberOfWritableDrives()
{
    std::vector<LMountEntry> mounts;
    if (!ReadMounts(mounts))
        return 0;
    std::set<std::string> sources;
    for (const LMountEntry& m : mounts)
        if (m.source.compare(0, 5, "/dev/") == 0 && !m.readOnly && !LIsNetworkFileSystemType(m.fsType.c_str()))
            sources.insert(m.source);
    return int(sources.size());
}

// ---------------------------------------------------------------------------------------------------
// Files

bool LFileMacExtra::GetFileAddedTime(long& time, const char* path)
{
    struct statx sx;
    if (!path || statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return false;
    time = long((sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec);
    return true;
}

long LFileMacExtra::GetFileAddedTime(const char* path)
{
    long time = 0;
    return GetFileAddedTime(time, path) ? time : 0;
}

bool LFileMacExtra::TestFileLocked(const char* path)
{
    struct statx sx;
    if (!path || statx(AT_FDCWD, path, 0, STATX_BASIC_STATS, &sx) != 0)
        return false;
    return (sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (sx.stx_attributes & STATX_ATTR_IMMUTABLE);
}

bool LFileMacExtra::IsRecycleBinEmpty()
{
    char data[kLFilePathSize];
    LFile::GetUserDataFolder(data);
    DIR* dir = opendir((std::string(data) + "/Trash/files").c_str());
    if (!dir)
        return true;
    bool empty = true;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !strcasecmp(name, ".DS_Store"))
            continue;
        empty = false;
        break;
    }
    closedir(dir);
    return empty;
}

void LFileMacExtra::GetUserRecentFiles(LFileGetUserRecentFilesData& data)
{
    char folder[kLFilePathSize];
    LFile::GetUserDataFolder(folder);
    LStringLongTemplate<char> text;
    // The desktop rewrites the list while we read it: read it as it is, without waiting for a lock.
    if (!LLoadSharedText((std::string(folder) + "/recently-used.xbel").c_str(), text))
        return;
    const char* const* filters = data.GetExtFilters();
    for (const std::string& path : LParseRecentFilesList(text.c_str())) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (filters && filters[0]) {
            char ext[kLFilePathSize];
            LFile::_GetFileExtensionFromPath(ext, path.c_str());
            if (!LIsFileExtensionInList(filters, ext))
                continue;
        }
        data.result.Add(path.c_str());
    }
}

bool LFileMacExtra::GetOSRefForPath(const char* path, char* ref)
{
    CopyCut(ref, path ? path : "");
    return true;
}

bool LFileMacExtra::GetPathFromOSRef(const char* ref, char* path)
{
    CopyCut(path, ref ? ref : "");
    if (!path[0] || LSandboxBookmarkManager::IsAccessAllowedByEntitlement(path))
        return true;
    LSandboxBookmarkManager* manager = LSandboxBookmarkManager::pInstance;
    if (manager && (manager->IsAccessStarted(path) || manager->StartAccessingSecurityScopedResource(path)))
        return true;
    if (LBookmarkPathUsable(path))
        return true;
    path[0] = 0;
    return false;
}

// ---------------------------------------------------------------------------------------------------
// File manager and applications

bool LOpenFolderAndSelectItems(const char* folder, const char** names, unsigned long count)
{
    if (!folder || !folder[0])
        return false;
    std::vector<std::string> items;
    for (unsigned long i = 0; names && i < count; ++i) {
        // Only names of the folder's own entries: a name holding a separator could point elsewhere.
        if (!names[i] || !names[i][0] || std::strchr(names[i], '/'))
            continue;
        char path[kLFilePathSize];
        LFile::_MakeFilePath(path, folder, names[i], "");
        struct stat st;
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        items.push_back(path);
    }
    if (items.empty()) {
        LRevealInFinder(folder);
        return false;
    }
    // One request for all of them, so they come up selected together in one window.
    platform::services::RevealItems(items);
    return true;
}

bool LOpenAddressBook()
{
    for (const std::string& folder : LDesktopApplicationFolders()) {
        std::vector<std::string> files;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                size_t n = std::strlen(entry->d_name);
                if (n > 8 && !std::strcmp(entry->d_name + n - 8, ".desktop"))
                    files.push_back(entry->d_name);
            }
            closedir(dir);
        }
        std::sort(files.begin(), files.end());
        for (const std::string& name : files) {
            LStringLongTemplate<char> text;
            LDesktopEntry entry;
            std::vector<std::string> argv;
            if (!LLoadSharedText((folder + "/" + name).c_str(), text) ||
                !LParseDesktopEntry(text.c_str(), size_t(text.len), entry) || entry.type != "Application" ||
                entry.hidden ||
                std::find(entry.categories.begin(), entry.categories.end(), "ContactManagement") == entry.categories.end() ||
                !LDesktopExecArguments(entry.exec, argv))
                continue;
            return LStartProgramDetached(argv);
        }
    }
    return false;
}

bool LIsApplicationBundled()
{
    char folder[kLFilePathSize];
    LGetBundleFolder(folder, sizeof folder);
    return folder[0] && IsFolder(folder);
}

namespace {

bool IsDesktopEntryInstalled(const char* name)
{
    size_t n = std::strlen(name);
    std::string file = n > 8 && !std::strcmp(name + n - 8, ".desktop") ? name : std::string(name) + ".desktop";
    struct stat st;
    for (const std::string& folder : LDesktopApplicationFolders())
        if (stat((folder + "/" + file).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return true;
    return false;
}

bool IsProgramInPath(const char* name)
{
    // The library's own PATH search; a name it would split or unquote is no program name.
    std::vector<std::string> arguments;
    return !std::strpbrk(name, " \t\"\\") && LCommandLineToArguments(name, arguments) && arguments.size() == 1;
}

}  // namespace

bool LIsApplicationInstalled(const char* name)
{
    char path[kLFilePathSize];
    if (!name || !name[0] || std::strchr(name, '/'))
        return false;
    return LGetInstalledApplicationExePath(path, name) || IsDesktopEntryInstalled(name) || IsProgramInPath(name);
}

void LGetApplicationPath(const char* name, char* out)
{
    out[0] = 0;
    char path[kLFilePathSize];
    LFilePath program;
    if (name && LGetInstalledApplicationExePath(path, name) && LIsDotAppFile(path) &&
        LExpandDotAppToPointToExecutable(program, path))
        LHelperTakePath(out, program);
}

void LGetInstalledApplicationLXAResourcesFolder(char* out)
{
    LFilePath folder;
    LFilePath made{};
    if (LGetInstalledApplicationResourcesFolder(folder))
        LFile::_MakeFilePath(made, folder, "resources", "");
    LHelperTakePath(out, made);
}

bool LGetPSNFromSignature(unsigned int, unsigned int, ProcessSerialNumber* psn)
{
    if (psn)
        *psn = ProcessSerialNumber();
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Machine and system

void LGetOSFamily(char* out) { std::strcpy(out, "Linux"); }

bool LIsOS64Bit()
{
    struct utsname name;
    if (uname(&name) != 0)
        return sizeof(void*) == 8;
    static const char* const k64[] = {"x86_64", "aarch64", "arm64", "ppc64", "ppc64le", "s390x", "riscv64",
                                      "mips64", "sparc64", "loongarch64", "alpha", "ia64"};
    for (const char* m : k64)
        if (!std::strcmp(name.machine, m))
            return true;
    return false;
}

int LMachineGetDeviceModel(char* out)
{
    std::string model = ReadSmallFile(SysRoot() + "/class/dmi/id/product_name");
    if (model.empty())
        model = ReadSmallFile("/proc/device-tree/model");
    CopyCut(out, model);
    return out[0] ? 0 : -1;
}

void LMachineGetDeviceManufacturer(char* out) { CopyCut(out, ReadSmallFile(SysRoot() + "/class/dmi/id/sys_vendor")); }
