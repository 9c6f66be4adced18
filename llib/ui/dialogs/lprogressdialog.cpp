// Progress dialogs: the modal session that long work on the main thread turns, and the dialog that
// shows the work's status and lets the user cancel it.
#include <llib/ui/dialogs/lprogressdialog.h>

#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dialogs/lembeddedwindow.h>
#include <llib/ui/window/lmacwindowmanager.h>
#include <llib/ui/menus/lmainmenu.h>
#include <platform/runloop.h>

// Keeps a dialog modal while long work runs on the main thread, without a blocking modal loop:
// ModalSessionBegin opens the session and makes one pass of the run loop, then returns to the
// caller. Open wraps MainFunction between opening and closing, while DirectOpen returns with the
// session running and leaves the closing to DirectClose. Cancelling reaches the work as the stop
// flag, which the work has to look at. The session and the menu lock are undone together in
// ModalSessionStop, before the window is destroyed. The address of this constant is the key under
// which a window's view holds its session.
const char kLModalSessionKey = 0;

namespace {
// The credit on the Cancel button's row.
constexpr const char* kFooterText = "Quelor voice changer";

// The library window a view belongs to: the one bound to it or to the nearest view above it.
LWindow* WindowOfView(NSViewHandle view) {
    for (NSViewHandle v = view; v; v = v->Superview())
        if (LWindow* w = LCocoaWindow::GetThisProperty(v)) return w;
    return nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// LMacProcessInterfaceModal

LMacProcessInterfaceModal::~LMacProcessInterfaceModal() {
    // An LProgressDialog that still has its window ends the session in its own destructor, which
    // runs before this one.
    if (session) ModalSessionStop();
}

// With a session already open, a call just clears the stop flag and makes one more pass of the run
// loop. A stop set during that pass survives the return but not the next call, so test it in
// between.
void LMacProcessInterfaceModal::ModalSessionBegin() {
    ClearStop();
    // Without a usable window the stop flag is set, so the caller's work sees an end instead of
    // running on with no dialog.
    if (!pModalWindow || !pModalWindow->IsWindowValid()) {
        Stop();
        return;
    }
    if (!session) {
        platform::ui::Window* window = pModalWindow->hWnd->GetWindow();
        if (!window) {
            Stop();
            return;
        }
        // A second session over the same window is the first one again.
        session = platform::ui::BeginModalSession(window);
        pModalWindow->hWnd->SetValue(&kLModalSessionKey, static_cast<std::intptr_t>(session));
        LMainMenu::DisableMenus();
        menuLocked = true;
    }
    platform::runloop::RunOnce(0);
}

// Can be called again: the session is zeroed and the menu lock dropped, so a second call just sets
// the stop flag.
void LMacProcessInterfaceModal::ModalSessionStop() {
    Stop();
    if (session) {
        platform::ui::EndModalSession(session);
        // The view's value is cleared if it still names this session; one stored since by another
        // session stays.
        if (pModalWindow && pModalWindow->hWnd &&
            pModalWindow->hWnd->GetValue(&kLModalSessionKey) == static_cast<std::intptr_t>(session))
            pModalWindow->hWnd->ClearValue(&kLModalSessionKey);
        session = 0;
    }
    if (menuLocked) {
        // Dropped before the menus are enabled, so each lock is released once.
        menuLocked = false;
        LMainMenu::EnableMenus();
    }
}

// ---------------------------------------------------------------------------------------------
// LProgressDialog

LProgressDialog::LProgressDialog(const char* t) : LMacProcessInterfaceModal(nullptr), title(t) {
    // The dialog is its own modal window: the base's session functions act on it.
    pModalWindow = this;
}

LProgressDialog::~LProgressDialog() {
    // Covers a DirectOpen that had no DirectClose.
    if (hWnd) CloseModalWindow();
}

// False means either that no dialog could be opened or that MainFunction returned false; the
// result alone does not tell them apart.
bool LProgressDialog::Open(NSViewHandle view) {
    if (!_Open(view, false)) return false;
    OpenModalWindow();
    const bool result = MainFunction();
    CloseModalWindow();
    return result;
}

bool LProgressDialog::_Open(NSViewHandle view, bool extraLine) {
    bExtraLine = extraLine;
    parentView = view;
    pParentWindow = nullptr;
    // With no view given, the dialog goes over the window that is modal now, if there is one.
    if (!parentView)
        if (platform::ui::Window* modal = platform::ui::ModalWindow()) parentView = modal->ContentView();
    if (parentView) {
        LWindow* window = LEmbeddedWindowTopLevel(WindowOfView(parentView));
        // A window laying out its controls after a resize takes no dialog over it.
        if (window && !window->bLayoutIdle) return false;
        pParentWindow = window;
    }
    CreateProgressDialog();
    return true;
}

void LProgressDialog::CreateProgressDialog() {
    // The size is provisional: the real one is worked out from the character sizes read just
    // below.
    CreateCocoaWindow(1, 1, platform::ui::kStyleTitled | platform::ui::kStyleClosable, false, parentView);
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    const int width = LLayoutPx(55 * W);
    int height = LLayoutPx(7.5f * H);
    // Room for one more gap and text row, the same v and r that place the extra line below.
    if (bExtraLine) height += LLayoutPx(0.59f * H) + LLayoutPx(1.23f * H);
    SizeDialogPixels(width, height);
    SetWindowCloseButton(false);
    SetCaption(title);

    const int m = LLayoutPx(2 * W), g = LLayoutPx(1.25f * W), t = LLayoutPx(0.94f * H), r = LLayoutPx(1.23f * H),
              v = LLayoutPx(0.59f * H), bar = LLayoutPx(0.35f * H);
    const int i = static_cast<int>(64 * GetBackingScaleFactor());
    // The text column ends one margin before the right edge. With width 900, m 32, g 20 and i 128,
    // x is 180 and cw is 688, so it ends at 868, which is 900 - 32.
    const int x = m + i + g, cw = width - g - i - 2 * m;
    AddIcon(kIdIcon, icon, 0, 0, 64, 64);
    MoveControlPixels(kIdIcon, m, t, i, i);
    AddStatic(kIdStatus0, "", 0, 0, 10, 10);
    MoveControlPixels(kIdStatus0, x, t, cw, r);
    AddStatic(kIdStatus1, "", 0, 0, 10, 10);
    MoveControlPixels(kIdStatus1, x, t + r, cw, r);
    AddProgressBar(kIdProgress, 0, 0, 10);
    MoveControlPixels(kIdProgress, x, t + 2 * r + v, cw, bar);
    if (bExtraLine) {
        AddStatic(kIdExtraLine, "", 0, 0, 10, 10);
        MoveControlPixels(kIdExtraLine, x, t + 2 * r + v + bar + v, cw, r);
    }
    AddButton(kCmdCancel, "Cancel");
    _SetButtonStyleCancel(kCmdCancel);
    LayoutOkCancelHelp(0, 0, width, height);
    AddStatic(kIdFooter, kFooterText, 0, 0, 10, 10);
    MoveControlPixels(kIdFooter, x, height - t - r, MeasureStaticTextWidthPixels(kFooterText), r);

    if (pCocoaWindow) pCocoaWindow->SetLevel(platform::ui::WindowLevel::ModalPanel);
    if (pWindowManager) pWindowManager->closeWindowByEsc = true;
    InitDialog();
    bInitialised = true;
    if (pParentWindow)
        CenterToParent();
    else
        CenterDialog();
    // Shown after it has been sized and centred, so that it does not appear small and then jump.
    ShowWindow(true);
    EnableControls();
}

// On true the session is left running and the caller does its work, then calls DirectClose.
bool LProgressDialog::DirectOpen(NSViewHandle view) {
    if (!_Open(view, false)) return false;
    OpenModalWindow();
    return true;
}

void LProgressDialog::DirectClose(NSViewHandle) {
    CloseModalWindow();
    pParentWindow = nullptr;
}

void LProgressDialog::OpenModalWindow() {
    if (pParentWindow && pParentWindow->IsReadyToCallLayoutControls()) {
        if (!pParentWindow->IsWindowEnabled() || !pParentWindow->IsWindowVisible()) pParentWindow->ShowWindow(true);
        if (pCocoaWindow && pParentWindow->pCocoaWindow) pCocoaWindow->SetTransientFor(pParentWindow->pCocoaWindow);
    }
    ModalSessionBegin();
}

void LProgressDialog::CloseModalWindow() {
    // The tie to the parent is undone while this window still exists.
    if (pCocoaWindow && !pCocoaWindow->IsClosed()) pCocoaWindow->SetTransientFor(nullptr);
    if (hWnd) {
        // The session ends before the window goes, because ModalSessionStop still reads the
        // window's view.
        ModalSessionStop();
        DestroyCommon();
    }
    Stop();
}

// Does not destroy anything: it greys Cancel, to show that the request was taken, and sets the
// stop flag. The window stays until the work returns and CloseModalWindow runs.
void LProgressDialog::Close() {
    if (hWnd) {
        EnableControl(kCmdCancel, false);
        if (NSViewHandle button = GetControlHandle(kCmdCancel)) button->QueueDraw();
    }
    Stop();
}

// Lines other than 0 and 1 are ignored, and a null text empties the line.
void LProgressDialog::SetStatus(const char* text, int line) {
    if (line != 0 && line != 1) return;
    const int id = line == 0 ? kIdStatus0 : kIdStatus1;
    if (!hWnd) return;
    SetStaticText(id, text ? text : "");
    EnableControl(id, true);
}

void LProgressDialog::SetProgress(double fraction) {
    if (hWnd) PBSetProgress(kIdProgress, fraction);
}

void LProgressDialog::SetProgressIndeterminateOn() {
    if (hWnd) PBSetProgressIndeterminateOn(kIdProgress);
}

void LProgressDialog::SetProgressIndeterminateOff() {
    if (hWnd) PBSetProgressIndeterminateOff(kIdProgress);
}

// Leaves the stop flag and the dialog as they are; ending the work after the error is up to the
// caller.
void LProgressDialog::SetError(const char* text) {
    LAlert alert(hWnd, text, title);
    alert.style = LAlert::kCritical;
    LAlertCopyText(alert.firstButtonText, sizeof alert.firstButtonText, "Continue");
    alert._Run();
}

// ---------------------------------------------------------------------------------------------
// LProcessDialogRunInterface

LProcessDialogRunInterface::~LProcessDialogRunInterface() {
    // Needs no test for a window, as CloseModalWindow makes its own.
    CloseModalWindow();
    pParentWindow = nullptr;
}
