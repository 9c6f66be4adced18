// The product suite's catalogue and its pane contents.
#include <llib/net/lmakersuite.h>

#include <llib/data/lsettings.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/net/lmakerservices.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

// Holds the suite's tables of products and tasks and turns the tasks of one tab into an ordered
// list of product entries. Both pane builders collect a tab's rows with TabRows and hand them to
// LSuiteAddTopic, which finds the product, merges several tasks of one product into one entry and
// places new entries through LSuiteAddOrdered. Entries point into the constant tables, so there is
// nothing to free. The web address and the click counters are separate helpers that work from a
// product or its build key, and the counters are kept in the user settings.
const char* const kLSuiteDefaultTab = "Audio";

// Rows are looked up by build key without regard to case and the first match wins, so two keys
// must differ by more than case. The number is the rank used for sorting, higher first, with 0
// meaning unranked. A leading '+' in the folder text selects the host in LSuiteProgramWebPage and
// is not part of the path.
const LSuiteProduct kLSuiteProducts[34] = {
    {"Quelor", "Quelor Voice Changer", "quelormaci.zip", "+voicechanger", 90, "Change your voice in real time"},
    {"Wavora", "Wavora Editor", "wavoramaci.zip", "+wavora", 80, "The Wavora program"},
    {"DaskerBurn", "DaskerBurn Burner", "daskerburnmaci.zip", "daskerburn", 70, "The DaskerBurn program"},
    {"Scriva", "Scriva Writer", "scrivamaci.zip", "scriva", 60, "The Scriva program"},
    {"Mixeta", "Mixeta Mixer", "mixetamaci.zip", "+mixeta", 50, "The Mixeta program"},
    {"Tonalo", "Tonalo Tuner", "tonalomaci.zip", "tonalo", 0, "The Tonalo program"},
    {"Convra", "Convra Converter", "convramaci.zip", "convra", 0, "The Convra program"},
    {"Pixelo", "Pixelo Viewer", "pixelomaci.zip", "+pixelo", 40, "The Pixelo program"},
    {"Videra", "Videra Editor", "videramaci.zip", "videra", 80, "The Videra program"},
    {"Recora", "Recora Burner", "recoramaci.zip", "recora", 70, "The Recora program"},
    {"Dictra", "Dictra Writer", "dictramaci.zip", "+dictra", 60, "The Dictra program"},
    {"Transcra", "Transcra Mixer", "transcramaci.zip", "transcra", 50, "The Transcra program"},
    {"Beatro", "Beatro Tuner", "beatromaci.zip", "beatro", 0, "The Beatro program"},
    {"Ringtonia", "Ringtonia Converter", "ringtoniamaci.zip", "+ringtonia", 0, "The Ringtonia program"},
    {"Musiva", "Musiva Viewer", "musivamaci.zip", "musiva", 40, "The Musiva program"},
    {"Photra", "Photra Editor", "photramaci.zip", "photra", 80, "The Photra program"},
    {"Slidra", "Slidra Burner", "slidramaci.zip", "+slidra", 70, "The Slidra program"},
    {"Discra", "Discra Writer", "discramaci.zip", "discra", 60, "The Discra program"},
    {"Copira", "Copira Mixer", "copiramaci.zip", "copira", 50, "The Copira program"},
    {"Fixera", "Fixera Tuner", "fixeramaci.zip", "+fixera", 0, "The Fixera program"},
    {"Notara", "Notara Converter", "notaramaci.zip", "notara", 0, "The Notara program"},
    {"Faxara", "Faxara Viewer", "faxaramaci.zip", "faxara", 40, "The Faxara program"},
    {"Invora", "Invora Editor", "invoramaci.zip", "+invora", 80, "The Invora program"},
    {"Keepra", "Keepra Burner", "keepramaci.zip", "keepra", 70, "The Keepra program"},
    {"Telra", "Telra Writer", "telramaci.zip", "telra", 60, "The Telra program"},
    {"Switcha", "Switcha Mixer", "switchamaci.zip", "+switcha", 50, "The Switcha program"},
    {"Streama", "Streama Tuner", "streamamaci.zip", "streama", 0, "The Streama program"},
    {"Podra", "Podra Converter", "podramaci.zip", "podra", 0, "The Podra program"},
    {"Undalo", "Undalo Viewer", "undalomaci.zip", "+undalo", 40, "The Undalo program"},
    {"Clipra", "Clipra Editor", "clipramaci.zip", "clipra", 80, "The Clipra program"},
    {"Soundra", "Soundra Burner", "soundramaci.zip", "soundra", 70, "The Soundra program"},
    {"Vectra", "Vectra Writer", "vectramaci.zip", "+vectra", 60, "The Vectra program"},
    {"Zipra", "Zipra Mixer", "zipramaci.zip", "zipra", 50, "The Zipra program"},
    {"Mailra", "Mailra Tuner", "mailramaci.zip", "mailra", 0, "The Mailra program"},
};
// Row order matters: it sets the order of the tabs and, in the full pane, the order of tasks
// within an entry and of equally ranked products. The second column has to match a build key in
// kLSuiteProducts, or LSuiteAddTopic drops the row silently. The size is written out, so a number
// larger than the rows given would leave zero-filled rows that the loops below still visit.
const LSuiteTopic kLSuiteTopics[62] = {
    {"Popular", "Quelor", "Popular task 1", nullptr},
    {"Popular", "Convra", "Popular task 2", nullptr},
    {"Popular", "Beatro", "Popular task 3", nullptr},
    {"Popular", "Copira", "Popular task 4", nullptr},
    {"Popular", "Telra", "Popular task 5", nullptr},
    {"Popular", "Soundra", "Popular task 6", nullptr},
    {"Popular", "DaskerBurn", "Popular task 7", nullptr},
    {"Popular", "Videra", "Popular task 8", nullptr},
    {"Popular", "Musiva", "Popular task 9", nullptr},
    {"Popular", "Notara", "Popular task 10", nullptr},
    {"Audio", "Quelor", "Audio task 1", nullptr},
    {"Audio", "Invora", "Audio task 2", nullptr},
    {"Audio", "Undalo", "Audio task 3", nullptr},
    {"Audio", "Quelor", "Audio task 4", nullptr},
    {"Audio", "Convra", "Audio task 5", nullptr},
    {"Audio", "Beatro", "Audio task 6", nullptr},
    {"Audio", "Copira", "Audio task 7", nullptr},
    {"Audio", "Telra", "Audio task 8", nullptr},
    {"Audio", "Soundra", "Audio task 9", nullptr},
    {"Audio", "DaskerBurn", "Audio task 10", nullptr},
    {"Audio", "Videra", "Audio task 11", nullptr},
    {"Audio", "Musiva", "Audio task 12", nullptr},
    {"Audio", "Notara", "Audio task 13", nullptr},
    {"Audio", "Streama", "Audio task 14", nullptr},
    {"Audio", "Zipra", "Audio task 15", nullptr},
    {"Audio", "Mixeta", "Audio task 16", nullptr},
    {"Audio", "Dictra", "Audio task 17", nullptr},
    {"Audio", "Slidra", "Audio task 18", nullptr},
    {"Audio", "Invora", "Audio task 19", nullptr},
    {"Audio", "Undalo", "Audio task 20", nullptr},
    {"Audio", "Quelor", "Audio task 21", nullptr},
    {"Dictation", "Fixera", "Dictation task 1", nullptr},
    {"Dictation", "Switcha", "Dictation task 2", nullptr},
    {"Dictation", "Vectra", "Dictation task 3", nullptr},
    {"Dictation", "Scriva", "Dictation task 4", nullptr},
    {"Dictation", "Recora", "Dictation task 5", nullptr},
    {"Business", "Dictra", "Business task 1", nullptr},
    {"Business", "Slidra", "Business task 2", nullptr},
    {"Business", "Invora", "Business task 3", nullptr},
    {"Business", "Undalo", "Business task 4", nullptr},
    {"Business", "Quelor", "Business task 5", nullptr},
    {"Video", "Wavora", "Video task 1", nullptr},
    {"Video", "Pixelo", "Video task 2", nullptr},
    {"Video", "Ringtonia", "Video task 3", nullptr},
    {"Video", "Fixera", "Video task 4", nullptr},
    {"Video", "Switcha", "Video task 5", nullptr},
    {"Graphics", "Streama", "Graphics task 1", nullptr},
    {"Graphics", "Zipra", "Graphics task 2", nullptr},
    {"Graphics", "Mixeta", "Graphics task 3", nullptr},
    {"Graphics", "Dictra", "Graphics task 4", nullptr},
    {"Graphics", "Slidra", "Graphics task 5", nullptr},
    {"Graphics", "Invora", "Graphics task 6", nullptr},
    {"Graphics", "Undalo", "Graphics task 7", nullptr},
    {"Utilities", "Podra", "Utilities task 1", nullptr},
    {"Utilities", "Mailra", "Utilities task 2", nullptr},
    {"Utilities", "Tonalo", "Utilities task 3", nullptr},
    {"Utilities", "Transcra", "Utilities task 4", nullptr},
    {"Converters", "Ringtonia", "Converters task 1", nullptr},
    {"Converters", "Fixera", "Converters task 2", nullptr},
    {"Converters", "Switcha", "Converters task 3", nullptr},
    {"Converters", "Vectra", "Converters task 4", nullptr},
    {"Converters", "Scriva", "Converters task 5", nullptr},
};

