// Bubble tips: the content's sizes and outline, the placement around an anchor that keeps the tip
// on the main screen, and showing and hiding the panel.
#include <llib/ui/window/lbubbletip.h>

#include <llib/ui/window/lguifont.h>
#include <platform/canvas.h>
#include <platform/uicontrols.h>

#include <cmath>

using platform::ui::Point;
using platform::ui::Rect;

// ---------------------------------------------------------------------------------------------
// The content

LCocoaTooltipView::LCocoaTooltipView(const std::string& t, bool b) : text(t), bubble(b) {
    // A text measured at 100 x 20 gets, with this margin of 5, a container of 110 x 30, and with
    // the arrow of 7 on top a drawn area of 110 x 37.
    if (bubble) {
        arrowSize = 7;
        textMargin = 5;
        cornerRadius = 3;
        arrowSide = kArrowTop;
    }
}

// Returns whether the text changed. Nothing else needs updating here, because the sizes are
// measured anew from the text each time they are asked for.
bool LCocoaTooltipView::SetText(const std::string& t) {
    if (t == text) return false;
    text = t;
    return true;
}

namespace {

double SmallSystemFontSize() { return std::max(1.0, platform::draw::SystemFontSize() - 2); }

// A size of zero or less means that none was set and picks the small system size. SizeText and
// Draw both take their font from here, so the measured and the drawn text agree.
platform::draw::Font TipFont(double size) {
    platform::draw::Font f = platform::draw::SystemFont();
    f.size = size > 0 ? size : SmallSystemFontSize();
    return f;
}

}  // namespace

// A measure function, when set, replaces the toolkit's layout entirely, rounding and height limit
// included. Otherwise the sizes are rounded up so that a fraction of a point is not cut off, and
// the height stops at 1000.
LBubbleSize LCocoaTooltipView::SizeText() const {
    if (text.empty()) return {};
    if (measure) return measure(text, maxTextWidth, fontSize);
    platform::draw::TextLayout layout(TipFont(fontSize), text);
    layout.SetWrap(maxTextWidth, false);
    return {std::ceil(layout.Width()), std::min(1000.0, std::ceil(layout.Height()))};
}

LBubbleSize LCocoaTooltipView::SizeTextContainer() const {
    const LBubbleSize t = SizeText();
    return {t.w + 2 * textMargin, t.h + 2 * textMargin};
}

// An arrow on a side adds its size in one direction, an arrow at a corner in both. With an arrow
// of 7, a container of 110 x 30 becomes 110 x 37 for top, 117 x 30 for left and 117 x 37 for top
// left.
LBubbleSize LCocoaTooltipView::GetSizeWithArrow(int side) const {
    LBubbleSize s = SizeTextContainer();
    switch (side) {
        case kArrowTop:
        case kArrowBottom:
            s.h += arrowSize;
            break;
        case kArrowLeft:
        case kArrowRight:
            s.w += arrowSize;
            break;
        case kArrowTopRight:
        case kArrowTopLeft:
        case kArrowBottomRight:
        case kArrowBottomLeft:
            s.w += arrowSize;
            s.h += arrowSize;
            break;
        default:
            break;
    }
    return s;
}

// The given width includes the margins. With a margin of 5, a width of 210 leaves 200 for the
// text, and 10 is refused because nothing would be left.
bool LCocoaTooltipView::SetMaxWidthPts(double width) {
    if (width <= 2 * textMargin) return false;
    maxTextWidth = width - 2 * textMargin;
    return true;
}

// The size is cut to whole points before the ratio is applied. A size between 0 and 1 passes the
// check but becomes 0, which TipFont takes as not set.
bool LCocoaTooltipView::SetFontSizePts(double size) {
    if (size <= 0) return false;
    fontSize = std::floor(size) / LMacFontSizeGetRatio();
    return true;
}

