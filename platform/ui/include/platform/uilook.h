// What a control needs for its text as the toolkit draws it, and alerts in the program's look.
// Main thread only.
#pragma once

#include <platform/ui.h>

#include <string>
#include <vector>

namespace platform::ui {

// The width `text` takes when `view` shows it: laid out in the control's own font and text
// settings (whole-pixel glyph advances, as the control draws them), in points. 0 for an empty text.
double ControlTextWidth(const View* view, const std::string& text);

// RunAlert in the dark look of the program's own windows when `dark` is set.
int RunAlertInLook(Window* owner, const std::string& title, const std::string& text,
                   const std::vector<std::string>& buttons, int style, AlertCheckBox* checkBox, bool dark);

}  // namespace platform::ui
