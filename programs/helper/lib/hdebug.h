// The helper library's diagnostics: what the debug thread table adds for the helper (the last
// dialog of a thread, the XI text that names the thread in a report, a scope that renames the
// thread for a block), the run marker that tells an abnormal end of the previous run, the bug-report
// address, a stack dump and the debug-output entry points.
//
// The table itself is the core's (LDebugThreadDataStartThread, LDebugThreadSetName,
// LDebugThreadGetName in <llib/core/ldebug.h>): 64 entries of a kernel thread id and a name of up
// to 4 characters, under one recursive lock. A thread entered without a name is named by its id
// modulo 10000 in four digits.
#pragma once

#include <llib/core/ldebug.h>
#include <llib/core/lrunmarker.h>
#include <llib/core/lstring.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the main thread is doing, for the XI text: 1 global start-up, 2 window start-up, 3 window
// tear-down, 4 global tear-down, 5 unknown after the command in gwDebugLastCommand, anything else
// the command itself. Nothing in the helper sets them, so both stay 0. Main thread only.
extern uint32_t gwDebugCurrentCommand;
extern uint32_t gwDebugLastCommand;

// ---- The thread table's additions

// The calling thread's view of its entry: its kernel id (the thread's number in every text below),
// its name in the table and the last dialog it reported. The last dialog belongs to the thread's
// registration: it is forgotten when the thread leaves the table.
struct LDebugThreadData {
    uint32_t thread = 0;
    char lastDialog[32] = "";
    char name[8] = "";
};

// The calling thread's entry, or null when it has none. The pointer stays the calling thread's and
// is valid until it ends; the name is read from the table at each call.
LDebugThreadData* LDebugThreadFindData();
// When the calling thread has an entry: its last dialog becomes the text followed by the units,
// tens and hundreds digits of its id, in that order, cut at 31 characters.
void LDebugThreadSetLastDialog(const char* text);
// Takes the calling thread's entry out of the table; nothing when it has none.
void LDebugThreadDataStopThread();

// Names the calling thread's entry after the first 4 characters of the text for the life of the
// scope, then gives it its own name back. Nothing happens for a thread without an entry.
class LBugReportBlockScope {
public:
    explicit LBugReportBlockScope(const char* text);
    ~LBugReportBlockScope();
    LBugReportBlockScope(const LBugReportBlockScope&) = delete;
    LBugReportBlockScope& operator=(const LBugReportBlockScope&) = delete;

private:
    char previous_[8] = "";
    bool hadEntry_ = false;
};

// ---- Report texts

// "<first>-MacIntel<major><minor as 2 digits>-<data>-<thread>" into `out` (260 bytes, cut there).
// <thread> is the calling thread's name ("" when it begins with a digit, "Unknown" without an
// entry), its last dialog, and on the main thread the state of gwDebugCurrentCommand.
void LDebugGenerateXIString(char* out, const char* first, const char* data);

// Opens a web page (tests put a recorder in); null restores the desktop's default browser.
using LHelperDebugOpenPageFunction = void (*)(const char* url);
void LHelperDebugSetOpenPageFunction(LHelperDebugOpenPageFunction open);

// The bug-report page address: "https://<host>/software/bug.html?software=QuelorRizAdovav&version=1.0
// &xi=AbTermOrHang-Mac<major><minor as 2 digits>&iid=<iid>&data=<data>" into `out` (8194 bytes): at
// most 8193 characters and a terminator. The installation id is URL-encoded here, the data is
// taken as already encoded; when the address is cut, an escape that would be cut in half is left
// out whole.
void LHelperMakeBugReportURL(char* out, int major, int minor, const char* iid, const char* data);
// Opens the maker's bug-report page for the helper: the installation id ("Software"/"IID" of the
// helper's settings), the system version and the URL-encoded crash-report data of the free heap and
// the largest free region (MiB). Both arguments are ignored. Nothing is written to disk.
void LHelperHangDetectorBugReport(bool crashed = false, void* view = nullptr);

// ---- The run marker

// A file that exists while the helper runs: "_QuelorRizAdovav_rl_<user>" in the user's private
// temporary folder (0700), mode 0600, held under an exclusive lock by the process that made it.
// Found unheld at the next start, it is what an abnormal end left; it is read and deleted, and no
// question is asked. Its record is 16 bytes in host order: the start in seconds since 1970, then
// the 32-bit millisecond clock (wrapping) stored zero-extended in 8 bytes (the core's run marker,
// <llib/core/lrunmarker.h>).
class LHelperHangDetector {
public:
    // Creates nothing, not even the temporary folder: the path is found by InitAndTest, so a
    // program that links the detector but never starts it leaves no trace.
    LHelperHangDetector() = default;
    // Closes and deletes the marker this object made; another process's marker is never touched.
    ~LHelperHangDetector();
    LHelperHangDetector(const LHelperHangDetector&) = delete;
    LHelperHangDetector& operator=(const LHelperHangDetector&) = delete;

    // Creates and holds the marker, or deletes a stale one. The view is ignored.
    void InitAndTest(void* view = nullptr);
    // The same with a given clock (seconds since 1970, and the 32-bit millisecond clock).
    void InitAndTestAt(int64_t nowSeconds, uint32_t nowMilliseconds);
    // Closes the descriptor and deletes the marker this object holds.
    void Destroy();

    // The temporary folder and "_QuelorRizAdovav_rl_" with LOGNAME, else USER, else nothing (a "/"
    // in the name becomes "_", so the name never leads elsewhere).
    // False when there is no temporary folder or the path does not fit 260 bytes.
    static bool GetMarkerPath(char* path);
    const char* GetPath() const { return path_; }
    bool IsHolding() const { return file_ >= 0; }

    // What the last InitAndTest met: a marker another running process holds (left alone), or a
    // stale one (deleted) and the record it held (zeros when it was short).
    bool FoundHeldMarker() const { return found_.held; }
    bool FoundStaleMarker() const { return found_.stale; }
    int64_t StaleSeconds() const { return found_.seconds; }
    uint32_t StaleMilliseconds() const { return found_.milliseconds; }

private:
    char path_[260] = "";
    int file_ = -1;
    LRunMarkerFound found_;
};

// The helper's one detector (nothing in the helper starts it).
extern LHelperHangDetector gLHelperHangDetector;
// At a normal end: deletes the marker the detector holds.
void LHelperHangDetectorDestroy();

// ---- Stack dump

class LStackWalker {
public:
    LStackWalker() = default;
    // At most that many frames (0: all).
    explicit LStackWalker(unsigned long frames) : frames_(frames) {}

    // The calling thread's call stack, one frame a line, from the first frame after this call that
    // names neither "LDebug" nor "Log"; with `header` between a begin and a complete line naming the
    // thread ("MAIN", its table name, or its id). False, `out` empty, with fewer than 2 frames. The
    // second and third arguments are ignored.
    bool GetCallStackString(LStringLongTemplate<char>& out, unsigned int = 0, void* = nullptr, bool header = false);
    // The same over given frame texts, frame 0 being the walker's own.
    bool FormatFrames(LStringLongTemplate<char>& out, const std::vector<std::string>& frames, bool header) const;

private:
    unsigned long frames_ = 0;
};

// ---- Debug output

// Formats (cut at 511 characters) and writes the text to standard error, flushed.
void OutputDebugStringF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Fault records the helper keeps nowhere: formatted and dropped.
void LRDFAULT(const char* text);
void LRDFAULT(const char* text, int value);
void LRDFAULTF(const char* format, ...);
