// The class of a control as the placement corrections see it. Stock controls answer from their
// kind; the control classes that need another correction set theirs when they are created.
#pragma once

#include <llib/ui/window/lmacwindow.h>

enum class LControlClass : int {
    Other = 0,
    PushButton,
    CoolButton,
    CheckBox,
    RadioButton,    // also custom-drawn buttons and buttons of bezel style 6: placed unchanged
    ComboBox,
    PullDownList,
    VolumeSlider,
    TabView,
    GroupBox,
    ScrollBar,
};

extern const char kLControlClassKey;
LControlClass LGetControlClass(NSViewHandle view);
void LSetControlClass(NSViewHandle view, LControlClass c);

// The dark look of one view (set by the dark theme's control initialisers).
extern const char kLViewDarkThemeKey;
bool LViewIsDarkThemeEnabled(NSViewHandle view);
void LViewEnableDarkTheme(NSViewHandle view, bool enable);
