/*
 * Offers audio programs that are not yet installed, either from the menu or as a question before
 * the program ends. Both ways go through OpenRelated, which keeps a single window object and
 * points gOpen at it. The constructor fixes the rows in shown, InitDialog gives each row controls
 * numbered by its position, and Command passes ticks to EnableControls and the install button to
 * Install. Install and the closing commands record the user's answer in the shared setting
 * RelatedRuns.
 */
#include "makerrelatedwindow.h"

#include <llib/core/lprocess.h>
#include <llib/data/lsettings.h>
#include <llib/net/lmakerexit.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/net/lmakerservices.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <memory>

// Table order decides who is offered: the scan stops at four missing programs, so the last row
// comes up only when one of the earlier four is installed. The constructor's loops repeat the size
// 5 and must change with it.
const VRelatedProgram kVRelatedPrograms[5] = {
    {"Brantel Multitrack Software", "Brantel", "brantel",
     "Brantel is a powerful, no-fuss multi-track mixing and recording application designed for professional "
     "audio production."},
    {"Undalo Audio Editing Software", "Undalo", "undalo",
     "Undalo is a full-featured professional audio and music editor. Record and edit music, voice and other "
     "audio. Add effects like amplify and noise reduction."},
    {"Fennick Sound Recording Software", "Fennick", "fennick",
     "Fennick is the recommended sound recording program when you need a reliable audio recorder without any "
     "fuss. Recording to a computer has never been easier."},
    {"Halvorn Audio Converter", "Halvorn", "halvorn",
     "Halvorn is the recommended universal audio file format converter. Install Halvorn to convert to or from "
     "almost any audio file format. Includes a batch converter."},
    {"Morrant Audio Enhancer Software", "Morrant", "+morrant", "Morrant Audio Enhancer Software"},
};

namespace {

constexpr const char* kIntro =
    "These options are not required for Quelor to function. They are optional extras that may complement "
    "Quelor and provide additional functionality.\n\nSelect the tools you would like to use:";
constexpr int kWidth = 690;
constexpr int kRowStep = 80;

// Does not own the window; the static pointer in OpenRelated does. DestroyDialog and the
// destructor clear it only when it still points at their own window.
VRelatedWindow* gOpen = nullptr;

// Keeps the last error text of one install, which Install shows as that row's result line.
class InstallReport : public LProcessInterfaceVoid {
public:
    void SetError(const char* text) override { error = text ? text : ""; }
    std::string error;
};

}  // namespace

int VRelatedNotInstalledCount()
{
    int count = 0;
    for (const VRelatedProgram& p : kVRelatedPrograms) {
        // Tested before the look-up: with all five missing, the fourth row brings count to 4 and
        // the fifth is not looked up.
        if (count > 3) break;
        if (!LIsProgramInstalled(p.buildKey)) ++count;
    }
    return count;
}

std::string VRelatedProgramPage(const VRelatedProgram& program)
{
    const bool web = program.webFolder[0] == '+';
    // The '+' only picks the host and must not reach the address, so the pointer steps over it:
    // "+morrant" gives the folder morrant on the "Web" host, "undalo" the folder undalo on the
    // "SecondaryWeb" host.
    return "https://" + LMakerHost(web ? "Web" : "SecondaryWeb") + "/" + (program.webFolder + (web ? 1 : 0)) + "/";
}

VRelatedWindow::VRelatedWindow(bool asReminder) : reminder(asReminder)
{
    // The list holds table indices, while control ids count positions in it. With only Undalo
    // installed it becomes 0, 2, 3, 4, so the second box, kIdFirstCheck + 1, stands for Fennick.
    for (int i = 0; i < 5 && shown.size() < 4; ++i)
        if (!LIsProgramInstalled(kVRelatedPrograms[i].buildKey)) shown.push_back(i);
    if (shown.empty() && !reminder) {
        allInstalled = true;
        for (int i = 0; i < 5; ++i) shown.push_back(i);
    }
    // Has to agree with the positions InitDialog hands out. Four rows give 150 + 320 + 72 + 60 =
    // 602; the rows then start at 124, the result lines at 444, and the buttons end at 556.
    const int height = 150 + static_cast<int>(shown.size()) * kRowStep + 3 * 24 + 60;
    CreateCocoaWindow(kWidth, height, platform::ui::kStyleTitled | platform::ui::kStyleClosable, false, nullptr);
}

VRelatedWindow::~VRelatedWindow()
{
    if (gOpen == this) gOpen = nullptr;
    if (hWnd) DestroyCommon();
}

bool VRelatedWindow::Open(LWindow* parent) { return RunFloating(parent, kCenterParent, true); }

