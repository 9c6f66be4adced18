// ctest-labels: platform
// The desktop and machine services: version, processor and display-controller names (against
// python3 and small sysfs fixtures), file addresses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include <platform/services.h>

#include "testsupport.h"

namespace {

// Checks the platform services at two levels: parsers that take text or folder paths run on fixed
// inputs, while the calls that read the running system are compared with what python3 or /proc
// reports. The cases share no fixture, but the desktop hook is process-wide state that its test
// must put back. In the version table below, missing parts become 0, "04" reads as 4, and the last
// VERSION_ID line wins.
TEST(OSRelease, VersionTable) {
    struct Case {
        const char* text;
        bool ok;
        int major, minor, patch;
    } cases[] = {
        {"NAME=\"Debian\"\nVERSION_ID=\"12\"\n", true, 12, 0, 0},
        {"VERSION_ID=22.04\n", true, 22, 4, 0},
        {"VERSION_ID='24.04.1'\n", true, 24, 4, 1},
        {"VERSION_ID=\"11.7.10\"\n", true, 11, 7, 10},
        {"VERSION_ID=\"12.6\"", true, 12, 6, 0},
        {"VERSION_ID=1\nVERSION_ID=2.5\n", true, 2, 5, 0},
        {"  VERSION_ID=3.1\r\n", true, 3, 1, 0},
        {"NAME=Arch\nBUILD_ID=rolling\n", false, 0, 0, 0},
        {"VERSION_ID=\"\"\n", false, 0, 0, 0},
        {"VERSION_ID=.5\n", false, 0, 0, 0},
        {"VERSION_ID=rolling\n", false, 0, 0, 0},
        {"MY_VERSION_ID=4\n", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 makes a part that was never written differ from a real 0. After a
        // rejected text the three values are left unchecked.
        int a = -1, b = -1, p = -1;
        EXPECT_EQ(platform::services::ParseOSReleaseVersion(c.text, a, b, p), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a, c.major) << c.text;
            EXPECT_EQ(b, c.minor) << c.text;
            EXPECT_EQ(p, c.patch) << c.text;
        }
    }
}

TEST(OSRelease, ThisSystemAsPythonReadsIt) {
    // The second path is read only when the first cannot be opened or names no version, because
    // the loop breaks once it has printed one. shlex strips the shell quoting.
    auto r = qtest::Run({"python3", "-c",
                         "import shlex\n"
                         "for p in ('/etc/os-release', '/usr/lib/os-release'):\n"
                         "  try: t = open(p).read()\n"
                         "  except OSError: continue\n"
                         "  d = dict(l.split('=', 1) for l in t.splitlines() if '=' in l)\n"
                         "  v = shlex.split(d.get('VERSION_ID', ''))\n"
                         "  if v: print(v[0]); break\n"});
    ASSERT_EQ(r.status, 0) << r.err;
    if (r.out.empty())
        GTEST_SKIP() << "this system names no version";
    // These have no starting values, so the assertion on the call must stop the test before they
    // are read.
    int a, b, p;
    ASSERT_TRUE(platform::services::ReadOSVersion(a, b, p));
    std::string expected = r.out.substr(0, r.out.find('\n'));
    std::string got = std::to_string(a);
    // With "12" only the major number is compared, since an added ".0" would not be in the
    // expected text.
    if (expected.find('.') != std::string::npos)
        got += "." + std::to_string(b);
    EXPECT_EQ(got, expected.substr(0, got.size()));
}

// The last row shows that a lower-case "processor" line, which carries just an index, does not
// count as a name.
TEST(Machine, CpuName) {
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7 CPU\nflags : x\n",
         "Intel(R) Core(TM) i7 CPU"},
        {"processor : 0\nBogoMIPS : 38.40\n\nHardware : BCM2835\n", "BCM2835"},
        {"Processor : ARMv7 Processor rev 4 (v7l)\n", "ARMv7 Processor rev 4 (v7l)"},
        {"processor : 0\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::services::ParseCpuInfo(c.text), c.name) << c.text;

    auto r = qtest::Run({"python3", "-c",
                         "for l in open('/proc/cpuinfo'):\n"
                         "  k, _, v = l.partition(':')\n"
                         "  if k.strip() == 'model name' and v.strip(): print(v.strip()); break\n"});
    ASSERT_EQ(r.status, 0);
    // Some machines have no "model name" line; the script then prints nothing and there is no
    // reference to compare with.
    if (!r.out.empty()) {
        EXPECT_EQ(platform::services::CpuDescription() + "\n", r.out);
    }
}

TEST(Machine, DisplayControllersFromSysfs) {
    qtest::TempDir dir;
    // A failed assertion in here leaves only the lambda, not the test. Each value ends in a
    // newline, as sysfs files do.
    auto device = [&](const std::string& name, const char* cls, const char* vendor, const char* id) {
        std::string d = dir / ("devices/" + name);
        ASSERT_EQ(qtest::Run({"mkdir", "-p", d}).status, 0);
        qtest::WriteFile(d + "/class", std::string(cls) + "\n");
        qtest::WriteFile(d + "/vendor", std::string(vendor) + "\n");
        qtest::WriteFile(d + "/device", std::string(id) + "\n");
    };
    // Created ahead of 00:02.0 but expected after it, so the result must follow the bus address,
    // not the order of creation.
    device("0000:01:00.0", "0x030200", "0x10de", "0x1234");
    device("0000:00:02.0", "0x030000", "0x8086", "0x3e92");
    device("0000:00:1f.3", "0x040300", "0x8086", "0xa348");  // audio: not a display controller
    // Has the same ids as the valid Intel device, so accepting its unreadable class would add a
    // second Intel entry.
    device("0000:00:03.0", "garbage", "0x8086", "0x3e92");
    qtest::WriteFile(dir / "pci.ids",
                     "# comment\n"
                     "10de  NVIDIA Corporation\n"
                     "\t1111  Something Else\n"
                     "8086  Intel Corporation\n"
                     "\t3e91  CoffeeLake-S GT2\n"
                     "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
                     "\t\t1028 0869  Vostro 3470\n"
                     "C 03  Display controller\n");
    // Vendor 10de is listed but its device 1234 is not, so the whole entry falls back to the bare
    // ids, without 0x. The 3e91 line and the doubly indented subsystem line must not be taken for
    // 3e92.
    std::vector<std::string> expected = {"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]",
                                         "PCI display controller 10de:1234"};
    EXPECT_EQ(platform::services::GpuDescriptions(dir / "devices", dir / "pci.ids"), expected);
    EXPECT_TRUE(platform::services::GpuDescriptions(dir / "none", dir / "pci.ids").empty());
}

TEST(Desktop, FileUrisAndTheHook) {
    // Slashes stay, while each byte of the two-byte UTF-8 letter is escaped on its own. A bare #
    // would start a fragment, and a bare % an escape.
    EXPECT_EQ(platform::services::FileUri("/a b/\xC3\xBC#1%.txt"), "file:///a%20b/%C3%BC%231%25.txt");
    std::vector<std::string> calls;
    // The hook's return value becomes the caller's answer, so "open" succeeds and "reveal" fails
    // below.
    platform::services::SetDesktopHookForTesting([&](const std::string& kind, const std::string& target) {
        calls.push_back(kind + " " + target);
        return kind == "open";
    });
    EXPECT_TRUE(platform::services::OpenUri("http://example.com"));
    EXPECT_FALSE(platform::services::RevealItem("/tmp"));
    // The hook refers to the local list, so it must be removed before the test returns.
    platform::services::SetDesktopHookForTesting(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"open http://example.com", "reveal /tmp"}));
    EXPECT_FALSE(platform::services::RevealItem("relative/path"));
}

TEST(Program, OwnPath) {
    std::string path = platform::services::ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    struct stat a, b;
    // Both stat calls are asserted because the structures hold nothing usable after a failure.
    // Stat follows the /proc link to the running program, so equal inodes accept a differently
    // spelled path.
    ASSERT_EQ(::stat(path.c_str(), &a), 0);
    ASSERT_EQ(::stat("/proc/self/exe", &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
}

}  // namespace
