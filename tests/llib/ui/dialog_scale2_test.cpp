// ctest-labels: gui acceptance
// ctest-links: X11
// Dialogs from descriptions and blank dialogs at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#define DIALOG_FIXTURE DialogScale2Test
#include "dialogtests.h"
