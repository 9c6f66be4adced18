/*
 * Gathers what the helper can say about itself when something goes wrong and turns it into short
 * texts, a report address and a run marker. The thread functions meet in LDebugThreadFindData,
 * which joins the thread's name from the core's table with a dialog kept in thread-local storage,
 * so a thread must be entered in the table before a dialog or block name takes hold. A bug report
 * runs from settings, memory figures and system version through LHelperMakeBugReportURL to the
 * page opener. The hang detector keeps path, descriptor and findings, and leaves the file work to
 * the core.
 */
#include "hdebug.h"

#include "hcrashdata.h"
#include "hsettings.h"

#include <llib/core/lfile.h>
#include <llib/core/lmemory.h>
#include <llib/core/lrunmarker.h>
#include <llib/system/lmacsystem.h>

#include <execinfo.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

uint32_t gwDebugCurrentCommand = 0;
uint32_t gwDebugLastCommand = 0;

// ---------------------------------------------------------------------------------------------------
// The thread table's additions

namespace {

// The last dialog is only ever written and read by its own thread, so it lives with the thread.
thread_local LDebugThreadData tThreadData;

uint32_t CallingThreadId() { return uint32_t(gettid()); }

}  // namespace

// Asks the core for the name at each call, so a rename shows at once. A lookup that finds no entry
// also forgets the dialog, which keeps it out of a later registration of the same thread.
LDebugThreadData* LDebugThreadFindData()
{
    char name[8] = "";
    LDebugThreadGetName(name);
    // Every entry has a name (an unnamed thread gets four digits), so no name means no entry.
    if (!name[0]) {
        tThreadData.lastDialog[0] = 0;
        return nullptr;
    }
    tThreadData.thread = CallingThreadId();
    // Both arrays are 8 bytes and the copy takes the terminator along; a change to one size needs
    // the same change to the other.
    std::memcpy(tThreadData.name, name, sizeof tThreadData.name);
    return &tThreadData;
}

void LDebugThreadSetLastDialog(const char* text)
{
    LDebugThreadData* data = LDebugThreadFindData();
    if (!data) return;
    const uint32_t id = data->thread;
    // With id 12345 the text "Open" becomes "Open543"; id 7 adds "700". A text of 31 characters or
    // more leaves no room for the digits.
    snprintf(data->lastDialog, sizeof data->lastDialog, "%s%d%d%d", text ? text : "", int(id % 10),
             int(id / 10 % 10), int(id / 100 % 10));
}

void LDebugThreadDataStopThread()
{
    LDebugThreadDataEndThread();
    // The dialog lives outside the core's table, so ending the entry alone would let it return if
    // this thread registered again.
    tThreadData.lastDialog[0] = 0;
}

LBugReportBlockScope::LBugReportBlockScope(const char* text)
{
    LDebugThreadData* data = LDebugThreadFindData();
    if (!data) return;
    hadEntry_ = true;
    // Saved before the rename, since data points to the thread's one shared copy, which the next
    // lookup overwrites. Nested scopes each hold their own copy and unwind in reverse order.
    std::memcpy(previous_, data->name, sizeof previous_);
    char name[5];
    snprintf(name, sizeof name, "%.4s", text ? text : "");
    LDebugThreadSetName(name);
}

LBugReportBlockScope::~LBugReportBlockScope()
{
    // The rename acts on the calling thread, so a scope must end on the thread that began it.
    if (hadEntry_) LDebugThreadSetName(previous_);
}

// ---------------------------------------------------------------------------------------------------
// Report texts

namespace {

// The main thread's command state.
std::string CommandState()
{
    // The longest result, "Ukn0(LstCmd4294967295)", has 22 characters, so nothing is cut here.
    char text[48];
    switch (gwDebugCurrentCommand) {
    case 1: return "GloIni1";
    case 2: return "GuiIni2";
    case 3: return "GuiDes3";
    case 4: return "GloDes4";
    case 5:
        snprintf(text, sizeof text, "Ukn0(LstCmd%u)", unsigned(gwDebugLastCommand));
        return text;
    default:
        snprintf(text, sizeof text, "(Cmd%u)", unsigned(gwDebugCurrentCommand));
        return text;
    }
}

LHelperDebugOpenPageFunction gOpenPage = nullptr;

// The system's version, read once: the system layer fills its own cache without a lock, and the
// XI text is made on any thread.
void SystemVersion(int& major, int& minor)
{
    // A function-local static is initialised once even when several threads arrive together; the
    // late ones wait until the value is there.
    static const std::pair<int, int> version = [] {
        unsigned char a = 0, b = 0;
        LGetOSVersion(a, b);
        return std::pair<int, int>(a, b);
    }();
    major = version.first;
    minor = version.second;
}

constexpr const char* kBugPageHost = "www.tolviksoftware.com";

}  // namespace

