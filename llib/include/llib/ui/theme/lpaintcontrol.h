// Painted controls: controls that draw themselves into a view the window layer hosts, and the
// mouse handlers and shared mouse capture they use.
#pragma once

#include <llib/ui/window/lkey.h>
#include <llib/graphics/lpaintcontext.h>
#include <platform/draw.h>
#include <platform/uiaccess.h>

#include <string>
#include <vector>

namespace platform::ui {
class View;
struct Rect;
struct MouseMonitorEvent;
}
class LWindow;

// Creation flags of a painted control's view.
struct LPaintControlFlags {
    bool hScroll = false;
    bool vScroll = false;
    bool reserved1 = false;
    bool reserved2 = false;
    bool reserved3 = false;
    bool layerBacked = false;
    bool ignoresMouseEvents = false;
};

// Receives the mouse events of a view, in backing pixels relative to the view: a painted
// control's own pixels (for the document view of a scroll view, the visible area's), a window's
// handler the pixels of its content area. The toolkit's y already points down, so no offset is
// applied. A control-click arrives as a right click, the second press of a double click as
// EvDoubleClick, and a wheel notch as a delta of 8 (precise deltas as they come, rounded away
// from zero; up and left are positive).
class LMouseHandler {
public:
    virtual ~LMouseHandler();
    virtual void EvMouseIn() {}
    virtual void EvMouseOut() {}
    virtual void EvLButtonDown(int x, int y) {}
    virtual void EvDoubleClick(int x, int y) {}
    virtual void EvLButtonUp(int x, int y) {}
    virtual void EvRButtonUp(int x, int y) {}
    virtual void EvRButtonDown(int x, int y) {}
    virtual void EvMouseMove(int x, int y) {}
    virtual void EvMouseHover(int x, int y) {}
    virtual void EvMouseWheel(int x, int y, int delta) {}
    virtual void EvMouseHWheel(int x, int y, int delta) {}

    // Binds the handler to the window's content view (nothing without one) and installs it as
    // that view's mouse handler. A window whose content view handles mouse events directly (the
    // main window, frame windows run modally) has native controls all over it that would take the
    // events first: there the handler watches the application's event stream instead.
    void MouseHandlerInit(LWindow& window);
    // Uninstalls the handler from its view (or its watch of the event stream) and forgets view and
    // window; the destructor calls it.
    void MouseHandlerDestroy();
    bool IsWatchingEventStream() const { return iEventMonitor != 0; }
    // What the watch of the event stream does with one event: acts on it (true) only when it is in
    // the handler's window and that window is enabled and has the keyboard, or when it is in
    // another window that has the keyboard and is not the modal one while the handler's window is
    // the application's main window and enabled. Positions are the pointer's in screen pixels;
    // no control-click or double-click translation, wheel deltas rounded to the nearest whole
    // number and a wheel's notch counted 8.
    bool MonitoredMouseEvent(const platform::ui::MouseMonitorEvent& event);
    // A point of the handler's view (points) in its pixels, as the events give them; false while
    // the handler is unbound.
    bool MousePositionGet(double x, double y, int& px, int& py) const;
    LWindow* GetMouseWindow() const { return pMouseWindow; }
    platform::ui::View* GetMouseView() const { return pMouseView; }

private:
    LWindow* pMouseWindow = nullptr;
    platform::ui::View* pMouseView = nullptr;
    int iEventMonitor = 0;
};

// The one mouse capture of the application: while held, every mouse button event of the
// application's windows goes to the capturing handler.
class LCocoaMouseCaptureImpl {
public:
    static LCocoaMouseCaptureImpl& sharedMouseCapture();
    void setCapture(LMouseHandler* handler, platform::ui::View* view);
    LMouseHandler* getCapture() const { return pMouseHandler; }
    platform::ui::View* captureView() const { return view; }
    void releaseCapture();

private:
    LMouseHandler* pMouseHandler = nullptr;
    platform::ui::View* view = nullptr;
};

// A control that paints itself into a paint view of the window layer (or the document view of
// a scroll view). Width and height (the surface's) are the view's size in backing pixels; the
// host view stores them before calling EvSize().
class LPaintControl : public LMouseHandler, public LPaintSurface {
public:
    ~LPaintControl() override;

