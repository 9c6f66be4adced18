// ctest-labels: gui acceptance
// ctest-links: X11
// Dialogs from descriptions and blank dialogs at a backing scale of 1.
#define DIALOG_FIXTURE DialogTest
#include "dialogtests.h"
