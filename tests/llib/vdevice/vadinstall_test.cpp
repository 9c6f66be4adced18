// ctest-labels: vdevice
// What the helper does for LOAD_DRIVER, without the messaging: version order, in-process bundle
// copies and removals, which installations replace what, and when the audio host is restarted.
#include <llib/vdevice/lrizadovavnotify.h>
#include <llib/vdevice/lvadbundle.h>

#include <platform/launchd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

namespace {

// A bundle folder with an information list (no version key when `version` is null) and a file.
void MakeBundle(const std::string& path, const char* version, const std::string& payload = "so")
{
    ASSERT_EQ(qtest::Run({"mkdir", "-p", path + "/Contents/Linux"}).status, 0);
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                        "<key>CFBundleIdentifier</key><string>com.example.b</string>\n";
    if (version)
        plist += std::string("<key>CFBundleVersion</key><string>") + version + "</string>\n";
    plist += "</dict>\n</plist>\n";
    qtest::WriteFile(path + "/Contents/Info.plist", plist);
    qtest::WriteFile(path + "/Contents/Linux/payload.so", payload);
    ::chmod((path + "/Contents/Linux/payload.so").c_str(), 0755);
}

bool Exists(const std::string& p) { return LVADPathExists(p); }

TEST(VADVersions, DigitRunsCompareAsNumbers)
{
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"9.10", "9.9", 1}, {"9.9", "9.10", -1}, {"9.04", "9.04", 0}, {"9.04", "9.4", 0},
        {"10", "9", 1},     {"1.2.3", "1.2", 1}, {"0", "9.04", -1},   {"0", "0", 0},
        {"1.0b2", "1.0b10", -1}, {"", "0", -1},  {"2.0", "10.0", -1}, {"99999999999999999999", "1", 1},
    };
    for (const auto& c : cases) {
        int r = LVADCompareVersions(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " vs " << c.b;
    }
}

// The device runs at the graph's rate when it can, else at the nearer of its own rates (the graph
// then converts once); a rate of nothing (no PipeWire) is the PulseAudio road's 44100.
TEST(VADRates, TheGraphsRateOrTheNearestTheDeviceRunsAt)
{
    const struct {
        int graph;
        int device;
    } cases[] = {{44100, 44100}, {48000, 48000}, {96000, 48000}, {192000, 48000},
                 {32000, 44100}, {22050, 44100}, {46000, 44100}, {47000, 48000}, {0, 44100}};
    for (const auto& c : cases) EXPECT_EQ(LVADDeviceRateNearest(c.graph), c.device) << c.graph;
}

TEST(VADBundle, VersionIsZeroWhenMissing)
{
    qtest::TempDir dir;
    MakeBundle(dir / "a.driver", "9.10");
    MakeBundle(dir / "b.driver", nullptr);
    EXPECT_EQ(LVADBundleVersion(dir / "a.driver"), "9.10");
    EXPECT_EQ(LVADBundleVersion(dir / "b.driver"), "0");
    EXPECT_EQ(LVADBundleVersion(dir / "none.driver"), "0");
}

