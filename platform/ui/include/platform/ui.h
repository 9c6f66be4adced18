// Windows, views and controls on GTK 3 (X11 backend).
//
// A window shows one content view; views form a tree in which every view sits at an exact frame
// in its superview's coordinates (points, origin top-left, y down), whatever size the toolkit
// would like it to have. One point is one logical GTK pixel; the backing scale factor (GDK_SCALE)
// turns points into device pixels.
//
// Views carry an integer tag, associated values under keys (the address of a global), and the
// callbacks through which their owner learns of clicks, keys and paint requests. Views are
// reference counted: Create gives one reference, a superview or window holds one for each child.
//
// Everything here runs on the main thread (the thread that called Init); GTK runs on the default
// GLib main context, which platform::runloop drives, so one loop serves both.
#pragma once

#include <platform/draw.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

// Opens the display (the X11 backend is forced). Answers whether a display is open; later calls
// answer the first result.
bool Init();
bool Available();

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// A monitor in desktop points (origin top-left of the desktop, y down).
struct Screen {
    Rect frame;
    Rect visible;  // the work area
    double scale = 1;
};
// The monitors, the primary first; empty without a display.
std::vector<Screen> Screens();

// Key of a key event.
enum KeyCode : int {
    kKeyOther = 0,
    kKeyReturn,
    kKeyEscape,
    kKeyTab,
    kKeySpace,
    kKeyUp,
    kKeyDown,
    kKeyLeft,
    kKeyRight,
};
enum KeyModifier : unsigned int {
    kModShift = 1,
    kModControl = 2,  // stands for the Command key
    kModAlt = 4,      // stands for the Option key
    kModSuper = 8,    // stands for the Control key
    kModCapsLock = 16,
};
struct KeyEvent {
    int key = kKeyOther;
    unsigned int modifiers = 0;
    std::uint32_t character = 0;  // Unicode character, 0 for none
    bool repeat = false;
    unsigned int hardwareCode = 0;  // the display's keycode of the key (0 for a made-up event)
    unsigned int keysym = 0;        // what the key sends on the current layout
};

// A mouse event in the receiving view's points.
struct MouseEvent {
    int button = 1;        // 1 left, 2 middle, 3 right
    double x = 0, y = 0;
    bool down = false;
    int clicks = 1;        // 2 for the second press of a double click
    unsigned int modifiers = 0;  // KeyModifier bits
};

// Mouse cursors a view can show while the pointer is over it.
enum class Cursor { Default, Arrow, IBeam, PointingHand, Crosshair, ResizeLeftRight, ResizeUpDown, OpenHand };

enum class ViewKind {
    Plain,        // a container
    PushButton,
    CheckBox,
    RadioButton,
    Label,
    Entry,        // single-line text input
    UpDown,       // container of an input and its stepper
    RadioGroup,   // container of radio buttons
    Paint,        // a view that its owner paints
    Scroll,       // a scroll view around one document view
    TextView,     // multi-line text, the document view of a scroll view (<platform/uitext.h>)
};

class Window;
class ViewImpl;

class View {
public:
    // A new view with one reference held by the caller.
    static View* Create(ViewKind kind, const Rect& frame = Rect{});
    void Retain();
    void Release();

    ViewKind Kind() const;
    int Tag() const;
    void SetTag(int tag);

    Rect Frame() const;
    void SetFrame(const Rect& frame);
    // The frame's origin in the coordinates of the window's content view.
    Rect FrameInWindow() const;

    View* Superview() const;
    const std::vector<View*>& Subviews() const;
    void AddSubview(View* child);  // takes a reference; puts the child on top
    void RemoveFromSuperview();    // drops the superview's reference
    Window* GetWindow() const;     // the window whose content view this view is under

    bool IsHidden() const;
    void SetHidden(bool hidden);
    // Hidden itself or below a hidden view.
    bool IsHiddenOrHasHiddenAncestor() const;
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    bool IsFlipped() const { return true; }

