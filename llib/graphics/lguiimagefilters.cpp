// Cursor hot spots and the greyed and pressed looks of button pictures.
#include <llib/graphics/lguiimagefilters.h>

#include <llib/core/lfile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

// Reads the hot spot out of a cursor file and makes recoloured copies of pictures. The hot spot
// comes from a fixed-size head that is read under a shared lock and then parsed as plain bytes.
// The picture filters share one per-pixel loop that unpacks channels to the range 0 to 1, lets a
// filter change them and packs them again. The disabled and pressed looks are such filters with
// fixed settings.
unsigned Le16(const std::uint8_t* p) { return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8; }

// The header (6 bytes) and the first directory entry up to the hot spot (8 bytes).
constexpr std::size_t kHotspotBytes = 14;

// Filters may leave the 0 to 1 range, so values are clamped before scaling; 0.5 becomes 127.5 and
// rounds to 128.
std::uint32_t Byte(float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// Each pixel's straight channels (0..1) through `f`, which updates them in place.
template <typename F>
platform::draw::Image MapPixels(const platform::draw::Image& image, F f) {
    platform::draw::Image out(image.Width(), image.Height());
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const std::uint32_t p = image.Pixel(x, y);
            // The order in c is red, green, blue, alpha, while the packed word has alpha in its
            // top bits.
            float c[4] = {(p >> 16 & 0xff) / 255.0f, (p >> 8 & 0xff) / 255.0f, (p & 0xff) / 255.0f, (p >> 24) / 255.0f};
            f(c);
            out.SetPixel(x, y, Byte(c[3]) << 24 | Byte(c[0]) << 16 | Byte(c[1]) << 8 | Byte(c[2]));
        }
    return out;
}

}  // namespace

bool LCursorHotspotFromBytes(const std::uint8_t* data, std::size_t size, int& x, int& y) {
    if (!data || size < kHotspotBytes) return false;
    // The type field must be 2, which marks a cursor, and there must be at least one entry. The
    // hot spot lies 4 bytes into the first entry, at offsets 10 and 12. On failure x and y keep
    // their values.
    if (Le16(data + 2) != 2 || Le16(data + 4) == 0) return false;
    x = static_cast<int>(Le16(data + 10));
    y = static_cast<int>(Le16(data + 12));
    return true;
}

bool LGetCursorFileHotspot(const char* path, int& x, int& y) {
    if (!path) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = false;
    if (flocktimed(fd, LOCK_SH, 3000) == 0) {
        std::uint8_t head[kHotspotBytes];
        std::size_t got = 0;
        // A read may return fewer bytes than asked for, so it repeats until the head is full. A
        // file that ends early leaves got too small, and the parser refuses it.
        while (got < sizeof head) {
            const ssize_t n = read(fd, head + got, sizeof head - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ok = LCursorHotspotFromBytes(head, got, x, y);
        flock(fd, LOCK_UN);
    }
    close(fd);
    return ok;
}

platform::draw::Image LApplyGreyedTransparencyFilter(const platform::draw::Image& image, float alpha, float r, float g,
                                                     float b) {
    return MapPixels(image, [&](float* c) {
        const float grey = r * c[0] + g * c[1] + b * c[2];
        c[0] = c[1] = c[2] = grey;
        c[3] *= alpha;
    });
}

platform::draw::Image LApplyColorControls(const platform::draw::Image& image, float saturation, float brightness,
                                          float contrast) {
    return MapPixels(image, [&](float* c) {
        const float lum = 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2];
        // Saturation pulls each channel towards lum, then contrast scales the distance from 0.5.
        // With the pressed settings white gives (1 - 0.35 - 0.5) * 0.25 + 0.5 = 0.5375, and black
        // 0.2875.
        for (int i = 0; i < 3; ++i) c[i] = ((lum + saturation * (c[i] - lum)) + brightness - 0.5f) * contrast + 0.5f;
    });
}

platform::draw::Image LBitmapVariationDisabled(const platform::draw::Image& image) {
    // The three weights add up to 1, so white stays white while its alpha is halved.
    return LApplyGreyedTransparencyFilter(image, 0.5f, 0.3f, 0.59f, 0.11f);
}

platform::draw::Image LBitmapVariationDown(const platform::draw::Image& image) {
    return LApplyColorControls(image, 0.25f, -0.35f, 0.25f);
}
