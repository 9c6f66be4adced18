/*
 * Formats error and status messages for a process interface and supplies the waits of its void
 * variant. The formatted text goes on to SetError or SetStatus, and the waits turn signal results
 * into LProcessWait codes.
 */
#include <llib/core/lprocess.h>

#include <time.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {
constexpr size_t kFormatBuffer = 8192;
}

void LProcessInterface::SetErrorF(char const* format, ...) {
    char text[kFormatBuffer];
    va_list ap;
    va_start(ap, format);
    // Longer text is cut to fit the buffer; a formatting failure leaves an empty message.
    if (vsnprintf(text, sizeof text, format, ap) < 0) text[0] = 0;
    va_end(ap);
    SetError(text);
}

void LProcessInterface::SetStatusF(int line, char const* format, ...) {
    char text[kFormatBuffer];
    va_list ap;
    va_start(ap, format);
    if (vsnprintf(text, sizeof text, format, ap) < 0) text[0] = 0;
    va_end(ap);
    SetStatus(text, line);
}

int LProcessInterfaceVoid::ProcessWait(unsigned int ms) {
    timespec left{time_t(ms / 1000u), long(ms % 1000u) * 1000000L};
    // Sleeps the full time even when signals interrupt it, since left is updated with the
    // remainder.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return LProcessWaitSignaled;
}

int LProcessInterfaceVoid::ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) {
    return signal.WaitSignal(ms) ? LProcessWaitSignaled : LProcessWaitTimeout;
}

int LProcessInterfaceVoid::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) {
    if (group.GetCount() == 0) return LProcessWaitTimeout;
    return group.Select(ms) ? LProcessWaitSignaled : LProcessWaitTimeout;
}
