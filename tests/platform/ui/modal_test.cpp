// ctest-labels: platform gui acceptance
// ctest-links: X11 PkgConfig::QUELOR_TEST_GTK
// Modal sessions on a private X display: ending them all at once (the program is ending) ends
// every nested session, each with the code given, the outer ones too. Any toolkit critical or
// warning fails the test.
#include <platform/runloop.h>
#include <platform/ui.h>

#include <gtest/gtest.h>

#include "../../llib/ui/guitest.h"
#include "../../llib/ui/toolkitcomplaints.h"

namespace ui = platform::ui;
namespace runloop = platform::runloop;

TEST(ModalSessions, StoppingAllEndsEveryNestedSessionWithTheCode)
{
    ASSERT_TRUE(ui::Init()) << "no display";
    ui::Window* outer = ui::Window::Create({100, 100, 240, 120}, ui::kStyleTitled, false);
    ui::Window* inner = ui::Window::Create({140, 140, 240, 120}, ui::kStyleTitled, false);
    int innerCode = -1;
    bool rescued = false;
    // Were the outer session's loop left running, this ends it (and the test fails on `rescued`).
    const runloop::SourceId rescue = runloop::AddTimer(20000, [&] {
        rescued = true;
        runloop::Quit();
    });
    runloop::Post([&] {
        // Inside the outer session: the inner one starts, and once it runs both are ended.
        runloop::Post([] { ui::StopAllModals(7); });
        innerCode = ui::RunModal(inner);
    });
    const int outerCode = ui::RunModal(outer);
    runloop::Cancel(rescue);
    EXPECT_EQ(innerCode, 7);
    EXPECT_EQ(outerCode, 7);
    EXPECT_FALSE(rescued) << "the outer session's loop went on after it was stopped";
    EXPECT_EQ(ui::ModalWindow(), nullptr);
    for (ui::Window* w : {inner, outer}) {
        w->Close();
        w->Release();
    }
}
