/*
 * Marks a running program with a file that holds its start time and stays locked while it runs. A
 * later start that finds the file locked knows the run is alive; an unlocked one was left behind,
 * so its record is read and the file removed. The creator must keep the returned descriptor open
 * until release, because the lock lives with it.
 */
#include <llib/core/lrunmarker.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

void LRunMarkerNow(int64_t& seconds, uint32_t& milliseconds)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    seconds = int64_t(now.tv_sec);
    // Keeps only the low 32 bits, so the value wraps about every 49.7 days.
    milliseconds = uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_usec / 1000));
}

bool LRunMarkerPath(char* path, const char* folder, const char* prefix)
{
    path[0] = 0;
    const char* user = getenv("LOGNAME");
    if (!user || !*user) user = getenv("USER");
    std::string name = user ? user : "";
    // A slash in the user name would otherwise point into another folder.
    std::replace(name.begin(), name.end(), '/', '_');
    const int n = snprintf(path, 260, "%s/%s%s", folder ? folder : "", prefix ? prefix : "", name.c_str());
    if (n < 0 || n >= 260) {
        path[0] = 0;
        return false;
    }
    return true;
}

int LRunMarkerCreateOrTest(const char* path, int64_t seconds, uint32_t milliseconds, LRunMarkerFound& found)
{
    found = LRunMarkerFound{};
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Between the create and the lock another process may find the file unheld and delete it as
        // stale; that can only cost this run its marker, never another process's.
        const int64_t record[2] = {seconds, int64_t(milliseconds)};
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || write(fd, record, sizeof record) != ssize_t(sizeof record)) {
            close(fd);
            unlink(path);
            return -1;
        }
        return fd;
    }
    if (errno != EEXIST) return -1;

    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // A shared lock is refused while the owner holds its exclusive one.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        found.held = true;
        return -1;
    }
    int64_t record[2] = {0, 0};
    found.whole = read(fd, record, sizeof record) == ssize_t(sizeof record);
    close(fd);
    unlink(path);
    // The result is still -1 after a stale file is removed; the caller has to call again to get
    // its own marker.
    found.stale = true;
    if (found.whole) {
        found.seconds = record[0];
        found.milliseconds = uint32_t(uint64_t(record[1]));
    }
    return -1;
}

void LRunMarkerRelease(int fd, const char* path)
{
    if (fd < 0) return;
    struct stat held, named;
    // Device and inode must match, so a file that has since replaced ours under this name is left
    // alone. The unlink comes before the close, while the lock is still held.
    if (path && path[0] && fstat(fd, &held) == 0 && lstat(path, &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        unlink(path);
    close(fd);
}
