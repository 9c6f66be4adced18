// ctest-labels: gui acceptance
// ctest-links: X11
// Buttons, group boxes, track bars, the volume slider, tabs, progress bars, date pickers, links,
// tips and the About dialog on a private X display at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#include "controlstests.h"
