// The product suite window: one tab per task category; under it the category's programs (not
// installed first, then by popularity, then by title), each with its title (opens its web page),
// its description and a "Run It Now" (installed) or "Open App" button, and up to three featured
// tasks drawn at random; a search box for the maker's site and links to its software list and
// newsletter. Openings, seconds open and the clicks are counted in the settings store. Main thread
// only.
#pragma once

#include <llib/net/lmakersuite.h>
#include <llib/ui/window/lmacwindow.h>

#include "makersuitepanes.h"

#include <ctime>
#include <string>
#include <vector>

class VSuiteWindow final : public LWindow {
public:
    enum : int {
        kIdTabs = 101,
        kIdProducts = 102,  // the painted products pane
        kIdFeatured = 103,  // the painted "Featured Tasks" pane
        kIdSearchIcon = 104,
        kIdSearch = 105,
        kIdSearchButton = 106,
        kIdMoreIcon = 107,
        kIdMore = 108,
        kIdNewsletterIcon = 109,
        kIdNewsletter = 110,
        kIdStatus = 112,
        kIdBanner = 113,
        kCmLaunchChosen = 1001,  // the context menu's "Launch..."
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

    // What the panes ask for: a product's page (its title or description clicked), a product's
    // launch (its button), a featured task's launch, the maker's home page (the banner), and the
    // context menu of a product's button or a featured task (-1 for the other).
    void OpenProductPage(int index);
    void LaunchProduct(int index);
    void LaunchFeatured(int index);
    void OpenHomePage();
    void ContextMenu(int productIndex, int featuredIndex);
    const VSuiteProductsPane& ProductsPane() const { return productsPane; }
    VSuiteProductsPane& ProductsPane() { return productsPane; }
    const VSuiteFeaturedPane& FeaturedPane() const { return featuredPane; }
    const VSuiteBanner& Banner() const { return banner; }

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
    std::size_t rows = 0;  // rows the products pane shows at once
    std::vector<LSuiteEntry> products;
    std::vector<FeaturedTask> featured;
    std::string status;
    LToolTip tips;
    VSuiteProductsPane productsPane{*this};
    VSuiteFeaturedPane featuredPane{*this};
    VSuiteBanner banner{*this};
    // What the context menu launches: a product (no task) or a featured task.
    bool chosenValid = false;
    LSuiteEntry chosenEntry;
    const LSuiteTopic* chosenTask = nullptr;
};

// The command of the main window's suite button.
constexpr int kVCmSuite = 98;

// Opens the suite window (one at a time; a second call brings it to the front): the main window
// passes itself and the default tab. Counts "SuiteUsage/oi" with a parent, else "SuiteUsage/oe".
VSuiteWindow* VSuiteLaunch(LWindow* parent, const char* startTab);
// The open suite window, if any (tests).
VSuiteWindow* VSuiteWindowCurrent();
