// The exit sequence, the rating and like-survey pages and the comment report.
#include <llib/net/lmakerexit.h>

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/net/lhttp.h>
#include <llib/net/lmail.h>
#include <llib/net/lmakerservices.h>
#include <llib/net/lurlcoding.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// Runs the steps that follow the closing of the main window and builds the addresses and form
// bodies they send. The sequence counts the day of use, may open a long-term thank-you page, then
// either turns to the like survey or counts the run and may ask for a rating, and last considers
// related programs. Counters in the settings decide when a prompt appears, so the order of
// reading, raising and testing them matters. Comment reports go out on detached threads, and one
// shared counter lets a caller wait for them.
const LDialogMenuItem kLMakerRatingItems[5] = {
    {5000, "I Love It", "This is a really good program"},
    {5001, "It's OK", "This is an acceptable program"},
    {5002, "It Needs Work", "It is usable but could be improved"},
    {5003, "I Hate It", "If you don't like Quelor"},
    {0, nullptr, nullptr},
};

namespace {

int RunRatingMenu(NSViewHandle view) {
    LDialogMenu menu(view, "Rate Quelor", "Enjoying Quelor?", nullptr, kLMakerRatingItems, 5000);
    return menu.Run();
}

// The value passes through a zeroed 260-byte buffer, so this suits short settings only.
std::string Setting(const char* section, const char* name, const char* fallback) {
    char value[260] = {};
    LUserSettingGetString(section, name, fallback, value);
    return value;
}
int SettingInt(const char* section, const char* name) { return std::atoi(Setting(section, name, "0").c_str()); }
// A missing value, an empty one and exactly "0" count as off; any other text counts as on.
bool IsSet(const char* section, const char* name) {
    const std::string v = Setting(section, name, "");
    return !v.empty() && v != "0";
}

void Open(const std::string& address) {
    if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(address.c_str());
}

// The writer gets one character less than the zeroed buffer holds, which leaves room for the end
// of the text. Terminate has to run before the buffer is read as a string.
std::string Written(const std::function<void(LFixedLengthStringWriterTemplate<char>&)>& fill) {
    std::vector<char> buf(8194);
    LFixedLengthStringWriterTemplate<char> w(buf.data(), 8193);
    fill(w);
    w.Terminate();
    return buf.data();
}

// Gives an empty string when no default mail settings are found, which lets the rating page leave
// out its email key.
std::string MailAccount() {
    char host[260] = {}, account[260] = {};
    if (!LEmailGetDefaultSettings(host, account)) return "";
    return account;
}

std::string SVar() {
    LStringLongTemplate<char> svar;
    LSVariantGetReport(svar);
    // A std::string must not be built from a null pointer, so an unset report becomes an empty
    // one.
    return svar.c_str() ? svar.c_str() : "";
}

// The comment reports being posted. Never destroyed: a report thread may outlive static objects.
struct Reports {
    std::mutex lock;
    std::condition_variable done;
    // Posts still under way. It is read and changed only while `lock` is held.
    int running = 0;
};
Reports& PendingReports() {
    static Reports* reports = new Reports;
    return *reports;
}

// The value of `key` ("ref=") at the start of the text or after "&key", up to '&'.
std::string RefField(const std::string& text, const std::string& key) {
    std::size_t at = std::string::npos;
    if (text.compare(0, key.size(), key) == 0) at = key.size();
    else {
        // The '&' in the search keeps "ref=" from matching inside a longer key such as "xref=". In
        // "a=1&ref=xy&b=2" the match is at 3, so the value starts at 3 + 1 + 4 = 8 and ends at the
        // '&' at 10, giving "xy".
        const std::size_t found = text.find("&" + key);
        if (found != std::string::npos) at = found + 1 + key.size();
    }
    if (at == std::string::npos) return "";
    const std::size_t end = text.find('&', at);
    return text.substr(at, std::min<std::size_t>(end == std::string::npos ? std::string::npos : end - at, 259));
}

}  // namespace

// The rating hook starts with the built-in menu and the three below start null. Callers test a
// hook before using it, so a null one skips its step.
int (*gLMakerRateMenuHook)(NSViewHandle view) = RunRatingMenu;
void (*gLMakerLikeSurveyHook)() = nullptr;
void (*gLMakerRelatedProgramsHook)() = nullptr;
bool (*gLMakerRelatedProgramsAllMissing)() = nullptr;

