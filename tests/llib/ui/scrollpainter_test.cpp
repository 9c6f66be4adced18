// ctest-labels: gui acceptance
// ctest-links: X11
// The scrollable painter at a backing scale of 1.
#include "scrollpaintertests.h"
