// The About dialog.
#include <llib/ui/dialogs/laboutbox.h>

#include <llib/core/lcharset.h>
#include <llib/data/lsettings.h>
#include <llib/ui/controls/lcocoadatetime.h>
#include <llib/ui/window/lcocoaview.h>

#include <cstdio>

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;

// Null by default, in which case the built-in agreement stands and there are no credits.
// InitDialog calls it with terms already holding that agreement and credits empty, so a hook that
// changes neither keeps the defaults.
void (*gLGetLicenseTermsAndCreditsHook)(std::string& terms, std::string& credits) = nullptr;

const char* const kLQuelorLicenseAgreement =
    "QUELOR END-USER LICENSE AGREEMENT\n\n"
    "Quelor is licensed, not sold. You may install and use it on the computers you own or control. "
    "You may not sell, rent or lend it, or take it apart to learn how it is made, except where the law "
    "allows that whatever this agreement says.\n\n"
    "Quelor is provided as it is, without warranty of any kind. Tolvik Software is not liable for any "
    "damage that comes from using it or from being unable to use it, as far as the law allows.\n";

namespace {

constexpr const char* kProductName = "Quelor";
constexpr const char* kDefaultWebPage = "www.tolviksoftware.com/quelor/";

}  // namespace

LAboutBox::~LAboutBox() {
    if (hWnd) DestroyCommon();
}

// Returns false when the window can't be created; otherwise it stays in RunModal until the box is
// closed. A null parent means no owner, and the box is centred on the screen instead.
bool LAboutBox::Open(NSViewHandle parent) {
    LWindow* owner = parent ? LCocoaWindow::GetThisProperty(parent) : nullptr;
    const int w = R(42.5 * fCharWidthPixels), h = R(15 * fCharHeightPixels);
    if (!CreateCocoaWindow(w, h, platform::ui::kStyleTitled | platform::ui::kStyleClosable, false,
                           owner ? owner->hWnd : nullptr))
        return false;
    return RunModal(owner, owner ? kCenterParent : kCenterScreen);
}

void LAboutBox::InitDialog() {
    // The about box always has the light look.
    DisableDarkTheme();
    // Character cell sizes are in pixels, while the platform's views are placed in points, so
    // pixel values are divided by s wherever a Rect is built directly.
    const double cw = fCharWidthPixels, ch = fCharHeightPixels, s = GetBackingScaleFactor();

    AddTabControl(kIdTabs);
    const char* const labels[] = {"About", "License Terms", "Credits", nullptr};
    TABInit(kIdTabs, labels);
    HandleTABSelChange(kIdTabs, kIdTabs);

    // The same 42.5 cells as in Open and ShowAboutPage; change all three together, or the centred
    // controls drift off the middle.
    const int W = R(42.5 * cw);
    // The icon covers 64 points at any scale: with s = 2 it is 128 pixels square.
    const int I = static_cast<int>(s * 64);
    // Leaves room for the tab strip (1.2 cells) and two gaps of 0.59 cell, the same offset
    // ShowTextPage uses for its text.
    const int y0 = R(1.2 * ch) + 2 * R(0.59 * ch);
    AddIcon(kIdIcon, 318, (W - I) / 2, y0, I, I);

    // Static texts: centred labels at pixel rectangles.
    auto addStatic = [&](int id, const char* text, int y, int h) {
        View* v = View::Create(ViewKind::Label, Rect{0, y / s, W / s, h / s});
        v->SetText(text);
        v->SetTextAlignment(View::TextAlign::Center);
        v->SetTag(id);
        hWnd->AddSubview(v);
        // The window's reference keeps the label alive after this; the returned pointer is still
        // used for SetFont and must not be released again.
        v->Release();
        return v;
    };
    const int y1 = y0 + I + R(0.59 * ch);
    View* name = addStatic(kIdName, kProductName, y1, R(1.25 * ch));
    platform::draw::Font big = platform::draw::SystemFont();
    big.size *= 1.25;
    big.bold = true;
    name->SetFont(big);

    platform::draw::Font small = platform::draw::SystemFont();
    small.size *= 0.8;
    const char* version = "Version 10.00";
    const int y2 = y1 + R(1.25 * ch) + R(0.59 * ch);
    // Measured with the font the label gets, because the distributor line is placed directly below
    // this height.
    const int versionH = MeasureTextHeight(small, version, W);
    addStatic(kIdVersion, version, y2, versionH)->SetFont(small);

    char distributorName[260] = {};
    LSharedSettingGetString("Distributor", "Name", "Tolvik Software", distributorName);
    // Cut to 259 bytes, never inside a character.
    char distributed[260];
    // The prefix takes 15 bytes, so a name longer than 244 bytes loses its end.
    utf8strlcpy(distributed, ("Distributed by " + std::string(distributorName)).c_str(), sizeof distributed);
    const std::string cut = distributed;
    const int y3 = y2 + versionH;
    const int distributorH = MeasureTextHeight(small, cut.c_str(), W);
    addStatic(kIdDistributor, cut.c_str(), y3, distributorH)->SetFont(small);

    // The web page: the address is opened only as https, and only when it is a well-formed address.
    char url[260] = {};
    LSharedSettingGetString("Distributor", "URL", kDefaultWebPage, url);
    webAddress = LHyperLinkSafeURL(url);
    const char* linkText = "Quelor Web Page";
    const int u = MeasureStaticTextWidthPixels(linkText);
    AddHyperLink(kIdLink, linkText, url, ((W - u) >> 1) + 12, y3 + distributorH + R(0.59 * ch) - 3, u, R(1.23 * ch));
    HLInit(kIdLink, url);

    // The text page: read-only, wrapped, scrolled vertically.
    View* scroll = View::Create(ViewKind::Scroll, Rect{0, -300, 500, 30});
    scroll->SetScrollBars(false, true);
    View* text = View::Create(ViewKind::Label, Rect{0, 0, 480, 30});
    scroll->SetDocumentView(text);
    text->Release();
    scroll->SetTag(kIdText);
    hWnd->AddSubview(scroll);
    scroll->Release();

    licenseTerms = kLQuelorLicenseAgreement;
    credits.clear();
    if (gLGetLicenseTermsAndCreditsHook) gLGetLicenseTermsAndCreditsHook(licenseTerms, credits);
    // Credits is the last tab, so removing it leaves indices 0 and 1 as TabViewUpdate expects
    // them.
    if (credits.empty()) TABRemoveTab(kIdTabs, 2);
    if (TABGetCount(kIdTabs) == 1) TABRemoveTab(kIdTabs, 0);
    text->SetText(licenseTerms);
    SetCaption("About Quelor");
    // Must come after all controls exist, since switching pages moves, hides and raises them.
    // Centring follows because the page sets the final window size.
    TabViewUpdate();
    CenterToParent();
}

