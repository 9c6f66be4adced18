// The list-view cases, run at each backing scale by the test programs that include this file after
// defining LIST_FIXTURE.

namespace guitest {

TEST_F(LIST_FIXTURE, ColumnsAreNamedByTitleAndNumberAndShareTheSpareWidth) {
    LCocoaListViewManager* m = Manager();
    EXPECT_EQ(m->arrColumnIDs, (std::vector<std::string>{"Name_0", "Size_1", "Size(MB)_2"}));
    EXPECT_EQ(m->nszColumn0ID, "Name_0");
    // Size's minimum came from its own entry, not from Size(MB)'s.
    EXPECT_DOUBLE_EQ(m->minWidth(1), 8 * 8.0 - 12);
    EXPECT_DOUBLE_EQ(m->minWidth(2), 9 * 8.0 - 12);
    // The stretching column takes the rest: (list width - 20 - (w1 + 12) - (w2 + 12)) - 12.
    const double listWidth = ListView()->Frame().w;
    const double w1 = std::max(platform::ui::ListColumnWidth(ListView(), 1), m->minWidth(1));
    const double w2 = std::max(platform::ui::ListColumnWidth(ListView(), 2), m->minWidth(2));
    const double share = std::max(listWidth - 20 - (w1 + 12) - (w2 + 12) - 12, m->minWidth(0));
    EXPECT_NEAR(m->getColumnWidth(0), share, 1);
    EXPECT_EQ(m->getColumnWidth(3), 0);
    EXPECT_FALSE(m->isColumnHidden(-1));
    m->setHasCheckboxColumn(false);
    EXPECT_EQ(m->columnAtPosition(0), 0);
    // A table whose first entry has no name makes no columns.
    const LVColDynamicGlobal none[] = {{nullptr, 0, 0, false}};
    LCocoaListViewManager empty(LCocoaListViewImpl::Of(ListView()), none, nullptr, &d);
    EXPECT_EQ(empty.columnCount(), 0);
}

TEST_F(LIST_FIXTURE, RowsAddedInOneTurnCountAtOnceAndShowWithOneReload) {
    EXPECT_EQ(d.LVAddString(kIdList, "c", -1, 3, 0), 0);
    EXPECT_EQ(d.LVAddString(kIdList, "a", -1, 1, 0), 1);
    EXPECT_EQ(d.LVAddString(kIdList, "b", -1, 2, 0), 2);
    EXPECT_EQ(d.LVGetCount(kIdList), 3u);
    EXPECT_TRUE(Manager()->bReloadQueued);
    // Selecting reloads first, so the new row can be selected at once.
    d.LVSetCurSel(kIdList, 2);
    EXPECT_FALSE(Manager()->bReloadQueued);
    EXPECT_EQ(d.LVGetCurSel(kIdList), 2);
    char buf[260];
    d.LVGetCurSel(kIdList, buf);
    EXPECT_STREQ(buf, "b");
    EXPECT_EQ(CountOf(kCmdListSel), 1);
    // A row with one text: its other cells read empty with data 0.
    EXPECT_EQ(Cell(0, 1), "");
    EXPECT_EQ(Manager()->getItemData(0, 1), 0u);
    const int sizeColumn[] = {1, -1};
    EXPECT_EQ(Manager()->findRowWithText("", sizeColumn, 0, true, false), -1);
    // A cell written later carries the row's data.
    d.LVSetColumnString(kIdList, 0, 2, "7 MB");
    EXPECT_EQ(Cell(0, 2), "7 MB");
    EXPECT_EQ(Manager()->getItemData(0, 2), 3u);
    // Clearing the selection sends the command once more.
    d.LVSetCurSel(kIdList, -1);
    EXPECT_EQ(d.LVGetSelCount(kIdList), 0);
    EXPECT_EQ(CountOf(kCmdListSel), 2);
    EXPECT_EQ(d.LVGetFirstSel(kIdList), -1);
}

TEST_F(LIST_FIXTURE, InsertingKeepsTheSameRowsSelected) {
    for (const char* t : {"r0", "r1", "r2"}) d.LVAddString(kIdList, t, -1, 0, 0);
    d.LVSetCurSel(kIdList, 2);
    EXPECT_EQ(Manager()->insertRow("top", 0, -1, 0), 0);
    EXPECT_EQ(Manager()->insertRow("end", 4, -1, 0), 4);  // at the row count: appended
    ASSERT_TRUE(PumpUntil([&] { return !Manager()->bReloadQueued; }));
    EXPECT_EQ(Names(), (std::vector<std::string>{"top", "r0", "r1", "r2", "end"}));
    EXPECT_EQ(d.LVGetCurSel(kIdList), 3);
    EXPECT_TRUE(d.LVGetSel(kIdList, 3));
}

TEST_F(LIST_FIXTURE, SearchesByTextAndByData) {
    const char* rows[][2] = {{"Alpha", "10"}, {"beta", "20"}, {"Alphabet", "30"}};
    for (auto& r : rows) {
        const int row = d.LVAddString(kIdList, r[0], -1, 0, 0);
        d.LVSetColumnString(kIdList, row, 1, r[1]);
    }
    LCocoaListViewManager* m = Manager();
    const std::uint64_t minusOne = static_cast<std::uint64_t>(-1);
    d.LVSetItemData(kIdList, 2, minusOne);
    EXPECT_EQ(m->findRowWithText("beta", 0, -1), 1);  // -1 searches from the first row
    EXPECT_EQ(m->findRowWithText("Alpha", 0, 1), -1);
    EXPECT_EQ(m->findRowWithText("Beta", 0, 0), -1);  // case counts
    EXPECT_EQ(m->findRowWithText("x", 0, -2), -1);
    EXPECT_EQ(m->findRowWithText("x", 7, 0), -1);
    const int both[] = {9, 1, 0, -1};  // an unknown column is skipped
    EXPECT_EQ(m->findRowWithText("BETA", both, 0, false, true), 1);
    EXPECT_EQ(m->findRowWithText("20", both, 0, false, false), 1);
    EXPECT_EQ(m->findRowWithText("beta", both, -1, false, false), -1);
    EXPECT_EQ(m->findRowWithTextPartialMatch("alphab", 0, 0, true), 2);
    EXPECT_EQ(m->findRowWithTextPartialMatch("alphab", 0, 0, false), -1);
    EXPECT_EQ(m->findRowWithTextPartialMatch("Alphabets", 0, 0, false), -1);  // longer than every cell
    EXPECT_EQ(m->findRowWithData(minusOne, 0, 0), 2);
    EXPECT_EQ(m->findRowWithData(0, 0, 0), 0);
    EXPECT_EQ(m->findRowWithData(minusOne, 0, -1), -1);
    m->deleteRowWithText("beta");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Alphabet"}));
}

TEST_F(LIST_FIXTURE, SortingFollowsTheNaturalOrderBothWays) {
    for (const char* t : {"a10", "a9", "A1"}) d.LVAddString(kIdList, t, -1, 0, 0);
    LCocoaListViewManager* m = Manager();
    m->sortRowsUsingColumn(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A1", "a9", "a10"}));
    m->sortRowsUsingColumn(0, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a10", "a9", "A1"}));
    EXPECT_FALSE(m->isSortAscending());
    EXPECT_EQ(m->getSortColumn(), 0);
    // Through the window's sorter: the same orders, its hook told first.
    RecordingSorter sorter;
    sorter.LVSorterInit(d, kIdList, "List");
    EXPECT_EQ(sorter.starts, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A1", "a9", "a10"}));
    d.LVClear(kIdList);
    for (const char* t : {"file2", "file10"}) d.LVAddString(kIdList, t, -1, 0, 0);
    m->sortRowsUsingColumn(0, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"file10", "file2"}));
    m->sortRowsUsingColumn(0, true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"file2", "file10"}));
    d.LVDestroy(kIdList);
    EXPECT_EQ(sorter.pManager, nullptr);
    d.LVInit(kIdList, kListColumns);
}

