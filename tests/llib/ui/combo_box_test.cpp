// ctest-labels: gui acceptance
// ctest-links: X11
// Combo boxes: entries without repeats, entry numbers past separators that are never chosen,
// search by data, typed text joining the list, the numeric mode and the focus commands.
#include "combotest.h"

namespace guitest {
class ComboTest : public ComboTestBase {};
}  // namespace guitest
#define COMBO_FIXTURE ComboTest
#include "combocases.h"
