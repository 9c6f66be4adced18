// The dark theme's global switch.
#pragma once

#include <llib/mac/lguicolor.h>

// Whether the dark theme is on for this run: decided at the first question (the setting
// "Settings"/"DarkTheme" is "1") and kept for the rest of the run.
bool LDarkThemeIsEnabledGlobal();
// The dark-theme background colour, (75, 75, 75).
LGuiColor LDarkThemeColorBackground();
