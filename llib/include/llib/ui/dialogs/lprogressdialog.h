// Long work with a user interface on the main thread, inside a modal session: the progress dialog
// is at the same time the work's process interface. Whenever the work asks whether it must stop,
// or waits for a signal or for time to pass, the main loop turns, so the dialog repaints, its
// Cancel button works and the other windows stay blocked as under any modal window.
//
// - LMacProcessInterfaceModal: the process interface bound to a window, which owns the modal
//   session.
// - LProgressDialog: the small fixed dialog (icon, two status lines, progress bar, optional third
//   line, Cancel) whose pure MainFunction is the work.
// - LProcessDialog<T>: runs Process(LProcessInterface&, T&) on a work record and keeps its result;
//   LProcessDialogRunInterface: a progress dialog without work of its own that a caller opens,
//   drives its own work with, and closes.
// Main thread only; worker threads that the work starts wake its waits through signal objects.
#pragma once

#include <llib/core/lprocess.h>
#include <llib/system/lprocessmain.h>
#include <llib/ui/dialogs/ldialog.h>

// The key under which a window's content view holds its modal session.
extern const char kLModalSessionKey;

class LMacProcessInterfaceModal : public LProcessInterfaceMainThread {
public:
    explicit LMacProcessInterfaceModal(LWindow* window = nullptr) : pModalWindow(window) {}
    // Ends a modal session still open.
    ~LMacProcessInterfaceModal() override;

    // Clears the stop request and makes the bound window modal (the session already on the window
    // when there is one), takes the main menu's lock and turns the loop once. A window that is gone
    // requests the stop instead.
    void ModalSessionBegin();
    // Requests the stop, ends the session and gives the main menu's lock back.
    void ModalSessionStop();
    bool HasModalSession() const { return session != 0; }

    LWindow* pModalWindow;

private:
    platform::ui::ModalSessionId session = 0;
    bool menuLocked = false;
};

class LProgressDialog : public LMacProcessInterfaceModal, public LDialog {
public:
    enum : int {
        kIdIcon = 110,
        kIdStatus0 = 101,
        kIdStatus1 = 102,
        kIdProgress = 104,
        kIdExtraLine = 106,
        kIdFooter = 107,
    };
    static constexpr int kDefaultIcon = 318;

    // The title is kept as a pointer, not copied.
    explicit LProgressDialog(const char* title);
    ~LProgressDialog() override;

    // The work; its answer is what Open answers.
    virtual bool MainFunction() = 0;

    // Opens the dialog over the view's window (the current modal window's for null), runs the
    // work modally and closes it again; false without running anything when the parent window is
    // laying out its controls after a resize.
    bool Open(NSViewHandle parentView);
    // Chooses the parent and creates the window; false only for a parent window in a relayout.
    bool _Open(NSViewHandle parentView, bool extraLine);
    // Opens and begins the modal session without running work: the caller drives its own work
    // with this dialog as the interface, then calls DirectClose.
    bool DirectOpen(NSViewHandle parentView);
    void DirectClose(NSViewHandle parentView = nullptr);
    void OpenModalWindow();
    void CloseModalWindow();

    // Cancel, the close box and Esc: the button is disabled and the stop requested; the window
    // stays until the work returns.
    void Close() override;
    void Close(int code) override { Close(); }

    // Line 0 and 1 are the two status lines; other lines are ignored.
    void SetStatus(const char* text, int line) override;
    void SetProgress(double fraction) override;
    void SetProgressIndeterminateOn() override;
    void SetProgressIndeterminateOff() override;
    // A critical alert over the progress window with the text and a "Continue" button; the work
    // goes on when it has been closed.
    void SetError(const char* text) override;

    LWindow* pParentWindow = nullptr;
    NSViewHandle parentView = nullptr;
    bool bExtraLine = false;
    const char* title;
    int icon = kDefaultIcon;

private:
    void CreateProgressDialog();
};

// A progress dialog that runs Process(interface, record) and keeps its result: failed until the
// work has answered, so a refused Open leaves it failed. Open answers true only for work that was
// done: a failed or stopped work is never reported as success.
template <class T>
class LProcessDialog : public LProgressDialog {
public:
    explicit LProcessDialog(const char* title, T* record = nullptr) : LProgressDialog(title), pRecord(record) {}
    bool MainFunction() override {
        result = pRecord ? Process(static_cast<LProcessInterface&>(*this), *pRecord) : LProcessResultFailed;
        return result == LProcessResultDone;
    }
    LProcessResult result = LProcessResultFailed;
    T* pRecord;
};

// A progress dialog without work of its own: the caller opens it (DirectOpen), drives its work with
// it as the interface, and closes it; Close (also Cancel) closes it at once, and so does the
// destructor.
class LProcessDialogRunInterface : public LProgressDialog {
public:
    explicit LProcessDialogRunInterface(const char* title) : LProgressDialog(title) {}
    ~LProcessDialogRunInterface() override;
    bool MainFunction() override { return false; }
    void Close() override { DirectClose(parentView); }
    void Close(int) override { Close(); }
};
