// What leaving the program does for the maker: the day of use is counted, the long-term thanks
// page may open (day 180 and day 365), the first-exit and one-week thanks checks run, the
// postponed like survey or the rating check (the menu at the ninth counted exit) follows, and the
// related-programs offer is counted towards. Pages open in the browser through the main window's
// page opener; nothing waits on the network. Main thread only.
#pragma once

#include <llib/core/lstring.h>
#include <llib/ui/dialogs/lprompt.h>

#include <string>

// The rating menu items (5000..5003) and its "closed without a choice" result.
extern const LDialogMenuItem kLMakerRatingItems[5];
// Runs the rating menu over `view`; tests replace it. Returns 5000..5003, or anything else for
// no choice.
extern int (*gLMakerRateMenuHook)(NSViewHandle view);
// Runs the postponed like survey (the application sets it); null runs nothing.
extern void (*gLMakerLikeSurveyHook)();
// Shows the related-programs reminder; null shows nothing. `gLMakerRelatedProgramsAllMissing`
// answers the offer's condition: the count of related programs not installed is above 0 and equal
// to the count of related items offered (both counts take the same rows).
extern void (*gLMakerRelatedProgramsHook)();
extern bool (*gLMakerRelatedProgramsAllMissing)();

class LMakerExit {
public:
    static void MainWindowCloseProgramSequence(NSViewHandle view);
    static bool TrackingCheckLongTerm();
    static void CheckRateIt(NSViewHandle view);
    static void RateItDialogOpen(NSViewHandle view);
    static void CheckRelatedPrograms();
    // The host of the first-exit thanks page: the secure web host when the referral data holds
    // both "ref=" and "refdate=", else the web host.
    static std::string TrackingDomainThanksPageGet();
    // The rating page's address for a rating of 1..4.
    static std::string RatingPageURL(int rating);
    // The like-it page's address.
    static std::string LikeItPageURL();
    // The comment report's form body; empty when the comment is 10 characters or less (nothing
    // is sent then).
    static std::string CommentReportBody(const char* comment);
    // Posts the comment report (only after the user pressed Submit) on a thread of its own, so no
    // window waits for the network; true when a report was started.
    static bool SendReport(const char* comment);
    // Waits at most `ms` for reports still being posted (the program is about to end, which would
    // cut them off); true when none is left.
    static bool WaitForReports(int ms);
};
