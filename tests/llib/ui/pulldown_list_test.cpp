// ctest-labels: gui acceptance
// ctest-links: X11
// Pull-down lists of a window on a private X display at a backing scale of 1.
#include "pulldowntests.h"
