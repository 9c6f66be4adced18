/*
 * Builds and runs the product suite window, of which VSuiteLaunch keeps one at a time. InitDialog
 * lays out the controls, binds the panes to them and picks the first tab. From then on
 * FillCurrentTab is the one place that replaces the product and task lists; the panes send back
 * plain indexes into those lists, which are checked before use. Launches from the buttons, the
 * task links and the context menu meet in Launch, which reports a failure on the status line.
 * DestroyDialog stores the seconds open and the tab to return to.
 */
#include "makersuitewindow.h"

#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>
#include <llib/data/lsettings.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/net/lmakerservices.h>
#include <llib/net/lurlcoding.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <llib/ui/menus/lmenu.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kWidth = 760;
constexpr int kMargin = 12;
constexpr int kRowHeight = 28;
constexpr int kTabHeight = 30;
constexpr int kFeaturedHeight = 96;
constexpr int kBannerWidth = 200;
constexpr int kBannerHeight = 64;
constexpr int kIconSize = 24;  // the search and link icons, square

VSuiteWindow* gOpen = nullptr;

void OpenPage(const std::string& address)
{
    if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(address.c_str());
}

// The count is kept as text: a missing value reads as "0" and is stored as "1", a stored "7"
// becomes "8".
void CountUp(const char* name)
{
    char value[260] = {};
    LUserSettingGetString("SuiteUsage", name, "0", value);
    LUserSettingSetString("SuiteUsage", name, std::to_string(std::atol(value) + 1).c_str());
}

// Keeps the text a launch reports as failed, for the window's status line.
class LaunchReport : public LProcessInterfaceVoid {
public:
    // A std::string cannot be assigned a null pointer, so null becomes the empty text, which
    // Launch takes as no error.
    void SetError(const char* text) override { error = text ? text : ""; }
    std::string error;
};

}  // namespace

VSuiteWindow::VSuiteWindow(const char* tab, bool own) : startTab(tab ? tab : ""), includeOwn(own)
{
    // The products pane shows a few rows and scrolls through the rest.
    rows = VSuiteProductsPane::kVisibleRows;
    // Adds up the steps InitDialog takes down the window, so a change there has to be made here
    // too: 12 + 30 + 8 + 352 for the rows + 16 + 96 + 12 + 28 + 8 + 64 + 28 + 12 = 666.
    const int height = kMargin + kTabHeight + 8 + static_cast<int>(rows) * VSuiteProductsPane::kRowHeight + 16 +
                       kFeaturedHeight + 12 + kRowHeight + 8 + kBannerHeight + 28 + kMargin;
    CreateCocoaWindow(kWidth, height, platform::ui::kStyleTitled | platform::ui::kStyleClosable, false, nullptr);
}

VSuiteWindow::~VSuiteWindow()
{
    if (gOpen == this) gOpen = nullptr;
    if (hWnd) DestroyCommon();
}

bool VSuiteWindow::Open(LWindow* parent) { return RunFloating(parent, kCenterParent, true); }