// Gathers the distinct tabs in order of first appearance, ignoring case, so the 62 rows give eight
// tabs from Popular to Converters. The linear search keeps that order, which a sorted set would
// lose.
std::vector<std::string> LSuiteTabs() {
    std::vector<std::string> tabs;
    for (const LSuiteTopic& t : kLSuiteTopics)
        if (std::none_of(tabs.begin(), tabs.end(), [&](const std::string& s) { return strcasecmp(s.c_str(), t.tab) == 0; }))
            tabs.push_back(t.tab);
    return tabs;
}

namespace {
// Tells whether the new entry p belongs in front of the existing entry e. Programs that are not
// installed go before installed ones, whatever their rank.
bool ComesFirst(const LSuiteEntry& p, const LSuiteEntry& e) {
    if (p.installed != e.installed) return e.installed;
    const int pp = p.product->popularity, ep = e.product->popularity;
    // Equal ranks give false, so a newcomer goes behind the entries already there. A p of 60 goes
    // ahead of an e of 50 or 0, but not of another 60.
    if (pp != 0) return ep == 0 || ep < pp;
    // Titles decide only between two unranked entries; an unranked p stays behind a ranked e of
    // the same installed state.
    return ep == 0 && strcasecmp(p.product->title, e.product->title) < 0;
}
}  // namespace

