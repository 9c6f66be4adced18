// The dark theme's global switch, and the set-up of the dark look of controls.
#pragma once

#include <llib/ui/lguicolor.h>

class LWindow;
namespace platform::ui {
class View;
}

// Whether the dark theme is on for this run. Decided once: by the start-up's LDarkThemeDecideGlobal,
// or off when the first question comes before any decision; kept for the rest of the run.
bool LDarkThemeIsEnabledGlobal();
// Decides the run's dark theme; ignored once decided.
void LDarkThemeDecideGlobal(bool on);
// The dark-theme background colour, (75, 75, 75).
LGuiColor LDarkThemeColorBackground();

// ---- The dark look of controls
// Each turns on the dark look of the control with that id when the window's dark theme is in
// force (LMacWindow::IsDarkThemeEnabled); otherwise, or without such a control, nothing. The
// control kinds' creating operations call the matching one right after adding the control.
void LDarkThemeButtonInit(LWindow& window, int id);
void LDarkThemeCheckBoxInit(LWindow& window, int id);
void LDarkThemeRadioInit(LWindow& window, int id);
void LDarkThemeGroupInit(LWindow& window, int id);
void LDarkThemeHLineInit(LWindow& window, int id);
void LDarkThemeTrackBarInit(LWindow& window, int id);
void LDarkThemePullDownListInit(LWindow& window, int id);
void LDarkThemeComboBoxInit(LWindow& window, int id);
void LDarkThemeUpDownInit(LWindow& window, int id);
// Inputs: white text and insertion point on (48, 48, 48); the same for password inputs.
void LDarkThemeInputInit(LWindow& window, int id);
// Gives every control under `view` (at any depth, through containers, scroll views and embedded
// windows) the dark look (`dark` true) or the light look. Windows' content views keep theirs:
// their dark background belongs to their window.
void LDarkThemeInitChildControls(platform::ui::View* view, bool dark);
