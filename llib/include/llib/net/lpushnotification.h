// The maker's push notifications: the notification file (one URL-encoded key=value list per line)
// fetched at most weekly from the component host, the show rules (operating system, program
// version, build, dates, dismissed or reminded later) and the per-notification settings records.
// A button's web page opens only when it is an https address on one of the maker's hosts.
#pragma once

#include <llib/core/lprocess.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A URL-encoded key=value list joined by '&' ('+' a blank, %XY a byte); a repeated key keeps its
// first value.
std::map<std::string, std::string> LLoadHTTPString(const std::string& line);

struct LPushNotificationData {
    struct Button {
        int action = 0;  // 0 none, 1 "webpage", 2 "install", 3 "later", -1 not recognised
        std::string label;
        std::string data;
        std::string comp;
        std::string key;
        bool swift = false;
        bool DataRead(const std::string& text);
    };
    std::string id;
    int os = 0;  // 0 any, 1 "mac", 2 "win", -1 not recognised
    int osmin = 0, osmax = 0x7FFFFFFF;
    int appmin = 0, appmax = 0x7FFFFFFF;
    int svnmin = 0, svnmax = 0x7FFFFFFF;
    std::string datemin, datemax;
    std::string body;
    Button button1, button2;

    // Reads one line: false for an empty line; `supported` false when a key named in "vital" is
    // not one this program knows.
    bool ReadLine(const std::string& line, bool& supported);
    // Whether it may show now, on OS version `os` (major x 100 + minor).
    bool CanShow(std::int64_t now, int osVersion) const;
    // Complete enough for a button to act.
    bool WellFormed() const;
    void ViewedSet(std::int64_t now) const;
    void RemindLaterSet(std::int64_t now) const;
};

// Every notification of a file's text, in order, up to the first empty line; unsupported ones dropped.
std::vector<LPushNotificationData> LPushNotificationsRead(const std::string& text);
// The first one that may show, or null.
const LPushNotificationData* LPushNotificationFirstToShow(const std::vector<LPushNotificationData>& list,
                                                          std::int64_t now, int osVersion);
// The program's version and build compared with a notification's limits.
constexpr int kLPushAppVersion = 1000;
constexpr int kLPushBuild = 842016;

// The largest notification file fetched or read.
constexpr unsigned long long kLPushNotificationFileMax = 1u << 20;

// The local copy ("notifications-en.txt" in the user data folder), fetched over https when the last
// poll is more than a week old, at most kLPushNotificationFileMax bytes. A failed fetch still counts
// as a poll and leaves a log line with its reason; a stopped one does not count.
bool LPushNotificationDataFileGet(LProcessInterface& pi, std::string& path, std::int64_t now);

// A button's web page when it may be opened: https on one of the maker's hosts (the web hosts, the
// help and forum hosts, or a subdomain of the maker's domain); else empty.
std::string LPushNotificationWebPage(const std::string& address);
