/*
 * Notices that an earlier run ended badly, finds the crash report it left and helps the user send
 * it. At start a marker file is created or tested, and a stale one whose clock still agrees leads
 * to two questions. A second path, for use right after a crash, adopts the marker, waits for a
 * fresh report and asks only the second question. Both end in LDebugHangDetectorBugReport, which
 * opens a prefilled web page and then uploads the report if there is one. They share
 * gLHangDetector, which keeps the marker until Destroy, and the replaceable functions gAsk and
 * gOpenPage.
 */
#include <llib/ui/dialogs/lcrashreport.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/core/llock.h>
#include <llib/core/ldebug.h>
#include <llib/core/lmemory.h>
#include <llib/core/lrunmarker.h>
#include <llib/data/lsettings.h>
#include <platform/crash.h>
#include <platform/spawn.h>

namespace {

constexpr const char* kProductWord = "Quelor";
constexpr const char* kVersion = "10.00";
constexpr const char* kIdentifier = "com.tolviksoftware.quelor";
constexpr const char* kBugPageHost = "www.tolviksoftware.com";
constexpr const char* kCrashUploadURL = "https://crash.tolviksoftware.com/minidumpupload";

// The answer is the index of the button, and 1 is the second one. Without a real ask function the
// hang question thus counts as "Something Else" and the crash question as "No", so nothing is
// reported.
int AskNobody(const char*, const char*, const char*, const char*) { return 1; }

// Refuses anything that does not begin with https, and reports success only when xdg-open exits
// with 0.
bool OpenWithXdg(const char* url)
{
    if (strncmp(url, "https://", 8) != 0) return false;
    return platform::spawn::Run({"xdg-open", url}) == 0;
}

// Neither pointer is ever null, because the setters put the default back when given null; callers
// therefore call them without a test.
LDebugAskFunction gAsk = AskNobody;
LDebugOpenPageFunction gOpenPage = OpenWithXdg;

std::string Str(const LStringLongTemplate<char>& s) { return s.c_str(); }

}  // namespace

const char* const kLDebugAbnormalTitle = "Abnormal Termination Detected";
const char* const kLDebugHangQuestion =
    "Did Quelor hang or crash when last run?\r\n\r\nClick 'It Crashed' if Quelor failed. Click 'Something "
    "Else' if it was because of something else (a hard logoff for example) or if you did not notice "
    "anything wrong or don't remember.";
const char* const kLDebugCrashQuestion =
    "Oops! Quelor had an abnormal termination. Help us fix this problem by clicking 'Report Bug' below "
    "and entering a bug report for our developers.\r\n\r\nWe appreciate your help!";

void LDebugSetAskFunction(LDebugAskFunction ask) { gAsk = ask ? ask : AskNobody; }
void LDebugSetOpenPageFunction(LDebugOpenPageFunction open) { gOpenPage = open ? open : OpenWithXdg; }

// ---------------------------------------------------------------------------------------------------
// The marker

LHangDetector gLHangDetector;
LExceptionHandlerInstaller gLExceptionHandlerInstaller;

// The path is emptied first, so after a failure it is an empty string and not an old path.
bool LHangDetector::GetMarkerPath(char* path)
{
    path[0] = 0;
    char folder[260];
    if (!LGetRuntimeFolder(folder)) return false;
    return LRunMarkerPath(path, folder, "_quelor_rl_");
}

LHangDetector::~LHangDetector()
{
    if (iFile >= 0 || bAdopted) Destroy();
}

// Can be called again or with nothing held, since it resets both fields; InitAndTestAt relies on
// that. A marker this object created is released at once, while an adopted one must first be
// locked.
void LHangDetector::Destroy()
{
    if (bAdopted && iFile >= 0) {
        // The crashed run's hold ends as soon as it is gone; a copy of the program that runs on and
        // holds the file keeps its marker.
        if (flocktimed(iFile, LOCK_EX, 1000) != 0) {
            // With iFile at -1 the release below no longer refers to the file that another process
            // still holds.
            close(iFile);
            iFile = -1;
        }
    }
    LRunMarkerRelease(iFile, szPath);
    iFile = -1;
    bAdopted = false;
}