// Places the text container inside the drawn area. Only an arrow at the top or at the left pushes
// it away from the origin; one at the bottom or right takes its room beyond the container.
Rect LCocoaTooltipView::TextFrame() const {
    const LBubbleSize c = SizeTextContainer();
    double x = 0, y = 0;
    switch (arrowSide) {
        case kArrowTop:
        case kArrowTopRight:
            y = arrowSize;
            break;
        case kArrowTopLeft:
            x = y = arrowSize;
            break;
        case kArrowBottomLeft:
        case kArrowLeft:
            x = arrowSize;
            break;
        default:
            break;
    }
    return Rect{x, y, c.w, c.h};
}

// Half a point in on every side, so that the outline of width 1 stays inside the container: a
// container from 0 to 110 is stroked along 0.5 and 109.5.
Rect LCocoaTooltipView::BodyRect() const {
    const Rect t = TextFrame();
    return Rect{t.x + 0.5, t.y + 0.5, t.w - 1, t.h - 1};
}

// Three points, the second being the tip and the other two the base on the body's edge. For a 110
// x 30 container with an arrow of 7 on top they are (48, 7.5), (55, 0) and (62, 7.5). An empty
// result tells Draw to leave the arrow out.
std::vector<Point> LCocoaTooltipView::ArrowPoints() const {
    if (!bubble || text.empty()) return {};
    const Rect r = BodyRect();
    const double a = arrowSize, x = r.x, y = r.y, w = r.w, h = r.h;
    const LBubbleSize full = GetSize();
    // The tip lies on the edge or corner of the whole drawn area.
    const double left = 0, top = 0, right = full.w, bottom = full.h;
    switch (arrowSide) {
        case kArrowTop:
            return {{x + w / 2 - a, y}, {x + w / 2, top}, {x + w / 2 + a, y}};
        case kArrowTopRight:
            return {{x + w - a, y}, {right, top}, {x + w, y + a}};
        case kArrowTopLeft:
            return {{x, y + a}, {left, top}, {x + a, y}};
        case kArrowBottom:
            return {{x + w / 2 - a, y + h}, {x + w / 2, bottom}, {x + w / 2 + a, y + h}};
        case kArrowBottomRight:
            return {{x + w - a, y + h}, {right, bottom}, {x + w, y + h - a}};
        case kArrowBottomLeft:
            return {{x, y + h - a}, {left, bottom}, {x + a, y + h}};
        case kArrowLeft:
            return {{x, y + h / 2 - a}, {left, y + h / 2}, {x, y + h / 2 + a}};
        case kArrowRight:
            return {{x + w, y + h / 2 - a}, {right, y + h / 2}, {x + w, y + h / 2 + a}};
        default:
            return {};
    }
}

void LCocoaTooltipView::Draw(platform::draw::Canvas& c) const {
    if (text.empty()) return;
    const Rect r = BodyRect();
    // Half the shorter side is the limit, so that the corners of a very small body do not run into
    // each other.
    const double k = std::min(cornerRadius, std::min(r.w, r.h) / 2);
    auto path = [&] {
        c.NewPath();
        if (k > 0) {
            c.MoveTo(r.x + k, r.y);
            c.LineTo(r.x + r.w - k, r.y);
            c.CurveTo(r.x + r.w, r.y, r.x + r.w, r.y, r.x + r.w, r.y + k);
            c.LineTo(r.x + r.w, r.y + r.h - k);
            c.CurveTo(r.x + r.w, r.y + r.h, r.x + r.w, r.y + r.h, r.x + r.w - k, r.y + r.h);
            c.LineTo(r.x + k, r.y + r.h);
            c.CurveTo(r.x, r.y + r.h, r.x, r.y + r.h, r.x, r.y + r.h - k);
            c.LineTo(r.x, r.y + k);
            c.CurveTo(r.x, r.y, r.x, r.y, r.x + k, r.y);
            c.ClosePath();
        } else {
            c.Rectangle(r.x, r.y, r.w, r.h);
        }
        const std::vector<Point> arrow = ArrowPoints();
        if (!arrow.empty()) {
            c.MoveTo(arrow[0].x, arrow[0].y);
            c.LineTo(arrow[1].x, arrow[1].y);
            c.LineTo(arrow[2].x, arrow[2].y);
            c.ClosePath();
        }
    };
    path();
    c.SetColor(235 / 255.0, 235 / 255.0, 235 / 255.0, 1);
    c.Fill(platform::draw::FillRule::kWinding);
    // Built a second time so that the outline does not depend on the path outliving the fill.
    path();
    c.SetColor(0.5, 0.5, 0.5, 1);  // the control shadow colour
    c.SetLineWidth(1);
    c.Stroke();
    const Rect t = TextFrame();
    platform::draw::TextLayout layout(TipFont(fontSize), text);
    layout.SetWrap(maxTextWidth, false);
    layout.Draw(c, t.x + textMargin, t.y + textMargin, platform::draw::Color{0, 0, 0, 1},
                platform::draw::Color{0, 0, 0, 1}, 0);
}

