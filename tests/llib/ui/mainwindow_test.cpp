// ctest-labels: gui acceptance
// ctest-links: X11
// The main-window base at a backing scale of 1.
#define MAINWINDOW_FIXTURE MainWindowTest
#include "mainwindowtests.h"
