// Property sheets and their pages.
#include <llib/ui/dialogs/lpropertysheet.h>

#include <llib/ui/controls/lcocoatabview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/layout/llayout.h>

#include <algorithm>
#include <cstring>

void LPropertyPage::CreatePage(const LDialogGenData& description, LPropertySheet* sheet) {
    pSheet = sheet;
    Init(*sheet, description);
    minWidth = description.GetWidth();
    minHeight = description.GetHeight();
    if (HasLayoutCells()) {
        // The table measured as a dialog measures it (responsive scale 2), in points.
        const double s = GetBackingScaleFactor(hWnd);
        rootTable.MeasureMinWidthResponsive(2.0);
        rootTable.MeasureMinHeightForWidth(rootTable.attr.minWidth);
        minWidth = std::max(minWidth, LLayoutPx(static_cast<float>(rootTable.attr.minWidth / s)));
        minHeight = std::max(minHeight, LLayoutPx(static_cast<float>(rootTable.attr.minHeight / s)));
    }
}

void LPropertyPage::Close(int code) {
    if (pSheet) pSheet->Close(code);
}

LPropertySheet::LPropertySheet() {
    bDarkThemeAllowed = true;
    CreateCocoaWindow(1, 1, platform::ui::kStyleTitled | platform::ui::kStyleClosable, false, nullptr);
    tabView = LCocoaTabViewImpl::Create(platform::ui::Rect{0, 0, 10, 10}, kIdTabView, this);
    if (LCocoaTabViewImpl* t = LCocoaTabViewImpl::Of(tabView)) t->iSelectedCmd = kCmdTabSelected;
    // The strip takes the dark look as a tab control added to any window does.
    if (tabView && IsDarkThemeEnabled()) LViewEnableDarkTheme(tabView, true);
    // The strip is in the window from the start, under the pages added before the sheet opens.
    hWnd->AddSubview(tabView);
}

LPropertySheet::~LPropertySheet() {
    if (tabView) tabView->Release();
}

void LPropertySheet::_CreatePage(LPropertyPage& page, const LDialogGenData& description) {
    page.CreatePage(description, this);
    largestPageWidth = std::max(largestPageWidth, description.GetWidth());
    largestPageHeight = std::max(largestPageHeight, description.GetHeight());
}

void LPropertySheet::AddPage(LPropertyPage& page, const LDialogGenData& description, const char* tabTitle) {
    _CreatePage(page, description);
    pages.push_back(&page);
    // Every page but the current one is hidden; the first page added is current.
    platform::ui::View* v = page.hWnd;
    if (v) v->SetHidden(pages.size() > 1);
    if (LCocoaTabViewImpl* t = LCocoaTabViewImpl::Of(tabView)) t->addTab(tabTitle ? tabTitle : description.GetCaption());
}

bool LPropertySheet::Open(NSViewHandle parentView, const char* text, unsigned long firstPage, int) {
    std::strncpy(caption, text ? text : "", sizeof caption - 1);
    caption[sizeof caption - 1] = '\0';
    if (!pages.empty()) SelectPage(static_cast<int>(std::min<unsigned long>(firstPage, pages.size() - 1)));
    LWindow* parent = parentView ? GetThisProperty(parentView) : nullptr;
    return Run(parent, kCenterScreen);
}

int LPropertySheet::GetCurrentPageIndex() const {
    LCocoaTabViewImpl* t = LCocoaTabViewImpl::Of(tabView);
    return t ? t->getCurrentTab() : -1;
}

LPropertyPage* LPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages[static_cast<std::size_t>(index)] : nullptr;
}

LPropertyPage* LPropertySheet::GetCurrentPage() const { return GetPage(GetCurrentPageIndex()); }

void LPropertySheet::SelectPage(int index) {
    LCocoaTabViewImpl* t = LCocoaTabViewImpl::Of(tabView);
    if (!t || index < 0 || index >= t->count()) return;
    // Tabs change only while the sheet's window is there.
    if (!hWnd || bDestroying || !pCocoaWindow) return;
    if (t->getCurrentTab() == index)
        PageSelected(index);  // already the strip's: the page still has to be made current
    else
        t->selectTab(index);
}

