// The master-detail window.
#include <llib/ui/dialogs/lmasterdetail.h>

#include <llib/core/lcharset.h>
#include <llib/ui/layout/llayout.h>

#include <algorithm>

// Shows a master and a detail pane, side by side or one at a time as the width allows. Generate
// puts one master-detail cell into the root table, and each pane stacks a navigation table over a
// content table. The caller's content cells are held by the window and duplicated into the tables,
// so a rebuild does not lose them. ShowDetail and ShowMaster switch the pane and lay out again;
// LayoutControls then fits the Back button to the form the cell has chosen.
LMasterDetailWindow::LMasterDetailWindow(bool hScroll, bool vScroll, bool unused) : LEmbeddedWindow(hScroll, vScroll, unused) {}

LMasterDetailWindow::~LMasterDetailWindow() {
    rootTable.Clear();
    // The held cells belong to this window, while the tables have duplicates of them.
    delete masterCell;
    delete detailCell;
}

void LMasterDetailWindow::InitDialog() {
    AddStatic(kIdMasterCaption, "");
    AddStatic(kIdDetailCaption, detailCaption);
    AddButton(kIdBack, backText);
    // The controls have to exist first: the navigation layout measures the Back button and shows
    // or hides the caption.
    Generate();
}

void LMasterDetailWindow::Generate() {
    rootTable.Clear();
    rootTable.StartRow();
    masterDetailCell = new LGUILayoutMasterDetailCell(threshold);
    rootTable.AddCell(masterDetailCell);

    masterDetailCell->SetMasterCell(
        MakePane(masterWeight, masterSizedByContent, masterNavTable, masterContentTable, &LMasterDetailWindow::GenerateMasterNavLayout));
    masterDetailCell->SetDetailCell(
        MakePane(detailWeight, detailSizedByContent, detailNavTable, detailContentTable, &LMasterDetailWindow::GenerateDetailNavLayout));
    rootTable.EndRow();

    // The contents come last, as they need the content tables set by MakePane and a root table
    // that has cells.
    RegenerateMasterLayout();
    RegenerateDetailLayout();
}

LGUILayoutCell* LMasterDetailWindow::MakePane(int weight, bool sizedByContent, LGUILayoutTable*& nav,
                                              LGUILayoutTable*& content, void (LMasterDetailWindow::*navLayout)()) {
    // A pane keeps its own width unless its content sizes it; its navigation rows over its content.
    auto* pane = new LGUILayoutWrapperCell(LLayoutAttr(0, 0, weight, 100, kLayoutAlignCentre, kLayoutAlignCentre));
    pane->keepOwnWidth = !sizedByContent;
    LGUILayoutTable* t = pane->AddTable(&layoutWindow);
    // nav refers to the member table that the layout method reads, so it must be assigned before
    // that method is called.
    nav = t->AddRowSubTable();
    (this->*navLayout)();
    content = t->AddRowSubTable();
    return pane;
}

void LMasterDetailWindow::GenerateMasterNavLayout() {
    LGUILayoutTable* t = masterNavTable;
    if (masterCaptionRow) {
        t->AddVSpaceRowStandard();
        t->AddRowControl(kIdMasterCaption, LLayoutAttr(0, LLayoutPx(1.23f * fCharHeightPixels), 100, 0,
                                                       kLayoutAlignCentre, kLayoutAlignCentre));
        t->AddVSpaceRowStandard();
    } else {
        t->StartRow();
        t->AddHVSpace(0, 0)->attr.weightX = 100;
        t->EndRow();
    }
}

void LMasterDetailWindow::GenerateDetailNavLayout() {
    LGUILayoutTable* t = detailNavTable;
    const int side = LLayoutPx(1.25f * fCharWidthPixels), gap = LLayoutPx(0.94f * fCharHeightPixels);
    const int line = LLayoutPx(1.23f * fCharHeightPixels);
    t->StartRow();
    t->AddHVSpace(side, 0);
    LGUILayoutTable* back = t->AddSubTableWithMargin(0, gap, 0, gap);
    back->StartRow();
    // Back has to stay the second cell of this row, because SetBackColumnShown finds its column by
    // index 1.
    backButtonCell = back->AddCell(new LGUILayoutControl(kIdBack, LLayoutAttr(MeasureButtonWidthPixels(kIdBack), line, 0, 0)));
    back->EndRow();
    if (detailCaption[0]) {
        LGUILayoutTable* caption = t->AddSubTableWithMargin(0, gap, 0, gap);
        caption->StartRow();
        caption->AddCell(new LGUILayoutControl(kIdDetailCaption, LLayoutAttr(1, line, 100, 0)));
        caption->EndRow();
        ShowControl(kIdDetailCaption, true);
    } else {
        // The spacer takes the caption's place with the same weight of 100, so the row keeps its
        // four columns and Back its index.
        t->AddHVSpace(0, 0)->attr.weightX = 100;
        ShowControl(kIdDetailCaption, false);
    }
    t->AddHVSpace(side, 0);
    t->EndRow();
}

// The table gets a duplicate because Clear discards its cells, while the held one has to last for
// the next rebuild. Without content a spacer of full weight fills the pane.
void LMasterDetailWindow::FillContent(LGUILayoutTable* table, const LGUILayoutCell* content) {
    table->Clear();
    table->StartRow();
    if (content)
        table->AddCell(content->Duplicate());
    else
        table->AddCell(new LGUILayoutSpacer(LLayoutAttr(0, 0, 100, 100)));
    table->EndRow();
}

