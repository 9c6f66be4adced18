// The library's own views: the view base that connects a view's mouse and key events to the
// library's handler objects, the window content view, the host view of painted controls and the
// scroll view. Their state rides on the platform view as an attached object; Of(view) finds it.
//
// Also the per-view command plumbing every control uses: the event keys that associate command ids
// with single control events, synchronous and posted command delivery, and the end of text editing
// when another control is clicked.
#pragma once

#include <llib/ui/window/lkey.h>
#include <llib/ui/window/lmacwindow.h>

#include <memory>
#include <string>
#include <vector>

class LMouseHandler;
class LKeyHandler;
class LPaintControl;

class LCocoaViewBase {
public:
    virtual ~LCocoaViewBase();
    // The state attached to a view, or null when the view is not one of the library's own.
    static LCocoaViewBase* Of(NSViewHandle view);

    LWindow* pWindow = nullptr;
    LMouseHandler* pMouseHandler = nullptr;
    LKeyHandler* pKeyHandler = nullptr;
    bool bMouseDown = false;
    bool bMouseIn = false;
    bool bMouseDragging = false;
    NSViewHandle view = nullptr;  // not retained: the view owns this object

    void setMouseHandler(LMouseHandler* handler);
    // A second handler does not displace the first until the first is cleared.
    void setKeyHandler(LKeyHandler* handler);
    virtual bool isEnabled() const { return true; }
    // Keys: the key handler's answer; false when nothing took the key.
    virtual bool handleKeyDown(const platform::ui::KeyEvent& event);
    virtual bool handleKeyUp(const platform::ui::KeyEvent& event);
    // A modifier key went down or up (the platform's modifier bits now): the enabled key handler
    // turns it into a key event of the modifier; false when nothing took it.
    bool flagsChanged(unsigned int modifiers);
    // Mouse events in view points; handlers receive window pixels.
    void mouseButton(const platform::ui::MouseEvent& event);
    void mouseMoved(double x, double y, bool dragging);
    void mouseCrossed(bool entered);
    void scrollWheel(double x, double y, double dx, double dy, bool precise);
    // The view in which a mouse drag is going on, or null.
    static NSViewHandle draggedView();
    // Sets the view's cursor again from what is bound to it (LViewSetDefaultCursor); views that
    // keep their superview's cursor do nothing.
    virtual void resetCursorRects() {}

protected:
    // Attaches this object to `v` (which then owns it) and wires the view's callbacks.
    void Attach(NSViewHandle v);
};

class LCocoaWindowContentView : public LCocoaViewBase {
public:
    // A new content view for `window` (one reference for the caller).
    static NSViewHandle Create(const platform::ui::Rect& frame, LWindow* window);
    static LCocoaWindowContentView* Of(NSViewHandle view);

    // Disabling remembers the subviews that were disabled already, so that enabling leaves them so.
    void setEnabled(bool flag);
    bool isEnabled() const override;

    std::vector<NSViewHandle> arrDisabledChildren;
    bool enabled = true;
    bool isParentEmbeddedWindow = false;
    bool hasDarkBackground = false;
    // The window's mouse handlers watch the application's event stream rather than this view.
    bool handleMouseEventsDirectly = false;
};

class LCocoaPaintControlImpl : public LCocoaViewBase {
public:
    static NSViewHandle Create(const platform::ui::Rect& frame, int tag, LWindow* window);
    static LCocoaPaintControlImpl* Of(NSViewHandle view);
    ~LCocoaPaintControlImpl() override;

    bool isEnabled() const override { return enabled; }
    bool handleKeyDown(const platform::ui::KeyEvent& event) override;
    bool handleKeyUp(const platform::ui::KeyEvent& event) override;
    // Pushes the view's pixel size into the control when it changed.
    void updatePaintControlSize();
    // The bound default cursor over the whole bounds, else the superview's.
    void resetCursorRects() override;

    // Layer-backed views can show a picture instead of painting: once a layer image is set, the
    // view shows it over its bounds at the layer's opacity and the control's painting is skipped.
    bool wantsUpdateLayer() const { return layerBacked && imgLayer != nullptr; }
    void updateLayer();
    // Keeps a copy of `image` (a different one than the current) as the layer's picture with the
    // opacity alpha / 255 and makes the view non-opaque; width and height are not used.
    void updateLayerWithImage(const platform::draw::Image* image, int width, int height, int alpha);

    LPaintControl* pPaintControl = nullptr;
    std::shared_ptr<const platform::draw::Image> imgLayer;
    const platform::draw::Image* imgLayerSource = nullptr;  // what the copy was taken from
    double layerOpacity = 1;
    bool layerBacked = false;
    bool enabled = true;
    bool ignoresMouseEvents = false;
};

class LCustomCocoaScrollView {
public:
    static NSViewHandle Create(const platform::ui::Rect& frame, int tag);
    static LCustomCocoaScrollView* Of(NSViewHandle view);
    void setSubView(NSViewHandle document);
    // The content scrolled: the bound library scroll view and an embedded window follow it.
    void boundsDidChange();
    // A control in a scroll view is enabled through it: the document view (redrawn when it is a
    // painted control) and the scroll bars follow.
    void setEnabled(bool flag);
    // The document view's state; true without one.
    bool isEnabled() const;
    // While set, the wheel passes through to the enclosing views instead of scrolling this one.
    void setIgnoreScrollWheel(bool ignore);
    bool isIgnoringScrollWheel() const { return ignoreScrollWheel; }

