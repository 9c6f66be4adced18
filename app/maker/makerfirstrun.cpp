/*
 * Offers the related programs that are not installed, carries the ticked rows as a bit mask, and
 * works through such a mask on a progress page. The offer page's CmOk adds bits to
 * gLRelatedProgToInstall; LInstallRelatedChain writes a mask as hexadecimal text for a second
 * copy, where LInstallRelatedChainHandle parses it back into the global before the progress wizard
 * opens and Start reads it. A bit stands for a row of kVRelatedPrograms, not for a position on the
 * page, so both copies must agree on the table's order.
 */
#include "makerfirstrun.h"

#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/window/lmacwindowmanager.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <platform/services.h>
#include <platform/spawn.h>
#include <platform/ui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "makerrelatedwindow.h"

std::uint32_t gLRelatedProgToInstall = 0;

namespace {

constexpr const char* kIntro =
    "These options are not required for Quelor to function. They are optional extras that may complement "
    "Quelor and provide additional functionality.\n\nSelect the tools you would like to use:";
constexpr const char* kCaption = "Optional Programs and Extras";
constexpr const char* kProgressTitle = "Installing Related Programs";
constexpr const char* kProgressSubtitle =
    "Please wait while setup installs the selected related programs on your computer.";
// Nothing is downloaded here, so the questions say what the user can do about a missing program
// instead of blaming a download.
constexpr const char* kMissingCaption = "Related Program Not Installed";
constexpr const char* kMissingAsk =
    "\"%s\" is not installed.\r\nInstall its package from your distribution, then choose Try Again.";
constexpr const char* kMissingWebsite =
    "\"%s\" is not installed.\r\nInstall its package from your distribution.\n\nThe website will now be opened "
    "where you can find out more about it.";

// The row loops index kVRelatedPrograms up to this bound and use the row as a bit number, so it
// must not exceed the table's length. Mask bits 5 and above are passed over.
constexpr int kRows = 5;

int Scaled(double s, int points) { return static_cast<int>(points * s); }

// The page's interface for one row: reports reach the page's lines, and the error of a missing
// program is kept for the question the page asks instead of popping up on its own.
class RowInterface : public LProcessInterfaceNested {
public:
    using LProcessInterfaceNested::LProcessInterfaceNested;
    void SetError(const char* text) override { error = text ? text : ""; }
    std::string error;
};

}  // namespace

// ---- The offer page

LRelatedProgramsPage::LRelatedProgramsPage(bool installer) : inInstaller(installer) {}

int LRelatedProgramsPage::NumberRelatedItemsNotInstalled() { return VRelatedNotInstalledCount(); }

void LRelatedProgramsPage::GetRequiredPageSize(int& width, int& height) const
{
    width = 325;
    // Wizard units are 2 points: the fourth row's description starts at 126 + 74 * 3 = 348 points
    // and takes at least 34, which needs the 404 points of the larger page.
    height = NumberRelatedItemsNotInstalled() < 4 ? 176 : 202;
}

