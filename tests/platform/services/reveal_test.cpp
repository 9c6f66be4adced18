// ctest-labels: platform acceptance
// Showing items in the file manager: the ShowItems call as a private D-Bus session bus sees it
// (dbus-monitor) and as a stand-in file manager on that bus receives it (several items in one
// request), and a false result when no file manager and no folder opener answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <platform/services.h>

#include "sessionbus.h"
#include "testsupport.h"

namespace {

// Points XDG_DATA_DIRS at an empty folder: no desktop entries, so nothing can open a folder as the
// fallback and no window ever appears.
class NoFolderOpener {
public:
    NoFolderOpener() {
        const char* old = std::getenv("XDG_DATA_DIRS");
        saved_ = old ? old : "\x01";
        setenv("XDG_DATA_DIRS", empty_.path().c_str(), 1);
    }
    ~NoFolderOpener() {
        if (saved_ == "\x01")
            unsetenv("XDG_DATA_DIRS");
        else
            setenv("XDG_DATA_DIRS", saved_.c_str(), 1);
    }

private:
    qtest::TempDir empty_;
    std::string saved_;
};

std::string Uri(const std::string& path) { return platform::services::FileUri(path); }

// A private home and session bus, and nothing that could open a folder.
class RevealOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.Why().empty())
            GTEST_SKIP() << bus.Why();
    }
    qtest::ScopedHome home;
    NoFolderOpener noOpener;
    qtest::PrivateSessionBus bus;
};

TEST_F(RevealOnBus, ShowItemsCallOnThePrivateBus) {
    if (!qtest::HaveProgram("dbus-monitor"))
        GTEST_SKIP() << "dbus-monitor is needed";

    qtest::LineProgram monitor({"dbus-monitor", "--address", bus.Address(),
                                "type='method_call',interface='org.freedesktop.FileManager1'"});
    // The bus tells the monitor that its name is gone once it has made it a monitor: from then on
    // every call is seen.
    std::string seen;
    EXPECT_TRUE(monitor.ReadUntil("member=NameLost", seen)) << "dbus-monitor did not start: " << seen;

    std::string item = home.path() + "/my voices/a&b.quelor";
    EXPECT_FALSE(platform::services::RevealItem(item));

    // The call's last line is its argument.
    monitor.ReadUntil("string \"" + Uri(item) + "\"", seen);
    seen += monitor.Finish();

    EXPECT_NE(seen.find("path=/org/freedesktop/FileManager1; interface=org.freedesktop.FileManager1; member=ShowItems"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("string \"" + Uri(item) + "\""), std::string::npos) << seen;
    EXPECT_NE(Uri(item).find("/my%20voices/a%26b.quelor"), std::string::npos);
}

TEST_F(RevealOnBus, SeveralItemsGoToTheFileManagerInOneRequest) {
    qtest::FakeFileManager manager;
    ASSERT_TRUE(manager.Ready()) << manager.Finish();
    std::string line;

    const std::string a = home.path() + "/voices/a b.quelor";
    const std::string b = home.path() + "/voices/c&d.quelor";
    const std::string c = home.path() + "/other/e.wav";
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        bool shown;
        std::string call;  // what the file manager receives ("" for no call)
    } cases[] = {
        {"three items, two folders", {a, b, c}, true, "ShowItems " + Uri(a) + " " + Uri(b) + " " + Uri(c)},
        {"one item", {b}, true, "ShowItems " + Uri(b)},
        {"nothing to show", {}, false, ""},
        {"a relative path", {a, "voices/x.quelor"}, false, ""},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(platform::services::RevealItems(t.paths), t.shown) << t.what;
        if (!t.call.empty()) {
            ASSERT_TRUE(manager.NextLine(line)) << t.what;
            EXPECT_EQ(line, t.call) << t.what;
        }
    }
    // The single-item call is the same request; and what came before it was each case's only call.
    EXPECT_TRUE(platform::services::RevealItem(c));
    ASSERT_TRUE(manager.NextLine(line));
    EXPECT_EQ(line, "ShowItems " + Uri(c));
    EXPECT_EQ(manager.Finish(), "");
}

TEST_F(RevealOnBus, NobodyAnswersAndNothingOpensTheFolders) {
    EXPECT_FALSE(platform::services::RevealItems({home.path() + "/a.txt", home.path() + "/sub/b.txt"}));
}

TEST(RevealHook, OneCallPerRequest) {
    std::vector<std::string> calls;
    platform::services::SetDesktopHookForTesting([&](const std::string& kind, const std::string& target) {
        calls.push_back(kind + " " + target);
        return target != "/refused";
    });
    EXPECT_TRUE(platform::services::RevealItems({"/a", "/b c"}));
    EXPECT_TRUE(platform::services::RevealItem("/d"));
    EXPECT_FALSE(platform::services::RevealItem("/refused"));
    EXPECT_FALSE(platform::services::RevealItems({}));
    platform::services::SetDesktopHookForTesting(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"reveal /a\n/b c", "reveal /d", "reveal /refused"}));
}

}  // namespace
