// ctest-labels: core acceptance
// Components: the well-known ones resolve to the installed libraries (as the dynamic linker and
// python's ctypes find them), others are files in the private components folder, missing ones are
// reported with the package to install, and nothing is ever fetched.
#include <gtest/gtest.h>

#include <platform/avnames.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/core/llock.h>
#include <llib/data/lsettings.h>
#include <llib/system/lcomponent.h>
#include <testsupport.h>

namespace {

class Recorder : public LProcessInterfaceVoid {
public:
    std::string error;
    std::string status[2];
    void SetError(const char* text) override { error = text; }
    void SetStatus(const char* text, int line) override {
        if (line >= 0 && line < 2) status[line] = text;
    }
};

std::string Realpath(const std::string& p)
{
    char out[PATH_MAX];
    return realpath(p.c_str(), out) ? out : "";
}

TEST(Component, WellKnownComponentsAreTheInstalledLibraries)
{
    qtest::ScopedHome home;
    struct Case {
        const char* name;
        const char* soname;  // the library python's loader must agree on
    } cases[] = {
        {"zlib1x64", "libz.so.1"},
        {"ZLIB1x64", "libz.so.1"},
        {"ffmpeg24bx64", QUELOR_AVCODEC_SONAME},
        {"mp3el5x64", "libmp3lame.so.0"},
    };
    for (const Case& c : cases) {
        LFilePath path;
        ASSERT_TRUE(LComponentIsComponentInstalled(c.name, path)) << c.name;
        EXPECT_EQ(path[0], '/') << c.name;
        // The file the dynamic linker binds for that soname, as a second loader sees it.
        auto r = qtest::Run({"/usr/bin/python3", "-c",
                             "import ctypes, sys\n"
                             "ctypes.CDLL(sys.argv[1])\n"
                             "for line in open('/proc/self/maps'):\n"
                             "    p = line.split()[-1]\n"
                             "    if p.startswith('/') and '/' + sys.argv[1].split('.so')[0] + '.so' in p:\n"
                             "        print(p); break\n",
                             c.soname});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Realpath(path), Realpath(r.out.substr(0, r.out.find('\n')))) << c.name;
    }
    LFilePath unzip;
    EXPECT_TRUE(LComponentIsComponentInstalled("InfoZip3", unzip));
    EXPECT_STREQ(unzip, "/usr/bin/unzip");
}

TEST(Component, UnknownLibrariesAreNotFound)
{
    LFilePath path;
    for (const char* soname : {"libquelor-not-there.so.7", "", "../libz.so.1", "/usr/lib/libz.so.1"})
        EXPECT_FALSE(LComponentFindSharedLibrary(soname, path)) << soname;
}

