// Buttons that painters draw inside a painted control: a rectangle with a gradient face, a frame
// one pixel outside it, and a second frame inside while pressed.
#pragma once

#include <llib/graphics/lpaintcontext.h>

class LPaintControlButton : public LPaintSurface {
public:
    // The face's top and bottom colours for a base colour: pressed takes 10, 40 and 30 from red,
    // green and blue, else hot adds 30 to each; the top is each channel times 1.05 (at most 255),
    // the bottom times 0.87, truncated.
    static void FaceColors(unsigned char red, unsigned char green, unsigned char blue, bool pressed, bool hot,
                           LGuiColor& top, LGuiColor& bottom);
    // The face: a vertical gradient over the rectangle; nothing when top is not above bottom.
    void DrawButtonBackground(LPaintContext& ctx, unsigned char red, unsigned char green, unsigned char blue);
    // The frame in a colour, with the context's line width; grey 209 pressed, 129, 130, 135 not.
    void DrawFrame(LPaintContext& ctx, LGuiColor colour);
    void DrawFrame(LPaintContext& ctx);

    std::int32_t top = 0, bottom = 0, left = 0, right = 0;  // pixels of the painter
    bool pressed = false;
    bool hot = false;
};
