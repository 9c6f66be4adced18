// ctest-labels: gui acceptance
// ctest-links: X11
// Embedded windows at a backing scale of 1.
#define EMBEDDED_FIXTURE EmbeddedTest
#include "embeddedtests.h"
