// Vector drawing, off-screen surfaces and laid-out text on Cairo and Pango.
#include <platform/canvas.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "drawinternal.h"

namespace platform::draw {
namespace {

// Draws through a Cairo context held as an untyped pointer, renders into ARGB32 surfaces and lays
// out text with Pango. Path calls build the context's current path, which Fill, Stroke and Clip
// then use up. Colour, line settings and matrix live in the context, while the global alpha is
// kept beside it and applied when something is painted. Pixels are converted between the straight
// alpha of Image and the premultiplied alpha Cairo stores. The TextLayout methods here hold gMutex
// while they use Pango.
cairo_t* C(void* p) { return static_cast<cairo_t*>(p); }

// Cairo takes the terms in the order xx, yx, xy, yy, x0, y0, and FromCairo lists them the same
// way. Swapping yx and xy would turn rotations the other way.
cairo_matrix_t ToCairo(const Matrix& m) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    return c;
}

Matrix FromCairo(const cairo_matrix_t& c) { return Matrix{c.xx, c.yx, c.xy, c.yy, c.x0, c.y0}; }

// Padding carries the first and last colours on beyond the ends of the gradient, so a paint covers
// the whole clip area and not just the stretch between the stops.
void AddStops(cairo_pattern_t* pattern, const std::vector<GradientStop>& stops) {
    for (const GradientStop& s : stops) cairo_pattern_add_color_stop_rgba(pattern, s.offset, s.r, s.g, s.b, s.a);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
}

}  // namespace

// Copies the image into a new surface that the caller must destroy. When Cairo cannot make one,
// the surface returned is in an error state, not null.
cairo_surface_t* SurfaceOf(const Image& image) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.Width(), image.Height());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < image.Height(); ++row) {
        // Rows are found by the stride, which Cairo chooses and which may be more than four bytes
        // per pixel; the cast widens the offset before the multiplication.
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
        for (int col = 0; col < image.Width(); ++col) {
            const std::uint32_t p = image.Pixel(col, row);
            const std::uint32_t a = p >> 24;
            // Cairo wants each colour already multiplied by alpha. The pixel 0x80C86432 has alpha
            // 128, so 200, 100 and 50 become 100, 50 and 25, giving 0x80643219.
            auto pre = [a](std::uint32_t v) { return (v * a + 127) / 255; };
            out[col] = a << 24 | pre((p >> 16) & 0xff) << 16 | pre((p >> 8) & 0xff) << 8 | pre(p & 0xff);
        }
    }
    // Pixels written behind Cairo's back must be announced, or it may go on using a cached copy.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The result applies `first` and after it `then`. Scaling by 2 and then moving by 10 takes 3 to
// 16; the other order gives 26.
Matrix Multiply(const Matrix& first, const Matrix& then) {
    cairo_matrix_t a = ToCairo(first), b = ToCairo(then), r;
    cairo_matrix_multiply(&r, &a, &b);
    return FromCairo(r);
}

// A matrix that flattens the plane has no inverse; m is then left as it was.
bool Invert(Matrix& m) {
    cairo_matrix_t c = ToCairo(m);
    if (cairo_matrix_invert(&c) != CAIRO_STATUS_SUCCESS) return false;
    m = FromCairo(c);
    return true;
}

// Cairo's saved state knows nothing of the global alpha, so it goes on a stack of its own that
// moves in step with Cairo's.
void Canvas::Save() {
    cairo_save(C(cr_));
    savedAlpha_.push_back(alpha_);
}

void Canvas::Restore() {
    cairo_restore(C(cr_));
    // Keeps back() from being called on an empty stack; the alpha then stays as it is.
    if (!savedAlpha_.empty()) {
        alpha_ = savedAlpha_.back();
        savedAlpha_.pop_back();
    }
}

