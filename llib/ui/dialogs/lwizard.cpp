// Wizards, their pages and process pages.
#include <llib/ui/dialogs/lwizard.h>

#include <llib/ui/layout/llayout.h>
#include <platform/runloop.h>
#include <platform/uicontrols.h>

#include <algorithm>

namespace {
int Px(float v) { return LLayoutPx(v); }
// The small system font against the regular one (11 against 13 points).
constexpr float kSmallFontScale = 11.0f / 13.0f;
}  // namespace

// ---- Pages

bool LWizardPage::WizardOpen() const { return pWizard && pWizard->hWnd && pWizard->IsWindowValid() && !pWizard->bDestroying; }

void LWizardPage::GetClientRect(LRectangle& rect) const {
    rect = LRectangle{0, 0, GetClientAreaWidth(), GetClientAreaHeight()};
}

void LWizardPage::Close() {
    if (pWizard) pWizard->PostCommand(kCmdCancel);
}

void LWizardPage::CmHelp() { LOpenHelpPage(hWnd, "index"); }

void LWizardPage::NextOrFinish() {
    if (!pWizard) return;
    if (bNext)
        pWizard->Next();
    else if (bFinish)
        pWizard->Finish();
}

void LWizardPage::CallNextIfPending() {
    const bool pending = bPendingNext;
    bPendingNext = false;
    if (pending && bInitialised && WizardOpen()) pWizard->Next();
}

void LWizardPage::EnableChangePage(bool enable) {
    if (!WizardOpen()) return;
    pWizard->EnableControl(LWizard::kCmdBack, true);
    pWizard->EnableControl(kCmdOk, enable);
}

void LWizardPage::EnableGoBack(bool enable) {
    if (!WizardOpen()) return;
    pWizard->EnableControl(LWizard::kCmdBack, enable);
    pWizard->EnableControl(kCmdOk, true);
}

void LWizardPage::ShowNextButton(bool show) {
    if (!WizardOpen()) return;
    pWizard->ShowControl(kCmdOk, show);
    pWizard->LayoutButtons(0, 0, pWizard->width, pWizard->height);
}

void LWizardPage::ShowFinishButton(bool show) {
    if (!WizardOpen()) return;
    pWizard->ShowControl(LWizard::kCmdFinish, show);
    pWizard->LayoutButtons(0, 0, pWizard->width, pWizard->height);
}

void LWizardPage::DisableAllButtons() {
    if (!WizardOpen()) return;
    const std::pair<int, bool> buttons[] = {{LWizard::kCmdBack, bBack}, {kCmdOk, bNext}, {LWizard::kCmdFinish, bFinish}};
    for (auto [id, shown] : buttons) {
        pWizard->ShowControl(id, shown);
        if (shown) pWizard->EnableControl(id, false);
    }
    pWizard->LayoutButtons(0, 0, pWizard->width, pWizard->height);
}

void LWizardPage::EnableFinishOnly() {
    if (!WizardOpen()) return;
    pWizard->ShowControl(LWizard::kCmdFinish, true);
    pWizard->EnableControl(LWizard::kCmdFinish, true);
    pWizard->ShowControl(LWizard::kCmdBack, false);
    pWizard->ShowControl(kCmdOk, false);
    pWizard->LayoutButtons(0, 0, pWizard->width, pWizard->height);
}

void LWizardPage::ShowAndEnableCancelButton(bool show) {
    if (!WizardOpen()) return;
    pWizard->ShowControl(kCmdCancel, show);
    pWizard->EnableControl(kCmdCancel, show);
    pWizard->LayoutButtons(0, 0, pWizard->width, pWizard->height);
}

// ---- Process pages

LWizardProcessBase::LWizardProcessBase(int s0, int s1, int s2, int progress)
    : LMacProcessInterfaceModal(this),
      statusIds{s0 < 0 ? 25602 : s0, s1 < 0 ? 25603 : s1, s2 < 0 ? 25604 : s2},
      progressId(progress < 0 ? 25605 : progress) {}

LWizardProcessBase::~LWizardProcessBase() {
    TimerDestroy();
    if (HasModalSession()) EndPageSession();
}

void LWizardProcessBase::InitDialog() {
    for (int id : statusIds) {
        if (!GetControlHandle(id)) AddStatic(id, "");
        SetStaticText(id, "");
        EnableControl(id, false);
    }
}