    LScrollView* pScrollView = nullptr;
    bool hasSubView = false;
    bool ignoreScrollWheel = false;
    NSViewHandle view = nullptr;
};

// ---- Event keys: each key is the address of one of these.
extern const char keyCmdTextChanged, keyCmdTextPaste, keyCmdTextClick, keyCmdTextDoubleClick, keyCmdTextFocusSet,
    keyCmdTextFocusLost, keyCmdTextMaximumLength, keyCmdTextSelectionChanged, keyCmdCoolButtonCommandDown,
    keyCmdCoolButtonCommandUp, keyCmdPDLDropDown, keyCmdPDLDropDownClosed, keyCmdTrackBarChanged,
    keyCmdTrackBarStart, keyCmdTrackBarEnd, keyCmdScrollBarChanged, keyCmdCtrlRightClick, keyCmdDTPChanged,
    keyCmdTVFocusSet;

// ---- Command plumbing of every view
void LViewSetCommandId(NSViewHandle view, int command, const void* key);
int LViewGetCommandId(NSViewHandle view, const void* key);  // -1 when none
bool LViewSendCommandWithKey(NSViewHandle view, const void* key, LWindow* window);
bool LViewSendCommand(NSViewHandle view, int command, LWindow* window);
// Synchronous delivery with checks; true when Command ran.
bool LViewSendCommandWithExtraDetail(NSViewHandle view, int command, int detail, LWindow* window);
// Queues the command for the window; false for a missing or closing window or a negative id.
bool LViewPostCommand(NSViewHandle view, int command, LWindow* window);
// Queues a command for the painted control of `view` (its PaintControlCommand), found again when
// the command comes up.
void LViewPostCommandToPaintControl(NSViewHandle view, int command, int detail);
// Ends text editing in the view's window, once per turn of the main loop.
void LViewLoseEditControlFocus(NSViewHandle view);
// Binds the application's current cursor to the view as its default cursor (`use`), or unbinds
// it, and has the view set its cursor again.
void LViewSetDefaultCursor(NSViewHandle view, bool use);
// Whether a window's first-responder resignation has been done in this turn.
bool LWindowFirstResponderResignDone(platform::ui::Window* window);
// Posts the command to the nearest enclosing window that takes messages (see the inter-window
// messages); an id of 0 posts nothing. The search ends at a view marked as a window view.
void LViewPostCommandUp(NSViewHandle view, int command, int notifyCode);
// Marks a view as standing for a window of its own: commands posted up from inside it go no
// further than it. Unmarked views answer false.
void LViewSetIsWindowView(NSViewHandle view, bool isWindowView);
bool LViewIsWindowView(NSViewHandle view);

// ---- What the window layer asks of every view: placing it, its text, the edit mode of the layout
// and the control inside it. A control class answers for its views by attaching its own
// LViewWindowSpecific (LViewSetWindowSpecific); every other view gets these answers.
class LViewWindowSpecific {
public:
    virtual ~LViewWindowSpecific() = default;
    // Takes the frame (points in the superview).
    virtual void setLWindowRect(NSViewHandle view, const platform::ui::Rect& rect);
    // The text: set nothing, read an empty text.
    virtual void setLWindowText(NSViewHandle view, const char* text) {}
    virtual std::string getLWindowText(NSViewHandle view) { return std::string(); }
    // The layout's edit mode goes up to the enclosing view.
    virtual void startLWindowEditMode(NSViewHandle view);
    virtual void finishLWindowEditMode(NSViewHandle view);
    virtual void relayoutLWindowEditMode(NSViewHandle view);
    virtual void adjustLWindowSize(NSViewHandle view) {}
    // The control inside a compound view; none.
    virtual NSViewHandle getLWindowControlHandle(NSViewHandle view, int id) { return nullptr; }
};
// Attaches a control class's answers to a view (null gives the defaults back).
void LViewSetWindowSpecific(NSViewHandle view, std::shared_ptr<LViewWindowSpecific> specific);
void LViewSetLWindowRect(NSViewHandle view, const platform::ui::Rect& rect);
// A new origin with the current size, a new size with the current origin.
void LViewSetLWindowOrigin(NSViewHandle view, double x, double y);
void LViewSetLWindowSize(NSViewHandle view, double w, double h);
void LViewSetLWindowText(NSViewHandle view, const char* text);
// The text into a buffer of `size` bytes (UTF-8, cut on a character boundary); nothing for size 0.
void LViewGetLWindowText(NSViewHandle view, char* buffer, unsigned long size);
std::string LViewGetLWindowText(NSViewHandle view);
void LViewStartLWindowEditMode(NSViewHandle view);
void LViewFinishLWindowEditMode(NSViewHandle view);
void LViewRelayoutLWindowEditMode(NSViewHandle view);
void LViewAdjustLWindowSize(NSViewHandle view);
NSViewHandle LViewGetLWindowControlHandle(NSViewHandle view, int id);
// The view that acts as the control's container: the one stored for it, else the view itself.
// The container is not kept alive by this: it is a view that encloses the control.
NSViewHandle LViewGetControlContainer(NSViewHandle view);
void LViewSetControlContainer(NSViewHandle view, NSViewHandle container);
