// The list view control: the outline engine used flat, one level of rows under titled columns,
// with optional check boxes, sorting by a header click, in-place editing and row drags reported to
// the window's handlers. Every row is a child of the manager's invisible root node.
//
// Column numbers are places in the column table the list was made from, whatever place the
// column has in the view now; a number outside the table names no column. Row numbers are display
// places from 0. Main thread only.
#pragma once

#include <llib/core/lstring.h>
#include <llib/ui/window/lguicolor.h>
#include <llib/ui/window/lmacwindowlists.h>
#include <llib/ui/controls/loutlineview.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LCocoaListViewManager;
class LWindow;

// Decides the order of rows when the person clicks a header (or the window asks for a sort).
class LListViewSorter {
public:
    LListViewSorter() = default;
    // Binds, then sorts by nSortColumn ascending unless it is -1. The section is not used.
    void LVSorterInit(LWindow& window, int listId, const char* section);
    // Binds only: the header becomes sortable.
    void LVSorterInit(LWindow& window, int listId);
    void LVSorterSort();
    // Negative, zero or positive as a sorts before, with or after b; the default compares in
    // natural order, reversed while the list sorts descending.
    virtual int LVCompareFunc(LListViewSorter* sorter, const char* a, const char* b);
    virtual void SortStarting() {}
    virtual void SortCompleted() {}

    LCocoaListViewManager* pManager = nullptr;
    std::int32_t nSortColumn = 0;
    // The data of the two cells being compared, during a comparison only.
    std::uint64_t nCompareData1 = 0, nCompareData2 = 0;

protected:
    ~LListViewSorter();
};

// Told of drags of rows of one list.
class LListViewDragHandler {
public:
    LListViewDragHandler() = default;
    void LVDragInit(LWindow& window, int listId);
    void LVDragDestroy(LWindow& window, int listId);
    // The drag ended over `row` (the row count below the last row).
    virtual void EvLVDragFinish(int listId, int row) {}
    virtual void EvLVDragStart(int listId) {}
    // The same end, the point in the window's content pixels.
    virtual void EvLVDragFinish(int listId, int x, int y) {}
    virtual void EvLVDragMove(int listId, int x, int y) {}
    static void DragSessionFinished();

    std::int32_t nListId = -1;
    LCocoaListViewManager* pManager = nullptr;
    // The list drag that runs in the process, null when none.
    static LListViewDragHandler* pCurrentHandler;
    static void* dragSession;
    static NSViewHandle draggedListview;

protected:
    ~LListViewDragHandler();
};

// The drop-down cell whose menu is open: the handler fills it with choices.
struct LListDropDownCell {
    int row = -1;
    int column = -1;  // column number
    std::string title;
    std::vector<std::string> items;
    void AddItem(const char* text) { items.push_back(text ? text : ""); }
};

// Fills the menus of a list's drop-down columns and hears the choices made in them.
class LListViewDropDownHandler {
public:
    virtual ~LListViewDropDownHandler() = default;
    // A drop-down cell's menu is about to open: add its choices to the manager's `openedPDL`.
    virtual void EvLVDropDownFill(int listId, int column, int row) {}
    // A choice was made in a drop-down cell's menu.
    virtual void EvLVDropDownItemChosen(int listId, int row, int column, int index, const char* title) {}
};

class LListViewLabelEditHandler {
public:
    virtual ~LListViewLabelEditHandler() = default;
    void LVLabelEditInit(LWindow& window, int listId);
    virtual bool EvLVLabelEditBegin(int listId) { return true; }
    // The edit ended with this text; the list shows the old text until the window sets it.
    virtual void EvLVLabelEditFinish(int listId, const char* text) = 0;
};

class LListViewAlternateColorHandler {
public:
    // The whole rows area takes the colour (not in the dark theme).
    void LVAlternateColorInit(LWindow& window, int listId, LGuiColorRef colour);
};

class LCocoaListViewRowModel : public LCocoaOutlineViewRowModel {
public:
    explicit LCocoaListViewRowModel(std::size_t columns) { (void)columns; }
    // The cell's item; a cell never written has none.
    LCocoaOutlineViewItemModel* itemForColumn(const std::string& columnID) override;
    LCocoaOutlineViewItemModel* getOrCreateItem(const std::string& columnID);
    void setText(const char* text, const std::string& columnID) override;
    void setImage(int image, const std::string& columnID) override;
    void setData(std::uint64_t data, const std::string& columnID) override;

    std::map<std::string, std::unique_ptr<LCocoaOutlineViewItemModel>> dictItems;
};

class LCocoaListViewImpl : public LCocoaOutlineViewImpl {
public:
    // A new list control (one reference for the caller), off-screen until placed.
    static NSViewHandle Create(int id, const LListFlags& flags, LMacWindow* window);
    static LCocoaListViewImpl* Of(NSViewHandle view);
    // The list view of a window's control, and its manager; null when none.
    static LCocoaListViewImpl* OfControl(const LMacWindow& window, int id);
    static LCocoaListViewManager* ManagerOfControl(const LMacWindow& window, int id);
    void setDefaultSettingsAndFlags(std::uint64_t flags);
    void editItem(int row, int position);
    void setColumnEditable(int position, bool editable);
    // In backing pixels (left, top, right, bottom); zero for an absent row.
    LRectangle getRowBounds(int row);
    // In points.
    LRectangle getCellBounds(int row, int position);
    void setDefaultText(const char* text);
    // A picture file drawn faintly at the bottom-right corner of the rows; null or empty: none.
    void setBackgroundImage(const char* file);
    bool mouseDown(const platform::ui::MouseEvent& event) override;
    LCocoaListViewManager* listManager() const;

