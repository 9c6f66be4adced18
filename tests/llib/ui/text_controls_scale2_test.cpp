// ctest-labels: gui acceptance
// ctest-links: X11
// The text controls at a backing scale of 2: rectangles stay in points, screenshots in pixels.
#define QTEST_GDK_SCALE "2"
#include "textcases.h"