void LMasterDetailWindow::RegenerateMasterLayout() {
    // Before Generate has run there is no content table: the cell is just held, and Generate fills
    // it in.
    if (masterContentTable && HasLayoutCells()) FillContent(masterContentTable, masterCell);
}

void LMasterDetailWindow::RegenerateDetailLayout() {
    if (detailContentTable && HasLayoutCells()) FillContent(detailContentTable, detailCell);
}

// Takes ownership of cell and deletes the one held before, unless it is the same object. The old
// cell is hidden before the new one is shown, so a control found in both ends up visible.
void LMasterDetailWindow::ReplaceCell(LGUILayoutCell*& held, LGUILayoutCell* cell) {
    if (held && held != cell) {
        held->SetVisible(layoutWindow, false);
        delete held;
    }
    held = cell;
    if (cell) cell->SetVisible(layoutWindow, true);
}

void LMasterDetailWindow::SetMasterCell(LGUILayoutCell* cell) {
    ReplaceCell(masterCell, cell);
    RegenerateMasterLayout();
}

void LMasterDetailWindow::SetDetailCell(LGUILayoutCell* cell) {
    ReplaceCell(detailCell, cell);
    RegenerateDetailLayout();
}

void LMasterDetailWindow::ShowDetail() {
    if (!masterDetailCell || !HasLayoutCells()) return;
    masterDetailCell->SetDetailVisible(true);
    RelayoutWindow();
    EvMasterDetailWindowDetailShowing();
}

void LMasterDetailWindow::ShowMaster(bool reset) {
    if (!masterDetailCell || !HasLayoutCells()) return;
    masterDetailCell->SetDetailVisible(false);
    // The reset deletes the detail content for good, so a caller who wants it back has to set a
    // new cell. It comes before the layout, so one pass covers both changes.
    if (reset) {
        SetDetailCaption("");
        SetDetailCell(nullptr);
    }
    RelayoutWindow();
    EvMasterDetailWindowDetailHiding();
}

// The text is kept even while there is no window, and InitDialog uses it later. The row is rebuilt
// because it differs with and without a caption; the change shows at the next layout.
void LMasterDetailWindow::SetDetailCaption(const char* caption) {
    utf8strlcpy(detailCaption, caption ? caption : "", sizeof detailCaption);
    if (hWnd) SetStaticText(kIdDetailCaption, detailCaption);
    if (detailNavTable && HasLayoutCells()) {
        detailNavTable->Clear();
        GenerateDetailNavLayout();
    }
}

void LMasterDetailWindow::Command(int id, int notifyCode) {
    if (id == kIdBack) {
        ShowMaster(resetOnBack);
        return;
    }
    LEmbeddedWindow::Command(id, notifyCode);
}

void LMasterDetailWindow::LayoutControls(int x, int y, int w, int h) {
    if (!HasLayoutCells()) return;
    // The cell decides narrow or wide as it lays out. The Back button's column in the navigation
    // row is there only in the one-pane form, so the caption starts at the side margin when both
    // panes show; when the layout changes the form, it is done once more with the column fitting.
    if (masterDetailCell) SetBackColumnShown(masterDetailCell->narrow);
    // The column's visibility can change the width and so the form again; the limit of three
    // passes stops the two from flipping for ever.
    for (int pass = 0; pass < 3; ++pass) {
        // The widest form that fits: measured again at each smaller scale the table offers.
        double scale = detailNavTable ? detailNavTable->GetDefaultResponsiveWidthScale(layoutWindow, w) : 2.0;
        rootTable.MeasureMinWidthResponsive(scale);
        // Goes on to a smaller scale as long as the table is too wide. It ends when the offered
        // scale stops falling, and after eight steps at the latest.
        for (int i = 0; i < 8 && rootTable.attr.minWidth > w; ++i) {
            const double next = rootTable.GetDefaultResponsiveWidthScale(layoutWindow, w);
            if (!(next < scale)) break;
            scale = next;
            rootTable.MeasureMinWidthResponsive(scale);
        }
        // Measured after the scale is settled, since the height depends on how the cells share the
        // width.
        rootTable.MeasureMinHeightForWidth(w);
        rootTable.Layout(layoutWindow, x, y, w, h);
        if (!masterDetailCell || !SetBackColumnShown(masterDetailCell->narrow)) break;
    }
    // Back shows only with the detail alone.
    if (masterDetailCell) ShowControl(kIdBack, masterDetailCell->narrow && masterDetailCell->detailVisible);
}

// Returns true only when the visibility really changed, which LayoutControls takes as the sign for
// another pass.
bool LMasterDetailWindow::SetBackColumnShown(bool shown) {
    // Columns of the navigation row: side space, Back, caption, side space.
    constexpr int kBackColumn = 1;
    if (!detailNavTable || static_cast<int>(detailNavTable->columns.count) <= kBackColumn) return false;
    LGUILayoutTableColumnAttributes& column = detailNavTable->columns.data[kBackColumn];
    if (column.visible == shown) return false;
    column.visible = shown;
    column.visibilityChanged = true;
    // Drops the old measurement, which was made with the column in its former state.
    detailNavTable->measured = false;
    return true;
}
