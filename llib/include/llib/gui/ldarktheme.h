// The dark theme's global switch.
#pragma once

#include <llib/mac/lguicolor.h>

// Whether the dark theme is on for this run. Decided once: by the start-up's LDarkThemeDecideGlobal,
// or off when the first question comes before any decision; kept for the rest of the run.
bool LDarkThemeIsEnabledGlobal();
// Decides the run's dark theme; ignored once decided.
void LDarkThemeDecideGlobal(bool on);
// The dark-theme background colour, (75, 75, 75).
LGuiColor LDarkThemeColorBackground();
