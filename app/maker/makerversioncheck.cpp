/*
 * Checks online for a newer version and leads the user through what follows.
 * VMakerCheckForVersionUpdate runs the check under a progress dialog, turns its result and the
 * version read into one outcome, and answers that with a question, a web page or nothing. The
 * questions go through two replaceable hooks whose return numbers steer the flow, and pages open
 * through the main window's hook when one is set.
 */
#include "makerversioncheck.h"

#include <llib/net/lmakerservices.h>
#include <llib/net/lmakerupdate.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <llib/ui/dialogs/lprogressdialog.h>
#include <llib/ui/dialogs/lprompt.h>
#include <llib/data/lsettings.h>

#include <cstring>
#include <string>

// Called without a check, so a replacement has to be callable; an empty std::function would throw.
// A null `second` is passed on as an empty button text.
std::function<int(NSViewHandle, const char*, const char*, const char*, const char*)> gVMakerAskHook =
    [](NSViewHandle parent, const char* title, const char* text, const char* first, const char* second) {
        LAlert alert(parent, text, title);
        LAlertCopyText(alert.firstButtonText, sizeof alert.firstButtonText, first);
        LAlertCopyText(alert.secondButtonText, sizeof alert.secondButtonText, second ? second : "");
        return alert.Run();
    };

std::function<int(NSViewHandle)> gVMakerFollowHook = [](NSViewHandle parent) {
    // The ids are what the menu answers and what VMakerCheckForVersionUpdate switches on, so both
    // places change together. The row of zeros ends the table.
    static const LDialogMenuItem items[] = {
        {5001, "Follow version updates on Facebook", "Select if you have a Facebook account"},
        {5002, "Follow version updates on Twitter", "Select if you have a Twitter account"},
        {0, nullptr, nullptr},
    };
    LDialogMenu menu(parent, "Follow Tolvik Software Releases",
                     "Sign up to follow Tolvik Software for automatic, instant program release notifications of new "
                     "versions.",
                     nullptr, items, 5001);
    return menu.Run();
};

namespace {

// The maker's pages on the two networks are settings ("Settings/FacebookPage", "Settings/TwitterPage"),
// opened only as https addresses.
void OpenFollowPage(const char* key, const char* fallback)
{
    char page[1024] = {};
    LUserSettingGetString("Settings", key, fallback, page);
    if (std::strncmp(page, "https://", 8) == 0 && gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(page);
}

}  // namespace

void VMakerCheckForVersionUpdate(LWindow& parent)
{
    // Declared before the dialog that is given its address, so it outlives the dialog; its fields
    // are read after Open has returned.
    LProcessCheckForVersionUpdates data;
    LProcessDialog<LProcessCheckForVersionUpdates> dialog("Checking for Updates", &data);
    dialog.Open(parent.GetHandle());
    const NSViewHandle view = parent.GetHandle();
    switch (LAboutCheckForVersionUpdateOutcome(dialog.result, data.version)) {
    case LMakerUpdateOutcome::NoInformation:
        gVMakerAskHook(view, "No Version Information",
                       "Online version information for Quelor is not currently available.", "OK", "");
        break;
    case LMakerUpdateOutcome::Current:
        if (gVMakerAskHook(view, "Version Current",
                           "You are using the current version.\r\n\r\nSign up to the Tolvik Version Update "
                           "Newsletter today to be notified of future releases.",
                           "Sign Up", "Maybe Later") == 1 &&
            gLMainWindowOpenPageHook)
            gLMainWindowOpenPageHook(LTolvikNewsletterPageURL().c_str());
        // Whichever button was chosen, the offer to follow the releases.
        switch (gVMakerFollowHook ? gVMakerFollowHook(view) : -1) {
        // With no follow hook the answer is -1, which lands in the default case and opens nothing.
        case 5001: OpenFollowPage("FacebookPage", "https://www.facebook.com/tolviksoftware"); break;
        case 5002: OpenFollowPage("TwitterPage", "https://twitter.com/tolviksoftware"); break;
        default: break;
        }
        break;
    case LMakerUpdateOutcome::Available:
        if (gVMakerAskHook(view, "Updated Version Available",
                           "An updated version of Quelor is now available for download online. Do you want to see "
                           "more information about the new version?",
                           "View", "Cancel") != 1)
            break;
        // The information page comes from the network: only an https address is opened.
        if (std::strncmp(data.info, "https://", 8) == 0 && gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(data.info);
        break;
    // The one outcome that ends without a message.
    case LMakerUpdateOutcome::Silent: break;
    }
}
