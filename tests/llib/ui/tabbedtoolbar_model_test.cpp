// ctest-labels: gui
// The tabbed toolbar without a display: the tabs and items built from the tables, separators that
// collapse, the row laid out with the overflow going to the chevron and the chevron menu listing
// exactly the buttons that were cut off, tab widths and trims, enable, check, hide and tab
// selection by command, and the mouse: clicks posting commands, toggles, exclusive buttons,
// drop-downs posted on the press, tabs selected on release, the help button and the tips.
#include "tabbedtoolbartest.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tbtest;

namespace {

std::vector<int> Commands(const std::vector<LTabbedToolBarMenuEntry>& entries) {
    std::vector<int> out;
    for (const auto& e : entries) out.push_back(e.separator ? -1 : e.command);
    return out;
}

std::vector<int> CutOff(Bar& b) {
    std::vector<int> out;
    for (const auto& item : b.Items())
        if (!item.shown && !item.hidden && !item.IsSeparatorOrSpace() && !item.chevron) out.push_back(item.command);
    return out;
}

TEST(TabbedToolBarModel, TypesGiveTheirMasks) {
    const std::vector<std::pair<int, unsigned>> cases = {
        {0, 1}, {1, 1}, {2, 1}, {3, 8}, {4, 1}, {5, 64}, {6, 32}, {7, 6}, {8, 14}, {9, 22},
        {10, 2}, {11, 8}, {12, 1}, {13, 1}, {14, 6}, {15, 2}, {16, 16}, {17, 10}, {18, 18},
    };
    for (auto [type, mask] : cases) EXPECT_EQ(LToolBar::TypeMaskGetFromItem(type), mask) << "type " << type;
}

TEST(TabbedToolBarModel, TabsGetTheFileEntryTheFixedItemsAndAnEnd) {
    Bar b;
    ASSERT_EQ(b.p.tabs.size(), 4u);
    EXPECT_EQ(b.p.tabs[0].name, "File");
    EXPECT_TRUE(b.p.tabs[0].hidden);
    EXPECT_TRUE(b.p.tabs[0].items.empty());
    EXPECT_EQ(b.p.tabs[1].id, kTabVoice);
    EXPECT_FALSE(b.p.tabs[3].named);
    EXPECT_EQ(b.p.TabCount(), 3);
    const auto& items = b.Items();
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[9].command, 98);
    EXPECT_EQ(items[9].imageId, 333);
    EXPECT_EQ(items[9].caption, "Tolvik Suite");
    EXPECT_EQ(items[9].tooltip, "Browse the other products that Tolvik produces");
    EXPECT_TRUE(items[10].Is(LToolBar::kMaskSpace));
    EXPECT_TRUE(items[11].chevron);
    EXPECT_TRUE(items[11].hidden);
    EXPECT_EQ(items[11].tooltip, "Show the hidden options");
    EXPECT_EQ(b.p.currentTab, 1);
}

TEST(TabbedToolBarModel, SizesFollowTheScale) {
    for (double s : {1.0, 2.0}) {
        Bar b(s);
        EXPECT_EQ(b.p.tabRowHeight, static_cast<int>(26 * s));
        EXPECT_EQ(b.p.buttonRowHeight, static_cast<int>(32 * s + static_cast<int>(26 * s) + 1));
        EXPECT_EQ(b.p.ControlHeight(), b.p.tabRowHeight + b.p.buttonRowHeight);
        b.p.showTabs = false;
        EXPECT_EQ(b.p.ControlHeight(), b.p.buttonRowHeight);
        EXPECT_EQ(b.p.ButtonRowTop(), 0);
    }
}

