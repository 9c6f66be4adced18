// Kept apart: the date class of the core library and the date control of the window layer share a
// name, and the start-up check's file needs the window layer.
#include <llib/core/ldatetime.h>

#include <cstdint>

std::int64_t QuelorMakerBuildDate() { return static_cast<std::int64_t>(LDateTime::GetBuildDate()); }