TEST(Component, MissingComponentFailsSoftlyWithoutDownloading)
{
    qtest::ScopedHome home;
    // Any download attempt would have to run a program; none may be found.
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    Recorder work;
    LFilePath path = "x";
    EXPECT_FALSE(LComponentGetPathDownload(work, "a52dec3", path));
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(work.error, "The component a52dec3 is not installed.");
    EXPECT_EQ(work.status[0], "Download install-on-demand");
    EXPECT_EQ(work.status[1], "a52dec3");
    EXPECT_FALSE(LComponentGetPathDownload("a52dec3", path, nullptr));
    LFilePath zlib;
    EXPECT_TRUE(LComponentGetPathDownload("zlib1x64", zlib, nullptr));

    // Nothing appeared in the components folder, and the folder is private.
    LFilePath folder;
    ASSERT_TRUE(LComponentGetFolder(folder));
    EXPECT_EQ(std::string(folder), home.path() + "/.local/share/Tolvik Software/Components");
    EXPECT_TRUE(LFolderIsEmpty(folder));
    struct stat st;
    ASSERT_EQ(stat(folder, &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(Component, PlacedFilesAndFoldersCount)
{
    qtest::ScopedHome home;
    LFilePath folder, path;
    ASSERT_TRUE(LComponentGetFolder(folder));
    qtest::WriteFile(std::string(folder) + "/devoc", "component");
    mkdir((std::string(folder) + "/qcpdec").c_str(), 0700);
    qtest::WriteFile(std::string(folder) + "/qcpdec/lib.so", "x");
    EXPECT_TRUE(LComponentIsComponentInstalled("devoc", path));
    EXPECT_EQ(std::string(path), std::string(folder) + "/devoc");
    EXPECT_FALSE(LComponentIsComponentInstalled("qcpdec", path));       // folder kinds are not ours
    EXPECT_FALSE(LComponentIsComponentInstalled("../Components", path)); // never out of the folder
    EXPECT_FALSE(LComponentIsComponentInstalled("", path));
}

TEST(Component, ZipComponentsAreExtractedWithoutOpeningThemToOthers)
{
    qtest::ScopedHome home;
    qtest::TempDir work;
    // An archive holding the component folder, with a file others could write, and a stray
    // installer folder that is removed after extraction.
    ASSERT_EQ(0, system(("mkdir -p '" + work.path() + "/src/amrdec2/InstallComponent.app' && cd '" + work.path() +
                         "/src' && echo x > amrdec2/decoder && chmod 0666 amrdec2/decoder && "
                         "zip -qr ../amrdec2i.zip amrdec2")
                            .c_str()));
    const std::string zip = work.path() + "/amrdec2i.zip";
    EXPECT_EQ(LComponentInstallZipComponentOptionallyDeleteZipFile("amrdec2", zip.c_str(), false), 0);
    EXPECT_TRUE(LFile::TestFileExists(zip.c_str()));
    LFilePath folder;
    ASSERT_TRUE(LComponentGetFolder(folder));
    const std::string target = std::string(folder) + "/amrdec2";
    struct stat st;
    ASSERT_EQ(stat((target + "/decoder").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0744u);
    EXPECT_FALSE(LFile::TestFolderExists((target + "/InstallComponent.app").c_str()));
    EXPECT_EQ(LComponentGetCountOfFilesWithNoExecutePermission(folder), 1);

    // A single file is staged and tightened the same way, whatever its source's mode.
    qtest::WriteFile(work / "devoc", "component");
    ASSERT_EQ(chmod((work / "devoc").c_str(), 0666), 0);
    EXPECT_EQ(LComponentInstallNormalComponent("devoc", (work / "devoc").c_str()), 0);
    ASSERT_EQ(stat((std::string(folder) + "/devoc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0744u);
    EXPECT_EQ(qtest::ReadFile(std::string(folder) + "/devoc"), "component");
    EXPECT_EQ(LComponentInstallNormalComponent("devoc", (work / "missing").c_str()), 2);
    EXPECT_EQ(qtest::ReadFile(std::string(folder) + "/devoc"), "component");

    // An archive that does not hold the named component fails; a broken archive fails.
    EXPECT_EQ(LComponentInstallZipComponentOptionallyDeleteZipFile("other", zip.c_str(), false), 2);
    qtest::WriteFile(work / "broken.zip", "PK not really");
    EXPECT_EQ(LComponentInstallZipComponentOptionallyDeleteZipFile("broken", (work / "broken.zip").c_str(), true), 2);
}

// Writes a zip archive whose entries carry the given modes; a "!" before a name stores that entry
// with a broken checksum, so extraction stops with an error after the entries before it are out.
void MakeZip(const std::string& zip, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                      "import sys, zipfile\n"
                                      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
                                      "broken = []\n"
                                      "for name, data in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                                      "    if name.startswith('!'): name = name[1:]; broken.append(data)\n"
                                      "    i = zipfile.ZipInfo(name); i.external_attr = 0o100666 << 16\n"
                                      "    z.writestr(i, data)\n"
                                      "z.close()\n"
                                      "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                                      "for data in broken: b[b.index(data.encode())] ^= 1\n"
                                      "open(sys.argv[1], 'wb').write(b)\n",
                                      zip};
    for (const auto& [name, data] : entries) {
        argv.push_back(name);
        argv.push_back(data);
    }
    auto r = qtest::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
}

// The files below the folder: name, mode and content, in a stable order.
std::string Snapshot(const std::string& folder)
{
    auto r = qtest::Run({"/usr/bin/python3", "-c",
                         "import os, sys\n"
                         "for root, dirs, files in sorted(os.walk(sys.argv[1])):\n"
                         "    for f in sorted(files):\n"
                         "        p = os.path.join(root, f)\n"
                         "        print(os.path.relpath(p, sys.argv[1]), oct(os.lstat(p).st_mode & 0o7777), open(p).read())\n",
                         folder});
    return r.out;
}

TEST(Component, FailedInstallLeavesInstalledComponentsAlone)
{
    qtest::ScopedHome home;
    qtest::TempDir work;
    LFilePath folder;
    ASSERT_TRUE(LComponentGetFolder(folder));
    MakeZip(work / "good.zip", {{"amrdec2/decoder", "good"}, {"amrdec2/table", "rows"}});
    ASSERT_EQ(LComponentInstallZipComponentOptionallyDeleteZipFile("amrdec2", (work / "good.zip").c_str(), false),
              LProcessResultDone);
    const std::string installed = Snapshot(folder);
    // Owner rwx, nobody else writes: the rule every installed file follows.
    EXPECT_EQ(installed, "amrdec2/decoder 0o744 good\namrdec2/table 0o744 rows\n");

    struct Case {
        const char* what;
        const char* name;  // the component the install asks for
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        // The archive brings other files for the installed component, but not the one asked for.
        {"wrong name", "other", {{"amrdec2/decoder", "evil"}, {"amrdec2/extra", "evil"}}},
        // The component's own archive breaks after its first file is out.
        {"broken archive", "amrdec2", {{"amrdec2/decoder", "evil"}, {"!amrdec2/table", "evil table"}}},
        {"not an archive", "amrdec2", {}},
    };
    for (const Case& c : cases) {
        const std::string zip = work / "bad.zip";
        if (c.entries.empty())
            qtest::WriteFile(zip, "PK not really");
        else
            MakeZip(zip, c.entries);
        EXPECT_EQ(LComponentInstallZipComponentOptionallyDeleteZipFile(c.name, zip.c_str(), false),
                  LProcessResultFailed)
            << c.what;
        // Same files, same contents, same modes, and nothing left over from the attempt.
        EXPECT_EQ(Snapshot(folder), installed) << c.what;
    }

    // A good archive replaces the installed component whole, files it no longer has included.
    MakeZip(work / "new.zip", {{"amrdec2/decoder", "new"}});
    ASSERT_EQ(LComponentInstallZipComponentOptionallyDeleteZipFile("amrdec2", (work / "new.zip").c_str(), true),
              LProcessResultDone);
    EXPECT_EQ(Snapshot(folder), "amrdec2/decoder 0o744 new\n");
    EXPECT_FALSE(LFile::TestFileExists((work / "new.zip").c_str()));

    // An unpacked component goes the same way: copied aside, tightened, then put in place.
    mkdir((work / "unpacked").c_str(), 0755);
    qtest::WriteFile(work / "unpacked/lib.so", "copied");
    chmod((work / "unpacked/lib.so").c_str(), 0666);
    ASSERT_EQ(LComponentInstallUnzippedComponent("qcpdec", (work / "unpacked").c_str()), LProcessResultDone);
    EXPECT_EQ(Snapshot(folder), "amrdec2/decoder 0o744 new\nqcpdec/lib.so 0o744 copied\n");
}

TEST(Component, VersionRepliesAndTheirSetting)
{
    qtest::ScopedHome home;
    double version = -1;
    EXPECT_TRUE(LComponentParseVersionReply("name=x\nversion=2.5\n", version));
    EXPECT_DOUBLE_EQ(version, 2.5);
    EXPECT_FALSE(LComponentParseVersionReply("nothing here", version));
    ASSERT_TRUE(LComponentStoreVersion("ffmpeg24bx64", 2.5));
    char text[260];
    ASSERT_TRUE(LSharedSettingGetString("ComponentVersions", "ffmpeg24bx64", "", text));
    EXPECT_STREQ(text, "2.50");
    // Without a network the query fails and the setting stays.
    LComponentSetVersionNumberInSettingsFromWebsiteHack("ffmpeg24bx64");
    ASSERT_TRUE(LSharedSettingGetString("ComponentVersions", "ffmpeg24bx64", "", text));
    EXPECT_STREQ(text, "2.50");
}

TEST(Component, BundledComponentsAreCopiedAtStart)
{
    // The bundle folder of a test program is the source tree's data/ folder, which ships no
    // components; the step must then do nothing.
    qtest::ScopedHome home;
    LComponentInstallBundledComponentsFromResourcesFolder();
    LComponentSetPermissionsForAllComponents();
    LFilePath folder;
    ASSERT_TRUE(LComponentGetFolder(folder));
    EXPECT_TRUE(LFolderIsEmpty(folder));
}

}  // namespace

namespace {

TEST(Component, SecondAskerWaitsForTheInstallerAndFindsTheComponent)
{
    qtest::ScopedHome home;
    LFilePath folder;
    ASSERT_TRUE(LComponentGetFolder(folder));
    const std::string target = std::string(folder) + "/devoc";
    LSystemLockMutex installer("com.tolviksoftware.LProcessDownloadAndInstallComponent");
    ASSERT_TRUE(installer.LockForever());
    std::thread other([&] {
        // Another installer at work: it places the component, then lets go.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        qtest::WriteFile(target, "component");
        installer.Unlock();
    });
    Recorder work;
    LFilePath path;
    LProcessDownloadAndInstallComponent record{"devoc", &path};
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Process(work, record), LProcessResultDone);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    other.join();
    EXPECT_EQ(std::string(path), target);
    EXPECT_EQ(work.error, "");
}

}  // namespace