void Canvas::NewPath() { cairo_new_path(C(cr_)); }
void Canvas::MoveTo(double x, double y) { cairo_move_to(C(cr_), x, y); }
void Canvas::LineTo(double x, double y) { cairo_line_to(C(cr_), x, y); }
void Canvas::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    cairo_curve_to(C(cr_), x1, y1, x2, y2, x3, y3);
}
void Canvas::ClosePath() { cairo_close_path(C(cr_)); }
void Canvas::Rectangle(double x, double y, double w, double h) { cairo_rectangle(C(cr_), x, y, w, h); }

// Adds a unit circle seen through a temporary matrix. For x 10, y 20, w 40, h 20 the centre is
// (30, 30) and the scale 20 by 10. A zero side returns early because a scale of 0 cannot be
// inverted and would put the context into an error state.
void Canvas::Ellipse(double x, double y, double w, double h) {
    if (w == 0 || h == 0) return;
    cairo_t* cr = C(cr_);
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    // Without a new sub-path the arc would be joined to the current point by a line.
    cairo_new_sub_path(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    // The points are already fixed in the path, so restoring the matrix leaves the shape alone and
    // keeps a later stroke from being stretched with it.
    cairo_set_matrix(cr, &saved);
}

void Canvas::SetColor(double r, double g, double b, double a) { cairo_set_source_rgba(C(cr_), r, g, b, a); }
void Canvas::SetLineWidth(double width) { cairo_set_line_width(C(cr_), width); }

void Canvas::SetDash(const std::vector<double>& lengths, double offset) {
    // Cairo refuses a pattern whose lengths are all 0; such a pattern draws nothing but round or
    // square caps, which a zero-length solid pattern cannot show either, so it becomes solid.
    bool any = std::any_of(lengths.begin(), lengths.end(), [](double v) { return v > 0; });
    // An empty list comes here too and gives a solid line.
    if (!any) {
        cairo_set_dash(C(cr_), nullptr, 0, 0);
        return;
    }
    // A dash of length 0 is a dot drawn by its caps alone, but Cairo leaves such dashes out in
    // some patterns (a dot after a dash); a dash of 1/1024 of a unit, taken from the gap that
    // follows, draws the same dot every time.
    std::vector<double> dashes = lengths;
    // Even positions are dashes and odd ones gaps, so an odd count is doubled to make the pairs
    // below come out right: {3, 1, 2} becomes {3, 1, 2, 3, 1, 2}, which is how Cairo repeats it
    // anyway.
    if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), lengths.begin(), lengths.end());
    constexpr double kDot = 1.0 / 1024;
    for (std::size_t i = 0; i + 1 < dashes.size(); i += 2) {
        // {0, 4} becomes {1/1024, 4 - 1/1024}. The sum is unchanged, so the dash offset keeps its
        // meaning; a gap too short to give up the length leaves the pair alone.
        if (dashes[i] == 0 && dashes[i + 1] >= kDot) {
            dashes[i] = kDot;
            dashes[i + 1] -= kDot;
        }
    }
    cairo_set_dash(C(cr_), dashes.data(), static_cast<int>(dashes.size()), offset);
}