void LRelatedProgramsPage::InitDialog()
{
    const double s = GetBackingScaleFactor();
    // Kept at 1 or more because the width below is divided by it. At scale 2 a client width of
    // 1301 pixels gives 5204 / 16 = 325, doubled to 650 points.
    const int si = std::max(1, static_cast<int>(s));
    // The client width in points, rounded down to an even number.
    const int W = 2 * (4 * GetClientAreaWidth() / (8 * si));
    AddStatic(kIdIntro, kIntro);
    const int introHeight = MeasureStaticTextHeightPixels(kIdIntro, Scaled(s, W - 58));
    MoveControlPixels(kIdIntro, Scaled(s, 44), 0, Scaled(s, W - 58), std::max(introHeight, Scaled(s, 72)));
    AddCheckBox(kIdSelectAll, "Select all");
    MoveControlPixels(kIdSelectAll, Scaled(s, 42), Scaled(s, 78), Scaled(s, W - 56), Scaled(s, 24));

    shown.clear();
    bool titleFontMade = false;
    for (int row = 0; row < kRows && static_cast<int>(shown.size()) < maxRows; ++row) {
        const VRelatedProgram& p = kVRelatedPrograms[row];
        if (LIsProgramInstalled(p.buildKey)) continue;
        // The page position i and the table row part ways as soon as an installed program is
        // passed over: with rows 0 and 2 installed, shown becomes 1, 3, 4 and box 311 stands for
        // row 3.
        const int i = static_cast<int>(shown.size());
        // The toolkit's box with its empty label's spacing needs more than 20 by 16.
        AddCheckBox(kIdFirstCheck + i, "");
        MoveControlPixels(kIdFirstCheck + i, Scaled(s, 42), Scaled(s, 108 + 74 * i), Scaled(s, 30), Scaled(s, 28));
        NSViewHandle title = AddStatic(kIdFirstTitle + i, p.title);
        if (!titleFontMade) {
            titleFont.CreateFromDialog(title, 2, true, false);
            titleFontMade = true;
        }
        // Must come before the width is measured, or the title would be sized for the wrong font.
        SetControlFont(title, titleFont);
        const int titleWidth = MeasureStaticTextWidthPixels(kIdFirstTitle + i) + Scaled(s, 4);
        const int titleHeight = Scaled(s, 20);
        const int bottom = Scaled(s, 122 + 74 * i);
        MoveControlPixels(kIdFirstTitle + i, Scaled(s, 72), bottom - titleHeight, titleWidth, titleHeight);
        // "by ..." on the title's line, after a gap of one and a quarter average characters.
        const int byX = Scaled(s, 72) + titleWidth + static_cast<int>(1.25f * fCharWidthPixels + 0.5f);
        AddStatic(kIdFirstBy + i, "by Tolvik Software");
        MoveControlPixels(kIdFirstBy + i, byX, bottom - titleHeight + Scaled(s, 2),
                          std::max(Scaled(s, W - 14) - byX, Scaled(s, 20)), titleHeight - Scaled(s, 2));
        AddStatic(kIdFirstDescription + i, p.description);
        const int descriptionHeight = MeasureStaticTextHeightPixels(kIdFirstDescription + i, Scaled(s, W - 86));
        MoveControlPixels(kIdFirstDescription + i, Scaled(s, 72), Scaled(s, 126 + 74 * i), Scaled(s, W - 86),
                          std::max(descriptionHeight, Scaled(s, 34)));
        shown.push_back(row);
    }
    const bool one = shown.size() == 1;
    ShowControl(kIdSelectAll, !one);
    if (inInstaller && pWizard && pWizard->hWnd && pWizard->IsWindowValid()) pWizard->SetCancelText(one ? "Skip" : "Skip All");
}

void LRelatedProgramsPage::Activate()
{
    skipped = false;
    if (!inInstaller || !pWizard || !pWizard->hWnd) return;
    // The installer's page is left only by a choice: Esc does nothing (Skip is a button of its own).
    if (pWizard->pWindowManager) pWizard->pWindowManager->closeWindowByEsc = false;
    // The page moves forward with the wizard's own button (Next, or Finish when it is the last
    // page); Back is never offered.
    pWizard->EnableControl(LWizard::kCmdBack, false);
    pWizard->ShowControl(LWizard::kCmdBack, false);
}

// Derives the select-all box and the forward button from the row boxes, which hold the real
// choice. With 2 of 3 ticked, select-all is cleared and the button is enabled; with none ticked,
// the button is disabled.
void LRelatedProgramsPage::EnableControls()
{
    if (!hWnd) return;
    int ticked = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (GetCheck(kIdFirstCheck + static_cast<int>(i))) ++ticked;
    // The test for more than zero matters when no row is shown, since 0 == 0 would tick the box.
    SetCheck(kIdSelectAll, ticked > 0 && ticked == static_cast<int>(shown.size()));
    if (pWizard && pWizard->hWnd && pWizard->IsWindowValid() && !pWizard->bDestroying)
        pWizard->EnableControl(bNext ? kCmdOk : LWizard::kCmdFinish, ticked > 0);
}

