// Tree views of a window, driven through the window's tree interface and by xdotool: items added,
// found, selected, expanded, deleted and checked, clicks, double clicks and right
// clicks as commands, and an item dragged onto another. Included by one program per backing scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/controls/ltreeview.h>

#include <cstring>
#include <string>

using namespace guitest;
namespace ui = platform::ui;

namespace {

constexpr int kIdTree = 80;
constexpr int kCmdTreeSel = 8001, kCmdTreeClick = 8002, kCmdTreeDouble = 8003, kCmdTreeRight = 8004,
              kCmdTreeCheck = 8005, kCmdTreeFocus = 8006;

class TreeDialog : public TestDialog, public LTreeViewDragHandler, public LTreeViewLabelEditHandler {
public:
    TreeDialog() : TestDialog(480, 340) {}
    void EvTVDragFinish(int treeId, NSTreeNode* target) override {
        drops.emplace_back(treeId, target);
        // As the voice tree does: the selected item moves under the target, then the tree is rebuilt.
        NSTreeNode* moved = TVGetSel(treeId);
        if (!moved || !target) return;
        char text[260];
        TVGetText(treeId, moved, text);
        const unsigned long data = TVGetUserData(treeId, moved);
        TVDeleteItem(treeId, moved);
        TVAddItem(treeId, text, -1, data, nullptr, target);
    }
    void EvTVLabelEdited(int treeId, NSTreeNode* item, const char* text) override {
        edits.emplace_back(item, std::string(text));
    }
    std::vector<std::pair<int, NSTreeNode*>> drops;
    std::vector<std::pair<NSTreeNode*, std::string>> edits;
};

class TreeTest : public ::testing::Test {
protected:
    void Open(std::uint32_t flags) {
        ASSERT_TRUE(ui::Init()) << "no display";
        d.onInit = [flags](TestDialog& self) {
            self.AddTreeView(kIdTree, LTreeFlags{flags});
            self.TVInit(kIdTree);
            const double f = self.GetBackingScaleFactor();
            self.MoveControlPixels(kIdTree, int(16 * f), int(16 * f), int(300 * f), int(260 * f));
            self.HandleTVSelChange(kIdTree, kCmdTreeSel);
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        ASSERT_TRUE(WaitForFocus(d.pCocoaWindow->NativeId()));
        m = LCocoaTreeViewImpl::Of(d.GetControlHandle(kIdTree))->treeManager();
        ASSERT_NE(m, nullptr);
    }
    // Voices: Robots [Dalek, Cyborg], Animals [Cat], Echo
    void Fill() {
        robots = d.TVAddItem(kIdTree, "Robots", -1, 1, nullptr, nullptr);
        dalek = d.TVAddItem(kIdTree, "Dalek", -1, 11, nullptr, robots);
        cyborg = d.TVAddItem(kIdTree, "Cyborg", -1, 12, nullptr, robots);
        animals = d.TVAddItem(kIdTree, "Animals", -1, 2, nullptr, nullptr);
        cat = d.TVAddItem(kIdTree, "Cat", -1, 21, nullptr, animals);
        echo = d.TVAddItem(kIdTree, "Echo", -1, 3, nullptr, nullptr);
    }
    int Count(int command) const {
        int n = 0;
        for (auto& c : d.commands) n += c.first == command;
        return n;
    }
    // The middle of an item's row on the screen, in pixels.
    void RowPoint(NSTreeNode* item, int& x, int& y, double across = 0.5) {
        const Rect r = ui::OutlineRowFrame(d.GetControlHandle(kIdTree), LOutlineRowId(item));
        const Rect c = d.ScreenRect(kIdTree);
        const double f = d.GetBackingScaleFactor();
        x = int(c.x + (r.x + 40 + across * 100) * f);
        y = int(c.y + (r.y + r.h / 2) * f);
    }
    void ClickItem(NSTreeNode* item, int button = 1, int repeat = 1) {
        int x = 0, y = 0;
        RowPoint(item, x, y);
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "--repeat",
                    std::to_string(repeat), "--delay", "60", std::to_string(button)});
    }
    std::string Text(NSTreeNode* item) {
        char buf[260];
        return d.TVGetText(kIdTree, item, buf);
    }
    TreeDialog d;
    LCocoaTreeViewManager* m = nullptr;
    NSTreeNode *robots = nullptr, *dalek = nullptr, *cyborg = nullptr, *animals = nullptr, *cat = nullptr, *echo = nullptr;
};