// Widths at scale 1: characters 8 pixels, captions 7 a letter.
TEST(TabbedToolBarModel, ButtonsAreMeasuredAndPlacedFromTheLeft) {
    Bar b;
    b.Layout(800);
    struct Case {
        int index, x, width;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {0, 0, 64, false},    // Open: the 32-point picture and four characters beat the caption
        {1, 64, 10, false},   // a separator between groups
        {2, 74, 59, false},   // Save: split, taking back 20 of the minimum's slack for its arrow
        {3, 0, 0, true},      // two separators in a row show as one
        {4, 133, 10, false},
        {5, 143, 64, false},
        {8, 335, 64, false},
        {9, 399, 100, false},  // the suite button: its caption is wider than the minimum
        {10, 499, 10, false},  // the flexible space
    };
    for (const Case& c : cases) {
        const auto& item = b.Items()[static_cast<std::size_t>(c.index)];
        EXPECT_EQ(item.hidden, c.hidden) << c.index;
        if (c.hidden) continue;
        EXPECT_EQ(item.x, c.x) << c.index;
        EXPECT_EQ(item.width, c.width) << c.index;
        EXPECT_EQ(item.y, b.p.tabRowHeight) << c.index;
        EXPECT_EQ(item.height, b.p.buttonRowHeight - 2) << c.index;
    }
    EXPECT_TRUE(b.Items()[11].hidden) << "everything fits: no chevron";
    EXPECT_TRUE(CutOff(b).empty());
    EXPECT_TRUE(b.p.ChevronMenuEntries().empty());
    // Whole drop-downs add the arrow to the width.
    b.p.TabToolBarUpdate(2);
    b.Layout(800);
    EXPECT_EQ(b.ItemOf(kCmPresets, 2).width, 7 * 7 + 16 + 15);
}

TEST(TabbedToolBarModel, SeparatorsCollapseAndNoneLeads) {
    const LTabbedToolBarTab tabs[] = {{1, "One", kSeparatorOnly, 1}, {0, nullptr, nullptr, 0}};
    Bar b(1, tabs);
    b.Layout(800);
    EXPECT_TRUE(b.Items()[0].hidden) << "a separator with no button before it";
    EXPECT_EQ(b.Items()[1].x, 0) << "the suite button starts the row";

    // Hiding the buttons between two separators leaves one of them.
    Bar c;
    c.toolbar->HideToolBarItem(kCmSave, true);
    c.Layout(800);
    const int shown = static_cast<int>(std::count_if(c.Items().begin(), c.Items().begin() + 5, [](const auto& i) {
        return i.Is(LToolBar::kMaskSeparator) && !i.hidden;
    }));
    EXPECT_EQ(shown, 1);
    // Hiding the first button drops the separator after it.
    c.toolbar->HideToolBarItem(kCmOpen, true);
    c.Layout(800);
    EXPECT_TRUE(c.Items()[1].hidden);
    EXPECT_EQ(c.ItemOf(kCmMute).x, 0);
}

TEST(TabbedToolBarModel, OverflowGoesToTheChevronAndItsMenuListsExactlyTheHiddenButtons) {
    struct Case {
        int width;
        std::vector<int> cut;
        std::vector<int> menu;  // -1: separator
    };
    const std::vector<Case> cases = {
        {800, {}, {}},
        {300, {kCmHigh, kCmShared, 98}, {kCmHigh, kCmShared, 98}},
        {180, {kCmMute, kCmLow, kCmHigh, kCmShared, 98}, {kCmMute, kCmLow, kCmHigh, kCmShared, 98}},
        // The separator between the cut-off groups becomes one menu separator; a split button
        // is listed with its drop-down command.
        {150, {kCmSave, kCmMute, kCmLow, kCmHigh, kCmShared, 98},
         {kCmSaveMenu, -1, kCmMute, kCmLow, kCmHigh, kCmShared, 98}},
    };
    // The same at a backing scale of 2, twice as wide.
    for (const Case& c : cases) {
        for (int s : {1, 2}) {
            Bar b(s);
            b.toolbar->HandleToolBarItemDropdown(kCmSave, kCmSaveMenu);
            b.Layout(c.width * s);
            EXPECT_EQ(CutOff(b), c.cut) << c.width << " at scale " << s;
            const auto entries = b.p.ChevronMenuEntries();
            EXPECT_EQ(Commands(entries), c.menu) << c.width << " at scale " << s;
            const auto& chevron = b.Items().back();
            if (c.cut.empty()) {
                EXPECT_TRUE(chevron.hidden) << c.width;
            } else {
                EXPECT_FALSE(chevron.hidden) << c.width;
                EXPECT_EQ(chevron.x, c.width * s - 1 - 22 * s) << "at the right edge";
                for (const auto& item : b.Items()) {
                    if (item.shown && !item.chevron) { EXPECT_LT(item.x + item.width, chevron.x) << item.command; }
                }
            }
            for (const auto& e : entries) {
                if (e.command == kCmSaveMenu) { EXPECT_EQ(e.text, "Save..."); }
            }
        }
    }
}