void LRelatedProgramsPage::Command(int id, int notifyCode)
{
    if (VRelatedTickCommand(*this, id, shown.size(), kIdSelectAll, kIdFirstCheck)) {
        EnableControls();
        return;
    }
    LWizardPage::Command(id, notifyCode);
}

// Outside the installer the cancel is let through. Inside, it is refused and turned into the
// forward command, or left in bPendingNext when the wizard's window cannot take it.
bool LRelatedProgramsPage::CmCancel()
{
    if (!inInstaller) return true;
    // In the installer the cancel button reads Skip: nothing is ticked and the wizard moves on.
    SetCheck(kIdSelectAll, false);
    // Cleared before the forward command goes out, because CmOk builds the mask from these boxes.
    for (std::size_t i = 0; i < shown.size(); ++i) SetCheck(kIdFirstCheck + static_cast<int>(i), false);
    skipped = true;
    if (pWizard && pWizard->hWnd && pWizard->IsWindowValid() && !pWizard->bDestroying)
        pWizard->PostCommand(bNext ? kCmdOk : LWizard::kCmdFinish);
    else
        bPendingNext = true;
    return false;
}

bool LRelatedProgramsPage::CmOk()
{
    LSharedSettingSetString("Settings", "RelatedRuns", skipped ? "0" : "-1");
    // Bits are added to the global and none is cleared. With shown holding 1, 3, 4 and the first
    // and third boxes ticked, bits 1 and 4 are set, which is 0x12. Without a window there are no
    // boxes to read, so nothing is added.
    for (std::size_t i = 0; i < shown.size() && i < 4; ++i)
        if (hWnd && GetCheck(kIdFirstCheck + static_cast<int>(i))) gLRelatedProgToInstall |= 1u << shown[i];
    return true;
}

// ---- The progress page

void LRelatedInstallProgressPage::InitDialog()
{
    const double s = GetBackingScaleFactor();
    const char* placeholders[3] = {"Progress1", "Progress2", "Progress3"};
    for (int k = 0; k < 3; ++k) {
        AddStatic(statusIds[k], placeholders[k]);
        MoveControlPixels(statusIds[k], Scaled(s, 34), Scaled(s, 30 + 26 * k), Scaled(s, 540), Scaled(s, 21));
    }
    AddProgressBar(progressId);
    MoveControlPixels(progressId, Scaled(s, 34), Scaled(s, 108), Scaled(s, 540), Scaled(s, 20));
    LWizardProcessBase::InitDialog();
}

// Tries the masked rows in table order. asked and tryAgain hold the one answer for the whole run,
// while retrying marks that a second try is under way. If row 1 fails, Try Again is chosen and it
// fails again, its title enters missing twice, the website notice appears and retrying is cleared;
// a failing row 3 is then tried again without a question.
void LRelatedInstallProgressPage::Start()
{
    DisableAllButtons();
    bool asked = false, tryAgain = false, retrying = false, anyInstalled = false;
    NSViewHandle parent = pWizard ? pWizard->hWnd : nullptr;
    for (int row = 0; row < kRows && !IsToStop(); ++row) {
        if (!(gLRelatedProgToInstall & (1u << row))) continue;
        const VRelatedProgram& p = kVRelatedPrograms[row];
        LLaunchApplication app;
        app.szApplication = p.buildKey;
        app.szInstalledBy = "rp";
        RowInterface report(*this);
        const LProcessResult r = ProcessDownloadAndInstallApplication(report, app);
        if (r == LProcessResultDone) {
            LOGF("Quelor: the related program %s is installed", p.buildKey);
            installed.push_back(row);
            anyInstalled = true;
            continue;
        }
        // A stop is no verdict on the program, so the row is not listed as missing.
        if (r == LProcessResultStopped) break;
        LOGF("Quelor: the related program %s is not installed", p.buildKey);
        missing.emplace_back(p.title);
        if (!retrying) {
            if (!asked) {
                char text[1024];
                std::snprintf(text, sizeof text, kMissingAsk, p.title);
                LAlert alert(parent, text, kMissingCaption);
                LAlertCopyText(alert.firstButtonText, sizeof alert.firstButtonText, "Try Again");
                LAlertCopyText(alert.secondButtonText, sizeof alert.secondButtonText, "Skip");
                tryAgain = alert.Run() == 1;
                asked = true;
            }
            if (tryAgain) {
                retrying = true;
                // The loop's own increment undoes this, even for row 0, where the signed counter
                // passes through -1; the stop check runs again before the retry.
                --row;  // the same row once more
                continue;
            }
        }
        if (!websiteOpened) {
            char text[1024];
            std::snprintf(text, sizeof text, kMissingWebsite, p.title);
            LAlert alert(parent, text, kMissingCaption);
            LAlertCopyText(alert.firstButtonText, sizeof alert.firstButtonText, "Open Website");
            alert.Run();
            // The product page over https, on the host the row names.
            if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(VRelatedProgramPage(p).c_str());
            websiteOpened = true;
        }
        retrying = false;
    }
    if (IsToStop()) return;
    // The wait can be cut short by a stop, so that is tested again before the wizard is moved on.
    if (anyInstalled) ProcessWait(1500);
    if (IsToStop()) return;
    EnableChangePage(true);
    if (pWizard && pWizard->hWnd) pWizard->EnableControl(LWizard::kCmdFinish, true);
    NextOrFinish();
}

