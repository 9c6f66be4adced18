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

// The cool buttons of a dialog's window, managed by control id: flat buttons that show their
// border only while the pointer is over them, toggles that stay pressed, buttons that send one
// command when pressed and another when released, and buttons the dialog paints over. Every
// operation does nothing (or answers false) while the container is unbound or when the id is no
// library button. Main thread only.
class LWindow;
namespace platform::draw {
class Context;
}
namespace platform::ui {
struct Rect;
}
class LCoolButtonContainer {
public:
    virtual ~LCoolButtonContainer();
    void CoolButtonContainerInit(LWindow& window);
    void CoolButtonContainerDestroy(LWindow& window);
    // Whether the button shows its border only while the pointer is inside (else always).
    void CoolButtonInit(int id, bool borderOnlyWhileMouseInside, bool unused = false);
    // The same, and the button sends commandDown when pressed and commandUp when released.
    void CoolButtonInitUpDown(int id, int commandUp, int commandDown, bool borderOnlyWhileMouseInside,
                              bool unused = false);
    // Makes the button a toggle (when it is not one yet) shown pressed or released.
    void SetCoolButtonDown(int id, bool down);
    bool IsCoolButtonDown(int id) const;
    // Whether the pointer is over the button now.
    bool IsCoolButtonHot(int id) const;
    // Hands the button's drawing to the container: after the button draws itself,
    // CoolButtonCustomDraw paints over it (off again with false).
    void CoolButtonHandleCustomDraw(int id, bool on = true);
    // The button's paint pass: a paint context in the button's backing pixels, its region the
    // dirty rectangle, its font the button's; false when unbound or without such a button.
    bool EvCoolButtonCustomDraw(int id, platform::draw::Context& context, const platform::ui::Rect& dirty);
    // Paints over the cool button `id`; nothing by default.
    virtual void CoolButtonCustomDraw(LPaintContext& ctx, int id) {}

    LWindow* GetCoolButtonWindow() const { return pCoolButtonWindow; }

private:
    class LCocoaButtonImpl* Button(int id) const;
    LWindow* pCoolButtonWindow = nullptr;
};