TEST_F(TreeTest, ItemsAreAddedAndWalked) {
    Open(0);
    Fill();
    EXPECT_EQ(d.TVGetCount(kIdTree), 6);
    EXPECT_EQ(d.TVGetRoot(kIdTree), robots);
    EXPECT_EQ(d.TVGetFirstChild(kIdTree, nullptr), robots);
    EXPECT_EQ(d.TVGetChild(kIdTree, robots), dalek);
    EXPECT_EQ(d.TVGetNextChild(kIdTree, dalek), cyborg);
    EXPECT_EQ(d.TVGetNextChild(kIdTree, cyborg), nullptr);
    EXPECT_EQ(m->previousSiblingOfItem(dalek), nullptr);
    EXPECT_EQ(d.TVGetParent(kIdTree, cat), animals);
    EXPECT_EQ(d.TVGetParent(kIdTree, animals), nullptr);
    EXPECT_TRUE(d.TVHasChildren(kIdTree, nullptr));
    EXPECT_FALSE(d.TVHasChildren(kIdTree, echo));
    EXPECT_EQ(d.TVGetUserData(kIdTree, cat), 21u);
    d.TVSetUserData(kIdTree, cat, ~0ul);
    EXPECT_EQ(d.TVGetUserData(kIdTree, cat), ~0ul);
    EXPECT_EQ(Text(cyborg), "Cyborg");
    // A sibling that is not a child of the parent: the item goes last.
    NSTreeNode* owl = d.TVAddItem(kIdTree, "Owl", -1, 0, dalek, animals);
    EXPECT_EQ(d.TVGetNextChild(kIdTree, cat), owl);
    NSTreeNode* ape = d.TVAddItem(kIdTree, "Ape", -1, 0, nullptr, nullptr);
    NSTreeNode* first = d.TVAddItemFirst(kIdTree, "First", -1, 0, animals);
    EXPECT_EQ(d.TVGetChild(kIdTree, animals), first);
    NSTreeNode* mid = d.TVAddItem(kIdTree, "Mid", -1, 0, robots, nullptr);
    EXPECT_EQ(d.TVGetNextChild(kIdTree, robots), mid);
    EXPECT_EQ(d.TVGetNextChild(kIdTree, echo), ape);
    // Adding under a closed branch opens it; collapsed branches still count.
    EXPECT_TRUE(ui::OutlineIsRowShown(d.GetControlHandle(kIdTree), LOutlineRowId(first)));
    d.TVSelectItem(kIdTree, nullptr);
    m->collapseItem(animals);
    EXPECT_EQ(d.TVGetCount(kIdTree), 10);
}

TEST_F(TreeTest, WrongIdsAndNullItemsAnswerEmpty) {
    Open(0);
    Fill();
    char buf[260] = "junk";
    EXPECT_STREQ(d.TVGetText(999, robots, buf), "");
    EXPECT_STREQ(d.TVGetText(kIdTree, nullptr, buf), "");
    EXPECT_EQ(d.TVGetCount(999), 0);
    EXPECT_EQ(d.TVAddItem(999, "x", -1, 0, nullptr, nullptr), nullptr);
    EXPECT_FALSE(d.TVDeleteItem(kIdTree, nullptr));
    EXPECT_EQ(d.TVGetUserData(kIdTree, nullptr), 0u);
    // A label of more than 259 bytes comes back cut to 259.
    std::string longText(300, 'v');
    NSTreeNode* big = d.TVAddItem(kIdTree, longText.c_str(), -1, 0, nullptr, nullptr);
    EXPECT_EQ(std::strlen(d.TVGetText(kIdTree, big, buf)), 259u);
    // A drag handler for something that is not a tree keeps the id -1.
    d.TVDragInit(d, kIdLabel, true);
    EXPECT_EQ(d.treeId, -1);
}

TEST_F(TreeTest, ColumnWidensForDeepItemsAndStaysWide) {
    Open(0);
    Fill();
    EXPECT_EQ(m->columnMinWidth(), 216);  // one level below the top
    NSTreeNode* deep = d.TVAddItem(kIdTree, "Chip", -1, 0, nullptr, dalek);
    NSTreeNode* deeper = d.TVAddItem(kIdTree, "Core", -1, 0, nullptr, deep);
    EXPECT_EQ(m->columnMinWidth(), 248);  // three levels below the top
    d.TVDeleteItem(kIdTree, deeper);
    EXPECT_EQ(m->columnMinWidth(), 248);
}

