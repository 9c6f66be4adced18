// Per-user on-demand services.
//
// A job is a launchd-style property list in the agents folder ($XDG_DATA_HOME/quelor/LaunchAgents,
// XDG_DATA_HOME defaulting to ~/.local/share): "<Label>.plist" with
//   Label             text, the job's name
//   ProgramArguments  array of text; the first is the program's absolute path
//   MachServices      dictionary of service name -> true: the services the program listens on
// Other keys are kept out of the way: read and ignored.
//
// InstallLauncher() hooks the registry into platform::ipc: connecting to a service whose socket
// does not answer looks for the job that names the service and starts its program (posix_spawn with
// the argument vector; never a shell, never a search of PATH), after which the connection is tried
// again. Only files of this user that are not symbolic links and not writable by others are read,
// and only programs that are regular executable files given by an absolute path are started.
#pragma once

#include <string>
#include <vector>

namespace platform::launchd {

struct Job {
    std::string label;
    std::vector<std::string> programArguments;
    std::vector<std::string> machServices;
    bool operator==(const Job&) const = default;
};

// Limits of the job-file reader (checked before anything is kept).
constexpr std::size_t kMaxJobFileSize = 64 * 1024;
constexpr unsigned kMaxJobDepth = 8;

// The agents folder (not created here).
std::string AgentsFolder();

// True for a label that can name a file: 1..128 letters, digits, '.', '-', '_', not starting '.'.
bool IsValidLabel(const std::string& label);

// The text of a job file.
std::string FormatJob(const Job& job);
// Reads a job file's text. False for anything that is not a property list whose top level is a
// dictionary, or when Label is missing. Unknown keys are skipped.
bool ParseJob(const std::string& text, Job& job);

// Writes "<label>.plist" into the agents folder (made 0700 when missing): temporary file, fsync,
// rename. False when the label is not valid or the file cannot be written (the old one stays).
bool WriteJob(const Job& job);
// Reads the job of that label; false when there is none or it cannot be read.
bool ReadJob(const std::string& label, Job& job);
// Removes the job file of that label; true when none is left.
bool RemoveJob(const std::string& label);
// The job that lists the service among its MachServices; false when none does.
bool FindJobForService(const std::string& service, Job& job);

// Starts the program of the job registered for the service. False when there is no such job or its
// program cannot be started.
bool LaunchService(const std::string& service);

// Makes LaunchService the launcher of platform::ipc (connecting to a registered service that does
// not answer starts it). Safe to call more than once.
void InstallLauncher();

}  // namespace platform::launchd
