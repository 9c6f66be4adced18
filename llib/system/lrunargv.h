// Running an outside program with an argument vector (never through a shell) and waiting for it.
// Private to the library's sources.
#pragma once

#include <platform/spawn.h>

#include <string>
#include <vector>

namespace llib_internal {

// Runs argv[0] (an absolute path, or a name searched in PATH) with the arguments, standard input from
// /dev/null. When `out` is given, standard output is collected into it, at most `maxOut` bytes (the
// rest is read and dropped); otherwise it goes to /dev/null. Standard error goes to /dev/null.
// Returns the exit status, or -1 when the program could not start or did not exit normally.
inline int RunArgv(const char* const* argv, std::string* out = nullptr, size_t maxOut = 0)
{
    if (!argv || !argv[0])
        return -1;
    std::vector<std::string> arguments;
    for (const char* const* a = argv; *a; ++a)
        arguments.emplace_back(*a);
    return platform::spawn::Run(arguments, out, maxOut);
}

}  // namespace llib_internal
