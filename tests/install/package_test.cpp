// ctest-labels: setup acceptance
// Installing Quelor as a user or a distribution does: `cmake --install` into a prefix of the
// test's puts every file where the programs look for it (listed one by one), the desktop entry
// names the installed program and passes desktop-file-validate, the metainfo passes appstreamcli
// validate, the man page renders without a warning, and removing what install_manifest.txt lists
// (README's removal) leaves nothing behind. `cpack -G DEB` makes a package with the same files
// under /usr, dependencies from the programs' shared libraries, which apt (simulating) accepts.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

const std::string kBuild = QUELOR_BINARY_DIR;
const std::string kSource = QUELOR_SOURCE_DIR;

// Every file (and link) below a folder, as paths relative to it.
void Files(const std::string& root, const std::string& below, std::set<std::string>& out)
{
    DIR* d = opendir((root + below).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        const std::string rel = below + "/" + name;
        if (lstat((root + rel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) Files(root, rel, out);
        else out.insert(rel.substr(1));
    }
    closedir(d);
}

// The files every installation holds, below its prefix, besides the stock voices and pictures.
std::vector<std::string> Expected()
{
    std::vector<std::string> files = {
        "bin/quelor",
        "lib/quelor/com.tolviksoftware.Quelor.RizAdovav",
        "lib/quelor/quelor-audiohost",
        "lib/quelor/PlugIns/QuelorVirtualAudioDevice.driver/Contents/Info.plist",
        "lib/quelor/PlugIns/QuelorVirtualAudioDevice.driver/Contents/Linux/QuelorVirtualAudioDevice.so",
        "lib/quelor/PlugIns/QuelorVirtualAudioDevice.driver/Contents/Resources/DeviceIcon.icns",
        "share/quelor/quelor.png",
        "share/quelor/install/categories.quelorcat",
        "share/applications/quelor.desktop",
        "share/icons/hicolor/scalable/apps/quelor.svg",
        "share/metainfo/com.tolviksoftware.Quelor.metainfo.xml",
        "share/man/man1/quelor.1",
    };
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        files.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/quelor.png");
    return files;
}

// The stock voices the build made, each of which an installation must hold.
std::vector<std::string> StockVoices()
{
    std::set<std::string> all;
    Files(kBuild + "/data/install", "", all);
    std::vector<std::string> voices;
    for (const auto& f : all)
        if (f.size() > 7 && f.compare(f.size() - 7, 7, ".quelor") == 0) voices.push_back("share/quelor/install/" + f);
    return voices;
}

void CheckHolds(const std::set<std::string>& files, const std::string& prefix)
{
    for (const std::string& f : Expected()) EXPECT_EQ(files.count(prefix + f), 1u) << prefix + f;
    const auto voices = StockVoices();
    EXPECT_GE(voices.size(), 50u);
    for (const std::string& f : voices) EXPECT_EQ(files.count(prefix + f), 1u) << prefix + f;
    // The pictures of the resources, not the scripts that drew them.
    EXPECT_EQ(files.count(prefix + "share/quelor/resources/png/318.png"), 1u);
    for (const auto& f : files) EXPECT_EQ(f.find(".py"), std::string::npos) << f;
    for (const auto& f : files) EXPECT_EQ(f.find(".stamp"), std::string::npos) << f;
}

// Installing writes the build folder's install_manifest.txt, and the package is made by installing
// too: one test does both, one after the other.
void CheckPrefixInstallation()
{
    qtest::TempDir dir;
    const std::string prefix = dir / "my prefix";
    const auto r = qtest::Run({"cmake", "--install", kBuild, "--prefix", prefix});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::set<std::string> files;
    Files(prefix, "", files);
    CheckHolds(files, "");

    // The desktop entry starts the installed program, and the desktop's checker passes it.
    const std::string entry = prefix + "/share/applications/quelor.desktop";
    EXPECT_NE(qtest::ReadFile(entry).find("\nExec=\"" + prefix + "/bin/quelor\" %u\n"), std::string::npos)
        << qtest::ReadFile(entry);
    if (qtest::HaveProgram("desktop-file-validate")) {
        const auto valid = qtest::Run({"desktop-file-validate", entry});
        EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
        EXPECT_EQ(valid.out + valid.err, "");
    }
    if (qtest::HaveProgram("appstreamcli")) {
        const auto valid = qtest::Run({"appstreamcli", "validate", "--no-net",
                                       prefix + "/share/metainfo/com.tolviksoftware.Quelor.metainfo.xml"});
        EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    }
    if (qtest::HaveProgram("man")) {
        const auto page = qtest::Run({"env", "MANWIDTH=80", "man", "--warnings", "-l", prefix + "/share/man/man1/quelor.1"});
        EXPECT_EQ(page.status, 0) << page.err;
        EXPECT_EQ(page.err, "");
        EXPECT_NE(page.out.find("--version"), std::string::npos) << page.out;
    }
    // The installed program runs from there.
    const auto version = qtest::Run({prefix + "/bin/quelor", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quelor (Quelor) 10.00\n");

    // README's removal: every file the manifest lists, then the folders left empty.
    const std::string manifest = qtest::ReadFile(kBuild + "/install_manifest.txt");
    std::set<std::string> listed;
    std::istringstream in(manifest);
    for (std::string line; std::getline(in, line);) listed.insert(line);
    for (const auto& f : files) EXPECT_EQ(listed.count(prefix + "/" + f), 1u) << f << " is not in the manifest";
    const auto removed = qtest::Run({"bash", "-c",
                                     "xargs -d '\\n' rm -f -- < \"$1\" && "
                                     "find \"$2\" -depth -type d -empty -delete",
                                     "remove", kBuild + "/install_manifest.txt", prefix});
    EXPECT_EQ(removed.status, 0) << removed.err;
    struct stat st;
    EXPECT_NE(lstat(prefix.c_str(), &st), 0) << "something was left in the prefix";
}

void CheckDebianPackage()
{
    qtest::TempDir dir;
    const auto made = qtest::Run({"cpack", "--config", kBuild + "/CPackConfig.cmake", "-G", "DEB", "-B", dir.path()});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const std::string deb = dir / "quelor_10.00_amd64.deb";
    const auto contents = qtest::Run({"dpkg-deb", "--fsys-tarfile", deb});
    ASSERT_EQ(contents.status, 0);
    const auto listing = qtest::Run({"tar", "-t"}, contents.out);
    std::set<std::string> files;
    std::istringstream in(listing.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.back() != '/') files.insert(line);
    CheckHolds(files, "./usr/");

    // The dependencies come from the libraries the programs link, with the versions they need.
    const auto depends = qtest::Run({"dpkg-deb", "-f", deb, "Depends"});
    for (const char* library : {"libc6 (", "libgtk-3-0 (", "libpulse0 (", "libavformat", "libespeak-ng1", "libssl3",
                                "libmp3lame0"})
        EXPECT_NE(depends.out.find(library), std::string::npos) << library << " in " << depends.out;
    // The installed entry names /usr/bin/quelor.
    ASSERT_EQ(qtest::Run({"dpkg-deb", "-x", deb, dir / "root"}).status, 0);
    EXPECT_NE(qtest::ReadFile(dir / "root/usr/share/applications/quelor.desktop").find("\nExec=/usr/bin/quelor %u\n"),
              std::string::npos);
    // apt takes it on this system as it is (simulating: nothing is installed or removed).
    if (qtest::HaveProgram("apt-get")) {
        const auto apt = qtest::Run({"apt-get", "-s", "install", "--no-remove", deb});
        EXPECT_EQ(apt.status, 0) << apt.out << apt.err;
        EXPECT_EQ(apt.out.find("Remv "), std::string::npos) << apt.out;
    }
}

TEST(Install, PrefixAndDebianPackageHoldEveryFile)
{
    {
        SCOPED_TRACE("cmake --install into a prefix");
        CheckPrefixInstallation();
    }
    if (!qtest::HaveProgram("cpack") || !qtest::HaveProgram("dpkg-deb") || !qtest::HaveProgram("dpkg-shlibdeps"))
        GTEST_SKIP() << "cpack, dpkg-deb or dpkg-shlibdeps (dpkg-dev) is not installed";
    SCOPED_TRACE("cpack -G DEB");
    CheckDebianPackage();
}

}  // namespace
