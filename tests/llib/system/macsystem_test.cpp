// ctest-labels: core acceptance
// System services of the library: version, addresses, what is opened and revealed, bundles and
// their versions (Info.plist written by python3's plistlib), menu titles, machine and user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/system/lmacsystem.h>

#include <platform/services.h>

#include "testsupport.h"

namespace {

// Routes opening and revealing into a list for the life of the object.
struct DesktopCalls {
    std::vector<std::string> calls;
    std::string refuse;  // a target the hook answers false for
    DesktopCalls() {
        platform::services::SetDesktopHookForTesting([this](const std::string& kind, const std::string& target) {
            calls.push_back(kind + " " + target);
            // The call is already in the list here, so a refused target shows up too; that lets a
            // test see the first try and the one after it.
            return target != refuse;
        });
    }
    // Takes the hook out before the list is destroyed; a later open or reveal would otherwise
    // write through a dangling pointer.
    ~DesktopCalls() { platform::services::SetDesktopHookForTesting(nullptr); }
};

TEST(OSVersion, CachedFromTheSystem) {
    int a = 0, b = 0, p = 0;
    if (!platform::services::ReadOSVersion(a, b, p)) {
        ASSERT_TRUE(platform::services::KernelVersion(a, b, p));
    }
    unsigned char major = 0, minor = 0, patch = 0;
    LGetOSVersion(major, minor, patch);
    // The library hands the numbers out as single bytes, so one above 255 is expected as 255, not
    // wrapped: 300 gives 255, where a plain cast would give 44.
    EXPECT_EQ(major, std::min(a, 255));
    EXPECT_EQ(minor, std::min(b, 255));
    EXPECT_EQ(patch, std::min(p, 255));
    // Only the major number counts here: 15.9 is not later than 15.1 for this check, 16.0 is.
    EXPECT_EQ(IsOSLaterThanSupported(), major > 15);
    EXPECT_STREQ(LGetOSLatestSupported(), "15.1");
}

TEST(Addresses, EscapedWhenNotValid) {
    struct Case {
        const char* text;
        const char* url;
    } cases[] = {
        {"http://example.com/a?b=c&d=%20#top", "http://example.com/a?b=c&d=%20#top"},
        {"http://example.com/a b", "http://example.com/a%20b"},
        {"http://example.com/\xC3\xBC", "http://example.com/%C3%BC"},
        {"http://example.com/say \"hi\"", "http://example.com/say%20\"hi\""},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"", ""},
    };
    // An address that is already valid keeps its %20 as it is, not turned into %2520. In the
    // others the blank becomes %20 and the two bytes of the UTF-8 letter become %C3%BC, while the
    // quotation marks stay.
    for (const auto& c : cases)
        EXPECT_STREQ(LCreateNSURL(c.text).c_str(), c.url) << c.text;
    EXPECT_STREQ(LCreateNSURL(nullptr).c_str(), "");
}

TEST(Desktop, OpenWebPage) {
    DesktopCalls desktop;
    // A bare address goes out over https; one that names its scheme is opened as given.
    for (const char* text : {"example.com/page", "https://example.com/a b", "http://example.com/plain",
                             "/tmp/a b.txt", "file:///tmp/x y", "ftp://host/file"})
        LOpenWebPage(text);
    LOpenWebPage(nullptr);
    // Six texts and a null give six calls, so null opens nothing. A plain path turns into a file
    // address, and blanks are escaped whether or not the text named its scheme.
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"open https://example.com/page",
                                                        "open https://example.com/a%20b",
                                                        "open http://example.com/plain",
                                                        "open file:///tmp/a%20b.txt", "open file:///tmp/x%20y",
                                                        "open ftp://host/file"}));
}

