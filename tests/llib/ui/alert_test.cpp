// ctest-labels: gui acceptance
// ctest-links: X11
// Alerts and message boxes at a backing scale of 1.
#define ALERT_FIXTURE AlertTest
#include "alerttests.h"