void LDebugGenerateXIString(char* out, const char* first, const char* data)
{
    int major = 0, minor = 0;
    SystemVersion(major, minor);
    std::string thread;
    if (LDebugThreadData* entry = LDebugThreadFindData()) {
        // A leading digit marks the number the table gives an unnamed thread. Entry "0042" with
        // dialog "Open543" gives "Open543", entry "Main" gives "MainOpen543".
        if (!(entry->name[0] >= '0' && entry->name[0] <= '9')) thread = entry->name;
        thread += entry->lastDialog;
    } else {
        thread = "Unknown";
    }
    // Also follows "Unknown". While the command is 0 this adds "(Cmd0)".
    if (LIsMainThread()) thread += CommandState();
    snprintf(out, 260, "%s-MacIntel%d%02d-%s-%s", first ? first : "", int(major), int(minor), data ? data : "",
             thread.c_str());
}

void LHelperDebugSetOpenPageFunction(LHelperDebugOpenPageFunction open) { gOpenPage = open; }

void LHelperMakeBugReportURL(char* out, int major, int minor, const char* iid, const char* data)
{
    char iidEncoded[260];
    // Only the id is encoded: a second pass over data would turn each of its '%' into "%25".
    LURLEncodeWhole(iidEncoded, sizeof iidEncoded, iid);
    const int n = snprintf(out, 8194,
                           "https://%s/software/bug.html?software=QuelorRizAdovav&version=1.0&xi=AbTermOrHang-Mac%d%02d"
                           "&iid=%s&data=%s",
                           kBugPageHost, major, minor, iidEncoded, data ? data : "");
    // snprintf returns the uncut length, so 8193 still fits with its terminator and 8194 is the
    // first length that was cut.
    if (n < 8194) return;
    // Cut at the room: every '%' in the address begins an escape, so one of the last two
    // characters being '%' means an escape was cut; it goes whole.
    size_t length = 8193;
    // An address cut to end in "%4" shrinks to 8191 characters; one ending in "%41" has its '%'
    // third from the end and stays as it is.
    if (out[length - 1] == '%') length -= 1;
    else if (out[length - 2] == '%') length -= 2;
    out[length] = 0;
}

void LHelperHangDetectorBugReport(bool, void*)
{
    LStringLongTemplate<char> iid;
    HSettingGetString(kLSettingCurrentUser, "Software", "IID", "", iid);
    // Bytes become MiB, 3 GiB giving 3072. The limit is applied in 64 bits, before the narrowing
    // to int could change the value.
    const int freeHeap = int(std::min<uint64_t>(LMemoryGetFreeHeapSize() >> 20, INT32_MAX));
    const int freeRegion = int(std::min<uint64_t>(LMemoryGetLargestFreeRegionSize() >> 20, INT32_MAX));
    std::string data(8194, '\0');
    LDebugGetMachineDataForCrashReport(data.data(), freeHeap, freeRegion);
    int major = 0, minor = 0;
    SystemVersion(major, minor);
    std::string url(8194, '\0');
    LHelperMakeBugReportURL(url.data(), major, minor, iid.c_str(), data.c_str());
    if (gOpenPage) gOpenPage(url.c_str());
    else LOpenWebPage(url.c_str());
}

// ---------------------------------------------------------------------------------------------------
// The run marker

LHelperHangDetector gLHelperHangDetector;

LHelperHangDetector::~LHelperHangDetector() { Destroy(); }