    // Controls: text (button title, label or input text), check state, default button.
    std::string Text() const;
    void SetText(const std::string& text);
    bool IsChecked() const;
    void SetChecked(bool checked);
    void SetDefaultButton(bool isDefault);  // Return presses it
    bool IsDefaultButton() const;
    // The size the toolkit would give the control (points).
    double NaturalWidth() const;
    // The font a control shows its text in.
    draw::Font GetFont() const;
    void SetFont(const draw::Font& font);
    // The whole text underlined and struck through (labels, button titles, inputs).
    void SetTextDecoration(bool underline, bool strikeThrough);
    bool TextUnderline() const;
    bool TextStrikeThrough() const;
    // Labels: each line `points` high, baseline to baseline (0 gives the font's own back).
    void SetLineHeight(double points);
    double LineHeight() const;
    // Labels: how the text sits in the frame, and whether it stays on one line, cut at the end
    // with an ellipsis when it does not fit (instead of wrapping).
    enum class TextAlign { Left, Center, Right };
    void SetTextAlignment(TextAlign align);
    TextAlign GetTextAlignment() const;
    void SetTruncatesTail(bool truncates);
    bool TruncatesTail() const;
    // The colour of the control's text; null gives it back to the theme.
    void SetTextColor(const draw::Color* color);
    // The dark look of a control: white text; inputs on (48, 48, 48), buttons a rounded face of
    // that grey, scroll views on (75, 75, 75) with the corner in (48, 48, 48). A dark control
    // fills its frame: no room is kept for the bezel of the light look.
    void SetDarkLook(bool dark);
    bool HasDarkLook() const;
    // Keyboard focus.
    bool AcceptsFocus() const;
    void Focus();
    bool HasFocus() const;
    // Simulates a click (buttons) or an activation (inputs).
    void PerformClick();

    // Scroll views: the document view and the scroll bars.
    void SetDocumentView(View* document);
    View* DocumentView() const;
    void SetScrollBars(bool horizontal, bool vertical);
    // Whether a scroll bar is shown now (automatic scroll bars hide while everything fits).
    bool HasVisibleScrollBar() const;
    // The room a scroll bar of this scroll view takes beside the content (points), shown or not.
    double ScrollBarThickness() const;
    // The scrolled position: the document's point at the view's top-left corner.
    void SetScrollOffset(double x, double y);
    void ScrollOffset(double& x, double& y) const;
    // A scroll view that ignores the wheel does not scroll with it; the wheel goes on to the
    // enclosing views (an enclosing scroll view scrolls instead).
    void SetIgnoresScrollWheel(bool ignores);
    bool IgnoresScrollWheel() const;

    // Whether the pointer is over the view now (and over no other window).
    bool IsPointerInside() const;
    // Paint views: every pointer event goes to this view, wherever the pointer is (over other
    // views, other windows or other programs), in the view's coordinates, until UngrabPointer or
    // until the view goes away. False when the view is not on screen or the pointer is taken.
    bool GrabPointer();

    // The cursor shown over the view's whole bounds (paint views, which have their own window;
    // other views keep their superview's). Default shows the superview's cursor.
    void SetCursor(Cursor cursor);
    Cursor GetCursor() const;

    // Paint views: marks the view for painting, the whole of it or a rectangle (points), and
    // paints what is marked at once.
    void QueueDraw();
    void QueueDrawRect(const Rect& rect);
    void DrawNow();
    bool IsOpaque() const;
    void SetOpaque(bool opaque);

    // Associated values. A key is the address of a global; absent values read as 0.
    void SetValue(const void* key, std::intptr_t value);
    std::intptr_t GetValue(const void* key) const;
    bool HasValue(const void* key) const;
    void ClearValue(const void* key);
    // Associated objects, kept alive while attached.
    void SetObject(const void* key, std::shared_ptr<void> object);
    std::shared_ptr<void> GetObject(const void* key) const;

    // Callbacks, run on the main thread.
    std::function<void(View&)> onAction;                         // click, toggle, text edited
    std::function<void(View&)> onTextChanged;                    // inputs
    // Paint views and containers; push buttons call it after drawing themselves.
    std::function<void(View&, draw::Context&, const Rect&)> onPaint;
    std::function<bool(View&, const KeyEvent&)> onKeyDown;       // answers handled
    std::function<bool(View&, const KeyEvent&)> onKeyUp;
    std::function<void(View&)> onFrameChanged;
    std::function<void(View&)> onBoundsChanged;                  // scroll views: the content scrolled
    std::function<void(View&, bool shown)> onShowChanged;
    std::function<void(View&)> onDestroy;                        // the view is going away
    std::function<void(View&, const MouseEvent&)> onMouseButton;
    // Paint views also report moves (dragging: a button is held), entering and leaving, and the
    // wheel (dx, dy in lines; precise deltas come from touchpads).
    std::function<void(View&, double x, double y, bool dragging)> onMouseMove;
    std::function<void(View&, bool entered)> onMouseCrossing;
    std::function<void(View&, double x, double y, double dx, double dy, bool precise)> onScroll;

