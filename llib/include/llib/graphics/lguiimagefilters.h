// Pictures of the painted interface: the hot spot of a cursor file and the greyed and pressed
// looks of button pictures, computed over straight-alpha pixel buffers.
#pragma once

#include <platform/draw.h>

#include <cstddef>
#include <cstdint>

// The hot spot of a cursor file's first picture: the file's type (bytes 2-3, little-endian) must be
// 2 and its picture count (bytes 4-5) not 0; the first directory entry holds the hot spot x and y
// after four bytes of size and colours. False when the bytes are no cursor or too short.
bool LCursorHotspotFromBytes(const std::uint8_t* data, std::size_t size, int& x, int& y);
// The same from a file, read under a shared lock (waiting up to 3 seconds for a writer); false
// when the file cannot be opened, locked or read, or is no cursor.
bool LGetCursorFileHotspot(const char* path, int& x, int& y);

// Every pixel through a colour matrix whose red, green and blue rows are all (r, g, b, 0) and
// whose alpha row is (0, 0, 0, alpha): a grey picture at the given opacity. Channels 0..1,
// rounded to the nearest byte and clamped.
platform::draw::Image LApplyGreyedTransparencyFilter(const platform::draw::Image& image, float alpha, float r, float g,
                                                     float b);
// Colour controls: saturation mixes each colour with its luminance (0.2125, 0.7154, 0.0721 of red,
// green and blue), brightness is then added and contrast scales about the middle grey:
// c' = ((lum + s (c - lum)) + brightness - 0.5) * contrast + 0.5. Alpha is kept.
platform::draw::Image LApplyColorControls(const platform::draw::Image& image, float saturation, float brightness,
                                          float contrast);
// The disabled look (grey at half opacity) and the pressed look of a button picture.
platform::draw::Image LBitmapVariationDisabled(const platform::draw::Image& image);
platform::draw::Image LBitmapVariationDown(const platform::draw::Image& image);