    std::string defaultText;
    bool selectionRequired = false;
};

class LCocoaListViewManager : public LCocoaOutlineViewManager {
public:
    static constexpr const char* kCheckboxColumnID = "LV_CHECKBOX_COLUMN";

    LCocoaListViewManager(LCocoaListViewImpl* listView, const LVColDynamicGlobal* columns, const char* section,
                          LMacWindow* window);
    ~LCocoaListViewManager() override;

    // ---- Columns
    void adjustColumns(const LVColDynamicGlobal* columns);
    void saveColumnWidths(const char* section);
    void loadColumnWidths(const char* section);
    void rearrangeColumns(int count, const int* order);
    // The column at view position `position` takes the width the other columns of the first
    // `count` positions (all when `count` is below 1 or beyond them) leave over, and at least
    // `minWidthPixels` backing pixels.
    void resizeColumns(int count, int position, int minWidthPixels);
    int getColumnWidth(int column) const;
    void setColumnWidth(int width, int column);
    void showHideColumn(int column, bool hide);
    bool isColumnHidden(int column) const;
    void setColumnHeaderTitle(const char* text, int column);
    void showHeader(bool show);
    void setHasCheckboxColumn(bool on);
    bool hasCheckboxColumn() const { return bHasCheckboxColumn; }
    int columnCount() const { return static_cast<int>(arrColumnIDs.size()); }
    bool isColumn(int column) const { return column >= 0 && column < columnCount(); }
    // The column number at a view position (the check-box column, when there is one, is position
    // 0 and has no number: -1).
    int columnAtPosition(int position) const;
    double minWidth(int column) const;

    // ---- Rows
    std::shared_ptr<LCocoaListViewRowModel> createRow() const;
    LCocoaListViewRowModel* rowAtIndex(int row) const;
    int addRow(const char* const* texts, int textCount, int image, std::uint64_t data);
    int addRow(const char* text, int image, std::uint64_t data) { return addRow(&text, 1, image, data); }
    int insertRow(const char* text, int index, int image, std::uint64_t data);
    void setItemText(const char* text, int row, int column);
    char* getItemText(char* buffer, int row, int column) const;
    void getItemLongText(LStringLongTemplate<char>* out, int row, int column) const;
    void setItemImage(int image, int row, int column);
    int getItemImage(int row, int column) const;
    void setItemData(std::uint64_t data, int row, int column);
    std::uint64_t getItemData(int row, int column) const;
    int findRowWithText(const char* text, int column, int startRow) const;
    int findRowWithText(const char* text, const int* columns, int startRow, bool partialMatch, bool ignoreCase) const;
    int findRowWithTextPartialMatch(const char* text, int column, int startRow, bool ignoreCase) const;
    int findRowWithData(std::uint64_t data, int column, int startRow) const;
    void deleteRowWithText(const char* text);

    // ---- Sorting
    void setLvSorter(LListViewSorter* sorter);
    void sortRowsUsingColumn(int column);
    void sortRowsUsingColumn(int column, bool ascending);
    int getSortColumn() const;
    bool isSortAscending() const { return bHasSort && bSortAscending; }
    // Negative, zero or positive: where row a goes against row b under the current sort.
    int compareRows(LTreeNode* a, LTreeNode* b);

    // ---- Check boxes
    void changeCheckState(int row, bool check);
    bool isRowChecked(int row) const;
    void showCheck(int row, bool show);

    // ---- Selected-row iteration
    std::vector<LTreeNode*> createSelectedRowsArray() const { return selectedNodes(); }
    void deleteRowUsingIterator(int index, const std::vector<LTreeNode*>* selectedRows);
    void endSelectedRowsIteration(const std::vector<LTreeNode*>& before);

    // ---- What the view reports
    void handleCheckboxToggle(LTreeNode* node, bool checked) override;
    void handleEndEditing(LTreeNode* node, int column, const std::string& text) override;
    void handleBeginEditing();
    void headerClicked(int column) override;
    bool dragBegin() override;
    bool dragDropped(LTreeNode* target) override;
    void draggingSessionMovedTo(double x, double y);
    bool isItemExpandable(const LTreeNode*) const override { return false; }

    LCocoaListViewImpl* listView = nullptr;
    LListViewLabelEditHandler* pEditHandler = nullptr;
    LListViewSorter* pSorter = nullptr;
    LListViewDragHandler* pDragHandler = nullptr;
    // Drop-down columns: the handler (not owned) and the cell whose menu is being filled.
    LListViewDropDownHandler* pDropDownHandler = nullptr;
    LListDropDownCell* openedPDL = nullptr;
    // Makes the columns at the view positions drop-down columns; the list ends at the first
    // position that is negative or past the columns.
    void setDropDownColumns(const std::int64_t* positions);
    bool bHasCheckboxColumn = false;
    // Column number -> minimum width in points.
    std::vector<double> minWidths;
    // The current sort: the column's identifier and its direction.
    bool bHasSort = false;
    bool bSortAscending = true;
    std::string sortColumnID;

private:
    void applySort(int column, bool ascending);
    void widthsWalk(const char* section, bool save);
    double lastDragX = 0, lastDragY = 0;
};
