// ctest-labels: gui acceptance
// ctest-links: X11
// The master-detail window on a private X display: both panes side by side when wide, one at a
// time with Back when narrow, Back with and without its reset, the detail caption's row, and the
// panes' content cells replaced and deleted.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/layout/llayout.h>
#include <llib/ui/dialogs/lmasterdetail.h>

using namespace guitest;

namespace {

constexpr int kIdList = 2001, kIdDetail = 2002;

// A content cell that counts the copies of it still alive.
int gAlive = 0;
class CountedCell : public LGUILayoutControl {
public:
    CountedCell(int id, const LGUILayoutAttributes& a) : LGUILayoutControl(id, a) { ++gAlive; }
    ~CountedCell() override { --gAlive; }
    LGUILayoutCell* Duplicate() const override {
        auto* c = new CountedCell(id, attr);
        c->CopyCellState(*this);
        return c;
    }
};

class Panes : public LMasterDetailWindow {
public:
    void InitDialog() override {
        AddStatic(kIdList, "Voices");
        AddStatic(kIdDetail, "Voice details");
        LMasterDetailWindow::InitDialog();
        SetMasterCell(new CountedCell(kIdList, LLayoutAttr(200, 100, 100, 100)));
        SetDetailCell(new CountedCell(kIdDetail, LLayoutAttr(300, 100, 100, 100)));
    }
    void EvMasterDetailWindowDetailShowing() override { events.push_back("showing"); }
    void EvMasterDetailWindowDetailHiding() override { events.push_back("hiding"); }
    bool Shown(int id) const { return !GetControlHandle(id)->IsHiddenOrHasHiddenAncestor(); }
    std::vector<std::string> events;
};

class MasterDetailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        host = std::make_unique<TestDialog>(1000, 500);
        ASSERT_TRUE(host->RunFloating(nullptr, kCenterScreen, true));
    }
    std::unique_ptr<TestDialog> host;
};

TEST_F(MasterDetailTest, OneOrTwoPanesByWidthWithBackInTheNarrowForm) {
    Panes p;
    p.SetDetailCaption("Robot");
    p.Init(*host, 900, 400);
    // Wide: both panes, no Back.
    EXPECT_FALSE(p.IsNarrow());
    EXPECT_TRUE(p.Shown(kIdList));
    EXPECT_TRUE(p.Shown(kIdDetail));
    EXPECT_FALSE(p.Shown(LMasterDetailWindow::kIdBack));
    EXPECT_TRUE(p.Shown(LMasterDetailWindow::kIdDetailCaption));
    // The caption's distance from the detail pane's left side: in the wide form the Back column
    // is collapsed, so only the side margin; beside Back, the button's width more.
    auto captionIndent = [&p] {
        int cx, cy, cw, ch, dx, dy, dw, dh;
        p.GetControlPixels(LMasterDetailWindow::kIdDetailCaption, cx, cy, cw, ch);
        p.GetControlPixels(kIdDetail, dx, dy, dw, dh);
        return cx - dx;
    };
    const int side = LLayoutPx(1.25f * p.fCharWidthPixels);
    EXPECT_EQ(captionIndent(), side) << "the Back column is collapsed while both panes show";
    // Narrow: the master alone until the detail is asked for, which comes with Back.
    p.MovePixels(0, 0, 260, 400);
    EXPECT_TRUE(p.IsNarrow());
    EXPECT_TRUE(p.Shown(kIdList));
    EXPECT_FALSE(p.Shown(kIdDetail));
    p.ShowDetail();
    EXPECT_FALSE(p.Shown(kIdList));
    EXPECT_TRUE(p.Shown(kIdDetail));
    EXPECT_TRUE(p.Shown(LMasterDetailWindow::kIdBack));
    EXPECT_GE(captionIndent(), side + p.MeasureButtonWidthPixels(LMasterDetailWindow::kIdBack)) << "the caption after Back";
    // Wide again with the detail: the column collapses again.
    p.MovePixels(0, 0, 900, 400);
    EXPECT_FALSE(p.IsNarrow());
    EXPECT_FALSE(p.Shown(LMasterDetailWindow::kIdBack));
    EXPECT_EQ(captionIndent(), side);
    p.MovePixels(0, 0, 260, 400);
    // Back with the reset: the master again, the caption emptied and the detail content gone.
    p.SendCommand(LMasterDetailWindow::kIdBack);
    EXPECT_TRUE(p.Shown(kIdList));
    EXPECT_FALSE(p.Shown(LMasterDetailWindow::kIdBack));
    EXPECT_STREQ(p.detailCaption, "");
    EXPECT_FALSE(p.Shown(LMasterDetailWindow::kIdDetailCaption)) << "an empty caption leaves its row to a space";
    EXPECT_EQ(p.detailCell, nullptr);
    EXPECT_EQ(p.events, (std::vector<std::string>{"showing", "hiding"}));
    // Without the reset the detail stays for the next time.
    p.resetOnBack = false;
    p.SetDetailCell(new CountedCell(kIdDetail, LLayoutAttr(300, 100, 100, 100)));
    p.ShowDetail();
    p.SendCommand(LMasterDetailWindow::kIdBack);
    EXPECT_NE(p.detailCell, nullptr);
    p.ShowDetail();
    EXPECT_TRUE(p.Shown(kIdDetail));
}

TEST_F(MasterDetailTest, ANewContentCellDeletesThePreviousOne) {
    gAlive = 0;
    {
        Panes p;
        p.Init(*host, 900, 400);
        const int alive = gAlive;  // the held cells and the copies in the tables
        p.SetMasterCell(new CountedCell(kIdList, LLayoutAttr(150, 80, 100, 100)));
        EXPECT_EQ(gAlive, alive) << "the old cell and its copy went, the new one and its copy came";
        p.SetMasterCell(nullptr);
        EXPECT_EQ(gAlive, alive - 2);
        p.Destroy();
    }
    EXPECT_EQ(gAlive, 0);
}

}  // namespace