TEST(TabbedToolBarModel, ChevronMenuEntriesCarryShortcutsChecksAndStayEnabled) {
    Bar b;
    const LKeyToCommandMap keys[] = {{LKey(LKey::kCommand | 'H'), kCmHigh}, {LKey(LKey::kCommand | 'J'), kCmHigh}};
    b.p.InitShortCutKeys(keys, 2);
    EXPECT_EQ(b.ItemOf(kCmHigh).shortcut, keys[0].key) << "the earlier row wins";
    b.toolbar->SetToolBarItemCheck(kCmHigh, true);
    b.toolbar->EnableToolBarItem(kCmHigh, false);
    b.Layout(300);
    const auto entries = b.p.ChevronMenuEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].command, kCmHigh);
    EXPECT_EQ(entries[0].text, "High");
    EXPECT_TRUE(entries[0].checked);
    EXPECT_TRUE(entries[0].hasShortcut);
    EXPECT_EQ(entries[0].shortcut, keys[0].key);
}

TEST(TabbedToolBarModel, TheRightGroupMovesLeftOfTheChevron) {
    // The items after the flexible space keep to the right edge, and left of the chevron once it shows.
    const Item items[] = {{0, 1, 0, "", "Aaaaaaaaaa", ""}, {5, 0, 0, "", "", ""}, {0, 2, 0, "", "Right", ""}};
    const LTabbedToolBarTab tabs[] = {{1, "One", items, 3}, {0, nullptr, nullptr, 0}};
    Bar b(1, tabs);
    // After the table's space: "Right" (64), the suite button (100) and the tab's own space (10).
    b.Layout(800);
    EXPECT_EQ(b.ItemOf(2).x, 799 - 10 - 100 - 64);
    EXPECT_TRUE(b.Items().back().hidden);
    // 200 wide, the left group (86) reaches the right group: the chevron takes the right edge.
    b.Layout(200);
    const auto& chevron = b.Items().back();
    EXPECT_FALSE(chevron.hidden);
    EXPECT_EQ(chevron.x, 199 - 22);
    EXPECT_EQ(b.ItemOf(2).x, 199 - 22 - 10 - 100 - 64);
    EXPECT_TRUE(b.ItemOf(2).shown);
    EXPECT_FALSE(b.ItemOf(1).shown) << "the left button went into the menu";
    EXPECT_EQ(Commands(b.p.ChevronMenuEntries()), std::vector<int>{1});
}

TEST(TabbedToolBarModel, TabsAreMeasuredPlacedAndTrimmedFromTheLast) {
    Bar b;
    EXPECT_EQ(b.p.TabWidth(1), 74 + 6) << "the minimum width and two margins";
    EXPECT_EQ(b.p.TabsWidth(), 80 + 4 + 80);
    b.p.FitTabs(800);
    EXPECT_EQ(b.p.tabs[1].x, 4);
    EXPECT_EQ(b.p.tabs[2].x, 88);
    // 150 wide: the tab area ends at 150 - 16 - 8 = 126, so 38 pixels go: 37 from "Tools" (down
    // to its text and 8 pixels), 1 from "Voice".
    b.p.FitTabs(150);
    EXPECT_EQ(b.p.tabs[2].trim, 37);
    EXPECT_EQ(b.p.tabs[1].trim, 1);
    EXPECT_EQ(b.p.tabs[2].width, 35 + 8);
    EXPECT_EQ(b.p.tabs[2].x, 4 + 79 + 4);
    // A long name is never cut below its text.
    const LTabbedToolBarTab wide[] = {{1, "A rather long tab name", nullptr, 0}, {0, nullptr, nullptr, 0}};
    Bar w(1, wide);
    w.p.FitTabs(60);
    EXPECT_EQ(w.p.tabs[1].width, 22 * 7 + 8);
}

