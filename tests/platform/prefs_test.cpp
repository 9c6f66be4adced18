// ctest-labels: platform
// ctest-links: platform_prefs
// The preference-file stand-in: where domains live, whole-file replacement and the locked cycle.
#include <platform/prefs.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"

namespace {

TEST(Prefs, DomainNamesAndPaths) {
    qtest::ScopedHome home;
    struct Case {
        const char* domain;
        bool valid;
    } cases[] = {
        {"com.tolviksoftware.quelor", true},
        {"a", true},
        {"", false},
        {".hidden", false},
        {"..", false},
        {"a/b", false},
        {"../x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::PrefsIsValidDomain(c.domain), c.valid) << c.domain;
        // An invalid domain is reported by an empty path, so the two functions have to agree on
        // every name.
        EXPECT_EQ(platform::PrefsDomainPath(c.domain).empty(), !c.valid) << c.domain;
    }
    EXPECT_FALSE(platform::PrefsIsValidDomain(nullptr));
    // Only the length can be at fault here, as the name is made of plain letters.
    EXPECT_FALSE(platform::PrefsIsValidDomain(std::string(201, 'x').c_str()));
    EXPECT_EQ(platform::PrefsDomainPath("com.x"), home.path() + "/.config/com.x.plist");
    struct stat st;
    // No preference file has been written yet, so the folder must already exist once a path has
    // been asked for, open to its owner only.
    ASSERT_EQ(stat((home.path() + "/.config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without XDG_CONFIG_HOME the folder is ~/.config; a relative value is not used.
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    EXPECT_EQ(platform::PrefsFolder(), home.path() + "/.config");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::PrefsFolder(), home.path() + "/.config");
}

TEST(Prefs, UpdateCycle) {
    qtest::ScopedHome home;
    std::string path = platform::PrefsDomainPath("com.test");
    std::string text;
    EXPECT_EQ(platform::PrefsReadFile(path, text), platform::PrefsStatus::missing);

    // Starts as true so that the false expected below can only have come from the callback.
    bool sawExists = true;
    auto r = platform::PrefsUpdateFile(path, [&](std::string& t, bool exists) {
        sawExists = exists;
        t = "first";
        return true;
    });
    EXPECT_EQ(r, platform::PrefsUpdate::written);
    EXPECT_FALSE(sawExists);
    // The callback gets the current contents and may edit them, but its return value decides:
    // false discards the edit, so "ignored" never reaches the file and the result is unchanged
    // rather than written.
    r = platform::PrefsUpdateFile(path, [&](std::string& t, bool exists) {
        EXPECT_TRUE(exists);
        EXPECT_EQ(t, "first");
        t = "ignored";
        return false;  // nothing to write
    });
    EXPECT_EQ(r, platform::PrefsUpdate::unchanged);
    EXPECT_EQ(platform::PrefsReadFile(path, text), platform::PrefsStatus::ok);
    EXPECT_EQ(text, "first");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An empty path is what PrefsDomainPath gives for an invalid domain, so passing that result
    // straight on ends in failed, even though the callback asks for a write.
    EXPECT_EQ(platform::PrefsUpdateFile("", [](std::string&, bool) { return true; }), platform::PrefsUpdate::failed);
}

// A symbolic link where the lock file belongs is not followed (its target stays as it was) and
// does not stop the settings from being written.
TEST(Prefs, ASymlinkedLockIsReplacedAndTheWriteGoesOn) {
    qtest::ScopedHome home;
    const std::string path = platform::PrefsDomainPath("com.test");
    const std::string target = home.path() + "/elsewhere";
    qtest::WriteFile(target, "untouched");
    ASSERT_EQ(symlink(target.c_str(), (path + ".lock").c_str()), 0);
    const auto r = platform::PrefsUpdateFile(path, [](std::string& t, bool) {
        t = "written";
        return true;
    });
    EXPECT_EQ(r, platform::PrefsUpdate::written);
    std::string text;
    EXPECT_EQ(platform::PrefsReadFile(path, text), platform::PrefsStatus::ok);
    EXPECT_EQ(text, "written");
    struct stat st;
    // lstat looks at the lock's own entry. stat would follow a link and describe the target
    // instead, hiding a link that was still in place.
    ASSERT_EQ(lstat((path + ".lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(qtest::ReadFile(target), "untouched");
}

TEST(Prefs, TheUmaskIsKept) {
    qtest::ScopedHome home;
    // This mask removes the owner's write bit as well as all group and other bits: 0600 without
    // 0277 leaves 0400. A file forced to 0600 after creation would fail the check below.
    mode_t old = umask(0277);
    bool ok = platform::PrefsReplaceFile(home.path() + "/f", "x");
    // Restored before any assertion can leave the test, since the umask belongs to the whole
    // process.
    umask(old);
    ASSERT_TRUE(ok);
    struct stat st;
    ASSERT_EQ(stat((home.path() + "/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
}

// Makes a file (or, for kind 'l', a link to `data`; for 'd', a folder) and sets its change time
// the given number of seconds back.
void MakeAged(const std::string& path, char kind, const std::string& data, int secondsAgo) {
    if (kind == 'l') {
        // A failed assertion here returns from this helper only; the calling test carries on.
        ASSERT_EQ(symlink(data.c_str(), path.c_str()), 0) << path;
    }
    else if (kind == 'd') {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    }
    else
        qtest::WriteFile(path, data);
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    // Sets both the access and the modification time. AT_SYMLINK_NOFOLLOW ages the link itself;
    // without it the file the link points to would be changed.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(Prefs, StaleTemporariesOfKilledWritesAreSweptOnTheNextWrite) {
    qtest::TempDir dir, outside;
    const std::string target = dir / "a.plist";
    qtest::WriteFile(outside / "keep", "outside");
    // Apart from the fresh file, every entry is at least 120 seconds old, so age cannot be what
    // saves the ones expected to stay. The fresh one has a fitting name and is kept for its age
    // alone.
    struct Case {
        const char* name;
        char kind;  // 'f' file, 'l' link, 'd' folder
        int age;    // seconds
        bool swept;
    } cases[] = {
        {".a.plist.Ab12xZ", 'f', 120, true},    // a killed write of this file
        {".a.plist.000000", 'f', 3600, true},
        {".a.plist.Qr7Tu9", 'f', 0, false},     // a write that may still be running
        {".a.plist.abc12", 'f', 120, false},    // not six characters
        {".a.plist.ab-12x", 'f', 120, false},   // not mkstemp's alphabet
        {"a.plist.Ab12xZ", 'f', 120, false},    // not hidden: not our name
        {".b.plist.Ab12xZ", 'f', 120, false},   // another file's temporary
        {".a.plist.Lnk123", 'l', 120, false},   // links are never ours, nor followed
        {".a.plist.Dir123", 'd', 120, false},
    };
    for (const Case& c : cases) MakeAged(dir / c.name, c.kind, c.kind == 'l' ? outside / "keep" : "partial", c.age);
    ASSERT_TRUE(platform::PrefsReplaceFile(target, "whole"));
    for (const Case& c : cases) {
        struct stat st;
        // A failing lstat means the entry is gone. Links are not followed, so the link is judged
        // by its own presence.
        EXPECT_EQ(lstat((dir / c.name).c_str(), &st) != 0, c.swept) << c.name;
    }
    EXPECT_EQ(qtest::ReadFile(target), "whole");
    EXPECT_EQ(qtest::ReadFile(outside / "keep"), "outside");
}

TEST(Prefs, AFailedReplaceLeavesTheOldFile) {
    qtest::ScopedHome home;
    std::string path = home.path() + "/f";
    ASSERT_TRUE(platform::PrefsReplaceFile(path, "old"));
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignoring
    // it makes the write fail with an error that the code under test can handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The three bytes of "old" fit under 16 and the 100 new ones do not. Only the soft limit is
    // lowered, so it can be raised again afterwards.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool replaced = platform::PrefsReplaceFile(path, std::string(100, 'n'));
    auto updated = platform::PrefsUpdateFile(path, [](std::string& t, bool) {
        t.assign(100, 'n');
        return true;
    });
    // The limit holds for every file this process writes, so it is lifted before the checks, whose
    // output may itself go to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(updated, platform::PrefsUpdate::failed);
    EXPECT_EQ(qtest::ReadFile(path), "old");
    // No temporary file is left behind: only the file and its lock.
    auto r = qtest::Run({"ls", "-A", home.path()});
    // Temporaries are named with a dot, the file name, another dot and a suffix, so one for "f"
    // would contain ".f.", while the lock "f.lock" does not.
    EXPECT_EQ(r.out.find(".f."), std::string::npos) << r.out;
}

TEST(Prefs, TheLockTimesOutInsteadOfHanging) {
    qtest::ScopedHome home;
    std::string path = home.path() + "/held";
    // One pipe tells the parent that the child holds the lock, the other tells the child to let
    // go.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the lock until told to let go.
        platform::PrefsUpdateFile(path, [&](std::string&, bool) {
            char c = 1;
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);
            // Returning false leaves the file unwritten, so the child does nothing but hold the
            // lock.
            return false;
        });
        // Leaves without running destructors, so the child does not clean up the home folder the
        // parent still uses.
        _exit(0);
    }
    char c;
    // Blocks until the child is inside its callback, so the lock is certainly held when the parent
    // tries for it.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    bool ran = false;
    auto r = platform::PrefsUpdateFile(
        path,
        [&](std::string&, bool) {
            ran = true;
            return true;
        },
        200);
    EXPECT_EQ(r, platform::PrefsUpdate::failed);
    EXPECT_FALSE(ran);
    (void)!write(release[1], &c, 1);
    int status;
    // Once the child has ended its lock is gone, so the next update must succeed.
    waitpid(child, &status, 0);
    EXPECT_EQ(platform::PrefsUpdateFile(path, [](std::string& t, bool) { t = "x"; return true; }),
              platform::PrefsUpdate::written);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST(Prefs, ThreadsCountingThroughTheLockLoseNoIncrement) {
    qtest::ScopedHome home;
    std::string path = home.path() + "/counter";
    constexpr int kThreads = 6, kEach = 30;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // Reading, adding and writing all happen under the lock. Otherwise two threads
                // could both read 41 and both write 42. Empty text counts as 0, so the first
                // update writes 1.
                auto r = platform::PrefsUpdateFile(path, [](std::string& text, bool) {
                    text = std::to_string((text.empty() ? 0 : std::stoi(text)) + 1);
                    return true;
                });
                // Counted separately so that an update that failed is not mistaken for a lost
                // increment.
                if (r != platform::PrefsUpdate::written) ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Six threads adding 30 each must leave exactly 180.
    EXPECT_EQ(qtest::ReadFile(path), std::to_string(kThreads * kEach));
}

}  // namespace