TEST_F(LIST_FIXTURE, CheckBoxClickSendsOneCommandAndTheWindowsCallsNone) {
    d.LVSetStyleCheck(kIdList);
    d.HandleLVCheckChange(kIdList, kCmdListCheck);
    for (const char* t : {"one", "two"}) d.LVAddString(kIdList, t, -1, 0, 0);
    d.LVSetCheck(kIdList, 1, true);
    EXPECT_TRUE(d.LVGetCheck(kIdList, 1));
    EXPECT_FALSE(d.LVGetCheck(kIdList, 0));
    EXPECT_EQ(CountOf(kCmdListCheck), 0);
    // The box sits at the left of the first column.
    Settle(100);
    LTreeNode* n = Manager()->treeNodeOfRow(0, nullptr);
    const Rect r = platform::ui::OutlineRowFrame(ListView(), LOutlineRowId(n));
    const Rect list = d.ScreenRect(kIdList);
    bool sent = false;
    for (int x = 2; x < 40 && !sent; x += 4) {
        qtest::Run({"xdotool", "mousemove", std::to_string(static_cast<int>(list.x + x * kListScale)),
                    std::to_string(static_cast<int>(list.y + (r.y + r.h / 2) * kListScale)), "click", "1"});
        sent = PumpUntil([&] { return CountOf(kCmdListCheck) > 0; }, 1500);
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(CountOf(kCmdListCheck), 1);
    EXPECT_TRUE(d.LVGetCheck(kIdList, 0));
    EXPECT_TRUE(n->representedObject->checkboxState);
}

TEST_F(LIST_FIXTURE, RightClickSendsTheRegisteredCommand) {
    d.HandleLVRightClick(kIdList, kCmdListRight);
    for (const char* t : {"one", "two"}) d.LVAddString(kIdList, t, -1, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !Manager()->bReloadQueued; }));
    Settle(100);
    ClickRow(1, 0.5, 3);
    EXPECT_TRUE(PumpUntil([&] { return CountOf(kCmdListRight) == 1; }));
}

