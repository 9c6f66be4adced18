// Starting other programs: the one place a child process is made.
//
// A program always runs from an argument vector through posix_spawn; no shell ever sees a command.
// Every child starts with an empty signal mask and every signal at its default action, whatever
// this process blocks or ignores: a helper started by a program that blocks SIGTERM must still
// stop on SIGTERM, and one started while SIGPIPE is ignored must still die of a broken pipe.
// It gets standard input, output and error and no other descriptor of ours, close-on-exec or not.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::spawn {

// Where one of the child's standard streams (input, output, error) goes.
struct Stream {
    enum class Kind { Inherit, Null, Descriptor };
    Kind kind = Kind::Inherit;
    int fd = -1;

    static Stream Inherit() { return {}; }                               // shares ours
    static Stream Null() { return {Kind::Null, -1}; }                    // /dev/null
    static Stream Descriptor(int fd) { return {Kind::Descriptor, fd}; }  // the caller's descriptor
};

struct Options {
    // The file to run when it is not argv[0] (argv[0] is then only the name the child sees).
    std::string program;
    // A program named without a "/" is looked up in PATH; false runs it as given, from the
    // working folder.
    bool searchPath = true;
    Stream in, out, err;
};

struct Child {
    pid_t pid = -1;
    int error = 0;  // the errno value when it could not start (ENOENT for a missing program)
    explicit operator bool() const { return pid > 0; }
};

// Starts the program with the arguments and this process's environment. Descriptors given as
// Stream::Descriptor are duplicated onto the stream (a close-on-exec one is fine); every other
// descriptor above 2 is closed in the child. An empty argv, an empty program or a negative
// descriptor fail with EINVAL. A child that is not waited for must be handed to ReapInBackground.
Child Spawn(const std::vector<std::string>& argv, const Options& options = {});

// Waits for the child: its exit status (0..255), or -1 when a signal ended it or it could not be
// waited for.
int Wait(pid_t pid);

// Collects the child on a thread of its own when it ends, so it never stays a zombie.
void ReapInBackground(pid_t pid);

// Runs the program to its end with standard input and standard error on /dev/null. Standard output
// is collected into `output` when given, at most maxOutput bytes (the rest is read and dropped so
// the program never blocks on a full pipe), else it goes to /dev/null. The exit status, or -1 when
// the program could not start or did not exit normally.
int Run(const std::vector<std::string>& argv, std::string* output = nullptr, std::size_t maxOutput = SIZE_MAX);

}  // namespace platform::spawn
