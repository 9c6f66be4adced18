// ctest-labels: gui acceptance
// ctest-links: X11 PkgConfig::QUELOR_TEST_GTK
// File and colour panels on a private X display, driven by xdotool as a person would: a path typed
// into the panel and Return. Also the filter's groups and the save panel's questions about the
// chosen extension. Any toolkit critical or warning fails the test that runs when it comes.
#include "guitest.h"
#include "testdialog.h"
#include "toolkitcomplaints.h"

#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dialogs/lpanels.h>
#include <platform/runloop.h>
#include <platform/uipanels.h>

#include <malloc.h>
#include <sys/stat.h>

#include <cstring>

using namespace guitest;
namespace panels = platform::ui::panels;

namespace {

// Runs `answer` on another thread once the panel titled `title` is on the screen and has the
// keyboard focus, with what the panel shows then in `seen`.
class PanelDriver {
public:
    void When(const std::string& title, std::function<void()> answer) {
        later_.Run([this, title, answer] {
            xid = WaitForWindowNamed(title);
            if (!xid) return;
            qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
            WaitForFocus(xid);
            platform::runloop::PostAndWait([this] { seen = panels::CurrentPanel(); });
            answer();
        });
    }
    panels::PanelState seen;
    unsigned long xid = 0;  // the panel's window

private:
    Later later_;
};

// Types a path into the running file panel's location field and confirms it.
void TypePath(const std::string& path) {
    PressKey("ctrl+l");
    qtest::Run({"xdotool", "type", "--clearmodifiers", "--delay", "20", path});
    PressKey("Return");
}

class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file panels remember their settings: in memory here, never in the developer's own.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
    }
    qtest::ScopedHome home;
    qtest::TempDir dir;
};

const char kAudioFilter[] = "Audio\0*.wav;*.aif\0All files\0*.*\0";