// ---------------------------------------------------------------------------------------------
// The panel

LCocoaTooltipImpl::LCocoaTooltipImpl(const std::string& t, bool b) : view(t, b), text(t), bubble(b) {
    // Only the size is known here; the origin comes from the first placement. SetText skips an
    // unchanged text, so the size of the initial one has to be taken now.
    if (!text.empty()) frame.w = view.GetSize().w, frame.h = view.GetSize().h;
}

// The flag goes down first. The parent window's handler can outlive this object and tests the flag
// through a weak pointer before it touches any member.
LCocoaTooltipImpl::~LCocoaTooltipImpl() {
    *alive = false;
    TimerDestroy();
    if (mouseMonitor) platform::ui::RemoveMouseDownMonitor(mouseMonitor);
    if (panel) panel->Hide();
}

// The arrow points back at the anchor, so it sits opposite to the direction of the place: a tip
// below and to the right carries it at its top left.
int LCocoaTooltipImpl::GetArrowSideFor(int place) {
    switch (place) {
        case kPlaceBelowRight: return kArrowTopLeft;
        case kPlaceBelow: return kArrowTop;
        case kPlaceBelowLeft: return kArrowTopRight;
        case kPlaceAboveRight: return kArrowBottomLeft;
        case kPlaceAbove: return kArrowBottom;
        case kPlaceAboveLeft: return kArrowBottomRight;
        case kPlaceRight: return kArrowLeft;
        case kPlaceLeft: return kArrowRight;
        default: return kArrowNone;
    }
}

// The anchor is the point the arrow touches. A tip of 110 x 37 at the anchor (500, 300) starts at
// (445, 300) when below and at (445, 263) when above.
Rect LCocoaTooltipImpl::OffsetTooltipRect(int place, double x, double y, const LBubbleSize& s) {
    const double w = s.w, h = s.h;
    switch (place) {
        case kPlaceBelowRight: return Rect{x, y, w, h};
        case kPlaceBelow: return Rect{x - w / 2, y, w, h};
        case kPlaceBelowLeft: return Rect{x - w, y, w, h};
        case kPlaceAboveRight: return Rect{x, y - h, w, h};
        case kPlaceAbove: return Rect{x - w / 2, y - h, w, h};
        case kPlaceAboveLeft: return Rect{x - w, y - h, w, h};
        case kPlaceRight: return Rect{x, y - h / 2, w, h};
        case kPlaceLeft: return Rect{x - w, y - h / 2, w, h};
        default: return Rect{x, y, w, h};
    }
}

// Measures with the arrow of the place under test, not with the view's present arrow, which
// UpdateTooltip changes only after a place is chosen. A tip that touches the screen's edge still
// fits.
bool LCocoaTooltipImpl::IsTooltipFit() const {
    const Rect r = OffsetTooltipRect(tooltipPlace, anchorX, anchorY, view.GetSizeWithArrow(GetArrowSideFor(tooltipPlace)));
    const Rect s = MainScreen();
    return r.x >= s.x && r.y >= s.y && r.x + r.w <= s.x + s.w && r.y + r.h <= s.y + s.h;
}

