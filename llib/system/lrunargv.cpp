/*
 * Starts a program with posix_spawnp, collects its output through a pipe if asked, and waits for
 * it to end.
 */
#include "lrunargv.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace llib_internal {

int RunArgv(const char* const* argv, std::string* out, size_t maxOut)
{
    if (!argv || !argv[0]) return -1;
    int pipeFds[2] = {-1, -1};
    if (out && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or the loop below would never see the
    // end of the output.
    if (out) close(pipeFds[1]);
    if (rc != 0) {
        if (out) close(pipeFds[0]);
        return -1;
    }
    if (out) {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // maxOut also counts what out held before: with 10 allowed and 8 present, a read of 5
            // adds 2. Reading goes on past the limit so that the program does not block on a full
            // pipe.
            size_t room = maxOut > out->size() ? maxOut - out->size() : 0;
            out->append(buffer, size_t(n) < room ? size_t(n) : room);
        }
        close(pipeFds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace llib_internal