TEST(Desktop, RevealPicksAFileInsideAFolder) {
    qtest::TempDir dir;
    std::string onlyFolders = dir / "only", mixed = dir / "mixed";
    ASSERT_TRUE(LFile::CreateFolderTree((onlyFolders + "/sub").c_str()));
    ASSERT_TRUE(LFile::CreateFolderTree((mixed + "/sub").c_str()));
    ASSERT_EQ(::symlink("/etc/hostname", (mixed + "/link").c_str()), 0);
    qtest::WriteFile(mixed + "/take.txt", "x");
    qtest::WriteFile(dir / "file.txt", "x");

    DesktopCalls desktop;
    LRevealInFinder(onlyFolders.c_str());
    LOpenFolder(mixed.c_str());
    LOpenFolderSelected((dir / "file.txt").c_str());
    // A folder holding no plain file is revealed itself, a folder with one is revealed through
    // that file, and a path that already is a file is used directly.
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"reveal " + onlyFolders, "reveal " + mixed + "/take.txt",
                                                        "reveal " + dir / "file.txt"}));
    // When the file cannot be shown, the folder itself is.
    desktop.calls.clear();
    desktop.refuse = mixed + "/take.txt";
    LRevealInFinder(mixed.c_str());
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"reveal " + mixed + "/take.txt", "reveal " + mixed}));
}