// Does nothing when a marker is already open, so the object never tracks two files.
void LHangDetector::AdoptLeftMarker()
{
    if (iFile >= 0 || !GetMarkerPath(szPath)) return;
    // The file is kept open so that only this very file is deleted at the end, never a marker a
    // later start made at the same place.
    iFile = open(szPath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    bAdopted = iFile >= 0;
}

void LHangDetector::InitAndTest(NSViewHandle view)
{
    int64_t seconds;
    uint32_t ms;
    LRunMarkerNow(seconds, ms);
    InitAndTestAt(view, seconds, ms);
}

// Takes the time from the caller, so the clock check can be run with chosen values. bFound tells
// that a stale marker was there, bAsked that the user was asked about it; each early return leaves
// them at the stage reached.
void LHangDetector::InitAndTestAt(NSViewHandle view, int64_t nowSeconds, uint32_t nowMs)
{
    bFound = bAsked = false;
    // A marker this object already has is ended first, so a new start never takes it for a stale one.
    Destroy();
    if (!GetMarkerPath(szPath)) return;

    // A marker held by another running copy of the program is left alone and nothing is asked.
    LRunMarkerFound found;
    iFile = LRunMarkerCreateOrTest(szPath, nowSeconds, nowMs, found);
    if (!found.stale) return;
    bFound = true;
    // A stale marker with incomplete contents has no start time to check, so it counts as found
    // but raises no question.
    if (!found.whole) return;

    // The millisecond clock the marker's start implies now must agree with the real one; after a
    // wrap of the 32-bit clock it does not, and nothing is asked.
    int64_t expected = int64_t(found.milliseconds) + (nowSeconds - found.seconds) * 1000;
    int64_t difference = int64_t(nowMs) - expected;
    if (difference <= -2000 || difference >= 2000) return;

    bAsked = true;
    // 0 is the first button, "It Crashed"; any other answer ends here.
    if (gAsk(kLDebugHangQuestion, kLDebugAbnormalTitle, "It Crashed", "Something Else") != 0) return;
    usleep(600 * 1000);
    if (gAsk(kLDebugCrashQuestion, kLDebugAbnormalTitle, "Report Bug", "No") == 0)
        LDebugHangDetectorBugReport(true, view);
}

void LDebugHangDetectorInit(NSViewHandle view) { gLHangDetector.InitAndTest(view); }

// Ends the marker and also deletes two dump files with fixed names from the user data folder. An
// empty path is skipped.
void LDebugHangDetectorDestroy()
{
    gLHangDetector.Destroy();
    LFilePath folder;
    LFile::GetUserDataFolder(folder);
    for (const char* name : {"Quelor_IP_842016", "Quelor_HM_842016"}) {
        LFilePath path;
        LFile::_MakeFilePath(path, folder, name, ".dmp");
        if (path[0]) unlink(path);
    }
}

// ---------------------------------------------------------------------------------------------------
// The crash handler

bool LDebugGetCrashReportFolder(LFilePath& path)
{
    return LFile::GetUserDataFolderAppSubFolder("DiagnosticReports", path);
}

LExceptionHandlerInstaller::~LExceptionHandlerInstaller() { pcrash::Uninstall(); }

bool LExceptionHandlerInstaller::LMachExceptionHandlerInstall()
{
    char exe[264];
    LFilePath folder;
    LGetBundleExeFile(exe, sizeof exe);
    if (!exe[0] || strlen(exe) >= 263) return false;  // a longer path is refused, never cut
    if (!LDebugGetCrashReportFolder(folder)) return false;
    std::string header = std::string("Process: ") + kProductWord + "\nPath: " + exe + "\nIdentifier: " +
                         kIdentifier + "\nVersion: " + kVersion + "\n";
    pcrash::Setup setup;
    // The setup only points at local buffers and strings, which last until this function returns.
    setup.program = exe;
    setup.reportFolder = folder;
    setup.productWord = kProductWord;
    // A header of 1024 bytes or more is left out whole, never cut in the middle of a field.
    setup.header = header.size() < 1024 ? header.c_str() : "";
    return pcrash::Install(setup);
}

// Twelve tries with a pause between them, but none after the last, wait at most 11 * 5 = 55
// seconds.
void LDebugCrashHandlerBugReport() { LDebugCrashHandlerBugReportWith(12, 5000); }

void LDebugCrashHandlerBugReportWith(int pollCount, unsigned int pollMs)
{
    // This process takes over the marker the crashed run left: the user is asked here.
    gLHangDetector.AdoptLeftMarker();
    time_t started = time(nullptr);
    bool found = false;
    for (int i = 0; i < pollCount && !found; ++i) {
        char path[260];
        struct stat st;
        // Only a report written since 10 seconds before this function started counts as this
        // crash's; an older one keeps the loop waiting. The user is asked in either case, and
        // found only decides whether a report is looked for afterwards.
        if (LMacGetLatestCrashReport(path) && stat(path, &st) == 0 && st.st_mtime >= started - 10) found = true;
        else if (i + 1 < pollCount) usleep(useconds_t(pollMs) * 1000);
    }
    if (gAsk(kLDebugCrashQuestion, kLDebugAbnormalTitle, "Report Bug", "No") == 0)
        LDebugHangDetectorBugReport(found, nullptr);
}

namespace {

// The time of a report named "<word>-Y-M-D-HHMMSS.ips" (UTC), or -1.
int64_t IpsNameTime(const char* name)
{
    const char* dash = strchr(name, '-');
    if (!dash) return -1;
    struct tm t {};
    // The width of 2 splits the run of six digits: 142530 gives 14, 25 and 30. A name that lacks
    // any of the six numbers gives -1.
    if (sscanf(dash + 1, "%d-%d-%d-%2d%2d%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
               &t.tm_sec) != 6)
        return -1;
    // struct tm counts years from 1900 and months from 0; ReadTextReport makes the same
    // correction.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return int64_t(timegm(&t));
}

const char* SkipBlanks(const char* s)
{
    while (*s == ' ' || *s == '\t') ++s;
    return s;
}

std::string FirstWord(const char* s)
{
    s = SkipBlanks(s);
    const char* e = s;
    while (*e && *e != ' ' && *e != '\t' && *e != '\r' && *e != '\n') ++e;
    return std::string(s, e);
}

// Reads a text report; true when all five fields are this program's. `when` gets its date (or -1).
bool ReadTextReport(const char* path, int64_t& when)
{
    when = -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // The shared lock waits for a writer that holds the file exclusively, so a half-written report
    // is not read. The wait is limited, and a report still locked after it is passed over.
    if (flocktimed(fd, LOCK_SH, 1000) != 0) {
        close(fd);
        return false;
    }
    // From here the stream owns the descriptor, and fclose closes both and ends the lock.
    FILE* f = fdopen(fd, "r");
    if (!f) {
        close(fd);
        return false;
    }
    char exe[264];
    LGetBundleExeFile(exe, sizeof exe);
    const char* slash = strrchr(exe, '/');
    std::string component = slash ? slash + 1 : exe;
    bool process = false, pathOk = false, identifier = false, version = false;
    char line[260];
    // A line longer than 259 bytes arrives in pieces, and each further piece is tested as a line
    // of its own.
    while (fgets(line, sizeof line, f)) {
        const char* s = SkipBlanks(line);
        std::string word = FirstWord(s);
        const char* rest = s + word.size();
        // Each field is tested until it matches once; later lines can then no longer undo it.
        if (word == "Process:" && !process) {
            process = strstr(rest, kProductWord) != nullptr;
        } else if (word == "Path:" && !pathOk && !component.empty()) {
            std::string r = FirstWord(rest);
            // Only the part from the executable's name on is compared, so /opt/old/Quelor and
            // /opt/new/Quelor count as the same program.
            size_t inRest = r.rfind(component);
            const char* inExe = strstr(exe, component.c_str());
            pathOk = inRest != std::string::npos && inExe && r.substr(inRest) == inExe;
        } else if (word == "Identifier:" && !identifier) {
            identifier = FirstWord(rest) == kIdentifier;
        } else if (word == "Version:" && !version) {
            version = FirstWord(rest) == kVersion;
        } else if (word == "Date/Time:" && when < 0) {
            struct tm t {};
            if (sscanf(rest, "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                       &t.tm_sec) == 6) {
                t.tm_year -= 1900;
                t.tm_mon -= 1;
                // Lets mktime work out daylight saving time. This date is read as local time,
                // unlike the UTC time in an .ips name.
                t.tm_isdst = -1;
                when = int64_t(mktime(&t));
            }
        }
    }
    fclose(f);
    return process && pathOk && identifier && version;
}

}  // namespace

bool LMacGetLatestCrashReport(char* path)
{
    LFilePath folder;
    path[0] = 0;
    if (!LDebugGetCrashReportFolder(folder)) return false;
    return LMacGetLatestCrashReportIn(folder, path);
}

// Needs a path buffer of 260 bytes. The newest dated report must be this program's own: with ours
// at times 100 and 200 and another's at 300 the result is false, not the one at 200. Of two of
// ours with the same time, the one listed later wins.
bool LMacGetLatestCrashReportIn(const char* folder, char* path)
{
    path[0] = 0;
    std::map<int64_t, std::string> ours;
    std::vector<int64_t> dated;
    LFile::FolderIterator it;
    char pattern[64];
    snprintf(pattern, sizeof pattern, "%s*", kProductWord);
    if (!it.Open(folder, pattern)) return false;
    int considered = 0;
    do {
        // Bounds the time spent in a very full folder; folders count towards the 1000 as well.
        if (++considered > 1000) break;
        if (it.IsFolder()) continue;
        LFilePath file, extension;
        it.GetFilePath(file);
        LFile::GetFileExtensionFromPath(extension, file);
        int64_t when = -1;
        bool counts = false;
        if (strcasecmp(extension, ".ips") == 0 || strcasecmp(extension, "ips") == 0) {
            when = IpsNameTime(it.GetFileName());
            counts = when >= 0;
        } else {
            counts = ReadTextReport(file, when);
        }
        // A text report without a readable date can't be ranked, so it is dropped even when its
        // fields match.
        if (when < 0) continue;
        dated.push_back(when);
        if (counts) ours[when] = file;
    } while (it.Next());
    if (dated.empty()) return false;
    int64_t newest = *std::max_element(dated.begin(), dated.end());
    auto found = ours.find(newest);
    if (found == ours.end()) return false;
    snprintf(path, 260, "%s", found->second.c_str());
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The bug report

void LDebugPercentEncode(LStringLongTemplate<char>& out, const char* text, size_t limit)
{
    std::string s;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        char piece[4];
        if (isalnum(*p) || strchr("-._~!", *p)) {
            piece[0] = char(*p);
            piece[1] = 0;
        } else {
            snprintf(piece, sizeof piece, "%%%02X", *p);
        }
        // The limit counts bytes without the terminator, and an escape is never split: "a b c"
        // with limit 5 gives "a%20b", because the next %20 would make 8.
        if (s.size() + strlen(piece) > limit) break;
        s += piece;
    }
    // Assigned only at the end, so text may point into out itself.
    out = s.c_str();
}

namespace {

// Returns the value of the first line that begins with key and has a colon or, failing that, an
// equals sign after it. Blanks before the value and quotes around it are removed, so
// VERSION_ID="7.3" gives 7.3. A missing file or key gives an empty string.
std::string ReadFirstLine(const char* path, const char* key)
{
    FILE* f = fopen(path, "re");
    if (!f) return "";
    char line[512];
    std::string value;
    size_t n = strlen(key);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, key, n) != 0) continue;
        const char* colon = strchr(line + n, ':');
        const char* equal = strchr(line + n, '=');
        const char* v = colon ? colon + 1 : equal ? equal + 1 : nullptr;
        if (!v) continue;
        value = SkipBlanks(v);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == '"')) value.pop_back();
        if (!value.empty() && value.front() == '"') value.erase(0, 1);
        break;
    }
    fclose(f);
    return value;
}