TEST_F(TreeTest, SelectionSendsTheCommandAndOpensTheWay) {
    Open(0);
    Fill();
    m->collapseItem(robots);
    const int before = Count(kCmdTreeSel);
    d.TVSelectItem(kIdTree, cyborg);
    EXPECT_EQ(d.TVGetSel(kIdTree), cyborg);
    EXPECT_TRUE(robots->representedObject->expanded);
    EXPECT_GT(Count(kCmdTreeSel), before);
    // Adding rows reloads the tree: the selection stays and no command is sent for it.
    const int after = Count(kCmdTreeSel);
    d.TVAddItem(kIdTree, "Zebra", -1, 0, nullptr, animals);
    EXPECT_EQ(d.TVGetSel(kIdTree), cyborg);
    EXPECT_EQ(Count(kCmdTreeSel), after);
    d.TVSelectItem(kIdTree, nullptr);
    EXPECT_EQ(d.TVGetSel(kIdTree), nullptr);
}

// Deleting an item from any branch shows every branch again at once, and the selection stays.
TEST_F(TreeTest, DeletingRefreshesEveryBranchItTouched) {
    Open(0);
    Fill();
    ui::View* v = d.GetControlHandle(kIdTree);
    NSTreeNode* lion = d.TVAddItem(kIdTree, "Lion", -1, 0, nullptr, animals);
    d.TVSelectItem(kIdTree, lion);
    const Rect catRow = ui::OutlineRowFrame(v, LOutlineRowId(cat));
    ASSERT_GT(catRow.h, 0);
    // The second top-level branch: its other row moves up into the deleted one's place.
    EXPECT_TRUE(d.TVDeleteItem(kIdTree, cat));
    EXPECT_EQ(ui::OutlineRowFrame(v, LOutlineRowId(lion)).y, catRow.y);
    EXPECT_EQ(d.TVGetSel(kIdTree), lion);
    EXPECT_EQ(ui::OutlineRowAt(v, catRow.x + 20, catRow.y + catRow.h / 2), LOutlineRowId(lion));
    // Deleting the selected item (with its branch) leaves nothing selected and nothing stale.
    EXPECT_TRUE(d.TVDeleteItem(kIdTree, animals));
    EXPECT_EQ(d.TVGetSel(kIdTree), nullptr);
    EXPECT_EQ(d.TVGetCount(kIdTree), 4);
    EXPECT_EQ(d.TVGetNextChild(kIdTree, robots), echo);
}

TEST_F(TreeTest, ClicksBecomeCommands) {
    Open(0);
    Fill();
    d.HandleTVDoubleClick(kIdTree, kCmdTreeDouble);
    // Only a double click is registered: a single click posts nothing.
    ClickItem(echo);
    ASSERT_EQ(Soon([&] { return d.TVGetSel(kIdTree); }, echo), echo);
    Settle(300);
    EXPECT_EQ(Count(kCmdTreeDouble), 0);
    ClickItem(cat, 1, 2);
    EXPECT_EQ(Soon([&] { return Count(kCmdTreeDouble); }, 1), 1);
    EXPECT_EQ(d.TVGetSel(kIdTree), cat);  // the window reads the selection the click made
    d.HandleTVClick(kIdTree, kCmdTreeClick);
    const int clicks = Count(kCmdTreeClick);
    ClickItem(dalek);
    EXPECT_EQ(Soon([&] { return Count(kCmdTreeClick); }, clicks + 1), clicks + 1);
    // A right click goes to the window when it registered a command for it.
    d.HandleTVRightClick(kIdTree, kCmdTreeRight);
    ClickItem(echo, 3);
    EXPECT_EQ(Soon([&] { return Count(kCmdTreeRight); }, 1), 1);
    // A hidden tree posts nothing.
    d.ShowControl(kIdTree, false);
    const int before = Count(kCmdTreeClick);
    m->clickHandler->mouseDown(ui::MouseEvent{1, 10, 10, true, 1, 0});
    Settle(100);
    EXPECT_EQ(Count(kCmdTreeClick), before);
}

