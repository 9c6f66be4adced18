// ctest-labels: gui acceptance
// ctest-links: X11
// Embedded windows at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#define EMBEDDED_FIXTURE EmbeddedScale2Test
#include "embeddedtests.h"
