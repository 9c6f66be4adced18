// ctest-labels: gui acceptance
// ctest-links: X11
// Progress dialogs at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#define PROGRESS_FIXTURE ProgressScale2Test
#include "progresstests.h"
