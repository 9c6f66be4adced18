// Fonts of the painting layer and the system font's character unit.
#pragma once

#include <platform/draw.h>

namespace platform::ui {
class View;
}

// A font: a platform font description, the system-font flag and the underline and strike-through
// flags. Sizes of the library's fonts are in library font units: points × LMacFontSizeGetRatio().
class LGuiFont {
public:
    // Replaces the font: with a face name other than empty or ".AppleSystemUIFont", that family at
    // `points` with the bold and italic traits (system-font flag off); otherwise the system font,
    // bold and italic as asked (system-font flag on).
    void CocoaFontCreate(const char* faceName, float points, bool bold, bool italic, int weight);
    bool IsValid() const { return valid; }

    platform::draw::Font font;
    bool valid = false;
    bool systemFont = false;
    bool underline = false;
    bool strikeThrough = false;

    // See the window layer's font operations.
    void CreateFromControl(platform::ui::View* view, float scale, const char* faceName, int bold, int italic,
                           int underline, int strikeThrough);
    void CreateFromDialog(platform::ui::View* view, float scale, const char* faceName, int bold, int italic,
                          int underline, int strikeThrough);
    // The dialog font of a view's window at pixel size: the system font (bold or regular) of size
    // system font size × the view's backing scale factor + sizeDelta library font units.
    void CreateFromDialog(platform::ui::View* view, int sizeDelta, bool bold, bool underline);
};

// A style request of font creation: as the base font has it, on, or off.
using LFontStyleValue = int;
inline constexpr LFontStyleValue kLFontStyleAsBase = 0;
inline constexpr LFontStyleValue kLFontStyleOff = 1;
inline constexpr LFontStyleValue kLFontStyleOn = 2;

// The average character width and the height of the system font, in points: the width of
// "A..Za..z0..9" divided by 62, and that string's line height.
void LMacCharacterSize(float& width, float& height);
// Library font units per point: the system character height over the system font size; computed once.
float LMacFontSizeGetRatio();
