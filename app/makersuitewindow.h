// The product suite window: one tab per task category; under it the category's programs (not
// installed first, then by popularity, then by title), each with its title (opens its web page),
// its description and a "Run It Now" (installed) or "Open App" button, and up to three featured
// tasks drawn at random; a search box for the maker's site and links to its software list and
// newsletter. Openings, seconds open and the clicks are counted in the settings store. Main thread
// only.
#pragma once

#include <llib/net/lmakersuite.h>
#include <llib/ui/lmacwindow.h>

#include <ctime>
#include <string>
#include <vector>

class VSuiteWindow : public LWindow {
public:
    enum : int {
        kIdTabs = 101,
        kIdSearch = 105,
        kIdSearchButton = 106,
        kIdMore = 108,
        kIdNewsletter = 110,
        kIdFeaturedLabel = 111,
        kIdStatus = 112,
        kIdFirstTitle = 2000,        // + entry index: opens the program's page
        kIdFirstDescription = 2500,  // + entry index
        kIdFirstRun = 3000,          // + entry index: runs (or asks to install) the program
        kIdFirstFeatured = 4000,     // + featured index: runs the task's program
        kCmTabChanged = 5012,
    };
    // `startTab` empty: the last selected tab ("Settings/SelectedTab", default "Audio").
    VSuiteWindow(const char* startTab, bool includeOwn);
    ~VSuiteWindow();

    // Shows the window over `parent` (may be null) without waiting for it.
    bool Open(LWindow* parent);

    std::string CurrentTab() const;
    const std::vector<LSuiteEntry>& Products() const { return products; }
    // The featured tasks in the order drawn, each with its program's entry.
    struct FeaturedTask {
        LSuiteEntry entry;
        const LSuiteTopic* task;
    };
    const std::vector<FeaturedTask>& Featured() const { return featured; }
    // What the status line says (a failed launch).
    std::string StatusText() const { return status; }
    void SelectTab(int index);

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;

private:
    void FillCurrentTab();
    void Launch(const LSuiteEntry& entry, const LSuiteTopic* task);
    void Search();
    void SetStatus(const std::string& text);

    std::string startTab;
    bool includeOwn;
    std::time_t opened = 0;
    std::size_t rows = 0;  // rows of controls made for the longest products pane
    std::vector<LSuiteEntry> products;
    std::vector<FeaturedTask> featured;
    std::string status;
    LToolTip tips;
};

// The command of the main window's suite button.
constexpr int kVCmSuite = 98;

// Opens the suite window (one at a time; a second call brings it to the front): the main window
// passes itself and the default tab. Counts "SuiteUsage/oi" with a parent, else "SuiteUsage/oe".
VSuiteWindow* VSuiteLaunch(LWindow* parent, const char* startTab);
// The open suite window, if any (tests).
VSuiteWindow* VSuiteWindowCurrent();
