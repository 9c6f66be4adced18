// ctest-labels: gui acceptance
// ctest-links: X11
// The scrollable painter at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#include "scrollpaintertests.h"
