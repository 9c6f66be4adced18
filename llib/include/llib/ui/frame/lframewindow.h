// Frame windows: resizable main-style windows with a status bar and an info bar at the bottom,
// keys, and the application's standard Help-menu commands (the text-to-speech window, the
// recordings browser, the effect-chain editor). And the Help menu's links to web pages.
#pragma once

#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/controls/linfobar.h>
#include <llib/ui/window/lkey.h>
#include <llib/ui/layout/lresizable.h>
#include <llib/ui/controls/lstatusbar.h>

class LFrameWindow : public LDialog, public LResizable, public LKeyHandler, public LStatusBar {
public:
    LFrameWindow();
    ~LFrameWindow();

    // Runs the window modally over the parent's window, at w × (h + 2) character units (the two
    // lines are the bars), at least minW × (minH + 2), neither beyond the monitor; the size and
    // place come from the settings section when it holds them. Nothing when the window exists.
    void Open(NSViewHandle parentView, const char* section, int w, int h, int minW, int minH, int = 0);
    // The same, floating; a window that exists is only shown. False when it cannot be made.
    bool OpenModeless(NSViewHandle parentView, const char* section, int w, int h, int minW, int minH, int = 0);

    // The rectangle left for the content once the status bar and the info bar (when shown) have
    // taken their strips from the bottom (pixels).
    void LayoutBase(int& x, int& y, int& w, int& h) { _LayoutBase(x, y, w, h); }
    virtual void _LayoutBase(int& x, int& y, int& w, int& h);
    bool LayoutControls(int w, int h) override;
    using LDialog::LayoutControls;

    void Close(int code) override { LDialog::Close(code); }
    void Close() override { LDialog::Close(kCmdCancel); }
    bool IsOpen() const { return IsWindowValid(); }
    virtual void AddStandardMenuItems() {}
    // The standard commands (98 the product suite, 801 close, 9002 related programs, 9005-9014 web
    // pages, 9090 the about box); any other goes to the window layer.
    void Command(int id, int notifyCode) override;
    virtual void CmHelpAbout();

    LInfoBar<LFrameWindow> infoBar{this, false};
    const char* section = "";
    // Moves the window next to `parent` within `monitor` (pixels).
    void PlaceBeside(const LWindow& parent, const LRectangle& monitor);

private:
    bool Create(NSViewHandle parentView, const char* name, int w, int h, int minW, int minH, bool modeless);
};

// A link of the Help menu: its title and its page on the maker's web site.
struct LHelpLinksData {
    const char* title;
    const char* page;
};

class LHelpLinks {
public:
    // Fills the application's Help menu: the help item (with Ctrl+?) when the menu is empty, a
    // separator, then an item 9021 + i for each row i with a title, until the row with a null
    // title (a row with an empty title keeps its number).
    void Init(LWindow& window, const LHelpLinksData* table);
    // Opens the page of a link's command; false for any other command.
    bool _HandleCommand(int id) const;

    const LHelpLinksData* pTable = nullptr;
    int rowCount = 0;

    static constexpr int kCmdHelpIndex = 9020, kCmdFirstLink = 9021;
};

// The maker's web page at `path` ("/voicechanger/index.html") as an address; a path with a
// leading "+" ("+voicechanger/tutorial") is a page of the maker's second server.
std::string LMakerWebPageURL(const char* path);