void LWizardProcessBase::Activate() {
    if (!hWnd || !hWnd->GetWindow()) return;
    ClearStop();
    // The work starts on the next turn of the main loop, once the page is on the screen.
    TimerSet(kTimerStart, 0);
}

void LWizardProcessBase::EvTimer(int id) {
    if (id == kTimerStart) Start();
}

void LWizardProcessBase::Deactivate() {
    TimerReset(kTimerStart);
    EndPageSession();
}

bool LWizardProcessBase::CmCancel() {
    Stop();
    return true;
}

void LWizardProcessBase::DestroyDialog() { TimerDestroy(); }

void LWizardProcessBase::BeginPageSession() { ModalSessionBegin(); }

void LWizardProcessBase::EndPageSession() {
    platform::ui::Window* window = hWnd ? hWnd->GetWindow() : nullptr;
    const bool wizardModal = window && !window->IsClosed() && platform::ui::ModalWindow() == window;
    ModalSessionStop();
    // The page's session lies over the wizard's own modal run: ending it must leave the wizard modal.
    if (wizardModal && platform::ui::ModalWindow() == window) window->SetModal(true);
}

void LWizardProcessBase::SetError(const char* text) { PopupBoxError(text); }

void LWizardProcessBase::SetStatus(const char* text, int line) {
    LMacProcessInterfaceModal::SetStatus(text, line);
    if (line < 0 || line > 2 || !hWnd) return;
    SetStaticText(statusIds[line], text ? text : "");
    EnableControl(statusIds[line], true);
}

void LWizardProcessBase::SetProgress(double fraction) {
    LMacProcessInterfaceModal::SetProgress(fraction);
    if (NSViewHandle bar = GetControlHandle(progressId)) platform::ui::ProgressSetFraction(bar, fraction);
}

void LWizardProcessBase::SetProgressIndeterminateOn() {
    LMacProcessInterfaceModal::SetProgressIndeterminateOn();
    if (NSViewHandle bar = GetControlHandle(progressId)) platform::ui::ProgressSetIndeterminate(bar, true);
}

void LWizardProcessBase::SetProgressIndeterminateOff() {
    LMacProcessInterfaceModal::SetProgressIndeterminateOff();
    if (NSViewHandle bar = GetControlHandle(progressId)) platform::ui::ProgressSetIndeterminate(bar, false);
}

// ---- The wizard

LWizard::LWizard() {
    bDarkThemeAllowed = false;
    CreateCocoaWindow(1, 1, platform::ui::kStyleTitled | platform::ui::kStyleClosable, false, nullptr);
}

LWizard::~LWizard() = default;

void LWizard::AddPage(LWizardPage& page, const LDialogGenData& description, const char* title, const char* subtitle,
                      bool help) {
    const double s = GetBackingScaleFactor();
    page.description = std::make_unique<LDialogGenData>(description);
    Add(page, title, subtitle, static_cast<int>(description.GetWidth() * s), static_cast<int>(description.GetHeight() * s),
        help);
}

void LWizard::AddPage(LWizardPage& page, const char* title, const char* subtitle, int w, int h, bool help) {
    const double s = GetBackingScaleFactor();
    page.description.reset();
    Add(page, title, subtitle, static_cast<int>(2 * w * s), static_cast<int>(2 * h * s), help);
}

void LWizard::Add(LWizardPage& page, const char* title, const char* subtitle, int w, int h, bool help) {
    page.pWizard = this;
    page.pageWidth = w;
    page.pageHeight = h;
    page.title = title ? title : "";
    page.subtitle = subtitle ? subtitle : "";
    page.bHelp = help;
    page.bBack = page.bNext = true;
    pages.push_back(&page);
    largestPageWidth = std::max(largestPageWidth, w);
    largestPageHeight = std::max(largestPageHeight, h);
}

bool LWizard::Open(NSViewHandle parentView, const char* text) {
    std::snprintf(caption, sizeof caption, "%s", text ? text : "");
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    width = 2 * Px(2 * W) + largestPageWidth;
    height = Px(1.23f * H) + largestPageHeight + Px(3.13f * H) + 6 * Px(0.94f * H);
    SizeDialogPixelsMac(width, height, false);
    return Run(parentView ? GetThisProperty(parentView) : nullptr, kCenterScreen);
}