void VRelatedWindow::InitDialog()
{
    SetCaption(reminder ? "Optional Extras for Quelor" : "Optional Programs and Extras");
    const int x0 = 20, right = kWidth - 20;
    AddStatic(kIdIntro, kIntro);
    MoveControlPixels(kIdIntro, x0, 12, right - x0, 72);
    AddCheckBox(kIdSelectAll, "Select all");
    MoveControlPixels(kIdSelectAll, x0, 92, right - x0, 22);
    ShowControl(kIdSelectAll, shown.size() > 1);
    int y = 124;
    for (std::size_t i = 0; i < shown.size(); ++i, y += kRowStep) {
        const VRelatedProgram& p = kVRelatedPrograms[shown[i]];
        const int n = static_cast<int>(i);
        // Wide enough for the toolkit's box with its empty label's spacing.
        AddCheckBox(kIdFirstCheck + n, "");
        MoveControlPixels(kIdFirstCheck + n, x0, y, 30, 28);
        AddStatic(kIdFirstTitle + n, p.title);
        MoveControlPixels(kIdFirstTitle + n, x0 + 34, y, 300, 22);
        AddStatic(kIdFirstBy + n, "by Tolvik Software");
        MoveControlPixels(kIdFirstBy + n, x0 + 344, y, right - x0 - 344, 22);
        AddStatic(kIdFirstDescription + n, p.description);
        MoveControlPixels(kIdFirstDescription + n, x0 + 34, y + 24, right - x0 - 34, 48);
    }
    for (int k = 0; k < 3; ++k, y += 24) {
        AddStatic(kIdFirstResult + k, "");
        MoveControlPixels(kIdFirstResult + k, x0, y, right - x0, 22);
    }
    // These ticks only show what is installed, so the boxes are locked; EnableControls keeps
    // "Select all" and the install button off to match.
    if (allInstalled) {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            SetCheck(kIdFirstCheck + static_cast<int>(i), true);
            EnableControl(kIdFirstCheck + static_cast<int>(i), false);
        }
        SetStaticText(kIdFirstResult, "Every one of these programs is already installed.");
    }
    y += 12;
    if (reminder) {
        AddButton(kIdAskLater, "Ask Me Later");
        MoveControlPixels(kIdAskLater, x0, y, 130, 28);
        AddButton(kIdNoThanks, "No Thanks");
        MoveControlPixels(kIdNoThanks, right - 230, y, 110, 28);
    } else {
        AddButton(kIdSkip, allInstalled ? "Close" : shown.size() == 1 ? "Skip" : "Skip All");
        MoveControlPixels(kIdSkip, right - 230, y, 110, 28);
    }
    AddButton(kIdInstall, reminder ? "OK" : "Install");
    MoveControlPixels(kIdInstall, right - 110, y, 110, 28);
    // Comes last because it reads the boxes and enables the buttons created above.
    EnableControls();
}

void VRelatedWindow::DestroyDialog()
{
    if (gOpen == this) gOpen = nullptr;
}

void VRelatedWindow::Tick(int i, bool on)
{
    SetCheck(kIdFirstCheck + i, on);
    EnableControls();
}

// Works out the buttons and "Select all" from the row boxes and the flags, so it has to run after
// a change to either.
void VRelatedWindow::EnableControls()
{
    if (!hWnd) return;
    int ticked = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (GetCheck(kIdFirstCheck + static_cast<int>(i))) ++ticked;
    // Three of four rows ticked clears "Select all", the fourth sets it again. Without the test
    // for ticked > 0 an empty list would tick it, since 0 == 0.
    SetCheck(kIdSelectAll, ticked == static_cast<int>(shown.size()) && ticked > 0);
    if (allInstalled) {
        EnableControl(kIdSelectAll, false);
        EnableControl(kIdInstall, false);
        return;
    }
    // The reminder's OK closes it once the install has run (it holds the program's end until then).
    EnableControl(kIdInstall, ticked > 0 && (!done || reminder));
    if (reminder) {
        EnableControl(kIdAskLater, ticked == 0);
        EnableControl(kIdNoThanks, ticked == 0);
    }
}

