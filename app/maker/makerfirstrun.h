// The related-programs offer of the first-run installation and its hand-over: the installation
// wizard's page that offers up to four of the maker's programs that are missing, the mask of the
// ticked rows, the second copy of the program started with "-installrelated <hex mask>" once the
// installation is over, and that copy's only window, the progress page that installs the masked
// rows one after the other.
//
// Installing fetches nothing: a row counts as installed when its program is an installed package
// (found in PATH); a missing one is named, and its https product page opened once per run, so the
// user can install it from the distribution. Main thread only.
#pragma once

#include <llib/ui/window/lguifont.h>
#include <llib/ui/dialogs/lwizard.h>

#include <cstdint>
#include <string>
#include <vector>

// Bit i set: row i of the offer table (kVRelatedPrograms) is to be installed. One process's choice:
// the page and the command-line option set it.
extern std::uint32_t gLRelatedProgToInstall;

// The first-run installation's page (or, outside the installer, the offer's first page).
class LRelatedProgramsPage : public LWizardPage {
public:
    enum : int {
        kIdIntro = 101,
        kIdSelectAll = 103,
        kIdFirstCheck = 310,
        kIdFirstTitle = 330,
        kIdFirstDescription = 340,
        kIdFirstBy = 390,
    };
    explicit LRelatedProgramsPage(bool inInstaller);

    // Rows not installed, counted in table order and stopped once above 3 (so at most 4).
    static int NumberRelatedItemsNotInstalled();
    static bool AnyRelatedProgramsNotInstalled() { return NumberRelatedItemsNotInstalled() > 0; }
    // The page's size in wizard units: 325 wide, 176 high (202 with four rows).
    void GetRequiredPageSize(int& width, int& height) const;

    // The rows shown (indices into the offer table), once laid out.
    const std::vector<int>& Shown() const { return shown; }
    bool Skipped() const { return skipped; }

    void InitDialog() override;
    bool CmOk() override;
    bool CmCancel() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    void Activate() override;

private:
    bool inInstaller;
    int maxRows = 4;
    LGuiFont titleFont;
    bool skipped = false;
    std::vector<int> shown;
};

// The progress page: installs the rows of gLRelatedProgToInstall in table order. A missing program
// is asked about once per run ("Try Again" or "Skip", the answer kept for later rows) and its
// product page opened at most once per run.
class LRelatedInstallProgressPage : public LWizardProcessBase {
public:
    void InitDialog() override;
    void Start() override;

    // Rows found installed, and the titles of the tries that found a program missing.
    std::vector<int> installed;
    std::vector<std::string> missing;

private:
    bool websiteOpened = false;
};

// The first-run installation's hand-over: starts this program again with "-installrelated" and the
// mask in lower-case hexadecimal (its own executable, an argument vector, no shell) without waiting
// for it. True when the copy started.
bool LInstallRelatedChain(std::uint32_t mask);
// The arguments LInstallRelatedChain starts the copy with.
std::vector<std::string> LInstallRelatedChainArguments(const std::string& program, std::uint32_t mask);
// Reads the mask of "-installrelated <text>": true with the mask for an empty text (nothing
// selected) or 1 to 8 hexadecimal digits; false for anything else.
bool LInstallRelatedParseMask(const char* text, std::uint32_t& mask);
// The option's handler: the exit status of the mode. A text that is no mask is refused on standard
// error (status 2); a mask of 0 does nothing (0); otherwise the progress window installs the rows
// (0, or 1 when no display can be opened).
int LInstallRelatedChainHandle(const char* text);
// The progress window alone, titled as the offer, over no parent.
void LBackgroundRelatedInstall();
