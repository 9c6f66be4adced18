// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// Painted controls at a backing scale of 2: sizes, invalidated rectangles and mouse positions
// are pixels, twice the points.
#define QTEST_GDK_SCALE "2"
#include "paintcontrolcases.h"