    ViewImpl* impl() const { return impl_; }

private:
    explicit View(ViewImpl* impl) : impl_(impl) {}
    ~View();
    ViewImpl* impl_;
    friend class ViewImpl;
};

// Style bits of a window.
enum WindowStyle : unsigned long {
    kStyleTitled = 1,
    kStyleClosable = 2,
    kStyleMiniaturizable = 4,
    kStyleResizable = 8,
    kStyleTextured = 0x100,
    kStyleFullScreen = 0x4000,
};

// Stacking of a window among the others.
enum class WindowLevel { Normal, Floating, ModalPanel, PopUpMenu };

struct WindowImpl;

class Window {
public:
    // A new hidden window whose content area is `contentFrame` (desktop points); one reference
    // for the caller. `panel` makes a utility window.
    static Window* Create(const Rect& contentFrame, unsigned long style, bool panel);
    void Retain();
    void Release();
    // Hides and destroys the toolkit window; the object stays until released.
    void Close();
    bool IsClosed() const;

    View* ContentView() const;
    // The content view fills the content area: its frame is (0, 0, content size), kept so.
    void SetContentView(View* view);  // takes a reference; null removes it

    unsigned long Style() const;
    // The closable and miniaturisable bits decide whether the title bar offers the close box and
    // the minimise button, the window manager's as well as one the application draws.
    void SetStyle(unsigned long style);
    // The title goes to the window manager (WM_NAME, _NET_WM_NAME) and to the accessibility tree,
    // and is painted in the title bar unless SetTitleShownInBar(false) leaves that to a view.
    void SetTitle(const std::string& title);
    std::string Title() const;
    // Whether the title bar drawn by the application (SetTitleBarView) paints the title itself
    // (true at creation). False leaves the bar's title to the view laid over it; the window
    // manager and the accessibility tree still get the title.
    void SetTitleShownInBar(bool shown);
    bool TitleShownInBar() const;

    // The frame (the content area with the title bar above it) and the content area, in desktop
    // points. The title bar is the window manager's or the one the application draws
    // (SetTitleBarView); the window manager's side and bottom borders lie outside the frame, so
    // a frame's width is always its content's.
    Rect Frame() const;
    Rect ContentFrame() const;
    void SetFrame(const Rect& frame);
    void SetContentFrame(const Rect& frame);
    // In full screen, the title bar the window has outside it.
    double TitleBarHeight() const;
    void SetMinContentSize(double w, double h);
    void MinContentSize(double& w, double& h) const;
    double ScaleFactor() const;
    // The monitor that shows most of the window (index into Screens()), -1 without one.
    int ScreenIndex() const;