// ---- The hand-over and the option

std::vector<std::string> LInstallRelatedChainArguments(const std::string& program, std::uint32_t mask)
{
    // 32 bits print as at most 8 digits, the length LInstallRelatedParseMask accepts: 0x12 becomes
    // "12".
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", mask);
    return {program, "-installrelated", hex};
}

bool LInstallRelatedChain(std::uint32_t mask)
{
    const std::string self = platform::services::ExecutablePath();
    if (self.empty()) return false;
    platform::spawn::Options options;
    options.program = self;
    options.searchPath = false;
    const platform::spawn::Child child = platform::spawn::Spawn(LInstallRelatedChainArguments(self, mask), options);
    if (!child) {
        LOGF("Quelor: the related programs could not be handed to a second copy (error %d)", child.error);
        return false;
    }
    // Nobody waits for it: it installs while this copy goes on starting.
    platform::spawn::ReapInBackground(child.pid);
    return true;
}

bool LInstallRelatedParseMask(const char* text, std::uint32_t& mask)
{
    mask = 0;
    if (!text || !*text) return true;
    const std::size_t n = std::strlen(text);
    // A ninth digit would push the first out of the 32 bits. Length alone decides, so nine digits
    // with leading zeros are refused too.
    if (n > 8) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else {
            // Digits before the bad one are already in the mask: "1g" would otherwise leave 1
            // behind.
            mask = 0;
            return false;
        }
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 | 15 = 31.
        mask = mask << 4 | digit;
    }
    return true;
}

int LInstallRelatedChainHandle(const char* text)
{
    std::uint32_t mask = 0;
    if (!LInstallRelatedParseMask(text, mask)) {
        std::fprintf(stderr,
                     "Quelor: -installrelated takes the related programs to install as a hexadecimal mask "
                     "(1 to 8 digits), not \"%s\"\n",
                     text);
        return 2;
    }
    gLRelatedProgToInstall = mask;
    // Decided before the display is opened, so an empty mask succeeds without one.
    if (mask == 0) return 0;
    if (!platform::ui::Init()) {
        std::fprintf(stderr, "Quelor: no display can be opened (is DISPLAY set?)\n");
        return 1;
    }
    LBackgroundRelatedInstall();
    return 0;
}

void LBackgroundRelatedInstall()
{
    // Declared before the wizard that refers to it, so it is destroyed after it.
    LRelatedInstallProgressPage progress;
    LWizard wizard;
    wizard.AddPage(progress, kProgressTitle, kProgressSubtitle, 304, 72, false);
    wizard.Open(nullptr, kCaption);
}