std::string GraphicsControllers()
{
    std::string out;
    size_t index = 0;
    for (int card = 0; card < 16; ++card) {
        char link[128], target[512];
        snprintf(link, sizeof link, "/sys/class/drm/card%d/device/driver", card);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        // readlink does not end the text itself; one byte was kept free for this zero.
        target[n] = 0;
        const char* name = strrchr(target, '/');
        // Numbers the cards found, not the slots: if only card1 has a driver, it is listed as
        // GPU0.
        out += "GPU" + std::to_string(index++) + ":" + (name ? name + 1 : target);
    }
    return out;
}

void OsVersion(int& major, int& minor)
{
    major = minor = 0;
    std::string v = ReadFirstLine("/etc/os-release", "VERSION_ID");
    // Numbers that can't be read stay 0, so "12" gives 12 and 0, and an empty string gives 0 and
    // 0.
    sscanf(v.c_str(), "%d.%d", &major, &minor);
}

}  // namespace

void LDebugGetMachineDataForBugReport(LStringLongTemplate<char>& out)
{
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // The size in MiB, multiplied in 64 bits: 4194304 pages of 4096 bytes give 16384. sysconf
    // returns -1 for an unknown value, which is then sent as 0.
    unsigned long memory = pages > 0 && pageSize > 0 ? (unsigned long)((uint64_t(pages) * uint64_t(pageSize)) >> 20) : 0;
    std::string cpu = ReadFirstLine("/proc/cpuinfo", "model name");
    char cpus[32];
    snprintf(cpus, sizeof cpus, " (%d CPUs)", int(sysconf(_SC_NPROCESSORS_CONF)));
    char memText[32];
    snprintf(memText, sizeof memText, "%lu", memory);
    std::string text = std::string("&memphys=") + memText + "&cpu=" + cpu + cpus + "&disp=" + GraphicsControllers() +
                       "&paybld=paid";
    out = text.c_str();
}

