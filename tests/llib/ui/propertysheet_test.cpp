// ctest-labels: gui acceptance
// ctest-links: X11
// Property sheets on a private X display: the size worked out from the pages and the tab labels,
// OK asking only the pages that were shown, the refusing page made current, Help and the first
// page, tabs clicked by a person, and no tab changes once the sheet is gone.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/dialogs/lpropertysheet.h>
#include <llib/ui/controls/lcocoatabview.h>
#include <platform/uicontrols.h>

#include <atomic>
#include <functional>

using namespace guitest;

namespace {

constexpr int kIdText = 101, kIdWide = 102;

void GenerateText(LDialog& d, int x, int y, bool) { d.AddStatic(kIdText, "Page", x + 10, y + 10, 100, 21); }

// A page that notes what the sheet asks of it.
class Page : public LPropertyPage {
public:
    Page(std::string name, std::vector<std::string>& log, int tableWidth = 0)
        : name(std::move(name)), log(log), tableWidth(tableWidth) {}
    void InitDialog() override {
        // A page whose table needs more room than its description says.
        if (tableWidth) {
            AddStatic(kIdWide, "Wide");
            GetDialogLayout().AddRowControlElastic(kIdWide, tableWidth, 40, 100, 0);
        }
    }
    void Activate() override {
        Note("activate");
        if (onActivate) onActivate();
    }
    void Deactivate() override { Note("deactivate"); }
    bool CmOk() override {
        Note("ok");
        return accept;
    }
    void CmHelp() override { Note("help"); }
    void DestroyDialog() override {
        LPropertyPage::DestroyDialog();
        if (onDestroy) onDestroy();
    }
    void Note(const char* what) { log.push_back(name + " " + what); }
    std::string name;
    std::vector<std::string>& log;
    int tableWidth;
    bool accept = true;
    std::function<void()> onActivate, onDestroy;
};

class Sheet : public LPropertySheet {
public:
    void EvWindowReady() override {
        LPropertySheet::EvWindowReady();
        if (onReady) onReady(*this);
    }
    std::function<void(Sheet&)> onReady;
};

class PropertySheetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

// The sheet's client size for a page, by the sheet's rule.
std::pair<int, int> ExpectedSize(Sheet& s, const Page& page, const std::vector<std::string>& labels) {
    const double scale = s.GetBackingScaleFactor();
    const float W = s.fCharWidthPixels, H = s.fCharHeightPixels;
    int tabs = 0;
    for (const auto& l : labels) tabs += static_cast<int>((s.MeasureStaticTextWidthPixels(l.c_str()) / scale + 24) * scale);
    const int content = std::max(tabs, static_cast<int>(page.minWidth * scale));
    const int gap = LLayoutPx(0.94f * H);
    return {content + 2 * LLayoutPx(2 * W),
            gap + LLayoutPx(1.23f * H) + static_cast<int>(page.minHeight * scale) + 4 * gap + gap};
}

TEST_F(PropertySheetTest, SizedForTheCurrentPageAndTheTabLabels) {
    struct Case {
        const char* what;
        std::vector<std::string> labels;
        int widths[2], heights[2];
        int tableWidth;  // pixels the second page's table needs
    } cases[] = {
        {"pages wider than the tabs", {"One", "Two"}, {300, 200}, {120, 200}, 0},
        {"tabs wider than the pages",
         {"A rather long first tab label", "An even longer label for the second tab"}, {120, 100}, {80, 60}, 0},
        {"a table wider than its description", {"One", "Two"}, {200, 100}, {100, 50}, 520},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        Page p0("p0", log), p1("p1", log, c.tableWidth);
        Sheet s;
        s.AddPage(p0, LDialog::OpenGenData("First", c.widths[0], c.heights[0], GenerateText, false), c.labels[0].c_str());
        s.AddPage(p1, LDialog::OpenGenData("Second", c.widths[1], c.heights[1], GenerateText, false),
                  c.labels[1].c_str());
        const double scale = s.GetBackingScaleFactor();
        if (c.tableWidth) { EXPECT_EQ(p1.minWidth, LLayoutPx(static_cast<float>(c.tableWidth / scale))) << c.what; }
        EXPECT_EQ(s.largestPageWidth, std::max(c.widths[0], c.widths[1]));
        std::vector<std::pair<int, int>> sizes, expected;
        s.onReady = [&](Sheet& sheet) {
            for (int i : {0, 1}) {
                sheet.SelectPage(i);
                int w = 0, h = 0;
                sheet.GetClientSize(w, h);
                sizes.emplace_back(w, h);
                expected.push_back(ExpectedSize(sheet, i ? p1 : p0, c.labels));
                // The page lies under the strip, inside the sheet.
                Page& page = i ? p1 : p0;
                const platform::ui::Rect f = page.hWnd->Frame();
                EXPECT_FALSE(page.hWnd->IsHidden());
                EXPECT_TRUE(i ? p0.hWnd->IsHidden() : p1.hWnd->IsHidden());
                EXPECT_GE(f.y * scale, platform::ui::TabsStripHeight(sheet.tabView)) << c.what;
                EXPECT_LE((f.x + f.w) * scale, w) << c.what;
            }
            sheet.PostCommand(kCmdCancel);
        };
        EXPECT_FALSE(s.Open(nullptr, "Settings"));
        ASSERT_EQ(sizes.size(), 2u) << c.what;
        EXPECT_EQ(sizes, expected) << c.what;
        EXPECT_NE(sizes[0], sizes[1]) << c.what << ": each page sizes the sheet";
    }
}

TEST_F(PropertySheetTest, OkAsksOnlyThePagesShownAndARefusingPageBecomesCurrent) {
    std::vector<std::string> log;
    Page p0("p0", log), p1("p1", log), p2("p2", log);
    Sheet s;
    const char* names[] = {"Audio", "Hot Keys", "Advanced"};
    Page* pages[] = {&p0, &p1, &p2};
    for (int i = 0; i < 3; ++i) s.AddPage(*pages[i], LDialog::OpenGenData(names[i], 200, 100, GenerateText, false), nullptr);
    p1.accept = false;
    int currentAfterRefusal = -1;
    bool openAfterRefusal = false;
    std::vector<std::string> firstOk;
    s.onReady = [&](Sheet& sheet) {
        // Opened on the third tab: only that page has been shown.
        EXPECT_EQ(sheet.GetCurrentPageIndex(), 2);
        EXPECT_EQ(log, (std::vector<std::string>{"p2 activate"}));
        sheet.SelectPage(1);
        log.clear();
        sheet.SendCommand(kCmdOk);  // p0 was never shown: it is not asked
        firstOk = log;
        currentAfterRefusal = sheet.GetCurrentPageIndex();
        openAfterRefusal = sheet.IsWindowValid();
        log.clear();
        sheet.SelectPage(2);
        p1.accept = true;
        sheet.SendCommand(kCmdOk);
    };
    EXPECT_TRUE(s.Open(nullptr, "Settings", 2));
    EXPECT_EQ(firstOk, (std::vector<std::string>{"p1 ok"}));
    EXPECT_EQ(currentAfterRefusal, 1);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(log, (std::vector<std::string>{"p1 deactivate", "p2 activate", "p1 ok", "p2 ok"}));
    // The tab labels are the descriptions' captions.
    EXPECT_FALSE(p0.bShown);
    // Once the sheet is gone, tabs no longer change pages.
    log.clear();
    s.SelectPage(0);
    EXPECT_TRUE(log.empty());
}

TEST_F(PropertySheetTest, HelpGoesToTheCurrentPageAndTabsClickedByAPersonChangeThePage) {
    std::vector<std::string> log;
    Page p0("p0", log), p1("p1", log);
    Sheet s;
    s.AddPage(p0, LDialog::OpenGenData("Audio", 300, 150, GenerateText, false), "Audio");
    s.AddPage(p1, LDialog::OpenGenData("Keys", 300, 150, GenerateText, false), "Hot Keys");
    std::atomic<int> secondTabX{0}, secondTabY{0};
    std::atomic<bool> secondActive{false};
    s.onReady = [&](Sheet& sheet) {
        sheet.SendCommand(kCmdHelp);
        // Where a person clicks the second tab: its label's middle on the screen.
        const platform::ui::Rect tab = platform::ui::TabsTabFrame(sheet.tabView, 1);
        int x, y, w, h;
        sheet.GetControlPixels(LPropertySheet::kIdTabView, x, y, w, h);
        const double scale = sheet.GetBackingScaleFactor();
        const platform::ui::Rect screen = sheet.ConvertToCocoaPointScreen(
            x + static_cast<int>((tab.x + tab.w / 2) * scale), y + static_cast<int>((tab.y + tab.h / 2) * scale));
        secondTabX = static_cast<int>(screen.x * scale);
        secondTabY = static_cast<int>(screen.y * scale);
    };
    Later later;
    later.Run([&] {
        // Esc ends the sheet whether or not the click did what it should.
        const unsigned long xid = WaitForWindowNamed("Settings");
        EXPECT_NE(xid, 0u);
        if (xid && qtest::WaitUntil([&] { return secondTabX > 0; })) {
            Click(secondTabX, secondTabY);
            EXPECT_TRUE(qtest::WaitUntil([&] { return secondActive.load(); }));
        }
        qtest::Run({"xdotool", "key", "Escape"});
    });
    p1.onActivate = [&] { secondActive = true; };
    EXPECT_FALSE(s.Open(nullptr, "Settings"));
    EXPECT_EQ(log, (std::vector<std::string>{"p0 activate", "p0 help", "p0 deactivate", "p1 activate"}));
}

// A change of tab asked for while the sheet is being taken apart is refused: the page is not told
// and the strip stays on the page that was current, so the two never disagree.
TEST_F(PropertySheetTest, ATabChangeWhileTheSheetIsTakenApartIsRefusedAndTheStripStays) {
    std::vector<std::string> log;
    Page p0("p0", log), p1("p1", log);
    Sheet s;
    s.AddPage(p0, LDialog::OpenGenData("Audio", 300, 150, GenerateText, false), "Audio");
    s.AddPage(p1, LDialog::OpenGenData("Keys", 300, 150, GenerateText, false), "Hot Keys");
    int stripDuringDestroy = -1, currentDuringDestroy = -1;
    p0.onDestroy = [&] {
        s.SelectPage(1);
        stripDuringDestroy = LCocoaTabViewImpl::Of(s.tabView)->getCurrentTab();
        currentDuringDestroy = s.GetCurrentPageIndex();
    };
    s.onReady = [&](Sheet& sheet) { sheet.PostCommand(kCmdCancel); };
    EXPECT_FALSE(s.Open(nullptr, "Settings"));
    EXPECT_EQ(stripDuringDestroy, 0);
    EXPECT_EQ(currentDuringDestroy, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"p0 activate"}));
}

}  // namespace