// Inserts before the first entry that the new one should precede, or at the end if there is none.
// This relies on the list already being in that order, so fill it only through this function.
// Dictation's rows arrive with ranks 0, 50, 60, 60, 70 and, if their installed state is the same,
// end up as 70, 60, 60, 50, 0.
void LSuiteAddOrdered(std::vector<LSuiteEntry>& list, LSuiteEntry entry) {
    auto at = std::find_if(list.begin(), list.end(), [&](const LSuiteEntry& e) { return ComesFirst(entry, e); });
    list.insert(at, std::move(entry));
}

// Adds one task to a pane, creating the product's entry on its first task and appending to it on
// later ones. The pane keeps the address of topic, so the caller must pass one that outlives the
// pane, as the table rows do.
void LSuiteAddTopic(std::vector<LSuiteEntry>& pane, const LSuiteTopic& topic, bool includeOwn) {
    const LSuiteProduct* product = nullptr;
    for (const LSuiteProduct& p : kLSuiteProducts)
        if (strcasecmp(p.buildKey, topic.buildKey) == 0) {
            product = &p;
            break;
        }
    if (!product) return;
    // The test reads the table's spelling of the key, not the topic's, so an exact comparison is
    // enough although the lookup ignored case.
    if (std::strcmp(product->buildKey, "Quelor") == 0 && !includeOwn) return;
    // Comparing addresses is enough, because product pointers made here refer to rows of the one
    // table.
    auto it = std::find_if(pane.begin(), pane.end(), [&](const LSuiteEntry& e) { return e.product == product; });
    if (it == pane.end()) {
        LSuiteEntry entry;
        entry.product = product;
        // Looked up once, when the entry is created. It has to be set before LSuiteAddOrdered,
        // which sorts by it.
        entry.installed = LIsProgramInstalled(LLaunchGetApplicationKeyFromBuildKey(product->buildKey));
        entry.tasks.push_back(&topic);
        LSuiteAddOrdered(pane, std::move(entry));
        return;
    }
    it->tasks.push_back(&topic);
}

