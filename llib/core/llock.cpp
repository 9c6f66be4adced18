/*
 * Provides a recursive in-process mutex and a named lock between processes of one user, built on
 * flock. The named lock turns its name into a file inside a private runtime folder, opens that
 * file once in the constructor and then locks and unlocks the same descriptor. When the folder or
 * the file cannot be had, iFile is not set and the lock calls check for a negative value before
 * doing anything.
 */
#include <llib/core/llock.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

LLockObject::LLockObject() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A thread that already holds the mutex may lock it again; a default mutex could deadlock
    // there.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mMutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

LLockObject::~LLockObject() { pthread_mutex_destroy(&mMutex); }

namespace {

// Makes the folder (0700) or accepts an existing one that is a real folder of ours; tightens one
// that lets others in.
bool PrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat does not follow a symbolic link, so a link at this path fails the folder test even if
    // it points to a real folder.
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), st.st_mode & 0700) != 0) return false;
    return true;
}

// Makes every missing folder of an absolute path (0700, the umask applies as usual).
bool MakeFolders(const std::string& path) {
    // Starting at 1 skips the root slash: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    // EEXIST above also covers plain files, so the final path is checked to be a folder; links are
    // followed here.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string HomeFolder() {
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return home;
    std::vector<char> buf(16384);
    passwd pw;
    passwd* found = nullptr;
    // pw_dir points into buf, so the result is copied into a string before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return std::string();
}

bool Absolute(const char* s) { return s && s[0] == '/'; }

// A name made safe for one path component: letters, digits, '.', '-' and '_' stay, anything else
// becomes '_'.
std::string FileNameFor(char const* name) {
    std::string out;
    // The cap keeps the file name short, and a null name gives just "lock.". "a/b" becomes
    // "lock.a_b", the same file as for "a_b".
    for (const char* p = name ? name : ""; *p && out.size() < 200; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
        out += keep ? char(c) : '_';
    }
    return "lock." + out;
}

void SleepMs(unsigned ms) {
    timespec ts{time_t(ms / 1000u), long(ms % 1000u) * 1000000L};
    // nanosleep stores the remaining time in ts, so a sleep interrupted by a signal goes on rather
    // than starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

bool LGetRuntimeFolder(char* path) {
    // The caller's buffer must hold 260 bytes; it stays an empty string on every failure.
    path[0] = 0;
    std::string folder;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (Absolute(runtime)) {
        struct stat st;
        std::string candidate = std::string(runtime) + "/quelor";
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
            PrivateFolder(candidate)) {
            folder = candidate;
        }
    }
    // Reached when the runtime folder is unset, relative, owned by someone else or unusable; the
    // cache folder then takes its place.
    if (folder.empty()) {
        const char* cache = getenv("XDG_CACHE_HOME");
        std::string base;
        if (Absolute(cache)) {
            base = cache;
        } else {
            std::string home = HomeFolder();
            if (home.empty()) return false;
            base = home + "/.cache";
        }
        if (!MakeFolders(base) || !PrivateFolder(base + "/quelor") ||
            !PrivateFolder(base + "/quelor/run")) {
            return false;
        }
        folder = base + "/quelor/run";
    }
    if (folder.size() >= 260) return false;
    memcpy(path, folder.c_str(), folder.size() + 1);
    return true;
}

LSystemLockMutex::LSystemLockMutex(char const* name) {
    char folder[260];
    if (!LGetRuntimeFolder(folder)) return;
    std::string p = std::string(folder) + "/" + FileNameFor(name);
    if (p.size() >= sizeof szPath) return;
    memcpy(szPath, p.c_str(), p.size() + 1);
    int fd;
    do {
        // O_CLOEXEC matters for the lock itself: flock belongs to the open file, so a started
        // program that inherited the descriptor could keep it locked.
        fd = open(szPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    struct stat st;
    // The checks run on the open descriptor, so they describe the very file that will be locked.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return;
    }
    iFile = fd;
}

LSystemLockMutex::~LSystemLockMutex() {
    Unlock();
    // The file stays on disk: deleting it would let one process lock the old file while another
    // locks a new one of the same name.
    if (iFile >= 0) close(iFile);
}

bool LSystemLockMutex::LockForever() {
    if (iFile < 0) return false;
    // Locks are not counted: a repeated call succeeds at once, and a single Unlock releases them
    // all.
    if (bLocked) return true;
    while (flock(iFile, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    bLocked = true;
    return true;
}

bool LSystemLockMutex::Lock(unsigned int ms) {
    if (iFile < 0) return false;
    if (bLocked) return true;
    unsigned waited = 0;
    for (;;) {
        if (flock(iFile, LOCK_EX | LOCK_NB) == 0) {
            bLocked = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (waited >= ms) return false;
        // Polls in steps of at most 10 ms. With ms = 25 it sleeps 10, 10 and 5 and tries four
        // times; with ms = 0 it tries once.
        unsigned step = ms - waited < 10 ? ms - waited : 10;
        SleepMs(step);
        waited += step;
    }
}

void LSystemLockMutex::Unlock() {
    if (iFile < 0 || !bLocked) return;
    flock(iFile, LOCK_UN);
    bLocked = false;
}