    void Show();        // maps, raises and activates
    void Hide();
    bool IsVisible() const;
    bool IsActive() const;  // has the keyboard focus
    bool IsMiniaturized() const;
    // Asks the window manager to minimise the window (as its own minimise button does); the state
    // changes, and onMiniaturizedChanged runs, when the toolkit reports it. Show brings it back.
    void Miniaturize();
    // Every shown window of the program that can be minimised (titled, with the minimise style).
    static void MiniaturizeAll();
    bool IsZoomed() const;
    void Zoom();
    // Full screen is a request to the window manager; the state changes (and onFullScreenChanged
    // runs) when the toolkit reports it. A request made before the window is shown is reported
    // when it is shown (the toolkit reports it even with no window manager to size the window);
    // a shown window without a window manager that supports full screen never enters it.
    void SetFullScreen(bool fullScreen);
    bool IsFullScreen() const;
    // ---- Full-screen transitions
    // A change of full screen begins with onFullScreenWillChange and ends with onFullScreenChanged.
    // The beginning runs at once when SetFullScreen asks for a change (before the request goes
    // out); a change that the window manager makes on its own begins just before it is reported.
    // Taking a request back before it was reported (a window not shown yet) begins nothing
    // more, and the change begun is never ended.
    // A shown window in full screen leaves it also without a window manager that supports full
    // screen: it is unmapped and mapped again, which the toolkit reports as the end.
    std::function<void(Window&, bool fullScreen)> onFullScreenWillChange;
    // A change asked for through SetFullScreen has begun and not been reported yet.
    bool IsFullScreenChangePending() const;
    // ---- end of full-screen transitions
    void SetLevel(WindowLevel level);
    WindowLevel Level() const;
    void SetTransientFor(Window* parent);  // null detaches
    Window* TransientFor() const;
    std::vector<Window*> Children() const;  // windows transient for this one
    void SetModal(bool modal);
    // ---- Windows that work while another runs modally
    // Asked when a modal session begins or ends, and when the window is shown or given a parent
    // during one: a window that answers true takes input although another window runs modally.
    // UpdateWorksWhenModal asks again at once (after a change of what the answer depends on).
    std::function<bool(Window&)> onWorksWhenModal;
    void UpdateWorksWhenModal();
    // ---- end of windows that work while another runs modally
    // A disabled window takes no input and never becomes the key window.
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    void SetKeepAbove(bool above);
    std::uintptr_t NativeId() const;  // the X window id (0 when not mapped)

    // ---- A title bar drawn by the application
    // Gives a titled window a title bar of its own at the top of its frame instead of the window
    // manager's: a bar with the window's buttons (close and minimise, as the style allows) and
    // the title, and `view` laid over the whole bar. The view's frame is kept at the bar's size
    // (x 0 at the frame's left edge, y 0 at its top, the frame's width, the bar's height;
    // onFrameChanged reports each change), and its subviews sit at exact frames on it; clicks go
    // through it to the bar. Once made, the bar stays for the window's life: null only takes the
    // view out. The bar lies outside the content area: Frame() includes it, ContentFrame() does
    // not. Best made before the window is first shown; a shown window is unmapped and shown again
    // (and gets a new native window) to take it.
    void SetTitleBarView(View* view);
    View* TitleBarView() const;  // null without one
    // The window's background: behind the content view and the bar drawn by the application,
    // whose title and buttons then turn white on a dark colour and black on a light one. Null
    // gives both back to the theme.
    void SetBackgroundColor(const draw::Color* color);
    // The colour the window's background shows now (the theme's or the one set).
    draw::Color BackgroundColor() const;

    // The view that has the keyboard focus, or null.
    View* FocusView() const;
    void ClearFocus();
    // Presses the window's close box as the user would.
    void PerformClose();

    // Callbacks, run on the main thread.
    std::function<bool(Window&)> onShouldClose;  // close box; true lets the window close
    std::function<bool(Window&, const KeyEvent&)> onKeyDown;  // before the default handling
    // A modifier key (Shift, Control, Alt, Super) went down or up: the modifiers held now. Such
    // keys never reach onKeyDown or onKeyUp. Answers whether it was taken.
    std::function<bool(Window&, unsigned int modifiers)> onFlagsChanged;
    std::function<bool(Window&, const KeyEvent&)> onKeyUp;    // a key that a focused paint view left
    std::function<void(Window&)> onCancel;       // Esc that nothing took
    std::function<void(Window&, bool active)> onActiveChanged;
    std::function<void(Window&, const Rect& previousFrame)> onResized;
    std::function<void(Window&)> onMoved;
    std::function<void(Window&, double oldScale)> onScaleChanged;
    std::function<void(Window&, bool miniaturized)> onMiniaturizedChanged;
    std::function<void(Window&, bool fullScreen)> onFullScreenChanged;

    WindowImpl* impl() const { return impl_; }

private:
    explicit Window(WindowImpl* impl) : impl_(impl) {}
    ~Window();
    WindowImpl* impl_;
    friend struct WindowImpl;
};

// The window that has the keyboard focus, or null.
Window* KeyWindow();