// The caller's buffer must hold 8193 bytes, that is 8192 of encoded text and the terminator.
void LDebugGetMachineDataForBugReport(char* out)
{
    LStringLongTemplate<char> raw, encoded;
    LDebugGetMachineDataForBugReport(raw);
    LDebugPercentEncode(encoded, raw.c_str(), 8192);
    snprintf(out, 8193, "%s", encoded.c_str());
}

void LDebugGetMachineDataForCrashReport(LStringLongTemplate<char>& out, const char* dump, int freeHeapMiB,
                                        int freeRegionMiB)
{
    std::string text;
    // The dump field is left out when there is no report, and the data then begins with memfrhp.
    if (dump && *dump) text = std::string("dump=") + dump + "&";
    char memory[96];
    snprintf(memory, sizeof memory, "memfrhp=%d&memfrlg=%d", freeHeapMiB, freeRegionMiB);
    LStringLongTemplate<char> machine;
    LDebugGetMachineDataForBugReport(machine);
    text += std::string(memory) + "&" + Str(machine);
    out = text.c_str();
}

// Needs 260 bytes in out, which stays empty when the stored time is 0, meaning no fault is
// recorded.
void LRDFaultGetLatest(char* out)
{
    out[0] = 0;
    if (LUserSettingGet<long>("RDF", "Time", 0) == 0) return;
    char id[260], thread[260];
    LUserSettingGetString("RDF", "ID", "", id);
    LUserSettingGetString("RDF", "Thread", "", thread);
    LStringLongTemplate<char> idEncoded, threadEncoded, all;
    LDebugPercentEncode(idEncoded, id, 8192);
    LDebugPercentEncode(threadEncoded, thread, 8192);
    std::string record = std::string("id=") + idEncoded.c_str() + "&th=" + threadEncoded.c_str() + "&cs=";
    // The whole record is encoded a second time, so that its own = and & signs travel inside the
    // single rdf value: an id of "a b" becomes a%20b and then a%2520b.
    LDebugPercentEncode(all, record.c_str(), 259);
    snprintf(out, 260, "%s", all.c_str());
}

