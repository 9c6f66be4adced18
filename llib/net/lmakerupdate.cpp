// Update and OS-version checks.
#include <llib/net/lmakerupdate.h>

#include <llib/data/lsettings.h>
#include <llib/net/lmakerservices.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// Decides from stored settings, the build date, the age of the system and the published version
// whether to offer the user an update. LAboutCheckOSVersion runs its local tests first and asks
// for the published version only if none of them settles the matter, then talks to the user
// through the callbacks in env. Its memory is the Settings section, where a missing value reads as
// empty text. LAboutCheckForVersionUpdateOutcome only sorts an already fetched result into an
// outcome and stores nothing.
std::string Setting(const char* section, const char* name) {
    char value[260] = {};
    LUserSettingGetString(section, name, "", value);
    return value;
}
bool IsSet(const char* section, const char* name) {
    const std::string v = Setting(section, name);
    return !v.empty() && v != "0";
}

std::int64_t LocalMidnight(int y, int m, int d) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // With -1, mktime works out daylight saving for that date itself; 0 would shift the result by
    // an hour where summer time applies.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&t));
}

}  // namespace

std::int64_t LOSReleaseDate(int major, int minor) {
    // The maximum stands for a release date that is not known, so callers must test for it before
    // doing arithmetic on the result.
    if (major > 15) return std::numeric_limits<std::int64_t>::max();
    struct Row {
        int major, minor, y, m, d;
    };
    // A minor of -1 matches any minor, so 14.5 takes the row for 14, while each 10.x needs a row
    // of its own.
    static const Row kRows[] = {{15, -1, 2024, 9, 16}, {14, -1, 2023, 9, 26}, {13, -1, 2022, 10, 24},
                                {12, -1, 2021, 10, 25}, {11, -1, 2020, 11, 12}, {10, 15, 2019, 10, 7},
                                {10, 14, 2018, 9, 24},  {10, 13, 2017, 9, 25},  {10, 12, 2016, 9, 20},
                                {10, 11, 2015, 9, 30},  {10, 10, 2014, 10, 16}, {10, 9, 2013, 10, 22}};
    for (const Row& r : kRows)
        if (r.major == major && (r.minor < 0 || r.minor == minor)) return LocalMidnight(r.y, r.m, r.d);
    return LocalMidnight(2012, 7, 25);
}

std::int64_t LMakerAdjustByMonths(std::int64_t t, int months) {
    const time_t tt = static_cast<time_t>(t);
    struct tm v {};
    localtime_r(&tt, &v);
    // mktime carries the overflow: October is 9, plus 6 gives 15, which becomes April of the next
    // year. A day the target month lacks spills into the month after it.
    v.tm_mon += months;
    v.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&v));
}

bool LAboutCheckOSVersion(bool osCheckRequired, const LMakerUpdateEnv& env) {
    const int os = env.osMajor * 100 + env.osMinor;
    const bool crash = IsSet("Settings", "VersionCheckAfterCrash");
    // Removed as soon as it is read, so one crash forces at most one check.
    LUserSettingDeleteItem("Settings", "VersionCheckAfterCrash");
    const std::int64_t lastCrash = std::atoll(Setting("Settings", "LastCrashCheck").c_str());
    // 2419200 seconds are 28 days. Within six months of the build, a crash forces a new check only
    // if the last one is older than that.
    const bool recent = env.now <= LMakerAdjustByMonths(env.buildDate, 6) && lastCrash >= env.now - 2419200;
    if (crash && !recent) {
        LUserSettingSetString("Settings", "LastCrashCheck", std::to_string(static_cast<long long>(env.now)).c_str());
    } else {
        if (env.now < LMakerAdjustByMonths(env.buildDate, 18)) return true;
        if (std::atoi(Setting("Settings", "OSCheck").c_str()) == os && !Setting("Settings", "OSCheck").empty()) return true;
    }
    const bool required = osCheckRequired && env.osMajor > 15;
    if (!required) {
        const std::int64_t released = LOSReleaseDate(env.osMajor, env.osMinor);
        // The test for the maximum must stay on the left, since that value is no usable time for
        // LMakerAdjustByMonths.
        if (released != std::numeric_limits<std::int64_t>::max() && env.now >= LMakerAdjustByMonths(released, 60))
            return true;
    }
    double version = 0;
    LProcessInterfaceVoid quiet;
    const LProcessResult r = LAboutAppUpdateVersionGet(env.pi ? *env.pi : quiet, version);
    if (r == LProcessResultStopped) return false;
    // A failed lookup returns true but leaves OSCheck alone, so a later call can ask again.
    if (r != LProcessResultDone) return true;
    if (kLMakerAppVersion >= version) {
        LUserSettingSetString("Settings", "OSCheck", std::to_string(os).c_str());
        return true;
    }
    // With its scheme: a bare host name would be taken for a file by the desktop's opener.
    const std::string productPage = "https://" + LMakerHost("Web") + "/voicechanger/index.html";
    if (required) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "This version of %s (v %s) will only work on macOS %s or earlier. A newer version is available "
                      "for download on %s.",
                      "Quelor Voice Changer", "10.00", "15.1", LMakerHost("Web").c_str());
        if (env.alert && env.alert("Updated Version Required", text) == 0 && env.open) env.open(productPage);
        // The result is false whatever the user answers, and OSCheck stays unwritten, so the alert
        // can come back.
        return false;
    }
    // Stored before the alert, so the optional offer is normally made once per system version even
    // if the user declines.
    LUserSettingSetString("Settings", "OSCheck", std::to_string(os).c_str());
    if (IsSet("Settings", "PromptUpdateDisabled")) return true;
    const std::string text =
        "New features and bug fixes have been added to Quelor.\n\nDownload the new version from " + LMakerHost("Web") + ".";
    if (env.alert && env.alert("Updated Version Available", text.c_str()) == 0) {
        if (env.open) env.open(productPage);
        return false;
    }
    return true;
}

LMakerUpdateOutcome LAboutCheckForVersionUpdateOutcome(LProcessResult result, double published) {
    if (result != LProcessResultDone) return LMakerUpdateOutcome::NoInformation;
    if (kLMakerAppVersion >= published) return LMakerUpdateOutcome::Current;
    return IsSet("Settings", "PromptUpdateDisabled") ? LMakerUpdateOutcome::Silent : LMakerUpdateOutcome::Available;
}