// ---- The application's cursor
// Makes `cursor` the application's cursor: shown over all its windows wherever the view under the
// pointer has no cursor of its own. Default gives the toolkit's standard cursor back.
void SetCurrentCursor(Cursor cursor);
// The cursor the application shows now. Over one of its windows: the cursor of the view under the
// pointer or of the nearest enclosing view that has one (a text input shows the I-beam), else the
// application's cursor; elsewhere the application's cursor. The standard cursor answers Arrow, so
// the answer is never Default.
Cursor CurrentCursor();
// ---- end of the application's cursor

// Mouse-down monitors: each is called whenever a mouse button goes down in any window of the
// application, before the window hears of it. Add answers an id for Remove.
int AddMouseDownMonitor(std::function<void()> monitor);
void RemoveMouseDownMonitor(int id);

// Mouse monitors: each hears every left and right button press and release, move, crossing and
// wheel event of the application before its window does; the event goes on unchanged. The event
// names the application window it is in (null for menus and other windows of the toolkit).
struct MouseMonitorEvent {
    enum Type { kLeftDown, kLeftUp, kRightDown, kRightUp, kMoved, kEntered, kExited, kWheel } type = kMoved;
    Window* window = nullptr;
    double dx = 0, dy = 0;  // wheel deltas, down and right positive
    bool precise = false;   // a touchpad's deltas rather than a wheel's notches
};
int AddMouseMonitor(std::function<void(const MouseMonitorEvent&)> monitor);
void RemoveMouseMonitor(int id);

// Modal sessions: runs the loop until StopModal ends the innermost session; answers its code.
// The window is made modal (events to other windows of the application are refused) meanwhile.
int RunModal(Window* window);
void StopModal(int code);
// Ends every running modal session with `code` (the program is ending: nothing is left to answer).
void StopAllModals(int code);
// The window of the innermost modal session, or null.
Window* ModalWindow();
// Modal sessions that the caller turns itself (long work on the main thread under a progress
// window): the window is modal from Begin to End, and the caller runs the loop in between. A
// window already in such a session gets the same session back, which then ends with the last End.
// StopModal passes over them to the innermost session that runs its own loop. 0 names no session.
using ModalSessionId = std::uint64_t;
ModalSessionId BeginModalSession(Window* window);
void EndModalSession(ModalSessionId session);

// A modal alert over `owner` (or free-standing): the title (the window's title and the bold first
// line), the text under it, the buttons (the first is the default at the right end, Return presses
// it; the others follow it leftwards) and the style (0 warning, 1 informational, 2 critical).
// Answers the 1-based button by what it is, wherever the toolkit shows it; the close box and Esc
// answer the second button when there is one, else the first.
// With `checkBox`, a check box with its text shows under the text, its state taken on entry and
// given back afterwards.
struct AlertCheckBox {
    std::string text;
    bool checked = false;
};
int RunAlert(Window* owner, const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
             int style, AlertCheckBox* checkBox = nullptr);
// While an alert runs: the frame in desktop points of the button that answers `answer` (1-based),
// or of the check box for 0; false when there is none.
bool ShownAlertControlFrame(int answer, Rect& frame);

// Dispatches every window-system event pending now, without waiting. `accept` decides for mouse,
// key and scroll events (given the window they are for, or null) whether they are dispatched or
// dropped; every other event is dispatched.
void DispatchPendingEvents(const std::function<bool(Window* target)>& acceptInputFor);

// Pointer position in desktop points.
void PointerPosition(double& x, double& y);
// The mouse buttons held now: bit 0 left, bit 1 middle, bit 2 right.
unsigned int PointerButtons();
// Ends a view's pointer grab; the view that holds it, or null.
void UngrabPointer();
View* PointerGrabView();

// The application is active while one of its windows has the keyboard focus. Observers learn of
// each change once focus has settled, so moving the focus between two of our windows is no
// change. Answers a token for RemoveAppActiveObserver (never 0).
bool AppIsActive();
// Handles every event the display server sent before this call (a round trip, then the queue).
void ProcessSentEvents();
int AddAppActiveObserver(std::function<void(bool active)> observer);
void RemoveAppActiveObserver(int token);

// ---- Menus ------------------------------------------------------------------------------------
// Menus of items that the owner fills and shows as a context menu at a desktop point. A menu is a
// model: the toolkit menu is built from it each time it is shown, so changes made while it is
// closed need no care. Menus and items are reference counted like views.