    virtual void EvMButtonDown(int x, int y) {}
    virtual void EvMButtonUp(int x, int y) {}
    virtual bool EvKeyDown(LKey key) { return false; }
    virtual bool EvKeyRepeat(LKey key) { return false; }
    virtual bool EvKeyUp(LKey key) { return false; }
    virtual bool EvChar(char c) { return false; }
    virtual void EvSize() {}
    virtual void EvShow(bool show) {}
    // The window's backing scale changed to another whole number (at least 1).
    virtual void EvDisplayScaleFactorChanged(double scale) {}
    virtual void PaintControlCommand(int command, int notifyCode) {}
    // The paint pass, called by the view with the dirty rectangle in points. By default: one unit
    // becomes one backing pixel, the context's paint region is the dirty rectangle in pixels less
    // the scroll offsets, a disabled view paints at half opacity while bDimWhenDisabled is set, a
    // corner radius clips to a rounded rectangle inset by one pixel, and Paint is called.
    virtual void EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty);
    // Paints in backing pixels.
    virtual void Paint(LPaintContext& ctx) {}
    // The control's own teardown, before its view goes away.
    virtual void DestroyPaintControl();

    // Binds the control to the painted control `id` of the window: the paint view itself, or the
    // document view of a scroll view with that id. Any other view (or none) leaves the control
    // unbound, the window remembered.
    virtual void Init(LWindow& window, int id);
    LWindow* GetWindow() const { return pParentWindow; }
    // The paint view exists and is enabled; IsDisabled is the opposite.
    bool IsEnabled() const;
    bool IsDisabled() const { return !IsEnabled(); }
    // Enables the view and repaints it.
    void Enable();
    // Sets the painted view opaque or not.
    void SetOpaque(bool opaque);

    // Width and height from the view's size in points times the backing scale, truncated; 0
    // without a view; unchanged with a view and no window.
    void UpdateSize();
    // Dialog character units in pixels of the parent window (plus 0.5, truncated); 0 unbound.
    int MapCharacterUnitsToPixelsX(float units) const;
    int MapCharacterUnitsToPixelsY(float units) const;

    // Repainting, all nothing while the control has no window. The whole view, a rectangle in
    // pixels (divided by the backing scale into points), at once, and after scrolling the
    // content by (dx, dy) pixels.
    void Update();
    void Update(int x, int y, int width, int height);
    void Update(const LRectangle& r);
    void UpdateNow();
    void Scroll(int dx, int dy);

    // Tells screen readers that the control paints several controls: its view reads as a
    // container of `role` named `name` holding what AccessibleItems lists, kept up to date as the
    // control repaints. Call it once the control is bound to its view.
    void DescribeAccessibleChildren(platform::ui::AccessibleRole role, const std::string& name);
    // The controls this one paints as they are now (their frames in the view's points).
    virtual std::vector<platform::ui::AccessibleItem> AccessibleItems() const { return {}; }

    // Binds the control to the host view (and the host view to the control); null unbinds.
    void SetPaintView(platform::ui::View* view);
    platform::ui::View* GetPaintView() const { return paintView; }
    // The view the control was bound through: the scroll view when it sits in one.
    platform::ui::View* GetView() const;
    // The host view went away or took another control.
    void PaintViewGone() { paintView = nullptr; }

    void SetCapture();
    void ReleaseCapture();
    bool IsCaptured() const;
    // The pressed state of a mouse button now: 1 left, 2 middle, 3 right; false for any other.
    bool IsMouseButtonPressed(unsigned button) const;

    // Inter-window messages, sent synchronously: to the parent window (false unbound), or to the
    // window bound to any view (false for a view without one).
    bool SendParentInterWinMessage(int message, long a, long b);
    static bool SendInterWinMessage(platform::ui::View* view, int message, long a, long b);

    // The painted control a view hosts: the document view's of a scroll view, else the view's own.
    static LPaintControl* GetThisProperty(platform::ui::View* view);

    bool bDimWhenDisabled = true;  // paint at half opacity while the view is disabled
    int iCornerRadius = 0;         // pixels; painting is clipped to a rounded rectangle when set
    double fBackingScale = 1.0;    // the window's backing scale, never below 1
    bool bInScrollView = false;    // the control's view is a scroll view's document view

private:
    platform::ui::View* paintView = nullptr;
    LWindow* pParentWindow = nullptr;
};

// The pointer's position in global screen pixels ((0, 0) when it cannot be converted).
void LMouseGetPosition(LPoint& p);
// With a view: the pointer's position in the view's pixels (nothing written when the view has no
// window); without: LMouseGetPosition. The rectangle is 11 by 17 pixels from that point.
void LMouseGetRect(LRectangle& r, platform::ui::View* view);

// A painted control with a hook around its painting: Paint calls Prepaint.
class LPaintControlPrePaint : public LPaintControl {
public:
    void Paint(LPaintContext& ctx) override { Prepaint(ctx); }
    virtual void Prepaint(LPaintContext& ctx) = 0;
};
