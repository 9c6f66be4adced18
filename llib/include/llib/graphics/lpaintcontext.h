// The paint context and the painting surface: one paint pass with its drawing state, the brushes,
// pens and line styles, and the static drawing operations every painter uses. Coordinates are
// device pixels of the context with y pointing down.
#pragma once

#include <llib/graphics/lgeometry.h>
#include <llib/graphics/lguicolor.h>
#include <platform/canvas.h>
#include <platform/draw.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct LGuiColorAlpha : LGuiColor {
    std::uint8_t alpha = 255;
    static LGuiColorAlpha FromRGBA8(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
        LGuiColorAlpha c;
        static_cast<LGuiColor&>(c) = LGuiColor::FromRGB8(r, g, b);
        c.alpha = static_cast<std::uint8_t>(a);
        return c;
    }
};


// A 4 by 4 row-major matrix holding an affine transform: a, b in row 0, c, d in row 1, tx, ty in row 3.
template <typename T>
struct LMatrix {
    T m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

class LGuiImage;
class LGuiIcon;

// What fills a shape. Apply sets the fill colour of the canvas to the brush colour; Restore undoes
// what Apply did (nothing for the kinds here).
class LGuiBrush {
public:
    enum Kind : std::int32_t { kSolid = 0, kLinearGradient = 1, kRadialGradient = 2, kTexture = 3 };
    virtual ~LGuiBrush() = default;
    virtual void Apply(platform::draw::Canvas& canvas) const;
    virtual void Restore(platform::draw::Canvas& canvas) const {}

    // A brush of one colour; the window layer's text backgrounds read only the colour and
    // whether the alpha is above 0.
    static LGuiBrush Solid(LGuiColor c, std::uint8_t alpha = 255);

    std::int32_t kind = kSolid;
    LGuiColorAlpha color;

protected:
    LGuiBrush() = default;
};

class LGuiSolidBrush : public LGuiBrush {
public:
    explicit LGuiSolidBrush(LGuiColorAlpha c) { color = c; }
    LGuiSolidBrush(LGuiColor c, std::uint8_t alpha = 255) {
        static_cast<LGuiColor&>(color) = c;
        color.alpha = alpha;
    }
};

inline LGuiBrush LGuiBrush::Solid(LGuiColor c, std::uint8_t alpha) { return LGuiSolidBrush(c, alpha); }

class LGuiTransparentBrush : public LGuiSolidBrush {
public:
    LGuiTransparentBrush() : LGuiSolidBrush(LGuiColorAlpha::FromRGBA8(0, 0, 0, 0)) {}
};

// Stops shared by the gradient kinds: sorted by position, the last one in use at 1.0.
struct LGuiGradientStops {
    static constexpr std::size_t kMaxStops = 20;
    LGuiColorAlpha colors[kMaxStops];
    float positions[kMaxStops] = {};
    std::uint64_t count = 0;
    // Appends a stop; false (nothing added) when all 20 are in use.
    bool Add(LGuiColorAlpha c, float position);
};

class LGuiBrushGradientLinear : public LGuiBrush, public LGuiGradientStops {
public:
    LGuiBrushGradientLinear(LPointTemplate<float> s, LPointTemplate<float> e) : start(s), end(e) {
        kind = kLinearGradient;
    }
    LPointTemplate<float> start, end;
};

class LGuiBrushGradientRadial : public LGuiBrush, public LGuiGradientStops {
public:
    LGuiBrushGradientRadial(LPointTemplate<float> c, float rx, float ry) : center(c), radiusX(rx), radiusY(ry) {
        kind = kRadialGradient;
    }
    LPointTemplate<float> center;
    float unused1 = 0, unused2 = 0;
    float radiusX = 0, radiusY = 0;
};

// A picture repeated in both directions; the transform places its cell (the picture's size) on the
// canvas.
class LGuiTextureBrush : public LGuiBrush {
public:
    explicit LGuiTextureBrush(std::shared_ptr<const platform::draw::Image> picture,
                              platform::draw::Matrix patternTransform = {})
        : image(std::move(picture)), transform(patternTransform) {
        kind = kTexture;
    }
    std::shared_ptr<const platform::draw::Image> image;
    platform::draw::Matrix transform;
};

struct LGuiPen {
    bool dashed = false;
    LGuiColor color;
    std::int32_t width = 1;
};

struct LLineStyle {
    enum Cap : std::int32_t { kCapFlat = 0, kCapSquare = 1, kCapRound = 2 };
    enum Join : std::int32_t { kJoinMiter = 0, kJoinBevel = 1, kJoinRound = 2 };
    enum Dash : std::int32_t { kSolid = 0, kDash = 1, kDot = 2, kDashDot = 3, kDashDotDot = 4, kCustom = 5 };
    std::int32_t startCap = kCapFlat;
    std::int32_t endCap = kCapFlat;  // no stroke applies it
    std::int32_t dashCap = 0;        // 1: round, else flat
    std::int32_t lineJoin = kJoinMiter;
    std::int32_t dashStyle = kSolid;
    const float* customDash = nullptr;  // in multiples of the line width
    std::uint64_t customDashCount = 0;
    float miterLimit = 10;
    float dashOffset = 0;
};

// One paint pass: the canvas drawn into (not owned) and the state text and strokes read.
class LPaintContext {
public:
    explicit LPaintContext(void* cairoContext = nullptr);
    virtual ~LPaintContext() = default;
    LPaintContext(const LPaintContext&) = delete;
    LPaintContext& operator=(const LPaintContext&) = delete;