TEST(FileTypes, FilterGroups) {
    struct Case {
        const char* name;
        const char* filter;
        size_t filterSize;
        const char* defaultExtension;
        int startGroup;
        std::vector<std::string> extensions;
        std::vector<int> first;
        int group;
        std::vector<std::vector<std::string>> allowed;  // per group; empty = every file
    } cases[] = {
        {"two groups", kAudioFilter, sizeof kAudioFilter, "aif", 0, {"wav", "aif"}, {0, -1}, 1, {{"wav", "aif"}, {}}},
        {"default with a dot, any case", "Wave\0*.wav\0MP3\0*.mp3\0\0", 22, ".MP3", 0, {"wav", "mp3"}, {0, 1}, 2,
         {{"wav"}, {"mp3"}}},
        {"the caller's group stays", "Wave\0*.wav\0MP3\0*.mp3\0\0", 22, "mp3", 1, {"wav", "mp3"}, {0, 1}, 1,
         {{"wav"}, {"mp3"}}},
        {"a group without patterns", "Odd\0none\0Wave\0*.wav\0\0", 21, "", 0, {"wav"}, {0}, 0, {}},
        {"empty", "", 1, "wav", 0, {}, {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LStringListTemplate<char> extensions, names;
        std::vector<int> first;
        int group = c.startGroup;
        double widest = 0;
        LParseFileTypes(extensions, first, names, c.defaultExtension, group, widest, c.filter);
        std::vector<std::string> got;
        for (size_t i = 0; i < extensions.count; ++i) got.emplace_back(extensions.items[i]);
        EXPECT_EQ(got, c.extensions);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(group, c.group);
        for (size_t g = 0; g < c.allowed.size(); ++g)
            EXPECT_EQ(LFileTypesOfGroup(extensions, first, int(g) + 1), c.allowed[g]) << "group " << g + 1;
        if (names.count) { EXPECT_GT(widest, 0); }
    }
    LStringListTemplate<char> extensions, names;
    std::vector<int> first;
    int group = 0;
    double widest = 0;
    LParseFileTypes(extensions, first, names, "wav", group, widest, nullptr);
    EXPECT_EQ(names.count, 0u);
}

TEST(FileTypes, SavedExtensionQuestions) {
    struct Case {
        const char* chosen;
        const char* defaultExtension;
        size_t filterExtensions;
        bool asked;
        const char* title;
        const char* second;
    } cases[] = {
        {"song.wav", "mp3", 1, true, "Selection Has Different File Extension", "Use wav"},
        {"song.wav", "mp3", 0, true, "Selection Has Different File Extension", "Use wav"},
        {"song", ".mp3", 1, true, "Selection Has No File Extension", "Proceed Without An Extension"},
        {"song", "mp3", 5, true, "Selection Has No File Extension", "Proceed Without An Extension"},
        {"song.MP3", ".mp3", 1, false, "", ""},
        {"song.wav", "mp3", 2, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        LAlert alert(nullptr, "", "");
        EXPECT_EQ(LSavePanelExtensionQuestion(c.chosen, c.defaultExtension, c.filterExtensions, alert), c.asked);
        if (!c.asked) continue;
        EXPECT_STREQ(alert.title, c.title);
        EXPECT_STREQ(alert.firstButtonText, "Repeat Selection");
        EXPECT_STREQ(alert.secondButtonText, c.second);
        EXPECT_STREQ(alert.thirdButtonText, "Cancel");
    }
    LAlert alert(nullptr, "", "");
    LSavePanelExtensionQuestion("song.wav", ".mp3", 1, alert);
    EXPECT_STREQ(alert.text,
                 "You provided a file with \"wav\" extension while the default is \"mp3\". Would you like to repeat "
                 "the selection?");
}

TEST_F(PanelsTest, OpenPanelReturnsTheFileTyped) {
    qtest::WriteFile(dir / "take.aif", "FORM");
    qtest::WriteFile(dir / "other.wav", "RIFF");
    PanelDriver driver;
    driver.When("Open Take", [&] { TypePath(dir / "take.aif"); });
    LFilePath path = {0};
    int group = 0;
    ASSERT_TRUE(LFilePanels::BrowseReadFilePath(nullptr, path, "Open Take", dir.path().c_str(), kAudioFilter, "aif",
                                                "Open", &group, nullptr));
    EXPECT_EQ(std::string(path), dir / "take.aif");
    EXPECT_EQ(group, 1);
    EXPECT_TRUE(driver.seen.running);
    EXPECT_EQ(driver.seen.folder, dir.path());
    EXPECT_EQ(driver.seen.groups, (std::vector<std::string>{"Audio", "All files"}));
    EXPECT_EQ(driver.seen.allowed, (std::vector<std::string>{"wav", "aif"}));
}

// The location field keeps the panel's file filter while its completion runs, also after a path
// typed into it was confirmed and at the panel's next use: the filter outlives the panel's run.
// Freed memory is overwritten here, so a filter freed under the field would crash the test.
TEST_F(PanelsTest, APathTypedIntoTheSamePanelAgainOpensIt) {
    mallopt(M_PERTURB, 0xa5);
    for (const char* name : {"first.wav", "second.wav", "third.wav"}) qtest::WriteFile(dir / name, "RIFF");
    for (const char* name : {"first.wav", "second.wav", "third.wav"}) {
        PanelDriver driver;
        driver.When("Open Again", [&] { TypePath(dir / name); });
        LFilePath path = {0};
        ASSERT_TRUE(LFilePanels::BrowseReadFilePath(nullptr, path, "Open Again", dir.path().c_str(), kAudioFilter,
                                                    "wav", nullptr, nullptr, nullptr))
            << name;
        EXPECT_EQ(std::string(path), dir / name);
        // What the field's completion left pending runs now, after the panel's run.
        for (int i = 0; i < 50; ++i) platform::runloop::RunOnce(2);
    }
    mallopt(M_PERTURB, 0);
}

// A name typed without its folder is taken in the folder the panel shows, at the first Return,
// also for a file that came while the panel was open.
TEST_F(PanelsTest, ANameTypedWithoutItsFolderOpensFromThePanelsFolder) {
    PanelDriver driver;
    driver.When("Open By Name", [&] {
        qtest::WriteFile(dir / "take two.wav", "RIFF");
        TypePath("take two.wav");
        // A panel that kept the key is closed, so that the test fails instead of waiting on it.
        if (!qtest::WaitUntil([] { return qtest::Run({"xdotool", "search", "--onlyvisible", "--name", "^Open By Name$"}).out.empty(); },
                              10000))
            PressKey("Escape");
    });
    LFilePath path = {0};
    ASSERT_TRUE(LFilePanels::BrowseReadFilePath(nullptr, path, "Open By Name", dir.path().c_str(), kAudioFilter, "wav",
                                                nullptr, nullptr, nullptr));
    EXPECT_EQ(std::string(path), dir / "take two.wav");
}

TEST_F(PanelsTest, CancelledOpenPanelLeavesEverything) {
    PanelDriver driver;
    driver.When("Open Nothing", [] { PressKey("Escape"); });
    LFilePath path = "/kept/path";
    int group = 2;
    EXPECT_FALSE(LFilePanels::BrowseReadFilePath(nullptr, path, "Open Nothing", "/kept", kAudioFilter, "wav", nullptr,
                                                 &group, nullptr));
    EXPECT_STREQ(path, "/kept/path");
    EXPECT_EQ(group, 2);
    EXPECT_EQ(driver.seen.group, 1);  // the caller's group shown (0-based in the pop-up)
    EXPECT_TRUE(driver.seen.allowed.empty());
}

TEST_F(PanelsTest, SeveralFilesArrive) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) qtest::WriteFile(dir / name, "RIFF");
    PanelDriver driver;
    driver.When("Open Several", [&] {
        TypePath(dir / "b.wav");
    });
    LStringListTemplate<char> paths;
    paths.Add("left over");
    ASSERT_TRUE(LFilePanels::BrowseMultipleReadFiles(nullptr, paths, "Open Several", dir.path().c_str(), kAudioFilter,
                                                     "wav", nullptr, nullptr, nullptr));
    ASSERT_EQ(paths.count, 1u);
    EXPECT_EQ(std::string(paths.items[0]), dir / "b.wav");
}

TEST_F(PanelsTest, SavePanelOffersTheNameAndTypes) {
    PanelDriver driver;
    driver.When("Save Take", [&] {
        PressKey("ctrl+a");
        qtest::Run({"xdotool", "type", "--clearmodifiers", "--delay", "20", dir / "mine.mp3"});
        PressKey("Return");
    });
    LFilePath path = {0};
    const char filter[] = "MP3\0*.mp3\0";
    int group = -5;
    ASSERT_TRUE(LFilePanels::BrowseSaveFilePathOverwrite(nullptr, path, "Save Take", dir.path().c_str(), filter, ".mp3",
                                                         &group));
    EXPECT_EQ(driver.seen.name, "Untitled.mp3");
    EXPECT_EQ(driver.seen.groups, std::vector<std::string>{"MP3"});
    EXPECT_EQ(driver.seen.allowed, std::vector<std::string>{"mp3"});
    EXPECT_EQ(std::string(path), dir / "mine.mp3");
    EXPECT_EQ(group, 1);
}

// Another extension than the default one is questioned; Esc answers the second button, "Use wav".
TEST_F(PanelsTest, SavePanelQuestionsAnotherExtension) {
    PanelDriver driver, alert;
    driver.When("Save Song", [&] {
        PressKey("ctrl+a");
        qtest::Run({"xdotool", "type", "--clearmodifiers", "--delay", "20", dir / "song.wav"});
        PressKey("Return");
    });
    alert.When("Selection Has Different File Extension", [] { PressKey("Escape"); });
    LFilePath path = {0};
    std::snprintf(path, sizeof path, "%s/take.mp3", dir.path().c_str());
    ASSERT_TRUE(LFilePanels::BrowseSaveFilePathOverwrite(nullptr, path, "Save Song", "", "MP3\0*.mp3\0", "mp3"));
    EXPECT_EQ(driver.seen.name, "take.mp3");
    EXPECT_EQ(driver.seen.folder, dir.path());
    EXPECT_EQ(std::string(path), dir / "song.wav");
}

TEST_F(PanelsTest, FolderPanelStartsInDocumentsAndChooses) {
    mkdir((dir / "chosen").c_str(), 0755);
    PanelDriver driver;
    driver.When("Pick Folder", [&] { TypePath(dir / "chosen/"); });
    LFilePath path = {0};
    ASSERT_TRUE(LFilePanels::BrowseFolder(nullptr, path, "Pick Folder", nullptr, "/no/such/folder"));
    EXPECT_EQ(driver.seen.folder, home.path() + "/Documents");
    EXPECT_TRUE(driver.seen.createFolders);
    EXPECT_EQ(std::string(path), dir / "chosen");

    PanelDriver noCreate;
    noCreate.When("Pick Again", [] { PressKey("Escape"); });
    LBrowseFolderFlags flags;
    flags.bCanCreateFolders = false;
    EXPECT_FALSE(LFilePanels::BrowseFolder(nullptr, path, "Pick Again", flags, "Take", nullptr));
    EXPECT_FALSE(noCreate.seen.createFolders);
    EXPECT_EQ(noCreate.seen.folder, dir / "chosen");  // the path's folder, which exists
}

// A path longer than 300 bytes (nested folders, real files) typed into each panel comes back whole,
// and what it names opens: a path cut short would name another file or none.
TEST_F(PanelsTest, APathOver300BytesComesBackWholeFromEveryPanel) {
    const std::string deep = qtest::MakeDeepFolder(dir.path(), "takes-of-the-long-session", 340);
    ASSERT_FALSE(deep.empty());
    const std::string take = deep + "/take.wav";
    qtest::WriteFile(take, "RIFF long");
    ASSERT_GT(take.size(), 300u);
    const char wave[] = "Wave\0*.wav\0";
    struct Case {
        const char* title;
        const char* field;  // the key that selects the field the path is typed into
        std::string typed;
        std::function<bool(LFilePath& chosen)> run;
        std::string expected;
        std::string opened;  // what is then read through the chosen path: a name below it, if any
    };
    const Case cases[] = {
        {"Open Long", "ctrl+l", take,
         [&](LFilePath& chosen) {
             return LFilePanels::BrowseReadFilePath(nullptr, chosen, "Open Long", dir.path().c_str(), kAudioFilter,
                                                    "wav", nullptr, nullptr, nullptr);
         },
         take, ""},
        {"Open Several Long", "ctrl+l", take,
         [&](LFilePath& chosen) {
             LStringListTemplate<char> paths;
             if (!LFilePanels::BrowseMultipleReadFiles(nullptr, paths, "Open Several Long", dir.path().c_str(),
                                                       kAudioFilter, "wav", nullptr, nullptr, nullptr) ||
                 paths.count != 1)
                 return false;
             std::snprintf(chosen, sizeof chosen, "%s", paths.items[0]);
             return true;
         },
         take, ""},
        {"Save Long", "ctrl+a", deep + "/saved.wav",
         [&](LFilePath& chosen) {
             if (!LFilePanels::BrowseSaveFilePathOverwrite(nullptr, chosen, "Save Long", dir.path().c_str(), wave,
                                                           "wav"))
                 return false;
             qtest::WriteFile(chosen, "RIFF long");  // saved through the path the panel gave
             return true;
         },
         deep + "/saved.wav", ""},
        {"Pick Long Folder", "ctrl+l", deep + "/",
         [&](LFilePath& chosen) {
             return LFilePanels::BrowseFolder(nullptr, chosen, "Pick Long Folder", nullptr, dir.path().c_str());
         },
         deep, "/take.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PanelDriver driver;
        driver.When(c.title, [&] {
            PressKey(c.field);
            qtest::Run({"xdotool", "type", "--clearmodifiers", "--delay", "10", c.typed});
            PressKey("Return");
        });
        LFilePath chosen = {0};
        ASSERT_TRUE(c.run(chosen));
        EXPECT_EQ(std::string(chosen), c.expected);
        EXPECT_EQ(qtest::ReadFile(std::string(chosen) + c.opened), "RIFF long");
    }
}

// Closing the colour panel keeps the colour it shows, as confirming it does; Cancel keeps none.
TEST_F(PanelsTest, ColourPanelReturnsTheColourTyped) {
    PanelDriver driver;
    driver.When("Pick Colour", [&] {
        PressKey("ctrl+a");
        qtest::Run({"xdotool", "type", "--clearmodifiers", "--delay", "20", "#336699"});
        PressKey("Return");
        CloseBox(driver.xid);
    });
    platform::draw::Color color{1, 0, 0, 1};
    ASSERT_TRUE(LRunColorPanel(nullptr, "Pick Colour", color));
    EXPECT_NEAR(color.r, 0x33 / 255.0, 1e-3);
    EXPECT_NEAR(color.g, 0x66 / 255.0, 1e-3);
    EXPECT_NEAR(color.b, 0x99 / 255.0, 1e-3);

    PanelDriver cancel;
    cancel.When("Pick Nothing", [] { PressKey("Escape"); });
    platform::draw::Color kept{0.5, 0.25, 0, 1};
    EXPECT_FALSE(LRunColorPanel(nullptr, "Pick Nothing", kept));
    EXPECT_EQ(kept.r, 0.5);
    EXPECT_EQ(kept.g, 0.25);
}

}  // namespace