TEST_F(LIST_FIXTURE, WidthsOfVisibleColumnsAreSavedInOrderAndRestored) {
    LCocoaListViewManager* m = Manager();
    m->setColumnWidth(140, 2);
    m->showHideColumn(1, true);
    d.LVDestroy(kIdList, "Browser");
    char buf[260];
    ASSERT_TRUE(LUserSettingGetString("Browser", "ColumnWidth2", "", buf));
    EXPECT_NEAR(std::atof(buf), 140, 0.5);  // the third column, second among the visible ones
    EXPECT_FALSE(LUserSettingGetString("Browser", "ColumnWidth3", "", buf));
    // Read back by column number + 1: Size(MB) is column 2, so it reads ColumnWidth3 (absent).
    LUserSettingSetString("Browser", "ColumnWidth2", "90");
    d.LVInit(kIdList, kListColumns, "Browser");
    EXPECT_EQ(Manager()->getColumnWidth(1), 90);
    // No list: the functions answer as none.
    EXPECT_EQ(d.LVAddString(999, "x", -1, 0, 0), -1);
    EXPECT_EQ(d.LVGetColumnString(999, 0, 0, buf), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(d.LVGetString(999, 0, buf), buf);
    EXPECT_EQ(d.LVGetCount(999), 0u);
}

// One column takes the width the others of the first `count` positions leave (each with its cell
// spacing of 12), never less than the minimum given in backing pixels.
TEST_F(LIST_FIXTURE, ResizeColumnsStretchesOneColumnIntoTheRest) {
    LCocoaListViewManager* m = Manager();
    const double visible = platform::ui::ListVisibleWidth(ListView());
    ASSERT_GT(visible, 100);
    auto positionOf = [&](int column) {
        for (int p = 0; p < 4; ++p)
            if (m->columnAtPosition(p) == column) return p;
        return -1;
    };
    struct Case {
        const char* name;
        int count, column, minPixels;
        std::vector<int> others;  // the columns whose widths are taken off
        bool changes;
    };
    const Case cases[] = {
        {"Name takes the rest of all columns", 0, 0, 0, {1, 2}, true},
        {"a count beyond the columns counts all", 9, 1, 0, {0, 2}, true},
        {"only the first positions count", positionOf(1) + 1, 1, 0, {0}, true},
        {"the minimum wins over a small rest", 0, 2, 700 * kListScale, {0, 1}, true},
        {"a column past the count is left alone", positionOf(1), 2, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m->setColumnWidth(80, 0);
        m->setColumnWidth(70, 1);
        m->setColumnWidth(60, 2);
        const int before = m->getColumnWidth(c.column);
        double rest = visible;
        for (int o : c.others) rest -= m->getColumnWidth(o) + 12;
        m->resizeColumns(c.count, positionOf(c.column), c.minPixels);
        if (c.changes) {
            EXPECT_NEAR(m->getColumnWidth(c.column), std::max(rest, double(c.minPixels) / kListScale) - 12, 1);
        }
        else
            EXPECT_EQ(m->getColumnWidth(c.column), before);
    }
}

TEST_F(LIST_FIXTURE, LabelEditsGoToTheHandler) {
    RecordingEditHandler handler;
    handler.LVLabelEditInit(d, kIdList);
    d.LVAddString(kIdList, "old", -1, 0, 0);
    d.LVAddString(kIdList, "other", -1, 0, 0);
    d.LVSetCurSel(kIdList, 1);
    // A click on a cell that is not edited gives the window the keyboard and selects the row. The
    // edit begins only once the view has taken the click: a click still waiting in the queue
    // would end the edit begun meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return !Manager()->bReloadQueued; }));
    ClickRow(0, 0.22);  // the Size column, whose cells are not edited
    ASSERT_TRUE(WaitForFocus(d.pCocoaWindow->NativeId()));
    ASSERT_TRUE(PumpUntil([&] { return d.LVGetCurSel(kIdList) == 0; })) << "the click did not reach the list";
    d.LVEditCurLabel(kIdList, 0);
    ASSERT_TRUE(PumpUntil([&] { return handler.begins == 1; }));
    platform::ui::View* v = d.GetControlHandle(kIdList);
    ASSERT_TRUE(PumpUntil([&] { return platform::ui::OutlineIsEditing(v); }));
    // Typed over the selected label and ended with Return, which the edit takes before the window.
    qtest::Run({"xdotool", "type", "--delay", "30", "--", "new"});
    qtest::Run({"xdotool", "key", "Return"});
    ASSERT_TRUE(PumpUntil([&] { return !handler.finished.empty(); }));
    ASSERT_EQ(handler.finished.size(), 1u);
    EXPECT_EQ(handler.finished[0], "new");
    EXPECT_EQ(Cell(0, 0), "old");  // the window sets the text when it takes the edit
    // Escape throws a typed label away: the handler hears of no end.
    d.LVEditCurLabel(kIdList, 0);
    ASSERT_TRUE(PumpUntil([&] { return handler.begins == 2 && platform::ui::OutlineIsEditing(v); }));
    qtest::Run({"xdotool", "type", "--delay", "30", "--", "gone"});
    qtest::Run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(PumpUntil([&] { return !platform::ui::OutlineIsEditing(v); }));
    Settle(100);
    EXPECT_EQ(handler.finished.size(), 1u);
    EXPECT_EQ(Cell(0, 0), "old");
    d.LVDestroy(kIdList);
    d.LVInit(kIdList, kListColumns);
}

// Columns moved and hidden by the program: a person's click on the header at the left edge sorts
// by the column that stands there now.
TEST_F(LIST_FIXTURE, RearrangedAndHiddenColumnsAreTheOnesTheHeaderShows) {
    const char* const rows[][3] = {{"b", "1", "30"}, {"a", "3", "10"}, {"c", "2", "20"}};
    for (const auto& r : rows) {
        const int row = d.LVAddString(kIdList, r[0], -1, 0, 0);
        d.LVSetColumnString(kIdList, row, 1, r[1]);
        d.LVSetColumnString(kIdList, row, 2, r[2]);
    }
    LCocoaListViewManager* m = Manager();
    auto positions = [&] {
        std::vector<int> out;
        for (int p = 0; p < m->columnCount(); ++p) out.push_back(m->columnAtPosition(p));
        return out;
    };
    const struct {
        const char* what;
        std::vector<int> order;
        int count;
        std::vector<int> positions;
    } cases[] = {
        {"reversed", {2, 1, 0}, 3, {2, 1, 0}},
        {"only the first two given", {1, 0}, 2, {1, 0, 2}},
        {"a count past the columns stops at them", {2, 0, 1, 7}, 4, {2, 0, 1}},
        {"an unknown column is skipped", {9, 2}, 2, {0, 2, 1}},
    };
    for (const auto& c : cases) {
        const int identity[] = {0, 1, 2};
        m->rearrangeColumns(3, identity);
        m->rearrangeColumns(c.count, c.order.data());
        EXPECT_EQ(positions(), c.positions) << c.what;
    }
    // Rearranged so that Size(MB) comes first: a click at the header's left edge sorts by it.
    const int sizeFirst[] = {2, 0, 1};
    m->rearrangeColumns(3, sizeFirst);
    ASSERT_TRUE(PumpUntil([&] { return !m->bReloadQueued; }));
    ASSERT_TRUE(PumpUntil([&] { return platform::ui::OutlineIsShownAtFrame(ListView()); }));
    const Rect list = d.ScreenRect(kIdList);
    auto clickHeaderLeft = [&] {
        qtest::Run({"xdotool", "mousemove", std::to_string(int(list.x + 12 * kListScale)),
                    std::to_string(int(list.y + 8 * kListScale)), "click", "1"});
    };
    clickHeaderLeft();
    EXPECT_EQ(Soon([&] { return Names(); }, std::vector<std::string>{"a", "c", "b"}),
              (std::vector<std::string>{"a", "c", "b"}))
        << "sorted by Size(MB)";
    EXPECT_EQ(m->getSortColumn(), 2);
    // Hidden, it gives its place to the next column: Name.
    m->showHideColumn(2, true);
    EXPECT_TRUE(m->isColumnHidden(2));
    EXPECT_FALSE(m->isColumnHidden(0));
    EXPECT_FALSE(m->isColumnHidden(7));
    ASSERT_TRUE(PumpUntil([&] { return !m->bReloadQueued; }));
    // The header takes a moment to lay itself out again; a click before then finds Size(MB).
    bool sortedByName = false;
    for (int attempt = 0; attempt < 10 && !sortedByName; ++attempt) {
        clickHeaderLeft();
        sortedByName = PumpUntil([&] { return m->getSortColumn() == 0; }, 1000);
    }
    EXPECT_TRUE(sortedByName);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    m->showHideColumn(2, false);
    EXPECT_FALSE(m->isColumnHidden(2));
    const int identity[] = {0, 1, 2};
    m->rearrangeColumns(3, identity);
}

// Rows dragged by a person within the list: the window's drag handler hears the start and the
// drop row (the row count below the last row).
TEST_F(LIST_FIXTURE, RowDragsReachTheDragHandler) {
    struct Drags : LListViewDragHandler {
        void EvLVDragStart(int listId) override { starts.push_back(listId); }
        void EvLVDragFinish(int listId, int row) override { drops.emplace_back(listId, row); }
        std::vector<int> starts;
        std::vector<std::pair<int, int>> drops;
    } drags;
    for (const char* t : {"one", "two", "three"}) d.LVAddString(kIdList, t, -1, 0, 0);
    drags.LVDragInit(d, kIdList);
    EXPECT_EQ(drags.nListId, kIdList);
    ASSERT_TRUE(PumpUntil([&] { return !Manager()->bReloadQueued; }));
    ASSERT_TRUE(PumpUntil([&] { return platform::ui::OutlineIsShownAtFrame(ListView()); }));
    auto rowPoint = [&](int row, int& x, int& y) {
        LTreeNode* n = Manager()->treeNodeOfRow(row, nullptr);
        const Rect r = platform::ui::OutlineRowFrame(ListView(), LOutlineRowId(n));
        const Rect list = d.ScreenRect(kIdList);
        x = int(list.x + 40 * kListScale);
        y = int(list.y + (r.y + r.h / 2) * kListScale);
    };
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    rowPoint(0, x0, y0);
    rowPoint(2, x1, y1);
    y1 += int(30 * kListScale);  // below the last row
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x0), std::to_string(y0), "mousedown", "1"});
    ASSERT_EQ(Soon([&] { return d.LVGetCurSel(kIdList); }, 0), 0);
    Settle(100);
    for (int i = 1; i <= 10; ++i) {
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x0 + (x1 - x0) * i / 10),
                    std::to_string(y0 + (y1 - y0) * i / 10)});
        Settle(30);
    }
    qtest::Run({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return !drags.drops.empty(); }));
    EXPECT_EQ(drags.starts, std::vector<int>{kIdList});
    EXPECT_EQ(drags.drops[0], std::make_pair(int(kIdList), 3));
    drags.LVDragDestroy(d, kIdList);
    EXPECT_EQ(drags.nListId, -1);
}

