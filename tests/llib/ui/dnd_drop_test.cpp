// ctest-labels: gui acceptance
// ctest-links: X11
// Files dragged from another X client onto a window arrive as local paths: the peer is this
// program started again in peer mode, a window whose button drags a list of files; xdotool presses,
// moves and lets go as a person would.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/ldragdrop.h>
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
    auto* window = platform::ui::Window::Create(Rect{100, 100, 200, 100}, platform::ui::kStyleTitled, false);
    window->SetTitle("Drag Peer");
    platform::ui::View* content = platform::ui::View::Create(platform::ui::ViewKind::Plain, Rect{0, 0, 200, 100});
    window->SetContentView(content);
    platform::ui::View* button = platform::ui::View::Create(platform::ui::ViewKind::PushButton, Rect{10, 10, 180, 80});
    button->SetText("Drag me");
    content->AddSubview(button);
    platform::ui::dnd::SetDragSource(*button, "text/uri-list",
                                     [] { return std::vector<unsigned char>(uris.begin(), uris.end()); });
    window->Show();
    platform::runloop::Run();
}

class DropWindow : public LWindow, public LDragDropHandler {
public:
    DropWindow() {
        CreateCocoaWindow(300, 200, platform::ui::kStyleTitled, false, nullptr);
        pCocoaWindow->SetTitle("Drop Here");
        pCocoaWindow->SetContentFrame(Rect{600, 100, 300, 200});
        DragDropInit(*this);
        pCocoaWindow->Show();
    }
    ~DropWindow() {
        DragDropDestroy(*this);
        if (hWnd) DestroyCommon();
    }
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
    // Presses on the peer's button, moves over to (x, y) on the screen in steps and lets go.
    static void Drag(int x, int y) {
        qtest::Run({"xdotool", "mousemove", "--sync", "200", "150", "mousedown", "1"});
        for (int step = 1; step <= 10; ++step) {
            int px = 200 + (x - 200) * step / 10, py = 150 + (y - 150) * step / 10;
            qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(px), std::to_string(py)});
        }
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x + 1), std::to_string(y)});
        qtest::Run({"xdotool", "mouseup", "1"});
    }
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

}  // namespace
