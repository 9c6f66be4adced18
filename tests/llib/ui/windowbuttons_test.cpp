// ctest-labels: gui acceptance
// ctest-links: X11
// The close box and the minimise button of a window as the window manager is told them: the
// functions of the Motif window-manager hints on the X window (_MOTIF_WM_HINTS, read back with
// xprop) follow the window's style, as it is made and as the library changes it.
#include "guitest.h"
#include "testdialog.h"

#include <cstdlib>

using namespace guitest;

namespace {

// Motif hints: flags, functions, decorations, ...
constexpr long kMwmFlagFunctions = 1;
constexpr long kFuncAll = 1, kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;

// The functions the window offers, as a list of allowed functions; -1 when the window tells none.
long Functions(unsigned long xid) {
    qtest::RunResult r = qtest::Run({"xprop", "-id", std::to_string(xid), "_MOTIF_WM_HINTS"});
    const std::size_t eq = r.out.find(" = ");
    if (eq == std::string::npos) return -1;
    char* end = nullptr;
    const long flags = std::strtol(r.out.c_str() + eq + 3, &end, 0);
    if (!(flags & kMwmFlagFunctions) || *end != ',') return -1;
    const long functions = std::strtol(end + 1, nullptr, 0);
    // "All but these" reads as the list it stands for.
    if (functions & kFuncAll) return (kFuncResize | kFuncMove | kFuncMinimize | kFuncMaximize | kFuncClose) & ~functions;
    return functions;
}

class WindowButtonsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
    // Waits until the window tells the window manager exactly `functions`.
    static bool Tells(platform::ui::Window* w, long functions) {
        return PumpUntil([&] { return Functions(w->NativeId()) == functions; }, 3000);
    }
};

constexpr long kAlways = kFuncResize | kFuncMove | kFuncMaximize;

TEST_F(WindowButtonsTest, CloseAndMinimiseButtonsFollowTheStyle) {
    TestDialog d(400, 200,
                 platform::ui::kStyleTitled | platform::ui::kStyleClosable | platform::ui::kStyleMiniaturizable |
                     platform::ui::kStyleResizable);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    platform::ui::Window* w = d.pCocoaWindow;
    ASSERT_TRUE(PumpUntil([&] { return w->NativeId() != 0; }));
    EXPECT_TRUE(Tells(w, kAlways | kFuncClose | kFuncMinimize)) << Functions(w->NativeId());

    d.SetWindowMinimizeButton(false);
    EXPECT_TRUE(Tells(w, kAlways | kFuncClose)) << "the close box stays: " << Functions(w->NativeId());
    EXPECT_EQ(w->Style() & platform::ui::kStyleMiniaturizable, 0u);

    d.SetWindowCloseButton(false);
    EXPECT_TRUE(Tells(w, kAlways)) << Functions(w->NativeId());

    d.SetWindowMinimizeButton(true);
    EXPECT_TRUE(Tells(w, kAlways | kFuncMinimize)) << Functions(w->NativeId());
    d.SetWindowCloseButton(true);
    EXPECT_TRUE(Tells(w, kAlways | kFuncClose | kFuncMinimize)) << Functions(w->NativeId());
    EXPECT_TRUE(w->Style() & platform::ui::kStyleResizable);
}

TEST_F(WindowButtonsTest, AWindowMadeWithoutTheButtonsOffersNone) {
    // The toolkit sets the hints itself when it makes the X window: they must still follow the style.
    struct Case {
        unsigned long style;
        long functions;
    };
    const Case cases[] = {
        {platform::ui::kStyleTitled | platform::ui::kStyleClosable, kAlways | kFuncClose},
        {platform::ui::kStyleTitled, kAlways},
        {platform::ui::kStyleTitled | platform::ui::kStyleMiniaturizable, kAlways | kFuncMinimize},
    };
    for (const Case& c : cases) {
        TestDialog d(300, 150, c.style);
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        platform::ui::Window* w = d.pCocoaWindow;
        ASSERT_TRUE(PumpUntil([&] { return w->NativeId() != 0; }));
        EXPECT_TRUE(Tells(w, c.functions)) << "style " << c.style << ": " << Functions(w->NativeId());
    }
}

}  // namespace