// Drop-down columns: the handler fills a cell's menu when it opens (the cell's title known) and
// hears the choice a person makes with the keyboard; the cell then shows it.
TEST_F(LIST_FIXTURE, DropDownColumnsAskForChoicesAndReportTheOneTaken) {
    struct Choices : LListViewDropDownHandler {
        void EvLVDropDownFill(int listId, int column, int row) override {
            fills.push_back({listId, column, row});
            if (m && m->openedPDL) {
                title = m->openedPDL->title;
                for (const char* t : {"Small", "Medium", "Large"}) m->openedPDL->AddItem(t);
            }
        }
        void EvLVDropDownItemChosen(int listId, int row, int column, int index, const char* t) override {
            chosen.push_back({listId, row, column, index});
            chosenTitle = t;
        }
        LCocoaListViewManager* m = nullptr;
        std::vector<std::vector<int>> fills, chosen;
        std::string title, chosenTitle;
    } choices;
    const char* const rows[][2] = {{"one", "Medium"}, {"two", "Small"}};
    for (const auto& r : rows) d.LVSetColumnString(kIdList, d.LVAddString(kIdList, r[0], -1, 0, 0), 1, r[1]);
    LCocoaListViewManager* m = Manager();
    choices.m = m;
    m->pDropDownHandler = &choices;
    // Positions 1 and 2; the list ends at 5, past the columns, so 0 stays a text column.
    const std::int64_t positions[] = {1, 2, 5, 0, -1};
    m->setDropDownColumns(positions);
    for (int column : {0, 1, 2})
        EXPECT_EQ(platform::ui::ListIsDropDownColumn(ListView(), column), column != 0) << column;
    ASSERT_TRUE(PumpUntil([&] { return !m->bReloadQueued; }));
    ASSERT_TRUE(PumpUntil([&] { return platform::ui::OutlineIsShownAtFrame(ListView()); }));
    d.LVSetCurSel(kIdList, 0);
    d.LVEditCurLabel(kIdList, 1);
    ASSERT_TRUE(PumpUntil([&] { return platform::ui::OutlineIsEditing(ListView()); }));
    ASSERT_EQ(choices.fills.size(), 1u);
    EXPECT_EQ(choices.fills[0], (std::vector<int>{kIdList, 1, 0}));
    EXPECT_EQ(choices.title, "Medium");
    EXPECT_EQ(m->openedPDL, nullptr);
    // The menu starts at the cell's choice: one step down is "Large".
    qtest::Run({"xdotool", "key", "Down"});
    ASSERT_TRUE(PumpUntil([&] { return !choices.chosen.empty(); }));
    EXPECT_EQ(choices.chosen[0], (std::vector<int>{kIdList, 0, 1, 2}));
    EXPECT_EQ(choices.chosenTitle, "Large");
    qtest::Run({"xdotool", "key", "Return"});
    ASSERT_TRUE(PumpUntil([&] { return !platform::ui::OutlineIsEditing(ListView()); }));
    EXPECT_EQ(Soon([&] { return Cell(0, 1); }, std::string("Large")), "Large");
    EXPECT_EQ(Cell(1, 1), "Small");
    m->pDropDownHandler = nullptr;
}