// Only iid is encoded here; machineData and faultRecord must already be, since they go into the
// address as they are. The system version is joined without a dot, so 7 and 3 give Mac703.
void LDebugMakeBugReportURL(LStringLongTemplate<char>& url, int major, int minor, const char* iid,
                            const char* machineData, const char* faultRecord)
{
    LStringLongTemplate<char> iidEncoded;
    LDebugPercentEncode(iidEncoded, iid, 259);
    std::string text(8200, '\0');
    int n = snprintf(&text[0], 8193,
                     "https://%s/software/bug.html?software=Quelor&version=%s&xi=AbTermOrHang-Mac%d%02d&iid=%s&data=%s&rdf=%s",
                     kBugPageHost, kVersion, major, minor, iidEncoded.c_str(), machineData ? machineData : "",
                     faultRecord ? faultRecord : "");
    // snprintf returns the length the full text would need, which can exceed what was written, so
    // the size is limited to 8192. Overlong text loses its end, where rdf stands.
    text.resize(n < 0 ? 0 : std::min(n, 8192));
    url = text.c_str();
}

void LDebugGetCrashUploadURL(char* url)
{
    LUserSettingGetString("Debug", "CrashUploadURL", kCrashUploadURL, url);
}

// Returns true only when curl succeeds, and only then deletes the report; after a failure it stays
// for another attempt.
bool LDebugUploadCrashReport(const char* path, const char* uploadName, const char* url)
{
    if (!path || !uploadName || !url || strncmp(url, "https://", 8) != 0) return false;
    // The form's file part names our own report file; its name and type come from us, so no
    // outside text can add form fields.
    for (const char* p = uploadName; *p; ++p)
        if (!isalnum(static_cast<unsigned char>(*p)) && !strchr("-._", *p)) return false;
    // These characters separate or quote the parts of curl's form argument, so a path holding one
    // is refused.
    if (strpbrk(path, ";,\"\n")) return false;
    std::string part = std::string("file=@") + path + ";filename=" + uploadName + ";type=application/octet-stream";
    // With --fail a server error also gives a nonzero exit code, so a rejected report is not
    // deleted as if it had been sent.
    if (platform::spawn::Run({"curl", "--silent", "--fail", "--proto", "=https", "--proto-redir", "=https",
                              "--http1.0", "--max-time", "60", "--form", part, url}) != 0)
        return false;
    unlink(path);
    return true;
}

