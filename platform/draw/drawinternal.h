// What the drawing stand-in's sources share: the one measuring context and its lock.
#pragma once

#include <platform/draw.h>

#include <pango/pangocairo.h>

#include <mutex>

namespace platform::draw {
extern std::mutex gMutex;
// The process's measuring context (72 dots per inch, unhinted metrics); hold gMutex.
PangoContext* MeasureContext();
// A new description of the font, freed by the caller.
PangoFontDescription* Describe(const Font& font);
// A Cairo picture of the image's pixels (premultiplied, native-endian words); check its status,
// and destroy it.
cairo_surface_t* SurfaceOf(const Image& image);
}  // namespace platform::draw