TEST_F(LIST_FIXTURE, AlternateColourFillsTheRows) {
    LListViewAlternateColorHandler colour;
    colour.LVAlternateColorInit(d, kIdList, LGuiColor{0x2000, 0x8000, 0xF400});
    const Rect list = d.ScreenRect(kIdList);
    const int x = static_cast<int>(list.x + list.w / 2), y = static_cast<int>(list.y + list.h - 10 * kListScale);
    Shot s = ScreenshotWhen("listview_colour", [&](const Shot& shot) {
        int r, g, b;
        shot.Pixel(x, y, r, g, b);
        return r == 0x20 && g == 0x80 && b == 0xF4;
    });
    ASSERT_TRUE(s.ok());
    int r, g, b;
    s.Pixel(x, y, r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x20, 0x80, 0xF4}));
}

// A background picture is drawn faintly at the bottom-right corner of the rows, over the rows'
// colour, and goes again when it is taken away.
TEST_F(LIST_FIXTURE, BackgroundPictureSitsFaintlyInTheBottomRightCorner) {
    const std::string picture = home.path() + "/red.png";
    ASSERT_EQ(qtest::Run({"convert", "-size", "40x30", "xc:#FF0000", picture}).status, 0);
    for (int i = 0; i < 30; ++i) d.LVAddString(kIdList, ("row " + std::to_string(i)).c_str(), -1, i, 0);
    d.LVSetCurSel(kIdList, 0);
    LCocoaListViewImpl* l = LCocoaListViewImpl::Of(ListView());
    l->setBackgroundImage(picture.c_str());
    EXPECT_TRUE(platform::ui::ListHasBackgroundImage(ListView()));
    const Rect list = d.ScreenRect(kIdList);
    // Inside the picture's 40 × 30 points left of the vertical scroll bar's room, and outside it.
    const int bar = 24 * kListScale;
    const int xIn = static_cast<int>(list.x + list.w) - bar - 10 * kListScale, xOut = xIn - 60 * kListScale;
    const int y = static_cast<int>(list.y + list.h) - 24 * kListScale;
    auto faintRed = [](int r, int g, int b) { return r > 240 && g > 150 && g < 205 && b > 150 && b < 205; };
    Shot s = ScreenshotWhen("listview_picture", [&](const Shot& shot) {
        int r, g, b;
        shot.Pixel(xIn, y, r, g, b);
        return faintRed(r, g, b);
    });
    ASSERT_TRUE(s.ok());
    int r, g, b;
    s.Pixel(xIn, y, r, g, b);
    EXPECT_TRUE(faintRed(r, g, b)) << r << "," << g << "," << b << " in " << s.path;
    s.Pixel(xOut, y, r, g, b);
    EXPECT_FALSE(faintRed(r, g, b)) << r << "," << g << "," << b;
    // Scrolling keeps it in the corner.
    platform::ui::OutlineScrollToRow(ListView(), LOutlineRowId(Manager()->treeNodeOfRow(29, nullptr)));
    s = ScreenshotWhen("listview_picture_scrolled", [&](const Shot& shot) {
        int r2, g2, b2;
        shot.Pixel(xIn, y, r2, g2, b2);
        return faintRed(r2, g2, b2);
    });
    s.Pixel(xIn, y, r, g, b);
    EXPECT_TRUE(faintRed(r, g, b)) << r << "," << g << "," << b << " in " << s.path;
    l->setBackgroundImage(nullptr);
    EXPECT_FALSE(platform::ui::ListHasBackgroundImage(ListView()));
    s = ScreenshotWhen("listview_picture_gone", [&](const Shot& shot) {
        int r2, g2, b2;
        shot.Pixel(xIn, y, r2, g2, b2);
        return !faintRed(r2, g2, b2);
    });
    s.Pixel(xIn, y, r, g, b);
    EXPECT_FALSE(faintRed(r, g, b)) << r << "," << g << "," << b;
}

}  // namespace guitest
