// Fonts, measuring and painting on Cairo and Pango.
#include <platform/draw.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>

#include "drawinternal.h"

namespace platform::draw {
namespace {
// Measures text and paints rectangles, text and pictures. The measures hold gMutex while they
// build a short-lived layout or metrics object on the one shared context, then divide Pango units
// by PANGO_SCALE to get points. Painting goes through the cairo_t behind a Context and takes no
// lock, since DrawText lays out on a Pango context made from that cairo_t. Both paths set fonts
// through ApplyFont, so a font is described alike whether measured or drawn.
constexpr const char* kSystemFamily = "DejaVu Sans";
constexpr double kSystemSize = 13;
}  // namespace

// One measuring context for the process, guarded: Pango contexts are not thread-safe.
std::mutex gMutex;

// Built on the first call and kept for the life of the process. It does not lock: callers already
// hold gMutex, which is not recursive.
PangoContext* MeasureContext() {
    static PangoContext* context = [] {
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* c = pango_font_map_create_context(map);
        // The context keeps its own reference to the font map.
        g_object_unref(map);
        pango_cairo_context_set_resolution(c, 72);
        // Fractional advances: a measure is the text's true width, not a sum of rounded glyphs.
        pango_context_set_round_glyph_positions(c, FALSE);
        cairo_font_options_t* options = cairo_font_options_create();
        // Hinted metrics would round advances and heights to whole pixels, and measures would no
        // longer scale evenly with the font size.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        return c;
    }();
    return context;
}

PangoFontDescription* Describe(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.family.empty() ? kSystemFamily : font.family.c_str());
    // An absolute size is not scaled by the context's resolution: size 13 becomes 13 * 1024 =
    // 13312 Pango units.
    pango_font_description_set_absolute_size(d, font.size * PANGO_SCALE);
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

void ApplyFont(PangoLayout* layout, const Font& font) {
    PangoFontDescription* d = Describe(font);
    // The layout copies the description, so it can be freed at once.
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    if (!font.underline && !font.strikeThrough) return;
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes ownership of the attribute. A new attribute spans the whole text, whatever
    // its length, so ApplyFont may run before the text is set.
    if (font.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.strikeThrough) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
}

namespace {
// The caller owns the layout and releases it with g_object_unref.
PangoLayout* Layout(PangoContext* context, const Font& font, const std::string& text) {
    PangoLayout* layout = pango_layout_new(context);
    ApplyFont(layout, font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    return layout;
}

}  // namespace

Font SystemFont() { return Font{kSystemFamily, kSystemSize, false, false}; }
double SystemFontSize() { return kSystemSize; }

// Ignores case for ASCII letters only.
bool HaveFamily(const std::string& family) {
    std::lock_guard<std::mutex> lock(gMutex);
    PangoFontFamily** families = nullptr;
    int n = 0;
    pango_context_list_families(MeasureContext(), &families, &n);
    bool found = false;
    for (int i = 0; i < n && !found; ++i)
        found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), family.c_str()) == 0;
    // Only the array is ours; the families in it belong to Pango.
    g_free(families);
    return found;
}

