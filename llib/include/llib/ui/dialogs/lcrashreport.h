// Noticing that the program ended abnormally, and the bug report that follows.
//
// - The abnormal-termination marker (LHangDetector): a file that exists exactly while the program
//   runs, "_quelor_rl_<user>" in the user's private runtime folder (0700), mode 0600. Found at
//   start-up, the previous run hung or crashed, and the user is asked about it.
// - The crash handler (LExceptionHandlerInstaller, over <platform/crash.h>): a crash writes a report
//   "Quelor-YYYY-MM-DD-HHMMSS.ips" (UTC) into the "DiagnosticReports" folder of the program's user
//   data folder, and the program is started again with the single argument "-crashhandler", which
//   runs LDebugCrashHandlerBugReport.
// - The bug report: the maker's bug-report page opened in the browser with a description of the
//   machine, and the crash report uploaded. Both happen only after the user chose "Report Bug", go
//   over https only, and carry nothing beyond the fields listed below. A report is deleted only after
//   the server accepted it; when sending fails it stays for the next attempt.
#pragma once

#include <cstddef>
#include <cstdint>

#include <llib/core/ldebug.h>
#include <llib/core/lfile.h>
#include <llib/core/lstring.h>
#include <llib/ui/window/lmacwindow.h>

// ---- Questions and the browser (the dialog layer plugs its alert in; tests plug recorders in)

// Shows a question with two buttons; returns 0 for the first, 1 for the second. Without a handler
// nothing is shown and the answer is the second button, so nothing is ever sent without the user.
using LDebugAskFunction = int (*)(const char* text, const char* title, const char* first, const char* second);
void LDebugSetAskFunction(LDebugAskFunction ask);
// Opens a web page; the standard one runs xdg-open (argument vector, no shell) on https addresses only.
using LDebugOpenPageFunction = bool (*)(const char* url);
void LDebugSetOpenPageFunction(LDebugOpenPageFunction open);

// The texts of the questions.
extern const char* const kLDebugAbnormalTitle;
extern const char* const kLDebugHangQuestion;
extern const char* const kLDebugCrashQuestion;

// ---- The abnormal-termination marker

class LHangDetector {
public:
    LHangDetector() = default;
    // Closes the marker and deletes it when this process made it (or took it over as the crash
    // handler); a marker of another running process is never touched.
    ~LHangDetector();
    LHangDetector(const LHangDetector&) = delete;
    LHangDetector& operator=(const LHangDetector&) = delete;

    // Creates the marker, or, when the previous run left one, deletes it and asks the user about it.
    void InitAndTest(NSViewHandle view);
    // The same with a given clock (seconds since 1970, and the 32-bit millisecond clock).
    void InitAndTestAt(NSViewHandle view, int64_t nowSeconds, uint32_t nowMilliseconds);
    // Closes the descriptor and deletes the marker this process holds.
    void Destroy();
    // Makes the destructor delete the marker a crashed run left (the "-crashhandler" process).
    void AdoptLeftMarker();

    // The marker's path: the runtime folder and "_quelor_rl_" with LOGNAME, else USER (a "/" in
    // the name becomes "_"). False when there is no runtime folder.
    static bool GetMarkerPath(char* path);
    bool IsHolding() const { return iFile >= 0; }
    // Whether the last InitAndTest found a marker and whether it asked.
    bool FoundMarker() const { return bFound; }
    bool Asked() const { return bAsked; }

private:
    char szPath[260] = {};
    int iFile = -1;
    bool bAdopted = false;
    bool bFound = false;
    bool bAsked = false;
};

extern LHangDetector gLHangDetector;

void LDebugHangDetectorInit(NSViewHandle view);
// At a normal exit: deletes the marker and the two old dump files "Quelor_IP_842016.dmp" and
// "Quelor_HM_842016.dmp" of the user data folder.
void LDebugHangDetectorDestroy();

// ---- The crash handler

class LExceptionHandlerInstaller {
public:
    LExceptionHandlerInstaller() = default;
    ~LExceptionHandlerInstaller();
    // Catches crashes from now on (start-up calls it once); false when it could not be installed.
    bool LMachExceptionHandlerInstall();
};
extern LExceptionHandlerInstaller gLExceptionHandlerInstaller;

// The folder crash reports are written to (created 0700); false when it cannot be made.
bool LDebugGetCrashReportFolder(LFilePath& path);
// The whole work of the "-crashhandler" process: waits up to 60 s for the crash report, asks, and
// on "Report Bug" sends the bug report. The wait is pollCount times pollMs apart.
void LDebugCrashHandlerBugReport();
void LDebugCrashHandlerBugReportWith(int pollCount, unsigned int pollMs);
// The newest crash report of this program in the folder (default: the crash report folder);
// false when the newest dated report there is not one of ours, or there is none.
bool LMacGetLatestCrashReport(char* path);
bool LMacGetLatestCrashReportIn(const char* folder, char* path);

// ---- The bug report

// Opens the bug-report page and, when crashed and a report exists, uploads it.
void LDebugHangDetectorBugReport(bool crashed, NSViewHandle view);
// Uploads one report file under the name to an https address; true when the server accepted it.
// The report is deleted only then.
bool LDebugUploadCrashReport(const char* path, const char* uploadName, const char* url);
// The upload address: setting "Debug"/"CrashUploadURL", default the maker's https endpoint.
void LDebugGetCrashUploadURL(char* url);
// The bug-report page address for the given texts (all percent-encoded here), at most 8192 bytes.
void LDebugMakeBugReportURL(LStringLongTemplate<char>& url, int major, int minor, const char* iid,
                            const char* machineData, const char* faultRecord);

// Letters, digits and "-._~!" kept; every other byte as "%XX"; at most `limit` characters.
void LDebugPercentEncode(LStringLongTemplate<char>& out, const char* text, size_t limit);

void LDebugGetMachineDataForBugReport(LStringLongTemplate<char>& out);
// Percent-encoded, at most 8192 characters, into a buffer of 8193 bytes.
void LDebugGetMachineDataForBugReport(char* out);
void LDebugGetMachineDataForCrashReport(LStringLongTemplate<char>& out, const char* dump, int freeHeapMiB,
                                        int freeRegionMiB);
// The latest fault record (section "RDF"), at most 259 characters; empty when "RDF"/"Time" is 0.
void LRDFaultGetLatest(char* out);
