// Modal alerts.
#include <llib/ui/dialogs/lalert.h>

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/menus/lmainmenu.h>
#include <platform/uilook.h>

#include <algorithm>

#include <llib/core/lcharset.h>

#include <iconv.h>

#include <cstring>
#include <string>

// Needs a size of at least 1, and null counts as empty text. With size 5, "cafés" would be cut at
// byte 4, the second byte of é, so the cut moves back to 3 and "caf" is stored.
void LAlertCopyText(char* out, std::size_t size, const char* text) {
    if (!text) text = "";
    std::size_t n = std::strlen(text);
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // never half a character
    }
    std::memcpy(out, text, n);
    out[n] = 0;
}

namespace {
// Returns false when the converter is unavailable or the conversion fails. After a failed
// conversion out may hold the part done so far, so callers use it only on true.
bool FromMacRoman(const std::string& in, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // A Mac Roman byte becomes at most three bytes of UTF-8, so four per byte plus four is always
    // enough.
    out.assign(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size(), dstLeft = out.size();
    char* dst = out.data();
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    // iconv lowers dstLeft as it writes, so what remains is the unused tail of zeros to trim.
    out.resize(out.size() - dstLeft);
    return ok;
}
}  // namespace

// Gives the platform valid UTF-8 whatever the caller passed. Valid text is returned whole;
// otherwise a shortened copy without trailing non-ASCII bytes is tried, which saves text whose
// only damage is a character cut at the end. Failing that, the bytes are read as Mac Roman: a
// leading 0x8E before "tude" gives "étude". Null gives an empty string, as does text that no step
// can convert.
std::string LMacTextFromString(const char* text) {
    if (!text) return std::string();
    if (LIsValidUTF8(text)) return text;
    std::string cut(text, std::min<std::size_t>(std::strlen(text), 259));
    while (!cut.empty() && static_cast<unsigned char>(cut.back()) > 127) cut.pop_back();
    if (LIsValidUTF8(cut.c_str())) return cut;
    std::string out;
    if (FromMacRoman(text, out)) return out;
    if (FromMacRoman(cut, out)) return out;
    return std::string();
}

// The texts are copied into the alert's own arrays, so the caller's strings are not needed once
// this returns.
LAlert::LAlert(NSViewHandle p, const char* t, const char* ti) : parent(p) {
    LAlertCopyText(text, sizeof text, t);
    LAlertCopyText(title, sizeof title, ti);
}

namespace {

// The window an alert stands over: the top-level window holding the owner view (an embedded
// window's host), shown first when it is hidden or disabled so that the alert is not left alone.
platform::ui::Window* OwnerWindow(NSViewHandle view) {
    platform::ui::Window* window = view ? view->GetWindow() : nullptr;
    // Without a usable window the alert runs with no owner and takes the program's look.
    if (!window || window->IsClosed()) return nullptr;
    if (!window->IsVisible() || !window->IsEnabled()) {
        LWindow* top = LCocoaWindow::GetThisProperty(window->ContentView());
        if (top) {
            top->ShowWindow(true);
        } else {
            window->Show();
        }
        // Needed on both paths, because showing a window is a separate step from enabling it.
        window->SetEnabled(true);
    }
    return window;
}

}  // namespace

// Uses only the alert's fields, so style, button texts and check box must be filled in before the
// call. Buttons are added without gaps: with an empty second text, a third one would take second
// place.
int LAlert::_Run() {
    std::vector<std::string> buttons{LMacTextFromString(firstButtonText)};
    if (secondButtonText[0]) buttons.push_back(LMacTextFromString(secondButtonText));
    if (thirdButtonText[0]) buttons.push_back(LMacTextFromString(thirdButtonText));
    // Lives on the stack and is lent to the platform for the run; the user's choice is read back
    // from it afterwards.
    platform::ui::AlertCheckBox box{LMacTextFromString(checkBoxText), checkBoxState};
    platform::ui::Window* owner = OwnerWindow(parent);
    // The alert takes the look of the window it stands over; without one, the program's.
    const LWindow* ownerWindow = owner ? LCocoaWindow::GetThisProperty(owner->ContentView()) : nullptr;
    const bool dark = ownerWindow ? ownerWindow->IsDarkThemeEnabled() : LDarkThemeIsEnabledGlobal();
    // Must be paired with EnableMenus below; a return added between the two would leave the menus
    // disabled.
    LMainMenu::DisableMenus();
    const int answer = platform::ui::RunAlertInLook(owner, LMacTextFromString(title), LMacTextFromString(text),
                                                    buttons, style, checkBox ? &box : nullptr, dark);
    LMainMenu::EnableMenus();
    if (checkBox) checkBoxState = box.checked;
    // Only the first and the third button have answers of their own.
    return answer == 1 || answer == 3 ? answer : 2;
}

namespace {

// Fills an alert with its style and up to three button texts (null or empty: no such button) and
// runs it.
int RunWith(LAlert& alert, int style, const char* first, const char* second, const char* third) {
    alert.style = style;
    LAlertCopyText(alert.firstButtonText, sizeof alert.firstButtonText, first);
    LAlertCopyText(alert.secondButtonText, sizeof alert.secondButtonText, second);
    LAlertCopyText(alert.thirdButtonText, sizeof alert.thirdButtonText, third);
    return alert._Run();
}

// The state goes both ways: it sets the box at the start and receives the final setting whichever
// button ends the alert, so a "No" can still change it.
int RunWithCheck(LAlert& alert, const char* checkText, bool& state, const char* first, const char* second,
                 const char* third) {
    alert.checkBox = true;
    alert.checkBoxState = state;
    LAlertCopyText(alert.checkBoxText, sizeof alert.checkBoxText, checkText);
    const int answer = RunWith(alert, LAlert::kInformational, first, second, third);
    state = alert.checkBoxState;
    return answer;
}

}  // namespace

// True only for the first button; any other answer counts as no.
bool LAlertWithButtonText::DisplayYesNoWarning(NSViewHandle parent, const char* text, const char* title,
                                               const char* yes, const char* no) {
    LAlertWithButtonText alert(parent, text, title);
    return RunWith(alert, kWarning, yes, no, nullptr) == 1;
}

bool LAlertWithButtonText::DisplayOkCancel(NSViewHandle parent, const char* text, const char* title, const char* ok,
                                           const char* cancel) {
    LAlertWithButtonText alert(parent, text, title);
    return RunWith(alert, kInformational, ok, cancel, nullptr) == 1;
}

// Cancel is passed as the first button and ok as the second, so agreement is answer 2 here, not 1
// as in DisplayOkCancel.
bool LAlertWithButtonText::DisplayOkCancelDefaultCancel(NSViewHandle parent, const char* text, const char* title,
                                                        const char* ok, const char* cancel) {
    LAlertWithButtonText alert(parent, text, title);
    return RunWith(alert, kInformational, cancel, ok, nullptr) == 2;
}

bool LAlertWithButtonText::DisplayYesNo(NSViewHandle parent, const char* text, const char* title, const char* yes,
                                        const char* no) {
    LAlertWithButtonText alert(parent, text, title);
    return RunWith(alert, kInformational, yes, no, nullptr) == 1;
}

// Returns 1 for yes, 2 for cancel and 3 for no. Cancel is passed second, although it is the last
// parameter, because _Run turns any answer other than 1 or 3 into 2; an unexpected result
// therefore cancels instead of choosing yes or no.
int LAlertWithButtonText::DisplayYesNoCancel(NSViewHandle parent, const char* text, const char* title,
                                             const char* yes, const char* no, const char* cancel) {
    LAlertWithButtonText alert(parent, text, title);
    return RunWith(alert, kInformational, yes, cancel, no);
}

// With a single button the answer says nothing, so only the check box state goes back to the
// caller.
void LAlertWithButtonTextAndCheckBox::DisplayOkInfo(NSViewHandle parent, const char* text, const char* title,
                                                    const char* checkText, bool& state, const char* ok) {
    LAlertWithButtonTextAndCheckBox alert(parent, text, title);
    RunWithCheck(alert, checkText, state, ok, nullptr, nullptr);
}

bool LAlertWithButtonTextAndCheckBox::DisplayYesNo(NSViewHandle parent, const char* text, const char* title,
                                                   const char* checkText, bool& state, const char* yes,
                                                   const char* no) {
    LAlertWithButtonTextAndCheckBox alert(parent, text, title);
    return RunWithCheck(alert, checkText, state, yes, no, nullptr) == 1;
}

// Same button order and answers as the version without a check box: 1 yes, 2 cancel, 3 no.
int LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(NSViewHandle parent, const char* text, const char* title,
                                                        const char* checkText, bool& state, const char* yes,
                                                        const char* no, const char* cancel) {
    LAlertWithButtonTextAndCheckBox alert(parent, text, title);
    return RunWithCheck(alert, checkText, state, yes, cancel, no);
}

void PopupBoxError(NSViewHandle parent, const char* text) {
    LAlert alert(parent, text, "Quelor");
    RunWith(alert, LAlert::kCritical, "OK", nullptr, nullptr);
}

// A null parent makes an alert without an owner window.
void PopupBoxError(const char* text) { PopupBoxError(nullptr, text); }

void PopupBoxWarning(NSViewHandle parent, const char* text, const char* title) {
    LAlert alert(parent, text, title);
    RunWith(alert, LAlert::kWarning, "OK", nullptr, nullptr);
}

// Behaves exactly as DisplayYesNo: it stands over the parent's window, and true means the first
// button.
bool LAlertDisplayTopMostDialog(NSViewHandle parent, const char* text, const char* title, const char* yes,
                                const char* no) {
    return LAlertWithButtonText::DisplayYesNo(parent, text, title, yes, no);
}
