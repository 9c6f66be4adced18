// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// Painted window backgrounds at a backing scale of 2: dirty rectangles and pictures in pixels.
#define QTEST_GDK_SCALE "2"
#include "paintbackgroundcases.h"
