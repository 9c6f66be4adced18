// The process-wide log.
#include <llib/core/llog.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <llib/core/lfile.h>

LLog gLLog;

LLog::LLog() { enabled = true; }

LLog::~LLog() {
    window.store(nullptr);
    enabled = false;
    std::lock_guard<LLockObject> guard(lock);
    CloseFile();
}

void LLog::EnsureFolder() {
    // The folder is found at the first line rather than at construction: the log is built before
    // main, and a program (or a test) may set up its folders before it logs anything.
    if (!folder[0] || !LFile::TestFolderExists(folder)) LFile::GetUserDataFolderAppSubFolder("Logs", folder);
}

void LLog::GetFolder(LFilePath& out) {
    std::lock_guard<LLockObject> guard(lock);
    EnsureFolder();
    snprintf(out, sizeof out, "%s", folder);
}

namespace {

void DayFileName(char* out, size_t size, const struct tm& local) {
    snprintf(out, size, "%.4d-%.2d-%.2d Quelor%s Log.txt", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, "");
}

}  // namespace

void LLog::GetDayFilePath(LFilePath& out, time_t when) {
    struct tm local;
    localtime_r(&when, &local);
    char name[64];
    DayFileName(name, sizeof name, local);
    char base[kLFilePathSize];
    GetFolder(base);
    LFile::_MakeFilePath(out, base, name, "");
}

void LLog::CloseFile() {
    if (fd >= 0) close(fd);
    fd = -1;
}

void LLog::OpenDayFile(const struct tm& local) {
    EnsureFolder();
    char name[64];
    DayFileName(name, sizeof name, local);
    char path[kLFilePathSize];
    LFile::_MakeFilePath(path, folder, name, "");
    CloseFile();
    // Private to the user: the log may name files and devices. Opened for appending and never
    // locked: every process of the user (the application, the helper, the audio host, a second
    // start) writes into the same day file at once, each line one write at the file's end.
    fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void LLog::LogWithoutEmailing(const char* text, unsigned char level) {
    if (!enabled || !text || !text[0]) return;
    time_t now = clockFunction();
    struct tm local;
    localtime_r(&now, &local);
    // The whole date picks the file: the same day of another month is another file.
    int date = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;

    char clock[16];
    snprintf(clock, sizeof clock, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
    std::string line;
    line.reserve(strlen(text) + 12);
    line += clock;
    line += ' ';
    line += text;
    line += "\r\n";

    {
        std::lock_guard<LLockObject> guard(lock);
        if (date != day) {
            CloseFile();
            day = date;
        }
        if (fd < 0) OpenDayFile(local);
        // One write per whole line: with O_APPEND the kernel puts it at the end in one piece, so
        // lines of processes logging together never interleave. A write cut short is not finished
        // with a second one, which another process's line could split.
        if (fd >= 0) {
            ssize_t w;
            do w = write(fd, line.data(), line.size());
            while (w < 0 && errno == EINTR);
        }
    }
    // Counted before the sink is read, so SetWindow sees every thread that could still hold it.
    windowCallers.fetch_add(1);
    if (LLogWindowSink* sink = window.load()) sink->DisplayStatus(clock, text, level);
    windowCallers.fetch_sub(1);
}

void LLog::SetWindow(LLogWindowSink* sink) {
    window.store(sink);
    // Each call into a sink is short, so a moment with none in flight comes soon even when many
    // threads log.
    while (windowCallers.load() != 0) std::this_thread::yield();
}

void LOG(const char* text) { gLLog.LogWithoutEmailing(text, kLLogLevelPlain); }
void LOGERROR(const char* text) { gLLog.LogWithoutEmailing(text, kLLogLevelError); }
void LOGINFO(const char* text) { gLLog.LogWithoutEmailing(text, kLLogLevelInfo); }

void LOGVF(const char* format, unsigned char level, va_list arguments) {
    if (!gLLog.IsEnabled() || !format) return;
    char buffer[LLog::kFormatSize];
    vsnprintf(buffer, sizeof buffer, format, arguments);
    gLLog.LogWithoutEmailing(buffer, level);
}

void LOGF(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LOGVF(format, kLLogLevelPlain, arguments);
    va_end(arguments);
}
