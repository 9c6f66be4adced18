// What list views add to outline views (<platform/uioutline.h>): a background colour for the rows
// area and a text drawn while there are no rows. Main thread only.
#pragma once

#include <platform/uioutline.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// The rows area's background (null gives it back to the theme).
void ListSetBackgroundColor(View* outline, const draw::Color* color);
// Drawn centred near the top of the rows area while the view has no rows; empty draws nothing.
void ListSetEmptyText(View* outline, const std::string& text, const draw::Color& color);
// A picture drawn faintly (alpha 0.3) over the rows at the bottom-right corner of the visible
// rows area, at its own size in points, staying there while the rows scroll; an empty file
// name or one that cannot be read removes it.
void ListSetBackgroundImage(View* outline, const std::string& file);
bool ListHasBackgroundImage(const View* outline);
// The width of the visible rows area, in points.
double ListVisibleWidth(const View* outline);

}  // namespace platform::ui

namespace platform::ui {

// Columns by their number (their place when the columns were set), wherever they are shown now.
double ListColumnWidth(const View* outline, int column);
void ListSetColumnWidth(View* outline, int column, double width);
// A stretching column grows and shrinks with the list: the width the columns leave free is shared
// among the stretching ones (never below their widths).
void ListSetColumnStretches(View* outline, int column, bool stretches);
void ListSetColumnHidden(View* outline, int column, bool hidden);
bool ListIsColumnHidden(const View* outline, int column);
void ListSetColumnTitle(View* outline, int column, const std::string& title);
// Cells of the column can be edited in place (while the view is editable).
void ListSetColumnEditable(View* outline, int column, bool editable);
// Shows the column at view position `position`.
void ListMoveColumn(View* outline, int column, int position);
// The column numbers in the order the view shows them.
std::vector<int> ListColumnOrder(const View* outline);
// Told when the person begins editing a cell, and while rows are dragged over the view (the point
// in the view's points).
void ListSetEditingStarted(View* outline, std::function<void(View&)> started);
void ListSetDragMotion(View* outline, std::function<void(View&, double x, double y)> moved);
// A drop-down column: its cells show their text with a menu to choose another. When a cell's
// menu opens (a click on the cell of the selected row, or OutlineEditCell), `fill` gives the
// choices for that row and column; the one showing the cell's text is the current one. A choice
// goes to `chosen` (its index and title); the cell keeps its text until the owner sets another.
// A null `fill` makes the column an ordinary one again.
using DropDownFill = std::function<std::vector<std::string>(View&, RowId row, int column)>;
using DropDownChosen = std::function<void(View&, RowId row, int column, int index, const std::string& title)>;
void ListSetDropDownColumn(View* outline, int column, DropDownFill fill, DropDownChosen chosen);
bool ListIsDropDownColumn(const View* outline, int column);

}  // namespace platform::ui