// The day is counted first because the long-term page reports that counter. A close that turns to
// the survey skips CheckRateIt and so does not raise the run counters.
void LMakerExit::MainWindowCloseProgramSequence(NSViewHandle view) {
    LMakerTrackDaysUsedProgram();
    TrackingCheckLongTerm();
    LMainWindowUtilBase::FirstExitAfterInstallCheck();
    LMainWindowUtilBase::ThanksForTheWeekCheck();
    if (IsSet("Software", "ShowSurvey")) {
        // The request is removed before the hook runs, so one request leads to one survey.
        LUserSettingDeleteItem("Software", "ShowSurvey");
        LUserSettingSetString("Software", "ShowSurveyNow", "1");
        if (gLMakerLikeSurveyHook) gLMakerLikeSurveyHook();
    } else {
        CheckRateIt(view);
    }
    CheckRelatedPrograms();
}

// Opens the page at two milestones, 180 and 365 days, and stores the day count reached to tell
// them apart. With 200 stored, day 300 returns false and day 365 opens the page again; from then
// on the stored 365 ends the check at once. If the first check comes at day 400, only one page is
// opened.
bool LMakerExit::TrackingCheckLongTerm() {
    const int stored = SettingInt("Settings", "LongTermDays");
    if (stored > 364) return false;
    int days = 0;
    if (!LAppGetDaysSinceFirstInstalled(days)) return false;
    if (days < 180) return false;
    if (stored >= 180 && days < 365) return false;
    // The common parameters must be written first, since they open the query with '?' and the
    // later ones start with '&'.
    Open("https://" + LMakerHost("Web") + "/software/thanksforusing.html" +
         Written([&](LFixedLengthStringWriterTemplate<char>& w) {
             LTrackingParametersAppendCommon(w);
             LTrackingParametersAppendUsage(w);
             LTrackingParametersAppendLongTerm(w, days);
             LTrackingParametersAppendRefData(w);
         }));
    LUserSettingSetString("Settings", "LongTermDays", std::to_string(days).c_str());
    return true;
}

void LMakerExit::CheckRateIt(NSViewHandle view) {
    const int n = SettingInt("Settings", "Runs");
    LUserSettingSetString("Settings", "Runs", std::to_string(n + 1).c_str());
    LUserSettingSetString("Settings", "RunsSinceLastInstall",
                          std::to_string(SettingInt("Settings", "RunsSinceLastInstall") + 1).c_str());
    // The test uses the count from before the increment, so starting from no setting the ninth
    // counted close asks. The new count is already saved, so a dismissed menu is not shown again
    // at the next close.
    if (n == 8) RateItDialogOpen(view);
}

// Referral, mail account and variant keys are left out when they have no value. Asking for the
// installation id creates one if none is stored yet.
std::string LMakerExit::RatingPageURL(int rating) {
    const std::string ref = Setting("Software", "Ref", "");
    const std::string mail = MailAccount();
    const std::string svar = SVar();
    char iid[260] = {};
    LInstallIIDGet(iid);
    std::string url = "https://" + LMakerHost("Web") +
                      "/software/rateit.html?software=Quelor&appname=Quelor%20Voice%20Changer&version=10.00&rating=" +
                      std::to_string(rating) +
                      "&buyoffer=quelor&os=Mac&lang=en&appbits=64&base=voicechanger&domain=tolviksoftware" +
                      (ref.empty() ? "" : "&ref=" + ref) + (mail.empty() ? "" : "&email=" + mail) +
                      "&instby=" + Setting("Software", "InstalledBy", "dl") + "&iid=" + iid +
                      (svar.empty() ? "" : "&svar=" + svar);
    return url + Written([](LFixedLengthStringWriterTemplate<char>& w) {
               LTrackingParametersAppendRefData(w);
               LTrackingParametersAppendUsage(w);
           });
}

void LMakerExit::RateItDialogOpen(NSViewHandle view) {
    const int result = gLMakerRateMenuHook ? gLMakerRateMenuHook(view) : -1;
    // A missing hook gives -1, and it ends here like any other result that is not one of the four
    // menu ids.
    if (result < 5000 || result > 5003) return;
    // Maps the ids to ratings 1 to 4: 5000 gives 1 and 5003 gives 4.
    Open(RatingPageURL(result - 4999));
}

