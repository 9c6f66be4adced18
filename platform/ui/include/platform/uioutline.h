// Outline views (rows in columns, optionally nested, with check boxes, images and editable texts)
// and pull-down lists (a button that shows the chosen entry and opens a list of entries).
//
// Both are hosted in a plain view that they fill exactly; the view is placed, tagged, hidden and
// released like any other. The owner keeps the model: it hands the whole row tree over on each
// reload and hears of everything the person does through handlers. Rows are named by ids the
// owner picks (never 0); a row's id stays valid until the next reload.
//
// Main thread only, like the rest of the window stand-in.
#pragma once

#include <platform/ui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// ---- Outline views
using RowId = std::intptr_t;

struct OutlineColumn {
    std::string title;
    double width = 100;   // points; the last column takes what is left
    double minWidth = 0;  // points
    int align = 0;        // 0 left, 1 right, 2 centre
    bool editable = false;
    // Shares the width the columns leave free with the other stretching columns; without any
    // such column, the last column takes it.
    bool stretches = false;
};

struct OutlineCell {
    std::string text;
    std::string image;  // an image file shown before the text (empty: none)
};

struct OutlineRow {
    RowId id = 0;
    std::vector<OutlineCell> cells;  // one per column; missing cells show nothing
    bool showCheckBox = false;       // only while the view has check boxes
    bool checked = false;
    bool expanded = false;           // shows its children
    bool hasTextColor = false, hasBackground = false;
    draw::Color textColor, background;
    std::vector<OutlineRow> children;
};

struct OutlineHandlers {
    // The selected rows changed (by the person or the program).
    std::function<void(View&)> selectionChanged;
    // A row was expanded or collapsed (by the person or the program).
    std::function<void(View&, RowId, bool expanded)> expandedChanged;
    // The person clicked a row's check box; the box shows the new state already.
    std::function<void(View&, RowId, bool checked)> checkToggled;
    // An edit of a cell's text ended with this text (the cell still shows the old text).
    std::function<void(View&, RowId, int column, const std::string& text)> edited;
    // A column header was clicked.
    std::function<void(View&, int column)> headerClicked;
    // A mouse press in the rows area (never the header or the scroll bars), before the view
    // handles it; `clicks` counts presses in a row as the desktop's double-click time allows.
    // Answers true to keep the view from handling it.
    std::function<bool(View&, const MouseEvent&)> mouseDown;
    // A drag of rows begins (the rows under the pointer are selected); false refuses it.
    std::function<bool(View&)> dragBegin;
    // Rows of this view were dropped on it: on the row `target` (0: below the last row). Answers
    // whether the drop was taken.
    std::function<bool(View&, RowId target)> dragDropped;
    // The rows area took the keyboard focus (not when an edited cell's input takes it).
    std::function<void(View&)> focused;
};

// A new outline view in a scroll view (one reference for the caller).
View* CreateOutline(const Rect& frame);
bool IsOutline(const View* view);
void OutlineSetHandlers(View* view, OutlineHandlers handlers);
// Columns; the rows are emptied. The first column holds the expanders and the check boxes.
void OutlineSetColumns(View* view, const std::vector<OutlineColumn>& columns);
int OutlineColumnCount(const View* view);
void OutlineSetColumnMinWidth(View* view, int column, double minWidth);
double OutlineColumnMinWidth(const View* view, int column);
void OutlineSetHeaderVisible(View* view, bool visible);
void OutlineSetCheckBoxes(View* view, bool on);
void OutlineSetEditable(View* view, bool on);
void OutlineSetMultipleSelection(View* view, bool on);
// Rows may be dragged within the view (dragBegin and dragDropped decide what happens).
void OutlineSetDragRows(View* view, bool on);
// The sort arrow on a column header (-1: none).
void OutlineSetSortIndicator(View* view, int column, bool ascending);

// Replaces every row; the selection is emptied and expanded rows are shown expanded.
void OutlineSetRows(View* view, const std::vector<OutlineRow>& rows);
// Changes one cell of a row that is there, and its check box.
void OutlineSetCell(View* view, RowId row, int column, const OutlineCell& cell);
void OutlineSetChecked(View* view, RowId row, bool checked);
bool OutlineIsChecked(const View* view, RowId row);

// Selection, in display order.
std::vector<RowId> OutlineSelectedRows(const View* view);
// Selects the rows (that are shown), adding to the selection when `extend`; none and not
// extending deselects all.
void OutlineSelectRows(View* view, const std::vector<RowId>& rows, bool extend);
void OutlineDeselectRow(View* view, RowId row);
void OutlineExpandRow(View* view, RowId row, bool expand);
bool OutlineIsRowShown(const View* view, RowId row);
void OutlineScrollToRow(View* view, RowId row);
// The row's rectangle in the view's points (empty when it is not shown), and the row at a point.
Rect OutlineRowFrame(const View* view, RowId row);
RowId OutlineRowAt(const View* view, double x, double y);
// Starts editing a cell's text, as a click on it would.
void OutlineEditCell(View* view, RowId row, int column);
bool OutlineIsEditing(const View* view);
// The rows are on the screen where the view's frame says: the toolkit has laid the view out at
// its frame and shows it (a view just moved or shown takes a moment to get there).
bool OutlineIsShownAtFrame(const View* view);
// Ends an edit in progress, keeping the text typed (edited is told of it).
void OutlineEndEditing(View* view);
// The tree view inside (takes the keyboard focus) and the height of one row, in points.
double OutlineRowHeight(const View* view);

// ---- Pull-down lists
struct PullDownItem {
    std::string title;
    bool separator = false;
    bool enabled = true;
    std::string image;  // an image file shown before the title (empty: none)
    std::string font;   // the font family the entry is drawn in (empty: the list's own)
};

View* CreatePullDown(const Rect& frame);
bool IsPullDown(const View* view);
// Replaces the items; nothing is selected afterwards.
void PullDownSetItems(View* view, const std::vector<PullDownItem>& items);
// Shows the item at `index` as chosen (-1: none). Tells no handler.
void PullDownSelect(View* view, int index);
int PullDownSelected(const View* view);
// `chosen`: the person chose the item at this index. `shown`: the list opened or closed.
void PullDownSetHandlers(View* view, std::function<void(View&, int index)> chosen,
                         std::function<void(View&, bool open)> shown);
// `lost` runs when the keyboard focus leaves the list for another control of its window (not
// when the window itself goes to the background, nor while the list's menu is open).
void PullDownSetFocusLostHandler(View* view, std::function<void(View&)> lost);
// Opens or closes the list as a click would.
void PullDownPopup(View* view, bool open);
bool PullDownIsOpen(const View* view);
// The width of a text in the list's font, in points.
double PullDownTextWidth(const View* view, const std::string& text);

}  // namespace platform::ui
