// ctest-labels: gui acceptance
// ctest-links: X11
// Files dragged from another X client onto a window arrive as local paths: the peer is this
// program started again in peer mode, a window whose button drags a list of files; xdotool presses,
// moves and lets go as a person would.
#include "dndpeer.h"
#include "testdialog.h"

#include <llib/ui/dragdrop/ldragdrop.h>
#include <platform/runloop.h>
#include <platform/uidnd.h>

#include <cstdlib>
#include <cstring>

using namespace guitest;
using platform::ui::Rect;

namespace {

constexpr const char* kPeerVariable = "QUELOR_DRAG_PEER";

// The peer: this program started again to run only this test, with the variable set. It shows
// the window "Drag Peer" on the display the variable names, whose button drags the file list that
// follows, until it is stopped. (Its own private display goes unused.)
TEST(DropPeer, DISABLED_Serve) {
    const char* variable = std::getenv(kPeerVariable);
    ASSERT_NE(variable, nullptr);
    std::string display(variable);
    static std::string uris = display.substr(display.find('\n') + 1);
    display.resize(display.find('\n'));
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(platform::ui::Init());
    platform::ui::View* button = ShowPeerButton("Drag Peer");
    platform::ui::dnd::SetDragSource(*button, "text/uri-list",
                                     [] { return std::vector<unsigned char>(uris.begin(), uris.end()); });
    platform::runloop::Run();
}

class DropWindow : public PlainDropWindow, public LDragDropHandler {
public:
    DropWindow() : PlainDropWindow("Drop Here") { DragDropInit(*this); }
    ~DropWindow() { DragDropDestroy(*this); }
    void EvDropFiles(LDroppedFileData& data) override {
        for (LDroppedFilesIterator it(data.paths); it.IsValid(); it.Next()) paths.emplace_back(it.path);
        ++drops;
    }
    std::vector<std::string> paths;
    int drops = 0;
};

class DropTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
    void TearDown() override { StopChild(peer); }
    void StartPeer(const std::string& uris) {
        setenv(kPeerVariable, (std::string(std::getenv("DISPLAY")) + "\n" + uris).c_str(), 1);
        peer = StartQuiet({"/proc/self/exe", "--gtest_filter=DropPeer.DISABLED_Serve", "--gtest_also_run_disabled_tests"});
        unsetenv(kPeerVariable);
        ASSERT_GT(peer, 0);
        ASSERT_NE(WaitForWindowNamed("Drag Peer"), 0u);
    }
    static void Drag(int x, int y) { DragFromPeer(x, y); }
    pid_t peer = -1;
};

TEST_F(DropTest, FilesFromAnotherProgramArriveAsPaths) {
    DropWindow window;
    ASSERT_NE(WaitForWindowNamed("Drop Here"), 0u);
    StartPeer("file:///tmp/one.wav\r\nfile:///tmp/two%20words.wav\r\nfile:///tmp/three.aif\r\n");
    Later later;
    later.Run([] { Drag(750, 200); });
    EXPECT_TRUE(PumpUntil([&] { return window.drops > 0; }));
    EXPECT_EQ(window.paths, (std::vector<std::string>{"/tmp/one.wav", "/tmp/two words.wav", "/tmp/three.aif"}));
}

// A typed target on a window: accepts the formats it is given, records what it is told.
class TypedTarget : public LDropTarget {
public:
    TypedTarget(LWindow* window, std::vector<uint32_t> formats) : LDropTarget(window), formats_(std::move(formats)) {}
    bool AcceptsDropFormat(uint32_t format) override {
        for (uint32_t f : formats_)
            if (f == format) return true;
        return false;
    }
    void EvDragEnter(LDropPoint) override { ++enters; }
    void EvDrop(uint32_t format, std::unique_ptr<LDropData>& data, LDropPoint p) override {
        dropped = format;
        point = p;
        if (auto* files = dynamic_cast<LDropDataFilePathList*>(data.get()))
            for (size_t i = 0; i < files->paths.count; ++i) paths.emplace_back(files->paths.items[i]);
        if (auto* bytes = dynamic_cast<LDropDataByteArray*>(data.get()))
            text.assign(reinterpret_cast<char*>(bytes->bytes.get()), bytes->length);
    }
    int enters = 0;
    uint32_t dropped = 0;
    LDropPoint point;
    std::vector<std::string> paths;
    std::string text;

private:
    std::vector<uint32_t> formats_;
};

// Each window of a test has a title of its own: a window closed just before may still be listed
// under its title until the toolkit has sent its end, and a wait by title must find the new one.
class PlainWindow : public PlainDropWindow {
public:
    explicit PlainWindow(const char* title) : PlainDropWindow(title) {}
};

// A target that takes files gets them as a path list, each put in front of the ones before; one
// that takes the file list's own type gets its bytes; the pointer is in window pixels.
TEST_F(DropTest, TypedTargetsTakeFilesOrBytes) {
    const std::string uris = "file:///tmp/a.wav\r\nfile:///tmp/b.wav\r\n";
    StartPeer(uris);
    {
        PlainWindow window("Typed Drop Files");
        ASSERT_NE(WaitForWindowNamed("Typed Drop Files"), 0u);
        TypedTarget target(&window, {kDragFormatFiles});
        target.Register();
        Later later;
        later.Run([] { Drag(750, 200); });
        EXPECT_TRUE(PumpUntil([&] { return target.dropped != 0; }));
        EXPECT_EQ(target.dropped, kDragFormatFiles);
        EXPECT_EQ(target.enters, 1);
        EXPECT_EQ(target.paths, (std::vector<std::string>{"/tmp/b.wav", "/tmp/a.wav"}));
        EXPECT_NEAR(target.point.x, 151, 2);
        EXPECT_NEAR(target.point.y, 100, 2);
    }
    PlainWindow window("Typed Drop Bytes");
    ASSERT_NE(WaitForWindowNamed("Typed Drop Bytes"), 0u);
    TypedTarget target(&window, {GetDragFormatIdFromString("text/uri-list")});
    target.Register({"text/x-moz-url"});
    Later later;
    later.Run([] { Drag(750, 200); });
    EXPECT_TRUE(PumpUntil([&] { return target.dropped != 0; }));
    EXPECT_EQ(target.dropped, GetDragFormatIdFromString("text/uri-list"));
    EXPECT_EQ(target.text, uris);
}

}  // namespace