void LMakerExit::CheckRelatedPrograms() {
    const int n = LSharedSettingGet<int>("Settings", "RelatedRuns", 0);
    if (n > 3 || n < 0) return;
    // The count is saved before the conditions below are tested, so the fourth call is the only
    // one that can reach the hook, whether or not they hold. It stores 4, and later calls return
    // above.
    LSharedSettingSetString("Settings", "RelatedRuns", std::to_string(n + 1).c_str());
    if (n != 3) return;
    if (!gLMakerRelatedProgramsAllMissing || !gLMakerRelatedProgramsAllMissing()) return;
    if (!LSVariantLLib("CFRc")) return;
    if (gLMakerRelatedProgramsHook) gLMakerRelatedProgramsHook();
}

// Returns a bare host name without scheme or path. The secure host is chosen only when the stored
// referral data has both a ref and a refdate that are not empty.
std::string LMakerExit::TrackingDomainThanksPageGet() {
    LStringLongTemplate<char> data;
    LUserSettingGetString("Software", "RefData", "", data);
    const std::string text = data.c_str() ? data.c_str() : "";
    const bool both = !RefField(text, "ref=").empty() && !RefField(text, "refdate=").empty();
    return LMakerHost(both ? "SecureWeb" : "Web");
}

std::string LMakerExit::LikeItPageURL() {
    const std::string ref = Setting("Software", "Ref", "");
    const std::string svar = SVar();
    std::string url = "https://" + LMakerHost("Web") +
                      "/software/likeit.html?software=Quelor&version=10.00MAC&appname=Quelor%20Voice%20Changer&domain="
                      "&base=voicechanger&email=" +
                      MailAccount() + (ref.empty() ? "" : "&ref=" + ref) + (svar.empty() ? "" : "&svar=" + svar);
    return url + Written([](LFixedLengthStringWriterTemplate<char>& w) { LTrackingParametersAppendUsage(w); });
}

std::string LMakerExit::CommentReportBody(const char* comment) {
    // The length is in bytes: 10 are refused and 11 accepted. The empty result tells SendReport
    // that there is nothing to post.
    if (!comment || std::strlen(comment) <= 10) return "";
    LStringLongTemplate<char> encoded;
    LStringLongTemplateWriter<char> e(encoded);
    // Encoding the comment byte by byte keeps an '&' or '=' typed by the user from splitting the
    // form into other fields.
    for (const char* p = comment; *p; ++p) LURIEncodeToWriterDirect(e, *p);
    e.Terminate();
    return std::string("software=Quelor&version=10.00&report=COMMENT&text=COMMENT-") + encoded.c_str() +
           "&language=en&platform=Mac" + Written([](LFixedLengthStringWriterTemplate<char>& w) {
               LTrackingParametersAppendUsage(w);
           });
}

// True means that a post was started, not that it arrived. Address and body are finished here and
// copied into the thread, so the comment pointer is not needed after the return.
bool LMakerExit::SendReport(const char* comment) {
    const std::string body = CommentReportBody(comment);
    if (body.empty()) return false;
    const std::string address = "http://" + LMakerHost("CGI") + "/cgi-bin/report.exe";
    // The reply is not read and the user sees nothing: the post runs on its own thread.
    Reports& reports = PendingReports();
    {
        std::lock_guard<std::mutex> hold(reports.lock);
        // Counted before the thread exists, so a WaitForReports call made right afterwards cannot
        // see zero too early.
        ++reports.running;
    }
    std::thread([address, body, &reports] {
        LProcessInterfaceVoid pi;
        ProcessHTTPPostForm(pi, address.c_str(), body.c_str(), 23194);
        // The lock is taken only after the request has ended, so a slow server does not block
        // other users of the counter.
        std::lock_guard<std::mutex> hold(reports.lock);
        --reports.running;
        reports.done.notify_all();
    }).detach();
    return true;
}

// Returns true once no post is running and false when the time runs out first. A negative time
// becomes 0, which only checks the present state.
bool LMakerExit::WaitForReports(int ms) {
    Reports& reports = PendingReports();
    std::unique_lock<std::mutex> hold(reports.lock);
    return reports.done.wait_for(hold, std::chrono::milliseconds(std::max(0, ms)),
                                 [&] { return reports.running == 0; });
}
