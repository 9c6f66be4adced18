// The helper's crash side: the data that crash and hang reports carry, their URL-encoded form, the
// two signal handlers of its library build and the user's home folder from the user database.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/lstring.h>

#include <csignal>

// Set by the first fatal signal that reaches LDebugSignalHandler.
extern volatile sig_atomic_t bLLibExceptionAlreadyTrapped;

// sigaction handlers (SA_SIGINFO form). The first fatal signal (SIGABRT, SIGFPE, SIGKILL, SIGBUS,
// SIGSEGV) ends the process with status 666 (seen by a parent as 666 & 255 = 154); a second one,
// and any other signal, returns. Only async-signal-safe calls are made (_exit, not exit).
void LDebugSignalHandler(int signal, siginfo_t* info, void* context);
// SIGTERM and SIGINT end the process with status 0; any other signal returns.
void LIntTermSignalHandler(int signal, siginfo_t* info, void* context);

// "&memphys=%lu&cpu=%s&disp=%s": physical memory in MiB, "<processor> (<n> CPUs)", and
// "GPU<i>:<description>" for each graphics adapter, joined with nothing between.
void LDebugGetMachineDataForBugReport(LFixedLengthStringWriterTemplate<char>& out);
// "memfrhp=%d&memfrlg=%d", then "&" when it fits, then the machine data.
void LDebugGetMachineDataForCrashReport(LFixedLengthStringWriterTemplate<char>& out, int memfrhp, int memfrlg);
// The same text, URL-encoded into `out` (8194 bytes): at most 8193 characters and a terminator.
void LDebugGetMachineDataForCrashReport(char* out, int memfrhp, int memfrlg);

// URL-encodes `in` into `out` of `size` bytes (size >= 1): 0-9 A-Z a-z ! - . _ ~ stay, every other
// byte becomes "%XX" (upper-case hex). An escape that does not fit whole is left out with the rest
// of the input, so the text never ends in a cut escape. Returns the characters written.
size_t LURLEncodeWhole(char* out, size_t size, const char* in);

// The home folder of the real user id's entry in the user database, whole; empty without one (or
// when it is longer than a path).
void LGetUserFolderNonSandboxed(LFilePath& out);

// The newest system crash report of the helper in the user's "Library/Logs/DiagnosticReports": true
// and its path in `out` (260 bytes) when one qualifies, else false with `out` unchanged. (Named
// apart from the application's LMacGetLatestCrashReport, which looks for the application's reports,
// so a program may link both.)
bool LHelperGetLatestCrashReport(char* out);
// The search itself over a folder, for a bundle name and an executable path. Files named
// "QuelorRizAdovav*" are dated: an ".ips" report by the date in its name (after the first "-":
// year-month-day-hhmmss), which also qualifies it; any other by its "Date/Time:" line, and it
// qualifies when its "Process:", "Path:", "Identifier:", "Version:" and "Date/Time:" lines all
// name this helper. True only when the newest dated file qualifies. At most 1000 files are looked at.
bool LFindLatestCrashReport(char* out, const char* folder, const char* bundleName, const char* exePath);
