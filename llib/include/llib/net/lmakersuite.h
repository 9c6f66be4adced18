// The product suite's catalogue: the maker's programs and the tasks they serve, grouped in tabs;
// what a tab's panes list and in which order (programs not installed first, then by popularity,
// then by title); the counted clicks and the programs' web pages. The window draws what this gives.
#pragma once

#include <string>
#include <vector>

struct LSuiteProduct {
    const char* buildKey;
    const char* title;
    const char* installerName;
    const char* webFolder;  // a leading '+' means the maker's web host, else its secondary web host
    int popularity;         // 0 = none
    const char* description;
};
struct LSuiteTopic {
    const char* tab;
    const char* buildKey;
    const char* task;
    const char* unused;
};
extern const LSuiteProduct kLSuiteProducts[34];
extern const LSuiteTopic kLSuiteTopics[62];
extern const char* const kLSuiteDefaultTab;

// One program of a pane with the tasks it does there.
struct LSuiteEntry {
    const LSuiteProduct* product = nullptr;
    bool installed = false;
    std::vector<const LSuiteTopic*> tasks;
};

// The tab names in order of first appearance.
std::vector<std::string> LSuiteTabs();
// Inserts `entry` at its place: not installed before installed; then by popularity (a product
// without popularity after those with one, then by title without case); equal keys keep their order.
void LSuiteAddOrdered(std::vector<LSuiteEntry>& list, LSuiteEntry entry);
// Adds one task to a pane; this program's own row only when `includeOwn`.
void LSuiteAddTopic(std::vector<LSuiteEntry>& pane, const LSuiteTopic& topic, bool includeOwn);
// The products pane of a tab (case-insensitive) and up to three featured tasks drawn from it.
std::vector<LSuiteEntry> LSuiteProductsPane(const std::string& tab, bool includeOwn);
std::vector<LSuiteEntry> LSuiteFeaturedPane(const std::string& tab, bool includeOwn);
// The program's page: https, "/<folder>/index.html?ref=tolviksuite".
std::string LSuiteProgramWebPage(const LSuiteProduct& product);
// Counts a click: "SuiteUsage/ar" (installed) or "SuiteUsage/ai", and the click's record.
void LSuiteUsageAppLinkClickCountIncrement(const char* buildKey, const char* tab, const char* task, bool installed);
