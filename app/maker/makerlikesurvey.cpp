#include "makerlikesurvey.h"

#include <llib/core/lstring.h>
#include <llib/data/lsettings.h>
#include <llib/net/lmakerexit.h>
#include <llib/ui/controls/lcommandlink.h>
#include <llib/ui/layout/llayout.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <algorithm>
#include <cstring>

namespace {

// Page sizes in the wizard's units (2 points each).
constexpr int kPageWidth = 250, kPageHeight = 130;

LWizard* gWizard = nullptr;
LRateProgram* gFirst = nullptr;
LRateDislikeComment* gSecond = nullptr;

bool WizardOnScreen(const LWizardPage& page)
{
    return page.pWizard && page.pWizard->hWnd && page.pWizard->IsWindowValid();
}

bool IsSet(const char* section, const char* name)
{
    char value[260] = {};
    LUserSettingGetString(section, name, "", value);
    return value[0] && std::strcmp(value, "0") != 0;
}

// Places `ids` one under the other across the page from the top, each at its measured height.
void Stack(LWizardPage& page, const int* ids, int count)
{
    const int width = page.pageWidth, space = LLayoutPx(0.59f * page.fCharHeightPixels);
    int y = 0;
    for (int i = 0; i < count; ++i) {
        int w = 0, h = 0;
        LCommandLinkButton::MeasureCommandLinkButtonSizePixels(page, ids[i], w, h);
        if (h == 0) h = page.MeasureStaticTextHeightPixels(ids[i], width);
        page.MoveControlPixels(ids[i], 0, y, width, h);
        y += h + (i == 0 ? 2 * space : space);
    }
}

}  // namespace

// ---- First page

void LRateProgram::InitDialog()
{
    bRunAgain = false;
    bAskLater = true;
    // The exit sequence marks the survey it shows; the mark is read once.
    bPostponed = IsSet("Software", "ShowSurveyNow");
    if (bPostponed) LUserSettingDeleteItem("Software", "ShowSurveyNow");
    AddStatic(kIdText,
              "We'd love to hear about your experience. Help us to improve our products by selecting one of the "
              "answers below.");
    LCommandLinkButton::AddCommandLink(*this, kIdLiked, "Yes, I liked Quelor.", "");
    LCommandLinkButton::AddCommandLink(*this, kIdNotLiked, "No, I did not like it or had problems.", "");
    const int last = bPostponed ? kIdAskNextTime : kIdRunAgain;
    LCommandLinkButton::AddCommandLink(
        *this, last, bPostponed ? "Ask me next time." : "I don't remember (run it for me again now).", "");
    const int ids[] = {kIdText, kIdLiked, kIdNotLiked, last};
    Stack(*this, ids, 4);
}

void LRateProgram::ShowControls(bool show)
{
    for (int id : {kIdText, kIdLiked, kIdNotLiked, kIdAskNextTime, kIdRunAgain})
        if (GetControlHandle(id)) ShowControl(id, show);
}

void LRateProgram::Activate()
{
    if (WizardOnScreen(*this)) {
        pWizard->ShowControl(kCmdCancel, false);
        pWizard->EnableControl(kCmdCancel, false);
        pWizard->SetButtonText(LWizard::kCmdFinish, "Ask Me Later");
        pWizard->LayoutButtons(0, 0, pWizard->width, pWizard->height);
    }
    EnableFinishOnly();
    ShowControls(true);
    // The answers are reachable from the keyboard: each link takes the focus once, which lets Tab
    // stop on it (a painted link only becomes focusable so), and the first answer keeps it, so
    // that Tab goes through the answers from the top before the wizard's button and Return or
    // Space chooses the focused one. Coming back from the comment page, the focus is here again.
    if (WizardOnScreen(*this)) {
        const int ids[] = {kIdLiked, kIdNotLiked, kIdAskNextTime, kIdRunAgain};
        for (int i = 3; i >= 0; --i)
            if (GetControlHandle(ids[i])) SetFocus(ids[i]);
    }
}

void LRateProgram::Deactivate() { ShowControls(false); }