double TextWidth(const Font& font, const std::string& text) {
    std::lock_guard<std::mutex> lock(gMutex);
    PangoLayout* layout = Layout(MeasureContext(), font, text);
    // Keeps line breaks in the text from starting new lines, so the width is that of one line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoRectangle logical;
    // The logical box counts advances, spaces included, rather than the inked area.
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

// Takes the text because characters drawn from a fallback font can make the line taller than the
// font alone would.
double TextLineHeight(const Font& font, const std::string& text) {
    std::lock_guard<std::mutex> lock(gMutex);
    PangoLayout* layout = Layout(MeasureContext(), font, text);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<double>(logical.height) / PANGO_SCALE;
}

int LineCount(const Font& font, const std::string& text, double widthPoints) {
    // Pango counts one line even in an empty layout; here empty text has none.
    if (text.empty()) return 0;
    std::lock_guard<std::mutex> lock(gMutex);
    PangoLayout* layout = Layout(MeasureContext(), font, text);
    // Breaks between words, and inside a word only when it is too wide for a line.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // A negative width would turn wrapping off in Pango, so zero and below become the narrowest
    // width, one Pango unit.
    pango_layout_set_width(layout, widthPoints > 0 ? static_cast<int>(widthPoints * PANGO_SCALE) : 1);
    int lines = pango_layout_get_line_count(layout);
    g_object_unref(layout);
    return lines;
}

// The caller holds gMutex and unrefs the result.
static PangoFontMetrics* Metrics(const Font& font) {
    PangoFontDescription* d = Describe(font);
    PangoFontMetrics* m = pango_context_get_metrics(MeasureContext(), d, nullptr);
    pango_font_description_free(d);
    return m;
}

double Ascent(const Font& font) {
    std::lock_guard<std::mutex> lock(gMutex);
    PangoFontMetrics* m = Metrics(font);
    double v = std::fabs(static_cast<double>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE);
    pango_font_metrics_unref(m);
    return v;
}

double Descent(const Font& font) {
    std::lock_guard<std::mutex> lock(gMutex);
    PangoFontMetrics* m = Metrics(font);
    double v = std::fabs(static_cast<double>(pango_font_metrics_get_descent(m)) / PANGO_SCALE);
    pango_font_metrics_unref(m);
    return v;
}

// Cairo's save does not cover the current path, so a path left pending by the caller would be
// filled too.
void Context::FillRect(double x, double y, double w, double h, const Color& c) {
    auto* cr = static_cast<cairo_t*>(cr_);
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Context::StrokeRect(double x, double y, double w, double h, double lineWidth, const Color& c) {
    auto* cr = static_cast<cairo_t*>(cr_);
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_set_line_width(cr, lineWidth);
    // Cairo centres a stroke on its path, so the path is inset by half the line width to keep the
    // ink inside the rectangle. With x 10, w 100 and line width 2 it runs from 11 to 109, and the
    // ink covers 10 to 110.
    cairo_rectangle(cr, x + lineWidth / 2, y + lineWidth / 2, w - lineWidth, h - lineWidth);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The point (x, y) is the top-left of the layout, not the baseline.
void Context::DrawText(double x, double y, const Font& font, const std::string& text, const Color& c) {
    auto* cr = static_cast<cairo_t*>(cr_);
    cairo_save(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoContext* pc = pango_layout_get_context(layout);
    pango_cairo_context_set_resolution(pc, 72);
    // The layout must be told that its context was altered after it was created.
    pango_layout_context_changed(layout);
    ApplyFont(layout, font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

// Negative sizes become 0, giving an empty picture. The pixel count is worked out from width_ and
// height_, so they must be declared before pixels_.
Image::Image(int width, int height, std::uint32_t fill)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

std::uint32_t Image::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    // Rows lie one after another: in a picture 10 wide, (3, 2) is at 2 * 10 + 3 = 23.
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void Image::SetPixel(int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = argb;
}

void Image::Fill(const Color& c) {
    // Clamps before scaling so no channel spills into its neighbour; 0.5 gives 127.5, rounded to
    // 128.
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    const std::uint32_t argb = byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    std::fill(pixels_.begin(), pixels_.end(), argb);
}

void Context::DrawImage(const Image& image, double x, double y, double w, double h, double alpha) {
    // Also keeps the scale factors below from dividing by zero.
    if (image.width_ <= 0 || image.height_ <= 0 || w <= 0 || h <= 0) return;
    auto* cr = static_cast<cairo_t*>(cr_);
    cairo_surface_t* surface = SurfaceOf(image);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    // Translate comes before scale so that x and y stay in the caller's units. A picture 50 wide
    // drawn at w 100 scales by 2, and its column 10 lands at x + 20.
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / image.width_, h / image.height_);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0, 1.0));
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// Sends later drawing to an off-screen group until the matching EndLayer; the two must be
// balanced.
void Context::BeginLayer() { cairo_push_group(static_cast<cairo_t*>(cr_)); }

// Opacity is applied once to the finished group, so overlapping shapes inside it do not show
// through one another.
void Context::EndLayer(double alpha) {
    auto* cr = static_cast<cairo_t*>(cr_);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
}

}  // namespace platform::draw
