// ctest-labels: gui acceptance
// ctest-links: X11
// The combo-box cases at a backing scale of 2.
#define QTEST_GDK_SCALE "2"
#include "combotest.h"

namespace guitest {
class ComboScale2Test : public ComboTestBase {};
}  // namespace guitest
#define COMBO_FIXTURE ComboScale2Test
#include "combocases.h"
