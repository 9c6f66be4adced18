// ctest-labels: core acceptance
// The user's standard folders, the program's data folders, the bundled resources and the user's
// identity.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <llib/core/lfile.h>

#include "testsupport.h"

namespace {

// Returns the permission bits with setuid, setgid and sticky, following symbolic links. A failed
// stat gives 0xFFFF, which the mask 07777 (0x0FFF) can never produce, so a missing path fails each
// mode comparison instead of matching by chance.
unsigned ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets an environment variable for the life of the object (unset when value is null).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into old_ before the variable changes, since setenv or unsetenv
        // may invalidate the pointer getenv returned. had_ keeps "was unset" apart from "was set
        // but empty".
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (old) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Two objects on one variable must end in reverse order of creation, as nested scopes do;
    // otherwise the earlier object's value is overwritten by the later one's.
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

TEST(StandardFolders, ProgramFoldersArePrivateAndCreated) {
    qtest::ScopedHome home;
    const std::string data = home.path() + "/.local/share";
    const std::string cache = home.path() + "/.cache";
    char path[kLFilePathSize];

    LFile::GetUserDataFolder(path);
    EXPECT_EQ(path, data);

    LFile::GetUserDataFolderApp(path);
    EXPECT_EQ(path, data + "/Quelor");
    char withName[kLFilePathSize];
    LFile::GetUserDataFolderApp(withName, "Anything");
    // Both sides are char arrays, so EXPECT_EQ would compare addresses; the other checks have a
    // std::string on one side and compare text. The name passed in does not change the folder.
    EXPECT_STREQ(withName, path);

    struct Case {
        std::string path;
        unsigned mode;
    } made[4];
    LFile::GetSharedDataFolderApp(path);
    // The path is copied into a std::string because the next call reuses the same buffer.
    made[0] = {path, 0700};
    EXPECT_EQ(made[0].path, data + "/Quelor/Shared");
    ASSERT_TRUE(LFile::GetUserDataFolderAppSubFolder("Logs", path));
    made[1] = {path, 0700};
    EXPECT_EQ(made[1].path, data + "/Quelor/Logs");
    ASSERT_TRUE(LFile::GetSharedDataFolderAppSubFolder("Voices", path));
    made[2] = {path, 0700};
    EXPECT_EQ(made[2].path, data + "/Quelor/Shared/Voices");
    ASSERT_TRUE(LFile::GetTempFolder(path));
    made[3] = {path, 0700};
    EXPECT_EQ(made[3].path, cache + "/quelor");
    for (const auto& m : made) {
        EXPECT_TRUE(IsDir(m.path)) << m.path;
        EXPECT_EQ(ModeOf(m.path), m.mode) << m.path;
    }
    // The parent folder was never in the table; it must be as private as the folders inside it.
    EXPECT_EQ(ModeOf(data + "/Quelor"), 0700u);

    // An existing folder is left as it is.
    ASSERT_EQ(chmod((data + "/Quelor").c_str(), 0750), 0);
    // 0750 differs from the 0700 used at creation, so a getter that set the mode again on each
    // call would show here.
    LFile::GetUserDataFolderApp(path);
    EXPECT_EQ(ModeOf(data + "/Quelor"), 0750u);
}

TEST(StandardFolders, XdgBaseFoldersAndTheirFallbacks) {
    qtest::ScopedHome home;
    char path[kLFilePathSize];
    {
        // Not set: the home folder's .local/share, created private with its parents.
        ScopedEnv unset("XDG_DATA_HOME", nullptr);
        // HOME points at "h", which does not exist yet, so the call has to make the whole chain
        // down to Quelor, and the result shows that HOME was read.
        ScopedEnv otherHome("HOME", (home.path() + "/h").c_str());
        LFile::GetUserDataFolderApp(path);
        EXPECT_EQ(path, home.path() + "/h/.local/share/Quelor");
        EXPECT_TRUE(IsDir(path));
        EXPECT_EQ(ModeOf(home.path() + "/h/.local/share"), 0700u);
    }
    {
        // A relative value does not count.
        ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");
        // The expected path is the same one the default cache folder gives; accepting the relative
        // value would make the result depend on the working directory.
        ASSERT_TRUE(LFile::GetTempFolder(path));
        EXPECT_EQ(path, home.path() + "/.cache/quelor");
    }
    {
        // A base folder that does not exist yet is made, private.
        std::string fresh = home.path() + "/fresh/data";
        ScopedEnv set("XDG_DATA_HOME", fresh.c_str());
        LFile::GetUserDataFolderApp(path);
        EXPECT_EQ(path, fresh + "/Quelor");
        EXPECT_TRUE(IsDir(path));
    }
}

TEST(StandardFolders, UserDirectoriesTable) {
    qtest::ScopedHome home;
    using Getter = void (*)(LFilePath&);
    struct Kind {
        // Printed only when a check fails; the getter alone decides which folder is asked for.
        const char* key;
        Getter get;
        const char* fallback;
    } kinds[] = {
        {"XDG_DOCUMENTS_DIR", LFile::GetUserDocumentsFolder, "Documents"},
        {"XDG_MUSIC_DIR", LFile::GetUserMusicFolder, "Music"},
        {"XDG_DOWNLOAD_DIR", LFile::GetUserDownloadFolder, "Downloads"},
        {"XDG_DESKTOP_DIR", LFile::GetUserDesktopFolder, "Desktop"},
    };
    const std::string h = home.path();
    char path[kLFilePathSize];

    // The system names none: the home folder's folder, which exists afterwards.
    for (const auto& k : kinds) {
        k.get(path);
        EXPECT_EQ(path, h + "/" + k.fallback) << k.key;
        EXPECT_TRUE(IsDir(path)) << k.key;
    }
    LFile::GetUserApplicationsFolder(path);
    EXPECT_EQ(path, h + "/Applications");

    // user-dirs.dirs names them: returned unchanged and not created. "$HOME/" means not set.
    qtest::WriteFile(h + "/.config/user-dirs.dirs",
                     "# written by xdg-user-dirs-update\n"
                     "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                     "XDG_MUSIC_DIR=\"/srv/music library\"\n"
                     "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
                     "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n");
    struct Case {
        Getter get;
        std::string expected;
        // Whether the folder exists after the call. Downloads has existed since the loop above;
        // the other three must stay absent, so the machine must have no "/srv/music library" of
        // its own.
        bool created;
    } cases[] = {
        {LFile::GetUserDocumentsFolder, h + "/Docs", false},
        {LFile::GetUserMusicFolder, "/srv/music library", false},
        {LFile::GetUserDownloadFolder, h + "/Downloads", true},
        {LFile::GetUserDesktopFolder, h + "/My \"Desk\"", false},
    };
    for (const auto& c : cases) {
        // The same getters already answered in this process, so a result remembered from before
        // user-dirs.dirs was written would fail here.
        c.get(path);
        EXPECT_EQ(path, c.expected);
        EXPECT_EQ(IsDir(path), c.created) << c.expected;
    }
}

TEST(StandardFolders, BundleFolderInTheBuildTree) {
    qtest::ScopedHome home;
    char path[kLFilePathSize];
    LGetBundleFolder(path, sizeof path);
    EXPECT_EQ(path, std::string(QUELOR_SOURCE_DIR) + "/data");
    char help[kLFilePathSize];
    LFile::GetHelpFolder(help);
    EXPECT_EQ(help, std::string(path) + "/help");
    // Eight bytes hold seven characters and the terminator: a short buffer gets a cut path, not an
    // empty one.
    char small[8];
    LGetBundleFolder(small, sizeof small);
    EXPECT_EQ(small, std::string(path).substr(0, 7));
}

// Run only as the copied program of the next test: prints what it finds.
TEST(BundleProbe, DISABLED_Print) {
    qtest::ScopedHome home;
    char path[kLFilePathSize], help[kLFilePathSize];
    LGetBundleFolder(path, sizeof path);
    LFile::GetHelpFolder(help);
    // The labels and line ends let the parent test match each value whole, so a cut path cannot
    // pass as a prefix.
    printf("BUNDLE=%s\nHELP=%s\n", path, help);
}

TEST(StandardFolders, BundleFolderOfAnInstalledProgram) {
    qtest::ScopedHome home;
    qtest::TempDir root;
    // <prefix>/bin/program finds <prefix>/share/quelor; the prefix is long enough that the help
    // folder is longer than the old 259-byte buffers held, and comes back whole.
    std::string prefix = root.path();
    while (prefix.size() < 220) prefix += "/pppppppppppppppppppp";
    // Brings the prefix to exactly 245 bytes whatever the temporary folder's length: from 230, a
    // "/" and 14 q's are added. "/share/quelor" adds 13 to make 258, and "/help" 5 more to make
    // 263. The length before this line must not exceed 244, or the unsigned subtraction wraps.
    prefix += "/" + std::string(244 - prefix.size(), 'q');  // bundle 258 bytes, help 263
    ASSERT_TRUE(LFile::CreateFolderTree((prefix + "/bin").c_str()));
    ASSERT_TRUE(LFile::CreateFolderTree((prefix + "/share/quelor").c_str()));
    char self[4096];
    // readlink writes no terminator, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::string program = prefix + "/bin/quelor-probe";
    // A real copy, because for a program started through a symbolic link /proc/self/exe names the
    // link's target.
    ASSERT_EQ(qtest::Run({"cp", self, program}).status, 0);

    // The filter alone is not enough: gtest skips DISABLED_ tests unless the second flag is given
    // too.
    auto r = qtest::Run({program, "--gtest_filter=BundleProbe.DISABLED_Print",
                         "--gtest_also_run_disabled_tests"});
    std::string bundle = prefix + "/share/quelor";
    std::string expectedHelp = bundle + "/help";
    // The limit of 259 leaves the 258-byte bundle path whole. The help folder is never created
    // here, yet its path is still expected.
    EXPECT_NE(r.out.find("BUNDLE=" + bundle.substr(0, 259) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("HELP=" + expectedHelp + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(bundle.size(), 258u);
}

TEST(StandardFolders, UserIdentityComesFromTheUserDatabase) {
    qtest::ScopedHome home;
    auto r = qtest::Run({"python3", "-c", "import os,pwd; e=pwd.getpwuid(os.getuid()); print(e.pw_name); print(e.pw_dir)"});
    ASSERT_EQ(r.status, 0);
    std::string name = r.out.substr(0, r.out.find('\n'));
    std::string dir = r.out.substr(r.out.find('\n') + 1);
    // The output is the name and the folder, each with a line end: "root\n/root\n" gives "root"
    // and, once the last line end is dropped, "/root".
    dir.pop_back();

    ScopedEnv logname("LOGNAME", "somebody-else");
    ScopedEnv user("USER", "../../etc");
    char out[kLFilePathSize];
    LGetUserName(out, sizeof out);
    EXPECT_EQ(out, name);

    LGetUserHomeFolder(out, sizeof out);
    EXPECT_EQ(out, home.path());
    // With HOME set it wins, as just checked; without it the answer must come from the user
    // database.
    ScopedEnv noHome("HOME", nullptr);
    LGetUserHomeFolder(out, sizeof out);
    EXPECT_EQ(out, dir);
}

}  // namespace
