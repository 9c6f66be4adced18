// The dialog window: a window of the window layer with a root layout table, made from a generated
// description (a generator function that adds the controls at fixed positions in points) or blank at
// a given size, and run modally until it is closed with OK or Cancel.
#pragma once

#include <llib/ui/layout/llayout.h>
#include <llib/ui/layout/llayoutwindow.h>
#include <llib/ui/window/lmacwindow.h>

#include <cstdint>

class LDialog;

// Adds a generated dialog's controls relative to (x, y) in points; the button row too when asked.
using LDialogGenerator = void (*)(LDialog& dialog, int x, int y, bool withButtons);

// The description of a generated dialog.
class LDialogGenData {
public:
    LDialogGenData(const char* caption, int width, int height, LDialogGenerator generator, bool closeButton);
    LDialogGenData(const LDialogGenData& other);
    LDialogGenData& operator=(const LDialogGenData& other);

    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    const char* GetCaption() const { return caption; }
    bool IsWindowCloseButton() const { return closeButton; }

    // The generator with the button row (a dialog), or without (an embedded window or a page).
    void CreateControlsDialog(LDialog& dialog) const;
    void CreateControlsEmbeddedWindow(LDialog& dialog) const;

    std::int32_t width, height;  // client size in points
    char caption[260];
    bool closeButton;
    LDialogGenerator generator;
};

class LDialog : public LWindow {
public:
    // What callers build on the stack to pass to Open.
    class OpenGenData : public LDialogGenData {
    public:
        using LDialogGenData::LDialogGenData;
    };

    LDialog();
    ~LDialog();

    // Runs the dialog modally; true when it was closed with OK. The root table is emptied after
    // the run, so a dialog run again builds its rows again in InitDialog.
    virtual bool Run(LWindow* parent, LCocoaDialogCenterMode mode);
    // Lays the root table out in the rectangle when it holds any cell.
    virtual void LayoutControls(int x, int y, int w, int h);
    // The button row and the bottom margin below the laid-out content.
    virtual int GetBottomLayoutInset();

    // Creates the window from a description; a window already on screen is only centred and shown.
    bool CreateFromLXA(const LDialogGenData& data);
    // The size (pixels) a window made from the description gets: the description's size in points
    // at the backing scale, or more when the root table needs it (with the bottom inset).
    void SizeFromDescription(const LDialogGenData& data, int& width, int& height);
    // Creates the dialog from `data` and runs it centred on the screen.
    bool Open(NSViewHandle parentView, const LDialogGenData& data);
    // A titled, closable, fixed-size window of widthChars W by heightLines H, run like Open; the
    // dialog builds its controls in InitDialog.
    bool OpenBlankNonResizable(NSViewHandle parentView, float widthChars, float heightLines);
    // The same with a window of 2 x width x s by 2 x height x s pixels, s the backing scale.
    bool OpenBlankNonResizable(NSViewHandle parentView, int width, int height);

    LGUILayoutRootTable& GetDialogLayout() { return rootTable; }
    bool HasLayoutCells() const;

    LLayoutWindowOf layoutWindow{*this};
    LGUILayoutRootTable rootTable{&layoutWindow};

private:
    bool RunFrom(NSViewHandle parentView);
};
