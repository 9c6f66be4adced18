// Clickable regions of a window: rectangles of its controls that show the pointing-hand cursor
// under the pointer, post a hover command when the pointer enters one and a click command when
// one is pressed. Main thread only.
#pragma once

#include <llib/ui/window/lmacwindowcontrols.h>
#include <llib/ui/theme/lpaintcontrol.h>

#include <forward_list>

class LMouseClickRegions : public LMouseHandler {
public:
    // A control's rectangle in the window's pixels, taken once when it was added.
    struct Region {
        int id = 0;
        std::int32_t left = 0, top = 0, width = 0, height = 0;
        int clickCommand = 0;
        int hoverCommand = 0;  // 0 for none
        bool Contains(int x, int y) const { return left <= x && x < left + width && top <= y && y < top + height; }
    };

    ~LMouseClickRegions() override;
    // Binds the handler to the window's content view and remembers the window for the commands.
    void MouseClickRegionsInit(LWindow& window);
    // Adds the control's present rectangle as a region in front of the others: where regions
    // overlap, the one added last takes the click.
    void AddMouseClickControl(int id, int clickCommand, int hoverCommand);

    // Posts the click command of the first region under the point.
    void EvLButtonDown(int x, int y) override;
    // Sets the pointing-hand cursor over a region (posting its hover command on entering it) and
    // the arrow once when the pointer leaves the last one.
    void EvMouseMove(int x, int y) override;

    const std::forward_list<Region>& Regions() const { return regions; }
    int HoveredId() const { return iHoveredId; }
    bool IsHandCursorShown() const { return bHandCursorShown; }

private:
    std::forward_list<Region> regions;  // newest first
    LWindow* pCommandWindow = nullptr;
    bool bHandCursorShown = false;
    int iHoveredId = 0;
    LMacWindowControls::TrackableTip tip;
};
