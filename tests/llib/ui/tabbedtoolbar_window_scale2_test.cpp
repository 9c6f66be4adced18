// ctest-labels: gui acceptance
// ctest-links: X11
// The tabbed toolbar's window tests at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#include "tabbedtoolbar_window_test.cpp"
