// ctest-labels: gui
// The window toolbar without a window: items made from a table (separators left out), their
// identifiers, widths and places across the strip with a flexible space, enable, show and hide at
// their place, selection, and clicks that send the command or, on a drop-down's arrow part, its
// drop-down command.
#include <llib/ui/menus/lcocoatoolbar.h>

#include <gtest/gtest.h>

namespace {

using Item = LToolBar::ToolBarItem;

// The first number of a row picks the kind of item: 0 a plain button, 6 a separator, 3 a split
// drop-down, 16 a whole drop-down, 5 the flexible space, 7 a selectable item, 10 a check item. The
// second is the command. The tests depend on the order of the rows.
const Item kItems[] = {
    {0, 10, 0, "New", "New", "A new voice"},
    {6, 0, 0, "", "", ""},
    {3, 11, 0, "Save", "Save", "Save it"},
    {16, 12, 0, "Share", "Share", "Share it"},
    {5, 0, 0, "", "", ""},
    {7, 13, 0, "Low", "Low", ""},
    {7, 14, 0, "High", "High", ""},
    {10, 15, 0, "A rather long caption", "A rather long caption", ""},
};

struct Toolbar {
    Toolbar() : t(nullptr, "Browser") {
        // Five points for each character make the widths the same on every machine, so they can be
        // worked out by hand.
        t.measureCaption = [](const std::string& text) { return 5.0 * static_cast<double>(text.size()); };
        // The callback holds this, so a Toolbar must stay where it was built and not be copied.
        t.sendCommand = [this](int command) { sent.push_back(command); };
        // The count must match the rows of kItems, separator and flexible space included.
        t.SetItems(kItems, 8);
        t.CreateItems();
        t.LayoutItems(800);
    }
    LCocoaToolbarImpl t;
    std::vector<int> sent;
};

// Lists the items now in the strip, in order, with -1 for a flexible space. Hidden items are
// missing from it.
std::vector<int> Commands(const LCocoaToolbarImpl& t) {
    std::vector<int> out;
    for (const auto& item : t.Items()) out.push_back(item->isFlexibleSpace ? -1 : item->commandID);
    return out;
}

TEST(CocoaToolbar, ItemsFromTheTable) {
    Toolbar tb;
    EXPECT_EQ(Commands(tb.t), (std::vector<int>{10, 11, 12, -1, 13, 14, 15})) << "no separator";
    EXPECT_EQ(tb.t.ItemFor(10)->identifier, "Browser_New_10");
    EXPECT_EQ(tb.t.Items()[3]->identifier, LCocoaToolbarImpl::kFlexibleSpaceIdentifier);
    EXPECT_EQ(tb.t.SelectableItemIdentifiers(), (std::vector<std::string>{"Browser_Low_13", "Browser_High_14"}));
    // Eight rows less the separator; the flexible space counts.
    EXPECT_EQ(tb.t.AllowedItemIdentifiers().size(), 7u);
    struct Case {
        int command;
        double width;
        bool dropDown, whole, checkable;
    };
    const std::vector<Case> cases = {
        {10, 48, false, false, false},  // the minimum
        {11, 65, true, false, false},   // split
        {12, 58, true, true, false},    // whole
        {15, 21 * 5 + 8, false, false, true},  // the caption and 8 points
    };
    for (const Case& c : cases) {
        const LCocoaToolbarItemImpl* item = tb.t.ItemFor(c.command);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->width, c.width) << c.command;
        EXPECT_EQ(item->isDropDown, c.dropDown) << c.command;
        EXPECT_EQ(item->isDropDownWhole, c.whole) << c.command;
        EXPECT_EQ(item->isCheckable, c.checkable) << c.command;
    }
    // The flexible space takes what is left, so the last item ends 8 points from the right.
    const LCocoaToolbarItemImpl* last = tb.t.ItemFor(15);
    // The last item is 113 points wide, so it starts at 679 and ends at 792.
    EXPECT_DOUBLE_EQ(last->x + last->width, 800 - 8);
    EXPECT_EQ(tb.t.ItemFor(10)->x, 8);
}

TEST(CocoaToolbar, EnableShowHideAndSelect) {
    Toolbar tb;
    tb.t.EnableItem(11, false);
    EXPECT_FALSE(tb.t.IsItemEnabled(11));
    // A command without an item counts as disabled.
    EXPECT_FALSE(tb.t.IsItemEnabled(99));
    tb.t.ShowItem(12, false);
    EXPECT_FALSE(tb.t.IsItemVisible(12));
    tb.t.ShowItem(10, false);
    // Item 12 stood at index 2 when hidden. With 10 gone too, that index lies behind the flexible
    // space, so its place has to follow the table's order, not the old index.
    tb.t.ShowItem(12, true);
    EXPECT_EQ(Commands(tb.t), (std::vector<int>{11, 12, -1, 13, 14, 15})) << "back after Save";
    tb.t.ShowItem(10, true);
    EXPECT_EQ(Commands(tb.t), (std::vector<int>{10, 11, 12, -1, 13, 14, 15}));
    tb.t.SelectItem(13, true);
    EXPECT_TRUE(tb.t.IsItemSelected(13));
    tb.t.SelectItem(14, true);
    EXPECT_TRUE(tb.t.IsItemSelected(14));
    // Selecting 14 takes the selection from 13, as only one of the two holds it.
    EXPECT_FALSE(tb.t.IsItemSelected(13));
    EXPECT_FALSE(tb.t.ItemFor(13)->on);
}

TEST(CocoaToolbar, ClicksSendTheCommandOrTheDropDown) {
    Toolbar tb;
    tb.t.SetDropDownCommand(11, 111);
    tb.t.SetDropDownCommand(12, 112);
    const LCocoaDropDownButton& split = *tb.t.ItemFor(11)->dropDown;
    EXPECT_EQ(split.C(), 8);
    EXPECT_FALSE(split.IsArrowPart(8 + 35.9));
    // The arrow part starts 36 points right of C(), at 44, with that point included.
    EXPECT_TRUE(split.IsArrowPart(8 + 36));
    EXPECT_TRUE(tb.t.ItemFor(12)->dropDown->IsArrowPart(0)) << "a whole button is all arrow";
    tb.t.HandleItemClick(*tb.t.ItemFor(10), false);
    tb.t.HandleItemClick(*tb.t.ItemFor(11), false);
    // The second argument says whether the click hit the arrow part: for 11 it turns the command
    // 11 into 111.
    tb.t.HandleItemClick(*tb.t.ItemFor(11), true);
    tb.t.HandleItemClick(*tb.t.ItemFor(12), true);
    tb.t.HandleItemClick(*tb.t.ItemFor(15), false);
    EXPECT_EQ(tb.sent, (std::vector<int>{10, 11, 111, 112, 15}));
    EXPECT_TRUE(tb.t.ItemFor(15)->on) << "a check item turns on";
    tb.t.EnableItem(10, false);
    tb.t.HandleItemClick(*tb.t.ItemFor(10), false);
    EXPECT_EQ(tb.sent.size(), 5u) << "a disabled item sends nothing";
}

}  // namespace
