// Real-time scheduling granted by RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus), for
// threads of a process whose RLIMIT_RTPRIO and RLIMIT_NICE let it raise nothing itself, as on most
// desktops. The daemon gives a thread SCHED_RR (reset on fork) or a more favourable nice level,
// within the bounds it announces; it asks the process to set RLIMIT_RTTIME, which is done here
// before each real-time request (a real-time thread that spins past it gets SIGXCPU, then SIGKILL).
//
// The bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else the system's. Calls block for one round
// trip to the daemon (at most a few seconds when it hangs): never from an audio callback.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::realtime {

// Asks for SCHED_RR at `priority` (lowered to the daemon's MaxRealtimePriority) for thread `tid`
// of this process. False, with the reason in `why`, when no daemon answers or it refuses.
bool MakeThreadRealtime(pid_t tid, int priority, std::string* why = nullptr);

// Asks for nice level `nice` (raised to the daemon's MinNiceLevel) for thread `tid` of this
// process. False, with the reason in `why`, when no daemon answers or it refuses.
bool MakeThreadHighPriority(pid_t tid, int nice, std::string* why = nullptr);

}  // namespace platform::realtime