TEST(TabbedToolBarModel, EnableHideImageAndChecksReachEveryTab) {
    Bar b;
    b.toolbar->EnableToolBarItem(kCmShared, false);
    EXPECT_TRUE(b.ItemOf(kCmShared, 1).disabled);
    EXPECT_TRUE(b.ItemOf(kCmShared, 2).disabled);
    EXPECT_FALSE(b.toolbar->IsToolBarItemEnabled(kCmShared));
    // The first tab answers.
    b.ItemOf(kCmShared, 1).disabled = false;
    EXPECT_TRUE(b.toolbar->IsToolBarItemEnabled(kCmShared));
    EXPECT_FALSE(b.toolbar->IsToolBarItemEnabled(12345)) << "no tab holds it";
    b.toolbar->EnableToolBarItem(12345, false);  // ignored

    b.toolbar->SetToolBarItemCheck(kCmShared, true);
    EXPECT_TRUE(b.ItemOf(kCmShared, 1).checked);
    EXPECT_TRUE(b.ItemOf(kCmShared, 2).checked);
    b.toolbar->SetToolBarItemCheck(kCmShared, false);
    EXPECT_FALSE(b.ItemOf(kCmShared, 2).checked);

    b.toolbar->SetToolBarItemImage(kCmShared, 0x10407);
    EXPECT_EQ(b.ItemOf(kCmShared, 1).imageId, 0x407);
    EXPECT_EQ(b.ItemOf(kCmShared, 2).imageId, 0x407);
    b.toolbar->HideToolBarItem(kCmShared, true);
    EXPECT_TRUE(b.ItemOf(kCmShared, 2).hidden);
}

TEST(TabbedToolBarModel, CheckingAPushButtonStopsTheWholeCall) {
    const Item push[] = {{0, 7, 0, "", "Push", ""}};
    const Item toggle[] = {{10, 7, 0, "", "Toggle", ""}};
    const LTabbedToolBarTab tabs[] = {{1, "A", push, 1}, {2, "B", toggle, 1}, {0, nullptr, nullptr, 0}};
    Bar b(1, tabs);
    b.toolbar->SetToolBarItemCheck(7, true);
    EXPECT_FALSE(b.ItemOf(7, 2).checked);
}

TEST(TabbedToolBarModel, ExclusiveButtonsAreUncheckedOnlyByCheckingAnother) {
    Bar b;
    b.toolbar->SetToolBarItemCheck(kCmLow, true);
    EXPECT_TRUE(b.toolbar->IsToolBarItemChecked(kCmLow));
    b.toolbar->SetToolBarItemCheck(kCmHigh, true);
    EXPECT_TRUE(b.toolbar->IsToolBarItemChecked(kCmHigh));
    EXPECT_FALSE(b.toolbar->IsToolBarItemChecked(kCmLow));
    b.toolbar->SetToolBarItemCheck(kCmHigh, false);
    EXPECT_TRUE(b.toolbar->IsToolBarItemChecked(kCmHigh));
}

TEST(TabbedToolBarModel, TabSelectionSendsTheTabIdOnce) {
    Bar b;
    b.toolbar->SetTabToolBarCurSel(2);
    EXPECT_EQ(b.p.sent, std::vector<int>{kTabTools});
    EXPECT_EQ(b.toolbar->GetTabToolBarCurSel(), 2);
    b.toolbar->SetTabToolBarCurSel(2);
    const int repaints = b.p.repaints;
    b.toolbar->SetTabToolBarCurSel(0);
    EXPECT_EQ(b.p.sent, std::vector<int>{kTabTools});
    EXPECT_GT(b.p.repaints, repaints) << "index 0 only repaints";
    b.toolbar->SetTabToolBarCurSel(9);  // out of range
    EXPECT_EQ(b.toolbar->GetTabToolBarCurSel(), 2);
    // A hidden current tab gives way to the next one shown.
    b.p.tabs[2].hidden = true;
    b.p.SkipHiddenCurrentTab();
    EXPECT_EQ(b.p.currentTab, 1);
}

// ---- Mouse

