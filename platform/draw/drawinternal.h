// What the drawing stand-in's sources share: the one measuring context and its lock.
#pragma once

#include <platform/draw.h>
#include <platform/drawcairo.h>

#include <pango/pangocairo.h>

#include <mutex>

namespace platform::draw {
extern std::mutex gMutex;
// The process's measuring context (72 dots per inch, unhinted metrics); hold gMutex.
PangoContext* MeasureContext();
// A new description of the font, freed by the caller.
PangoFontDescription* Describe(const Font& font);
// Gives the layout the font's description and its underline and strike-through.
void ApplyFont(PangoLayout* layout, const Font& font);
}  // namespace platform::draw