void LRateProgram::CloseSurvey()
{
    ShowAndEnableCancelButton(true);
    Close();
}

void LRateProgram::Command(int id, int notifyCode)
{
    switch (id) {
    case kIdLiked:
        bAskLater = false;
        LikeItWebpageShow();
        CloseSurvey();
        return;
    case kIdNotLiked:
        bAskLater = false;
        ShowNextButton(true);
        EnableChangePage(true);
        if (hWnd && WizardOnScreen(*this))
            pWizard->Next();
        else
            bPendingNext = true;
        return;
    case kIdRunAgain:
        bRunAgain = true;
        CloseSurvey();
        return;
    case kIdAskNextTime:
        // The user asked to be asked at a later exit: that is remembered, as "Ask Me Later" does
        // (closing alone would never ask again).
        if (bAskLater) LUserSettingSetString("Software", "ShowSurvey", "1");
        CloseSurvey();
        return;
    default: LWizardPage::Command(id, notifyCode);
    }
}

bool LRateProgram::CmOk()
{
    // Finish is "Ask Me Later": no answer yet, so the survey comes back at a later exit.
    if (bAskLater) LUserSettingSetString("Software", "ShowSurvey", "1");
    return true;
}

void LRateProgram::LikeItWebpageShow()
{
    const std::string address = LMakerExit::LikeItPageURL();
    if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(address.c_str());
}

// ---- Second page

void LRateDislikeComment::InitDialog()
{
    LEditFlags flags;
    flags.bBorder = true;
    flags.bVerticalScroll = true;
    AddEdit(kIdComment, flags, 0, 0, pageWidth, 10);
    AddStatic(kIdText,
              "This is entirely optional but we appreciate all information that helps us to improve our products.");
    const int space = LLayoutPx(0.59f * fCharHeightPixels);
    const int textHeight = MeasureStaticTextHeightPixels(kIdText, pageWidth);
    const int editHeight = std::max(LLayoutPx(3 * fCharHeightPixels), pageHeight - textHeight - space);
    MoveControlPixels(kIdComment, 0, 0, pageWidth, editHeight);
    MoveControlPixels(kIdText, 0, editHeight + space, pageWidth, textHeight);
}

void LRateDislikeComment::Activate()
{
    if (WizardOnScreen(*this)) {
        pWizard->SetButtonText(LWizard::kCmdFinish, "Submit");
        pWizard->SetCancelText("I don't want to tell you");
        pWizard->LayoutButtons(0, 0, pWizard->width, pWizard->height);
    }
    ShowAndEnableCancelButton(true);
    EnableGoBack(true);
    ShowControl(kIdComment, true);
    ShowControl(kIdText, true);
    SetFocus(kIdComment);
}

void LRateDislikeComment::Deactivate()
{
    ShowControl(kIdComment, false);
    ShowControl(kIdText, false);
}

bool LRateDislikeComment::CmOk()
{
    // Submit is the user's consent: the comment is sent only now, and only when there is one.
    LStringLongTemplate<char> text;
    GetText(kIdComment, text);
    LMakerExit::SendReport(text.c_str() ? text.c_str() : "");
    return true;
}

// ---- The survey

bool LApplicationLikeSurvey(NSViewHandle parent)
{
    LRateProgram first;
    LRateDislikeComment second;
    LWizard wizard;
    wizard.AddPage(first, "Rate Quelor", "Tell us what you think of Quelor", kPageWidth, kPageHeight, false);
    wizard.AddPage(second, "Your Comments", "What did you not like, or what went wrong?", kPageWidth, kPageHeight,
                   false);
    gWizard = &wizard;
    gFirst = &first;
    gSecond = &second;
    wizard.Open(parent, "Rate Quelor");
    gWizard = nullptr;
    gFirst = nullptr;
    gSecond = nullptr;
    return first.bRunAgain;
}

LWizard* VLikeSurveyCurrent() { return gWizard; }
LRateProgram* VLikeSurveyFirstPage() { return gFirst; }
LRateDislikeComment* VLikeSurveySecondPage() { return gSecond; }
