// Push notifications: reading, show rules, settings records and the weekly fetch.
#include <llib/net/lpushnotification.h>

#include <llib/core/lfile.h>
#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/net/lhttp.h>
#include <llib/net/lmakerservices.h>
#include <llib/net/lurlcoding.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace {

// Reads a list of notifications, one per line in the form of a URL query, and picks the first that
// may be shown now. LPushNotificationDataFileGet keeps a local copy of the list fresh,
// LPushNotificationsRead turns its text into objects through ReadLine, and
// LPushNotificationFirstToShow asks CanShow of them in turn. What the user did with a notification
// is kept in the settings under its id, written by ViewedSet and RemindLaterSet and read back by
// CanShow. LPushNotificationWebPage is a separate filter for addresses.
std::string Decode(const std::string& text) {
    LStringLongTemplate<char> out;
    LStringLongTemplateWriter<char> w(out);
    LURIDecodeToWriterDirect(w, text.c_str());
    w.Terminate();
    // The null test is needed because a std::string must not be built from a null pointer.
    return out.c_str() ? out.c_str() : "";
}

// 259 characters and a terminator fill the 260-character buffers used with the settings.
std::string Cut(const std::string& s) { return s.substr(0, 259); }

// The match is exact, including case, and an unknown word gives -1, which differs from the 0 of an
// empty value.
int KeyIndex(const std::string& value, const char* const* keys, int n) {
    for (int i = 0; i < n; ++i)
        if (value == keys[i]) return i;
    return -1;
}

// The position in these lists is the stored number: CanShow accepts 0 and 1 as os, and DataRead
// acts on 1 and 2 as action. New words belong at the end, and the counts passed in ReadLine must
// grow with them.
const char* const kOSKeys[] = {"", "mac", "win"};
const char* const kActionKeys[] = {"", "webpage", "install", "later"};

// The local time of a year-month-day text at the given time of day; -1 when it does not read.
std::int64_t DateAt(const std::string& date, int h, int m, int s) {
    int y = 0, mo = 0, d = 0;
    // Text after the third number is ignored, and mktime carries an out-of-range month or day over
    // instead of refusing it.
    if (std::sscanf(date.c_str(), "%d-%d-%d", &y, &mo, &d) != 3) return -1;
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&t));
}

std::string RecordPath(const std::string& id) { return "PushNotifications/" + id; }

// A missing record reads as 0, which CanShow takes as not viewed and not postponed.
long RecordGet(const std::string& id, const char* field) {
    char value[260] = {};
    LUserSettingGetString(RecordPath(id).c_str(), field, "0", value);
    return std::atol(value);
}

void RecordSet(const std::string& id, const char* field, const char* other, std::int64_t now) {
    LUserSettingSetString(RecordPath(id).c_str(), field, std::to_string(static_cast<int>(now)).c_str());
    // Deleting the other field leaves a record in one state only, either viewed or postponed.
    LUserSettingDeleteItem(RecordPath(id).c_str(), other);
}

// Versions are major times 100 plus minor. For 1405 against 1406 the majors are equal and 5 is
// less than 6, so the answer is false; against 1306 the major alone decides.
bool VersionAtLeast(int os, int limit) {
    return os / 100 > limit / 100 || (os / 100 == limit / 100 && os % 100 >= limit % 100);
}
bool VersionAtMost(int os, int limit) {
    return os / 100 < limit / 100 || (os / 100 == limit / 100 && os % 100 <= limit % 100);
}

}  // namespace

// Splits before decoding, so an escaped & or = inside a value does not break the pair apart.
// "a=1&b&a=2" gives a as "1" and b as empty text.
std::map<std::string, std::string> LLoadHTTPString(const std::string& line) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at <= line.size()) {
        std::size_t amp = line.find('&', at);
        if (amp == std::string::npos) amp = line.size();
        const std::string pair = line.substr(at, amp - at);
        at = amp + 1;
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        const std::string key = Decode(pair.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
        // emplace does not overwrite, so the first of several equal keys wins.
        out.emplace(key, value);
    }
    return out;
}