void LAboutBox::Command(int id, int notifyCode) {
    if (id == kIdTabs) {
        TabViewUpdate();
        return;
    }
    LWindow::Command(id, notifyCode);
}

// Reapplies the visibility held in bAboutPage and raises the controls again, so activation can't
// bring about-page controls up over the text page.
void LAboutBox::EvActivate() {
    if (View* name = GetControlHandle(kIdName)) name->SetText(kProductName);
    ShowOrHideAboutPage();
    RedrawWindow();
}

void LAboutBox::TabViewUpdate() {
    switch (TABGetCurSel(kIdTabs)) {
        case 0: ShowAboutPage(); break;
        case 1: ShowTextPage(licenseTerms); break;
        case 2: ShowTextPage(credits); break;
        default: break;
    }
}

// For cells of 8 by 16 pixels the window is 340 by 240, and the margin of 10 leaves the tab
// control 320 wide. The flag must be set before ShowOrHideAboutPage, which reads it.
void LAboutBox::ShowAboutPage() {
    const double cw = fCharWidthPixels, ch = fCharHeightPixels;
    ShowControl(kIdText, false);
    const int m = R(1.25 * cw), n = R(0.59 * ch), W = R(42.5 * cw), H = R(15 * ch);
    MoveControlPixels(kIdTabs, m, n, W - 2 * m, H - 2 * n);
    bAboutPage = true;
    ShowOrHideAboutPage();
    SizeDialogPixelsMac(W, H, false);
}

// Serves both the license and the credits, which share one label. The window is resized first,
// then the tab control and the text area are fitted inside it.
void LAboutBox::ShowTextPage(const std::string& body) {
    const double cw = fCharWidthPixels, ch = fCharHeightPixels;
    const int W = R(62.5 * cw), H = R(35.3 * ch);
    SizeDialogPixelsMac(W, H, false);
    const int m = R(1.25 * cw), n = R(0.59 * ch), t = R(1.2 * ch);
    MoveControlPixels(kIdTabs, m, n, W - 2 * m, H - 2 * n);
    MoveControlPixels(kIdText, 2 * m, t + 2 * n, W - 4 * m, H - t - 4 * n);
    if (View* scroll = GetControlHandle(kIdText))
        if (View* text = scroll->DocumentView()) {
            text->SetText(body);
            const double s = GetBackingScaleFactor();
            // Converts to points and leaves 20 for the scroll bar and edges: a W of 500 with m =
            // 10 and s = 2 gives 460 / 2 - 20 = 210.
            const double w = (W - 4 * m) / s - 20;
            // Despite its name, this is the height of the wrapped text in pixels, not a count of
            // lines; the frame needs it in points, plus 8 spare.
            const int lines = MeasureTextHeight(body.c_str(), static_cast<int>(w * s));
            text->SetFrame(Rect{0, 0, w, lines / s + 8});
        }
    bAboutPage = false;
    ShowOrHideAboutPage();
    ShowControl(kIdText, true);
    // The text view lies over the tab control.
    SetControlTop(kIdText);
}

void LAboutBox::ShowOrHideAboutPage() {
    for (int id : {kIdIcon, kIdName, kIdVersion, kIdDistributor, kIdLink}) _ShowControl(GetControlHandle(id), bAboutPage);
    // The about page's controls lie over the tab control.
    if (bAboutPage)
        for (int id : {kIdIcon, kIdName, kIdVersion, kIdDistributor, kIdLink}) SetControlTop(id);
}
