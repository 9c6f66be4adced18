// What list views add to outline views (<platform/uioutline.h>): a background colour for the rows
// area and a text drawn while there are no rows. Main thread only.
#pragma once

#include <platform/uioutline.h>

#include <string>

namespace platform::ui {

// The rows area's background (null gives it back to the theme).
void ListSetBackgroundColor(View* outline, const draw::Color* color);
// Drawn centred near the top of the rows area while the view has no rows; empty draws nothing.
void ListSetEmptyText(View* outline, const std::string& text, const draw::Color& color);

}  // namespace platform::ui
