// The version checks: the menu command's outcome and the start-up check that, long after the
// build or after a crash, compares the running system with what this build supports. Questions go
// through an alert hook (tests answer them); the download runs under the caller's interface.
#pragma once

#include <llib/core/lprocess.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

// The release date (local midnight) of a system version; the largest time for versions above 15.
std::int64_t LOSReleaseDate(int major, int minor);
// `t` moved by whole calendar months.
std::int64_t LMakerAdjustByMonths(std::int64_t t, int months);

struct LMakerUpdateEnv {
    std::int64_t now = 0;
    std::int64_t buildDate = 0;
    int osMajor = 0, osMinor = 0;
    // Asks a question: returns the index of the chosen button (0 first).
    std::function<int(const char* title, const char* text)> alert;
    std::function<void(const std::string& address)> open;
    LProcessInterface* pi = nullptr;
};

// The start-up check: false means the program must not start.
bool LAboutCheckOSVersion(bool osCheckRequired, const LMakerUpdateEnv& env);

// What the menu command shows for a check's result and published version.
enum class LMakerUpdateOutcome { NoInformation, Current, Available, Silent };
LMakerUpdateOutcome LAboutCheckForVersionUpdateOutcome(LProcessResult result, double published);
