// Preference files on plain POSIX calls (see prefs.h).
#include <platform/prefs.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace platform {

namespace {

// Works from the deepest folder up: for "/home/u/.config" with "/home/u" present, the first stat
// fails, the recursive call succeeds at its own stat, and mkdir then adds the last part. The
// recursive result is ignored because a missing parent makes the mkdir below fail anyway.
bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
    if (mkdir(path.c_str(), 0700) == 0) return true;
    // Another process may create the folder between the stat and the mkdir. EEXIST then counts as
    // success, but only if the thing that exists is a folder.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Never gives an empty string, so the result can be opened as it is: "a.plist" gives ".",
// "/a.plist" gives "/" and "/p/a.plist" gives "/p".
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// write may accept fewer bytes than asked, so the pointer and the count advance by what was taken
// until nothing is left.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Opens (creating, 0600) the lock file. A symbolic link in its place is never followed (it could
// point anywhere): it is refused with a log line and a lock file of our own takes its place, so
// the settings are still written. -1 on failure.
int OpenLockFile(const std::string& lockPath) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // With O_NOFOLLOW, a link as the last path component makes open fail with ELOOP. Any other
        // failure is returned at once as -1.
        if (fd >= 0 || errno != ELOOP) return fd;
        std::fprintf(stderr, "quelor: the settings lock %s is a symbolic link; it is not followed but replaced\n",
                     lockPath.c_str());
        // unlink removes the link itself, not its target. ENOENT means somebody else removed it
        // first, so the next attempt can go ahead.
        if (unlink(lockPath.c_str()) != 0 && errno != ENOENT) return -1;
    }
    return -1;
}

// Takes the companion lock file's lock, polling with growing pauses so a holder that hangs cannot
// hold us forever. -1 on failure.
int TakeLock(const std::string& path, int operation, unsigned timeoutMs) {
    // An flock belongs to the open file description, so each call opens the lock file anew; that
    // is what makes two threads of one process exclude each other.
    int fd = OpenLockFile(path + ".lock");
    if (fd < 0) return -1;
    auto start = std::chrono::steady_clock::now();
    unsigned pause = 1;
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Checked only after a failed try, so a timeout of 0 still makes one attempt.
        if (waited.count() >= (long long)timeoutMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        // The pauses run 1, 2, 4, 8, 16, 16 ms and so on, which keeps a short wait short and a
        // long one cheap.
        if (pause < 16) pause *= 2;
    }
    close(fd);
    return -1;
}

}  // namespace

std::string PrefsFolder() {
    std::string folder;
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        folder = config;
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') return std::string();
        folder = std::string(home) + "/.config";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!MakeFolders(folder)) return std::string();
    return folder;
}

bool PrefsIsValidDomain(const char* domain) {
    if (!domain || !domain[0] || domain[0] == '.') return false;
    // The scan stops at 201 bytes, enough to tell an allowed 200 from too long. The longest
    // temporary name is then 1 + 200 + 6 + 7 = 214 bytes, below Linux's usual limit of 255.
    size_t n = strnlen(domain, 201);
    if (n > 200) return false;
    return std::memchr(domain, '/', n) == nullptr;
}

std::string PrefsDomainPath(const char* domain) {
    if (!PrefsIsValidDomain(domain)) return std::string();
    std::string folder = PrefsFolder();
    if (folder.empty()) return folder;
    return folder + "/" + domain + ".plist";
}

PrefsStatus PrefsReadFile(const std::string& path, std::string& text) {
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only ENOENT counts as missing. A file that exists but cannot be opened must be a failure, or
    // PrefsUpdateFile would take it for empty and replace it.
    if (fd < 0) return errno == ENOENT ? PrefsStatus::missing : PrefsStatus::failed;
    char buffer[16384];
    for (;;) {
        ssize_t r = read(fd, buffer, sizeof buffer);
        if (r < 0) {
            if (errno == EINTR) continue;
            close(fd);
            text.clear();
            return PrefsStatus::failed;
        }
        if (r == 0) break;
        text.append(buffer, size_t(r));
    }
    close(fd);
    return PrefsStatus::ok;
}

void RemoveStaleTemporaries(const std::string& tempTemplate) {
    const std::string base = tempTemplate.substr(tempTemplate.find_last_of('/') + 1);
    // For ".a.plist.XXXXXX" the base has 15 characters and the stem 9. The min keeps the unsigned
    // subtraction from wrapping on names shorter than six, which get stem 0 and are refused below.
    const size_t stem = base.size() - std::min<size_t>(base.size(), 6);
    if (stem == 0 || base.compare(stem, std::string::npos, "XXXXXX") != 0) return;
    DIR* dir = opendir(FolderOf(tempTemplate).c_str());
    if (!dir) return;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strlen(name) != base.size() || base.compare(0, stem, name, stem) != 0) continue;
        bool random = true;  // the six characters mkstemp puts in
        for (size_t i = stem; i < base.size(); ++i) {
            const char c = name[i];
            random = random && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        }
        struct stat st;
        if (!random || fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // A younger one may belong to a write still under way in another process.
        if (now - st.st_mtime >= kStaleTemporarySeconds) unlinkat(dirfd(dir), name, 0);
    }
    closedir(dir);
}

bool PrefsReplaceFile(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    std::string folder = FolderOf(path);
    std::string name = path.substr(path.find_last_of('/') + 1);
    // The temporary file shares the target's folder because rename cannot cross file systems.
    std::string temp = folder + "/." + name + ".XXXXXX";
    RemoveStaleTemporaries(temp);
    // mkstemp's 0600, less the umask: the file is the user's own, whatever it held before.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text.data(), text.size());
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (ok) ok = fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // makes the rename itself durable; the data is already safe either way
        close(dir);
    }
    return true;
}

PrefsUpdate PrefsUpdateFile(const std::string& path, const std::function<bool(std::string& text, bool exists)>& edit,
                            unsigned timeoutMs) {
    if (path.empty()) return PrefsUpdate::failed;
    // The lock comes before the read: two writers that both read the old text would each write it
    // back without the other's change. It stays held while edit runs, so an edit that updates the
    // same path again waits on its own caller until the timeout.
    int lock = TakeLock(path, LOCK_EX, timeoutMs);
    if (lock < 0) return PrefsUpdate::failed;
    std::string text;
    PrefsUpdate result = PrefsUpdate::failed;
    PrefsStatus status = PrefsReadFile(path, text);
    if (status != PrefsStatus::failed) {
        // When edit returns false, whatever it did to the text is dropped.
        if (!edit(text, status == PrefsStatus::ok))
            result = PrefsUpdate::unchanged;
        else if (PrefsReplaceFile(path, text))
            result = PrefsUpdate::written;
    }
    flock(lock, LOCK_UN);
    close(lock);
    return result;
}

}  // namespace platform
