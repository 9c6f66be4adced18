/*
 * Ends the process on fatal or terminating signals, describes the machine as name=value fields for
 * reports, and finds this helper's crash report on disk. The machine text is first built raw in a
 * fixed buffer and then percent-encoded in one pass. The report search walks one folder, takes
 * each entry's date from its name or its content, and yields a file only if the newest date seen
 * belongs to a report that qualifies.
 */
#include "hcrashdata.h"

#include <llib/system/lmacsystem.h>

#include <llib/core/lcharset.h>
#include <llib/core/ldatetime.h>
#include <llib/core/ldebug.h>
#include <llib/core/lfile.h>
#include <llib/core/lfiletake.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// sig_atomic_t and volatile are what a signal handler may write and other code may read without a
// torn or stale value.
volatile sig_atomic_t bLLibExceptionAlreadyTrapped = 0;

void LDebugSignalHandler(int signal, siginfo_t*, void*)
{
    if (bLLibExceptionAlreadyTrapped)
        return;
    bLLibExceptionAlreadyTrapped = 1;
    // _exit may be called in a signal handler; exit may not, as it runs exit handlers and flushes
    // streams. Only the low 8 bits of the status reach the parent, so 666 arrives as 154.
    if (signal == SIGABRT || signal == SIGFPE || signal == SIGKILL || signal == SIGBUS || signal == SIGSEGV)
        _exit(666);
}

void LIntTermSignalHandler(int signal, siginfo_t*, void*)
{
    // Leaves with status 0, and without running destructors or flushing streams.
    if (signal == SIGTERM || signal == SIGINT)
        _exit(0);
}

void LDebugGetMachineDataForBugReport(LFixedLengthStringWriterTemplate<char>& out)
{
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // Physical memory in units of 2^20 bytes, multiplied in 64 bits so a 32-bit long cannot
    // overflow: 4194304 pages of 4096 bytes give 16384. sysconf reports failure as -1, which
    // becomes 0 here.
    unsigned long memphys = pages > 0 && pageSize > 0
        ? (unsigned long)(((unsigned long long)pages * (unsigned long long)pageSize) >> 20) : 0;
    char brand[260];
    LMachineGetCPUDescription(brand);
    char cpu[300];
    LFixedLengthStringWriterTemplate<char> cw(cpu, sizeof cpu - 1);
    sprintf(cw, "%s (%d CPUs)", brand, (int)sysconf(_SC_NPROCESSORS_CONF));
    tplwprintf(out, "&memphys=%lu&cpu=%s&disp=", memphys, cpu);
    LStringListTemplate<char> gpus;
    LMachineGetGPUDescriptions(gpus);
    // The descriptions follow "disp=" one after another with no separator; the numbered "GPU0:",
    // "GPU1:" prefixes mark where each one starts.
    for (size_t i = 0; i < size_t(gpus.GetCount()); ++i)
        tplwprintf(out, "GPU%zu:%s", i, gpus[i]);
}

void LDebugGetMachineDataForCrashReport(LFixedLengthStringWriterTemplate<char>& out, int memfrhp, int memfrlg)
{
    tplwprintf(out, "memfrhp=%d&memfrlg=%d", memfrhp, memfrlg);
    out.Put('&');
    LDebugGetMachineDataForBugReport(out);
}

void LDebugGetMachineDataForCrashReport(char* out, int memfrhp, int memfrlg)
{
    // The writer gets one byte less than the buffer, which leaves room for the terminator set
    // below. `out` must hold 8194 bytes. An escape takes three bytes, so a long text can be cut by
    // the encoding, and since '&' and '=' are escaped too, the result is one single value.
    std::vector<char> text(8194);
    LFixedLengthStringWriterTemplate<char> w(text.data(), 8193);
    LDebugGetMachineDataForCrashReport(w, memfrhp, memfrlg);
    w.buffer[w.position] = 0;  // raw bytes: the encoding below escapes every byte on its own
    LURLEncodeWhole(out, 8194, text.data());
}

size_t LURLEncodeWhole(char* out, size_t size, const char* in)
{
    static const char kHex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in ? in : ""); *p; ++p) {
        unsigned char c = *p;
        bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                     c == '!' || c == '-' || c == '.' || c == '_' || c == '~';
        size_t need = plain ? 1 : 3;
        // An escape is written whole or not at all: "a b" with a size of 4 gives "a", with 5 it
        // gives "a%20". `size` must be at least 1, or size - 1 would wrap.
        if (n + need > size - 1)
            break;
        if (plain) {
            out[n++] = char(c);
        } else {
            out[n++] = '%';
            out[n++] = kHex[c >> 4];
            out[n++] = kHex[c & 15];
        }
    }
    out[n] = 0;
    return n;
}

void LGetUserFolderNonSandboxed(LFilePath& out)
{
    out[0] = 0;
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    // Takes the folder from the user database and ignores HOME. A lookup can return 0 without
    // finding an entry, so `found` is tested as well; `out` is then left empty.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        LFileTakePath(out, found->pw_dir);
}