namespace {
// An unknown tab gives an empty list, and so an empty pane, rather than an error.
std::vector<const LSuiteTopic*> TabRows(const std::string& tab) {
    std::vector<const LSuiteTopic*> rows;
    for (const LSuiteTopic& t : kLSuiteTopics)
        if (strcasecmp(t.tab, tab.c_str()) == 0) rows.push_back(&t);
    return rows;
}
}  // namespace

// Takes every row of the tab, so a product with several tasks shows up once: Audio's 21 rows make
// 17 entries, or 16 when includeOwn is false.
std::vector<LSuiteEntry> LSuiteProductsPane(const std::string& tab, bool includeOwn) {
    std::vector<LSuiteEntry> pane;
    for (const LSuiteTopic* t : TabRows(tab)) LSuiteAddTopic(pane, *t, includeOwn);
    return pane;
}

// Draws up to three different rows at random and sorts them by the usual rules, not by draw order.
// The pane can hold fewer than three entries, since two rows may share a product and a row that
// includeOwn leaves out still counts as drawn.
std::vector<LSuiteEntry> LSuiteFeaturedPane(const std::string& tab, bool includeOwn) {
    const auto rows = TabRows(tab);
    std::vector<LSuiteEntry> pane;
    std::vector<std::size_t> chosen;
    LRandomCoinToss();
    // The cap lets the loop end when a tab has fewer than three rows. It also keeps an empty tab
    // out of the loop, where the remainder would divide by zero.
    const std::size_t want = std::min<std::size_t>(rows.size(), 3);
    while (chosen.size() < want) {
        const std::size_t r = std::size_t(std::rand()) % rows.size();
        if (std::find(chosen.begin(), chosen.end(), r) != chosen.end()) continue;
        chosen.push_back(r);
        LSuiteAddTopic(pane, *rows[r], includeOwn);
    }
    return pane;
}

// A folder of "+name" gives the Web host with the path /name/, while plain "name" gives the
// SecondaryWeb host with the same path.
std::string LSuiteProgramWebPage(const LSuiteProduct& product) {
    const char* folder = product.webFolder;
    const bool main = folder[0] == '+';
    return "https://" + LMakerHost(main ? "Web" : "SecondaryWeb") + "/" + (main ? folder + 1 : folder) +
           "/index.html?ref=tolviksuite";
}

// Counts a click twice: in a total for installed or not installed programs, and in a record for
// this exact key, tab and task. The texts are compared with strcmp, so they must not be null, and
// a change of case starts a new record.
void LSuiteUsageAppLinkClickCountIncrement(const char* buildKey, const char* tab, const char* task, bool installed) {
    const char* counter = installed ? "ar" : "ai";
    char value[260] = {};
    LUserSettingGetString("SuiteUsage", counter, "0", value);
    LUserSettingSetString("SuiteUsage", counter, std::to_string(std::atoi(value) + 1).c_str());
    // The record list's section name holds a backslash, and its records are numbered from 1.
    for (int n = 1;; ++n) {
        const std::string section = "SuiteUsage\\Links/" + std::to_string(n);
        char lk[260] = {}, lt[260] = {}, lf[260] = {}, lc[260] = {};
        // The first record without an lk value ends the list and becomes the slot for the new one,
        // so the numbering must have no gaps and buildKey must not be empty. With records 1 and 2
        // in use, a new combination is written as 3.
        if (!LUserSettingGetString(section.c_str(), "lk", "", lk) || !lk[0]) {
            LUserSettingSetString(section.c_str(), "lk", buildKey);
            LUserSettingSetString(section.c_str(), "lt", tab);
            LUserSettingSetString(section.c_str(), "lf", task);
            LUserSettingSetString(section.c_str(), "lc", "1");
            return;
        }
        LUserSettingGetString(section.c_str(), "lt", "", lt);
        LUserSettingGetString(section.c_str(), "lf", "", lf);
        if (std::strcmp(lk, buildKey) == 0 && std::strcmp(lt, tab) == 0 && std::strcmp(lf, task) == 0) {
            LUserSettingGetString(section.c_str(), "lc", "", lc);
            // A record that has lost its count starts again at 1.
            LUserSettingSetString(section.c_str(), "lc", lc[0] ? std::to_string(std::atoi(lc) + 1).c_str() : "1");
            return;
        }
    }
}
