#include <platform/spawn.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform::spawn {

namespace {

// The file actions and attributes of one spawn, released however it ends.
struct Setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool haveActions = false, haveAttr = false;

    ~Setup()
    {
        if (haveActions)
            posix_spawn_file_actions_destroy(&actions);
        if (haveAttr)
            posix_spawnattr_destroy(&attr);
    }
};

// The child's signal state does not depend on ours: nothing blocked, every signal at its default.
int ResetSignals(posix_spawnattr_t& attr)
{
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&attr, &all);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return rc;
}

}  // namespace

Child Spawn(const std::vector<std::string>& argv, const Options& options)
{
    Child child;
    const std::string& program = !options.program.empty() || argv.empty() ? options.program : argv[0];
    const Stream* streams[3] = {&options.in, &options.out, &options.err};
    bool badStream = false;
    for (const Stream* s : streams)
        badStream = badStream || (s->kind == Stream::Kind::Descriptor && s->fd < 0);
    if (argv.empty() || program.empty() || badStream) {
        child.error = EINVAL;
        return child;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    Setup setup;
    int rc = posix_spawn_file_actions_init(&setup.actions);
    setup.haveActions = rc == 0;
    if (rc == 0) {
        rc = posix_spawnattr_init(&setup.attr);
        setup.haveAttr = rc == 0;
    }
    if (rc == 0)
        rc = ResetSignals(setup.attr);
    // Given descriptors first, so a stream sent to /dev/null cannot replace one a later stream
    // still has to copy.
    for (int target = 0; target < 3 && rc == 0; ++target)
        if (streams[target]->kind == Stream::Kind::Descriptor)
            rc = posix_spawn_file_actions_adddup2(&setup.actions, streams[target]->fd, target);
    for (int target = 0; target < 3 && rc == 0; ++target)
        if (streams[target]->kind == Stream::Kind::Null)
            rc = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                                  target == 0 ? O_RDONLY : O_WRONLY, 0);
    // Nothing else of ours reaches the child: descriptors a library opened without close-on-exec
    // (a sound server's shared-memory pools, a lock, a listening socket) would otherwise live on in
    // every program we start, for as long as it runs.
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (rc == 0) {
        pid_t pid = -1;
        bool search = options.searchPath && program.find('/') == std::string::npos;
        rc = search ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, args.data(), environ)
                    : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, args.data(), environ);
        if (rc == 0)
            child.pid = pid;
    }
    child.error = rc;
    return child;
}

int Wait(pid_t pid)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ReapInBackground(pid_t pid)
{
    if (pid <= 0)
        return;
    try {
        std::thread([pid] { Wait(pid); }).detach();
    } catch (...) {
        // Without a thread the child stays a zombie until we exit; better than blocking the caller.
    }
}

int Run(const std::vector<std::string>& argv, std::string* output, std::size_t maxOutput)
{
    int pipeFds[2] = {-1, -1};
    if (output && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    Options options;
    options.in = Stream::Null();
    options.out = output ? Stream::Descriptor(pipeFds[1]) : Stream::Null();
    options.err = Stream::Null();
    Child child = Spawn(argv, options);
    if (output)
        ::close(pipeFds[1]);
    if (!child) {
        if (output)
            ::close(pipeFds[0]);
        return -1;
    }
    if (output) {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            std::size_t room = maxOutput > output->size() ? maxOutput - output->size() : 0;
            output->append(buffer, static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
        }
        ::close(pipeFds[0]);
    }
    return Wait(child.pid);
}

}  // namespace platform::spawn