    // The paint region's size truncated (a context without a view).
    virtual void GetClientAreaDimensions(int& width, int& height) const;
    void GetPaintRegion(LRectangle& r) const;

    platform::draw::Canvas canvas;
    struct Region {
        double x = 0, y = 0, width = 0, height = 0;
    } paintRegion;
    platform::draw::Font font;
    LGuiColorAlpha textColor;
    LGuiColorAlpha outlineColor;
    float outlineWidth = 1.5f;
    bool outline = false;
    bool antiAlias = true;
    float alpha = 1.0f;
    bool exactCoordinates = false;
    std::vector<std::unique_ptr<struct LPaintSavedState>> savedStates;
    platform::draw::Font previousFont;
    platform::draw::Matrix baseTransform;
    // The backing scale of the view painted (1 off-screen): icons are drawn that many times larger.
    int backingScale = 1;
};

// A saved drawing state; the context owns and deletes what it holds.
struct LPaintSavedState {
    virtual ~LPaintSavedState() = default;
};

enum class LAlignmentX : std::int32_t { kLeft = 0, kCenter = 1, kRight = 2, kNatural = 3 };
enum class LAlignmentY : std::int32_t { kTop = 0, kCenter = 1, kBottom = 2 };
enum class LTextWrapping : std::int32_t { kNone = 0, kWrap = 1 };
enum class LTextTrimming : std::int32_t { kNone = 0, kCharacter = 1, kWord = 2, kEllipsis = 3 };

struct LDrawTextFormat {
    LAlignmentX alignX = LAlignmentX::kLeft;
    LAlignmentY alignY = LAlignmentY::kTop;
    LTextWrapping wrapping = LTextWrapping::kNone;
    LTextTrimming trimming = LTextTrimming::kNone;
    std::int32_t reserved[3] = {0, 1, 0};
};

class LGraphicsPath;

// Everything that paints. The drawing operations are static and take the context first.
class LPaintSurface {
public:
    // Bit 0 set keeps the orientation (clear flips it); bit 1 set scales both axes alike.
    enum ScaleMode : std::int32_t { kFlipEach = 0, kEach = 1, kFlipUniform = 2, kUniform = 3 };

    virtual ~LPaintSurface() = default;
    virtual int GetScrollOffsetX() const { return 0; }
    virtual int GetScrollOffsetY() const { return 0; }
    virtual void SetScale(LPaintContext& ctx, float sx, float sy, float& outX, float& outY, ScaleMode mode);
    virtual void SetScaleFromLogicalExtents(LPaintContext& ctx, int logicalWidth, int logicalHeight, float& outX,
                                            float& outY, ScaleMode mode);
    virtual void GetScale(LPaintContext& ctx, float& sx, float& sy) const;
    static void NativeTransformGet(const LPaintContext& ctx, LMatrix<float>& m);