// Needs action to be set first, as it decides how the text is read: kept whole for a web page, or
// split as a nested query for an install. ReadLine has already decoded the text once, so
// separators within the nested query have to be escaped in the line.
bool LPushNotificationData::Button::DataRead(const std::string& text) {
    if (action < 0 || action > 3) return false;
    if (action == 1) data = text;
    if (action == 2) {
        const auto map = LLoadHTTPString(text);
        auto get = [&](const char* k) { auto it = map.find(k); return it == map.end() ? std::string() : Cut(it->second); };
        comp = get("comp");
        key = get("key");
        const std::string s = get("swift");
        swift = s == "1" || s == "true" || s == "yes";
    }
    return true;
}

// Returns false only for an empty line. A line with an unknown key still reads, and supported
// turns false only if the line's own vital list names that key.
bool LPushNotificationData::ReadLine(const std::string& line, bool& supported) {
    *this = LPushNotificationData();
    supported = true;
    if (line.empty()) return false;
    const auto map = LLoadHTTPString(line);
    std::vector<std::string> unknown;
    std::string vital, data1, data2;
    for (const auto& entry : map) {
        const std::string& k = entry.first;
        const std::string& v = entry.second;
        // Text that does not start with a number gives 0, which for the lower limits means no
        // limit.
        auto num = [&] { return static_cast<int>(std::strtol(v.c_str(), nullptr, 10)); };
        if (k == "id") id = Cut(v);
        else if (k == "os") os = KeyIndex(v, kOSKeys, 3);
        else if (k == "osmin") osmin = num();
        else if (k == "osmax") osmax = num();
        else if (k == "appmin") appmin = num();
        else if (k == "appmax") appmax = num();
        else if (k == "svnmin") svnmin = num();
        else if (k == "svnmax") svnmax = num();
        else if (k == "datemin") datemin = Cut(v);
        else if (k == "datemax") datemax = Cut(v);
        else if (k == "vital") vital = v;
        else if (k == "body") body = Cut(v);
        else if (k == "btn1act") button1.action = KeyIndex(v, kActionKeys, 4);
        else if (k == "btn2act") button2.action = KeyIndex(v, kActionKeys, 4);
        else if (k == "btn1label") button1.label = Cut(v);
        else if (k == "btn2label") button2.label = Cut(v);
        else if (k == "btn1data") data1 = v;
        else if (k == "btn2data") data2 = v;
        else unknown.push_back(k);
    }
    // The button data waits until the loop is over, so it does not depend on the order in which
    // the map yields action and data.
    button1.DataRead(data1);
    button2.DataRead(data2);
    if (!unknown.empty()) {
        std::size_t at = 0;
        while (at <= vital.size()) {
            std::size_t comma = vital.find(',', at);
            if (comma == std::string::npos) comma = vital.size();
            const std::string name = Cut(vital.substr(at, comma - at));
            at = comma + 1;
            if (name.empty()) break;
            // With "sound=1&vital=sound" the unknown key sound makes the line unsupported; without
            // the vital part it would be ignored.
            for (const std::string& u : unknown)
                if (u == name) supported = false;
        }
    }
    return true;
}

bool LPushNotificationData::CanShow(std::int64_t now, int osVersion) const {
    if (RecordGet(id, "Viewed") != 0) return false;
    const long later = RecordGet(id, "RemindLater");
    // 43200 seconds are 12 hours, the time a postponed notification stays hidden.
    if (later > 0 && later + 43200 > now) return false;
    if (os != 0 && os != 1) return false;
    if (osmin > 0 && !VersionAtLeast(osVersion, osmin)) return false;
    // 0x7FFFFFFF marks an upper limit as not given, here and in the two tests for appmax and
    // svnmax.
    if (osmax != 0x7FFFFFFF && !VersionAtMost(osVersion, osmax)) return false;
    if (appmin > 0 && kLPushAppVersion < appmin) return false;
    if (appmax != 0x7FFFFFFF && kLPushAppVersion > appmax) return false;
    if (svnmin > 0 && kLPushBuild < svnmin) return false;
    if (svnmax != 0x7FFFFFFF && kLPushBuild > svnmax) return false;
    if (!datemin.empty() && now < DateAt(datemin, 0, 0, 0)) return false;
    // The last day counts in full, in local time. DateAt gives -1 for text it cannot read, which
    // hides the notification here but sets no limit in the datemin test.
    if (!datemax.empty() && now > DateAt(datemax, 23, 59, 59)) return false;
    return true;
}

// Checks that each range is in order, that os is a known word, and that a second button does not
// come without a first.
bool LPushNotificationData::WellFormed() const {
    return !id.empty() && os >= 0 && os <= 2 && osmin <= osmax && appmin <= appmax && svnmin <= svnmax &&
           !body.empty() && !(button1.action == 0 && button2.action != 0);
}

