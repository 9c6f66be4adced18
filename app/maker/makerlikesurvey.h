// The like survey, "Rate Quelor": a modal wizard of two pages. The first asks whether the user
// liked the program (the like-it page opens in the browser over https), did not (the second page
// takes an optional comment), or wants to be asked later. The comment report is posted only when
// the user wrote more than 10 characters and pressed Submit; nothing is sent before that. The
// exit sequence runs the survey that an earlier exit postponed. The first page's answers take the
// keyboard: Tab goes through them from the top, Return or Space chooses one. Main thread only.
#pragma once

#include <llib/ui/dialogs/lwizard.h>

class LRateProgram : public LWizardPage {
public:
    enum : int { kIdText = 111, kIdLiked = 112, kIdNotLiked = 113, kIdRunAgain = 114, kIdAskNextTime = 115 };

    void InitDialog() override;
    void DestroyDialog() override {}
    bool CmOk() override;
    void Command(int id, int notifyCode) override;
    void Activate() override;
    void Deactivate() override;

    // The like-it page with the usage keys, through the main window's page opener.
    static void LikeItWebpageShow();

    // The user chose to run the program again now; no answer given yet.
    bool bRunAgain = false;
    bool bAskLater = true;
    // The survey is the one an earlier exit postponed (offers 115 instead of 114).
    bool bPostponed = false;

private:
    void ShowControls(bool show);
    // Closes the wizard as cancelled (the answers 112, 114 and 115 end the survey there).
    void CloseSurvey();
};

class LRateDislikeComment : public LWizardPage {
public:
    enum : int { kIdComment = 202, kIdText = 203 };

    void InitDialog() override;
    bool CmOk() override;
    void Activate() override;
    void Deactivate() override;
};

// Runs the survey modally over `parent` (null: no parent); true when the user chose to run the
// program again now.
bool LApplicationLikeSurvey(NSViewHandle parent = nullptr);
// The survey's wizard while it is open, else null (tests).
LWizard* VLikeSurveyCurrent();
// The two pages of the open survey, else null (tests).
LRateProgram* VLikeSurveyFirstPage();
LRateDislikeComment* VLikeSurveySecondPage();
