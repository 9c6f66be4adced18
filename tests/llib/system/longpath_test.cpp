// ctest-labels: core acceptance
// Paths of every length through the system services: a program, a bundle, a launch agent, a home
// or an applications folder whose path is 300 bytes, 4000 bytes or exactly the longest a path
// buffer holds (4095 bytes) comes back whole and is used whole (the program really runs, the agent
// file really lands there); a path one byte longer is refused with an empty result and false.
// Nothing is ever cut to a shorter path, which would name another file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/core/llock.h>
#include <llib/data/lplist.h>
#include <llib/system/llaunchd.h>
#include <llib/system/lmacsystem.h>
#include <llib/system/lrunprogram.h>

#include <platform/launchd.h>

#include "testsupport.h"

namespace {

constexpr size_t kLongest = kLFilePathSize - 1;  // 4095 bytes of text

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// An absolute path of exactly `length` bytes below `base`, made of nested folders of at most 200
// bytes each (a file system takes names of 255 bytes at most). The folders are made when `make`.
std::string DeepPath(const std::string& base, size_t length, bool make = true)
{
    std::string path = base;
    while (path.size() < length) {
        size_t left = length - path.size() - 1;  // after the "/"
        // Never leave a last piece of 0 bytes: a path that ends in "/" is not a folder's name.
        size_t piece = left > 200 ? (left - 200 < 2 ? 150 : 200) : left;
        path += "/" + std::string(piece, 'p');
        if (make && path.size() < kLFilePathSize)
            ::mkdir(path.c_str(), 0700);
    }
    EXPECT_EQ(path.size(), length);
    return path;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (old)
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

// Lengths of the path under test, and whether it fits a path buffer.
struct Length {
    size_t bytes;
    bool fits;
};
const Length kLengths[] = {{300, true}, {4000, true}, {kLongest, true}, {kLongest + 1, false}, {6000, false}};

// A program or command line naming an absolute path of each length: whole, or refused (false and
// empty), never a piece of it.
TEST(LongPaths, CommandLinesAndProgramPaths) {
    for (const auto& l : kLengths) {
        std::string program = "/" + std::string(l.bytes - 1, 'x');
        LFilePath executable = "junk";
        LStringLongTemplate<char> arguments("junk");
        EXPECT_EQ(LSplitExecutableAndArguments(executable, arguments, ("\"" + program + "\" -a b").c_str()), l.fits)
            << l.bytes;
        EXPECT_EQ(std::string(executable), l.fits ? program : "") << l.bytes;
        EXPECT_STREQ(arguments.c_str(), l.fits ? " -a b" : "") << l.bytes;
        EXPECT_EQ(LSplitExecutableAndArguments(executable, arguments, (program + " -a").c_str()), l.fits) << l.bytes;
        EXPECT_EQ(std::string(executable), l.fits ? program : "") << l.bytes;

        LFilePath path = "junk";
        EXPECT_EQ(LUnixExecutableGetAbsolutePath(path, program.c_str()), l.fits) << l.bytes;
        EXPECT_EQ(std::string(path), l.fits ? program : "") << l.bytes;

        // A command line's program is taken whole, or the command line is refused.
        std::vector<std::string> argv;
        EXPECT_EQ(LCommandLineToArguments(("\"" + program + "\" -a").c_str(), argv), l.fits) << l.bytes;
        if (l.fits) {
            EXPECT_EQ(argv, (std::vector<std::string>{program, "-a"})) << l.bytes;
        } else {
            EXPECT_FALSE(RunCommandLineProcess(program.c_str())) << l.bytes;
        }
    }
}

// A program in a folder deep below the root is found in PATH, run by its whole path from a command
// line, started as a bundle's program, and each really runs (it writes a file).
TEST(LongPaths, ProgramsInDeepFoldersRun) {
    qtest::TempDir dir;
    for (size_t length : {size_t(300), size_t(4000), kLongest}) {
        const std::string tool = "quelor-long-tool";
        // The program's own path is `length` bytes.
        std::string folder = DeepPath(dir.path(), length - tool.size() - 1);
        std::string program = folder + "/" + tool;
        ASSERT_EQ(program.size(), length);
        qtest::WriteFile(program, "#!/bin/sh\necho ran > \"$1\"\n");
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

        ScopedEnv path("PATH", folder + ":/usr/bin:/bin");
        LFilePath found;
        ASSERT_TRUE(LUnixExecutableGetAbsolutePath(found, tool.c_str())) << length;
        EXPECT_EQ(std::string(found), program);

        std::string marker = dir / ("ran-" + std::to_string(length));
        EXPECT_TRUE(RunCommandLineProcess(("\"" + program + "\" " + marker).c_str())) << length;
        EXPECT_EQ(qtest::ReadFile(marker), "ran\n");
        ::unlink(marker.c_str());
        EXPECT_TRUE(RunCommandLineProcess((tool + " " + marker).c_str())) << length;
        EXPECT_EQ(qtest::ReadFile(marker), "ran\n");
    }

    // A bundle whose program's path is the longest a path buffer holds, then one byte longer.
    for (const auto& l : {Length{4000, true}, Length{kLongest, true}, Length{kLongest + 1, false}}) {
        const std::string inside = "/Q.app/Contents/MacOS/run";
        std::string base = DeepPath(dir.path(), l.bytes - inside.size());
        std::string bundle = base + "/Q.app";
        std::string program = base + inside;
        ASSERT_EQ(program.size(), l.bytes);
        const std::string macos = bundle + "/Contents/MacOS";
        ASSERT_TRUE(LFile::CreateFolderTree(macos.c_str()));
        // The program is made from inside its folder: its whole path is too long to open by.
        char back[kLFilePathSize];
        ASSERT_TRUE(::getcwd(back, sizeof back));
        ASSERT_EQ(::chdir(macos.c_str()), 0);
        qtest::WriteFile("run", "#!/bin/sh\necho ran > '" + dir / "bundle-ran" + "'\n");
        ASSERT_EQ(::chmod("run", 0755), 0);
        ASSERT_EQ(::chdir(back), 0);

        LFilePath out = "junk";
        EXPECT_EQ(LExpandDotAppToPointToExecutable(out, bundle.c_str()), l.fits) << l.bytes;
        EXPECT_EQ(std::string(out), l.fits ? program : "") << l.bytes;
        if (!l.fits) {
            EXPECT_EQ(LInstallProcessRunMacApplication(bundle.c_str()), LProcessResultFailed);
            ASSERT_EQ(::chdir(macos.c_str()), 0);
            ::unlink("run");  // the temporary folder's removal could not reach it by its path
            ASSERT_EQ(::chdir(back), 0);
            continue;
        }
        ::unlink((dir / "bundle-ran").c_str());
        ASSERT_EQ(LInstallProcessRunMacApplication(bundle.c_str()), LProcessResultDone) << l.bytes;
        EXPECT_TRUE(qtest::WaitUntil([&] { return qtest::ReadFile(dir / "bundle-ran") == "ran\n"; })) << l.bytes;
    }
}

// A named pipe's path is whole or refused, whatever the length of the name.
TEST(LongPaths, NamedPipePaths) {
    qtest::ScopedHome home;
    LFilePath folder;
    ASSERT_TRUE(LGetRuntimeFolder(folder));
    const size_t prefix = std::strlen(folder) + std::strlen("/.spipe.");
    for (const auto& l : kLengths) {
        if (l.bytes <= prefix)
            continue;
        std::string name(l.bytes - prefix, 'n');
        LFilePath path = "junk";
        LNamedPipeRef::MakeFilePath(path, name.c_str());
        EXPECT_EQ(std::string(path), l.fits ? std::string(folder) + "/.spipe." + name : "") << l.bytes;
    }
}

// The user's folders: a home and an applications folder of each length come back whole or not at
// all; a bundle installed under a deep home is found by its whole path.
TEST(LongPaths, HomeAndApplicationsFolders) {
    qtest::ScopedHome home;
    for (const auto& l : kLengths) {
        std::string deep = DeepPath(home.path(), l.bytes, false);
        {
            ScopedEnv env("HOME", deep);
            LFilePath path = "junk";
            EXPECT_EQ(LGetUserFolder(path), l.fits) << l.bytes;
            EXPECT_EQ(std::string(path), l.fits ? deep : "") << l.bytes;
        }
        // An applications folder too long to hand back is passed over for the next one.
        std::string data = DeepPath(home.path(), l.bytes - std::strlen("/applications"));
        if (l.fits) {
            ASSERT_TRUE(LFile::CreateFolderTree((data + "/applications").c_str()));
        }
        ScopedEnv env("XDG_DATA_DIRS", data + ":" + home.path());
        ::mkdir((home.path() + "/applications").c_str(), 0700);
        LFilePath path = "junk";
        EXPECT_TRUE(LGetApplicationsFolder(path));
        EXPECT_EQ(std::string(path), l.fits ? data + "/applications" : home.path() + "/applications") << l.bytes;
    }

    // A bundle in the applications folder of a 4000-byte home.
    std::string deep = DeepPath(home.path(), 4000);
    ScopedEnv env("HOME", deep);
    LFilePath applications;
    LFile::GetUserApplicationsFolder(applications);
    ASSERT_TRUE(std::string(applications).rfind(deep, 0) == 0) << applications;
    std::string bundle = std::string(applications) + "/Deep.app";
    ASSERT_TRUE(LFile::CreateFolderTree((bundle + "/Contents").c_str()));
    qtest::WriteFile(bundle + "/Contents/Info.plist", "<plist/>");
    LFilePath found;
    ASSERT_TRUE(LGetInstalledApplicationExePath(found, "Deep.app"));
    EXPECT_EQ(std::string(found), bundle);
}

// Launch agents under a deep data folder: written where their whole path says and handed back
// whole; one whose path would not fit is not written at all. A file is written under a temporary
// name beside it (".<name>.XXXXXX", 8 bytes longer) and renamed, so the longest agent file that can
// be written is 8 bytes short of the longest path; one between is refused the same way.
TEST(LongPaths, LaunchAgentFiles) {
    qtest::ScopedHome home;
    const std::string agents = "/quelor/LaunchAgents";
    const std::string label = "com.example.long";
    const std::string login = "/com.tolviksoftware.quelor.plist";
    constexpr size_t kTemporary = 8;
    constexpr size_t kWritable = kLongest - kTemporary;
    for (size_t length : {size_t(300), size_t(4000), kWritable, kWritable + 1, kLongest, kLongest + 1,
                          kLongest + 20}) {
        std::string data = DeepPath(home.path(), length - agents.size() - label.size() - 7);
        ScopedEnv env("XDG_DATA_HOME", data);
        const std::string folder = data + agents;
        const std::string file = folder + "/" + label + ".plist";
        ASSERT_EQ(file.size(), length);

        LFilePath path = "junk";
        EXPECT_TRUE(LLaunchd::GetUserLaunchAgentsFolder(path)) << length;
        EXPECT_TRUE(path == folder) << length;

        const bool written = length <= kWritable;
        LPlist plist;
        plist.SetString("Label", label.c_str());
        LFilePath out = "junk";
        EXPECT_EQ(LLaunchd::WriteToUserLaunchAgentsFolder(plist, out), written) << length;
        EXPECT_TRUE(out == (written ? file : "")) << length;
        EXPECT_EQ(Exists(file), written) << length;
        if (written) {
            LCFDictionary back;
            ASSERT_TRUE(back.CreateFromFullPath(out)) << length;
            const LPlistValue* value = back.dictionary->Get("Label");
            ASSERT_TRUE(value && value->kind == LPLIST_STRING) << length;
            EXPECT_EQ(std::string(value->string.c_str()), label);
        }

        // The login agent: its paths are handed back whole when they fit, written when its
        // temporary name fits too.
        const size_t loginLength = folder.size() + login.size();
        const bool loginFits = loginLength <= kLongest, loginWritten = loginLength <= kWritable;
        LFilePath loginFolder = "junk", loginPath = "junk";
        EXPECT_EQ(LCreateLaunchAtLoginPlist(loginFolder, loginPath), loginWritten) << length;
        EXPECT_TRUE(loginFolder == (loginFits ? folder : "")) << length;
        EXPECT_TRUE(loginPath == (loginFits ? folder + login : "")) << length;
        EXPECT_EQ(Exists(folder + login), loginWritten) << length;
        if (loginWritten) {
            EXPECT_TRUE(LIsLaunchAtLogin(loginPath)) << length;
        }
    }

    // An agents folder itself too long: refused, nothing written.
    std::string data = DeepPath(home.path(), kLongest + 1 - agents.size(), false);
    ScopedEnv env("XDG_DATA_HOME", data);
    LFilePath path = "junk";
    EXPECT_FALSE(LLaunchd::GetUserLaunchAgentsFolder(path));
    EXPECT_STREQ(path, "");
    LFilePath folder = "junk", file = "junk";
    EXPECT_FALSE(LCreateLaunchAtLoginPlist(folder, file));
    EXPECT_STREQ(folder, "");
    EXPECT_STREQ(file, "");
}

}  // namespace
