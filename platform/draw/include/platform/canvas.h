// Vector drawing on Cairo: paths, strokes, fills, clips, gradients, tiled pictures, transforms and
// a global opacity, plus off-screen pixel surfaces and laid-out text with per-character boxes.
#pragma once

#include <platform/draw.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::draw {

// An affine transform: x' = xx * x + xy * y + x0, y' = yx * x + yy * y + y0.
struct Matrix {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

struct GradientStop {
    double offset = 0;
    double r = 0, g = 0, b = 0, a = 1;
};

enum class FillRule { kEvenOdd, kWinding };
enum class LineCap { kButt, kRound, kSquare };
enum class LineJoin { kMiter, kRound, kBevel };

// One drawing pass over a Cairo context (not owned). Save and Restore keep the global opacity with
// the rest of the drawing state.
class Canvas {
public:
    explicit Canvas(void* cairoContext) : cr_(cairoContext) {}
    void* Native() const { return cr_; }

    void Save();
    void Restore();

    void NewPath();
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void ClosePath();
    void Rectangle(double x, double y, double w, double h);
    // The ellipse touching the four sides of the rectangle, as a closed sub-path.
    void Ellipse(double x, double y, double w, double h);

    void SetColor(double r, double g, double b, double a);
    void SetLineWidth(double width);
    void SetDash(const std::vector<double>& lengths, double offset);
    void SetLineCap(LineCap cap);
    void SetLineJoin(LineJoin join);
    void SetMiterLimit(double limit);
    void SetAntialias(bool on);
    bool Antialias() const;
    // Every later drawing is laid over what is there at this opacity (0..1).
    void SetGlobalAlpha(double alpha);
    double GlobalAlpha() const { return alpha_; }

    // Fill and stroke consume the path.
    void Fill(FillRule rule);
    void Stroke();
    // Intersects the clip with the path and consumes it.
    void Clip(FillRule rule);

    // Paints the whole clip with a gradient, padded at both ends; stops sorted by offset.
    void PaintLinear(double x0, double y0, double x1, double y1, const std::vector<GradientStop>& stops);
    // Between the circle (x0, y0, r0) at offset 0 and (x1, y1, r1) at offset 1.
    void PaintRadial(double x0, double y0, double r0, double x1, double y1, double r1,
                     const std::vector<GradientStop>& stops);
    // Makes the picture, repeated in both directions, the source of the next fill; `patternToUser`
    // places the picture's cell (0, 0, width, height) in user space.
    void SetTextureSource(const Image& image, const Matrix& patternToUser);

    Matrix GetMatrix() const;
    void SetMatrix(const Matrix& m);
    void Transform(const Matrix& m);
    void Translate(double x, double y);
    void Scale(double sx, double sy);

    // Lays a painted part over what is there at the global opacity.
    void BeginAlpha();
    void EndAlpha();

private:
    void Draw(bool fill);

    void* cr_;
    double alpha_ = 1;
    std::vector<double> savedAlpha_;
};

Matrix Multiply(const Matrix& first, const Matrix& then);  // applies `first`, then `then`
bool Invert(Matrix& m);  // false (m unchanged) when singular

// An off-screen picture to draw into: premultiplied 32-bit pixels, cleared to transparent.
class Surface {
public:
    Surface(int width, int height);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    int Width() const { return width_; }
    int Height() const { return height_; }
    // A Cairo context drawing into the surface, owned by it.
    void* Cairo() const { return cr_; }
    // 0xAARRGGBB with straight alpha; 0 outside. Flushes what was drawn first.
    std::uint32_t Pixel(int x, int y) const;
    Image ToImage() const;
    bool WritePng(const std::string& path) const;

private:
    int width_, height_;
    void* surface_ = nullptr;
    void* cr_ = nullptr;
};

// Reads a picture file (PNG, JPEG, TIFF and whatever else the system's picture loaders read).
// Pictures wider or taller than kMaxImageSide, or of more than kMaxImagePixels, are refused before
// they are decoded. False (the image unchanged) when the file cannot be read.
constexpr int kMaxImageSide = 16384;
constexpr long long kMaxImagePixels = 1LL << 26;
bool LoadImageFile(const std::string& path, Image& out);
// Decodes the first picture of a GIF file held in memory (through gdk-pixbuf); false for anything
// else or a picture beyond the size limits.
bool LoadGifBytes(const std::uint8_t* data, std::size_t size, Image& out);

// One character of laid-out text: its byte offset in the UTF-8 text and its box in points.
struct CharBox {
    std::size_t byte = 0;
    std::uint32_t codePoint = 0;
    bool letter = false;
    double x = 0, y = 0, width = 0, height = 0;
};

enum class TextAlign { kLeft, kCenter, kRight };

// A paragraph laid out in one font; measures agree with TextWidth and the other measures of draw.h.
class TextLayout {
public:
    TextLayout(const Font& font, const std::string& text);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;
    // Lines break at `width` points (words first, or characters only with `charsOnly`); a
    // negative width lays each paragraph out as one line.
    void SetWrap(double width, bool charsOnly);
    void SetAlign(TextAlign align);  // within the wrap width
    void SetText(const std::string& text);
    double Width() const;   // logical extents in points
    double Height() const;
    int LineCount() const;
    std::vector<CharBox> Chars() const;
    // Draws with the top-left of the layout at (x, y): filled, and stroked around the glyphs
    // when `outlineWidth` is above 0.
    void Draw(Canvas& canvas, double x, double y, const Color& fill, const Color& outline,
              double outlineWidth) const;

private:
    void* layout_;
};

}  // namespace platform::draw
