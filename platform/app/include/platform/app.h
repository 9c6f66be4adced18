// One running instance of the application per user: the first start listens on a socket named
// after the application in the private runtime folder (0700, <platform/ipc.h>); a later start
// hands its argument line to the first over that socket and is told to exit. Only a peer running
// as the same user is heard. The first start hears each line on the main thread.
//
// The end of the session: the session's SIGTERM (and SIGHUP when the terminal goes) reaches the
// application as a quit for a log-out, on the main thread.
#pragma once

#include <functional>
#include <string>

namespace platform::app {

enum class Claim {
    kPrimary,    // this process is the running instance now
    kHandedOver, // another instance took the line; this process should exit
    kFailed,     // neither (no socket could be made); the caller runs on its own
};

// Becomes the running instance of `appId`, or hands `line` to the one that runs. The primary
// instance calls `onLine` with every line a later start hands over (main thread, through the run
// loop). Lines are at most 64 KiB.
Claim ClaimSingleInstance(const std::string& appId, const std::string& line,
                          std::function<void(const std::string& line)> onLine);
// Stops listening and removes the socket (the primary instance, at exit).
void ReleaseSingleInstance();
// The socket's path for an application id.
std::string InstanceSocketPath(const std::string& appId);

// Joins arguments into one line that a command-line splitter reads back: each argument in double
// quotes when it holds a blank or a quote (inner double quotes dropped).
std::string JoinArguments(int argc, const char* const* argv);

// Calls `onEnd` on the main thread when the session ends (SIGTERM or SIGHUP); null stops it.
void WatchSessionEnd(std::function<void()> onEnd);

}  // namespace platform::app
