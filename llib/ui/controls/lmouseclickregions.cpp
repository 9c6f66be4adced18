// Clickable regions of a window.
#include <llib/ui/controls/lmouseclickregions.h>

#include <llib/ui/window/lguicursor.h>
#include <llib/ui/window/lmacwindow.h>

// Uses pCommandWindow, so the window given to MouseClickRegionsInit must still exist at this
// point.
LMouseClickRegions::~LMouseClickRegions() {
    if (pCommandWindow) pCommandWindow->TrackableTipHide(tip);
    // The pointer leaves with the regions: it shows the arrow again.
    if (bHandCursorShown) LGuiCursor::Restore();
    regions.clear();
    MouseHandlerDestroy();
}

// Call this before adding regions, because AddMouseClickControl reads the control's rectangle from
// the window stored here.
void LMouseClickRegions::MouseClickRegionsInit(LWindow& window) {
    MouseHandlerInit(window);
    pCommandWindow = &window;
    bHandCursorShown = false;
    iHoveredId = 0;
}

void LMouseClickRegions::AddMouseClickControl(int id, int clickCommand, int hoverCommand) {
    Region r;
    r.id = id;
    r.clickCommand = clickCommand;
    r.hoverCommand = hoverCommand;
    if (pCommandWindow) {
        int x = 0, y = 0, w = 0, h = 0;
        // The rectangle is copied once. A control that moves later keeps its old region until it
        // is added again.
        pCommandWindow->GetControlPixels(id, x, y, w, h);
        r.left = x;
        r.top = y;
        r.width = w;
        r.height = h;
    }
    // Newest first: where regions overlap, EvLButtonDown stops at the one added last.
    regions.push_front(r);
}

void LMouseClickRegions::EvLButtonDown(int x, int y) {
    if (!pCommandWindow) return;
    for (const Region& r : regions)
        if (r.Contains(x, y)) {
            pCommandWindow->PostCommand(r.clickCommand);
            return;
        }
}

// Entering a region posts its hover command once; further moves inside find iHoveredId already
// equal and post nothing. Leaving for open space resets the id to 0, so coming back posts again.
// The value 0 therefore stands for no hovered region, and a hover command of 0 for none.
void LMouseClickRegions::EvMouseMove(int x, int y) {
    const bool wasShown = bHandCursorShown;
    bHandCursorShown = false;
    for (const Region& r : regions) {
        if (!r.Contains(x, y)) {
            if (r.id == iHoveredId && pCommandWindow) pCommandWindow->TrackableTipHide(tip);
            continue;
        }
        // Setting the cursor shows it again when the library hid it.
        LGuiCursor::SetPointingHand();
        bHandCursorShown = true;
        if (r.id != iHoveredId) {
            if (r.hoverCommand != 0 && pCommandWindow) pCommandWindow->PostCommand(r.hoverCommand);
            iHoveredId = r.id;
        }
    }
    // The arrow is set just on the move that leaves the regions, so later moves outside do not
    // disturb a cursor set elsewhere.
    if (wasShown && !bHandCursorShown) {
        LGuiCursor::SetArrow();
        iHoveredId = 0;
    }
}
