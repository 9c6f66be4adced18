// ctest-labels: gui acceptance
// ctest-links: X11
// Pull-down lists of a window on a private X display at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#include "pulldowntests.h"
