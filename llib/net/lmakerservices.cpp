// The maker's services: installation id, referral lookup, tracking query strings, usage counters,
// the counts file, days of use, the version check and page addresses.
#include <llib/net/lmakerservices.h>

#include <llib/core/lbase64.h>
#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/net/lhttp.h>
#include <llib/net/lmail.h>
#include <llib/net/lsocket.h>
#include <llib/net/lurlcoding.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <platform/tls.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

// Keeps the installation id, referral data, usage counts and days of use, and builds the web
// addresses that report them. Most functions share state through named user settings, while the
// command counts live in a table that is loaded from and saved to a locked file. Tracking text is
// put together by append functions writing to one bounded writer, and the common block goes first
// because it opens the query. The referral lookup runs on a detached thread, with a stopper object
// that makes the exit wait briefly for it. This replaceable clock supplies the time for ages and
// day counts.
std::function<std::int64_t()> gLMakerNow = [] { return static_cast<std::int64_t>(std::time(nullptr)); };

const char* const kLInstallArchiveNames = "quelormaci.zip,quelorpaidmaci.zip,quelormacu.zip,quelorpaidmacu.zip";

namespace {

std::string Setting(const char* section, const char* name, const char* fallback) {
    char value[260] = {};
    LUserSettingGetString(section, name, fallback, value);
    return value;
}

// For values that may exceed the 260-byte buffer of Setting, such as the referral data and the
// used keys.
std::string SettingLong(const char* section, const char* name) {
    LStringLongTemplate<char> value;
    LUserSettingGetString(section, name, "", value);
    return value.c_str() ? value.c_str() : "";
}

// Text that is not a number reads as 0, so a counter that was never stored starts from zero.
int SettingInt(const char* section, const char* name) { return std::atoi(Setting(section, name, "0").c_str()); }

void Put(LFixedLengthStringWriterTemplate<char>& w, const std::string& text) {
    for (char c : text) w.Put(c);
}

// The value after `key` in `text`, up to the next '&' or the end, at most `max` characters;
// npos-like false when the key is missing. `from` receives where the value ends.
bool FieldValue(const char* text, const char* key, std::string& value, std::size_t max, const char** end = nullptr) {
    const char* at = std::strstr(text, key);
    if (!at) return false;
    at += std::strlen(key);
    const char* stop = std::strchr(at, '&');
    std::size_t n = stop ? std::size_t(stop - at) : std::strlen(at);
    value.assign(at, std::min(n, max));
    // The end is taken from the full length, not from the shortened copy, so a caller can go on
    // parsing after a value that was cut to `max`.
    if (end) *end = at + n;
    return true;
}

}  // namespace

std::string LMakerHost(const char* kind) {
    struct Default {
        const char* kind;
        const char* host;
    };
    static const Default kDefaults[] = {
        {"Component", "components.tolviksoftware.com"}, {"SecureWeb", "secure.tolviksoftware.com"},
        {"Web", "www.tolviksoftware.com"},              {"SecondaryWeb", "www.tolviksoftware.net"},
        {"Help", "help.tolviksoftware.com"},            {"Forum", "forum.tolviksoftware.com"},
        {"CGI", "cgi.tolviksoftware.com"},
    };
    const char* fallback = "";
    for (const Default& d : kDefaults)
        if (std::strcmp(d.kind, kind) == 0) fallback = d.host;
    // A setting named after the kind, such as "WebHost", overrides the built-in host. An unknown
    // kind without such a setting gives an empty string.
    const std::string name = std::string(kind) + "Host";
    std::string host = Setting("Settings", name.c_str(), fallback);
    // Only a host (and port) is taken: never a scheme, path or query that would change the request.
    const std::size_t bad = host.find_first_of("/?#@ \t\r\n");
    // "host:8080/path" is cut to "host:8080". If nothing is left, the built-in host is used.
    if (bad != std::string::npos) host.resize(bad);
    return host.empty() ? fallback : host;
}

// --- installation id -----------------------------------------------------------------------------

std::string LInstallIIDEncode(const unsigned char bytes[8]) {
    std::string id;
    // Eight bytes make 11 characters without padding. '+' and '/' have special meanings in
    // addresses and become '0', so the id can go into a query as it is but cannot be decoded back
    // to the exact bytes.
    LBase64EncodeTo(bytes, 8, kLBase64NoPadding | kLBase64NoLineBreaks, [&](char c) {
        id.push_back(c == '+' || c == '/' ? '0' : c);
    });
    return id;
}

