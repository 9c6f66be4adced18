// Running other programs.
//
// Every program runs through posix_spawn with an argument vector; no shell ever sees a command. The
// forms that take a command line split it into arguments first (blanks separate them, double quotes
// group, a backslash before a blank keeps the blank: LCommandLineArgumentStringExpander), and a
// program named without a "/" is looked up in PATH in-process. Nothing of the text is interpreted:
// "$", ";", "|", ">" and backquotes reach the program as they are.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>

#include <sys/types.h>

#include <string>
#include <vector>

// The arguments of a command line; the program (entry 0) resolved to an absolute path. False for an
// empty command line or a program that is not found.
bool LCommandLineToArguments(const char* commandLine, std::vector<std::string>& arguments);

// Starts the program arguments[0] (an absolute path, or a name looked up in PATH) with the
// arguments. in and out become its standard input and output when not negative (else it shares
// ours); standard error is always ours. The pid, or -1 when it could not be started.
pid_t LSpawnProgram(const std::vector<std::string>& arguments, int in = -1, int out = -1);
// Waits for the child; its exit status (0..255), or -1 when it was killed by a signal or could not
// be waited for.
int LWaitProgram(pid_t pid);
// Runs the program and waits: true when it exited normally with status 0. exitCode, when given,
// receives the exit status (-1 when it did not exit normally or could not start).
bool LRunProgram(const std::vector<std::string>& arguments, int* exitCode = nullptr);
// Runs the program with its standard input at end of file and collects everything it writes to its
// standard output: read to the end, then waited for, so nothing written before it exits is lost.
// True when it exited normally with status 0.
bool LRunProgramAndGetOutput(LStringLongTemplate<char>& output, const std::vector<std::string>& arguments,
                             int* exitCode = nullptr);
// Starts the program without waiting; the child is collected by a background thread when it ends.
bool LStartProgramDetached(const std::vector<std::string>& arguments);

// True when the command line's program ran and exited normally with status 0.
bool RunCommandLineProcess(char const* command);
// The command's standard output (empty when it cannot be started).
void LRunCommandAndGetOutputAsString(LStringLongTemplate<char>& output, char const* command);

// Starts the program with both standard input and output on pipes: output is the descriptor that
// reads its standard output, input the one that writes its standard input (both close-on-exec).
// Either is set only when the caller passed it negative; the other end is closed then. False (pid
// -1) when it could not be started.
bool OpenPipe(int& pid, int& output, int& input, char const* command);
bool OpenPipe(int& pid, int& output, int& input, const std::vector<std::string>& arguments);

class LPipeInOut {
public:
    int output = -1;
    int input = -1;
    int pid = -1;

    LPipeInOut() = default;
    LPipeInOut(const LPipeInOut&) = delete;
    LPipeInOut& operator=(const LPipeInOut&) = delete;
    ~LPipeInOut() { Close(); }

    // OpenPipe on the fields; the two numbers are not used.
    bool _Open(char const* command, unsigned long, unsigned long);
    // Closes both descriptors and collects the child; its exit status, or -1.
    int Close();
};

// A connection to another program's named pipe: a Unix-domain stream socket ".spipe.<name>" in this
// user's private runtime folder (LGetRuntimeFolder).
class LNamedPipeRef {
public:
    int descriptor = -1;

    LNamedPipeRef() = default;
    LNamedPipeRef(const LNamedPipeRef&) = delete;
    LNamedPipeRef& operator=(const LNamedPipeRef&) = delete;
    ~LNamedPipeRef() { Close(); }

    // The pipe's path; empty when the name holds a "/" or is empty, there is no runtime folder, or
    // the path would be too long for an LFilePath. The third argument is not used.
    static void MakeFilePath(LFilePath& path, char const* name, char const* = nullptr);
    // Connects (non-blocking, close-on-exec): only to a socket file of this user that is not a
    // link, served by a process of this user. descriptor is -1 on any failure.
    bool _Open(char const* name, char const* = nullptr);
    void Close();
};

// The absolute path of a command: a path beginning with "/" unchanged; a name holding a "/" when it
// names an executable file; otherwise the first executable file of that name in PATH. False (path
// empty) when there is none, or when the path found is too long for an LFilePath: a long path is
// handed back whole or not at all, never cut to another file's.
bool LUnixExecutableGetAbsolutePath(LFilePath& path, char const* command);
// Splits off the program: a leading double-quoted text (without its quotes) or the text up to the
// first blank; arguments := what follows the character after it. False (both empty) for an empty
// command line, a lone double quote, or a program path too long for an LFilePath.
bool LSplitExecutableAndArguments(LFilePath& executable, LStringLongTemplate<char>& arguments, char const* commandLine);
// True when a process with that command name runs in this user's desktop session (the kernel
// keeps 15 characters of the name, so a longer name never matches). Another user's program, or
// one of this user's in another session (an ssh login, a second display), is not running here:
// nothing could be handed to it or brought to the front.
bool LIsApplicationRunning(char const* name);
// True when the process runs as this user with this session's runtime folder (XDG_RUNTIME_DIR;
// without one set here, any process of this user).
bool LIsProcessOfThisSession(pid_t pid);

// Starts the application (a bundle folder ending ".app" runs the first entry of its
// "Contents/MacOS"; anything else is the program itself) with the arguments split from the text.
// Status line 0 is "Launching <name>". 0 launched, 1 stopped, 2 failed.
LProcessResult LLaunchApplicationWithCocoa(LProcessInterface& work, char const* bundlePath, char const* arguments,
                                           bool newInstance);
// Starts the program with the one argument (none for null) without waiting. True when it started; a
// program that cannot be run is false.
bool LInstallProcessRunNonElevated(char const* path, char const* argument);
// LInstallProcessRunNonElevated of the application (a ".app" folder runs its first program in
// "Contents/MacOS"); 0 started, 2 failed.
LProcessResult LInstallProcessRunMacApplication(char const* path);
