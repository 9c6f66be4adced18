// A painted panel that looks like a small LCD (a vertical gradient in a thin frame), and the time
// display drawn on one: a time text centred in a large bold font. Main thread only.
#pragma once

#include <llib/graphics/lpaintcontext.h>
#include <llib/ui/window/lguicolor.h>
#include <llib/ui/theme/lpaintcontrol.h>

// The dark panel's colours.
const LGuiColor& LLCDDisplayBackgroundColorTop();
const LGuiColor& LLCDDisplayBackgroundColorBottom();
const LGuiColor& LLCDDisplayColorFrame();

class LLCDDisplay : public LPaintControlPrePaint {
public:
    // Colours by the dark theme at construction; owners may overwrite them.
    LLCDDisplay();
    ~LLCDDisplay() override;
    // The panel over the whole control: the gradient and a one-pixel frame.
    void DrawLCDScreen(LPaintContext& ctx);

    LGuiColor topColour;
    LGuiColor bottomColour;
    LGuiSolidBrush frameBrush;
    bool darkTheme = false;
};

class LSndTimeDisplay : public LLCDDisplay {
public:
    LSndTimeDisplay();
    // Panel and text.
    void Prepaint(LPaintContext& ctx) override;
    // Where the text goes for a text of w by h pixels: centred, integer halves (negative when the
    // control is narrower than the text).
    void TextOrigin(int w, int h, int& x, int& y) const {
        x = (width - w) / 2;
        y = (height - h) / 2;
    }

    char text[260];        // the time shown; the owner writes it and calls Update()
    char secondText[260];  // an optional total, shown after the time as " / %s"
};
