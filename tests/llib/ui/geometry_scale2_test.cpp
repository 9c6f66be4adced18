// ctest-labels: gui acceptance
// ctest-links: X11
// Window geometry, stored window sizes and text measuring at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#include "geometrycases.h"
