// ctest-labels: core acceptance
// The recursive in-process lock and the per-user lock between processes, checked with real threads,
// forked processes and the outside flock(1) program.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <llib/core/llock.h>

#include "testsupport.h"

namespace {

TEST(LockObject, IsRecursiveAndExcludesOtherThreads) {
    LLockObject m;
    m.Lock();
    m.Lock();  // the same thread again: no deadlock
    auto otherTry = [&] {
        bool got = false;
        std::thread t([&] {
            got = m.TryLock();
            if (got) m.Unlock();
        });
        t.join();
        return got;
    };
    EXPECT_FALSE(otherTry());
    m.Unlock();
    EXPECT_FALSE(otherTry());  // still held once
    m.Unlock();
    EXPECT_TRUE(otherTry());
}

TEST(LockObject, SerialisesThreads) {
    LLockObject m;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 20000; ++k) {
                std::lock_guard<LLockObject> outer(m);
                std::lock_guard<LLockObject> inner(m);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8 * 20000);
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Whether another process (the flock program) can take the lock file right now.
bool OutsideCanLock(const std::string& path) {
    return qtest::Run({"flock", "-n", "-E", "7", path, "true"}).status == 0;
}

TEST(SystemLock, LivesInThePrivateRuntimeFolder) {
    qtest::ScopedHome home;
    const mode_t oldMask = umask(022);
    {
        LSystemLockMutex lock("com.tolviksoftware.LProcessDownloadAndInstallComponent");
        ASSERT_TRUE(lock.IsValid());
        const std::string folder = home.path() + "/run/quelor";
        EXPECT_EQ(std::string(lock.GetPath()),
                  folder + "/lock.com.tolviksoftware.LProcessDownloadAndInstallComponent");
        EXPECT_EQ(ModeOf(folder), mode_t(0700));
        EXPECT_EQ(ModeOf(lock.GetPath()), mode_t(0600));
    }
    // The user's umask is theirs: nothing here changes it.
    EXPECT_EQ(umask(oldMask), mode_t(022));
}

TEST(SystemLock, AStricterUmaskIsHonoured) {
    qtest::ScopedHome home;
    const mode_t oldMask = umask(0277);
    LSystemLockMutex lock("strict");
    umask(oldMask);
    ASSERT_TRUE(lock.IsValid());
    EXPECT_EQ(ModeOf(lock.GetPath()), mode_t(0400));
    // A read-only lock file still locks: flock needs no write access.
    EXPECT_TRUE(lock.Lock(0));
}

TEST(SystemLock, FallsBackToTheCacheWhenTheRuntimeFolderIsMissingOrNotOurs) {
    qtest::ScopedHome home;
    const std::string cacheRun = home.path() + "/.cache/quelor/run";
    struct Case {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"unset", [] { unsetenv("XDG_RUNTIME_DIR"); }},
        {"relative", [] { setenv("XDG_RUNTIME_DIR", "run", 1); }},
        {"missing", [&] { setenv("XDG_RUNTIME_DIR", (home.path() + "/nowhere").c_str(), 1); }},
        {"quelor is a symbolic link",
         [&] {
             mkdir((home.path() + "/elsewhere").c_str(), 0700);
             mkdir((home.path() + "/rt").c_str(), 0700);
             symlink((home.path() + "/elsewhere").c_str(), (home.path() + "/rt/quelor").c_str());
             setenv("XDG_RUNTIME_DIR", (home.path() + "/rt").c_str(), 1);
         }},
        {"quelor belongs to another user",
         [&] {
             if (getuid() != 0) return;
             mkdir((home.path() + "/rt2").c_str(), 0700);
             mkdir((home.path() + "/rt2/quelor").c_str(), 0700);
             if (chown((home.path() + "/rt2/quelor").c_str(), 65534, 65534) != 0) return;
             setenv("XDG_RUNTIME_DIR", (home.path() + "/rt2").c_str(), 1);
         }},
    };
    for (const auto& c : cases) {
        c.prepare();
        LSystemLockMutex lock("fallback");
        ASSERT_TRUE(lock.IsValid()) << c.name;
        EXPECT_EQ(std::string(lock.GetPath()), cacheRun + "/lock.fallback") << c.name;
        EXPECT_EQ(ModeOf(cacheRun), mode_t(0700)) << c.name;
        EXPECT_EQ(ModeOf(home.path() + "/.cache/quelor"), mode_t(0700)) << c.name;
    }
    // Nothing was created through the symbolic link.
    EXPECT_EQ(ModeOf(home.path() + "/elsewhere/lock.fallback"), mode_t(-1));
}

