// ctest-labels: gui acceptance
// ctest-links: X11
// Progress dialogs at a backing scale of 1.
#define PROGRESS_FIXTURE ProgressTest
#include "progresstests.h"
