// Modal alerts over a window: a title, a text, up to three buttons, an optional check box and a
// style, and the message boxes and questions built on them. Alerts run on the main thread only.
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <string>

class LAlert {
public:
    enum Style { kWarning = 0, kInformational = 1, kCritical = 2 };

    // Sets the owner view (null for none), the text and the title (cut to 259 bytes).
    LAlert(NSViewHandle parent, const char* text, const char* title);

    // Shows the alert modally over the window of its owner view and answers the button that ended
    // it: 1 for the first button, 3 for the third, 2 for anything else (the second button, the
    // close box, Esc). With the check box, `checkBoxState` is its state afterwards.
    int _Run();
    int Run() { return _Run(); }

    NSViewHandle parent = nullptr;
    int style = kInformational;
    bool checkBox = false;
    char checkBoxText[260] = {0};
    bool checkBoxState = false;
    char text[4096] = {0};
    char title[260] = {0};
    // An empty second or third text means no such button. The first is the default, at the right
    // end; the second stands next to it and the third leftmost.
    char firstButtonText[260] = "OK";
    char secondButtonText[260] = {0};
    char thirdButtonText[260] = {0};
};

// Copies a text into a field of `size` bytes, cut on a character boundary.
void LAlertCopyText(char* out, std::size_t size, const char* text);

// Questions: each fills an alert, runs it and answers the user's choice. In the three-button forms
// the cancel text goes to the second button, next to the default one, and the "no" text to the
// third, leftmost: they answer 1 yes, 2 cancel, 3 no.
class LAlertWithButtonText : public LAlert {
public:
    using LAlert::LAlert;
    static bool DisplayYesNoWarning(NSViewHandle parent, const char* text, const char* title, const char* yes,
                                    const char* no);
    static bool DisplayOkCancel(NSViewHandle parent, const char* text, const char* title, const char* ok,
                                const char* cancel);
    // The cancel text is the default button: Return answers false.
    static bool DisplayOkCancelDefaultCancel(NSViewHandle parent, const char* text, const char* title, const char* ok,
                                             const char* cancel);
    static bool DisplayYesNo(NSViewHandle parent, const char* text, const char* title, const char* yes,
                             const char* no);
    static int DisplayYesNoCancel(NSViewHandle parent, const char* text, const char* title, const char* yes,
                                  const char* no, const char* cancel);
};

// The same questions with a check box (a "do not ask again" choice): `state` is its initial state
// and, afterwards, the final one.
class LAlertWithButtonTextAndCheckBox : public LAlert {
public:
    using LAlert::LAlert;
    static void DisplayOkInfo(NSViewHandle parent, const char* text, const char* title, const char* checkText,
                              bool& state, const char* ok);
    static bool DisplayYesNo(NSViewHandle parent, const char* text, const char* title, const char* checkText,
                             bool& state, const char* yes, const char* no);
    static int DisplayYesNoCancel(NSViewHandle parent, const char* text, const char* title, const char* checkText,
                                  bool& state, const char* yes, const char* no, const char* cancel);
};

// A critical alert titled "Quelor" with one "OK" button, over the view's window or free-standing.
void PopupBoxError(NSViewHandle parent, const char* text);
void PopupBoxError(const char* text);
// A warning with one "OK" button.
void PopupBoxWarning(NSViewHandle parent, const char* text, const char* title);
// As LAlertWithButtonText::DisplayYesNo.
bool LAlertDisplayTopMostDialog(NSViewHandle parent, const char* text, const char* title, const char* yes,
                                const char* no);

// The text as the controls receive it: valid UTF-8 unchanged (null gives ""); otherwise a copy of
// at most 259 bytes with its trailing bytes above 127 cut off, when that is valid; otherwise the
// text read as Mac OS Roman (the whole text, then the cut copy); "" when every attempt fails.
std::string LMacTextFromString(const char* text);
