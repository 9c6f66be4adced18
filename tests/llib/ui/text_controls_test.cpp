// ctest-labels: gui acceptance
// ctest-links: X11
// Labels, inputs, up-down inputs and edit views of a window on a private X display: created by id,
// typed into and clicked with xdotool, the X clipboard read and set with xclip.
#include "texttest.h"

namespace guitest {
class TextTest : public TextTestBase {};
}  // namespace guitest
#define TEXT_FIXTURE TextTest
#include "textcases.h"