void LPushNotificationData::ViewedSet(std::int64_t now) const { RecordSet(id, "Viewed", "RemindLater", now); }
void LPushNotificationData::RemindLaterSet(std::int64_t now) const { RecordSet(id, "RemindLater", "Viewed", now); }

std::vector<LPushNotificationData> LPushNotificationsRead(const std::string& text) {
    std::vector<LPushNotificationData> list;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // With the carriage return gone, a blank line from a Windows-style file is empty too and
        // ends the list like any other.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        LPushNotificationData n;
        bool supported = true;
        // An empty line ends the list, so whatever follows it is not read; an unsupported
        // notification is merely skipped.
        if (!n.ReadLine(line, supported)) break;
        if (supported) list.push_back(std::move(n));
    }
    return list;
}

// The order in the file is the priority. The result points into list, so it holds only as long as
// the list is neither changed nor destroyed.
const LPushNotificationData* LPushNotificationFirstToShow(const std::vector<LPushNotificationData>& list,
                                                          std::int64_t now, int osVersion) {
    for (const auto& n : list)
        if (n.CanShow(now, osVersion)) return &n;
    return nullptr;
}

bool LPushNotificationDataFileGet(LProcessInterface& pi, std::string& path, std::int64_t now) {
    LFilePath folder = {};
    LFile::GetUserDataFolderApp(folder);
    path = std::string(folder) + "/notifications-en.txt";
    char polledText[64] = {};
    LUserSettingGetString("PushNotifications", "Polled", "0", polledText);
    const long long polled = std::atoll(polledText);
    // 604800 seconds are seven days. Within them, the answer is simply whether an earlier copy
    // exists.
    if (polled > 0 && polled + 604800 >= now) return access(path.c_str(), F_OK) == 0;
    LFilePath temp = {};
    if (!LFile::GetTempFolder(temp)) return false;
    std::string pattern = std::string(temp) + "/0XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    // mkstemp has created the file and put its name into pattern; the download goes by name, so
    // the descriptor is not needed.
    close(fd);
    // Fetched without the user asking: over TLS, and never more than a notification list can be.
    const std::string address = "https://" + LMakerHost("Component") + "/components/notifications/quelor.txt";
    const LProcessResult r =
        ProcessHTTPSDownloadFile(pi, address.c_str(), pattern.c_str(), false, kLPushNotificationFileMax);
    // A stopped fetch returns before Polled is written, so the next call tries again, while a
    // failed one waits a week.
    if (r == LProcessResultStopped) {
        unlink(pattern.c_str());
        return false;
    }
    LUserSettingSetString("PushNotifications", "Polled", std::to_string(now).c_str());
    if (r != LProcessResultDone) {
        const std::string why = LHTTPLastError();
        LOGF("Push notifications: %s was not fetched: %s", address.c_str(), why.empty() ? "no connection" : why.c_str());
    }
    // rename puts the finished file in place of the older list, so a failed download leaves that
    // list as it was for later calls.
    if (r != LProcessResultDone || rename(pattern.c_str(), path.c_str()) != 0) {
        unlink(pattern.c_str());
        return false;
    }
    return true;
}

// Returns the address unchanged if its host is accepted and empty text otherwise. The scheme must
// be lower-case https.
std::string LPushNotificationWebPage(const std::string& address) {
    const std::string scheme = "https://";
    if (address.compare(0, scheme.size(), scheme) != 0) return "";
    std::size_t end = address.find_first_of("/?#", scheme.size());
    std::string host = address.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size());
    // Text before an @ is user information and the real host comes after it, so such an address is
    // refused.
    if (host.find('@') != std::string::npos || host.empty()) return "";
    for (const char* kind : {"Web", "SecondaryWeb", "Help", "Forum"})
        if (host == LMakerHost(kind)) return address;
    for (const char* domain : {".tolviksoftware.com", ".tolviksoftware.net"}) {
        const std::size_t n = std::strlen(domain);
        // The domain's leading dot and the size test require a name in front of it, so a host that
        // merely ends in the same letters does not match. A port stays part of the host text and
        // prevents a match here.
        if (host.size() > n && host.compare(host.size() - n, n, domain) == 0) return address;
    }
    return "";
}