    static void DrawLine(LPaintContext& ctx, int x1, int y1, int x2, int y2);
    static void DrawLine(LPaintContext& ctx, float x1, float y1, float x2, float y2, const LGuiBrush& brush,
                         float width, const LLineStyle* style);
    static bool MoveToPoint(LPaintContext& ctx, int x, int y);
    static void DrawLines(LPaintContext& ctx, const LPoint* points, std::size_t count);
    static void FillRect(LPaintContext& ctx, const LGuiBrush& brush, float x, float y, float width, float height);
    static void FillEllipse(LPaintContext& ctx, float x, float y, float width, float height, const LGuiBrush& brush);
    static void FillTriangle(LPaintContext& ctx, const LGuiBrush& brush, int x1, int y1, int x2, int y2, int x3,
                             int y3);
    static void DrawFrameAA(LPaintContext& ctx, LGuiColorRef colour, float x, float y, float width, float height,
                            float lineWidth);
    static void DrawFocusRect(LPaintContext& ctx, int x, int y, int width, int height);
    static void SetPen(LPaintContext& ctx, const LGuiPen& pen);
    // Sets the global alpha of the canvas and the context's copy of it.
    static void SetAlpha(LPaintContext& ctx, float alpha);

    // Paths.
    static void FillPath(LPaintContext& ctx, const LGuiBrush& brush, const LGraphicsPath& path);
    static void FillRoundedBox(LPaintContext& ctx, LGuiColorRef colour, float x, float y, float width, float height,
                               float radius, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);
    static void GetRoundedBoxPath(LGraphicsPath& path, float x, float y, float width, float height, float radius,
                                  bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);

    // Pictures. An icon at its own size in points times the backing scale; a picture scaled into
    // the rectangle (each coordinate truncated) at the alpha, which is then put back.
    static void DrawImage(LPaintContext& ctx, const LGuiIcon& icon, int x, int y);
    static void DrawImage(LPaintContext& ctx, const LGuiImage& image, float x, float y, float width, float height,
                          float alpha, int interpolationMode = 0);

    // Text.
    static void DrawText(LPaintContext& ctx, const char* text, int x, int y, int width, int height, LAlignmentX ax,
                         LAlignmentY ay, LTextWrapping wrap, LTextTrimming trim);
    static void DrawText(LPaintContext& ctx, const char* text, float x, float y, float width, float height,
                         LAlignmentX ax, LAlignmentY ay, LTextWrapping wrap, LTextTrimming trim);
    static void DrawTextVertHorzCenter(LPaintContext& ctx, const char* text, int x, int y, int width, int height);
    static void DrawText(LPaintContext& ctx, const char* text, const LBoundingBox2T<float>& box,
                         const LDrawTextFormat& format, const LGuiBrush& brush);
    static void MeasureText(const LPaintContext& ctx, float& width, float& height, const char* text,
                            const LBoundingBox2T<float>& box, const LDrawTextFormat& format);
    // The text as drawn in a box of this size with the trimming: cut where it leaves the box.
    static std::string TrimText(const platform::draw::Font& font, const std::string& text, float width, float height,
                                LTextWrapping wrap, LTextTrimming trim);

    std::int32_t width = 0, height = 0;  // pixels

protected:
    static void _DrawText(LPaintContext& ctx, const char* text, float x, float y, float width, float height,
                          LAlignmentX ax, LAlignmentY ay, LTextWrapping wrap, LTextTrimming trim, bool transparent);
};

// A fill colour of 8-bit channels read from the high bytes, as the canvas takes it (0..1).
platform::draw::Color LPaintColor(const LGuiColor& c, float alpha = 1.0f);
platform::draw::Color LPaintColor(const LGuiColorAlpha& c);
