// Pictures of the drawing stand-in handed to other stand-ins that draw with Cairo themselves (the
// window stand-in's toolkit pictures).
#pragma once

#include <platform/draw.h>

#include <cairo.h>

namespace platform::draw {
// A Cairo picture of the image's pixels (premultiplied, native-endian words); check its status,
// and destroy it.
cairo_surface_t* SurfaceOf(const Image& image);
}  // namespace platform::draw
