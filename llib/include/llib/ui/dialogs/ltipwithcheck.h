// A tooltip that follows a control without flickering: showing the same text (whatever its case)
// at the same offset again only moves the tip to where the control is now; another text or offset
// shows it anew. Main thread only.
#pragma once

#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/window/lmacwindow.h>

#include <strings.h>

#include <climits>

// The window layer's tip that a window moves along with a control.
using LTrackableToolTip = LMacWindowControls::TrackableTip;

template <class Tip>
class LTipWithCheck;

template <>
class LTipWithCheck<LTrackableToolTip> {
public:
    // The control the tip belongs to.
    void Init(LWindow& window, int id) {
        pWindow = &window;
        controlId = id;
    }
    // Shows `text` (cut to 259 bytes) at the control's place on the screen plus (x, y) pixels, with
    // the title; nothing without a window.
    void TipShow(const char* text, int x, int y, const char* title) {
        if (!pWindow || !pWindow->IsWindowValid()) return;
        if (!text) text = "";
        NSViewHandle control = pWindow->GetControlHandle(controlId);
        int cx = 0, cy = 0;
        if (control) pWindow->_GetControlAbsoluteScreenPositionPixels(control, cx, cy);
        if (strcasecmp(text, lastText) == 0 && x == lastX && y == lastY) {
            pWindow->TrackableTipMove(tip, cx + x, cy + y);
            return;
        }
        LAlertCopyText(lastText, sizeof lastText, text);
        lastX = x;
        lastY = y;
        pWindow->TrackableTipShow(tip, control, lastText, cx + x, cy + y, title);
    }
    void TipHide() {
        if (pWindow) pWindow->TrackableTipHide(tip);
        lastText[0] = 0;
        lastX = lastY = INT_MIN;
    }

    int controlId = 0;
    LWindow* pWindow = nullptr;
    LTrackableToolTip tip;
    char lastText[260] = {0};
    int lastX = INT_MIN, lastY = INT_MIN;
};