struct Point {
    double x = 0, y = 0;
};

class Menu;
class MenuImpl;
class MenuItemImpl;

class MenuItem {
public:
    // A new item (one reference for the caller); a separator has no title and is never chosen.
    static MenuItem* Create(const std::string& title, int tag);
    static MenuItem* CreateSeparator();
    void Retain();
    void Release();

    bool IsSeparator() const;
    std::string Title() const;
    void SetTitle(const std::string& title);
    int Tag() const;
    void SetTag(int tag);
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    // 1 shows a check mark, 0 none.
    int State() const;
    void SetState(int state);
    bool IsHidden() const;
    void SetHidden(bool hidden);
    // The shortcut shown beside the title: one character ("s", "!") or an X key name ("F5",
    // "Return"), with KeyModifier bits; an empty key shows none.
    void SetKeyEquivalent(const std::string& key, unsigned int modifiers);
    std::string KeyEquivalent() const;
    unsigned int KeyEquivalentModifiers() const;
    // A picture shown before the title, `points` high (its width follows its proportions), or
    // none for null. The picture's pixels may be finer than points (a picture for a backing
    // scale of 2).
    void SetImage(std::shared_ptr<const draw::Image> image, double points = 16);
    std::shared_ptr<const draw::Image> Image() const;
    // The submenu that the item opens (held with a reference), or null.
    Menu* Submenu() const;
    void SetSubmenu(Menu* submenu);
    // The menu the item is in, or null.
    Menu* ParentMenu() const;

    // The item was chosen; runs after the menu has closed on screen, before Popup returns. Items
    // with a submenu are never chosen.
    std::function<void(MenuItem&)> onAction;

    MenuItemImpl* impl() const { return impl_; }

private:
    explicit MenuItem(MenuItemImpl* impl) : impl_(impl) {}
    ~MenuItem();
    MenuItemImpl* impl_;
    friend class MenuItemImpl;
};

class Menu {
public:
    static Menu* Create(const std::string& title);  // one reference for the caller
    void Retain();
    void Release();

    std::string Title() const;
    void SetTitle(const std::string& title);

    int ItemCount() const;
    MenuItem* ItemAt(int index) const;  // null outside 0..count-1
    int IndexOf(const MenuItem* item) const;  // -1 when not in this menu
    void AddItem(MenuItem* item);  // takes a reference; an item in another menu leaves it first
    void InsertItem(MenuItem* item, int index);
    void RemoveItemAt(int index);
    void RemoveAllItems();

    // Associated values, as on views. A key is the address of a global; absent values read as 0.
    void SetValue(const void* key, std::intptr_t value);
    std::intptr_t GetValue(const void* key) const;
    void SetObject(const void* key, std::shared_ptr<void> object);
    std::shared_ptr<void> GetObject(const void* key) const;

    // The size the menu takes on screen, in points (hidden items do not count).
    Rect Size() const;
    // Shows the menu as a context menu with its top-left corner at the desktop point, over
    // `window` (null for none), and returns when it has closed: the main loop runs meanwhile. The
    // toolkit may still slide a menu that does not fit on the screen. False when it could not be
    // shown (also for a menu without a visible item).
    bool Popup(Window* window, Point topLeft);
    bool IsShowing() const;
    // Closes a menu that is showing, as Esc would.
    void Cancel();
    // While showing: the menu's frame and an item's frame (by index) in desktop points; empty
    // otherwise (and for hidden items).
    Rect ShownFrame() const;
    Rect ShownItemFrame(int index) const;

    MenuImpl* impl() const { return impl_; }

private:
    explicit Menu(MenuImpl* impl) : impl_(impl) {}
    ~Menu();
    MenuImpl* impl_;
    friend class MenuImpl;
};

// What the event being handled now is: the button or key event the toolkit is dispatching, with
// the application window it is for (null for menus and other windows).
struct CurrentEvent {
    enum Type { kNone, kMouseDown, kMouseUp, kKeyDown, kKeyUp, kOther } type = kNone;
    int button = 0;
    Window* window = nullptr;
    KeyEvent key;
};
CurrentEvent GetCurrentEvent();

}  // namespace platform::ui