TEST(Bundles, VersionNumbers) {
    qtest::TempDir dir;
    struct Case {
        const char* python;  // the Info.plist dictionary, or null for none
        bool ok;
        int major, minor;
    } cases[] = {
        {"{'CFBundleVersion': 'V 10.00'}", true, 10, 0},
        {"{'CFBundleVersion': '3.2.1'}", true, 3, 2},
        {"{'CFBundleVersion': '7'}", true, 7, 0},
        {"{'CFBundleVersion': 'V2.5'}", true, 0, 0},  // no blank: the whole text is skipped
        {"{'CFBundleVersion': ''}", false, 0, 0},
        {"{'CFBundleShortVersionString': '1.0'}", false, 0, 0},
        {"{'CFBundleVersion': 12}", false, 0, 0},
        {nullptr, false, 0, 0},
    };
    int n = 0;
    // From 'V 10.00' the text up to the blank is skipped and "00" reads as 0; from '3.2.1' the
    // third number is dropped, and '7' has no second number, so minor is 0. An empty text, a
    // missing key or a number in place of a string gives false.
    for (const auto& c : cases) {
        std::string bundle = dir / ("B" + std::to_string(n++) + ".driver");
        ASSERT_TRUE(LFile::CreateFolderTree((bundle + "/Contents").c_str()));
        if (c.python) {
            auto r = qtest::Run({"python3", "-c", std::string("import plistlib; plistlib.dump(") + c.python +
                                                      ", open('" + bundle + "/Contents/Info.plist', 'wb'))"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        LCFBundle b;
        ASSERT_TRUE(b.CreateFromFullPath(bundle.c_str()));
        int major = -1, minor = -1;
        EXPECT_EQ(b.GetVersionNumber(major, minor), c.ok) << (c.python ? c.python : "none");
        if (c.ok) {
            EXPECT_EQ(major, c.major) << c.python;
            EXPECT_EQ(minor, c.minor) << c.python;
        }
    }
    LCFBundle missing;
    EXPECT_FALSE(missing.CreateFromFullPath((dir / "none").c_str()));
}

TEST(Bundles, DotAppAndItsProgram) {
    struct Case {
        const char* path;
        bool app;
    } cases[] = {{"/x/Quelor.app", true}, {"Quelor.app", true},  {"/x/Quelor.APP", false},
                 {"/x/Quelor.application", false}, {"/x.app/y", false}, {"/x/app", false}};
    // The ending is compared with its case and only on the last piece of the path: .APP,
    // .application and /x.app/y are all refused.
    for (const auto& c : cases)
        EXPECT_EQ(LIsDotAppFile(c.path), c.app) << c.path;

    qtest::TempDir dir;
    std::string bundle = dir / "Q.app";
    // Starts with text in it so that an empty result proves the call cleared the path. First there
    // is no bundle, then one with an empty MacOS folder.
    LFilePath out = "junk";
    LExpandDotAppToPointToExecutable(out, bundle.c_str());
    EXPECT_STREQ(out, "");
    ASSERT_TRUE(LFile::CreateFolderTree((bundle + "/Contents/MacOS").c_str()));
    LExpandDotAppToPointToExecutable(out, bundle.c_str());
    EXPECT_STREQ(out, "");
    // The file is named differently from the bundle (quelor in Q.app) and is empty, so the program
    // is found by its place in Contents/MacOS, not by the bundle's name or its content.
    qtest::WriteFile(bundle + "/Contents/MacOS/quelor", "");
    LExpandDotAppToPointToExecutable(out, bundle.c_str());
    EXPECT_EQ(std::string(out), bundle + "/Contents/MacOS/quelor");

    LFilePath resources, installed;
    EXPECT_TRUE(LGetBundleResourcesFolder(resources));
    LFilePath expected;
    LGetBundleFolder(expected, sizeof expected);
    EXPECT_STREQ(resources, expected);
    EXPECT_TRUE(LGetInstalledApplicationResourcesFolder(installed));
    EXPECT_STREQ(installed, expected);
    LCFURL exe;
    exe.CreateFromApplicationBundleExeFile();
    EXPECT_EQ(std::string(exe.path.c_str()), platform::services::ExecutablePath());
}

TEST(Folders, ApplicationsAndUser) {
    qtest::ScopedHome home;
    qtest::TempDir dir;
    ASSERT_TRUE(LFile::CreateFolderTree((dir / "second/applications").c_str()));
    std::string old = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
    setenv("XDG_DATA_DIRS", (dir / "first:" + dir / "second").c_str(), 1);
    LFilePath path;
    LGetApplicationsFolder(path);
    EXPECT_EQ(std::string(path), dir / "second/applications");
    setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    LGetApplicationsFolder(path);
    EXPECT_STREQ(path, "/usr/share/applications");
    // The environment belongs to the whole process, so it is put back for the tests that follow;
    // an empty old value stands for a variable that was not set.
    if (old.empty())
        unsetenv("XDG_DATA_DIRS");
    else
        setenv("XDG_DATA_DIRS", old.c_str(), 1);

    LGetUserFolder(path);
    EXPECT_EQ(std::string(path), home.path());
    EXPECT_FALSE(LGetInstalledApplicationExePath(path, "../../etc"));
}

TEST(Files, QuarantineMarkRemoved) {
    qtest::TempDir dir;
    std::string file = dir / "download.quelor";
    qtest::WriteFile(file, "x");
    // Five bytes are the text without its closing zero. Not every file system stores user
    // attributes, so a failure here skips the test rather than failing it.
    if (::setxattr(file.c_str(), "user.com.apple.quarantine", "0081;", 5, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_TRUE(LRemoveFileAttributeQuarantine(file.c_str()));
    char value[16];
    EXPECT_LT(::getxattr(file.c_str(), "user.com.apple.quarantine", value, sizeof value), 0);
    EXPECT_TRUE(LRemoveFileAttributeQuarantine(file.c_str()));  // nothing left: still fine
    EXPECT_FALSE(LRemoveFileAttributeQuarantine((dir / "missing").c_str()));
}

TEST(MenuTitles, MarksAndTabs) {
    struct Case {
        const char* label;
        const char* title;
    } cases[] = {{"&Open\tCtrl+O", "Open"}, {"Plain", "Plain"}, {"Sa&ve As...", "Save As..."}, {"", ""}};
    // The & is dropped wherever it stands and the text is cut at the tab, so "&Open\tCtrl+O"
    // leaves "Open"; empty stays empty.
    for (const auto& c : cases) {
        char out[260];
        LPrepareForMenuItem(out, c.label);
        EXPECT_STREQ(out, c.title) << c.label;
    }
}

TEST(Machine, NamesAndUser) {
    char cpu[260];
    LMachineGetCPUDescription(cpu);
    // The buffer holds 259 characters and the closing zero, so a longer description is expected
    // cut there.
    EXPECT_EQ(std::string(cpu), platform::services::CpuDescription().substr(0, 259));
    LStringListTemplate<char> gpus;
    // An entry left in the list would make the count one too high, which proves that the call
    // empties the list first.
    gpus.Add("stale");
    LMachineGetGPUDescriptions(gpus);
    EXPECT_EQ(gpus.count, platform::services::GpuDescriptions().size());

    std::string old = std::getenv("USER") ? std::getenv("USER") : "";
    setenv("USER", "someone", 1);
    EXPECT_EQ(LIsUserRoot(), ::getuid() == 0);  // the user id decides first
    // With an ordinary user id the name alone is enough to count as root; with id 0 the answer was
    // true already.
    setenv("USER", "root", 1);
    EXPECT_TRUE(LIsUserRoot());
    setenv("USER", old.c_str(), 1);
    if (::getuid() == 0) {
        EXPECT_TRUE(LIsUserAdministrator());
    }
    EXPECT_TRUE(IsAccessibilityAllowed(nullptr));
}

}  // namespace
