// The library's window: one object per window, dialog, page or panel, bound to a platform window
// and its content view. The content view is the window's handle everywhere (messages, commands,
// child windows name their window by it); controls are subviews of it whose tag is the control's
// integer id, and every control event reaches the window as Command(id, notifyCode).
//
// The chain is LCocoaWindow -> LMacWindow -> LWindow; portable code takes LWindow&. None of the
// three has a virtual destructor: they are members of their owners or deleted as their own type.
// Everything here runs on the main thread; worker threads reach windows through queued
// notifications (<llib/mac/queuednotify.h>) and posted inter-window messages
// (<llib/ios/lioseventhandler.h>).
#pragma once

#include <llib/core/llist.h>
#include <llib/core/lpoint.h>
#include <llib/core/lstring.h>
#include <llib/graphics/lgeometry.h>
#include <llib/ui/window/lkey.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/window/lmacwindowcontrols.h>
#include <llib/ui/window/lmacwindowtext.h>
#include <llib/ui/window/lmacwindowtree.h>
#include <llib/ui/window/lmacwindowpulldown.h>
#include <llib/ui/window/lmacwindowdevices.h>
#include <llib/ui/window/lmacwindowlists.h>
#include <llib/sound/ldb.h>
#include <platform/ui.h>

#include <cstdint>
#include <string>

using NSViewHandle = platform::ui::View*;

// Four-character command codes, first character in the most significant byte.
constexpr int LFourCC(char a, char b, char c, char d) {
    return static_cast<int>((static_cast<unsigned>(static_cast<unsigned char>(a)) << 24) |
                            (static_cast<unsigned>(static_cast<unsigned char>(b)) << 16) |
                            (static_cast<unsigned>(static_cast<unsigned char>(c)) << 8) |
                            static_cast<unsigned>(static_cast<unsigned char>(d)));
}
inline constexpr int kCmdOk = LFourCC('o', 'k', ' ', ' ');      // OK: the default button, Return
inline constexpr int kCmdCancel = LFourCC('n', 'o', 't', '!');  // Cancel, the close box, Esc
inline constexpr int kCmdHelp = LFourCC('a', 'h', 'l', 'p');    // Help button
inline constexpr int kCmdReady = LFourCC('w', 'r', 'd', 'y');   // window ready, posted once
inline constexpr int kCmdToggleToolbar = 9500;
inline constexpr int kIdButtonRowSeparator = 9501;
inline constexpr int kIdStatusBar = 800;

enum LCocoaDialogCenterMode { kCenterNone = 0, kCenterParent = 1, kCenterScreen = 2 };

// Positioned state of a window.
enum { kPositionedNone = 0, kPositionedParent = 1, kPositionedScreen = 2, kPositionedExplicit = 3 };


class LWindow;
class LMacWindow;
class LMacWindowManager;
class LScrollView;
class LResizable;
class LPopupMenu;

// Keys of associated values on views (their addresses are the keys).
extern const char kAssociatedLWindowKey;
extern const char kAssociatedParentWindowHandleKey;
extern const char kAssociatedParentLWindowKey;
extern const char kControlContainerKey;
extern const char kDefaultCursorKey;
extern const char kLWindowAlreadyShownKey;
extern const char kTabViewItemKey;

// An entry of a window's delete-with-window list.
class LWindowDeleteChildSafeListItemBase {
public:
    LWindowDeleteChildSafeListItemBase* next = nullptr;
    virtual ~LWindowDeleteChildSafeListItemBase() = default;
};

template <class T>
class LWindowDeleteChildSafeListItemTemplate : public LWindowDeleteChildSafeListItemBase {
public:
    explicit LWindowDeleteChildSafeListItemTemplate(T* c) : child(c) {}
    ~LWindowDeleteChildSafeListItemTemplate() override { delete child; }
    T* child;
};

class LCocoaWindow {
public:
    LCocoaWindow() = default;
    LCocoaWindow(const LCocoaWindow&) = delete;
    LCocoaWindow& operator=(const LCocoaWindow&) = delete;

    // Slots 0-8.
    virtual void InitDialog() {}
    virtual void EvWindowReady() {}
    virtual void DestroyDialog() {}
    virtual bool CmOk() { return true; }
    virtual bool CmCancel() { return true; }
    virtual void EnableControls() {}
    virtual void Close(int code) {}
    virtual void Close() { Close(kCmdCancel); }
    virtual void OnWindowHandleSet() {}

    // The window bound to a view (its content view), or null.
    static LWindow* GetThisProperty(NSViewHandle view);
    // The parent handle stored on the view, else the nearest ancestor bound to a window (or that
    // routes commands); null when none.
    static NSViewHandle GetParentHandle(NSViewHandle view);