void LDebugHangDetectorBugReport(bool crashed, NSViewHandle)
{
    char iid[260];
    LUserSettingGetString("Software", "IID", "", iid);
    // Sizes are sent in MiB as int, so they are clamped before the conversion.
    int freeHeap = int(std::min<uint64_t>(LMemoryGetFreeHeapSize() >> 20, INT32_MAX));
    int freeRegion = int(std::min<uint64_t>(LMemoryGetLargestFreeRegionSize() >> 20, INT32_MAX));

    char report[260] = {};
    char uploadName[128] = {};
    if (crashed && LMacGetLatestCrashReport(report)) {
        static std::mt19937 random(std::random_device{}());
        time_t now = time(nullptr);
        struct tm t {};
        gmtime_r(&now, &t);
        // Uses only letters, digits, dots, dashes and underscores, as LDebugUploadCrashReport
        // demands. The same name goes into the page's dump field, which ties the user's entry to
        // the uploaded file; the random number separates reports made in the same second.
        snprintf(uploadName, sizeof uploadName, "Mac_%s_%04d-%02d-%02d-%02d-%02d-%02d-%04d.crash", kProductWord,
                 t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                 int(random() % 10000));
    } else {
        // An empty report also means an empty uploadName, so neither a dump field nor an upload
        // follows.
        report[0] = 0;
    }

    LStringLongTemplate<char> machine, encoded, url;
    LDebugGetMachineDataForCrashReport(machine, uploadName, freeHeap, freeRegion);
    LDebugPercentEncode(encoded, machine.c_str(), 8192);
    char fault[260];
    LRDFaultGetLatest(fault);
    int major, minor;
    OsVersion(major, minor);
    LDebugMakeBugReportURL(url, major, minor, iid, encoded.c_str(), fault);
    // The page opens before the upload, which can take up to 60 seconds. Its result is not used,
    // so the report is sent even if no page opened.
    gOpenPage(url.c_str());

    if (report[0]) {
        char upload[260];
        LDebugGetCrashUploadURL(upload);
        LDebugUploadCrashReport(report, uploadName, upload);
    }
}
