// ctest-labels: gui acceptance
// ctest-links: X11
// List views: columns from a table with widths kept in the settings, rows, search, natural-order
// sorting, check boxes, right clicks, label edits and the background colour.
#include "listviewtest.h"

namespace guitest {
class ListTest : public ListTestBase {};
}  // namespace guitest
#define LIST_FIXTURE ListTest
#include "listviewcases.h"
