/*
 * Starts programs, exchanges data with them and finds out about running ones. A command line is
 * split by LCommandLineToArguments, which also resolves the program's path; the list then goes to
 * LSpawnProgram, through which the starts here pass. The pid is afterwards either waited for or
 * left to ReapInBackground. The rest connects to named sockets of the same user, searches PATH,
 * looks through /proc and launches applications.
 */
#include <llib/system/lrunprogram.h>

#include <llib/core/lfiletake.h>
#include <llib/core/llock.h>
#include <llib/core/lparse.h>
#include <llib/system/lmacsystem.h>

#include <platform/spawn.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Hands a path back whole in the caller's LFilePath, or refuses it (empty, false) when it is too long.
bool Take(LFilePath& out, const std::string& text) { return LFileTakePath(out, text.c_str(), text.size()); }

// Folders can pass the X_OK test too, so the test for a regular file is needed as well.
bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: absolute as given, else resolved like "which".
std::string ResolveProgram(const std::string& program)
{
    char path[kLFilePathSize];
    // On failure path is left empty, which the callers test for.
    LUnixExecutableGetAbsolutePath(path, program.c_str());
    return path;
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // Marked as closed, so a second call cannot close a descriptor number that has since been
    // reused.
    fd = -1;
}

using platform::spawn::ReapInBackground;

}  // namespace

bool LCommandLineToArguments(const char* commandLine, std::vector<std::string>& arguments)
{
    arguments.clear();
    if (!commandLine)
        return false;
    LCommandLineArgumentStringExpander expander(commandLine);
    while (expander.NextArgument())
        arguments.push_back(expander.current.c_str());
    if (arguments.empty())
        return false;
    // An absolute path is accepted without looking at the file, so a missing program shows up only
    // when it is started.
    std::string program = ResolveProgram(arguments[0]);
    if (program.empty())
        return false;
    arguments[0] = program;
    return true;
}

pid_t LSpawnProgram(const std::vector<std::string>& arguments, int in, int out)
{
    if (arguments.empty() || arguments[0].empty())
        return -1;
    std::string program = arguments[0][0] == '/' ? arguments[0] : ResolveProgram(arguments[0]);
    if (program.empty())
        return -1;
    platform::spawn::Options options;
    // The callers close their own copies of in and out after the start. A negative value leaves
    // the default stream of the options.
    options.program = program;
    if (in >= 0)
        options.in = platform::spawn::Stream::Descriptor(in);
    if (out >= 0)
        options.out = platform::spawn::Stream::Descriptor(out);
    return platform::spawn::Spawn(arguments, options).pid;
}

int LWaitProgram(pid_t pid)
{
    return platform::spawn::Wait(pid);
}

bool LRunProgram(const std::vector<std::string>& arguments, int* exitCode)
{
    int code = LWaitProgram(LSpawnProgram(arguments));
    if (exitCode)
        *exitCode = code;
    // Only exit code 0 counts as success; exitCode tells the other outcomes apart.
    return code == 0;
}

