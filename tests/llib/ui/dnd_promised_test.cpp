// ctest-labels: gui acceptance
// ctest-links: X11
// A file another program promises to write (the X direct-save protocol) dropped on our windows:
// the peer is this program started again in peer mode, a window whose button drags a promise of
// one file and writes it where the target says, holding it locked while it writes. xdotool drags
// and answers the alerts and the folder panel as a person would.
#include "dndpeer.h"
#include "testdialog.h"

#include <llib/core/lfile.h>
#include <llib/ui/dragdrop/ldragdrop.h>
#include <llib/ui/dragdrop/ldragpromised.h>
#include <platform/runloop.h>
#include <platform/uidnd.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace guitest;
using platform::ui::Rect;
namespace dnd = platform::ui::dnd;

namespace {

constexpr const char* kPeerVariable = "QUELOR_PROMISE_PEER";
constexpr const char* kPromisedName = "Take One.wav";
constexpr const char* kContent = "RIFF promised bytes";

// The peer: shows "Promise Peer" on the display the variable names; its button drags a promise of
// kPromisedName, written (under an exclusive lock, slowly) where the target asks.
TEST(PromisePeer, DISABLED_Serve) {
    const char* display = std::getenv(kPeerVariable);
    ASSERT_NE(display, nullptr);
    setenv("DISPLAY", display, 1);
    ASSERT_TRUE(platform::ui::Init());
    platform::ui::View* button = ShowPeerButton("Promise Peer");
    dnd::SetPromisedFileSource(*button, kPromisedName, [](const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        flock(fd, LOCK_EX);
        bool ok = true;
        for (const char* p = kContent; *p && ok; ++p) {
            ok = write(fd, p, 1) == 1;
            usleep(20000);
        }
        close(fd);
        return ok;
    });
    platform::runloop::Run();
}

double Scale() {
    const char* s = std::getenv("GDK_SCALE");
    return s ? std::atof(s) : 1.0;
}

// Clicks button `which` (1-3) of the alert on the screen, once one shows.
void ClickAlertButton(int which) {
    Rect f;
    bool found = false;
    qtest::WaitUntil([&] {
        platform::runloop::PostAndWait([&] { found = platform::ui::ShownAlertControlFrame(which, f); });
        return found;
    });
    ASSERT_TRUE(found) << "no button " << which << " in an alert";
    qtest::Run({"xdotool", "mousemove", std::to_string(std::lround((f.x + f.w / 2) * Scale())),
                std::to_string(std::lround((f.y + f.h / 2) * Scale())), "click", "1"});
}

// Waits for the alert titled `title` and clicks its button `which`.
void AnswerAlert(const std::string& title, int which) {
    ASSERT_NE(WaitForWindowNamed(title), 0ul) << "no alert " << title;
    ClickAlertButton(which);
}

void Drag(int x, int y) { DragFromPeer(x, y); }

std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A window that takes dropped files; while it handles a drop it asks again for the same drag,
// as the drop machinery may.
class DropWindow : public PlainDropWindow, public LDragDropHandler {
public:
    DropWindow() : PlainDropWindow("Drop Promise") { DragDropInit(*this); }
    ~DropWindow() { DragDropDestroy(*this); }
    void EvDropFiles(LDroppedFileData& data) override {
        for (LDroppedFilesIterator it(data.paths); it.IsValid(); it.Next()) paths.emplace_back(it.path);
        LStringListTemplate<char> again;
        againResult = LMacPasteBoardGetPromisedFilePaths(dnd::CurrentDrag(), data.view, true, again);
        for (size_t i = 0; i < again.count; ++i) againPaths.emplace_back(again.items[i]);
        LStringListTemplate<char> place;
        placeResult = LMacPasteBoardGetPromisedFilePaths(dnd::CurrentDrag(), data.view, false, place);
        if (place.count) placePath = place.items[0];
        ++drops;
    }
    std::vector<std::string> paths, againPaths;
    int againResult = -1, placeResult = -1;
    std::string placePath;
    int drops = 0;
};

// A typed target taking files: remembers the drag it saw, and what a drop brought.
class FilesTarget : public LDropTarget {
public:
    using LDropTarget::LDropTarget;
    bool AcceptsDropFormat(uint32_t format) override { return format == kDragFormatFiles; }
    void EvDragEnter(LDropPoint) override { drag = dnd::CurrentDrag(); }
    void EvDrop(uint32_t, std::unique_ptr<LDropData>&, LDropPoint) override { ++drops; }
    dnd::DragRef drag;
    int drops = 0;
};

class PlainWindow : public PlainDropWindow {
public:
    PlainWindow() : PlainDropWindow("Drop Promise") {}
};

class PromisedTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("GSETTINGS_BACKEND", "memory", 1);  // the folder panel's own settings
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        setenv(kPeerVariable, std::getenv("DISPLAY"), 1);
        peer = StartQuiet({"/proc/self/exe", "--gtest_filter=PromisePeer.DISABLED_Serve", "--gtest_also_run_disabled_tests"});
        unsetenv(kPeerVariable);
        ASSERT_GT(peer, 0);
        ASSERT_NE(WaitForWindowNamed("Promise Peer"), 0u);
    }
    void TearDown() override {
        StopChild(peer);
        LMacPasteBoardForgetPromisedFiles();
    }
    std::string Stored() {
        qtest::RunResult r = qtest::Run(
            {"python3", "-c",
             "import plistlib,os\n"
             "p=os.path.join(os.environ['XDG_CONFIG_HOME'],'com.tolviksoftware.quelor.plist')\n"
             "d=plistlib.load(open(p,'rb')) if os.path.exists(p) else {}\n"
             "print(d.get('Settings/PasteboardPromisedFilesDestinationFolder',''),end='')\n"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    qtest::ScopedHome home;
    qtest::TempDir dir;
    pid_t peer = -1;
};

// "Copy": the file is written into a private folder of its own in the program's temporary folder,
// waited for until the source lets go of it, and delivered; asking again for the same drag gives
// the same path without asking the user.
TEST_F(PromisedTest, CopyKeepsTheFileInAPrivateFolderOfTheDrag) {
    DropWindow window;
    ASSERT_NE(WaitForWindowNamed("Drop Promise"), 0u);
    Later later;
    later.Run([] {
        Drag(750, 200);
        AnswerAlert("Source Application Destination Folder", 1);
        AnswerAlert("Successful Copy From Source Application", 2);
    });
    ASSERT_TRUE(PumpUntil([&] { return window.drops > 0; }));
    ASSERT_EQ(window.paths.size(), 1u);
    const std::string path = window.paths[0];
    LFilePath temp = {};
    ASSERT_TRUE(LFile::GetTempFolder(temp));
    EXPECT_EQ(Parent(Parent(path)), temp);
    EXPECT_EQ(path.substr(path.rfind('/') + 1), kPromisedName);
    EXPECT_EQ(Parent(path).substr(Parent(path).rfind('/') + 1, 1), "0");
    struct stat st {};
    ASSERT_EQ(stat(Parent(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(qtest::ReadFile(path), kContent);  // the whole file: the wait outlasted the writer
    EXPECT_EQ(window.againResult, 0);
    EXPECT_EQ(window.againPaths, window.paths);
    EXPECT_EQ(window.placeResult, 0);
    EXPECT_EQ(window.placePath, path);
    EXPECT_EQ(Stored(), "");  // no folder was chosen
}

// "Move to folder...": the folder panel's choice is stored and the file moves there; a file of
// that name there already makes it arrive renamed, which is reported. Cancelling the panel shows
// the first question again.
TEST_F(PromisedTest, MoveToFolderStoresTheChoiceAndRenamesAroundATakenName) {
    const std::string dest = dir / "chosen";
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    qtest::WriteFile(dest + "/" + kPromisedName, "older");
    DropWindow window;
    ASSERT_NE(WaitForWindowNamed("Drop Promise"), 0u);
    Later later;
    later.Run([dest] {
        Drag(750, 200);
        AnswerAlert("Source Application Destination Folder", 2);
        unsigned long panel = WaitForWindowNamed("Select Destination Folder");
        ASSERT_NE(panel, 0ul);
        qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(panel)});
        WaitForFocus(panel);
        PressKey("Escape");
        AnswerAlert("Source Application Destination Folder", 2);
        panel = WaitForWindowNamed("Select Destination Folder");
        ASSERT_NE(panel, 0ul);
        qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(panel)});
        WaitForFocus(panel);
        PressKey("ctrl+l");
        qtest::Run({"xdotool", "type", "--clearmodifiers", "--delay", "20", dest + "/"});
        PressKey("Return");
        ClickAlertButton(1);  // "... already exists in the target folder. It will be renamed ..."
        AnswerAlert("Successful Copy From Source Application", 2);
    });
    ASSERT_TRUE(PumpUntil([&] { return window.drops > 0; }));
    const std::string renamed = dest + "/Take One_0.wav";
    EXPECT_EQ(window.paths, std::vector<std::string>{renamed});
    EXPECT_EQ(qtest::ReadFile(renamed), kContent);
    EXPECT_EQ(qtest::ReadFile(dest + "/" + kPromisedName), "older");
    EXPECT_EQ(Stored(), dest);
    // The drag's own folder is removed once it is empty.
    LFilePath temp = {};
    ASSERT_TRUE(LFile::GetTempFolder(temp));
    EXPECT_EQ(qtest::Run({"find", temp, "-mindepth", "1", "-name", "0*"}).out, "");
}

// "Cancel": nothing is dropped, the drag's folder is gone, and the same drag asks nothing again.
TEST_F(PromisedTest, CancelDropsNothingAndForgetsTheFolder) {
    PlainWindow window;
    ASSERT_NE(WaitForWindowNamed("Drop Promise"), 0u);
    FilesTarget target(&window);
    target.Register();
    Later later;
    later.Run([] {
        Drag(750, 200);
        AnswerAlert("Source Application Destination Folder", 3);
    });
    LFilePath temp = {};
    ASSERT_TRUE(LFile::GetTempFolder(temp));
    ASSERT_TRUE(PumpUntil([&] {
        return target.drag && !dnd::PromisedFileLocation(target.drag).empty() &&
               !LFile::TestFolderExists(Parent(dnd::PromisedFileLocation(target.drag)).c_str());
    }));
    EXPECT_EQ(target.drops, 0);
    LStringListTemplate<char> paths;
    EXPECT_EQ(LMacPasteBoardGetPromisedFilePaths(target.drag, nullptr, true, paths), 2);
    EXPECT_EQ(paths.count, 0u);
    EXPECT_EQ(qtest::Run({"find", temp, "-mindepth", "1", "-name", "0*"}).out, "");
}

}  // namespace