void LPropertySheet::PageSelected(int index) {
    // Tabs change only while the sheet's window is there. The strip has already moved when it tells
    // us, so a refused change puts it back on the page that stays current.
    if (!hWnd || bDestroying || !pCocoaWindow) {
        LCocoaTabViewImpl* t = LCocoaTabViewImpl::Of(tabView);
        if (t && !bRevertingTab && shownIndex >= 0 && shownIndex < t->count() && t->getCurrentTab() != shownIndex) {
            bRevertingTab = true;
            t->selectTab(shownIndex);
            bRevertingTab = false;
        }
        return;
    }
    LPropertyPage* page = GetPage(index);
    if (index == shownIndex && page && page->bShown) return;
    if (LPropertyPage* old = GetPage(shownIndex); old && old != page) {
        old->Deactivate();
        if (old->hWnd) old->hWnd->SetHidden(true);
    }
    shownIndex = index;
    if (!page) return;
    if (page->hWnd) page->hWnd->SetHidden(false);
    page->Activate();
    page->bShown = true;
    page->EnableControls();
    ResizeAndRelayout(page);
}

void LPropertySheet::InitDialog() {
    SetWindowCloseButton(false);
    SetCaption(caption);
    AddOkCancelHelp();
    if (GetCurrentPageIndex() >= 0)
        PageSelected(GetCurrentPageIndex());
    else
        SelectPage(0);
    // The page chosen before the window opened was laid out then, before the buttons were
    // there: the sheet is laid out again around them.
    ResizeAndRelayout(GetCurrentPage());
}

void LPropertySheet::EvWindowReady() {
    for (LPropertyPage* p : pages) p->EvWindowReady();
}

void LPropertySheet::DestroyDialog() {
    for (LPropertyPage* p : pages) p->Destroy();
    shownIndex = -1;
}

void LPropertySheet::Command(int id, int notifyCode) {
    if (id == kCmdTabSelected) {
        PageSelected(GetCurrentPageIndex());
        return;
    }
    LDialog::Command(id, notifyCode);
}

bool LPropertySheet::CmOk() {
    LCocoaTabViewImpl* t = LCocoaTabViewImpl::Of(tabView);
    const int n = t ? t->count() : 0;
    for (int i = 0; i < n; ++i) {
        LPropertyPage* page = GetPage(i);
        if (!page) return false;
        if (!page->bShown) continue;  // a page never seen has nothing to say
        if (!page->CmOk()) {
            SelectPage(i);
            return false;
        }
    }
    return true;
}

void LPropertySheet::CmHelp() {
    if (LPropertyPage* p = GetCurrentPage()) p->CmHelp();
}

void LPropertySheet::EnableControls() {
    if (LPropertyPage* p = GetCurrentPage()) p->EnableControls();
}

void LPropertySheet::ResizeAndRelayout(LPropertyPage* page) {
    if (!page || !hWnd) return;
    LCocoaTabViewImpl* t = LCocoaTabViewImpl::Of(tabView);
    const double s = GetBackingScaleFactor();
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    // 1-2. The tabs' labels, each with room around it, or the page, whichever is wider.
    int tabsWidth = 0;
    for (int i = 0; t && i < t->count(); ++i) {
        const int label = MeasureStaticTextWidthPixels(t->getTabLabel(i).c_str());
        tabsWidth += static_cast<int>((label / s + 24) * s);
    }
    const int contentWidth = std::max(tabsWidth, static_cast<int>(page->minWidth * s));
    const int margin = LLayoutPx(2 * W);
    const int gap = LLayoutPx(0.94f * H);
    // 3-5. The sheet around them; without the dark theme the tabs stand half a gap lower.
    const int sheetWidth = contentWidth + 2 * margin;
    const int pageHeight = static_cast<int>(page->minHeight * s);
    const int tabViewHeight = pageHeight + 4 * gap;
    int sheetHeight = gap + LLayoutPx(1.23f * H) + tabViewHeight;
    int tabTop = 0;
    if (!IsDarkThemeEnabled()) {
        sheetHeight += gap;
        tabTop = gap / 2;
    }
    // 6. The strip reaches a little beyond the page on both sides.
    const int overhang = static_cast<int>(14 * s);
    MoveControlPixels(tabView, margin - overhang / 2, tabTop, contentWidth + overhang, tabViewHeight);
    // The page lies under the strip, a gap above the strip's bottom.
    page->MovePixels(margin, tabTop + tabViewHeight - gap - pageHeight, contentWidth, pageHeight);
    // 7. The buttons, and the window at the sheet's size.
    LayoutOkCancelHelp(0, 0, sheetWidth, sheetHeight);
    SizeDialogPixelsMac(sheetWidth, sheetHeight, false);
}
