// What the list-view tests share: a test window with a list of three columns made by id, rows
// added through the window's LV functions, clicks by xdotool. Define QTEST_GDK_SCALE before
// including this header to run at that scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/controls/llistview.h>
#include <platform/uilistview.h>

#include <algorithm>
#include <string>
#include <vector>

namespace guitest {

#ifdef QTEST_GDK_SCALE
inline constexpr int kListScale = QTEST_GDK_SCALE[0] - '0';
#else
inline constexpr int kListScale = 1;
#endif

enum : int {
    kIdList = 300,
    kCmdListSel = 7300,
    kCmdListCheck = 7301,
    kCmdListRight = 7302,
};

// Name stretches; Size and Size(MB) keep their widths.
inline const LVColDynamicGlobal kListColumns[] = {
    {"Name", 10, 0, true}, {"Size", 8, 1, false}, {"Size(MB)", 9, 1, false}, {nullptr, 0, 0, false}};

class RecordingEditHandler : public LListViewLabelEditHandler {
public:
    bool EvLVLabelEditBegin(int) override {
        ++begins;
        return true;
    }
    void EvLVLabelEditFinish(int, const char* text) override { finished.push_back(text); }
    int begins = 0;
    std::vector<std::string> finished;
};

class RecordingSorter : public LListViewSorter {
public:
    void SortStarting() override { ++starts; }
    int starts = 0;
};

class ListTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        // The rows' colours and pictures checked here are the light theme's: decided, never drawn.
        LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, false);
        LDarkThemeDecideGlobal(false);
        ASSERT_FALSE(LDarkThemeIsEnabledGlobal()) << "the list tests check the light theme";
        d.onInit = [](TestDialog& self) {
            LListFlags flags;
            flags.sortable = true;
            flags.editableLabels = true;
            self.AddList(kIdList, flags);
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(20, 20, 520 * kListScale, 320 * kListScale, false);
        d.LVMovePixels(kIdList, kListColumns, 16 * kListScale, 16 * kListScale, 480 * kListScale, 200 * kListScale);
        ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdList).x == 20 + 16 * kListScale; }))
            << "the window did not reach its place";
        d.LVInit(kIdList, kListColumns);
        d.HandleLVSelChange(kIdList, kCmdListSel);
        d.commands.clear();
    }
    void TearDown() override { d.LVDestroy(kIdList); }

    LCocoaListViewManager* Manager() const { return LCocoaListViewImpl::Of(d.GetControlHandle(kIdList))->listManager(); }
    View* ListView() const { return d.GetControlHandle(kIdList); }
    std::string Cell(int row, int column) const {
        char buf[260];
        const char* s = d.LVGetColumnString(kIdList, row, column, buf);
        return s ? s : "(null)";
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (int r = 0; r < static_cast<int>(d.LVGetCount(kIdList)); ++r) out.push_back(Cell(r, 0));
        return out;
    }
    int CountOf(int command) const {
        return static_cast<int>(std::count_if(d.commands.begin(), d.commands.end(), [&](auto& c) { return c.first == command; }));
    }
    // A row's middle on the screen, x at a fraction of the list's width.
    void ClickRow(int row, double fx, int button = 1) {
        // A click sent before the list is laid out at its place lands beside it.
        ASSERT_TRUE(PumpUntil([&] { return platform::ui::OutlineIsShownAtFrame(ListView()); })) << "the list is not in place";
        LTreeNode* n = Manager()->treeNodeOfRow(row, nullptr);
        const Rect r = platform::ui::OutlineRowFrame(ListView(), LOutlineRowId(n));
        const Rect list = d.ScreenRect(kIdList);
        const int x = static_cast<int>(list.x + list.w * fx);
        const int y = static_cast<int>(list.y + (r.y + r.h / 2) * kListScale);
        qtest::Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
    }

    qtest::ScopedHome home;
    TestDialog d{520 * kListScale, 320 * kListScale};
};

}  // namespace guitest
