// Property sheets: a modal dialog with a row of tabs, one page per tab, and OK, Cancel and Help.
// Each page is an embedded window made from its own dialog description; the sheet sizes itself to
// the current page and to the width of the tab labels, asks each page the user has seen to accept
// on OK, and lets the current page answer Help and control enabling. The application's settings
// are a property sheet; the wizard builds on the same pages. Main thread only.
#pragma once

#include <llib/ui/dialogs/lembeddedwindow.h>

#include <vector>

class LPropertySheet;

class LPropertyPage : public LEmbeddedWindow {
public:
    LPropertyPage() : LEmbeddedWindow(false, false) {}

    void InitDialog() override {}
    // The page became the current tab, or the user left it.
    virtual void Activate() {}
    virtual void Deactivate() {}

    // Makes the page an embedded window of the sheet from its description (no buttons) and works
    // out its minimum size in points: the larger of the description's and its layout table's.
    void CreatePage(const LDialogGenData& description, LPropertySheet* sheet);
    // Close the sheet (with the code, or as Cancel); nothing for a page without a sheet.
    void Close(int code) override;
    void Close() override { Close(kCmdCancel); }

    LPropertySheet* pSheet = nullptr;
    int minWidth = 0, minHeight = 0;  // points
    bool bShown = false;              // has been the current page at least once
};

class LPropertySheet : public LDialog {
public:
    LPropertySheet();
    ~LPropertySheet();

    // Adds a page made from its description under a tab labelled `tabTitle` (the description's
    // caption when null). Pages are added before Open.
    void AddPage(LPropertyPage& page, const LDialogGenData& description, const char* tabTitle);
    // Runs the sheet with the tab `firstPage` current; true when it ended with OK.
    bool Open(NSViewHandle parentView, const char* caption, unsigned long firstPage = 0, int unused = 0);

    void InitDialog() override;
    void EvWindowReady() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    // Asks the pages that have been shown, in tab order; the first that refuses becomes current.
    bool CmOk() override;
    void CmHelp() override;
    void EnableControls() override;
    // Allows or forbids the dark theme for the sheet; before the window is initialised.
    void EnableDarkThemePropSheet(bool enable) { bDarkThemeAllowed = enable; }
    // Sizes the sheet and places the tabs, the page and the buttons for `page`.
    void ResizeAndRelayout(LPropertyPage* page);

    int GetCurrentPageIndex() const;
    LPropertyPage* GetCurrentPage() const;
    LPropertyPage* GetPage(int index) const;
    int GetPageCount() const { return static_cast<int>(pages.size()); }
    // Makes the tab current, as a click on it would (the page is told and the sheet resized).
    void SelectPage(int index);

    NSViewHandle tabView = nullptr;  // the tab strip; the current page lies under it
    int largestPageWidth = 0, largestPageHeight = 0;  // points
    char caption[260] = {};

    static constexpr int kIdTabView = 9600;
    static constexpr int kCmdTabSelected = 9602;

protected:
    void _CreatePage(LPropertyPage& page, const LDialogGenData& description);

private:
    // The tab `index` became current: the page left is told and hidden, the new one shown.
    void PageSelected(int index);
    std::vector<LPropertyPage*> pages;
    int shownIndex = -1;
    bool bRevertingTab = false;  // putting the strip back after a refused change
};