TEST_F(TreeTest, CheckBoxes) {
    Open(0x100);
    Fill();
    m->checkStateChangeCommand = kCmdTreeCheck;
    const int row = m->getItemIndex(echo);
    EXPECT_FALSE(m->isRowChecked(row));
    m->changeCheckState(row, true);
    EXPECT_TRUE(m->isRowChecked(row));
    EXPECT_FALSE(echo->representedObject->checkboxState);  // the program's change is the box's only
    EXPECT_FALSE(m->isRowChecked(-1));
    // The person's click on the box: the model follows and the command is sent.
    int x = 0, y = 0;
    RowPoint(dalek, x, y, 0);
    const Rect r = ui::OutlineRowFrame(d.GetControlHandle(kIdTree), LOutlineRowId(dalek));
    const Rect c = d.ScreenRect(kIdTree);
    const double f = d.GetBackingScaleFactor();
    // The box sits right of the expander, indented one level.
    bool clicked = false;
    for (int dx = 20; dx <= 60 && !clicked; dx += 4) {
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(int(c.x + (r.x + dx) * f)), std::to_string(y),
                    "click", "1"});
        clicked = PumpUntil([&] { return dalek->representedObject->checkboxState; }, 500);
    }
    EXPECT_TRUE(clicked);
    EXPECT_GE(Count(kCmdTreeCheck), 1);
    EXPECT_TRUE(m->isRowChecked(m->getItemIndex(dalek)));
}

// The tree taking the keyboard sends the focus command; a label edited in place by typing reaches
// the edit handler, which alone decides whether the item takes the new text.
TEST_F(TreeTest, FocusCommandAndLabelEditedInPlace) {
    Open(0x8);
    Fill();
    ui::View* v = d.GetControlHandle(kIdTree);
    m->pEditHandler = &d;
    LViewSetCommandId(v, kCmdTreeFocus, &keyCmdTVFocusSet);
    d.pCocoaWindow->ClearFocus();
    ClickItem(cat);
    ASSERT_EQ(Soon([&] { return d.TVGetSel(kIdTree); }, cat), cat);
    EXPECT_GE(Soon([&] { return Count(kCmdTreeFocus); }, 1), 1);
    struct Case {
        const char* name;
        NSTreeNode* item;
        const char* typed;
        const char* endKey;
        bool reported;
    };
    const Case cases[] = {
        {"Return keeps the text typed", cat, "Lynx", "Return", true},
        {"Escape throws it away", echo, "Reverb", "Escape", false},
        {"a branch is renamed as a leaf is", robots, "Machines 2", "Return", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSTreeNode* item = c.item;
        const std::string before = Text(item);
        d.edits.clear();
        ui::OutlineEditCell(v, LOutlineRowId(item), 0);
        ASSERT_TRUE(PumpUntil([&] { return ui::OutlineIsEditing(v); }));
        // The whole label is selected when the edit begins: typing replaces it.
        qtest::Run({"xdotool", "type", "--delay", "30", "--", c.typed});
        qtest::Run({"xdotool", "key", c.endKey});
        ASSERT_TRUE(PumpUntil([&] { return !ui::OutlineIsEditing(v); }));
        Settle(100);
        if (c.reported) {
            ASSERT_EQ(d.edits.size(), 1u);
            EXPECT_EQ(d.edits[0].first, item);
            EXPECT_EQ(d.edits[0].second, c.typed);
        } else {
            EXPECT_TRUE(d.edits.empty());
        }
        EXPECT_EQ(Text(item), before);  // the tree keeps the old text until the handler sets one
    }
    // The handler takes an edit: the item shows the new text.
    m->setText("Lynx", cat);
    EXPECT_EQ(Text(cat), "Lynx");
}

// Dragging an item onto a branch reaches the window, which moves it there.
TEST_F(TreeTest, DraggingAnItemOntoABranch) {
    Open(0);
    Fill();
    d.TVDragInit(d, kIdTree, true);
    EXPECT_EQ(d.treeId, kIdTree);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    RowPoint(echo, x0, y0);
    RowPoint(animals, x1, y1);
    // Pressing on the row selects it and the drag takes it along.
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x0), std::to_string(y0), "mousedown", "1"});
    ASSERT_EQ(Soon([&] { return d.TVGetSel(kIdTree); }, echo), echo);
    Settle(100);
    for (int i = 1; i <= 10; ++i) {
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x0 + (x1 - x0) * i / 10),
                    std::to_string(y0 + (y1 - y0) * i / 10)});
        Settle(30);
    }
    qtest::Run({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return !d.drops.empty(); }));
    EXPECT_EQ(d.drops[0].first, kIdTree);
    EXPECT_EQ(d.drops[0].second, animals);
    // The window moved the voice into the category.
    NSTreeNode* last = d.TVGetChild(kIdTree, animals);
    while (d.TVGetNextChild(kIdTree, last)) last = d.TVGetNextChild(kIdTree, last);
    EXPECT_EQ(Text(last), "Echo");
    EXPECT_EQ(d.TVGetCount(kIdTree), 6);
    d.TVDragDestroy(d, kIdTree);
    EXPECT_EQ(d.treeId, -1);
}

}  // namespace