// Keeps the current place while it fits, and otherwise takes the first fitting one in numeric
// order from kPlaceBelowRight to kPlaceAboveLeft. IsTooltipFit reads tooltipPlace, so each try has
// to be stored first. If none fits, the tip goes below right even though it leaves the screen.
void LCocoaTooltipImpl::MoveToScreenPoint(double x, double y) {
    if (text.empty()) return;
    anchorX = x;
    anchorY = y;
    if (!IsTooltipFit()) {
        const int current = tooltipPlace;
        bool found = false;
        for (int place = kPlaceBelowRight; place <= kPlaceAboveLeft && !found; ++place) {
            if (place == current) continue;
            tooltipPlace = place;
            found = IsTooltipFit();
        }
        if (!found) tooltipPlace = kPlaceBelowRight;
    }
    UpdateTooltip();
}

// Finds the screen whose pixel area holds the point and divides by its scale: pixel (800, 600) at
// scale 2 is point (400, 300). The far edges are excluded, so a shared border belongs to one
// screen. A point on no screen is taken at scale 1.
void LCocoaTooltipImpl::MoveToScreenPixel(int x, int y) {
    double scale = 1;
    const auto screens = platform::ui::Screens();
    for (const auto& s : screens)
        if (x >= s.frame.x * s.scale && x < (s.frame.x + s.frame.w) * s.scale && y >= s.frame.y * s.scale &&
            y < (s.frame.y + s.frame.h) * s.scale) {
            scale = s.scale;
            break;
        }
    MoveToScreenPoint(x / scale, y / scale);
}

void LCocoaTooltipImpl::MoveToRect(const Rect& r) {
    if (text.empty()) return;
    struct Candidate {
        double x, y;
        int place;
    };
    // Anchors in the middle of each edge, in order of preference. For a rectangle at (100, 100) of
    // 80 x 20 they are (140, 120), (140, 100), (100, 110) and (180, 110).
    const Candidate candidates[] = {
        {r.x + r.w / 2, r.y + r.h, kPlaceBelow},
        {r.x + r.w / 2, r.y, kPlaceAbove},
        {r.x, r.y + r.h / 2, kPlaceLeft},
        {r.x + r.w, r.y + r.h / 2, kPlaceRight},
    };
    for (const Candidate& c : candidates) {
        anchorX = c.x;
        anchorY = c.y;
        tooltipPlace = c.place;
        if (IsTooltipFit()) {
            UpdateTooltip();
            return;
        }
    }
    // No edge worked, so the centre becomes the anchor and the remaining places are tried. The
    // search starts with kPlaceRight, the last candidate left in tooltipPlace.
    MoveToScreenPoint(r.x + r.w / 2, r.y + r.h / 2);
}

namespace {

// A view's rectangle on the desktop, in points.
Rect ScreenRectOf(const platform::ui::View* v) {
    platform::ui::Window* w = v ? v->GetWindow() : nullptr;
    if (!w) return Rect{};
    const Rect content = w->ContentFrame();
    const Rect f = v->FrameInWindow();
    return Rect{content.x + f.x, content.y + f.y, f.w, f.h};
}

}  // namespace

void LCocoaTooltipImpl::MoveToControl(const platform::ui::View* c) {
    if (text.empty() || !c) return;
    control = c;
    MoveToRect(ScreenRectOf(c));
}

// The point is counted in points from the view's own corner, not in pixels as in
// MoveToScreenPixel.
void LCocoaTooltipImpl::MoveToPointAtControl(double x, double y, const platform::ui::View* c) {
    if (!c) return;
    control = c;
    const Rect r = ScreenRectOf(c);
    MoveToScreenPoint(r.x + x, r.y + y);
}

void LCocoaTooltipImpl::UpdateTooltip() {
    // The side is set before the size is asked for, because the size includes the room for the
    // arrow.
    view.SetArrowSide(GetArrowSideFor(tooltipPlace));
    frame = OffsetTooltipRect(tooltipPlace, anchorX, anchorY, view.GetSize());
    Placed();
}