namespace {

// Serves as the process name and identifier looked for in text reports and as the start of the
// file names searched.
const char kHelperName[] = "QuelorRizAdovav";

// Whether a plain-text crash report names this helper in all five lines, and its date (0 when the
// "Date/Time:" line has none that reads).
bool TextReportQualifies(const char* path, const char* bundleName, const char* exePath, time_t& when)
{
    when = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool locked = flocktimed(fd, LOCK_SH, 1000) == 0;  // without the lock the file counts as empty
    bool process = false, exe = false, identifier = false, version = false, date = false;
    LReadFileBuffered reader(fd);
    char line[260];
    while (locked && reader.ReadLine(line, sizeof line)) {
        // Splits a line into a key, up to the first blank, and a value after the blanks: "Version:
        // 1.0 (1)" gives "Version:" and "1.0 (1)". The unsigned casts keep bytes from 0x80 up from
        // counting as blanks.
        const char* p = line;
        while (*p && (unsigned char)*p < '!')
            ++p;
        const char* keyEnd = p;
        while ((unsigned char)*keyEnd > ' ')
            ++keyEnd;
        std::string key(p, keyEnd);
        const char* value = keyEnd;
        while (*value && (unsigned char)*value <= ' ')
            ++value;
        if (!process && key == "Process:") {
            process = std::strstr(value, kHelperName) != nullptr;
        } else if (!exe && key == "Path:") {
            // Compares both paths from the bundle name to the end, so the folder holding the
            // bundle may differ: /A/X.app/bin/x matches /B/X.app/bin/x. An empty bundle name
            // matches nothing, whereas strstr would find it everywhere.
            const char* inValue = bundleName[0] ? std::strstr(value, bundleName) : nullptr;
            const char* inExe = bundleName[0] ? std::strstr(exePath, bundleName) : nullptr;
            exe = inValue && inExe && std::strcmp(inValue, inExe) == 0;
        } else if (!identifier && key == "Identifier:") {
            identifier = std::strcmp(value, kHelperName) == 0;
        } else if (!version && key == "Version:") {
            // The character after "1.0" must be a blank or the end, so "1.0 (1)" passes and
            // "1.0.1" does not.
            version = std::strncmp(value, "1.0", 3) == 0 && (unsigned char)value[3] <= ' ';
        } else if (!date && key == "Date/Time:") {
            // Only the first such line counts. One that does not parse still satisfies the check
            // but leaves the date at 0.
            date = true;
            int y, mo, d, h, mi, se;
            if (std::sscanf(value, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) == 6)
                LDateTime::SetDateTime(when, y, mo, d, h, mi, se);
        }
    }
    close(fd);
    return process && exe && identifier && version && date;
}

}  // namespace

bool LFindLatestCrashReport(char* out, const char* folder, const char* bundleName, const char* exePath)
{
    // Dated files and the qualifying ones by date (a later file with the same date replaces).
    time_t newest = 0;
    std::map<time_t, std::string> qualifying;
    LFile::FolderIterator it;
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%s*", kHelperName);
    if (it.Open(folder, pattern)) {
        int visited = 0;
        do {
            // Bounds the work in a crowded folder: after 1000 entries the search decides on what
            // it has seen.
            if (visited++ >= 1000)
                break;
            char path[kLFilePathSize], ext[kLFilePathSize];
            it.GetFilePath(path);
            LFile::_GetFileExtensionFromPath(ext, path);
            time_t when = 0;
            bool qualifies;
            if (std::strcmp(ext, ".ips") == 0) {
                // An .ips file is judged by its name alone and not opened. After the first dash
                // come year, month and day, then six digits taken in pairs: 142530 reads as 14,
                // 25, 30.
                const char* dash = std::strchr(it.GetFileName(), '-');
                int y, mo, d, h, mi, se;
                qualifies = dash && std::sscanf(dash + 1, "%d-%d-%d-%2d%2d%2d", &y, &mo, &d, &h, &mi, &se) == 6;
                if (qualifies)
                    LDateTime::SetDateTime(when, y, mo, d, h, mi, se);
            } else {
                qualifies = TextReportQualifies(path, bundleName, exePath, when);
            }
            // Files that do not qualify raise `newest` too. With a qualifying report dated 100 and
            // another one dated 200, the lookup for 200 finds nothing and the result is false.
            newest = std::max(newest, when);
            if (qualifies)
                qualifying[when] = path;
        } while (it.Next());
    }
    auto found = qualifying.find(newest);
    if (found == qualifying.end())
        return false;
    // `out` must hold 260 bytes; it is left untouched when nothing is found.
    utf8strlcpy(out, found->second.c_str(), 260);
    return true;
}

bool LHelperGetLatestCrashReport(char* out)
{
    char home[kLFilePathSize], folder[kLFilePathSize], bundle[kLFilePathSize], exe[kLFilePathSize];
    LGetUserFolderNonSandboxed(home);
    LFile::_MakeFilePath(folder, home, "Library/Logs/DiagnosticReports", "");
    LGetBundleFolder(bundle, sizeof bundle);
    LGetBundleExeFile(exe, sizeof exe);
    // Keeps the part after the last separator: "/opt/X.app" gives "X.app". A path ending in a
    // separator gives an empty name, with which no text report qualifies.
    const char* name = bundle;
    for (size_t i = 0; bundle[i] && i < 258; ++i)
        if (bundle[i] == '/' || bundle[i] == '\\')
            name = bundle + i + 1;
    return LFindLatestCrashReport(out, folder, name, exe);
}
