// Painted controls: controls that draw themselves into a view the window layer hosts, and the
// mouse handlers and shared mouse capture they use.
#pragma once

#include <llib/ui/lkey.h>
#include <platform/draw.h>

namespace platform::ui {
class View;
struct Rect;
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

// Receives the mouse events of a view, in the window's pixel coordinates.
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

// A control that paints itself. The host view stores its size in pixels in width and height
// before calling EvSize().
class LPaintControl : public LMouseHandler {
public:
    ~LPaintControl() override;

    virtual bool EvKeyDown(LKey key) { return false; }
    virtual bool EvKeyRepeat(LKey key) { return false; }
    virtual bool EvKeyUp(LKey key) { return false; }
    virtual bool EvChar(char c) { return false; }
    virtual void EvSize() {}
    virtual void EvShow(bool show) {}
    virtual void PaintControlCommand(int command, int notifyCode) {}
    // Paints into the context; coordinates are the view's points.
    virtual void EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty) {}
    // The control's own teardown, before its view goes away.
    virtual void DestroyPaintControl();

    // Binds the control to the painted control `id` of the window: the paint view itself, or the
    // document view of a scroll view with that id. Any other view (or none) leaves the control
    // unbound, the window remembered.
    virtual void Init(LWindow& window, int id);
    LWindow* GetWindow() const { return pParentWindow; }
    // The paint view exists and is enabled.
    bool IsEnabled() const;
    // Marks the whole view for painting (nothing while unbound).
    void Update();

    // Binds the control to the host view (and the host view to the control); null unbinds.
    void SetPaintView(platform::ui::View* view);
    platform::ui::View* GetPaintView() const { return paintView; }
    // The host view went away or took another control.
    void PaintViewGone() { paintView = nullptr; }

    void SetCapture();
    void ReleaseCapture();
    bool IsCaptured() const;

    // The painted control a view hosts: the document view's of a scroll view, else the view's own.
    static LPaintControl* GetThisProperty(platform::ui::View* view);

    int width = 0;   // pixels
    int height = 0;  // pixels

private:
    platform::ui::View* paintView = nullptr;
    LWindow* pParentWindow = nullptr;
};
