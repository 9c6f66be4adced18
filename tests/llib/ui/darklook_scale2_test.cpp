// ctest-labels: gui acceptance
// ctest-links: X11
// The dark look of the toolkit's controls at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#include "darklooktests.h"