void LWizard::InitDialog() {
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    if (!pages.empty()) {
        LWizardPage& last = *pages.back();
        last.bBack = pages.size() > 1;
        last.bNext = false;
        last.bFinish = true;
        if (pages.size() > 1) {
            LWizardPage& first = *pages.front();
            first.bBack = false;
            first.bNext = true;
            first.bFinish = false;
        }
    }
    SetCaption(caption);
    const int top = Px(3.13f * H) + Px(0.94f * H);
    // The page's title in the bold system font, its subtitle in the small one.
    LGuiFont titleFont, subtitleFont;
    NSViewHandle title = AddStatic(kIdTitle, "");
    titleFont.CreateFromDialog(title, 1.0f, "", kLFontStyleOn, kLFontStyleOff, kLFontStyleOff, kLFontStyleOff);
    SetControlFont(title, titleFont);
    NSViewHandle subtitle = AddStatic(kIdSubtitle, "");
    subtitleFont.CreateFromDialog(subtitle, kSmallFontScale, "", kLFontStyleOff, kLFontStyleOff, kLFontStyleOff,
                                  kLFontStyleOff);
    SetControlFont(subtitle, subtitleFont);
    MoveControlPixels(kIdTitle, Px(2 * W) + Px(2.5f * W), Px(0.94f * H) + Px(0.5f * H), largestPageWidth, Px(1.17f * H));
    MoveControlPixels(kIdSubtitle, Px(2 * W) + Px(5 * W), Px(0.94f * H) + Px(1.67f * H), largestPageWidth, Px(1.17f * H));
    const int tabViewHeight = Px(3.13f * H) + largestPageHeight + Px(0.94f * H);
    AddHLine(kIdTitleLine);
    MoveControlPixels(kIdTitleLine, 0, top, width, std::max(1, Px(0.11f * H)));
    AddHLine(kIdButtonLine);
    MoveControlPixels(kIdButtonLine, 0, tabViewHeight + 3 * Px(0.94f * H), width, std::max(1, Px(0.11f * H)));
    AddOk(0, -300, 100, "Next");
    AddCancel(0, -300, 100);
    AddHelp(0, -300);
    AddButton(kCmdBack, "Back");
    ShowControl(kCmdBack, false);
    AddButton(kCmdFinish, "Finish");
    _SetButtonStyleOk(kCmdFinish);
    LayoutButtons(0, 0, width, height);
}

void LWizard::EvWindowReady() {
    if (current < 0) Select(ValidPageFrom(0, 1));
}

void LWizard::DestroyDialog() {
    for (LWizardPage* p : pages) {
        if (p->IsProcessPage()) static_cast<LWizardProcessBase&>(*p).EndPageSession();
        if (p->hWnd) p->Destroy();
    }
    current = -1;
}

LWizardPage* LWizard::GetCurrentPage() const {
    return current >= 0 && current < GetPageCount() ? pages[static_cast<std::size_t>(current)] : nullptr;
}

int LWizard::ValidPageFrom(int index, int step) const {
    for (int i = index; i >= 0 && i < GetPageCount(); i += step)
        if (pages[static_cast<std::size_t>(i)]->IsPageValid()) return i;
    return -1;
}

void LWizard::SetButtonsFor(LWizardPage& page) {
    ShowControl(kCmdBack, page.bBack);
    EnableControl(kCmdBack, page.bBack);
    ShowControl(kCmdOk, page.bNext);
    EnableControl(kCmdOk, page.bNext);
    ShowControl(kCmdFinish, page.bFinish);
    EnableControl(kCmdFinish, page.bFinish);
    ShowControl(kCmdHelp, page.bHelp);
}

