// ctest-labels: gui acceptance
// ctest-links: X11
// Alerts and message boxes at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#define ALERT_FIXTURE AlertScale2Test
#include "alerttests.h"
