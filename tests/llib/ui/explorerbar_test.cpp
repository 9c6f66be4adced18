// ctest-labels: gui acceptance
// ctest-links: X11
// The explorer bar at a backing scale of 1.
#define EXPLORERBAR_FIXTURE ExplorerBarTest
#include "explorerbartests.h"