TEST(TabbedToolBarMouse, AClickPostsTheCommandOnRelease) {
    Bar b;
    b.Layout(800);
    const int y = b.MidY();
    b.p.PressAt(30, y);
    EXPECT_TRUE(b.ItemOf(kCmOpen).pressed);
    EXPECT_TRUE(b.p.captured);
    EXPECT_TRUE(b.p.posted.empty()) << "nothing before the release";
    b.p.ReleaseAt(31, y);
    EXPECT_EQ(b.p.posted, std::vector<int>{kCmOpen});
    EXPECT_FALSE(b.ItemOf(kCmOpen).pressed);
    EXPECT_FALSE(b.p.captured);

    // Released outside: nothing, and the pressed look goes.
    b.p.posted.clear();
    b.p.PressAt(30, y);
    b.p.MoveAt(600, y);
    EXPECT_FALSE(b.ItemOf(kCmOpen).pressed) << "the look follows the pointer";
    b.p.MoveAt(30, y);
    EXPECT_TRUE(b.ItemOf(kCmOpen).pressed);
    b.p.ReleaseAt(600, y);
    EXPECT_TRUE(b.p.posted.empty());
    EXPECT_FALSE(b.ItemOf(kCmOpen).pressed);

    // A disabled button still posts; the window decides.
    b.toolbar->EnableToolBarItem(kCmOpen, false);
    b.p.PressAt(30, y);
    b.p.ReleaseAt(30, y);
    EXPECT_EQ(b.p.posted, std::vector<int>{kCmOpen});
    // Without a window nothing happens.
    b.p.windowPresent = false;
    b.p.PressAt(30, y);
    b.p.ReleaseAt(30, y);
    EXPECT_EQ(b.p.posted.size(), 1u);
}

TEST(TabbedToolBarMouse, TogglesAndExclusiveButtons) {
    Bar b;
    b.Layout(800);
    const int y = b.MidY();
    auto click = [&](int command) {
        const auto& item = b.ItemOf(command);
        b.p.PressAt(item.x + 5, y);
        b.p.ReleaseAt(item.x + 5, y);
    };
    click(kCmMute);
    EXPECT_TRUE(b.ItemOf(kCmMute).checked);
    click(kCmMute);
    EXPECT_FALSE(b.ItemOf(kCmMute).checked);
    click(kCmLow);
    click(kCmHigh);
    EXPECT_TRUE(b.ItemOf(kCmHigh).checked);
    EXPECT_FALSE(b.ItemOf(kCmLow).checked);
    click(kCmHigh);  // already checked: posted again and kept
    EXPECT_TRUE(b.ItemOf(kCmHigh).checked);
    EXPECT_EQ(b.p.posted, (std::vector<int>{kCmMute, kCmMute, kCmLow, kCmHigh, kCmHigh}));
}

TEST(TabbedToolBarMouse, ASplitArrowPostsItsDropDownOnThePressAndTheTimerEndsTheLook) {
    Bar b;
    b.toolbar->HandleToolBarItemDropdown(kCmSave, kCmSaveMenu);
    b.Layout(800);
    const int y = b.MidY();
    const auto& save = b.ItemOf(kCmSave);
    const int arrow = save.x + save.width / 2 + 19;  // the arrow part starts here
    b.p.PressAt(arrow, y);
    EXPECT_EQ(b.p.posted, std::vector<int>{kCmSaveMenu}) << "at once, no release needed";
    EXPECT_TRUE(save.arrowPressed);
    EXPECT_TRUE(b.p.TimerPending(LTabbedToolBarPrivate::kTimerDropDown));
    b.p.ReleaseAt(arrow, y);
    EXPECT_EQ(b.p.posted.size(), 1u) << "a release on the arrow posts nothing";
    b.p.EvTimer(LTabbedToolBarPrivate::kTimerDropDown);
    EXPECT_FALSE(save.arrowPressed);

    // Its main part is a plain button.
    b.p.PressAt(arrow - 1, y);
    EXPECT_TRUE(save.pressed);
    b.p.ReleaseAt(arrow - 1, y);
    EXPECT_EQ(b.p.posted, (std::vector<int>{kCmSaveMenu, kCmSave}));

    // A whole drop-down posts its own command on the press.
    b.p.TabToolBarUpdate(2);
    b.Layout(800);
    b.p.PressAt(b.ItemOf(kCmPresets, 2).x + 3, y);
    EXPECT_EQ(b.p.posted.back(), kCmPresets);
    EXPECT_TRUE(b.ItemOf(kCmPresets, 2).pressed);
}

TEST(TabbedToolBarMouse, TheChevronOpensItsMenu) {
    Bar b;
    b.Layout(300);
    const auto& chevron = b.Items().back();
    b.p.PressAt(chevron.x + 5, b.MidY());
    ASSERT_EQ(b.p.menus.size(), 1u);
    EXPECT_EQ(Commands(b.p.menus[0]), (std::vector<int>{kCmHigh, kCmShared, 98}));
    EXPECT_TRUE(b.p.posted.empty());
}