void VSuiteWindow::InitDialog()
{
    SetCaption("Tolvik Software Suite");
    opened = std::time(nullptr);
    const int productsHeight = static_cast<int>(rows) * VSuiteProductsPane::kRowHeight;
    AddTabControl(kIdTabs, kMargin, kMargin, kWidth - 2 * kMargin, kTabHeight + productsHeight + 16, LTabControlFlags{});
    int y = kMargin + kTabHeight + 8;
    AddPaintControl(kIdProducts, 2 * kMargin, y, kWidth - 4 * kMargin, productsHeight, LPaintControlFlags{});
    y += productsHeight + 16;
    AddPaintControl(kIdFeatured, kMargin, y, kWidth - 2 * kMargin, kFeaturedHeight, LPaintControlFlags{});
    y += kFeaturedHeight + 12;
    // The search icon, the links' icons: each left of its field or link, in the links' colour of
    // the look.
    auto icon = [&](int id, int picture, int top) {
        AddIcon(id, -1, kMargin, top + (26 - kIconSize) / 2, kIconSize, kIconSize);
        SetPictureImage(id, VSuitePictureName(picture).c_str());
    };
    const int besideIcon = kMargin + kIconSize + 8;
    icon(kIdSearchIcon, 335, y);
    LInputFlags input;
    AddInput(kIdSearch, input);
    // The field takes what the icon and the button leave: 760 - 12 - 120 - 12 - 44 = 572 pixels,
    // ending at 616, 12 short of the button at 628.
    MoveControlPixels(kIdSearch, besideIcon, y, kWidth - kMargin - 120 - kMargin - besideIcon, 26);
    TextPromptSet(kIdSearch, "Search for more software");
    AddButton(kIdSearchButton, "Search");
    MoveControlPixels(kIdSearchButton, kWidth - kMargin - 120, y, 120, 26);
    y += kRowHeight + 8;
    // The links on the left, the banner on the right.
    AddPaintControl(kIdBanner, kWidth - kMargin - kBannerWidth, y, kBannerWidth, kBannerHeight, LPaintControlFlags{});
    icon(kIdMoreIcon, 337, y);
    AddButton(kIdMore, "See more of our software");
    MoveControlPixels(kIdMore, besideIcon, y, 260, 26);
    icon(kIdNewsletterIcon, 340, y + 32);
    AddButton(kIdNewsletter, "Subscribe to our newsletter");
    MoveControlPixels(kIdNewsletter, besideIcon, y + 32, 260, 26);
    y += kBannerHeight + 4;
    AddStatic(kIdStatus, "");
    MoveControlPixels(kIdStatus, kMargin, y, kWidth - 2 * kMargin, 22);
    productsPane.Init(*this, kIdProducts);
    featuredPane.Init(*this, kIdFeatured);
    banner.Init(*this, kIdBanner);
    static const ToolListItem kTools[] = {
        {kIdMore, "See the complete list of products made by Tolvik Software"},
        {kIdNewsletter, "Subscribe to our newsletter announcing new and updated products"},
    };
    // The 2 is the number of rows in kTools and has to follow it.
    AddTools(tips, kTools, 2, nullptr, 0);

    // The tabs in order of first appearance; the one asked for (else the last one used) selected.
    std::string select = startTab;
    if (select.empty()) {
        char last[260] = {};
        LUserSettingGetString("Settings", "SelectedTab", kLSuiteDefaultTab, last);
        select = last;
    }
    const std::vector<std::string> tabs = LSuiteTabs();
    // A name that matches none of the tabs, such as a stored one that is gone, leaves the first
    // tab selected.
    int selected = 0;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        TABInsertTab(kIdTabs, tabs[i].c_str(), static_cast<int>(i));
        if (strcasecmp(tabs[i].c_str(), select.c_str()) == 0) selected = static_cast<int>(i);
    }
    TABSetCurSel(kIdTabs, selected);
    HandleTABSelChange(kIdTabs, kCmTabChanged);
    FillCurrentTab();
}

void VSuiteWindow::DestroyDialog()
{
    // Seconds open and the tab to start with next time.
    char value[260] = {};
    LUserSettingGetString("SuiteUsage", "os", "0", value);
    // A clock set back while the window was open would give a negative span; it counts as 0 so
    // that the total does not shrink.
    const long seconds = std::max<long>(0, static_cast<long>(std::time(nullptr) - opened));
    LUserSettingSetString("SuiteUsage", "os", std::to_string(std::atol(value) + seconds).c_str());
    // CurrentTab reads the tab control, so this has to run while the control still exists; an
    // empty answer keeps the tab stored before.
    const std::string tab = CurrentTab();
    if (!tab.empty()) LUserSettingSetString("Settings", "SelectedTab", tab.c_str());
    if (gOpen == this) gOpen = nullptr;
}

std::string VSuiteWindow::CurrentTab() const
{
    if (!hWnd) return "";
    const int index = TABGetCurSel(kIdTabs);
    if (index < 0) return "";
    char text[260] = {};
    TABGetText(kIdTabs, index, text, sizeof text);
    return text;
}

void VSuiteWindow::SelectTab(int index)
{
    TABSetCurSel(kIdTabs, index);
    FillCurrentTab();
}

void VSuiteWindow::FillCurrentTab()
{
    const std::string tab = CurrentTab();
    products = LSuiteProductsPane(tab, includeOwn);
    // A program drawn for two tasks holds both: every task gets its own link.
    featured.clear();
    for (const LSuiteEntry& e : LSuiteFeaturedPane(tab, includeOwn))
        for (const LSuiteTopic* t : e.tasks) featured.push_back({e, t});
    // Hover and press referred to the old lists.
    productsPane.Reset();
    featuredPane.Reset();
    chosenValid = false;
    SetStatus("");
}

void VSuiteWindow::SetStatus(const std::string& text)
{
    status = text;
    SetStaticText(kIdStatus, text.c_str());
}

// Counts the click, then starts the program; `task` is null for a product's own button and is then
// counted as an empty task name. The count comes first, so clicks whose launch fails are included.
void VSuiteWindow::Launch(const LSuiteEntry& entry, const LSuiteTopic* task)
{
    if (!entry.product) return;
    const char* key = entry.product->buildKey;
    const bool installed = LIsProgramInstalled(key);
    LSuiteUsageAppLinkClickCountIncrement(key, CurrentTab().c_str(), task ? task->task : "", installed);
    // Nothing is fetched: a program that is missing is named with the package to install.
    LaunchReport report;
    LLaunchApplication app;
    app.szApplication = key;
    app.szInstalledBy = "su";
    // Either sign of failure is enough: a result other than done, or an error text left behind by
    // a run that says it is done. The status line shows the reported text, or goes blank when
    // there was none.
    if (ProcessLaunchApplicationMain(report, app) != LProcessResultDone || !report.error.empty()) {
        SetStatus(report.error);
        return;
    }
    SetStatus("");
}

