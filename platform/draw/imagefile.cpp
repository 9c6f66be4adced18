// Picture files read through gdk-pixbuf.
#include <platform/canvas.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace platform::draw {

namespace {

// The decoded picture as straight (not premultiplied) ARGB pixels; false when its size is not the
// size its header promised.
bool CopyPixbuf(GdkPixbuf* pixbuf, int width, int height, Image& out) {
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    if (!rgba) return false;
    const int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba);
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

bool SizeOk(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           static_cast<long long>(width) * height <= kMaxImagePixels;
}

}  // namespace

bool LoadImageFile(const std::string& path, Image& out) {
    int width = 0, height = 0;
    // The header alone first: a picture too large to hold is refused before it is decoded.
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || !SizeOk(width, height)) return false;
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!pixbuf) {
        if (error) g_error_free(error);
        return false;
    }
    const bool ok = CopyPixbuf(pixbuf, width, height, out);
    g_object_unref(pixbuf);
    return ok;
}

bool LoadGifBytes(const std::uint8_t* data, std::size_t size, Image& out) {
    // The logical screen's size from the header, checked before anything is decoded; the first
    // frame is drawn on a screen of that size.
    if (size < 13 || std::memcmp(data, "GIF8", 4) != 0) return false;
    const int width = data[6] | data[7] << 8, height = data[8] | data[9] << 8;
    if (!SizeOk(width, height)) return false;
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("gif", &error);
    if (!loader) {
        if (error) g_error_free(error);
        return false;
    }
    bool ok = gdk_pixbuf_loader_write(loader, data, size, &error) != FALSE;
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) != FALSE && ok;
    if (error) g_error_free(error);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    ok = pixbuf && CopyPixbuf(pixbuf, width, height, out);
    g_object_unref(loader);
    return ok;
}

}  // namespace platform::draw
