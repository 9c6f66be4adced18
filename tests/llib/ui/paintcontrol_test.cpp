// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// Painted controls on a private X display at a backing scale of 1: sizes, invalidation, the
// paint pass (pixels, dimming, rounded corners) and the mouse calls driven by xdotool.
#include "paintcontrolcases.h"
