// The related-programs offer: up to four of the maker's audio programs that are not installed, as
// optional extras the user ticks. Installing fetches nothing: each ticked program is checked through
// the install-on-demand look-up, and one that is still missing is named with the package to install
// from the distribution, its product page (https) opened once per run. The offer's memory is
// "Settings/RelatedRuns" in the shared settings: "-1" after installing or declining, "0" after
// skipping or "Ask Me Later". Main thread only.
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <string>
#include <vector>

struct VRelatedProgram {
    const char* title;
    const char* buildKey;
    const char* webFolder;  // a leading '+' means the maker's web host, else its secondary web host
    const char* description;
};
extern const VRelatedProgram kVRelatedPrograms[5];

// Rows not installed, in table order, counting stopped once above 3 (so at most 4).
int VRelatedNotInstalledCount();
// The https product page of a row.
std::string VRelatedProgramPage(const VRelatedProgram& program);

// The offer's ticking, shared by its window and the first-run page: "Select all" sets every one of
// the `rows` boxes from `firstCheckId` on, a row's own box changes nothing else. True when `id` was
// one of them: the caller then enables its controls.
bool VRelatedTickCommand(LMacWindowControls& controls, int id, std::size_t rows, int selectAllId, int firstCheckId);

class VRelatedWindow final : public LWindow {
public:
    enum : int {
        kIdIntro = 101,
        kIdSelectAll = 103,
        kIdAskLater = 123,
        kIdNoThanks = 124,
        kIdFirstCheck = 310,
        kIdFirstTitle = 330,
        kIdFirstDescription = 340,
        kIdFirstBy = 390,
        kIdInstall = 400,
        kIdSkip = 401,
        kIdFirstResult = 25602,  // three result lines
    };
    // `reminder`: the exit sequence's reminder ("Ask Me Later", "No Thanks"), else the menu's offer.
    explicit VRelatedWindow(bool reminder);
    ~VRelatedWindow();
    bool Open(LWindow* parent);

    // The rows shown (indices into kVRelatedPrograms) and the result lines of the last install.
    const std::vector<int>& Shown() const { return shown; }
    const std::vector<std::string>& Results() const { return results; }
    // Ticks the i-th shown row (as a click does).
    void Tick(int i, bool on);

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;
    bool CmCancel() override;
    void EnableControls() override;

private:
    void Install();

    bool reminder;
    // The menu's window with nothing left to offer: every program listed, ticked as installed.
    bool allInstalled = false;
    bool declined = false;
    bool done = false;
    std::vector<int> shown;
    std::vector<std::string> results;
};

// The main window's menu command.
constexpr int kVCmInstallRelated = 9002;

// The menu command: the offer window; with every related program installed, the window lists them
// all ticked as installed and says so.
VRelatedWindow* VRelatedOpenInstallRelatedProgramsDialog(LWindow* parent);
// The open offer window, if any (tests).
VRelatedWindow* VRelatedWindowCurrent();
// Lets the exit sequence show the reminder (modal: it stays up until answered) and test the
// offer's condition (some related program is not installed).
void VRelatedWireExitReminder();
