// ctest-labels: gui acceptance
// ctest-links: X11
// The outline engine under lists and trees: row numbering through expanded rows only, search by
// text, reloads that keep the selection by node without sending the selection command, and a burst
// of queued reloads served by one.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/controls/loutlineview.h>

using namespace guitest;
namespace ui = platform::ui;

namespace {

constexpr int kIdOutline = 70;
constexpr int kCmdSel = 7001;

class Row : public LCocoaOutlineViewRowModel {
public:
    explicit Row(const char* text) {
        item.text = text;
        canHaveChildRows = true;
    }
    LCocoaOutlineViewItemModel* itemForColumn(const std::string&) override { return &item; }
    LCocoaOutlineViewItemModel item;
};

// Counts the reloads: each one shows the first top-level row once.
class CountingManager : public LCocoaOutlineViewManager {
public:
    using LCocoaOutlineViewManager::LCocoaOutlineViewManager;
    void willShowRow(LTreeNode* node, ui::OutlineRow&) override {
        if (node == rootNode->childNodes.front().get()) ++reloads;
    }
    int reloads = 0;
};

class OutlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui::Init()) << "no display";
        d.onInit = [this](TestDialog& self) {
            ui::View* v = ui::CreateOutline(Rect{16, 16, 300, 200});
            v->SetTag(kIdOutline);
            ui::OutlineSetMultipleSelection(v, true);
            self.hWnd->AddSubview(v);
            v->Release();
            impl = LCocoaOutlineViewImpl::Attach<LCocoaOutlineViewImpl>(v, &self);
            impl->hierarchical = true;
            auto m = std::make_shared<CountingManager>(impl, &self);
            m->arrColumnIDs = {"C"};
            m->nszColumn0ID = "C";
            m->selectionChangeCommand = kCmdSel;
            impl->manager = m;
            manager = m.get();
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        // a [a1 [a11], a2], b
        a = Add("a", "");
        a1 = Add("a1", "a");
        a11 = Add("a11", "a1");
        a2 = Add("a2", "a");
        b = Add("b", "");
        manager->reloadAndRestoreSelections();
    }
    LTreeNode* Add(const char* text, const char* parent) {
        return manager->assignRow(std::make_shared<Row>(text), parent, -1);
    }
    int SelCommands() const {
        int n = 0;
        for (auto& c : d.commands) n += c.first == kCmdSel;
        return n;
    }
    TestDialog d;
    LCocoaOutlineViewImpl* impl = nullptr;
    CountingManager* manager = nullptr;
    LTreeNode *a = nullptr, *a1 = nullptr, *a11 = nullptr, *a2 = nullptr, *b = nullptr;
};

TEST_F(OutlineTest, RowsAreNumberedThroughExpandedRowsOnly) {
    EXPECT_EQ(manager->rowCount(), 5u);  // every row, open or not
    EXPECT_EQ(manager->indexOfNode(b), 1);
    EXPECT_EQ(manager->indexOfNode(a1), -1);  // inside a closed branch
    ui::OutlineExpandRow(impl->view, LOutlineRowId(a), true);
    EXPECT_TRUE(a->representedObject->expanded);
    EXPECT_EQ(manager->indexOfNode(a2), 2);
    EXPECT_EQ(manager->indexOfNode(b), 3);
    EXPECT_EQ(manager->treeNodeOfRow(1, nullptr), a1);
    EXPECT_FALSE(manager->isRowValid(4));
    EXPECT_FALSE(manager->isRowValid(-1));
    // An open branch inside a closed one keeps its state and opens with its parent.
    ui::OutlineExpandRow(impl->view, LOutlineRowId(a1), true);
    EXPECT_EQ(manager->indexOfNode(a11), 2);
    ui::OutlineExpandRow(impl->view, LOutlineRowId(a), false);
    EXPECT_EQ(manager->indexOfNode(b), 1);
    ui::OutlineExpandRow(impl->view, LOutlineRowId(a), true);
    EXPECT_EQ(manager->indexOfNode(a11), 2);
    EXPECT_TRUE(ui::OutlineIsRowShown(impl->view, LOutlineRowId(a11)));
    EXPECT_EQ(manager->indexPathOfRow(2), (std::vector<int>{0, 0, 0}));
}

TEST_F(OutlineTest, SearchByTextFallsBackToTheParent) {
    EXPECT_EQ(manager->treeNodeOfRow("a11", "C", nullptr), a11);  // found inside a closed branch
    EXPECT_EQ(manager->treeNodeOfRow("zz", "C", nullptr), manager->rootNode.get());
    EXPECT_EQ(manager->treeNodeOfRow("zz", "C", a), a);
    // An unknown parent text puts the row at the top level.
    LTreeNode* c = manager->assignRow(std::make_shared<Row>("c"), "nobody", 0);
    EXPECT_EQ(c->parentNode(), manager->rootNode.get());
    EXPECT_EQ(c->indexInParent(), 0);
}

TEST_F(OutlineTest, ReloadKeepsTheSelectionByNodeWithoutACommand) {
    manager->selectRows({1}, false);  // b
    ASSERT_TRUE(PumpUntil([&] { return SelCommands() == 1; }));
    // b moves to the front; the reload selects it at its new row.
    auto bNode = manager->rootNode->removeChild(b);
    manager->rootNode->insertChild(std::move(bNode), 0);
    manager->reloadAndRestoreSelections();
    EXPECT_EQ(manager->selectedRows(), (std::vector<int>{0}));
    EXPECT_EQ(SelCommands(), 1);
    EXPECT_TRUE(manager->bReceivedSelectionChangeNotification);
    // Deleting a row keeps the others selected.
    manager->selectRows({0, 1}, false);
    manager->deleteRow(1);  // a
    EXPECT_EQ(manager->rowCount(), 1u);
    EXPECT_EQ(manager->selectedNodes(), (std::vector<LTreeNode*>{b}));
}

TEST_F(OutlineTest, QueuedReloadsRunOnceWithTheLastNodes) {
    const int before = manager->reloads;
    for (int i = 0; i < 9; ++i) manager->queueReloadAndRestoreSelections(nullptr);
    std::vector<LTreeNode*> last{b};
    manager->queueReloadAndRestoreSelections(&last);
    EXPECT_EQ(manager->reloads, before);
    const int enables = d.enableCount;
    ASSERT_TRUE(PumpUntil([&] { return !manager->bReloadQueued; }));
    Settle(50);
    EXPECT_EQ(manager->reloads, before + 1);
    EXPECT_EQ(manager->selectedNodes(), last);
    EXPECT_GT(d.enableCount, enables);
}

TEST_F(OutlineTest, ClickCommandsNeedAWindow) {
    LCocoaOutlineViewManager orphan(impl, nullptr);
    orphan.setDoubleClickCommand(5);
    EXPECT_EQ(orphan.doubleClickCommand(), -1);
    EXPECT_EQ(orphan.clickHandler, nullptr);
    manager->setDoubleClickCommand(5);
    EXPECT_EQ(manager->doubleClickCommand(), 5);
    EXPECT_EQ(manager->clickCommand(), -1);
    EXPECT_TRUE(manager->clickHandler->hasMonitor());
}

}  // namespace
