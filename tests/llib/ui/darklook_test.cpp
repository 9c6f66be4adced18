// ctest-labels: gui acceptance
// ctest-links: X11
// The dark look of the toolkit's controls at a backing scale of 1.
#include "darklooktests.h"
