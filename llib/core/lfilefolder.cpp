// Folders and whole files: existence tests, folder trees, copying, the folder iterator, lock files.
#include <llib/core/lfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <mntent.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kMax = kLFilePathSize - 1;
constexpr mode_t kFolderMode = 0755;  // the umask still applies

// A text longer than a path may be is refused (out left empty), never cut.
void CopyCut(char* out, const char* text) {
    size_t n = strlen(text);
    if (n > kMax) n = 0;
    memmove(out, text, n);
    out[n] = '\0';
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opens a folder below dirfd (or a path when dirfd is AT_FDCWD) without following a symbolic link.
int OpenFolderNoFollow(int dirfd, const char* name) {
    return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Lifts the immutable and append-only attributes of an open file where the system lets us.
void ClearLockedAttributes(int fd) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return;
    int cleared = flags & ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
    if (cleared != flags) ioctl(fd, FS_IOC_SETFLAGS, &cleared);
}

// Deletes everything inside the open folder `fd` (which it closes). Entries are examined with
// fstatat(AT_SYMLINK_NOFOLLOW) and sub-folders opened with O_NOFOLLOW, so a symbolic link is
// removed as a link and nothing outside the tree is ever reached. Failing entries are skipped.
void EmptyFolder(int fd, bool always) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (!IsDotOrDotDot(e->d_name)) names.emplace_back(e->d_name);
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (always && (st.st_mode & S_IRWXU) != S_IRWXU)
                fchmodat(fd, name.c_str(), st.st_mode | S_IRWXU, 0);
            int sub = OpenFolderNoFollow(fd, name.c_str());
            if (sub >= 0) {
                if (always) ClearLockedAttributes(sub);
                EmptyFolder(sub, always);
            }
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            if (always && S_ISREG(st.st_mode)) {
                int f = openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
                if (f >= 0) {
                    ClearLockedAttributes(f);
                    close(f);
                }
            }
            unlinkat(fd, name.c_str(), 0);
        }
    }
    closedir(dir);
}

bool DeleteTree(const char* path, bool always) {
    if (!path || !path[0]) return false;
    int fd = OpenFolderNoFollow(AT_FDCWD, path);
    if (fd < 0) return false;  // missing, a file, or a link: nothing is deleted
    if (always) ClearLockedAttributes(fd);
    EmptyFolder(fd, always);
    return rmdir(path) == 0;
}

// Copies the extended attributes (access lists included, where permitted) of one open file to
// another; failures are ignored.
void CopyXattrs(int from, int to) {
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<size_t>(size));
    size = flistxattr(from, names.data(), names.size());
    if (size <= 0) return;
    std::vector<char> value;
    for (ssize_t i = 0; i < size; i += static_cast<ssize_t>(strlen(&names[i])) + 1) {
        const char* name = &names[i];
        ssize_t n = fgetxattr(from, name, nullptr, 0);
        if (n < 0) continue;
        value.resize(static_cast<size_t>(n) + 1);
        n = fgetxattr(from, name, value.data(), value.size());
        if (n < 0) continue;
        fsetxattr(to, name, value.data(), static_cast<size_t>(n), 0);
    }
}