TEST(VADBundle, CopyReplacesTheWholeBundleAndSkipsLinks)
{
    qtest::TempDir dir;
    MakeBundle(dir / "src.driver", "2", "new");
    ASSERT_EQ(::symlink("/etc/passwd", (dir / "src.driver/Contents/link").c_str()), 0);
    MakeBundle(dir / "HAL/X.driver", "1", "old");
    qtest::WriteFile(dir / "HAL/X.driver/Contents/stale", "x");

    std::string why;
    ASSERT_TRUE(LVADCopyBundle(dir / "src.driver", dir / "HAL", "X.driver", &why)) << why;
    EXPECT_EQ(LVADBundleVersion(dir / "HAL/X.driver"), "2");
    EXPECT_EQ(qtest::ReadFile(dir / "HAL/X.driver/Contents/Linux/payload.so"), "new");
    EXPECT_FALSE(Exists(dir / "HAL/X.driver/Contents/stale"));
    EXPECT_FALSE(Exists(dir / "HAL/X.driver/Contents/link"));
    struct stat st;
    ASSERT_EQ(::stat((dir / "HAL/X.driver/Contents/Linux/payload.so").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((dir / "HAL/X.driver/Contents/Info.plist").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u);
    // No temporary folders are left beside it.
    auto r = qtest::Run({"ls", "-A", dir / "HAL"});
    EXPECT_EQ(r.out, "X.driver\n");

    // A missing source leaves the installed bundle as it was.
    EXPECT_FALSE(LVADCopyBundle(dir / "gone.driver", dir / "HAL", "X.driver", &why));
    EXPECT_EQ(LVADBundleVersion(dir / "HAL/X.driver"), "2");
    EXPECT_FALSE(LVADCopyBundle(dir / "src.driver", dir / "HAL", "../escape", &why));
    EXPECT_FALSE(Exists(dir / "escape"));
}

TEST(VADBundle, RemoveTreeNeverFollowsLinks)
{
    qtest::TempDir dir;
    qtest::WriteFile(dir / "keep", "precious");
    ASSERT_EQ(qtest::Run({"mkdir", "-p", dir / "tree/sub"}).status, 0);
    qtest::WriteFile(dir / "tree/sub/f", "x");
    ASSERT_EQ(::symlink((dir / "keep").c_str(), (dir / "tree/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "tree/dirlink").c_str()), 0);
    EXPECT_TRUE(LVADRemoveTree(dir / "tree"));
    EXPECT_FALSE(Exists(dir / "tree"));
    EXPECT_EQ(qtest::ReadFile(dir / "keep"), "precious");
    EXPECT_TRUE(LVADRemoveTree(dir / "tree"));  // nothing there is nothing left
}

// LOAD_DRIVER's work against a private plug-in folder, a fake device list and a counted restart.
class InstallDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.sourceBundle = dir / "own/QuelorVirtualAudioDevice.driver";
        env.plugInFolder = dir / "HAL";
        env.isDeviceListed = [this] { return listed; };
        env.restartAudioHost = [this] {
            ++restarts;
            return restartWorks;
        };
    }
    std::string Installed() const { return env.plugInFolder + "/QuelorVirtualAudioDevice.driver"; }

    qtest::ScopedHome home;
    qtest::TempDir dir;
    LRIZAdovavInstallEnv env;
    bool listed = true;
    bool restartWorks = true;
    int restarts = 0;
};

TEST_F(InstallDriver, InstallsOnlyNewerBundlesAndRestartsOnlyWhenNeeded)
{
    const struct {
        const char* what;
        const char* installed;  // null: nothing installed
        const char* own;
        bool listed;
        bool expectInstalled;
        bool expectRestart;
    } cases[] = {
        {"same version, device up", "9.04", "9.04", true, false, false},
        {"same version, device missing", "9.04", "9.04", false, false, true},
        {"newer by digit run", "9.9", "9.10", true, true, true},
        {"older than installed", "9.10", "9.9", false, false, true},
        {"nothing installed", nullptr, "9.04", false, true, true},
        {"own bundle without version", "1", nullptr, true, false, false},
    };
    for (const auto& c : cases) {
        LVADRemoveTree(env.plugInFolder);
        LVADRemoveTree(env.sourceBundle);
        if (c.installed)
            MakeBundle(Installed(), c.installed, "old");
        MakeBundle(env.sourceBundle, c.own, "new");
        listed = c.listed;
        restarts = 0;
        auto r = LRIZAdovavInstallDriver(env);
        EXPECT_TRUE(r.ok) << c.what << ": " << r.why;
        EXPECT_EQ(r.installed, c.expectInstalled) << c.what;
        EXPECT_EQ(r.restarted, c.expectRestart) << c.what;
        EXPECT_EQ(restarts, c.expectRestart ? 1 : 0) << c.what;
        EXPECT_EQ(qtest::ReadFile(Installed() + "/Contents/Linux/payload.so"), c.expectInstalled ? "new" : "old")
            << c.what;
    }
}

TEST_F(InstallDriver, ReportsTheRealOutcome)
{
    // Nothing to install and nothing installed.
    auto r = LRIZAdovavInstallDriver(env);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(restarts, 0);
    // Installed, but the audio host cannot be started.
    MakeBundle(env.sourceBundle, "9.04");
    restartWorks = false;
    r = LRIZAdovavInstallDriver(env);
    EXPECT_TRUE(r.installed);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.why.empty());
    // The copy fails: the plug-in folder cannot be made (a file is in its way).
    LVADRemoveTree(env.plugInFolder);
    qtest::WriteFile(env.plugInFolder, "in the way");
    restartWorks = true;
    restarts = 0;
    r = LRIZAdovavInstallDriver(env);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.installed);
    EXPECT_EQ(restarts, 0);
}

TEST_F(InstallDriver, MakesTheFolderAndRemovesAnOlderInstallation)
{
    MakeBundle(env.sourceBundle, "9.04");
    // No plug-in folder at all: it is made.
    auto r = LRIZAdovavInstallDriver(env);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_TRUE(Exists(Installed() + "/Contents/Info.plist"));

    // The older bundle and its helper's registration go with the next installation.
    platform::launchd::Job oldJob{kLVADOldHelperLabel, {"/bin/true"}, {kLVADOldHelperLabel}};
    ASSERT_TRUE(platform::launchd::WriteJob(oldJob));
    MakeBundle(env.plugInFolder + "/TolvikVirtualAudioDevice.driver", "1");
    LVADRemoveTree(env.sourceBundle);
    MakeBundle(env.sourceBundle, "9.05");
    r = LRIZAdovavInstallDriver(env);
    ASSERT_TRUE(r.installed);
    EXPECT_FALSE(Exists(env.plugInFolder + "/TolvikVirtualAudioDevice.driver"));
    platform::launchd::Job job;
    EXPECT_FALSE(platform::launchd::ReadJob(kLVADOldHelperLabel, job));

    // Without the older bundle, the older helper's registration is left alone.
    ASSERT_TRUE(platform::launchd::WriteJob(oldJob));
    LVADRemoveTree(env.sourceBundle);
    MakeBundle(env.sourceBundle, "9.06");
    r = LRIZAdovavInstallDriver(env);
    ASSERT_TRUE(r.installed);
    EXPECT_TRUE(platform::launchd::ReadJob(kLVADOldHelperLabel, job));
}

TEST(VADOwnInstall, FindsOurProgramsAndBundleInTheBuildTree)
{
    const std::string build = QUELOR_BINARY_DIR;
    char real[4096];
    ASSERT_TRUE(::realpath(build.c_str(), real));
    EXPECT_EQ(LVADBuildTreeFolder(), real);
    EXPECT_EQ(LVADOwnBundlePath(kLVADDriverName), std::string(real) + "/QuelorVirtualAudioDevice.driver");
    EXPECT_EQ(LVADOwnProgramPath(kLVADAudioHostName), std::string(real) + "/programs/audiohost/quelor-audiohost");
    EXPECT_EQ(LVADOwnProgramPath(kLVADHelperLabel), std::string(real) + "/programs/helper/" + kLVADHelperLabel);
    EXPECT_EQ(LVADOwnProgramPath("../../bin/sh"), "");
    EXPECT_EQ(LVADOwnBundlePath("../x"), "");
}

}  // namespace