void Canvas::SetLineCap(LineCap cap) {
    cairo_set_line_cap(C(cr_), cap == LineCap::kRound    ? CAIRO_LINE_CAP_ROUND
                               : cap == LineCap::kSquare ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
}

void Canvas::SetLineJoin(LineJoin join) {
    cairo_set_line_join(C(cr_), join == LineJoin::kRound   ? CAIRO_LINE_JOIN_ROUND
                                : join == LineJoin::kBevel ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_MITER);
}

void Canvas::SetMiterLimit(double limit) { cairo_set_miter_limit(C(cr_), limit); }

void Canvas::SetAntialias(bool on) {
    cairo_set_antialias(C(cr_), on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

bool Canvas::Antialias() const { return cairo_get_antialias(C(cr_)) != CAIRO_ANTIALIAS_NONE; }

// The range 0 to 1 lets the drawing code take a value of 1 as opaque and skip the group.
void Canvas::SetGlobalAlpha(double alpha) { alpha_ = std::clamp(alpha, 0.0, 1.0); }

// Starts a group for drawing that does not apply the global alpha itself, such as
// TextLayout::Draw. Fill, Stroke and the gradient paints do apply it, so at 0.5 they would come
// out at 0.25 inside the group.
void Canvas::BeginAlpha() {
    if (alpha_ < 1) cairo_push_group(C(cr_));
}

// Tests the alpha again to know whether a group is open, so it must be the same as at BeginAlpha;
// otherwise a group is left open or one is popped that was never pushed.
void Canvas::EndAlpha() {
    if (alpha_ < 1) {
        cairo_pop_group_to_source(C(cr_));
        cairo_paint_with_alpha(C(cr_), alpha_);
    }
}

// Fills or strokes the path: at once when opaque, else into a group laid over at the global alpha,
// so that where the path covers itself it is no darker.
void Canvas::Draw(bool fill) {
    cairo_t* cr = C(cr_);
    // Both functions clear the current path when done, so either branch leaves it empty.
    auto draw = fill ? cairo_fill : cairo_stroke;
    if (alpha_ >= 1) {
        draw(cr);
        return;
    }
    // The copy is in user coordinates and the group starts with the same matrix, so the path lands
    // in the same place when appended there.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_push_group(cr);
    cairo_append_path(cr, path);
    draw(cr);
    cairo_path_destroy(path);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha_);
}

void Canvas::Fill(FillRule rule) {
    cairo_set_fill_rule(C(cr_), rule == FillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    Draw(true);
}

void Canvas::Stroke() { Draw(false); }

// Clipping can only shrink the drawable area, since each clip is intersected with the one before;
// Save and Restore bring the larger area back. The path is used up.
void Canvas::Clip(FillRule rule) {
    cairo_set_fill_rule(C(cr_), rule == FillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(C(cr_));
}

// Paints the whole clip area, not the current path, so a shape is filled by clipping to it first.
// A single paint cannot overlap itself, so the alpha goes straight into it without a group.
void Canvas::PaintLinear(double x0, double y0, double x1, double y1, const std::vector<GradientStop>& stops) {
    if (stops.empty()) return;
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    AddStops(p, stops);
    cairo_set_source(C(cr_), p);
    cairo_paint_with_alpha(C(cr_), alpha_);
    // The context holds its own reference to the pattern, so this gives up just the local one.
    cairo_pattern_destroy(p);
}

// The colours run from the first circle to the second; clip, alpha and empty stops are treated as
// in PaintLinear.
void Canvas::PaintRadial(double x0, double y0, double r0, double x1, double y1, double r1,
                         const std::vector<GradientStop>& stops) {
    if (stops.empty()) return;
    cairo_pattern_t* p = cairo_pattern_create_radial(x0, y0, r0, x1, y1, r1);
    AddStops(p, stops);
    cairo_set_source(C(cr_), p);
    cairo_paint_with_alpha(C(cr_), alpha_);
    cairo_pattern_destroy(p);
}

// Makes the image, repeated in both directions, the source for later fills and strokes. The pixels
// are converted again on each call.
void Canvas::SetTextureSource(const Image& image, const Matrix& patternToUser) {
    cairo_t* cr = C(cr_);
    if (image.Width() <= 0 || image.Height() <= 0) {
        // An empty image has nothing to repeat, so a transparent source takes its place and later
        // drawing adds nothing.
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        return;
    }
    cairo_surface_t* surface = SurfaceOf(image);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
    // The pattern keeps the surface alive from here on.
    cairo_surface_destroy(surface);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    Matrix m = patternToUser;
    // Cairo's pattern matrix runs from user space to the pattern, the reverse of the argument.
    // With a scale of 2 passed in, user x 10 reads image column 5. Without an inverse the pattern
    // keeps its identity matrix.
    if (Invert(m)) {
        cairo_matrix_t c = ToCairo(m);
        cairo_pattern_set_matrix(p, &c);
    }
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

Matrix Canvas::GetMatrix() const {
    cairo_matrix_t c;
    cairo_get_matrix(C(cr_), &c);
    return FromCairo(c);
}

void Canvas::SetMatrix(const Matrix& m) {
    cairo_matrix_t c = ToCairo(m);
    cairo_set_matrix(C(cr_), &c);
}

// The new matrix acts on coordinates before the current one. After Translate(10, 0), a scale of 2
// takes x 3 to 16, where SetMatrix with that scale would discard the move and give 6.
void Canvas::Transform(const Matrix& m) {
    cairo_matrix_t c = ToCairo(m);
    cairo_transform(C(cr_), &c);
}

void Canvas::Translate(double x, double y) { cairo_translate(C(cr_), x, y); }
void Canvas::Scale(double sx, double sy) { cairo_scale(C(cr_), sx, sy); }

// Negative sizes become 0, and a new surface starts fully transparent. Cairo reports a failure
// through the object's status instead of a null pointer, which is why Pixel checks it.
Surface::Surface(int width, int height) : width_(std::max(0, width)), height_(std::max(0, height)) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    surface_ = s;
    cr_ = cairo_create(s);
}

Surface::~Surface() {
    // The context holds a reference to the surface, so it is let go first, then the one held here.
    cairo_destroy(C(cr_));
    cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
}

// Gives the pixel with straight alpha, or 0 outside the surface. Flushing first makes pending
// drawing show up in the bytes.
std::uint32_t Surface::Pixel(int x, int y) const {
    auto* s = static_cast<cairo_surface_t*>(surface_);
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return 0;
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const std::uint32_t p =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x];
    const std::uint32_t a = p >> 24;
    // A fully transparent pixel has no colour to recover, and the division below needs a nonzero
    // alpha.
    if (a == 0) return 0;
    // Undoes the premultiplication, rounded to nearest. At alpha 128 a stored 100 gives 199, so a
    // 200 that went through SurfaceOf comes back one lower; the cap covers colours stored above
    // their alpha.
    auto un = [a](std::uint32_t v) { return std::min<std::uint32_t>(255, (v * 255 + a / 2) / a); };
    return a << 24 | un((p >> 16) & 0xff) << 16 | un((p >> 8) & 0xff) << 8 | un(p & 0xff);
}

Image Surface::ToImage() const {
    Image image(width_, height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) image.SetPixel(x, y, Pixel(x, y));
    return image;
}

bool Surface::WritePng(const std::string& path) const {
    return cairo_surface_write_to_png(static_cast<cairo_surface_t*>(surface_), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// The text must be UTF-8, and its length is passed in bytes, not characters.
TextLayout::TextLayout(const Font& font, const std::string& text) {
    std::lock_guard<std::mutex> lock(gMutex);
    PangoLayout* layout = pango_layout_new(MeasureContext());
    ApplyFont(layout, font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    layout_ = layout;
}

TextLayout::~TextLayout() {
    std::lock_guard<std::mutex> lock(gMutex);
    g_object_unref(static_cast<PangoLayout*>(layout_));
}

void TextLayout::SetWrap(double width, bool charsOnly) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto* layout = static_cast<PangoLayout*>(layout_);
    pango_layout_set_wrap(layout, charsOnly ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    // Pango counts in units of 1/1024, so a width of 100 becomes 102400. A negative width turns
    // wrapping off; widths near 0 are raised to one unit.
    pango_layout_set_width(layout, width < 0 ? -1 : std::max(1, static_cast<int>(width * PANGO_SCALE)));
}

void TextLayout::SetAlign(TextAlign align) {
    std::lock_guard<std::mutex> lock(gMutex);
    pango_layout_set_alignment(static_cast<PangoLayout*>(layout_), align == TextAlign::kCenter ? PANGO_ALIGN_CENTER
                                                                  : align == TextAlign::kRight ? PANGO_ALIGN_RIGHT
                                                                                               : PANGO_ALIGN_LEFT);
}

void TextLayout::SetText(const std::string& text) {
    std::lock_guard<std::mutex> lock(gMutex);
    pango_layout_set_text(static_cast<PangoLayout*>(layout_), text.c_str(), static_cast<int>(text.size()));
}

// Measures the logical box, which includes the spacing around glyphs, not just the inked area.
double TextLayout::Width() const {
    std::lock_guard<std::mutex> lock(gMutex);
    PangoRectangle logical;
    pango_layout_get_extents(static_cast<PangoLayout*>(layout_), nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

double TextLayout::Height() const {
    std::lock_guard<std::mutex> lock(gMutex);
    PangoRectangle logical;
    pango_layout_get_extents(static_cast<PangoLayout*>(layout_), nullptr, &logical);
    return static_cast<double>(logical.height) / PANGO_SCALE;
}

// Counts lines after wrapping, so the result can change with SetWrap as well as with the text.
int TextLayout::LineCount() const {
    std::lock_guard<std::mutex> lock(gMutex);
    return pango_layout_get_line_count(static_cast<PangoLayout*>(layout_));
}

// Gives one box per code point, in text order and relative to the layout's top left corner. Pango
// looks positions up by byte index, so the walk keeps byte offsets while stepping over whole UTF-8
// sequences.
std::vector<CharBox> TextLayout::Chars() const {
    std::lock_guard<std::mutex> lock(gMutex);
    auto* layout = static_cast<PangoLayout*>(layout_);
    const char* text = pango_layout_get_text(layout);
    std::vector<CharBox> boxes;
    for (const char* p = text; *p; p = g_utf8_next_char(p)) {
        CharBox box;
        box.byte = static_cast<std::size_t>(p - text);
        box.codePoint = g_utf8_get_char(p);
        box.letter = g_unichar_isalpha(box.codePoint);
        PangoRectangle pos;
        pango_layout_index_to_pos(layout, static_cast<int>(box.byte), &pos);
        // A right-to-left run reports a negative width from its right edge.
        double x = static_cast<double>(pos.x) / PANGO_SCALE, w = static_cast<double>(pos.width) / PANGO_SCALE;
        // A position of 50 with width -8 becomes 42 with width 8, so x is the left edge in both
        // directions.
        if (w < 0) {
            x += w;
            w = -w;
        }
        box.x = x;
        box.width = w;
        box.y = static_cast<double>(pos.y) / PANGO_SCALE;
        box.height = static_cast<double>(pos.height) / PANGO_SCALE;
        boxes.push_back(box);
    }
    return boxes;
}

// Puts the layout's top left corner at (x, y). The canvas's global alpha is not applied here.
void TextLayout::Draw(Canvas& canvas, double x, double y, const Color& fill, const Color& outline,
                      double outlineWidth) const {
    std::lock_guard<std::mutex> lock(gMutex);
    cairo_t* cr = C(canvas.Native());
    auto* layout = static_cast<PangoLayout*>(layout_);
    cairo_save(cr);
    cairo_move_to(cr, x, y);
    cairo_set_source_rgba(cr, fill.r, fill.g, fill.b, fill.a);
    pango_cairo_show_layout(cr, layout);
    // The outline is stroked over the fill and centred on the glyph edges: a width of 2 covers 1
    // unit inside and 1 outside.
    if (outlineWidth > 0) {
        cairo_move_to(cr, x, y);
        pango_cairo_layout_path(cr, layout);
        cairo_set_source_rgba(cr, outline.r, outline.g, outline.b, outline.a);
        cairo_set_line_width(cr, outlineWidth);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace platform::draw
