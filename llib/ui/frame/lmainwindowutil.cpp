// The maker's pages after installation and at exit, the run-time statistics and the feedback page.
#include <llib/ui/frame/lmainwindowutil.h>

#include <llib/data/lsettings.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/dialogs/lcrashreport.h>
#include <llib/ui/frame/lapplication.h>
#include <platform/runloop.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

// Opens the maker's web pages and keeps run-time figures in the user settings. At exit,
// EvMainWindowUtilBaseDestroy stores the run's length first and then lets the close sequence
// decide on the first-exit and one-week pages. A mark in the settings guards each of those two, so
// it is attempted once. Pages open through this hook; when it is null nothing opens, though the
// marks are still written.
void (*gLMainWindowOpenPageHook)(const char* address) = LOpenWebPage;
void (*gLMainWindowCloseProgramSequenceHook)(NSViewHandle view) = nullptr;

// The start time, the week check and the run length all read this clock, so a replacement must
// count seconds on the same scale as the stored InstallDate.
std::function<std::int64_t()> LMainWindowUtilBase::now = [] {
    return static_cast<std::int64_t>(std::time(nullptr));
};

namespace {

constexpr std::int64_t kWeek = 604800;

std::string Setting(const char* section, const char* name, const char* fallback) {
    char value[260] = {0};
    LUserSettingGetString(section, name, fallback, value);
    return value;
}

// A once-only mark: set to anything but "0".
bool IsSet(const char* section, const char* name) {
    const std::string v = Setting(section, name, "");
    return !v.empty() && v != "0";
}

void OpenPage(const std::string& address) {
    if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(address.c_str());
}

}  // namespace

std::string LMakerProductWebHost() { return Setting("Settings", "ProductWebHost", "www.tolviksoftware.com"); }
std::string LMakerSupportWebHost() { return Setting("Settings", "SupportWebHost", "support.tolviksoftware.com"); }
std::string LMakerSocialPage(const char* name, const char* fallback) {
    std::string page = Setting("Settings", name, fallback);
    // Only the address itself is taken from the setting: the page always opens over https.
    const std::size_t scheme = page.find("://");
    // With "http" in front the match is at 4, so the first 7 characters go; a setting without a
    // scheme is used whole.
    if (scheme != std::string::npos) page = page.substr(scheme + 3);
    return "https://" + page;
}

std::string LPercentEncode(const char* text) {
    LStringLongTemplate<char> out;
    LDebugPercentEncode(out, text ? text : "", 259);
    return out.c_str() ? out.c_str() : "";
}

LMainWindowUtilBase::LMainWindowUtilBase() {
    const std::string page = LMakerProductWebHost() + "/voicechanger/index.html";
    std::snprintf(productPage, sizeof productPage, "%s", page.c_str());
    std::snprintf(productPageEncoded, sizeof productPageEncoded, "%s", LPercentEncode(productPage).c_str());
    startTime = now();
}

void LMainWindowUtilBase::ThanksForTheWeekCheck() {
    if (IsSet("Settings", "ThanksWeekShown")) return;
    const std::int64_t installed = LUserSettingGet<long>("Settings", "InstallDate", 0);
    const std::int64_t t = now();
    // The page is due from 604800 up to, but not including, 1209600 seconds after installation. A
    // missing InstallDate counts as 0, which puts any present-day time far past the window.
    if (t < installed + kWeek || t >= installed + 2 * kWeek) return;
    // Returning before the mark is written leaves the page available to a later run that the
    // scheduler did not start.
    if (LApplication::bIsLaunchedFromScheduler) return;
    LUserSettingSetString("Settings", "ThanksWeekShown", "1");
    OpenPage("https://" + LMakerProductWebHost() + "/software/thanksfortheweek.html?software=Quelor");
}

void LMainWindowUtilBase::FirstExitAfterInstallCheck() {
    if (IsSet("Settings", "Thanks")) return;
    LUserSettingSetString("Settings", "Thanks", "1");
    std::string address = "https://" + LMakerProductWebHost() + "/software/thanks.html?software=Quelor";
    // EvMainWindowUtilBaseDestroy stores this before it starts the close sequence, so the first
    // exit can already report it. Zero leaves the parameter out.
    const int seconds = LUserSettingGet<int>("Settings", "FirstRunDurationSeconds", 0);
    if (seconds > 0) address += "&secsfr=" + std::to_string(seconds);
    // The survey the maker schedules after a first exit is not scheduled here: nothing starts the
    // program unless the user asked for it.
    OpenPage(address);
}

void LMainWindowUtilBase::MainWindowCloseProgramSequence(NSViewHandle view) {
    // A hook replaces both checks below; it does not run in addition to them.
    if (gLMainWindowCloseProgramSequenceHook) {
        gLMainWindowCloseProgramSequenceHook(view);
        return;
    }
    FirstExitAfterInstallCheck();
    ThanksForTheWeekCheck();
}

void LMainWindowUtilBase::EvMainWindowUtilBaseDestroy(NSViewHandle view) {
    if (startTime > 0) {
        const std::int64_t seconds = std::max<std::int64_t>(0, now() - startTime);
        char text[32];
        // Only a missing or zero value is replaced, so later runs keep the first nonzero duration.
        if (LUserSettingGet<int>("Settings", "FirstRunDurationSeconds", 0) == 0) {
            std::snprintf(text, sizeof text, "%d", static_cast<int>(seconds));
            LUserSettingSetString("Settings", "FirstRunDurationSeconds", text);
        }
        // Rounds to the nearest minute: 89 seconds add 1, 90 add 2, and a run under 30 adds
        // nothing.
        const int minutes = LUserSettingGet<int>("Settings", "MinutesRunSinceLastInstall", 0) +
                            static_cast<int>((seconds + 30) / 60);
        std::snprintf(text, sizeof text, "%d", minutes);
        LUserSettingSetString("Settings", "MinutesRunSinceLastInstall", text);
    }
    if (!bSkipExitSequence) MainWindowCloseProgramSequence(view);
}

void LMainWindowUtilBase::CmHelpSendFeedback(const char* suggestion) {
    const std::string encoded = LPercentEncode(suggestion);
    std::string address =
        "https://" + LMakerSupportWebHost() + "/suggestions/index.html?software=Quelor&version=10.00MAC";
    if (!encoded.empty()) address += "&suggestion=" + encoded;
    if (address.size() > 259 + 8) address.resize(259 + 8);  // the address without its scheme stays within 259
    OpenPage(address);
}

void LThanksForTheWeekTimerHelper::TimerSet(int ms) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (timer) platform::runloop::Cancel(timer);
    // The callback holds a bare pointer to this helper, so a pending timer must be removed before
    // the helper goes away. Delays below 2, negative ones included, become 2.
    timer = platform::runloop::AddTimer(static_cast<unsigned>(std::max(ms, 2)), [this] {
        {
            std::lock_guard<std::recursive_mutex> inner(lock);
            // Cleared before onFired runs, with the lock already released, so the callback finds
            // the helper unarmed and may call TimerSet again.
            timer = 0;
        }
        if (onFired) onFired();
    });
}

void LThanksForTheWeekTimerHelper::Remove() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (timer) platform::runloop::Cancel(timer);
    timer = 0;
}

bool LThanksForTheWeekTimerHelper::IsArmed() const {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return timer != 0;
}
