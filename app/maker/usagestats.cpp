/*
 * Stores usage figures as decimal text in one settings section, either counted up or overwritten
 * with the latest choice.
 */
#include "usagestats.h"

#include <llib/data/lsettings.h>

#include <cstdio>

namespace {
constexpr const char* kSection = "UsageStats";
}

void LAppUsageStatsSuccess(const char* name)
{
    char value[32];
    // A name without a value starts from 0 and is stored as "1".
    std::snprintf(value, sizeof value, "%d", LUserSettingGet<int>(kSection, name, 0) + 1);
    LUserSettingSetString(kSection, name, value);
}

void LAppUsageStatsChoice(const char* name, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    LUserSettingSetString(kSection, name, text);
}
