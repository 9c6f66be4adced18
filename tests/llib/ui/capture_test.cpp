// ctest-labels: gui acceptance
// ctest-links: X11
// The mouse capture taken with no button held, on a private display without a window manager.
#include "capturetests.h"
