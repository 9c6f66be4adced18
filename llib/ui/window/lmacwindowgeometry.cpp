// Window geometry: pixels and points, global screen pixels, sizes, positions, centring and the
// stored size and position of a window.
//
// The desktop of the platform is measured in points with y growing downwards. The global pixel
// space keeps each screen in its own pixels: the primary's top-left is the origin, a screen to
// the right of the primary starts at the primary's width in pixels, one below it at its height.
// The conversions work in a y-up frame anchored at the primary's bottom-left, where those rules
// are simplest to state, and translate at the edges.
#include <llib/ui/window/lmacwindow.h>

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/window/lmacwindowmanager.h>
#include <llib/ui/window/lmacwindownotify.h>
#include <llib/data/lsettings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using platform::ui::Rect;
using platform::ui::View;

namespace {

// Desktop (y down) <-> y-up frame with the primary's bottom-left at the origin.
Rect ToUp(const Rect& r, const Rect& primary) {
    // Flipping y makes the bottom edge the new origin: on a primary 900 points high at y 0, a
    // rectangle with y 100 and height 200 gets 900 - 300 = 600.
    return Rect{r.x - primary.x, (primary.y + primary.h) - (r.y + r.h), r.w, r.h};
}
Rect FromUp(const Rect& r, const Rect& primary) {
    // Undoes ToUp as long as both get the same primary: y 600 and height 200 give 900 - 800 = 100
    // again.
    return Rect{r.x + primary.x, (primary.y + primary.h) - (r.y + r.h), r.w, r.h};
}

// Half-open on both axes, so a point on the border shared by two screens belongs to just one of
// them.
bool PointIn(double x, double y, const Rect& r) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }
bool Contains(const Rect& outer, const Rect& inner) {
    // Touching edges count as inside, but an empty inner rectangle is never contained.
    return inner.w > 0 && inner.h > 0 && inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.w <= outer.x + outer.w && inner.y + inner.h <= outer.y + outer.h;
}
double IntersectionArea(const Rect& a, const Rect& b) {
    double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    // Both extents are checked before multiplying, because two negative ones would give a positive
    // area for rectangles that lie apart.
    return w > 0 && h > 0 ? w * h : 0;
}
Rect Scale(const Rect& r, double f) { return Rect{r.x * f, r.y * f, r.w * f, r.h * f}; }
Rect AlignInward(const Rect& r) {
    // Rounds the near edges up and the far edges down, so the result never reaches outside the
    // input: x 10.5 with width 20 becomes 11 to 30, width 19. A rectangle too thin to hold a whole
    // unit gets size 0, not a negative one.
    double x0 = std::ceil(r.x), y0 = std::ceil(r.y);
    double x1 = std::floor(r.x + r.w), y1 = std::floor(r.y + r.h);
    return Rect{x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}
// The cast cuts towards zero, so the added half rounds sizes to the nearest pixel: 10.4 gives 10
// and 10.5 gives 11.
int RoundPx(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

std::vector<LScreenInfo> LScreens() {
    std::vector<LScreenInfo> out;
    // The order of the platform's list is kept, because the conversions below take the first entry
    // as the primary and callers index the result with a window's ScreenIndex.
    for (const platform::ui::Screen& s : platform::ui::Screens()) out.push_back(LScreenInfo{s.frame, s.visible, s.scale});
    return out;
}

// The scale comes from one screen for the whole rectangle, even if it spans several. A valid index
// picks that screen; any other value, such as -1, makes the function look for it. Without screens
// the result is an empty rectangle.
Rect LConvertScreenRectPointsToPixels(const Rect& rect, int screen, const std::vector<LScreenInfo>& screens) {
    if (screens.empty()) return Rect{};
    const Rect& P = screens.front().frame;
    const double pScale = screens.front().scale;
    Rect R = ToUp(rect, P);
    std::size_t s = 0;
    if (screen >= 0 && static_cast<std::size_t>(screen) < screens.size()) {
        s = static_cast<std::size_t>(screen);
    } else {
        // In the y-up frame R.x and R.y are the bottom-left corner, so that corner decides the
        // screen. If no screen holds it, the primary set above stays.
        for (std::size_t i = 0; i < screens.size(); ++i)
            if (PointIn(R.x, R.y, ToUp(screens[i].frame, P))) {
                s = i;
                break;
            }
    }
    const Rect S = ToUp(screens[s].frame, P);
    const double f = screens[s].scale;
    // Only the part beyond the primary's width uses this screen's scale. With a primary 1440
    // points wide at scale 2 and this screen at scale 1, x 1540 becomes (1540 - 1440) * 1 + 2880 =
    // 2980.
    if (s != 0 && S.x >= P.w) {
        Rect r = Scale(Rect{R.x - P.w, P.h - (R.y + R.h), R.w, R.h}, f);
        r.x += P.w * pScale;
        return r;
    }
    // The same split for y: a top edge 50 points under a primary of height 900 and scale 2 becomes
    // 50 * 1 + 1800 = 1850 on a screen of scale 1. A screen both to the right and below has
    // already been taken by the test above.
    if (s != 0 && S.y + S.h <= 0) {
        Rect r = Scale(Rect{R.x, -(R.y + R.h), R.w, R.h}, f);
        r.y += P.h * pScale;
        return r;
    }
    // The primary, and screens to the left of it or above it, scale straight from the primary's
    // top-left corner.
    return Scale(Rect{R.x, P.h - (R.y + R.h), R.w, R.h}, f);
}

// Pixels alone don't tell which scale applies, so the rectangle is converted as if it lay on each
// screen in turn, and the first screen that fully contains its own result wins. Failing that, the
// largest overlap decides. Without screens the result is empty and *screen is left as it was.
Rect LConvertScreenRectPixelsToPoints(const Rect& rp, int* screen, const std::vector<LScreenInfo>& screens) {
    if (screens.empty()) return Rect{};
    const Rect& P = screens.front().frame;
    const Rect Pu{0, 0, P.w, P.h};
    const double pScale = screens.front().scale;
    Rect R = Scale(rp, 1 / pScale);
    R.y = P.h - (R.y + R.h);
    // With a single screen the primary's scale is the only candidate, so a rectangle partly or
    // wholly outside it is still converted and not clamped.
    if (screens.size() == 1 || Contains(Pu, R)) {
        if (screen) *screen = 0;
        return FromUp(R, P);
    }
    Rect best = R;
    std::size_t bestScreen = 0;
    double bestArea = IntersectionArea(R, Pu);
    for (std::size_t i = 1; i < screens.size(); ++i) {
        const Rect S = ToUp(screens[i].frame, P);
        const double f = screens[i].scale;
        Rect r;
        if (S.x >= P.w) {
            // Reverses the right-hand case of LConvertScreenRectPointsToPixels: pixel x 2980 with
            // a primary of 1440 points at scale 2 gives (2980 - 2880) / 1 + 1440 = 1540 on a
            // screen of scale 1.
            r = Scale(Rect{rp.x - P.w * pScale, rp.y, rp.w, rp.h}, 1 / f);
            r.x += P.w;
            r.y = P.h - (r.y + r.h);
        } else if (S.y + S.h <= 0) {
            r = Scale(Rect{rp.x, rp.y - P.h * pScale, rp.w, rp.h}, 1 / f);
            r.y = -(r.y + r.h);
        } else {
            r = Scale(rp, 1 / f);
            r.y = P.h - (r.y + r.h);
            r = AlignInward(r);
        }
        if (Contains(S, r)) {
            if (screen) *screen = static_cast<int>(i);
            return FromUp(r, P);
        }
        double area = IntersectionArea(r, S);
        // The strict comparison lets the earlier screen keep a tie, so the primary wins over a
        // later screen with the same overlap.
        if (area > bestArea) {
            bestArea = area;
            best = r;
            bestScreen = i;
        }
    }
    // The rectangle touches no screen under any reading, or is empty: the primary's scale is used
    // and screen 0 reported.
    if (bestArea <= 0) {
        if (screen) *screen = 0;
        return FromUp(R, P);
    }
    if (screen) *screen = static_cast<int>(bestScreen);
    return FromUp(best, P);
}

// Falls back from the view's window to the primary screen and then to 1. The result is at least 1,
// so callers can divide by it.
double LMacWindow::GetBackingScaleFactor(NSViewHandle view) {
    double f = 0;
    if (view)
        if (platform::ui::Window* w = view->GetWindow()) f = w->ScaleFactor();
    if (f <= 0) {
        std::vector<LScreenInfo> screens = LScreens();
        f = screens.empty() ? 1 : screens.front().scale;
    }
    return std::max(1.0, f);
}

// Measures the outer size: a top-level window includes its title bar, and a view with scroll bars
// reports the frame of its superview. Both values are 0 when there is nothing to measure.
void LMacWindow::GetWindowSize(int& w, int& h) const {
    w = h = 0;
    const double f = GetBackingScaleFactor();
    if (bTopLevel && pCocoaWindow) {
        Rect fr = pCocoaWindow->Frame();
        w = RoundPx(fr.w * f);
        h = RoundPx(fr.h * f);
    } else if ((bHScroll || bVScroll) && hWnd && hWnd->Superview()) {
        Rect fr = hWnd->Superview()->Frame();
        w = RoundPx(fr.w * f);
        h = RoundPx(fr.h * f);
    } else if (hWnd) {
        Rect fr = hWnd->Frame();
        w = static_cast<int>(fr.w * f);
        h = static_cast<int>(fr.h * f);
    }
}

void LMacWindow::GetWindowSize(NSViewHandle handle, int& w, int& h) {
    w = h = 0;
    if (LWindow* window = GetThisProperty(handle)) window->GetWindowSize(w, h);
}

void LMacWindow::GetClientSize(int& w, int& h) const {
    w = h = 0;
    if (!hWnd) return;
    const double f = GetBackingScaleFactor();
    // A top-level window measures its content frame, which leaves out the title bar that
    // GetWindowSize includes.
    Rect fr = bTopLevel && pCocoaWindow ? pCocoaWindow->ContentFrame() : hWnd->Frame();
    w = RoundPx(fr.w * f);
    h = RoundPx(fr.h * f);
}

void LMacWindow::GetClientSizeMinusToolbarMinusStatusBar(int& w, int& h) const {
    GetClientSize(w, h);
    // The status bar takes 30 points, so 60 pixels at scale 2. WindowSizeSettingsRestore and
    // WindowSizeSettingsStore use the same figure and have to change with it.
    if (GetControlHandle(kIdStatusBar)) h -= static_cast<int>(30 * GetBackingScaleFactor());
}

// The result is in global screen pixels for both kinds of window: the corner of the outer frame
// for a top-level one, the corner of its own view for an embedded one.
void LMacWindow::GetWindowPosition(int& x, int& y) const {
    x = y = 0;
    if (!bTopLevel) {
        if (hWnd) _GetControlAbsoluteScreenPositionPixels(hWnd, x, y);
        return;
    }
    if (!pCocoaWindow) return;
    std::vector<LScreenInfo> screens = LScreens();
    if (screens.empty()) return;
    Rect r = LConvertScreenRectPointsToPixels(pCocoaWindow->Frame(), pCocoaWindow->ScreenIndex(), screens);
    x = static_cast<int>(r.x);
    y = static_cast<int>(r.y);
}

void LMacWindow::GetWindowMinSizePixels(int& w, int& h) const {
    w = h = 0;
    if (!pCocoaWindow) return;
    double mw = 0, mh = 0;
    pCocoaWindow->MinContentSize(mw, mh);
    const double f = GetBackingScaleFactor();
    w = RoundPx(mw * f);
    h = RoundPx(mh * f);
}

void LMacWindow::MinimumSizeSet(int w, int h) {
    if (!pCocoaWindow) return;
    const double f = GetBackingScaleFactor();
    pCocoaWindow->SetMinContentSize(w / f, h / f);
}

// For an embedded window x and y are relative to the host and only scaled; for a top-level one
// they are global screen pixels, and the conversion also yields the screen that keepOnScreen
// clamps to.
void LMacWindow::MoveWindowPixels(int x, int y, int w, int h, bool keepOnScreen) {
    if (!bTopLevel) {
        // An embedded window is placed inside its host.
        if (View* v = EmbeddedView()) {
            const double f = GetBackingScaleFactor();
            v->SetFrame(Rect{x / f, y / f, w / f, h / f});
        }
        return;
    }
    iPositioned = kPositionedExplicit;
    if (!pCocoaWindow) return;
    std::vector<LScreenInfo> screens = LScreens();
    int screen = 0;
    Rect r = LConvertScreenRectPixelsToPoints(Rect{double(x), double(y), double(w), double(h)}, &screen, screens);
    // An empty result, from a zero size or from having no screens, leaves the current frame alone.
    if (r.w <= 0 || r.h <= 0) return;
    if (keepOnScreen && !screens.empty()) {
        const Rect& s = screens[static_cast<std::size_t>(screen)].frame;
        if (!Contains(s, r)) {
            // The size is cut to the screen before the position is clamped: std::clamp needs a
            // lower bound that isn't above the upper one. On a screen from 0 to 1440, a window 400
            // wide at x 1200 moves to 1040.
            r.w = std::min(r.w, s.w);
            r.h = std::min(r.h, s.h);
            r.x = std::clamp(r.x, s.x, s.x + s.w - r.w);
            r.y = std::clamp(r.y, s.y, s.y + s.h - r.h);
        }
    }
    pCocoaWindow->SetFrame(r);
}

void LMacWindow::SizeDialogPixels(int w, int h) {
    if (!bTopLevel) {
        if (View* v = EmbeddedView()) {
            const double f = GetBackingScaleFactor();
            Rect fr = v->Frame();
            v->SetFrame(Rect{fr.x, fr.y, w / f, h / f});
        }
        return;
    }
    SizeDialogPixelsMac(w, h, false);
}

// Takes a client size and keeps the top-left corner, so the window grows or shrinks at its right
// and bottom edges.
void LMacWindow::SizeDialogPixelsMac(int clientW, int clientH, bool animate) {
    if (!pCocoaWindow) return;
    // A window in full screen leaves it; on the way out the new frame waits for the end.
    LMacWindowManager* manager = bTopLevel ? pWindowManager : nullptr;
    if (manager && manager->isWindowInFullScreen()) pCocoaWindow->SetFullScreen(false);
    std::vector<LScreenInfo> screens = LScreens();
    const int titleBar = GetTitleBarHeightPixels(hWnd);
    Rect current = LConvertScreenRectPointsToPixels(pCocoaWindow->Frame(), pCocoaWindow->ScreenIndex(), screens);
    // The title bar is added because SetFrame takes the outer frame. A zero width or height
    // becomes 1, as the conversion can't place an empty rectangle.
    Rect wanted{std::trunc(current.x), std::trunc(current.y), double(clientW ? clientW : 1),
                double((clientH ? clientH : 1) + titleBar)};
    Rect r;
    if (screens.empty()) {
        // Without screens the pixels are points.
        Rect fr = pCocoaWindow->Frame();
        r = Rect{fr.x, fr.y, wanted.w, wanted.h};
    } else {
        r = LConvertScreenRectPixelsToPoints(wanted, nullptr, screens);
    }
    // The frame is handed to the manager, whose windowDidExitFullScreen applies it; setting it
    // here would come in the middle of the transition.
    if (manager && manager->isWindowTogglingFullScreen()) {
        manager->setWindowFrameOnExitingFullScreen(r);
        return;
    }
    pCocoaWindow->SetFrame(r);
}

void LMacWindow::CenterDialog() {
    if (!pCocoaWindow) return;
    iPositioned = kPositionedScreen;
    std::vector<LScreenInfo> screens = LScreens();
    Rect visible;
    int idx = pCocoaWindow->ScreenIndex();
    if (idx >= 0 && static_cast<std::size_t>(idx) < screens.size()) visible = screens[static_cast<std::size_t>(idx)].visible;
    Rect fr = pCocoaWindow->Frame();
    // Centres in the visible frame, not the whole screen: with a visible y of 25 and height 800, a
    // window 300 high gets y 25 + 400 - 150 = 275.
    fr.x = std::round(visible.x + visible.w / 2 - fr.w / 2);
    fr.y = std::round(visible.y + visible.h / 2 - fr.h / 2);
    pCocoaWindow->SetFrame(fr);
}

void LMacWindow::CenterToParent() {
    if (!pCocoaWindow) return;
    LWindow* parent = GetThisProperty(GetParentHandle(hWnd));
    if (!parent || !parent->pCocoaWindow) {
        CenterDialog();
        return;
    }
    if (parent->pCocoaWindow->IsMiniaturized()) SetWindowFocusNoTop(parent->hWnd);
    iPositioned = kPositionedParent;
    std::vector<LScreenInfo> screens = LScreens();
    Rect pf = parent->pCocoaWindow->Frame();
    Rect fr = pCocoaWindow->Frame();
    if (screens.empty()) return;
    const Rect& P = screens.front().frame;
    // The clamp keeps the bottom-left corner inside the visible frame first, as the y-up frame has it.
    Rect up = ToUp(Rect{pf.x + pf.w / 2 - fr.w / 2, pf.y + pf.h / 2 - fr.h / 2, fr.w, fr.h}, P);
    // A negative screen index, for a window on no screen, is replaced by the primary's.
    int idx = std::max(0, pCocoaWindow->ScreenIndex());
    Rect vis = ToUp(screens[static_cast<std::size_t>(idx)].visible, P);
    if (up.x <= vis.x)
        up.x = vis.x;
    else
        up.x = std::min(up.x, vis.x + vis.w - up.w);
    if (up.y <= vis.y)
        up.y = vis.y;
    else
        up.y = std::min(up.y, vis.y + vis.h - up.h);
    Rect r = FromUp(up, P);
    // Rounding comes after the flip back, so the top-left corner lands on whole points even if the
    // height has a fraction.
    r.x = std::round(r.x);
    r.y = std::round(r.y);
    pCocoaWindow->SetFrame(r);
}

int LMacWindow::GetTitleBarHeightPixels(NSViewHandle handle) {
    LWindow* w = GetThisProperty(handle);
    if (!w || !w->bTopLevel || !w->pCocoaWindow) return 0;
    const double f = GetBackingScaleFactor(handle);
    Rect fr = w->pCocoaWindow->Frame();
    // Subtracts two rounded heights instead of rounding the bar itself, so that client and title
    // bar add up to the window height. At scale 1.25 a frame of 301 with a bar of 22 gives 376 -
    // 349 = 27, where 27.5 alone would round to 28.
    return RoundPx(fr.h * f) - RoundPx((fr.h - w->pCocoaWindow->TitleBarHeight()) * f);
}

namespace {
// The content view of a top-level window: the origin of the window coordinates.
bool IsTopLevelContent(NSViewHandle view) {
    platform::ui::Window* w = view ? view->GetWindow() : nullptr;
    return w && w->ContentView() == view;
}
}  // namespace

Rect LViewFrameInContent(NSViewHandle view, NSViewHandle content) {
    // The content view is its own origin, so it gets position 0, 0 and keeps its size; a null view
    // gives an empty rectangle.
    if (!view || view == content) return view ? Rect{0, 0, view->Frame().w, view->Frame().h} : Rect{};
    Rect r = view->FrameInWindow();
    // An embedded window's content view lies inside its host's: measure from its own origin.
    if (content && !IsTopLevelContent(content)) {
        const Rect c = content->FrameInWindow();
        r.x -= c.x;
        r.y -= c.y;
    }
    return r;
}

void LMacWindow::ClientToScreen(NSViewHandle view, LPoint* point) const {
    if (!IsWindowValid() || !point) return;
    const double f = GetBackingScaleFactor();
    // The point becomes a rectangle one pixel in size. The screen search tests the bottom-left
    // corner and excludes a screen's top edge, so a point in the topmost row would miss its screen
    // if the height were 0.
    Rect r{point->x / f, point->y / f, 1 / f, 1 / f};
    if (view) {
        // The view's place in the window; an embedded window's content view has one too.
        Rect vf = IsTopLevelContent(view) ? Rect{} : view->FrameInWindow();
        r.x += vf.x;
        r.y += vf.y;
    } else {
        r = Rect{};
    }
    if (platform::ui::Window* w = hWnd->GetWindow()) {
        Rect c = w->ContentFrame();
        r.x += c.x;
        r.y += c.y;
    }
    std::vector<LScreenInfo> screens = LScreens();
    // The index -1 looks up the screen under the point itself, which may differ from the screen
    // the window is assigned to.
    Rect p = LConvertScreenRectPointsToPixels(r, -1, screens);
    point->x = static_cast<int>(p.x);
    point->y = static_cast<int>(p.y);
}

void LMacWindow::_GetControlAbsoluteScreenPositionPixels(NSViewHandle control, int& x, int& y) const {
    x = y = 0;
    if (!control) return;
    const double f = GetBackingScaleFactor();
    Rect in = control == hWnd ? Rect{} : LViewFrameInContent(control, hWnd);
    LPoint p(RoundPx(in.x * f), RoundPx(in.y * f));
    ClientToScreen(hWnd, &p);
    x = p.x;
    y = p.y;
}

bool LMacWindow::GetMonitorRect(LRectangle& rect) const {
    rect = LRectangle{};
    std::vector<LScreenInfo> screens = LScreens();
    if (screens.empty()) return false;
    int idx = 0;
    if (hWnd)
        if (platform::ui::Window* w = hWnd->GetWindow()) idx = std::max(0, w->ScreenIndex());
    // Uses the visible frame and passes the index, so the scale is that of the window's own
    // screen. Right and bottom are exclusive: width is right - left.
    Rect r = LConvertScreenRectPointsToPixels(screens[static_cast<std::size_t>(idx)].visible, idx, screens);
    rect.left = static_cast<std::int32_t>(r.x);
    rect.top = static_cast<std::int32_t>(r.y);
    rect.right = static_cast<std::int32_t>(r.x + r.w);
    rect.bottom = static_cast<std::int32_t>(r.y + r.h);
    return true;
}

namespace {
// Into [lo, hi]: lo when the value is not above lo, else the smaller of value and hi.
int ClampLow(int v, int lo, int hi) { return v <= lo ? lo : std::min(v, hi); }
}  // namespace

// Reads what WindowSizeSettingsStore wrote and fits it into the monitor's visible frame, so a
// window saved on a larger screen still fits.
void LMacWindow::WindowSizeSettingsRestore(const char* section, int defaultWidth, int defaultHeight, int minWidth,
                                           int minHeight, bool defaultMaximized) {
    if (!IsWindowValid()) return;
    LRectangle m;
    GetMonitorRect(m);
    const int mw = m.right - m.left, mh = m.bottom - m.top;
    // The minimum may not exceed the monitor, otherwise ClampLow would return a size larger than
    // the screen.
    const int minW = std::min(minWidth, mw), minH = std::min(minHeight, mh);
    const int statusBar = GetControlHandle(kIdStatusBar) ? static_cast<int>(30 * GetBackingScaleFactor()) : 0;
    int width = ClampLow(LUserSettingGet<int>(section, "Width", defaultWidth), minW, mw);
    int height = ClampLow(LUserSettingGet<int>(section, "Height", defaultHeight), minH, mh);
    // The stored height lacks the status bar, so it is added here and the sum clamped again: 570
    // stored with a 30 pixel bar gives 600.
    height = ClampLow(height + statusBar, minH, mh);
    char maximized[260] = {0};
    LUserSettingGetString(section, "Maximized", "", maximized);
    // The first character of a stored value decides, and anything but 0 means maximised. The
    // caller's default holds only when no text was read.
    const bool zoom = maximized[0] ? maximized[0] != '0' : defaultMaximized;
    if (zoom) {
        // The window's resizable-layout handler is asked first, with the frame that zooming gives:
        // the visible frame of the window's screen.
        if (pCocoaWindow && !pCocoaWindow->IsZoomed()) {
            std::vector<LScreenInfo> screens = LScreens();
            const int idx = pCocoaWindow->ScreenIndex();
            Rect standard;
            if (idx >= 0 && static_cast<std::size_t>(idx) < screens.size()) standard = screens[static_cast<std::size_t>(idx)].visible;
            if (!bTopLevel || !pWindowManager || pWindowManager->windowShouldZoom(standard)) pCocoaWindow->Zoom();
        }
        // A maximised window returns before the stored position and size are applied.
        return;
    }
    int x = LUserSettingGet<int>(section, "X", 200);
    int y = LUserSettingGet<int>(section, "Y", 200);
    // The width was clamped to the monitor, so right - width is never left of the left edge. On a
    // monitor from 0 to 1920, x 1500 with width 800 becomes 1120.
    x = x <= m.left ? m.left : std::min(x, m.right - width);
    y = y <= m.top ? m.top : std::min(y, m.bottom - height);
    MoveWindowPixels(x, y, width, height, false);
    if (bInitialised) ShowWindow(true);
}

void LMacWindow::WindowSizeSettingsStore(const char* section) {
    if (!hWnd) return;
    LWindow* bound = GetThisProperty(hWnd);
    platform::ui::Window* w = bound ? bound->pCocoaWindow : pCocoaWindow;
    // The maximised state is recorded only for a resizable window; without a platform window it is
    // stored as 0.
    const bool zoomed = w && (w->Style() & platform::ui::kStyleResizable) && w->IsZoomed();
    int x = 0, y = 0, width = 0, height = 0;
    GetWindowPosition(x, y);
    GetWindowSize(width, height);
    // Takes the bar off again, so repeated storing and restoring doesn't make the window taller
    // each time.
    if (GetControlHandle(kIdStatusBar)) height -= static_cast<int>(30 * GetBackingScaleFactor());
    char text[32];
    LUserSettingSetString(section, "Maximized", zoomed ? "1" : "0");
    std::snprintf(text, sizeof text, "%d", x);
    LUserSettingSetString(section, "X", text);
    std::snprintf(text, sizeof text, "%d", y);
    LUserSettingSetString(section, "Y", text);
    std::snprintf(text, sizeof text, "%d", width);
    LUserSettingSetString(section, "Width", text);
    std::snprintf(text, sizeof text, "%d", height);
    LUserSettingSetString(section, "Height", text);
}
