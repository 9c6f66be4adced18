// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// Painted window backgrounds on a private X display at a backing scale of 1.
#include "paintbackgroundcases.h"
