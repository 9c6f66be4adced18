// A lock held on a file by another process (util-linux flock(1)) for the life of the object.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <llib/core/lfile.h>

extern char** environ;

namespace qtest {

class HeldLock {
public:
    // mode "-x" (exclusive) or "-s" (shared). Waits until the other process holds the lock.
    HeldLock(const std::string& path, const char* mode = "-x") : path_(path) {
        std::string m = mode;
        // -o: only flock itself holds the lock, so ending it (and its group) releases the lock.
        const char* argv[] = {"flock", "-o", m.c_str(), path.c_str(), "sleep", "30", nullptr};
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        int r = posix_spawnp(&pid_, "flock", nullptr, &attr, const_cast<char**>(argv), environ);
        posix_spawnattr_destroy(&attr);
        if (r != 0) {
            pid_ = -1;
            return;
        }
        // By the clock, not by a count of naps: on a busy machine each nap lasts longer.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!LFile::TestFileShareWriteBlocked(path.c_str()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        held_ = LFile::TestFileShareWriteBlocked(path.c_str());
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }

    void Release() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);  // the group this object started: flock and its sleep
            int status;
            waitpid(pid_, &status, 0);
            // flock's own child may still hold a copy of the locked descriptor for a moment after
            // flock itself is gone (it is reaped by init, not by us): wait until the lock is free.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (held_ && LFile::TestFileShareWriteBlocked(path_.c_str()) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid_ = -1;
        held_ = false;
    }

private:
    std::string path_;
    pid_t pid_ = -1;
    bool held_ = false;
};

}  // namespace qtest