    // Commands: synchronous (Command runs now) or posted (on a later turn of the main loop).
    void SendCommand(int id);
    void PostCommand(int id);
    void SendParentCommand(int id);
    void PostParentCommand(int id);

    // Runs the main loop until this window goes away or the time is up; true when it still exists.
    bool Wait(unsigned int timeoutMs);

    static bool SendInterWinMessage(NSViewHandle target, int message, long data1, long data2);
    static bool PostInterWinMessage(NSViewHandle target, int message, long data1, long data2);

    // Deletes `child` when this window is destroyed (or at the latest when this object goes).
    template <class T>
    void DeleteChildWindowSafe(T* child) {
        deleteWithWindow.AddHead(new LWindowDeleteChildSafeListItemTemplate<T>(child));
    }

    NSViewHandle GetHandle() const { return hWnd; }
    bool IsDestroying() const { return bDestroying; }

    NSViewHandle hWnd = nullptr;
    bool bDestroying = false;
    LList<LWindowDeleteChildSafeListItemBase> deleteWithWindow;

protected:
    ~LCocoaWindow();
};

class LMacWindow : public LCocoaWindow, public LMacWindowControls, public LMacWindowText, public LMacWindowTree,
                   public LMacWindowPullDown, public LMacWindowDevices, public LMacWindowList, public LMacWindowCombo {
public:
    using LMacWindowText::MeasureTextWidth;
    LMacWindow();

    // Slots 6-7 overridden, 9-32.
    void Close(int code) override;
    void Close() override { Close(kCmdCancel); }
    virtual void Command(int id, int notifyCode);
    virtual void CmHelp();
    virtual void EvShow() {}
    virtual void EvHide() {}
    virtual void EvActivate() {}
    virtual void EvDeactivate() {}
    virtual void WindowSizeSettingsStore(const char* section);
    virtual void EnableMenuItem(int id, bool enable) {}
    virtual void EnableMenuItemList(const int* ids, bool enable) {}
    virtual void EnableMenuItemRange(int first, int last, bool enable) {}
    virtual void EnableMenuItems(const int* ids, bool enable) {}
    virtual void CheckMenuItem(int id, bool check) {}
    virtual void CheckMenuRadioItem(int first, int last, int id) {}
    virtual void SetMenuItemText(int id, const char* text) {}
    virtual void SetMenuItemText(int id, const char* text, unsigned flags) {}
    virtual void SetMenuItemText(int id, const char* text, const void* keyMap, unsigned long count) {}
    virtual void RemoveMenuItem(int id) {}
    virtual void InsertMenuItem(int before, int id, const char* text, unsigned flags) {}
    virtual void InsertMenuItemSeparator(int before) {}
    virtual void InsertMenuItemSeparator(int before, int id) {}
    virtual void EvDevicesAdded(const LStringListTemplate<char>& devices) {}
    virtual void EvDevicesRemoved(const LStringListTemplate<char>& devices) {}
    virtual void EvScrollX(int pos) {}
    virtual void EvScrollY(int pos) {}

    // ---- Binding
    bool CreateCocoaWindow(int widthPixels, int heightPixels, unsigned long styleMask, bool panel,
                           NSViewHandle parentHandle);
    void InitCommon(LCocoaDialogCenterMode mode, bool show);
    void DestroyCommon();
    LMacWindow* GetRealParent() const;
    static LMacWindow* GetControlParent(NSViewHandle control);
    static platform::ui::Window* GetCocoaWindow(NSViewHandle view);
    bool IsWindowValid() const;
    bool IsWindowVisible() const;
    bool IsWindowEnabled() const;
    bool IsReadyToCallLayoutControls() const { return bInitialised; }
    bool IsDarkThemeEnabled() const;

    // ---- Running and closing
    bool RunModal(LWindow* parent, LCocoaDialogCenterMode mode);
    bool RunFloating(LWindow* parent, LCocoaDialogCenterMode mode, bool show);
    NSViewHandle CreateEmbeddedWindow(LWindow& parent, bool hScroll, bool vScroll);
    bool CreateResizableModalWindow(int widthPixels, int heightPixels, NSViewHandle parentHandle);
    bool CreateResizableModelessWindow(int widthPixels, int heightPixels, NSViewHandle parentHandle);
    void SetParent(LWindow* parent);
    void SetWindowCloseButton(bool show);
    void SetWindowMinimizeButton(bool show);

    // ---- Geometry (pixels unless named otherwise)
    static double GetBackingScaleFactor(NSViewHandle view);
    double GetBackingScaleFactor() const { return GetBackingScaleFactor(hWnd); }
    void GetWindowSize(int& w, int& h) const;
    static void GetWindowSize(NSViewHandle handle, int& w, int& h);
    void GetClientSize(int& w, int& h) const;
    void GetClientSizeMinusToolbarMinusStatusBar(int& w, int& h) const;
    void GetWindowPosition(int& x, int& y) const;
    void GetWindowMinSizePixels(int& w, int& h) const;
    void MinimumSizeSet(int w, int h);
    void MoveWindowPixels(int x, int y, int w, int h, bool keepOnScreen);
    void SizeWindowPixels(int w, int h) { SizeDialogPixels(w, h); }
    void SizeDialogPixels(int w, int h);
    void SizeDialogPixelsMac(int clientW, int clientH, bool animate);
    void CenterDialog();
    void CenterToParent();
    void SetCaption(const char* text);
    static int GetTitleBarHeightPixels(NSViewHandle handle);
    void ClientToScreen(NSViewHandle view, LPoint* point) const;
    void _GetControlAbsoluteScreenPositionPixels(NSViewHandle control, int& x, int& y) const;
    void WindowSizeSettingsRestore(const char* section, int defaultWidth, int defaultHeight, int minWidth,
                                   int minHeight, bool defaultMaximized);
    // The visible frame of the window's screen in global pixels.
    bool GetMonitorRect(LRectangle& rect) const;

    // ---- Presentation
    void ShowWindow(bool show);
    void RedrawWindow();
    static bool IsWindowVisible(NSViewHandle handle);
    static bool IsWindowReallyVisible(NSViewHandle handle);
    bool IsWindowResizable() const;
    bool IsCaptured() const;
    void ResizableHandlerSet(LResizable* handler);
    static void SetForegroundWindow(NSViewHandle view);
    void EnableControl(int id, bool enable);
    static void EnableControl(NSViewHandle view, bool enable);
    static bool IsControlEnabled(NSViewHandle view);
    void ShowControl(int id, bool show);
    void ShowControlList(const int* ids, bool show);
    void ShowControlRange(int first, int last, bool show);
    static void _ShowControl(NSViewHandle view, bool show);
    bool _IsControlVisible(NSViewHandle view) const;
    void _SetFocus(NSViewHandle view);
    void SetFocus(int id);
    static NSViewHandle GetFocus();
    bool _IsControlFocus(NSViewHandle view) const;
    static void SetWindowFocusNoTop(NSViewHandle view);
    void MoveControlPixels(int id, int x, int y, int w, int h);
    void MoveComboBoxPixels(int id, int x, int y, int w, int h) { MoveControlPixels(id, x, y, w, h); }
    void MoveControlPixels(NSViewHandle view, int x, int y, int w, int h);
    void GetControlPixels(int id, int& x, int& y, int& w, int& h) const;
    void SetControlTop(int id);
    void SetControlHeightPixels(int id, int h);
    void LayoutOkCancelHelp(int x, int y, int w, int h);
    void LayoutOkCancelHelpSpecial(int extraId, int x, int y, int w, int h);
    void DisableDarkTheme();

    // ---- Dark theme of one window. A titled window shows its title in a caption view (a white,
    // centred label) laid over its own title bar while the dark theme is in force; the platform
    // title is empty meanwhile. DisableDarkTheme gives the title back to the platform.
    void DarkThemeWindowCaptionViewAdd();
    void ResizeCaptionFrame();
    // Applies the dark theme to a window built from generated dialog data (or to one whose
    // dark-theme-allowed flag was cleared).
    void DarkThemeInitLXA();

    // ---- Message boxes (modal, one "OK" button; the title defaults to "Quelor")
    void PopupBoxError(const char* text) const;
    void PopupBoxError(const char* text, const char* title) const;
    void PopupBoxWarning(const char* text, const char* title) const;
    void PopupBoxInfo(const char* text, const char* title) const;
    // The desktop point of a client point (pixels in, points out).
    platform::ui::Rect ConvertToCocoaPointScreen(int x, int y) const;

    // ---- Control lookup
    static NSViewHandle GetControlHandle(NSViewHandle container, int id);
    NSViewHandle GetControlHandle(int id) const { return GetControlHandle(hWnd, id); }
    NSViewHandle ControlGetRealControlHandle(int id) const;

    // ---- Painted controls and scroll views (rectangles in points)
    NSViewHandle AddPaintControl(int id);
    NSViewHandle AddPaintControl(int id, const struct LPaintControlFlags& flags);
    NSViewHandle AddPaintControl(int id, int x, int y, int width, int height, const struct LPaintControlFlags& flags);
    static void DestroyPaintControls(NSViewHandle view);
    void UpdateScrollEmbeddedWindow();

    // ---- Context menus: each shows the menu for this window and returns when it has closed; the
    // chosen item's command has reached Command by then.
    // At the pointer; `rightAlign` puts the menu's right edge there.
    void DisplayPopupMenu(LPopupMenu& menu, bool rightAlign);
    // At a client point (pixels), the menu's left or right edge there.
    void DisplayPopupMenuAtPointLeftAlign(LPopupMenu& menu, const LPoint& point);
    void DisplayPopupMenuAtPointRightAlign(LPopupMenu& menu, const LPoint& point);

    // ---- dB edits and edit sliders: painted controls 25 points high (rectangles in points)
    NSViewHandle AddDBEdit(int id);
    NSViewHandle AddDBEdit(int id, int x, int y, int width, bool unused);
    NSViewHandle AddDBDisplay(int id);
    NSViewHandle AddEditSlider(int id, int x, int y, int width);
    // Makes the dB edit of the painted control `id` (range -36..+12 dB, level 0).
    void DBEditInit(int id);
    // The command sent to this window while the level is dragged (the id by default).
    void HandleDBEditChange(int id, int command);
    void SetDBEditRange(int id, LdB<signed char> min, LdB<signed char> max);
    void SetDBEdit(int id, LdB<signed char> level);
    // The level, -127..127; 0 without a dB edit.
    LdB<signed char> GetDBEdit(int id) const;

    // ---- Fonts and measuring (pixels)
    static void GetControlFont(NSViewHandle view, LGuiFont& font);
    void SetControlFont(NSViewHandle view, LGuiFont& font);
    void FontCreateFromWindow(LGuiFont& font, float scale, const char* faceName, int bold, int italic,
                              int underline, int strikeThrough) const;
    int MeasureStaticTextWidthPixels(const char* text) const;
    int MeasureStaticTextWidthPixels(int id) const;
    int MeasureTextWidth(int id, const char* text) const;
    int MeasureStaticTextHeightPixels(const char* text, int widthPixels) const;
    int MeasureTextHeight(const char* text, int widthPixels) const;
    int MeasureStaticTextHeightPixels(int id, int widthPixels) const;
    int MeasureTextHeight(int id, const char* text, int widthPixels) const;
    int MeasureTextHeight(int id, int widthPixels) const;
    int MeasureTextHeight(const platform::draw::Font& font, const char* text, int widthPixels) const;
    int MeasureButtonWidthPixels(int id) const;
    int MeasureButtonWidthPixels(const char* text) const;
    int MeasureCancelButtonWidthPixels() const;
    int MeasureCheckBoxWidthPixels(int id) const;
    void GetButtonText(int id, char* out) const;
    void GetTextMetricsPixels(int id, int& ascent, int& descent) const;
    static int MapCharacterUnitsToPixelsX(NSViewHandle view, float units);

    // ---- Fields
    platform::ui::Window* pCocoaWindow = nullptr;
    LMacWindowManager* pWindowManager = nullptr;
    bool bPanel = false;
    bool bTopLevel = false;
    bool bHScroll = false;
    bool bVScroll = false;
    LScrollView* pEmbeddedScrollView = nullptr;
    bool bInitialised = false;
    float fCharWidthPixels = 8, fCharHeightPixels = 17, fCharWidthPoints = 8, fCharHeightPoints = 17;
    int iPositioned = kPositionedNone;
    bool bDarkThemeAllowed = true;
    NSViewHandle pDarkCaptionView = nullptr;
    std::string caption;
    bool bGenerated = false;
    bool bLayoutIdle = true;
    bool bModal = false;

protected:
    ~LMacWindow();

private:
    // The view that stands for an embedded window: its scroll view, else its content view.
    NSViewHandle EmbeddedView() const;
    void EndModalRun(int code);
};

class LWindow : public LMacWindow {
public:
    LWindow() = default;

protected:
    ~LWindow() = default;
};

// Marks `view` and every view below it for painting.
void LMacInvalidateHierarchy(NSViewHandle view);

// Opens the help page of a topic for a window; supplied by the maker-services layer, which may
// replace this hook.
extern void (*gLOpenHelpPageHook)(NSViewHandle parent, const char* topic);
void LOpenHelpPage(NSViewHandle parent, const char* topic);

// Global screen pixels <-> desktop points. The platform's desktop has y growing downwards with the
// origin at the primary screen's top-left; these functions work in that space: a screen to the
// right of the primary starts at the primary's width in pixels, one below it at its height.
struct LScreenInfo {
    platform::ui::Rect frame;    // desktop points
    platform::ui::Rect visible;  // desktop points
    double scale = 1;
};
platform::ui::Rect LConvertScreenRectPointsToPixels(const platform::ui::Rect& rect, int screen,
                                                    const std::vector<LScreenInfo>& screens);
platform::ui::Rect LConvertScreenRectPixelsToPoints(const platform::ui::Rect& rect, int* screen,
                                                    const std::vector<LScreenInfo>& screens);
std::vector<LScreenInfo> LScreens();
