// One running instance of the application per user: the first start listens on a socket named
// after the application in the private runtime folder (0700, <platform/ipc.h>); a later start
// hands its argument line to the first over that socket and is told to exit. Only a peer running
// as the same user is heard. The first start hears each line on the main thread.
//
// The end of the session: the session's SIGTERM (and SIGHUP when the terminal goes), the desktop's
// session manager and the system's shutdown reach the application as a quit, on the main thread.
#pragma once

#include <functional>
#include <string>

namespace platform::app {

enum class Claim {
    kPrimary,     // this process is the running instance now
    kHandedOver,  // another instance took the line; this process should exit
    kRefused,     // another instance runs but took no line (longer than it takes); this process should exit
    kNotAnswered, // another instance holds the name but did not answer in time; this process should exit
    kFailed,      // neither (no socket could be made); the caller runs on its own
};

// Becomes the running instance of `appId`, or hands `line` to the one that runs. The name is taken
// under a lock file the running instance holds for its life, so a later start never removes the
// socket of an instance that runs. The primary instance hears later starts on the run loop without
// blocking it (each gets a second for its whole line; a few at once) and calls `onLine` with every
// line handed over (main thread). Lines are at most 1 MiB; the socket is 0600.
Claim ClaimSingleInstance(const std::string& appId, const std::string& line,
                          std::function<void(const std::string& line)> onLine);
// Stops listening and removes the socket (the primary instance, at exit).
void ReleaseSingleInstance();
// The socket's path for an application id.
std::string InstanceSocketPath(const std::string& appId);

// Joins arguments into one line that a command-line splitter reads back: each argument in double
// quotes when it holds a blank or a quote (inner double quotes dropped).
std::string JoinArguments(int argc, const char* const* argv);

// Why the application is asked to end.
enum class SessionEnd {
    kLogOut,    // the session ends: SIGTERM, SIGHUP, or the desktop's session manager
    kShutDown,  // the system shuts down or restarts (the login manager prepares for it)
    kInterrupt, // an interrupt from the terminal (SIGINT)
};

// The one watch of the application's end: calls `onEnd` on the main thread for SIGTERM, SIGHUP
// and SIGINT, for the desktop's session manager ending the session (the application registers as
// its client under `appId` and answers its questions at once), and for the login manager
// announcing a shutdown. Buses that do not answer are never waited for. Null stops the watch.
void WatchSessionEnd(std::function<void(SessionEnd)> onEnd, const std::string& appId = "quelor");
// Whether the session manager took the application as its client (for tests).
bool SessionManagerClientRegistered();

}  // namespace platform::app
