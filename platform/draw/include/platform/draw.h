// Fonts, text measuring and painting on Cairo and Pango.
//
// Sizes are in points: one point is one pixel at a backing scale factor of 1 (text is laid out at
// 72 dots per inch with unhinted metrics, so measures do not depend on the display's resolution).
// The system font is DejaVu Sans at 13 points, the same on every machine so that layouts and
// screenshots are reproducible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::draw {

struct Font {
    std::string family;  // a fontconfig family name; empty means the system font's family
    double size = 13;    // points
    bool bold = false;
    bool italic = false;
    bool underline = false;      // a line under the text
    bool strikeThrough = false;  // a line through the text
};

// The system font at the system font size.
Font SystemFont();
double SystemFontSize();
// True when fontconfig has a face of this family (not a substitute).
bool HaveFamily(const std::string& family);

// An installed font family and the own (PostScript) names of its member fonts.
struct FontFamily {
    std::string name;
    std::vector<std::string> members;
};
// Every family fontconfig knows, by its first family name, each once, in fontconfig's order.
std::vector<FontFamily> InstalledFontFamilies();

// Width in points of `text` drawn as one line (line breaks are not honoured).
double TextWidth(const Font& font, const std::string& text);
// Height in points of one line of `text` (the font's line height when the text is empty).
double TextLineHeight(const Font& font, const std::string& text);
// Lines that `text` takes when wrapped at `widthPoints` (words first, then characters); 0 for an
// empty text.
int LineCount(const Font& font, const std::string& text, double widthPoints);
// Ascent and descent of the font, positive, in points.
double Ascent(const Font& font);
double Descent(const Font& font);

struct Color {
    double r = 0, g = 0, b = 0, a = 1;  // 0..1
};

// A picture in memory: width × height pixels, each 0xAARRGGBB with straight (not premultiplied)
// alpha, rows top to bottom.
class Image {
public:
    Image() = default;
    Image(int width, int height, std::uint32_t fill = 0);
    int Width() const { return width_; }
    int Height() const { return height_; }
    std::uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, std::uint32_t argb);  // outside the picture: nothing
    void Fill(const Color& color);

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
    friend class Context;
};

// A painting surface for one paint call; it does not own the Cairo context it wraps.
class Context {
public:
    explicit Context(void* cairoContext) : cr_(cairoContext) {}
    void FillRect(double x, double y, double w, double h, const Color& color);
    void StrokeRect(double x, double y, double w, double h, double lineWidth, const Color& color);
    // Text with its top-left corner at (x, y).
    void DrawText(double x, double y, const Font& font, const std::string& text, const Color& color);
    // Painting between BeginLayer and EndLayer is composed first and then laid over what was there
    // with the given opacity (0..1) as one picture.
    // The picture scaled into the rectangle, laid over what is there with the opacity (0..1).
    void DrawImage(const Image& image, double x, double y, double w, double h, double alpha);
    void BeginLayer();
    void EndLayer(double alpha);
    void* Native() const { return cr_; }

private:
    void* cr_;
};

}  // namespace platform::draw
