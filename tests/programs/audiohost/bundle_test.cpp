// ctest-labels: vdevice acceptance
// ctest-links: quelor_audiohost_bundle
// The virtual device's bundle as python3's plistlib reads it, and the audio host's bundle loader
// with good and broken bundles.
#include "bundle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <llib/core/lcfstring.h>

#include "testsupport.h"

namespace {

// Both tests start from this one built bundle. The first only reads it; the loader test works on
// copies, so its broken variants never touch the build output.
const std::string kBuilt = std::string(QUELOR_BINARY_DIR) + "/QuelorVirtualAudioDevice.driver";

TEST(VirtualDeviceBundle, InformationListAsPlistlibReadsIt) {
    // The script goes from the plug-in type to its factory ids, and from each id to a function
    // name. A missing key raises an exception, so python3 exits non-zero and the status check
    // below shows its traceback.
    const char* code = R"(
import plistlib, sys, os
b = sys.argv[1]
with open(os.path.join(b, 'Contents', 'Info.plist'), 'rb') as f:
    p = plistlib.load(f)
factories = p['CFPlugInTypes']['443ABAB8-E7B3-491A-B985-BEB9187030DB']
so = os.path.join(b, 'Contents', p['LVADExecutableFolder'], p['CFBundleExecutable'])
print(p['CFBundleIdentifier'])
print(p['CFBundleVersion'])
print(','.join(p['CFPlugInFactories'][f] for f in factories))
print(os.path.isfile(so), os.path.isfile(os.path.join(b, 'Contents', 'Resources', 'DeviceIcon.icns')))
)";
    const auto r = qtest::Run({"python3", "-c", code, kBuilt});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "com.tolviksoftware.driver.QuelorVirtualAudioDevice\n0.1.0\nLVirtualAudioDevice_Create\nTrue True\n");
}

// A copy of the built bundle whose information list is replaced by `info` (none when empty).
std::string MakeBundle(const qtest::TempDir& dir, const std::string& name, const std::string& info) {
    // The target must not exist yet: cp -R into an existing folder would nest the copy inside it,
    // so each case needs a name of its own.
    const std::string b = dir / name;
    EXPECT_EQ(qtest::Run({"cp", "-R", kBuilt, b}).status, 0);
    if (info.empty())
        unlink((b + "/Contents/Info.plist").c_str());
    else
        qtest::WriteFile(b + "/Contents/Info.plist", info);
    return b;
}

// The id F ties the two dictionaries together: the type lists F, and F names the function.
// Arguments go into the XML unescaped, so they must not hold characters such as & or <.
std::string Info(const std::string& executable, const std::string& folder, const std::string& type,
                 const std::string& function) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>test.bundle</string>
<key>CFBundleExecutable</key><string>)" + executable + R"(</string>
<key>LVADExecutableFolder</key><string>)" + folder + R"(</string>
<key>CFPlugInFactories</key><dict><key>F</key><string>)" + function + R"(</string></dict>
<key>CFPlugInTypes</key><dict><key>)" + type + R"(</key><array><string>F</string></array></dict>
</dict></plist>
)";
}

TEST(VirtualDeviceBundle, LoaderTakesGoodBundlesAndRefusesBrokenOnes) {
    qtest::TempDir dir;
    const std::string type = "443ABAB8-E7B3-491A-B985-BEB9187030DB";
    struct Case {
        const char* name;
        std::string info;  // empty: no information list
        bool loads;
        const char* why;   // part of the reason given
    };
    // Each broken case departs from the good one in a single point, so the reason can be pinned to
    // it. The two path cases expect "executable" rather than the "cannot load" of the missing
    // file: they must be refused for their path, not because nothing was found there.
    for (const Case& c : std::vector<Case>{
             {"good.driver", Info("QuelorVirtualAudioDevice.so", "Linux", type, "LVirtualAudioDevice_Create"), true, ""},
             {"noinfo.driver", "", false, "Info.plist"},
             {"escape.driver", Info("../../x.so", "Linux", type, "LVirtualAudioDevice_Create"), false, "executable"},
             {"folder.driver", Info("QuelorVirtualAudioDevice.so", "..", type, "LVirtualAudioDevice_Create"), false,
              "executable"},
             {"type.driver", Info("QuelorVirtualAudioDevice.so", "Linux", "00000000-0000-0000-0000-000000000000",
                                  "LVirtualAudioDevice_Create"),
              false, "factory"},
             {"function.driver", Info("QuelorVirtualAudioDevice.so", "Linux", type, "NoSuchFactory"), false,
              "factory"},
             {"missing.driver", Info("Missing.so", "Linux", type, "LVirtualAudioDevice_Create"), false,
              "cannot load"},
         }) {
        SCOPED_TRACE(c.name);
        const std::string b = MakeBundle(dir, c.name, c.info);
        audiohost::LoadedBundle loaded;
        std::string why;
        // A failed ASSERT leaves the whole test, so later cases and the listing checks would not
        // run.
        ASSERT_EQ(audiohost::LoadBundle(b, loaded, why), c.loads) << why;
        if (!c.loads) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            continue;
        }
        // This identifier stands only in the replaced list, which shows that the copy's own
        // Info.plist was read.
        EXPECT_EQ(loaded.identifier, "test.bundle");
        ASSERT_NE(loaded.driver, nullptr);
        // The driver answers through its table.
        const LVADPropertyAddress a{LVADCode("lnam"), kLVADScopeGlobal, 0};
        const LSysString* name = nullptr;
        uint32_t got = 0;
        // The 8 is the room for the answer, one 64-bit pointer.
        ASSERT_EQ((*loaded.driver)->GetPropertyData(loaded.driver, 3, 0, &a, 0, nullptr, 8, &got, &name), kLVADNoError);
        char text[64] = {};
        // The text is copied out first, because the string is not to be used after its release.
        LSysStringGetUTF8(name, text, sizeof text);
        LSysStringRelease(name);
        EXPECT_STREQ(text, "Quelor Virtual Device");
    }

    // The folder listing takes only *.driver folders, by name.
    mkdir((dir / "plain").c_str(), 0700);
    // This has the right ending but is a file, while "plain" is a folder without the ending;
    // neither may be listed.
    qtest::WriteFile(dir / "file.driver", "not a folder");
    const auto list = audiohost::ListBundles(dir.path());
    ASSERT_FALSE(list.empty());
    // good.driver was created first, so escape.driver at the front shows sorting by name.
    EXPECT_EQ(list.front(), dir / "escape.driver");
    for (const auto& p : list) EXPECT_EQ(p.substr(p.size() - 7), ".driver");
    // All seven cases count, even noinfo.driver: listing does not depend on whether a bundle
    // loads.
    EXPECT_EQ(list.size(), 7u);
}

}  // namespace