bool LHelperHangDetector::GetMarkerPath(char* path)
{
    path[0] = 0;
    char folder[kLFilePathSize];
    if (!LFile::GetTempFolder(folder)) return false;
    return LRunMarkerPath(path, folder, "_QuelorRizAdovav_rl_");
}

void LHelperHangDetector::Destroy()
{
    LRunMarkerRelease(file_, path_);
    // Makes IsHolding false and keeps a later call, such as the destructor's, from passing on a
    // closed descriptor.
    file_ = -1;
}

void LHelperHangDetector::InitAndTest(void*)
{
    int64_t seconds;
    uint32_t milliseconds;
    LRunMarkerNow(seconds, milliseconds);
    InitAndTestAt(seconds, milliseconds);
}

void LHelperHangDetector::InitAndTestAt(int64_t nowSeconds, uint32_t nowMilliseconds)
{
    // Must come before GetMarkerPath, which overwrites the path that the release of an earlier
    // marker needs.
    Destroy();
    found_ = LRunMarkerFound{};
    if (!GetMarkerPath(path_)) return;
    // A stale marker is only removed: the helper asks nobody about it.
    file_ = LRunMarkerCreateOrTest(path_, nowSeconds, nowMilliseconds, found_);
}

void LHelperHangDetectorDestroy() { gLHelperHangDetector.Destroy(); }

// ---------------------------------------------------------------------------------------------------
// Stack dump

bool LStackWalker::FormatFrames(LStringLongTemplate<char>& out, const std::vector<std::string>& frames,
                                bool header) const
{
    out = "";
    if (frames.size() < 2) return false;
    size_t first = 1;
    // Only the leading run is skipped. For walker, LDebugX, LogY, Run, main, first ends at 3 and
    // two frames are left; a "Log" frame after Run would stay.
    while (first < frames.size() && (frames[first].find("LDebug") != std::string::npos ||
                                     frames[first].find("Log") != std::string::npos))
        ++first;
    size_t count = frames.size() - first;
    // The limit counts what is left after the skipping: with frames_ 1 the example gives Run
    // alone.
    if (frames_ != 0 && frames_ < count) count = frames_;
    std::string joined;
    for (size_t i = 0; i < count; ++i) {
        if (i) joined += "\n";
        joined += frames[first + i];
    }
    if (count == 0) return false;

    const std::string rule = "\n---------------------------------------------\n";
    std::string text;
    if (header) {
        LDebugThreadData* entry = LDebugThreadFindData();
        if (LIsMainThread())
            text = rule + "Stack Dump Begin for Thread: MAIN" + rule;
        else if (entry && entry->name[0])
            text = rule + "Stack Dump Begin for Thread: " + entry->name + rule;
        else
            text = rule + "Stack Dump Begin for Thread ID: " + std::to_string(CallingThreadId()) + rule;
    }
    text += joined;
    if (header) text += rule + "Stack Dump Complete" + rule;
    out = text.c_str();
    return true;
}

bool LStackWalker::GetCallStackString(LStringLongTemplate<char>& out, unsigned int, void*, bool header)
{
    void* addresses[128];
    const int n = backtrace(addresses, 128);
    std::vector<std::string> frames;
    if (n > 0) {
        // The result is one allocated block holding the pointers and their texts, so the texts are
        // copied before the single free. On null, frames stays empty and FormatFrames returns
        // false.
        char** symbols = backtrace_symbols(addresses, n);
        if (symbols) {
            for (int i = 0; i < n; ++i)
                frames.emplace_back(symbols[i] ? symbols[i] : "");
            free(symbols);
        }
    }
    return FormatFrames(out, frames, header);
}

// ---------------------------------------------------------------------------------------------------
// Debug output

void OutputDebugStringF(const char* format, ...)
{
    if (!format) return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Written with fputs because the finished text may itself contain '%'.
    fputs(text, stderr);
    fflush(stderr);
}

void LRDFAULT(const char*) {}

void LRDFAULT(const char* text, int value) { LRDFAULTF("%s: %d", text ? text : "", value); }

void LRDFAULTF(const char* format, ...)
{
    LStringLongTemplate<char> text;
    va_list args;
    va_start(args, format);
    // Formatting still takes place, so the arguments must match the format although the text is
    // dropped.
    text.vsprintf(format ? format : "", args);
    va_end(args);
}
