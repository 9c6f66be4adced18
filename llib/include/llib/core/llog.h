// The process-wide log: time-stamped lines in one text file per day, "YYYY-MM-DD Quelor Log.txt" in
// the "Logs" folder of the program's user data folder, each line "hh:mm:ss text" ended by CR LF.
// The day file stays open for appending and is never locked: every process of the user may log
// into it at once, each line written whole in one write, and no line waits on another process.
// Every line is also handed to an optional window sink that shows recent lines.
#pragma once

#include <atomic>
#include <cstdarg>
#include <ctime>

#include <llib/core/lfile.h>
#include <llib/core/llock.h>

// Levels handed through to the window sink; the file does not record them.
enum : unsigned char {
    kLLogLevelPlain = 0,
    kLLogLevelError = 1,
    kLLogLevelInfo = 3,
};

// Receiver of every logged line (the log window). Called on the logging thread, outside the log's
// lock; a receiver that touches windows posts the work to the main thread itself.
class LLogWindowSink {
public:
    virtual void DisplayStatus(const char* time, const char* text, unsigned char level) = 0;

protected:
    ~LLogWindowSink() = default;
};

class LLog {
public:
    // Bytes LOGF formats into (longer lines are cut to 511 characters).
    static constexpr size_t kFormatSize = 512;

    LLog();
    ~LLog();
    LLog(const LLog&) = delete;
    LLog& operator=(const LLog&) = delete;

    // Writes one line: nothing for an empty text or a disabled log.
    void LogWithoutEmailing(const char* text, unsigned char level);

    // The window sink (null for none). A window registers itself when it opens and clears itself
    // before it goes. Returns only when no logging thread is still inside the sink it replaced, so
    // the old sink may be destroyed right after; a sink must not call this from its own callback.
    void SetWindow(LLogWindowSink* sink);
    LLogWindowSink* GetWindow() const { return window.load(); }

    bool IsEnabled() const { return enabled; }
    // The log folder (the user data folder's "Logs"); found, and created, at the first line.
    void GetFolder(LFilePath& out);
    // The path of the day file for a time (in the log folder).
    void GetDayFilePath(LFilePath& out, time_t when);

    // The clock the log reads (time() by default); tests set a fixed one.
    using ClockFunction = time_t (*)();
    void SetClock(ClockFunction clock) { clockFunction = clock ? clock : &time_now; }

private:
    static time_t time_now() { return time(nullptr); }
    void EnsureFolder();
    void CloseFile();
    void OpenDayFile(const struct tm& local);

    bool enabled = false;
    int fd = -1;
    LFilePath folder = {};
    std::atomic<LLogWindowSink*> window{nullptr};
    std::atomic<int> windowCallers{0};  // logging threads between reading `window` and leaving it
    LLockObject lock;
    int day = 0;  // the date of the open file as yyyymmdd, 0 when none was opened
    ClockFunction clockFunction = &time_now;
};

// The one log of the process, created before main and kept until exit.
extern LLog gLLog;

void LOG(const char* text);
void LOGERROR(const char* text);
void LOGINFO(const char* text);
void LOGF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LOGVF(const char* format, unsigned char level, va_list arguments);