void LInstallIIDSet() {
    LMACAddress mac;
    unsigned char hw[6];
    std::memcpy(hw, mac.bytes, 6);
    // An address of zeros means that no hardware address is available, so six random bytes take
    // its place.
    if (std::all_of(hw, hw + 6, [](unsigned char b) { return b == 0; })) {
        LRandomCoinToss();  // seeds the process-wide generator once
        const unsigned r1 = static_cast<unsigned>(std::rand()), r2 = static_cast<unsigned>(std::rand());
        for (int i = 0; i < 4; ++i) hw[i] = static_cast<unsigned char>(r1 >> (8 * i));
        hw[4] = static_cast<unsigned char>(r2);
        hw[5] = static_cast<unsigned char>(r2 >> 8);
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Milliseconds kept in 32 bits. The multiplication may wrap, which is well defined for
    // unsigned values, and only the middle bits are used below.
    const std::uint32_t t = static_cast<std::uint32_t>(tv.tv_sec) * 1000u + static_cast<std::uint32_t>(tv.tv_usec) / 1000u;
    // Bits 8 to 23 of the time change every 256 ms and repeat after about 4.7 hours; the hardware
    // bytes follow in reverse order.
    const unsigned char bytes[8] = {static_cast<unsigned char>(t >> 8), static_cast<unsigned char>(t >> 16),
                                    hw[5], hw[4], hw[3], hw[2], hw[1], hw[0]};
    LUserSettingSetString("Software", "IID", LInstallIIDEncode(bytes).c_str());
}

// Creates the id on first use. It is read back from the settings rather than returned directly, so
// the caller gets what later calls will get. The callers here pass 260 bytes.
void LInstallIIDGet(char* out) {
    LUserSettingGetString("Software", "IID", "", out);
    if (out[0]) return;
    LInstallIIDSet();
    LUserSettingGetString("Software", "IID", "", out);
}

// The result ends in a slash, so a file name can be appended directly. A relative XDG_DOWNLOAD_DIR
// is ignored in favour of the Downloads folder under HOME.
std::string LInstallDownloadsFolder() {
    const char* dir = std::getenv("XDG_DOWNLOAD_DIR");
    std::string folder;
    if (dir && dir[0] == '/') {
        folder = dir;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "") + "/Downloads";
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Looks for the downloaded archive, sends its name and age with the installation id, and stores
// the referral data and country from the reply. A lookup without an archive is still sent, with an
// empty name and no age.
LProcessResult LTolvikRefDataGetFromServer(LProcessInterface& pi) {
    const std::int64_t now = gLMakerNow();
    struct stat self {};
    // With 0 as the fallback, any dated archive passes the comparison below when the program's own
    // file time cannot be read.
    const std::int64_t selfTime = stat("/proc/self/exe", &self) == 0 ? std::int64_t(self.st_mtime) : 0;
    std::string archive;
    bool haveAge = false;
    std::int64_t age = 0;
    const std::string names = kLInstallArchiveNames;
    const std::string folder = LInstallDownloadsFolder();
    for (std::size_t at = 0; at <= names.size();) {
        std::size_t comma = names.find(',', at);
        if (comma == std::string::npos) comma = names.size();
        const std::string name = names.substr(at, comma - at);
        at = comma + 1;
        struct stat st {};
        // Only an archive with a later file time than the running program is accepted, and the
        // first match in the list's order wins.
        if (name.empty() || stat((folder + name).c_str(), &st) != 0 || st.st_mtime == 0 || st.st_mtime <= selfTime)
            continue;
        archive = name.substr(0, 259);
        age = now - std::int64_t(st.st_mtime);
        haveAge = true;
        break;
    }
    char iid[260] = {};
    LInstallIIDGet(iid);
    LStringLongTemplate<char> encoded;
    {
        LStringLongTemplateWriter<char> w(encoded);
        for (char c : archive) LURIEncodeToWriterDirect(w, c);
        w.Terminate();
    }
    std::string enc = encoded.c_str() ? encoded.c_str() : "";
    if (enc.size() > 259) {
        // An escape takes three characters. A '%' at index 258 has room for one, so 258 characters
        // are kept; a '%' at 257 has room for two, so 257 are kept.
        std::size_t keep = 259;
        // An escape that does not fit whole is dropped.
        if (enc[keep - 1] == '%') keep -= 1;
        else if (keep >= 2 && enc[keep - 2] == '%') keep -= 2;
        enc.resize(keep);
    }
    std::string url = "https://" + LMakerHost("SecureWeb") +
                      "/cgi-bin/getrefdata.exe?software=Quelor&lang=EN&platform=Mac&download=" + enc + "&iid=" + iid;
    if (haveAge) url += "&age=" + std::to_string(static_cast<int>(age));
    static thread_local char reply[4097];
    // The buffer survives between calls on the same thread, so text from an earlier reply has to
    // be cleared before the field search. The request is offered one byte less than the buffer,
    // which keeps the last one zero.
    std::memset(reply, 0, sizeof reply);
    const LProcessResult r = ProcessHTTPSGet(pi, url.c_str(), reply, 4096, 20000);
    if (r != LProcessResultDone) return r;
    // Only a 200 reply is parsed, so an error page cannot replace what is stored.
    if (LHTTPGetReturnCode(reply) != 200) return LProcessResultFailed;
    std::string value;
    // The value is stored decoded and is encoded again when it goes into an address. An empty
    // field is stored too, whereas an empty country below is ignored.
    if (FieldValue(reply, "refdata=", value, std::string::npos)) {
        LStringLongTemplate<char> decoded;
        LStringLongTemplateWriter<char> w(decoded);
        LURIDecodeToWriterDirect(w, value.c_str());
        w.Terminate();
        LUserSettingSetString("Software", "RefData", decoded.c_str() ? decoded.c_str() : "");
    }
    if (FieldValue(reply, "country=", value, 259) && !value.empty())
        LUserSettingSetString("Software", "InstCountry", value.c_str());
    return LProcessResultDone;
}

namespace {

// The first-run lookup's state. Plain atomics: they stay usable to the end of the process, even
// after the clean-up at exit has run.
std::atomic<bool> gFirstRunLookupStop{false};
// Set by the lookup thread as its last step, whatever the result, and polled by the stopper at
// exit.
std::atomic<bool> gFirstRunLookupEnded{false};

// Never shows anything; stops once the program exits.
class FirstRunLookupInterface : public LProcessInterfaceVoid {
public:
    bool IsToStop() override { return gFirstRunLookupStop.load(std::memory_order_acquire); }
};

// Start-up never waits for the lookup, but the exit does, briefly: the lookup must not go on
// inside libraries (the secure connection's, the settings') that the exit is tearing down. Every
// wait of the request looks at the stop at least every 200 ms; a name lookup that does not end
// within the bound is left behind, and the request stops as soon as it returns.
struct FirstRunLookupStopper {
    ~FirstRunLookupStopper() {
        // The stop must be set before the wait begins, or the lookup would have no reason to end
        // early.
        gFirstRunLookupStop.store(true, std::memory_order_release);
        // A steady clock keeps the one-second bound even if the system time is changed meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!gFirstRunLookupEnded.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

}  // namespace

// Runs its body once per process. The installation id is created on the calling thread even if no
// lookup follows, and stored referral data makes the lookup unnecessary.
void LMakerStartFirstRunLookup() {
    static std::once_flag once;
    std::call_once(once, [] {
        char iid[260] = {};
        LInstallIIDGet(iid);
        if (!SettingLong("Software", "RefData").empty()) return;
        // The clean-up at exit runs in the reverse order of set-up: the secure connection's
        // library and the settings are set up first, so the stopper, made after them, runs
        // before their clean-up.
        ptls::Initialize();
        // Created only when a lookup really starts, so other runs have no wait at exit.
        static FirstRunLookupStopper stopper;
        std::thread([] {
            FirstRunLookupInterface pi;
            LTolvikRefDataGetFromServer(pi);
            gFirstRunLookupEnded.store(true, std::memory_order_release);
        }).detach();
    });
}

// Returns false and leaves `out` empty when no referral data is stored.
bool LTolvikRefDataGetURIEncoded(LStringLongTemplate<char>& out) {
    out = "";
    const std::string data = SettingLong("Software", "RefData");
    LStringLongTemplateWriter<char> w(out);
    for (char c : data) LURIEncodeToWriterDirect(w, c);
    w.Terminate();
    return out.c_str() && out.c_str()[0];
}

// --- counts file -----------------------------------------------------------------------------------

std::vector<LCmdCount>& LCmdCounts() {
    // Starts with 64 blank entries and may grow when a file is loaded. An id of 0 marks the end of
    // the used part, so entries in use must be kept together at the front.
    static std::vector<LCmdCount> table(64);
    return table;
}

std::string LOptionsCountPath() {
    LFilePath folder = {};
    LFile::GetTempFolder(folder);
    return std::string(folder) + "/QuelorCounts.txt";
}

// The file is a 4-byte record count followed by the records in their memory layout. The table
// grows if needed but does not shrink, and it stays as it is when the file cannot be opened or
// locked.
void LOptionsCountLoad() {
    const int fd = open(LOptionsCountPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    // The shared lock keeps a save from truncating or rewriting the file during the read.
    if (flocktimed(fd, LOCK_SH, 1000) != 0) {
        close(fd);
        return;
    }
    std::uint32_t n = 0;
    if (read(fd, &n, 4) != 4 || n == 0) {
        close(fd);
        return;
    }
    // The same limit as in LOptionsCountSave. It also keeps a damaged count from asking for a huge
    // table.
    n = std::min<std::uint32_t>(n, 256);
    auto& table = LCmdCounts();
    if (table.size() < n) table.resize(n);
    // A short file leaves the records it does not reach as they were.
    std::vector<LCmdCount> read_in(n);
    const ssize_t got = read(fd, read_in.data(), std::size_t(n) * sizeof(LCmdCount));
    // The division drops a record that was read only in part: two and a half records in the file
    // update two entries.
    if (got > 0) std::memcpy(table.data(), read_in.data(), std::size_t(got) / sizeof(LCmdCount) * sizeof(LCmdCount));
    close(fd);
}

// A save is skipped rather than delayed when another process holds the lock, so the caller is not
// held up.
void LOptionsCountSave() {
    const int fd = open(LOptionsCountPath().c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // The file is emptied only once the lock is held. Truncating it on opening would wipe it under
    // a reader that is still using it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return;
    }
    const auto& table = LCmdCounts();
    // Entries beyond 256 are not saved, which matches what the loader accepts.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(table.size(), 256));
    bool ok = write(fd, &n, 4) == 4;
    ok = ok && write(fd, table.data(), std::size_t(n) * sizeof(LCmdCount)) == ssize_t(n * sizeof(LCmdCount));
    (void)ok;
    close(fd);
}

// --- tracking -----------------------------------------------------------------------------------------

void LTrackingParametersAppendCommon(LFixedLengthStringWriterTemplate<char>& w) {
    // Opens the query with '?', so this block must be the first thing appended to an address; the
    // other append functions start with '&'.
    Put(w, "?software=Quelor&appname=Quelor&version=10.00MAC&appbits=64&base=voicechanger&domain=tolviksoftware"
           "&buyoffer=quelor&pclass=plus");
    const std::string ref = Setting("Software", "Ref", "");
    if (!ref.empty()) Put(w, "&ref=" + ref);
    Put(w, "&instby=" + Setting("Software", "InstalledBy", "dl"));
    char iid[260] = {};
    LInstallIIDGet(iid);
    Put(w, std::string("&iid=") + iid);
    Put(w, "&help=" + std::to_string(SettingInt("Software", "HelpOpens")));
    unsigned char major = 0, minor = 0, patch = 0;
    LGetOSVersion(major, minor, patch);
    char os[64];
    std::snprintf(os, sizeof os, "&osver=%u.%u.%u", unsigned(major), unsigned(minor), unsigned(patch));
    Put(w, os);
    LStringLongTemplate<char> svar;
    LSVariantGetReport(svar);
    if (svar.c_str() && svar.c_str()[0]) Put(w, std::string("&svar=") + svar.c_str());
}

// Picks one stored entry at random, leaving out the excluded names. `name` must hold 260 bytes,
// and `excluded` may be null or a list ended by a null pointer. With nothing to choose from, it
// returns false with an empty name and 0.
bool LAppUsageStatsGetRandomEntry(char* name, int& value, const char* section, const char** excluded) {
    name[0] = 0;
    value = 0;
    std::vector<std::string> candidates;
    const std::string prefix = std::string(section) + "/";
    char key[260] = {};
    std::string after;
    while (_LSettingPlistGetNextKey(kLSettingCurrentUser, prefix.c_str(), after.c_str(), key)) {
        // The next search continues after this key, excluded or not; otherwise the loop would find
        // the same key again.
        after = key;
        bool skip = false;
        for (const char** e = excluded; e && *e; ++e)
            if (std::strcmp(*e, key) == 0) skip = true;
        if (!skip) candidates.push_back(key);
    }
    // Besides reporting failure, this keeps the remainder below from dividing by zero.
    if (candidates.empty()) return false;
    LRandomCoinToss();
    const std::string& pick = candidates[std::size_t(std::rand()) % candidates.size()];
    std::snprintf(name, 260, "%s", pick.c_str());
    value = std::atoi(Setting(section, pick.c_str(), "0").c_str());
    return true;
}

namespace {
void TrackingParamsOf(char* out, const char* key, const char* section, const char** excluded) {
    // Emptied first so that callers can append the result without checking it. The format sends
    // the parentheses percent-encoded: key "usechoice", name "Save" and value 3 give
    // "&usechoice=Save%283%29".
    out[0] = 0;
    char name[260];
    int value = 0;
    if (!LAppUsageStatsGetRandomEntry(name, value, section, excluded)) return;
    // A parameter that does not fit is left out whole rather than sent cut.
    if (std::snprintf(out, 260, "&%s=%s%%28%d%%29", key, name, value) >= 260) out[0] = 0;
}
}  // namespace

void LAppUsageStatsGetTrackingParamsSuccess(char* out) {
    // The two failure entries are left out so that the random pick falls on one of the others.
    const char* excluded[] = {"LastFailed", "LastFailedReason", nullptr};
    TrackingParamsOf(out, "usagestats", "UsageStats", excluded);
}

void LAppUsageStatsGetTrackingParamsChoice(char* out) {
    // The null entry is required even though nothing is excluded, because it ends the list.
    const char* excluded[] = {nullptr};
    TrackingParamsOf(out, "usechoice", "UsageStatsChoice", excluded);
}

void LTrackingParametersAppendUsage(LFixedLengthStringWriterTemplate<char>& w) {
    const auto& table = LCmdCounts();
    // Length of the used part of the table, up to the first id of 0.
    std::size_t run = 0;
    while (run < table.size() && table[run].id != 0) ++run;
    if (run > 0) {
        LRandomCoinToss();
        // Each address carries one randomly chosen command, not the whole table.
        const LCmdCount& c = table[std::size_t(std::rand()) % run];
        char usage[32];
        // Four hex digits of id and two of count, with the count held to 0 to 255 so the width
        // stays fixed. Id 18 with count 300 gives "&usage=0012FF".
        std::snprintf(usage, sizeof usage, "&usage=%04X%02X", unsigned(c.id) & 0xFFFFu,
                      unsigned(std::clamp(c.count, 0, 255)));
        Put(w, usage);
    }
    char key[260];
    LAppUsageStatsGetTrackingParamsSuccess(key);
    Put(w, key);
    LAppUsageStatsGetTrackingParamsChoice(key);
    Put(w, key);
    const int days = SettingInt("Settings", "DaysUsedProgram");
    // The key is left out until at least one day has been counted.
    if (days > 0) Put(w, "&daysusedprogram=" + std::to_string(days));
    // Keys are URI-encoded so that the stored text cannot add query keys of its own.
    const std::string used = SettingLong("Settings", "UsedKeys");
    if (!used.empty()) {
        LStringLongTemplate<char> enc;
        LStringLongTemplateWriter<char> e(enc);
        for (char c : used) LURIEncodeToWriterDirect(e, c);
        e.Terminate();
        Put(w, std::string("&usedkeys=") + enc.c_str());
    }
}

void LTrackingParametersAppendLongTerm(LFixedLengthStringWriterTemplate<char>& w, int days) {
    // The current run is added here, because CheckRateIt raises the stored counter only later in
    // the close sequence.
    Put(w, "&days=" + std::to_string(days) + "&runs=" + std::to_string(SettingInt("Settings", "Runs") + 1));
}

void LTrackingParametersAppendRefData(LFixedLengthStringWriterTemplate<char>& w) {
    LStringLongTemplate<char> enc;
    // The whole referral text is sent as one encoded value, so the '&' and '=' inside it do not
    // act as separate keys. Without data nothing is appended.
    if (LTolvikRefDataGetURIEncoded(enc)) Put(w, std::string("&refdata=") + enc.c_str());
}

// --- days --------------------------------------------------------------------------------------------

bool LAppGetDaysSinceFirstInstalled(int& days) {
    const std::int32_t first = static_cast<std::int32_t>(std::atoll(Setting("Settings", "InstallDateFirst", "0").c_str()));
    days = 0;
    // Without a recorded install date the result is false and `days` is 0, which the help page
    // address still uses.
    if (first == 0) return false;
    // Rounds to the nearest day rather than down: 11 hours give 0, 12 hours give 1 and 36 hours
    // give 2.
    days = static_cast<int>(double(gLMakerNow() - first) / 86400.0 + 0.5);
    return true;
}

namespace {
// Uses the local time zone, so a day changes at the user's midnight.
std::string CalendarDate(std::int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tmv {};
    localtime_r(&tt, &tmv);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tmv);
    return text;
}
}  // namespace

// Counts calendar days with use, not spans of 24 hours: calls at 23:50 and 00:10 count twice,
// while two on the same date count once. A missing date reads as 0, which falls around the start
// of 1970, so the first use is counted.
void LMakerTrackDaysUsedProgram() {
    const std::int64_t last = std::atoll(Setting("Settings", "DayFirstRunDate", "0").c_str());
    const std::int64_t now = gLMakerNow();
    if (CalendarDate(last) == CalendarDate(now)) return;
    LUserSettingSetString("Settings", "DaysUsedProgram", std::to_string(SettingInt("Settings", "DaysUsedProgram") + 1).c_str());
    LUserSettingSetString("Settings", "DayFirstRunDate", std::to_string(static_cast<long long>(now)).c_str());
}

int LTolvikAppActive10sCount() { return SettingInt("Settings", "FirstRunActive10sec"); }

// Forgets the stored variant and the command counts. The installation id, the referral data and
// the other settings are left alone, and a missing counts file does not matter.
void LInstallCommon() {
    LUserSettingDeleteItem("Software", "SVar");
    unlink(LOptionsCountPath().c_str());
}

// --- version check -----------------------------------------------------------------------------------

std::string LVersionFileURL() { return "http://" + LMakerHost("Component") + "/versions/quelor_mac.txt"; }

// The fields must come in the order version, info, download, because each search starts where the
// previous value ended. Fields are filled in as they are found, so after a failure `data` may be
// partly changed.
LProcessResult LVersionFileParse(const char* reply, LProcessCheckForVersionUpdates& data) {
    std::string value;
    const char* at = reply;
    if (!FieldValue(at, "version=", value, 259, &at) || value.empty()) return LProcessResultFailed;
    data.version = std::atof(value.c_str());
    if (!FieldValue(at, "info=", value, 259, &at) || value.empty()) return LProcessResultFailed;
    std::snprintf(data.info, sizeof data.info, "%s", value.c_str());
    if (!FieldValue(at, "download=", value, 259, &at) || value.empty()) return LProcessResultFailed;
    std::snprintf(data.download, sizeof data.download, "%s", value.c_str());
    return LProcessResultDone;
}

LProcessResult Process(LProcessInterface& pi, LProcessCheckForVersionUpdates& data) {
    pi.SetStatus("Checking for updated version...", 0);
    pi.SetStatus("This should be quick. Please wait a moment...", 1);
    pi.SetProgress(0);
    // A stop requested before the start is honoured without any network access.
    if (pi.IsToStop()) return LProcessResultStopped;
    char reply[2049] = {};
    const LProcessResult r = ProcessHTTPGet(pi, LVersionFileURL().c_str(), reply, 2048, 17048);
    if (r != LProcessResultDone) return r;
    const LProcessResult parsed = LVersionFileParse(reply, data);
    // The bar is completed only for a reply that could be parsed; a reply with a missing field
    // leaves it at the start.
    if (parsed == LProcessResultDone) pi.SetProgress(1);
    return parsed;
}

// Answers from the stored version while that is newer than this program, and asks the server
// otherwise. Check the result before using `version`: after a failed request it may still hold the
// older stored number.
LProcessResult LAboutAppUpdateVersionGet(LProcessInterface& pi, double& version) {
    version = 0;
    const int stored = SettingInt("Settings", "NewerVersion");
    if (stored != 0) {
        // The setting holds hundredths, so version 10.25 is stored as 1025 and read back as 10.25.
        version = stored / 100.0;
        if (kLMakerAppVersion < version) return LProcessResultDone;
    }
    LProcessCheckForVersionUpdates data;
    const LProcessResult r = Process(pi, data);
    if (r == LProcessResultDone) {
        LUserSettingSetString("Settings", "NewerVersion", std::to_string(static_cast<int>(data.version * 100)).c_str());
        version = data.version;
    }
    return r;
}

// --- pages -------------------------------------------------------------------------------------------

int LGetTolvikWebPageURL(char* out, const char* page) {
    std::string url;
    // A leading '+' selects the main site and is dropped from the page name; other names go to the
    // secondary site.
    if (page[0] == '+')
        url = "https://" + LMakerHost("Web") + "/" + (page + 1) + ".html";
    else
        url = "https://" + LMakerHost("SecondaryWeb") + "/" + page + ".html";
    std::snprintf(out, 260, "%s", url.c_str());
    // This is the full length, even if the copy in `out` was cut to 259 characters. A result of
    // 260 or more therefore shows that the address did not fit.
    return static_cast<int>(url.size());
}

// Beta pages get the bare address; the others also carry the tracking parameters.
std::string LHelpGetOnlineHelpPageURL(const char* topic, bool beta) {
    // Over https, as every page of the maker's opens here: nothing the help page sends travels in the clear.
    std::string url = "https://" + LMakerHost("Help") + "/help/en/quelor/mac" + (beta ? "/beta" : "") + "/" + topic + ".html";
    if (beta) return url;
    std::vector<char> buf(8194);
    // The limit is lowered by the length of the address already built, so that the joined text
    // keeps to the same overall bound.
    LFixedLengthStringWriterTemplate<char> w(buf.data(), 8193 - url.size());
    LTrackingParametersAppendCommon(w);
    LTrackingParametersAppendUsage(w);
    int days = 0;
    LAppGetDaysSinceFirstInstalled(days);
    LTrackingParametersAppendLongTerm(w, days);
    w.Terminate();
    return url + buf.data();
}

namespace {
// An empty address or an unset hook makes this do nothing.
void OpenPage(const std::string& address) {
    if (!address.empty() && gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(address.c_str());
}
}  // namespace

// Prefers a page in the local help folder and falls back to the online address if the folder or
// the file is not there.
std::string LHelpGetHelpPageFilePath(const char* topic) {
    LFilePath folder = {};
    LFile::GetHelpFolder(folder);
    // A topic names a page, never a path out of the help folder.
    if (folder[0] && !std::strstr(topic, "..")) {
        const std::string path = std::string(folder) + "/" + topic + ".html";
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return "file://" + path;
    }
    return LHelpGetOnlineHelpPageURL(topic, false);
}

void LOpenHelpPage(const char* topic) {
    // The counter is raised before the address is built, so the help count in an online address
    // includes this opening.
    LUserSettingSetString("Software", "HelpOpens", std::to_string(SettingInt("Software", "HelpOpens") + 1).c_str());
    OpenPage(LHelpGetHelpPageFilePath(topic));
}

void LOpenTolvikWebPage(const char* page) {
    // LGetTolvikWebPageURL writes up to 260 bytes, so the buffer must not be made smaller.
    char url[260];
    LGetTolvikWebPageURL(url, page);
    OpenPage(url);
}

// The email key is added only when a mail account is known. The complete address is written into
// one buffer, so the writer's limit covers all of it, with the referral data last.
std::string LTolvikNewsletterPageURL() {
    char host[260] = {}, account[260] = {};
    std::string email;
    if (LEmailGetDefaultSettings(host, account) && account[0]) {
        // Encoded so that the account text cannot add keys of its own.
        LStringLongTemplate<char> enc;
        LStringLongTemplateWriter<char> w(enc);
        for (const char* p = account; *p; ++p) LURIEncodeToWriterDirect(w, *p);
        w.Terminate();
        email = std::string("&email=") + enc.c_str();
    }
    std::vector<char> buf(8194);
    LFixedLengthStringWriterTemplate<char> w(buf.data(), 8193);
    Put(w, "https://" + LMakerHost("Web") + "/software/newsletter.html?software=Quelor&appname=Quelor&version=10.00MAC" +
               email);
    LTrackingParametersAppendRefData(w);
    w.Terminate();
    return buf.data();
}

void LTolvikOpenNewsletterPage() { OpenPage(LTolvikNewsletterPageURL()); }

std::string LTolvikForumPageURL() { return "http://" + LMakerHost("Forum") + "/index.php?/forum/148-quelor/"; }

void LMakerCmHelpForum() { OpenPage(LTolvikForumPageURL()); }
