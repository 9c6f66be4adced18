// ctest-labels: gui acceptance
// ctest-links: X11
// The text controls at a backing scale of 2: rectangles stay in points, screenshots in pixels.
#define QTEST_GDK_SCALE "2"
#include "texttest.h"

namespace guitest {
class TextScale2Test : public TextTestBase {};
}  // namespace guitest
#define TEXT_FIXTURE TextScale2Test
#include "textcases.h"