bool CopyData(int from, int to) {
    for (;;) {
        ssize_t r = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (r == 0) return true;
        if (r > 0) continue;
        if (errno == EINTR) continue;
        break;
    }
    // The kernel cannot copy between these files itself: copy through a buffer.
    if (lseek(from, 0, SEEK_SET) < 0 || lseek(to, 0, SEEK_SET) < 0 || ftruncate(to, 0) != 0) return false;
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        ssize_t r = read(from, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        ssize_t done = 0;
        while (done < r) {
            ssize_t w = write(to, buf.data() + done, static_cast<size_t>(r - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

// Copies the regular file `from` (open) with its data, mode, extended attributes and times into the
// open descriptor `to`. The copy never gets set-id bits or write access for other users.
bool CopyOpenFile(int from, const struct stat& st, int to) {
    if (!CopyData(from, to)) return false;
    CopyXattrs(from, to);
    fchmod(to, st.st_mode & 0775);
    timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(to, times);
    return true;
}

// Makes `target` a copy of the symbolic link `source` (the link itself, not what it points to).
bool CopyLink(const char* source, const char* target) {
    std::vector<char> dest(4096);
    ssize_t n = readlink(source, dest.data(), dest.size() - 1);
    if (n < 0) return false;
    dest[static_cast<size_t>(n)] = '\0';
    return symlink(dest.data(), target) == 0;
}

// A temporary name next to the target: "<folder>/.<name>.XXXXXX".
std::string TempTemplateFor(const char* target) {
    char folder[kLFilePathSize], name[kLFilePathSize];
    LFile::_GetFolderFromPath(folder, target);
    LFile::_GetFileFromPath(name, target);
    std::string t = folder;
    if (!t.empty() && t.back() != '/') t += '/';
    t += '.';
    t += name;
    t += ".XXXXXX";
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Existence and locks

bool LFile::TestFolderExists(const char* path) {
    if (!path || !path[0]) return false;
    return access(path, F_OK) == 0;
}

bool LFile::TestFileExists(const char* path) { return TestFolderExists(path); }

bool LFile::TestFileShareWriteBlocked(const char* path) {
    if (!path || !path[0]) return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool blocked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return blocked;
}

// ---------------------------------------------------------------------------------------------------
// Folder trees

bool LFile::CreateFolderTree(const char* path) {
    if (!path || !path[0]) return false;
    char parent[kLFilePathSize];
    _GetFolderFromPath(parent, path);
    if (parent[0] && strcmp(parent, path) != 0 && !TestFolderExists(parent)) CreateFolderTree(parent);
    return mkdir(path, kFolderMode) == 0;
}

bool LFile::DeleteFolderTree(const char* path) { return DeleteTree(path, false); }

bool LFile::DeleteFolderTreeAlways(const char* path) { return DeleteTree(path, true); }

bool LFile::DeleteFolderAndFiles(const char* path) {
    if (!path || !path[0]) return false;
    int fd = OpenFolderNoFollow(AT_FDCWD, path);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (!IsDotOrDotDot(e->d_name)) names.emplace_back(e->d_name);
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            unlinkat(fd, name.c_str(), 0);
    }
    closedir(dir);
    return rmdir(path) == 0;
}

bool LFile::CopyFile(const char* source, const char* target) {
    if (!source || !source[0] || !target || !target[0]) return false;
    struct stat src;
    if (lstat(source, &src) != 0) return false;

    struct stat existing;
    bool targetExists = lstat(target, &existing) == 0;
    if (!targetExists && errno != ENOENT) return false;

    if (S_ISLNK(src.st_mode)) {
        if (!targetExists) return CopyLink(source, target);
        // Replace through a link made under a fresh name next to the target, then renamed.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string tmp = TempTemplateFor(target);
            std::vector<char> name(tmp.begin(), tmp.end());
            name.push_back('\0');
            int reserve = mkostemp(name.data(), O_CLOEXEC);
            if (reserve < 0) return false;
            close(reserve);
            unlink(name.data());
            if (!CopyLink(source, name.data())) {
                if (errno == EEXIST) continue;  // somebody took the name in between
                return false;
            }
            if (rename(name.data(), target) == 0) return true;
            unlink(name.data());
            return false;
        }
        return false;
    }
    if (!S_ISREG(src.st_mode)) return false;

    int from = open(source, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) return false;
    bool ok = false;
    if (!targetExists) {
        int to = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (to >= 0) {
            ok = CopyOpenFile(from, src, to);
            if (close(to) != 0) ok = false;
            if (!ok) unlink(target);
        }
    } else {
        // Replace safely: copy next to the target under a private temporary name, then rename it
        // over the target, so the target is either the old file or the whole new one.
        std::string tmp = TempTemplateFor(target);
        std::vector<char> name(tmp.begin(), tmp.end());
        name.push_back('\0');
        int to = mkostemp(name.data(), O_CLOEXEC);
        if (to >= 0) {
            ok = CopyOpenFile(from, src, to) && fsync(to) == 0;
            if (close(to) != 0) ok = false;
            if (ok) ok = rename(name.data(), target) == 0;
            if (!ok) unlink(name.data());
        }
    }
    close(from);
    return ok;
}

namespace {

struct FolderId {
    dev_t dev;
    ino_t ino;
};

void CopyTree(const char* source, const char* target, const FolderId& targetId) {
    LFile::FolderIteratorAllFiles it;
    if (!it.Open(source, "*")) return;
    do {
        const char* name = it.GetFileName();
        if (IsDotOrDotDot(name)) continue;
        char from[kLFilePathSize], to[kLFilePathSize];
        LFile::_MakeFilePath(from, source, name, "");
        LFile::_MakeFilePath(to, target, name, "");
        struct stat st;
        if (lstat(from, &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A target inside the source would otherwise be copied into itself without end.
            if (st.st_dev == targetId.dev && st.st_ino == targetId.ino) continue;
            mkdir(to, kFolderMode);
            CopyTree(from, to, targetId);
        } else {
            LFile::CopyFile(from, to);
        }
    } while (it.Next());
}

}  // namespace

void LFile::CopyFolderFiles(const char* source, const char* target) {
    if (!source || !target) return;
    struct stat st;
    if (stat(source, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    struct stat tt;
    if (stat(target, &tt) != 0) {
        CreateFolderTree(target);
        if (stat(target, &tt) != 0) return;
    }
    if (!S_ISDIR(tt.st_mode)) return;
    CopyTree(source, target, FolderId{tt.st_dev, tt.st_ino});
}

namespace {

// The owner gets full access (a folder) or reading and writing (a file, its execute bit kept); the
// group and other users get nothing: the data folders are the user's own.
void GrantOwner(int dirfd, const char* name, const struct stat& st) {
    mode_t want = (st.st_mode | (S_ISDIR(st.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR))) & ~mode_t(S_IRWXG | S_IRWXO);
    if ((want & 07777) != (st.st_mode & 07777)) fchmodat(dirfd, name, want & 07777, 0);
}

void GrantTree(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (!IsDotOrDotDot(e->d_name)) names.emplace_back(e->d_name);
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
        GrantOwner(fd, name.c_str(), st);
        if (S_ISDIR(st.st_mode)) {
            int sub = OpenFolderNoFollow(fd, name.c_str());
            if (sub >= 0) GrantTree(sub);
        }
    }
    closedir(dir);
}

}  // namespace

void LFile::SetFolderSecurityAllAccess(const char* path) {
    if (!path || !path[0]) return;
    struct stat st;
    if (lstat(path, &st) != 0 || S_ISLNK(st.st_mode)) return;
    GrantOwner(AT_FDCWD, path, st);
    if (S_ISDIR(st.st_mode)) {
        int fd = OpenFolderNoFollow(AT_FDCWD, path);
        if (fd >= 0) GrantTree(fd);
    }
}

// ---------------------------------------------------------------------------------------------------
// Volumes

void LFile::GetHumanReadableDriveFromPath(LFilePath& out, const char* path) {
    out[0] = '\0';
    if (!path) return;
    struct statfs sfs;
    if (path[0] && statfs(path, &sfs) == 0) {
        // The mount point is the longest mount path that contains the resolved path.
        char* real = realpath(path, nullptr);
        if (real) {
            std::string best;
            if (FILE* f = setmntent("/proc/self/mounts", "r")) {
                mntent entry;
                char buf[4096];
                while (getmntent_r(f, &entry, buf, sizeof buf)) {
                    std::string dir = entry.mnt_dir;
                    size_t n = dir.size();
                    bool inside = strncmp(real, dir.c_str(), n) == 0 &&
                                  (dir == "/" || real[n] == '\0' || real[n] == '/');
                    if (inside && n > best.size()) best = dir;
                }
                endmntent(f);
            }
            free(real);
            if (!best.empty()) {
                CopyCut(out, best.c_str());
                return;
            }
        }
    }
    size_t n = 0;
    while (isalnum(static_cast<unsigned char>(path[n]))) ++n;
    if (n > 0 && path[n] == ':' && path[n + 1] == '\\') {
        char buf[kLFilePathSize];
        snprintf(buf, sizeof buf, "%.*s", static_cast<int>(n + 2), path);
        CopyCut(out, buf);
    } else if (path[0] == '/') {
        CopyCut(out, "/");
    }
}

// ---------------------------------------------------------------------------------------------------
// Folder iterator

LFile::FolderIterator::~FolderIterator() { Close(); }

void LFile::FolderIterator::Close() {
    if (dir_) closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
}

bool LFile::FolderIterator::Open(const char* path) {
    if (!path) return false;
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        char folder[kLFilePathSize], name[kLFilePathSize];
        _GetFolderFromPath(folder, path);
        _GetFileFromPath(name, path);
        return Open(folder[0] ? folder : ".", name);
    }
    return Open(path, "*");
}

bool LFile::FolderIterator::Open(const char* folderPath, const char* patternText) {
    Close();
    name_[0] = '\0';
    if (!folderPath || !folderPath[0]) return false;
    CopyCut(folder, folderPath);
    CopyCut(pattern, patternText ? patternText : "*");
    DIR* dir = opendir(folder);
    if (!dir) return false;
    dir_ = dir;
    return Next();
}

bool LFile::FolderIterator::Next() {
    name_[0] = '\0';
    if (!dir_) return false;
    while (dirent* e = readdir(static_cast<DIR*>(dir_))) {
        if (_Matches(e->d_name)) {
            snprintf(name_, sizeof name_, "%s", e->d_name);
            type_ = e->d_type;
            return true;
        }
    }
    Close();
    return false;
}

void LFile::FolderIterator::GetFilePath(LFilePath& out) const { _MakeFilePath(out, folder, name_, ""); }

bool LFile::FolderIterator::IsFolder() const {
    if (!name_[0]) return false;
    if (type_ != DT_UNKNOWN) return type_ == DT_DIR;
    char path[kLFilePathSize];
    GetFilePath(path);
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool LFile::FolderIterator::_Matches(const char* name) {
    if (IsDotOrDotDot(name) || strncmp(name, "__MACOSX", 8) == 0) return false;
    char lowPattern[kLFilePathSize], lowName[kLFilePathSize];
    size_t i = 0;
    for (; pattern[i] && i < kMax; ++i) lowPattern[i] = static_cast<char>(tolower(static_cast<unsigned char>(pattern[i])));
    lowPattern[i] = '\0';
    for (i = 0; name[i] && i < kMax; ++i) lowName[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
    lowName[i] = '\0';
    return IsMatch(lowPattern, lowName);
}

bool LFile::FolderIteratorAllFiles::_Matches(const char*) { return true; }

// ---------------------------------------------------------------------------------------------------
// Lock files

bool LLockFile::Lock(const char* filePath) {
    Unlock();
    if (!filePath || !filePath[0]) return true;
    LFile::_ApplyNewFileExtension(path, filePath, ".lck");
    int f = open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f < 0) {
        path[0] = '\0';
        return true;  // no lock file can be made: the caller goes on without one
    }
    int r;
    do {
        r = flock(f, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        bool busy = errno == EWOULDBLOCK;
        close(f);
        path[0] = '\0';
        return !busy;
    }
    fd = f;
    return true;
}

void LLockFile::Unlock() {
    if (fd >= 0) {
        close(fd);
        unlink(path);
    }
    fd = -1;
    path[0] = '\0';
}