void LWizard::Select(int index) {
    // Pages change only once the wizard is initialised.
    if (!bInitialised || index < 0 || index >= GetPageCount()) return;
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    if (LWizardPage* old = GetCurrentPage(); old && old->hWnd) old->hWnd->SetHidden(true);
    LWizardPage& page = *pages[static_cast<std::size_t>(index)];
    SetButtonsFor(page);
    if (!page.hWnd) {
        if (page.description)
            page.Init(*this, *page.description);
        else
            page.Init(*this, page.pageWidth, page.pageHeight);
        page.pSheet = nullptr;
    }
    SetStaticText(kIdTitle, page.title.c_str());
    SetStaticText(kIdSubtitle, page.subtitle.c_str());
    const double s = GetBackingScaleFactor();
    page.MovePixels(Px(2 * W), Px(0.94f * H) + Px(3.13f * H) + static_cast<int>(16 * s), page.pageWidth, page.pageHeight);
    if (page.hWnd) page.hWnd->SetHidden(false);
    current = index;
    // A process page's session is in place before its work can start.
    if (page.IsProcessPage()) static_cast<LWizardProcessBase&>(page).BeginPageSession();
    page.Activate();
    page.bShown = true;
    page.EnableControls();
    if (page.bFinish && !IsControlEnabled(GetControlHandle(kCmdBack))) ShowControl(kCmdBack, false);
    LayoutButtons(0, 0, width, height);
    page.RelayoutWindow();
    ShowWindow(true);
    page.CallNextIfPending();
}

void LWizard::Leave(LWizardPage& page) {
    page.Deactivate();
    if (page.IsProcessPage()) static_cast<LWizardProcessBase&>(page).EndPageSession();
}

void LWizard::Next() {
    LWizardPage* page = GetCurrentPage();
    if (!page || !page->CmOk()) return;
    Leave(*page);
    const int next = ValidPageFrom(current + 1, 1);
    if (next < 0)
        Close(kCmdOk);
    else
        Select(next);
}

void LWizard::Back() {
    LWizardPage* page = GetCurrentPage();
    if (!page) return;
    Leave(*page);
    const int back = ValidPageFrom(current - 1, -1);
    if (back >= 0) Select(back);
}

void LWizard::Finish() {
    LWizardPage* page = GetCurrentPage();
    if (page && !page->CmOk()) return;
    if (page) Leave(*page);
    Close(kCmdOk);
}

void LWizard::Command(int id, int notifyCode) {
    if (id == kCmdBack) {
        Back();
        return;
    }
    if (id == kCmdFinish) {
        Finish();
        return;
    }
    if (id == kCmdOk) {
        Next();
        return;
    }
    LDialog::Command(id, notifyCode);
}

bool LWizard::CmCancel() {
    LWizardPage* page = GetCurrentPage();
    if (!page) return true;
    if (!page->CmCancel()) return false;
    if (page->IsProcessPage()) static_cast<LWizardProcessBase&>(*page).EndPageSession();
    return true;
}

void LWizard::CmHelp() {
    if (LWizardPage* p = GetCurrentPage()) p->CmHelp();
}

void LWizard::EnableControls() {
    if (LWizardPage* p = GetCurrentPage()) p->EnableControls();
}

void LWizard::SetCancelText(const char* text) {
    SetButtonText(kCmdCancel, text);
    LayoutButtons(0, 0, width, height);
}

void LWizard::LayoutButtons(int x, int y, int w, int h) {
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    const double s = GetBackingScaleFactor();
    const int line = Px(1.23f * H), m = Px(2 * W), gap = Px(1.25f * W), minimum = Px(12 * W);
    const int row = y + h - line - Px(0.94f * H);
    auto measured = [&](int id) { return MeasureButtonWidthPixels(id) + static_cast<int>(4 * s); };
    if (GetControlHandle(kCmdHelp)) MoveControlPixels(kCmdHelp, x + m, row, line, line);
    // Next and Finish share the place at the right margin.
    const int nextWidth = std::max({measured(kCmdOk), measured(kCmdFinish), minimum});
    const int nextX = x + w - m - nextWidth;
    MoveControlPixels(kCmdOk, nextX, row, nextWidth, line);
    MoveControlPixels(kCmdFinish, nextX, row, nextWidth, line);
    // Back keeps its place when hidden, so Cancel does not move with it.
    const int backWidth = std::max(measured(kCmdBack), minimum);
    const int backX = nextX - gap - backWidth;
    MoveControlPixels(kCmdBack, backX, row, backWidth, line);
    const int cancelWidth = std::max(measured(kCmdCancel), static_cast<int>(96 * s));
    MoveControlPixels(kCmdCancel, backX - gap - cancelWidth, row, cancelWidth, line);
}
