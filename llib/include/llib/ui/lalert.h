// Modal alerts over a window: a text, a title, up to three buttons and a style.
#pragma once

#include <llib/ui/lmacwindow.h>

class LAlert {
public:
    enum Style { kWarning = 0, kInformational = 1, kCritical = 2 };

    LAlert(NSViewHandle parent, const char* text, const char* title);
    // Shows the alert modally over its parent and answers the button that closed it: 1 for the
    // first button, 2 for the second (or the close box and Esc), 3 for the third.
    int Run();

    NSViewHandle parent = nullptr;
    char text[4096] = {0};
    char title[260] = {0};
    char firstButtonText[260] = "OK";
    char secondButtonText[260] = {0};
    char thirdButtonText[260] = {0};
    int style = kWarning;
};

// The text as the controls receive it: valid UTF-8 unchanged (null gives ""); otherwise a copy of
// at most 259 bytes with its trailing bytes above 127 cut off, when that is valid; otherwise the
// text read as Mac OS Roman (the whole text, then the cut copy); "" when every attempt fails.
std::string LMacTextFromString(const char* text);
