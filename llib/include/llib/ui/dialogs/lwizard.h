// Wizards: a modal dialog showing one page at a time, with the page's title and subtitle above it
// and Help, Cancel, Back, Next and Finish below (the installation wizard at first start, the offer
// of related programs). Each page is a property page that decides whether it may be left, whether
// it takes part at all and which buttons it offers; a process page starts its work by itself when
// it becomes current and stops when the user leaves or cancels. Main thread only.
#pragma once

#include <llib/ui/dialogs/lprogressdialog.h>
#include <llib/ui/dialogs/lpropertysheet.h>
#include <llib/ui/window/ltimer.h>

#include <memory>
#include <string>
#include <vector>

class LWizard;

class LWizardPage : public LPropertyPage {
public:
    // Whether the page takes part (pages that do not are skipped by Next and Back).
    virtual bool IsPageValid() { return true; }
    virtual void GetClientRect(LRectangle& rect) const;
    virtual bool IsProcessPage() const { return false; }

    // Posts Cancel to the wizard. Help opens the help index.
    void Close() override;
    using LPropertyPage::Close;
    void CmHelp() override;

    // Next when the page offers it, else Finish when it offers that.
    void NextOrFinish();
    // A page that wants to move on before it has been shown sets bPendingNext; it moves on as soon
    // as it is current.
    void CallNextIfPending();
    // The buttons, while the wizard is open.
    void EnableChangePage(bool enable);
    void EnableGoBack(bool enable);
    void ShowNextButton(bool show);
    void ShowFinishButton(bool show);
    void DisableAllButtons();
    void EnableFinishOnly();
    void ShowAndEnableCancelButton(bool show);

    LWizard* pWizard = nullptr;
    bool bPendingNext = false;
    bool bBack = false, bNext = true, bFinish = false, bHelp = false;
    int pageWidth = 0, pageHeight = 0;  // pixels
    std::unique_ptr<LDialogGenData> description;
    std::string title, subtitle;

private:
    bool WizardOpen() const;
};

// A page that runs work of its own when it becomes current, with three status lines and a progress
// bar. The page is the work's process interface: while it is current it holds a modal session over
// the wizard, so the work's waits and stop tests turn the main loop (the window repaints, Cancel
// works). Cancel, Back, Next, Finish and leaving the page request the stop and end the session.
class LWizardProcessBase : public LWizardPage, public LMacProcessInterfaceModal, public LTimerHandlerBase {
public:
    static constexpr int kTimerStart = 100;

    // Control ids of the status lines and the progress bar (-1: 25602, 25603, 25604, 25605).
    LWizardProcessBase(int status0 = -1, int status1 = -1, int status2 = -1, int progress = -1);
    ~LWizardProcessBase() override;

    bool IsProcessPage() const override { return true; }
    void InitDialog() override;
    void Activate() override;
    void Deactivate() override;
    bool CmCancel() override;
    void DestroyDialog() override;
    // The page's work; it runs on the main loop's next turn once the page is current.
    virtual void Start() = 0;
    void EvTimer(int id) override;

    // The modal session of the page while it is current (the wizard begins and ends it).
    void BeginPageSession();
    void EndPageSession();

    void SetError(const char* text) override;
    void SetStatus(const char* text, int line) override;
    void SetProgress(double fraction) override;
    void SetProgressIndeterminateOn() override;
    void SetProgressIndeterminateOff() override;

    int statusIds[3];
    int progressId;
};

class LWizard : public LDialog {
public:
    LWizard();
    ~LWizard();

    void AddPage(LWizardPage& page, const LDialogGenData& description, const char* title, const char* subtitle, bool help);
    // A page without a description: 2 × w by 2 × h points.
    void AddPage(LWizardPage& page, const char* title, const char* subtitle, int w, int h, bool help);
    // Runs the wizard; true when it ended with Next on the last page or Finish.
    bool Open(NSViewHandle parentView, const char* caption);

    void InitDialog() override;
    void EvWindowReady() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    bool CmCancel() override;
    void CmHelp() override;
    void EnableControls() override;

    void Next();
    void Back();
    void Finish();
    void SetCancelText(const char* text);
    void LayoutButtons(int x, int y, int w, int h);

    LWizardPage* GetCurrentPage() const;
    int GetCurrentPageIndex() const { return current; }
    int GetPageCount() const { return static_cast<int>(pages.size()); }

    int height = 0, width = 0;                  // client size, pixels
    int largestPageWidth = 0, largestPageHeight = 0;  // pixels
    char caption[260] = {};

    static constexpr int kCmdFinish = LFourCC('f', 'i', 'n', '!');
    static constexpr int kCmdBack = LFourCC('B', 'a', 'c', 'k');
    static constexpr int kIdTitle = 74, kIdSubtitle = 75, kIdTitleLine = 76, kIdButtonLine = 77;

private:
    friend class LWizardPage;
    void Add(LWizardPage& page, const char* title, const char* subtitle, int w, int h, bool help);
    void Select(int index);
    int ValidPageFrom(int index, int step) const;
    void SetButtonsFor(LWizardPage& page);
    void Leave(LWizardPage& page);
    std::vector<LWizardPage*> pages;
    int current = -1;
};
