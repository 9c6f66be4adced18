// ctest-labels: gui acceptance
// ctest-links: X11
// The explorer bar at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#define EXPLORERBAR_FIXTURE ExplorerBarScale2Test
#include "explorerbartests.h"