// Handles the ticked rows in order and gives each one result line: its title when the look-up
// reports done, else the error text. The flag done is set even if some rows failed, so the menu's
// window allows one run.
void VRelatedWindow::Install()
{
    // Written before the first program is tried, so the offer counts as answered whatever the
    // results are.
    LSharedSettingSetString("Settings", "RelatedRuns", "-1");
    results.clear();
    bool pageOpened = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!GetCheck(kIdFirstCheck + static_cast<int>(i))) continue;
        const VRelatedProgram& p = kVRelatedPrograms[shown[i]];
        // A fresh report for each row keeps one program's error out of the next one's line.
        InstallReport report;
        LLaunchApplication app;
        app.szApplication = p.buildKey;
        app.szInstalledBy = "rp";
        if (ProcessDownloadAndInstallApplication(report, app) == LProcessResultDone) {
            results.push_back(std::string(p.title) + " is installed.");
            continue;
        }
        results.push_back(report.error);
        // Where the user can find it: its page, once per run.
        if (!pageOpened && gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(VRelatedProgramPage(p).c_str());
        pageOpened = true;
    }
    for (int k = 0; k < 3; ++k)
        SetStaticText(kIdFirstResult + k, static_cast<std::size_t>(k) < results.size() ? results[k].c_str() : "");
    done = true;
    EnableControls();
}

// Works on an id range, so the row boxes need consecutive ids: from 310 with four rows, 310 to 313
// match and 314 does not.
bool VRelatedTickCommand(LMacWindowControls& controls, int id, std::size_t rows, int selectAllId, int firstCheckId)
{
    if (id == selectAllId) {
        const bool on = controls.GetCheck(selectAllId);
        for (std::size_t i = 0; i < rows; ++i) controls.SetCheck(firstCheckId + static_cast<int>(i), on);
        return true;
    }
    return id >= firstCheckId && id < firstCheckId + static_cast<int>(rows);
}

void VRelatedWindow::Command(int id, int notifyCode)
{
    if (VRelatedTickCommand(*this, id, shown.size(), kIdSelectAll, kIdFirstCheck)) {
        EnableControls();
        return;
    }
    switch (id) {
    case kIdInstall:
        // In the reminder one button does two jobs: the first press installs and leaves the
        // results on view, the next closes the window.
        if (done && reminder)
            Close(kCmdOk);
        else
            Install();
        return;
    case kIdNoThanks:
        // Set before Close, so that CmCancel, should closing run it, does not put "0" over the
        // "-1".
        declined = true;
        LSharedSettingSetString("Settings", "RelatedRuns", "-1");
        Close(kCmdCancel);
        return;
    case kIdAskLater:
    case kIdSkip:
        CmCancel();
        Close(kCmdCancel);
        return;
    default: LWindow::Command(id, notifyCode);
    }
}

bool VRelatedWindow::CmOk()
{
    if (!done && GetCheck(kIdFirstCheck)) Install();
    return done;
}

// Cancelling is never refused. The flags protect a "-1" already stored by Install or "No Thanks",
// and a window that only listed installed programs leaves the setting alone.
bool VRelatedWindow::CmCancel()
{
    // Closed without installing or declining: offered again later.
    if (!declined && !done && !allInstalled) LSharedSettingSetString("Settings", "RelatedRuns", "0");
    return true;
}

namespace {

VRelatedWindow* OpenRelated(LWindow* parent, bool reminder)
{
    // The exit's reminder only while something is missing; the menu's window always.
    if (reminder && VRelatedNotInstalledCount() == 0) return nullptr;
    // A second request while the window is up brings that one forward and keeps its ticks.
    if (gOpen && gOpen->IsWindowValid()) {
        LMacWindow::SetForegroundWindow(gOpen->GetHandle());
        return gOpen;
    }
    // Static, so a floating window outlives this call. Callers get a pointer they must not delete,
    // and a later call may replace the object behind it.
    static std::unique_ptr<VRelatedWindow> window;
    window.reset();
    window = std::make_unique<VRelatedWindow>(reminder);
    gOpen = window.get();
    if (reminder) {
        // The exit's reminder is answered before the program goes on ending: a floating window
        // would vanish with it.
        window->RunModal(parent, kCenterScreen);
        // The reminder has been answered by now, so it is no longer current; the object itself
        // stays until the next one replaces it.
        gOpen = nullptr;
        return nullptr;
    }
    if (!window->Open(parent)) {
        gOpen = nullptr;
        return nullptr;
    }
    return window.get();
}

}  // namespace

VRelatedWindow* VRelatedOpenInstallRelatedProgramsDialog(LWindow* parent) { return OpenRelated(parent, false); }

VRelatedWindow* VRelatedWindowCurrent() { return gOpen; }

void VRelatedWireExitReminder()
{
    gLMakerRelatedProgramsHook = [] { OpenRelated(nullptr, true); };
    // The offer's two counts (programs not installed, and related items offered) count the same
    // rows, so the condition is that some program is still missing.
    gLMakerRelatedProgramsAllMissing = [] { return VRelatedNotInstalledCount() > 0; };
}