// A hidden tip only remembers its new frame, which the next Show uses; a visible one moves at
// once.
void LCocoaTooltipImpl::Placed() {
    if (shown && timerRunning) PanelShow(frame);
}

// The new size is placed at the old anchor and in the old place, without testing the fit again.
// That test runs with the next move.
void LCocoaTooltipImpl::SetText(const std::string& t) {
    if (t == text) return;
    text = t;
    view.SetText(t);
    const LBubbleSize s = view.GetSize();
    if (s.w >= 1 && s.h >= 1) UpdateTooltip();
}

void LCocoaTooltipImpl::SetParentWindow(platform::ui::Window* p) {
    if (p == parent) return;
    parent = p;
    if (!p) return;
    // The parent stops being the active window: the tip goes. The previous handler keeps running.
    auto previous = p->onActiveChanged;
    std::weak_ptr<bool> weak = alive;
    // The handler stays on the window after the tip gets another parent, hence the test that p is
    // still the parent.
    p->onActiveChanged = [previous, weak, this, p](platform::ui::Window& w, bool active) {
        if (previous) previous(w, active);
        if (auto a = weak.lock(); a && *a && !active && parent == p) Hide();
    };
}

// Uses the frame left by the last placement, so a move has to come first. A repeated call sets the
// hide timer again but keeps the one mouse monitor.
void LCocoaTooltipImpl::Show() {
    if (!CanShow()) return;
    TimerSet(kTimerHide, kHideAfterMs);
    timerRunning = true;
    // A press anywhere in the application hides it. Presses in other applications are not
    // seen: the desktop gives them to their own clients.
    if (!mouseMonitor && platform::ui::Available()) {
        std::weak_ptr<bool> weak = alive;
        mouseMonitor = platform::ui::AddMouseDownMonitor([weak, this] {
            if (auto a = weak.lock(); a && *a) EvMouseDown();
        });
    }
    shown = true;
    PanelShow(frame);
}

// Also works for a tip that was never shown. The monitor's id is cleared so that the next Show
// registers a new one.
void LCocoaTooltipImpl::Hide() {
    shown = false;
    InvalidateTimer();
    if (mouseMonitor) platform::ui::RemoveMouseDownMonitor(mouseMonitor);
    mouseMonitor = 0;
    PanelHide();
}

void LCocoaTooltipImpl::InvalidateTimer() {
    TimerReset(kTimerHide);
    timerRunning = false;
}

void LCocoaTooltipImpl::EvTimer(int id) {
    if (id == kTimerHide) Hide();
}

Rect LCocoaTooltipImpl::MainScreen() const {
    const auto screens = platform::ui::Screens();
    // Without a screen the area is made huge, so that the fit test does not push the tip around.
    return screens.empty() ? Rect{0, 0, 1e6, 1e6} : screens.front().frame;
}

// While another window is modal, a parent at the floating level may still show its tip; any other
// parent has to be the modal window itself.
bool LCocoaTooltipImpl::CanShow() const {
    if (!parent || !parent->IsVisible()) return false;
    platform::ui::Window* modal = platform::ui::ModalWindow();
    return parent->Level() == platform::ui::WindowLevel::Floating || !modal || modal == parent;
}

// The text is set and the panel shown before its frame is read, since the width is needed for the
// move. For a frame at x = 445 and a panel 120 wide, the point handed over is 505, which puts the
// left edge back at 445.
void LCocoaTooltipImpl::PanelShow(const Rect& f) {
    if (!panel) panel = std::make_shared<platform::ui::TipWindow>(bubble);
    panel->SetParent(parent);
    panel->SetText(text);
    panel->Show();
    // The toolkit's tip is centred under its point: its top-left goes to the frame's.
    const Rect now = panel->Frame();
    panel->MoveToScreenPoint(f.x + now.w / 2, f.y);
}

void LCocoaTooltipImpl::PanelHide() {
    if (panel) panel->Hide();
}
