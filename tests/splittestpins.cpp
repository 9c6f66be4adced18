// Linked into every test program: the split tests that library code asks by itself are pinned to
// a fixed answer, so that no test draws into the settings of whoever runs it and screenshots are
// the same on every run. A test of the drawing itself unpins first; a test that wants the other
// answer decides it (LDarkThemeDecideGlobal) or pins again.
#include <llib/data/lsplittest.h>
#include <llib/ui/theme/ldarktheme.h>

namespace {
const bool kPinned = (LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, false), true);
}  // namespace

// Referenced by nothing: keeps the object alive under a linker that drops unused sections.
bool QuelorTestSplitTestsPinned() { return kPinned; }