TEST(TabbedToolBarMouse, TabsAreSelectedOnReleaseAndHovered) {
    Bar b;
    b.Layout(800);
    const auto& tools = b.p.tabs[2];
    b.p.MoveAt(tools.x + 10, 12);
    EXPECT_EQ(b.p.hoveredTab, 2);
    b.p.MoveAt(b.p.tabs[1].x + 10, 12);
    EXPECT_EQ(b.p.hoveredTab, -1) << "the current tab takes no hover, and the other loses it";
    b.p.PressAt(tools.x + 10, 12);
    EXPECT_TRUE(b.p.sent.empty());
    b.p.ReleaseAt(tools.x + tools.width + 5, 12);  // within a character's slack
    EXPECT_EQ(b.p.sent, std::vector<int>{kTabTools});
    EXPECT_EQ(b.p.currentTab, 2);
    // Released far away: no change.
    b.p.PressAt(b.p.tabs[1].x + 10, 12);
    b.p.ReleaseAt(600, 12);
    EXPECT_EQ(b.p.currentTab, 2);
}

TEST(TabbedToolBarMouse, HelpButtonAndTips) {
    Bar b;
    const LKeyToCommandMap keys[] = {{LKey(LKey::kCommand | 'O'), kCmOpen}};
    b.p.InitShortCutKeys(keys, 1);
    b.Layout(800);
    const int y = b.MidY();
    b.p.MoveAt(20, y);
    EXPECT_EQ(b.p.CurrentToolTip(), "Open a voice (" + LKeyGetDescription(keys[0].key) + ")");
    EXPECT_TRUE(b.ItemOf(kCmOpen).hot);
    b.p.MoveAt(b.ItemOf(kCmMute).x + 3, y);
    EXPECT_EQ(b.p.CurrentToolTip(), "Mute the output");
    EXPECT_FALSE(b.ItemOf(kCmOpen).hot);
    b.p.MoveAt(b.ItemOf(kCmMute).x + 4, y);
    EXPECT_EQ(b.p.CurrentToolTip(), "Mute the output") << "the tip stays while over the button";
    b.p.MoveAt(b.p.helpX + 2, b.p.helpY + 2);
    EXPECT_EQ(b.p.CurrentToolTip(),
              "Show the program help pages (" + LKeyGetDescription(LKey(LKey::kShift | LKey::kCommand | '/')) + ")");
    b.p.PressAt(b.p.helpX + 2, b.p.helpY + 2);
    b.p.ReleaseAt(b.p.helpX + 3, b.p.helpY + 3);
    EXPECT_EQ(b.p.helps, 1);
    b.p.EvMouseOut();
    EXPECT_EQ(b.p.tipOwner, 0);
    EXPECT_FALSE(b.p.helpHover);
}

TEST(TabbedToolBarMouse, BubbleTipsPointAtTheButtonOrTheChevron) {
    Bar b;
    b.Layout(800);
    b.toolbar->TabbedToolBarBubbleTipRun(kCmOpen, "Not now", nullptr);
    ASSERT_EQ(b.p.tips.size(), 1u);
    EXPECT_EQ(b.p.tips[0].text, "Not now");
    EXPECT_EQ(b.p.tips[0].x, 100 + 32) << "the button's middle";
    EXPECT_EQ(b.p.tips[0].y, 50 + b.p.tabRowHeight + b.p.buttonRowHeight) << "the row's bottom";
    // Cut off: the chevron, held a character and a quarter inside the control.
    b.Layout(300);
    b.toolbar->TabbedToolBarBubbleTipRun(kCmHigh, "Cut off", nullptr);
    ASSERT_EQ(b.p.tips.size(), 2u);
    EXPECT_EQ(b.p.tips[1].x, std::min(100 + 277 + 11, 100 + 300 - 10));
    // Hidden, or in another tab: none.
    b.toolbar->HideToolBarItem(kCmHigh, true);
    b.Layout(300);
    b.toolbar->TabbedToolBarBubbleTipRun(kCmHigh, "Hidden", nullptr);
    b.toolbar->TabbedToolBarBubbleTipRun(kCmPresets, "Elsewhere", nullptr);
    EXPECT_EQ(b.p.tips.size(), 2u);
}

}  // namespace
