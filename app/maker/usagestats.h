// Usage counters of this installation, kept in the user settings section "UsageStats": how often
// a named thing was used, and the last value of a named choice. Main thread only.
#pragma once

// Adds one to the counter of the name.
void LAppUsageStatsSuccess(const char* name);
// Records the value chosen for the name.
void LAppUsageStatsChoice(const char* name, int value);