void VSuiteWindow::Search()
{
    char raw[260] = {};
    GetText(kIdSearch, raw);
    std::string text = raw;
    // For "  jazz " the first erase removes 2 characters and the second cuts from index 4, leaving
    // "jazz". With blanks alone the first erase gets npos and empties the text; the second then
    // gets npos + 1, which is 0, and has nothing to erase.
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    if (text.empty()) {
        SetStatus("Please enter keywords to search for");
        return;
    }
    LStringLongTemplate<char> encoded;
    {
        // The writer lives in its own block so that it has terminated the text and is gone before
        // `encoded` is read.
        LStringLongTemplateWriter<char> w(encoded);
        for (char c : text) LURIEncodeToWriterDirect(w, c);
        w.Terminate();
    }
    std::string q = encoded.c_str() ? encoded.c_str() : "";
    if (q.size() > 259) q.resize(259);
    // Over https: the query names what the user looks for.
    OpenPage("https://" + LMakerHost("CGI") + "/cgi-bin/search.exe?q=" + q + "&site=" + LMakerHost("SecondaryWeb"));
}

bool VSuiteWindow::CmOk()
{
    // Return searches; the window never closes on it.
    Search();
    return false;
}

void VSuiteWindow::OpenProductPage(int index)
{
    if (index < 0 || index >= static_cast<int>(products.size())) return;
    OpenPage(LSuiteProgramWebPage(*products[static_cast<std::size_t>(index)].product));
}

void VSuiteWindow::LaunchProduct(int index)
{
    if (index < 0 || index >= static_cast<int>(products.size())) return;
    // Works on a copy, because Launch takes a reference and a refill of `products` while it runs
    // would leave that dangling.
    const LSuiteEntry entry = products[static_cast<std::size_t>(index)];
    Launch(entry, nullptr);
}

void VSuiteWindow::LaunchFeatured(int index)
{
    if (index < 0 || index >= static_cast<int>(featured.size())) return;
    const FeaturedTask f = featured[static_cast<std::size_t>(index)];
    Launch(f.entry, f.task);
}

void VSuiteWindow::OpenHomePage()
{
    char address[260] = {};
    LGetTolvikWebPageURL(address, "+index");
    OpenPage(address);
}

void VSuiteWindow::ContextMenu(int productIndex, int featuredIndex)
{
    // A featured task wins over a product, as the pointer can only be over one of them.
    if (featuredIndex >= 0 && featuredIndex < static_cast<int>(featured.size())) {
        // Keeps the choice itself instead of its index, so the later kCmLaunchChosen command does
        // not have to look into the lists.
        chosenEntry = featured[static_cast<std::size_t>(featuredIndex)].entry;
        chosenTask = featured[static_cast<std::size_t>(featuredIndex)].task;
    } else if (productIndex >= 0 && productIndex < static_cast<int>(products.size())) {
        chosenEntry = products[static_cast<std::size_t>(productIndex)];
        chosenTask = nullptr;
    } else {
        return;
    }
    chosenValid = true;
    LCocoaMenu menu;
    menu.Create(this, "");
    menu.AppendMenuItem(kCmLaunchChosen, "Launch...");
    DisplayPopupMenu(menu, false);
}

void VSuiteWindow::Command(int id, int notifyCode)
{
    switch (id) {
    case kCmTabChanged: FillCurrentTab(); return;
    case kCmLaunchChosen: {
        if (!chosenValid) return;
        // Each menu choice launches once: ContextMenu has to set the flag again before the next
        // one.
        chosenValid = false;
        const LSuiteEntry entry = chosenEntry;
        Launch(entry, chosenTask);
        return;
    }
    case kIdSearchButton: Search(); return;
    case kIdMore: {
        char address[260] = {};
        LGetTolvikWebPageURL(address, "+software/index");
        OpenPage(address);
        return;
    }
    case kIdNewsletter: OpenPage(LTolvikNewsletterPageURL()); return;
    default: LWindow::Command(id, notifyCode);
    }
}

VSuiteWindow* VSuiteLaunch(LWindow* parent, const char* startTab)
{
    // Counted before the check for an open window, so a call that just brings it to the front
    // counts too; in that case `startTab` is ignored.
    CountUp(parent ? "oi" : "oe");
    if (gOpen && gOpen->IsWindowValid()) {
        LMacWindow::SetForegroundWindow(gOpen->GetHandle());
        return gOpen;
    }
    static std::unique_ptr<VSuiteWindow> window;
    // Destroys the previous window first. Without this, make_unique would build the new one while
    // the old one still existed.
    window.reset();
    window = std::make_unique<VSuiteWindow>(startTab, parent == nullptr);
    gOpen = window.get();
    if (!window->Open(parent)) {
        gOpen = nullptr;
        return nullptr;
    }
    // The static pointer keeps ownership: the caller must not delete the window, and the address
    // is good until a later call builds a new one.
    return window.get();
}

VSuiteWindow* VSuiteWindowCurrent() { return gOpen; }