bool LRunProgramAndGetOutput(LStringLongTemplate<char>& output, const std::vector<std::string>& arguments,
                             int* exitCode)
{
    output = "";
    if (exitCode)
        *exitCode = -1;
    // Negative values ask OpenPipe to hand over both pipe ends.
    int pid = -1, out = -1, in = -1;
    if (!OpenPipe(pid, out, in, arguments))
        return false;
    CloseIfOpen(in);  // the program reads end of file
    char buf[4096];
    // Read to the end before waiting: a program that fills the pipe would otherwise block while
    // this side waits for it.
    for (;;) {
        ssize_t n = ::read(out, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.Append(buf, static_cast<uint64_t>(n));
    }
    CloseIfOpen(out);
    int code = LWaitProgram(pid);
    if (exitCode)
        *exitCode = code;
    return code == 0;
}

bool LStartProgramDetached(const std::vector<std::string>& arguments)
{
    pid_t pid = LSpawnProgram(arguments);
    if (pid < 0)
        return false;
    // Nobody here waits for this pid, and without reaping it would stay a zombie after it ends.
    ReapInBackground(pid);
    return true;
}

bool RunCommandLineProcess(char const* command)
{
    std::vector<std::string> arguments;
    return LCommandLineToArguments(command, arguments) && LRunProgram(arguments);
}

void LRunCommandAndGetOutputAsString(LStringLongTemplate<char>& output, char const* command)
{
    output = "";
    std::vector<std::string> arguments;
    // The caller is not told of a failure or the exit code; a command line that cannot be resolved
    // just leaves output empty.
    if (LCommandLineToArguments(command, arguments))
        LRunProgramAndGetOutput(output, arguments);
}

bool OpenPipe(int& pid, int& output, int& input, char const* command)
{
    pid = -1;
    std::vector<std::string> arguments;
    if (!LCommandLineToArguments(command, arguments))
        return false;
    return OpenPipe(pid, output, input, arguments);
}

bool OpenPipe(int& pid, int& output, int& input, const std::vector<std::string>& arguments)
{
    // output and input are read as well as written: a negative value receives the new end, any
    // other is kept and the new end is closed. If input comes in as 5, for example, it stays 5 and
    // the program reads end of file at once. On failure both are left alone.
    pid = -1;
    int fromChild[2], toChild[2];
    if (::pipe2(fromChild, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        ::close(fromChild[0]);
        ::close(fromChild[1]);
        return false;
    }
    // The child's ends are closed here right after the start; a copy left open would keep end of
    // file from arriving when the program ends.
    pid_t child = LSpawnProgram(arguments, toChild[0], fromChild[1]);
    ::close(fromChild[1]);
    ::close(toChild[0]);
    if (child < 0) {
        ::close(fromChild[0]);
        ::close(toChild[1]);
        return false;
    }
    pid = child;
    if (output < 0)
        output = fromChild[0];
    else
        ::close(fromChild[0]);
    if (input < 0)
        input = toChild[1];
    else
        ::close(toChild[1]);
    return true;
}

bool LPipeInOut::_Open(char const* command, unsigned long, unsigned long)
{
    // The descriptor members must be negative here for the new ends to be stored; Close leaves
    // them so.
    return OpenPipe(pid, output, input, command);
}

int LPipeInOut::Close()
{
    // Closing the input lets a program that reads it to the end finish; the wait below blocks
    // until it does. A second call finds no pid and returns -1.
    CloseIfOpen(input);
    CloseIfOpen(output);
    int code = -1;
    if (pid > 0)
        code = LWaitProgram(pid);
    pid = -1;
    return code;
}

// ---------------------------------------------------------------------------------------------------
// Named pipes

void LNamedPipeRef::MakeFilePath(LFilePath& path, char const* name, char const*)
{
    path[0] = 0;
    // A slash would lead out of the runtime folder. The name "sync" gives ".spipe.sync" in that
    // folder, and an empty path tells the caller of failure.
    if (!name || !name[0] || std::strchr(name, '/'))
        return;
    char folder[kLFilePathSize];
    if (!LGetRuntimeFolder(folder))
        return;
    Take(path, std::string(folder) + "/.spipe." + name);
}

bool LNamedPipeRef::_Open(char const* name, char const*)
{
    Close();
    char path[kLFilePathSize];
    MakeFilePath(path, name);
    struct stat st;
    // lstat does not follow a link, so the entry itself must be a socket that belongs to this
    // user.
    if (!path[0] || ::lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // 103 characters and the terminator fit in sun_path, which holds 108 bytes on Linux.
    if (std::strlen(path) > 103)
        return false;
    std::strcpy(address.sun_path, path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    ucred peer{};
    socklen_t length = sizeof peer;
    // The file test and the connect are separate steps, so the user of the process at the other
    // end is checked as well.
    if (rc != 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return false;
    }
    // Set only after connecting, so the connect itself may wait but later reads and writes do not.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    descriptor = fd;
    return true;
}

void LNamedPipeRef::Close() { CloseIfOpen(descriptor); }

// ---------------------------------------------------------------------------------------------------
// Queries

bool LUnixExecutableGetAbsolutePath(LFilePath& path, char const* command)
{
    path[0] = 0;
    if (!command || !command[0])
        return false;
    if (command[0] == '/')
        return LFileTakePath(path, command);
    // A relative path with a slash is not searched for in PATH and comes back relative.
    if (std::strchr(command, '/'))
        return IsExecutableFile(command) && LFileTakePath(path, command);
    const char* env = std::getenv("PATH");
    std::string list = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        // A PATH of "/usr/bin::/bin" gives /usr/bin, then the current folder, then /bin; the first
        // match ends the search.
        size_t colon = list.find(':', start);
        std::string folder = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (folder.empty())
            folder.push_back('.');  // an empty entry is the current folder
        std::string candidate = folder;
        candidate += '/';
        candidate += command;
        // A program whose path is too long for a path buffer is not run from a shorter, other path.
        if (IsExecutableFile(candidate))
            return Take(path, candidate);
        if (colon == std::string::npos)
            return false;
        start = colon + 1;
    }
}

bool LSplitExecutableAndArguments(LFilePath& executable, LStringLongTemplate<char>& arguments, char const* commandLine)
{
    executable[0] = 0;
    arguments = "";
    if (!commandLine || !commandLine[0])
        return false;
    // After an opening quote the program runs to the next quote or the end, otherwise to the first
    // space. The line "/opt/my app/run" -v, quotes included, gives /opt/my app/run and arguments
    // that begin with the space before -v; run -v gives run and -v.
    const char* begin = commandLine;
    const char* end;
    if (*begin == '"') {
        ++begin;
        if (!*begin)
            return false;
        end = std::strchr(begin, '"');
        if (!end)
            end = begin + std::strlen(begin);
    } else {
        end = std::strchr(begin, ' ');
        if (!end)
            end = begin + std::strlen(begin);
    }
    if (!LFileTakePath(executable, begin, static_cast<size_t>(end - begin)))
        return false;  // a program path too long to run is refused, not cut to another one
    if (*end && *(end + 1))
        arguments = end + 1;
    return true;
}

bool LIsProcessOfThisSession(pid_t pid)
{
    if (pid <= 0)
        return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat st;
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid())
        return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // With no runtime folder to compare, belonging to the same user is enough.
    if (!runtime)
        return true;
    const std::string wanted = std::string("XDG_RUNTIME_DIR=") + runtime;
    std::ifstream env(proc + "/environ", std::ios::binary);
    std::string entry;
    // Entries in environ end with a zero byte, and 16 is the length of the compared prefix. The
    // first match decides; a process without the variable, or whose environ cannot be read, is not
    // counted.
    while (std::getline(env, entry, '\0'))
        if (entry.compare(0, 16, "XDG_RUNTIME_DIR=") == 0)
            return entry == wanted;
    return false;
}

bool LIsApplicationRunning(char const* name)
{
    if (!name || !name[0])
        return false;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return false;
    bool found = false;
    while (!found) {
        dirent* e = ::readdir(dir);
        if (!e)
            break;
        // Only the entries of /proc that start with a digit from 1 to 9 are processes.
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::string file = std::string("/proc/") + e->d_name + "/comm";
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        // The process may have ended since it was listed, so a failed open just moves on.
        if (fd < 0)
            continue;
        char comm[64];
        ssize_t n = ::read(fd, comm, sizeof comm - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        comm[n] = 0;
        if (comm[n - 1] == '\n')
            comm[n - 1] = 0;
        // The kernel keeps 15 characters of a program's name in comm, so a longer name does not
        // match. The calling process is not left out and can match too.
        found = std::strcmp(comm, name) == 0 && LIsProcessOfThisSession(pid_t(std::strtol(e->d_name, nullptr, 10)));
    }
    ::closedir(dir);
    return found;
}

// ---------------------------------------------------------------------------------------------------
// Starting applications

LProcessResult LLaunchApplicationWithCocoa(LProcessInterface& work, char const* bundlePath, char const* arguments,
                                           bool newInstance)
{
    (void)newInstance;  // every start here is a new process
    if (!bundlePath || !bundlePath[0])
        return LProcessResultFailed;
    char name[kLFilePathSize];
    LFile::GetFileNameFromPath(name, bundlePath);
    work.SetStatusF(0, "Launching %s", name);

    char program[kLFilePathSize];
    if (LIsDotAppFile(bundlePath))
        LExpandDotAppToPointToExecutable(program, bundlePath);
    else
        LFileTakePath(program, bundlePath);
    // An empty program means that the step above gave no usable path.
    if (!program[0])
        return LProcessResultFailed;

    std::vector<std::string> argv{program};
    if (arguments && arguments[0]) {
        LCommandLineArgumentStringExpander expander(arguments);
        while (expander.NextArgument())
            argv.push_back(expander.current.c_str());
    }
    pid_t pid = LSpawnProgram(argv);
    if (pid < 0)
        return LProcessResultFailed;
    ReapInBackground(pid);
    // posix_spawn returns once the program runs, so the launch is already confirmed; the wait only
    // lets a pending stop request be seen, as it would be while waiting for the confirmation.
    LSignalObject launched;
    launched.Set();
    // A stop changes only the result; the program that was started keeps running.
    return work.ProcessWaitSignalForever(launched.Ref()) == LProcessWaitSignaled ? LProcessResultDone
                                                                                : LProcessResultStopped;
}

bool LInstallProcessRunNonElevated(char const* path, char const* argument)
{
    if (!path || !path[0])
        return false;
    // argument is passed on whole as a single argument, spaces included.
    std::vector<std::string> argv{path};
    if (argument)
        argv.push_back(argument);
    // The path is taken as it is, never searched for.
    if (path[0] != '/' && !std::strchr(path, '/'))
        argv[0] = std::string("./") + path;
    return LStartProgramDetached(argv);
}

LProcessResult LInstallProcessRunMacApplication(char const* path)
{
    if (!path)
        return LProcessResultFailed;
    char program[kLFilePathSize];
    if (LIsDotAppFile(path))
        LExpandDotAppToPointToExecutable(program, path);
    else
        LFileTakePath(program, path);
    // Done means that the program was started, not that it has finished.
    return program[0] && LInstallProcessRunNonElevated(program, nullptr) ? LProcessResultDone : LProcessResultFailed;
}
