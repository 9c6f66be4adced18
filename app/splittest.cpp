/*
 * A tag without stored text gets a random bit, saved before it is returned; stored text counts as
 * on unless it starts with '0'.
 */
#include "splittest.h"

#include <llib/data/lsettings.h>

#include <random>

namespace {
constexpr const char* kSection = "SplitTest";
}

bool LSVariantApp(const char* tag)
{
    char stored[260] = {};
    LUserSettingGetString(kSection, tag, "", stored);
    if (stored[0]) return stored[0] != '0';
    std::random_device rd;
    const bool on = (rd() & 1u) != 0;
    LSVariantAppSet(tag, on);
    return on;
}

void LSVariantAppSet(const char* tag, bool on)
{
    LUserSettingSetString(kSection, tag, on ? "1" : "0");
}
