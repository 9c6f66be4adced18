// The host's log: one line on standard error per event, prefixed with the program's name. Never
// called from an IO cycle.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace audiohost {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "quelor-audiohost: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
}

}  // namespace audiohost
