// Embedded windows: dialogs that live inside another window (the main window's panels, property
// pages, wizard pages, detail panes, layout cells) with their own content view, controls by id,
// root layout table and InitDialog, placed in their parent in pixels like a control. One that
// scrolls keeps its content view as the document of a scroll view in the parent. Main thread only.
#pragma once

#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/window/lembeddedscrollview.h>

class LEmbeddedWindow : public LDialog {
public:
    LEmbeddedWindow(bool hScroll, bool vScroll, bool unused = false);
    // Takes the window apart when it is still bound.
    ~LEmbeddedWindow();

    // Every embedded window builds its own controls.
    void InitDialog() override = 0;

    // Binds the object to its parent: makes the content view (in a scroll view when scrolling)
    // inside the parent's, and takes the parent's window manager and character metrics.
    void EmbeddedWindowInitCommon(LWindow& parent);
    // Binds, runs InitDialog and allows layout.
    void Init(LWindow& parent);
    // The same, placed at (0, 0, w, h) before and after InitDialog.
    void Init(LWindow& parent, int w, int h);
    // Binds and adds the controls of a description (without the button row), sized as a dialog
    // made from it.
    void Init(LWindow& parent, const LDialogGenData& description);

    // Places the window in its parent (pixels) and, once initialised, lays it out; when a scroll
    // bar comes or goes with that layout, lays it out once more in the room left.
    void MovePixels(int x, int y, int w, int h);
    // A width or height of 0 means the parent's client width or height.
    void SetContentSize(int w, int h);
    void GetContentSize(int& w, int& h) const;
    int GetClientAreaWidth() const;
    int GetClientAreaHeight() const;
    // Lays the window out again at its visible size (initialised and bound windows only).
    void RelayoutWindow();
    void ResetScroll();
    virtual void EnableWindow(bool enable);
    // Takes the window apart while the object stays; it can be bound again afterwards.
    void Destroy();

    // The parent's help applies.
    void CmHelp() override;
    void EvScrollX(int) override {}
    void EvScrollY(int) override {}
    // Lays the root table out and sets the content size it needs; a scrolling window that needs
    // more than it shows is laid out again in the room its scroll bars leave.
    void LayoutControls(int x, int y, int w, int h) override;

    bool IsScrolling() const { return bHScrollFlag || bVScrollFlag; }
    LWindow* GetParentWindow() const { return pParent; }

    LWindow* pParent = nullptr;
    LScrollView scrollView;
    bool bHScrollFlag = false;
    bool bVScrollFlag = false;
    bool bUnusedFlag = false;
    bool bOpaque = true;

private:
    int ScrollerWidth() const;
    // The visible size: the scroll view's frame when scrolling, else the client size.
    void GetClientArea(int& w, int& h) const;
    // Taken apart with the parent when the parent goes first.
    unsigned long parentObserver = 0;
    void MarkInitialisedAndEnable();
};

// The top-level window of a window: an embedded window's host (followed up through nested
// embedded windows), else the window itself.
LWindow* LEmbeddedWindowTopLevel(LWindow* window);
