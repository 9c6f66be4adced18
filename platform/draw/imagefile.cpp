// Picture files read through gdk-pixbuf.
#include <platform/canvas.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform::draw {

bool LoadImageFile(const std::string& path, Image& out) {
    int width = 0, height = 0;
    // The header alone first: a picture too large to hold is refused before it is decoded.
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return false;
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        static_cast<long long>(width) * height > kMaxImagePixels)
        return false;
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!pixbuf) {
        if (error) g_error_free(error);
        return false;
    }
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    g_object_unref(pixbuf);
    if (!rgba) return false;
    const int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba);
    // The decoded size must be the size the header promised.
    if (w != width || h != height || gdk_pixbuf_get_n_channels(rgba) != 4 || gdk_pixbuf_get_bits_per_sample(rgba) != 8) {
        g_object_unref(rgba);
        return false;
    }
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    Image image(w, h);
    for (int y = 0; y < h; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            const guchar* p = row + 4 * x;
            image.SetPixel(x, y, static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[0]) << 16 |
                                     static_cast<std::uint32_t>(p[1]) << 8 | p[2]);
        }
    }
    g_object_unref(rgba);
    out = std::move(image);
    return true;
}

}  // namespace platform::draw
