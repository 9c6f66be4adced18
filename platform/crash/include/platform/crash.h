// Catching a crash: SIGSEGV, SIGBUS, SIGILL and SIGFPE are caught on an alternate stack. The handler
// does only async-signal-safe work: it writes a short text crash report into a folder chosen in
// advance, tells a watcher process (forked when the handler was installed) through a pipe, and lets
// the signal kill the process as it would have. The watcher then starts the program again with the
// single argument "-crashhandler" (no signal blocked, every signal at its default) and exits. When
// the program ends normally the watcher sees its pipe close and exits.
#pragma once

#include <cstdint>

namespace pcrash {

struct Setup {
    const char* program = nullptr;        // the program relaunched (absolute path, < 264 bytes)
    const char* reportFolder = nullptr;   // where the report goes (must exist; < 200 bytes)
    const char* productWord = "Quelor";   // report names: "<word>-YYYY-MM-DD-HHMMSS.ips" (UTC)
    // Lines written into the report before the crash details (at most 1023 bytes in all), such as
    // "Process:", "Path:", "Identifier:" and "Version:" lines.
    const char* header = "";
};

// Installs the handler and forks the watcher. False (and nothing installed) when the paths are too
// long, the pipe or the watcher cannot be made, or the handler is installed already.
bool Install(const Setup& setup);
// Removes the handler and lets the watcher go (it exits without relaunching).
void Uninstall();
bool IsInstalled();

// Writes the report name for a UTC time ("<word>-YYYY-MM-DD-HHMMSS.ips") into out (at least 64
// bytes); shared with the reader that finds reports. Async-signal-safe.
void FormatReportName(char* out, const char* word, int64_t utcSeconds);

}  // namespace pcrash