TEST(SystemLock, WithoutHomeOnlyThePasswordDatabaseNamesTheUser) {
    // In a child running as a user whose home (from the password database) cannot be made, with no
    // HOME and a misleading USER and LOGNAME, no runtime folder may be guessed from those names.
    if (getuid() != 0) GTEST_SKIP() << "needs to change users";
    qtest::TempDir tmp;
    chmod(tmp.path().c_str(), 0777);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        unsetenv("HOME");
        setenv("USER", "root", 1);
        setenv("LOGNAME", "root", 1);
        if (chdir(tmp.path().c_str()) != 0) _exit(11);
        char path[260] = "x";
        bool ok = LGetRuntimeFolder(path);
        LSystemLockMutex lock("nobody");
        _exit(!ok && path[0] == 0 && !lock.IsValid() && !lock.LockForever() ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SystemLock, AnExistingLooseFolderOfOursIsTightened) {
    qtest::ScopedHome home;
    const std::string folder = home.path() + "/run/quelor";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    chmod(folder.c_str(), 0777);
    LSystemLockMutex lock("tight");
    ASSERT_TRUE(lock.IsValid());
    EXPECT_EQ(ModeOf(folder), mode_t(0700));
}

TEST(SystemLock, NamesCannotLeaveTheFolder) {
    qtest::ScopedHome home;
    LSystemLockMutex lock("../../escape/x y");
    ASSERT_TRUE(lock.IsValid());
    EXPECT_EQ(std::string(lock.GetPath()), home.path() + "/run/quelor/lock..._.._escape_x_y");
}

TEST(SystemLock, APlantedSymbolicLinkIsNotFollowed) {
    qtest::ScopedHome home;
    const std::string folder = home.path() + "/run/quelor";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string target = home.path() + "/victim";
    qtest::WriteFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), (folder + "/lock.planted").c_str()), 0);
    LSystemLockMutex lock("planted");
    EXPECT_FALSE(lock.IsValid());
    EXPECT_FALSE(lock.LockForever());
    EXPECT_FALSE(lock.Lock(10));
    EXPECT_EQ(qtest::ReadFile(target), "keep");
}

// A child process that takes the lock and reports through a pipe; tell it to let go through another.
class Holder {
public:
    explicit Holder(const char* name, bool forever = true) {
        if (pipe(up_) != 0 || pipe(down_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(up_[0]);
            close(down_[1]);
            LSystemLockMutex lock(name);
            bool got = forever ? lock.LockForever() : lock.Lock(50);
            char c = got ? 'L' : 'N';
            if (write(up_[1], &c, 1) != 1) _exit(2);
            if (read(down_[0], &c, 1) < 0) _exit(3);
            lock.Unlock();
            c = 'U';
            if (write(up_[1], &c, 1) != 1) _exit(2);
            _exit(0);
        }
        close(up_[1]);
        close(down_[0]);
    }
    ~Holder() {
        Release();
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        close(up_[0]);
    }
    // What the child said next: 'L' locked, 'N' not locked, 'U' unlocked; 0 when it said nothing
    // within the time.
    char Next(int ms = 10000) {
        pollfd p{up_[0], POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return 0;
        char c = 0;
        return read(up_[0], &c, 1) == 1 ? c : 0;
    }
    void Release() {
        if (down_[1] >= 0) {
            // A byte, not just the end of the pipe: later children hold copies of this end.
            char c = 'r';
            if (write(down_[1], &c, 1) != 1) ADD_FAILURE() << "cannot reach the holder";
            close(down_[1]);
            down_[1] = -1;
        }
    }
    void Kill() {
        close(down_[1]);
        down_[1] = -1;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int up_[2] = {-1, -1};
    int down_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST(SystemLock, ExcludesOtherProcessesAndHandsOverToAWaiter) {
    qtest::ScopedHome home;
    LSystemLockMutex mine("handover");
    ASSERT_TRUE(mine.IsValid());
    const std::string path = mine.GetPath();
    ASSERT_TRUE(OutsideCanLock(path));

    Holder first("handover");
    ASSERT_EQ(first.Next(), 'L');
    EXPECT_FALSE(OutsideCanLock(path));
    EXPECT_FALSE(mine.Lock(50));

    // A second process waits without limit behind the first.
    Holder second("handover");
    EXPECT_EQ(second.Next(200), 0);
    first.Release();
    EXPECT_EQ(first.Next(), 'U');
    ASSERT_EQ(second.Next(), 'L');
    // The first holder letting go removed nothing: the waiter holds the very same lock, so others
    // are still kept out.
    EXPECT_FALSE(mine.Lock(50));
    EXPECT_FALSE(OutsideCanLock(path));
    EXPECT_EQ(ModeOf(path), mode_t(0600));

    second.Release();
    EXPECT_EQ(second.Next(), 'U');
    EXPECT_TRUE(mine.Lock(5000));
    EXPECT_TRUE(mine.IsLocked());
    EXPECT_FALSE(OutsideCanLock(path));
    Holder third("handover", false);
    EXPECT_EQ(third.Next(), 'N');
    mine.Unlock();
    EXPECT_TRUE(OutsideCanLock(path));
}

TEST(SystemLock, ADeadHolderReleasesTheLock) {
    qtest::ScopedHome home;
    Holder holder("crash");
    ASSERT_EQ(holder.Next(), 'L');
    LSystemLockMutex mine("crash");
    EXPECT_FALSE(mine.Lock(20));
    holder.Kill();
    EXPECT_TRUE(mine.Lock(5000));
}

TEST(SystemLock, TwoObjectsInOneProcessExcludeEachOther) {
    qtest::ScopedHome home;
    LSystemLockMutex a("same"), b("same");
    EXPECT_TRUE(a.LockForever());
    EXPECT_TRUE(a.LockForever());  // the holder again: at once
    EXPECT_FALSE(b.Lock(30));
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = b.LockForever(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got);
    a.Unlock();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST(SystemLock, ReleasedWhenDestroyed) {
    qtest::ScopedHome home;
    std::string path;
    {
        LSystemLockMutex a("scoped");
        ASSERT_TRUE(a.LockForever());
        path = a.GetPath();
        EXPECT_FALSE(OutsideCanLock(path));
    }
    EXPECT_TRUE(OutsideCanLock(path));
    // The file stays for the next user of the lock.
    EXPECT_EQ(ModeOf(path), mode_t(0600));
}

}  // namespace
