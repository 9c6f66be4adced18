// ctest-labels: gui acceptance
// ctest-links: X11
// The main-window base at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#define MAINWINDOW_FIXTURE MainWindowScale2Test
#include "mainwindowtests.h"
