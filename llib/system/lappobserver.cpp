/*
 * Watches one process, named by a ProcessSerialNumber whose low half holds a Linux pid, and lets a
 * caller block until it exits. Init opens a pidfd and starts a thread that polls it together with
 * the cancel signal; when the process ends, the thread sets the signal that the wait method blocks
 * on. A separate lookup scans /proc for the pid running a given executable.
 */
#include <llib/system/lappobserver.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

LMacApplicationObserver::LMacApplicationObserver(LProcessInterface& w, char const* applicationPath,
                                                 ProcessSerialNumber const& p)
    : work(w)
{
    LFile::GetFileNameFromPath(name, applicationPath ? applicationPath : "");
    Init(p);
}

LMacApplicationObserver::~LMacApplicationObserver()
{
    StopWatching();
    failed = false;
}

void LMacApplicationObserver::StopWatching()
{
    // The thread polls the raw descriptor number, so it must be joined before pidfd is closed, or
    // the number could be reused for another file. Resetting cancel afterwards keeps the next
    // watcher from quitting at once.
    if (watcher.joinable()) {
        cancel.Set();
        watcher.join();
        cancel.Reset();
    }
    if (pidfd >= 0)
        ::close(pidfd);
    pidfd = -1;
}

void LMacApplicationObserver::Init(ProcessSerialNumber const& p)
{
    pid_t pid = static_cast<pid_t>(p.lowLongOfPSN);
    int fd = -1;
    bool running = false;
    if (p.highLongOfPSN == 0 && pid > 0 && p.lowLongOfPSN <= static_cast<uint32_t>(INT_MAX)) {
        fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            // A process that has already ended (a zombie) is not running any more either.
            pollfd record{fd, POLLIN, 0};
            // With a zero timeout, 0 means the pidfd is not readable yet, so the process lives; 1
            // (ended) and -1 (error) both count as not running.
            running = ::poll(&record, 1, 0) == 0;
        }
    }
    if (!running) {
        if (fd >= 0)
            ::close(fd);
        work.SetErrorF("%s is not running.", name);
        failed = true;
        return;
    }
    // The old watcher must be gone before signal is reset, or it could still report the previous
    // process's exit.
    StopWatching();
    failed = false;
    process = p;
    signal.Reset();
    pidfd = fd;
    LSignalObjectRef done = signal.Ref();
    LSignalObjectRef stop = cancel.Ref();
    try {
        watcher = std::thread([fd, done, stop] {
            pollfd records[2] = {{fd, POLLIN, 0}, {stop.GetReadDescriptor(), POLLIN, 0}};
            for (;;) {
                int n = LSignalPoll(records, 2, LWaitForever);
                if (n < 0)
                    return;
                // Cancel is tested first, so a stop wins when both descriptors are ready.
                if (records[1].revents)
                    return;
                if (records[0].revents) {
                    done.Set();
                    return;
                }
            }
        });
    } catch (...) {
        ::close(pidfd);
        pidfd = -1;
        failed = true;
    }
}

int LMacApplicationObserver::WaitForeverForApplicationToExit()
{
    if (failed)
        return 2;
    // 0 means the process exited, 1 that the wait ended otherwise, 2 that nothing is being
    // watched.
    return work.ProcessWaitSignalForever(signal.Ref()) == LProcessWaitSignaled ? 0 : 1;
}

bool LGetProcessSerialNumber(LProcessInterface& work, ProcessSerialNumber& process, char const* bundlePath)
{
    process = ProcessSerialNumber{};
    if (work.IsToStop() || !bundlePath || !bundlePath[0])
        return false;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::string link = std::string("/proc/") + e->d_name + "/exe";
        char target[PATH_MAX];
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        // readlink adds no terminator; the size passed above leaves room for it.
        target[n] = 0;
        if (std::strcmp(target, bundlePath) != 0)
            continue;
        // Directory "1234" gives a low half of 1234, the form Init expects; the first match wins.
        process.lowLongOfPSN = static_cast<uint32_t>(std::strtoul(e->d_name, nullptr, 10));
        found = true;
        break;
    }
    ::closedir(dir);
    return found;
}
