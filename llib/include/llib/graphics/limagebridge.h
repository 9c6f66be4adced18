// The bridge between image buffers and the pictures the drawing layer paints with Cairo (and the
// system codecs exchange): a buffer becomes a picture for the painted controls, a picture becomes
// a PF_B8G8R8A8 buffer.
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <memory>

namespace platform::draw {
class Image;
}
class LProcessInterface;
typedef int LProcessResult;

class LCGImageRefReader {
public:
    // A picture of the buffer's pixels; codes without alpha, or dropAlpha, give opaque pixels.
    // Null for a buffer without memory or a valid format, and for codes other than the seven RGB
    // ones (0-6): the YUV, 4-bit and 8-bit index codes have no colours of their own to show.
    std::shared_ptr<platform::draw::Image> CreateImageRefFromImageBuffer(const LImageBuffer& buffer,
                                                                         bool dropAlpha) const;
    // Buffers are stored top row first, as pictures are: the same picture.
    std::shared_ptr<platform::draw::Image> CreateImageRefFromImageBufferCorrectOrientation(const LImageBuffer& buffer,
                                                                                           bool dropAlpha) const {
        return CreateImageRefFromImageBuffer(buffer, dropAlpha);
    }
    // The picture into `buffer` as PF_B8G8R8A8 (its alpha not premultiplied, as the picture keeps
    // it). 1 when a stop is asked (at the start and before each row); 2 for an empty picture, one
    // above 16384 pixels a side, or memory refused.
    LProcessResult GetImageBufferFromImageRef(LProcessInterface& process, LImageBuffer& buffer,
                                              const platform::draw::Image& image) const;
};
