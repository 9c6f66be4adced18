// What the main window does for the maker after installation and at exit: the thanks page opened
// once after the first run, the thanks page opened once in the second week after installation,
// the run-time statistics written at exit, the exit-time sequence, and the feedback page. Every
// page opens in the user's browser over https. Nothing here registers the program to start at
// login or schedules a launch. Main thread only.
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

// Opens a web page for the main window; tests and the maker-services layer may replace it.
extern void (*gLMainWindowOpenPageHook)(const char* address);
// The whole exit sequence as the application runs it (the maker-services layer sits above this
// one); null runs the two thanks checks of this class.
extern void (*gLMainWindowCloseProgramSequenceHook)(NSViewHandle view);
// The hosts of the maker's pages (settings "Settings/ProductWebHost" and
// "Settings/SupportWebHost", with the maker's hosts as their defaults).
std::string LMakerProductWebHost();
std::string LMakerSupportWebHost();
// A page of the maker on a social network (setting "Settings/<name>", else the default), over https.
std::string LMakerSocialPage(const char* name, const char* fallback);

// Letters, digits and "!-._~" as they are, every other byte as %XX (upper-case hex); at most 259
// characters, an escape that does not fit whole ends the text.
std::string LPercentEncode(const char* text);

class LMainWindowUtilBase {
public:
    LMainWindowUtilBase();

    // The one-week thanks page: once, between 7 and 14 days after "Settings/InstallDate", never
    // in a scheduled run.
    static void ThanksForTheWeekCheck();
    // The first-exit thanks page: once per installation.
    static void FirstExitAfterInstallCheck();
    // Run by the main window's tear-down: the run-time statistics, then (unless skipped) the
    // exit-time sequence.
    void EvMainWindowUtilBaseDestroy(NSViewHandle view);
    // The feedback page, with the suggestion when there is one.
    static void CmHelpSendFeedback(const char* suggestion);
    // The exit-time sequence: the first-exit and one-week checks.
    static void MainWindowCloseProgramSequence(NSViewHandle view);

    bool bSkipExitSequence = false;
    char productPage[260] = {0};
    char productPageEncoded[260] = {0};
    std::int64_t startTime = 0;
    // The clock the checks read (seconds since 1970); tests may set it.
    static std::function<std::int64_t()> now;
};

// The one-shot timer of the one-week thanks check, armed when the main window is activated.
class LThanksForTheWeekTimerHelper {
public:
    explicit LThanksForTheWeekTimerHelper(std::function<void()> fired) : onFired(std::move(fired)) {}
    ~LThanksForTheWeekTimerHelper() { Remove(); }
    // Arms (or re-arms) the timer `ms` milliseconds from now (at least 2).
    void TimerSet(int ms);
    void Remove();
    bool IsArmed() const;

private:
    std::function<void()> onFired;
    mutable std::recursive_mutex lock;
    std::uint64_t timer = 0;
};
