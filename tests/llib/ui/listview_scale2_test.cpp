// ctest-labels: gui acceptance
// ctest-links: X11
// The list-view cases at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#include "listviewtest.h"

namespace guitest {
class ListScale2Test : public ListTestBase {};
}  // namespace guitest
#define LIST_FIXTURE ListScale2Test
#include "listviewcases.h"
