// ctest-labels: doc acceptance
// Every HTML page that the packages scripts/deps installs (and the packages they depend on) put
// under /usr/share/doc is read as the text-to-speech loader reads it and its word sequence compared
// with lynx's page dump, which gives a table's cells one after another as the reader does. Words
// are runs of letters and digits, so punctuation and lynx's drawing of rules and bullets take no
// part; a page passes when the longest sequence of words the two texts share in order holds at
// least kMinWordRatio of the words of the longer one. Words run together or out of order, markup
// read aloud, entities left as written or a wrongly decoded page all lower it.
#include <llib/doc/ldocloaders.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "htmltests.h"

using namespace htmltest;

namespace {

constexpr double kMinWordRatio = 0.98;
// Enough to read every page on the machines this runs on (a few hundred) in well under a minute;
// beyond it an even sample of the sorted list is read.
constexpr size_t kMaxPages = 600;

// The packages scripts/deps installs, read from its PACKAGES list.
std::set<std::string> DepsPackages()
{
    std::ifstream in(std::string(QUELOR_SOURCE_DIR) + "/scripts/deps");
    std::set<std::string> out;
    std::string line;
    bool inList = false;
    while (std::getline(in, line)) {
        if (!inList) {
            inList = line.rfind("PACKAGES=(", 0) == 0;
            continue;
        }
        if (line.rfind(")", 0) == 0)
            break;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string w;
        while (words >> w)
            out.insert(w);
    }
    return out;
}

// The installed packages those depend on, all the way down (dpkg's Depends and Pre-Depends).
std::set<std::string> WithDependencies(const std::set<std::string>& roots)
{
    qtest::RunResult r = qtest::Run({"dpkg-query", "-W", "-f", "${Package}\t${Depends}, ${Pre-Depends}\n"});
    std::map<std::string, std::vector<std::string>> depends;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string pkg = line.substr(0, tab);
        std::string rest = line.substr(tab + 1);
        std::vector<std::string>& list = depends[pkg];
        // "a (>= 1), b | c, d:any": every alternative counts (whichever is installed is kept below).
        std::string name;
        bool skipping = false;
        for (char c : rest + ",") {
            if (c == '(' || c == ':' || c == '[')
                skipping = true;
            if (c == ',' || c == '|') {
                if (!name.empty())
                    list.push_back(name);
                name.clear();
                skipping = false;
            } else if (c == ')' || c == ']') {
                // stay skipping until the separator
            } else if (!skipping && c != ' ') {
                name.push_back(c);
            }
        }
    }
    std::set<std::string> seen;
    std::vector<std::string> todo(roots.begin(), roots.end());
    while (!todo.empty()) {
        std::string p = todo.back();
        todo.pop_back();
        if (!depends.count(p) || !seen.insert(p).second)
            continue;
        for (const std::string& d : depends[p])
            todo.push_back(d);
    }
    return seen;
}

std::vector<std::string> CorpusPages()
{
    std::set<std::string> packages = WithDependencies(DepsPackages());
    std::vector<std::string> pages;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const std::string& p : packages) {
        fs::path dir = fs::path("/usr/share/doc") / p;
        if (!fs::is_directory(dir, ec) || fs::is_symlink(dir, ec))
            continue;
        for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (ec)
                break;
            const std::string ext = it->path().extension().string();
            if ((ext == ".html" || ext == ".htm") && it->is_regular_file(ec) && !it->is_symlink(ec))
                pages.push_back(it->path().string());
        }
    }
    std::sort(pages.begin(), pages.end());
    if (pages.size() > kMaxPages) {
        std::vector<std::string> sample;
        for (size_t i = 0; i < kMaxPages; ++i)
            sample.push_back(pages[i * pages.size() / kMaxPages]);
        pages.swap(sample);
    }
    return pages;
}

// Decodes one UTF-8 character at p (a bad byte is taken as itself).
uint32_t NextChar(const std::string& s, size_t& i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (c >= 0x80 && c < 0xC0)
        n = 0;
    uint32_t u = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    ++i;
    for (int k = 0; k < n && i < s.size(); ++k, ++i)
        u = (u << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return u;
}

bool IsWordChar(uint32_t u)
{
    if (u < 0x80)
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    // Latin-1 signs, general punctuation, arrows, mathematical operators, box drawing, geometric
    // shapes and dingbats are no letters; everything else above ASCII counts as one.
    if (u <= 0xBF || u == 0xD7 || u == 0xF7)
        return false;
    if ((u >= 0x2000 && u <= 0x2BFF) || (u >= 0x3000 && u <= 0x3003) || u == 0xFFFD || u == 0xFEFF)
        return false;
    return true;
}

// Chinese, Japanese and Korean text has no blanks between words, and a dump joins its lines without
// one: each of these characters is a word of its own.
bool IsIdeographic(uint32_t u) { return u >= 0x2E80 && u <= 0xD7FF; }

// A list item's mark at the start of a line: a number, letter or roman numeral and a full stop
// ("12. ", "b. ", "iv. "), or one of lynx's bullets ("* ", "+ ", "o ", "# ", "@ ", "- ").
size_t ItemMarkLength(const std::string& line, size_t p)
{
    if (p + 1 < line.size() && std::strchr("*+o#@-", line[p]) && line[p + 1] == ' ')
        return 2;
    size_t d = p;
    while (d < line.size() && std::isalnum(static_cast<unsigned char>(line[d])))
        ++d;
    if (d == p || d + 1 >= line.size() || line[d] != '.' || line[d + 1] != ' ')
        return 0;
    const std::string mark = line.substr(p, d - p);
    const bool number = mark.find_first_not_of("0123456789") == std::string::npos;
    const bool roman = mark.find_first_not_of("ivxlcdm") == std::string::npos ||
                       mark.find_first_not_of("IVXLCDM") == std::string::npos;
    return number || roman || mark.size() == 1 ? d + 2 - p : 0;
}

// Words of a text, after the marks of list items are removed from the start of every line (lynx
// and the reader both give the numbers, but lynx counts on where a page nests its lists wrongly, and
// only lynx draws bullets), of both texts alike.
std::vector<std::string> WordsOf(const std::string& raw)
{
    std::string text;
    std::istringstream lines(raw);
    std::string line;
    while (std::getline(lines, line)) {
        size_t p = line.find_first_not_of(' ');
        while (p != std::string::npos) {
            size_t n = ItemMarkLength(line, p);
            if (!n)
                break;
            p = line.find_first_not_of(' ', p + n);
        }
        text += p == std::string::npos ? std::string() : line.substr(p);
        text += '\n';
    }
    std::vector<std::string> words;
    std::string w;
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        uint32_t u = NextChar(text, i);
        if (IsIdeographic(u) && IsWordChar(u)) {
            if (!w.empty())
                words.push_back(w);
            w.clear();
            words.push_back(text.substr(start, i - start));
        } else if (IsWordChar(u)) {
            w.append(text, start, i - start);
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    if (!w.empty())
        words.push_back(w);
    return words;
}

// The longest sequence of words the two texts share in order, over the longer text's word count,
// by the shortest edit script (Myers): its cost grows with the differences, not the pages' sizes.
// Past the number of differences that could still reach `floor` it stops and gives 0. `report`
// names the first words where the texts part.
double SequenceRatio(const std::vector<std::string>& a, const std::vector<std::string>& b, double floor,
                     std::string& report)
{
    const long n = long(a.size()), m = long(b.size());
    const long longer = std::max(n, m);
    if (longer == 0)
        return 1.0;
    // common = (n + m - d) / 2 >= floor * longer
    const long maxD = std::max(0L, n + m - long(std::ceil(2 * floor * double(longer))));
    std::vector<long> v(size_t(2 * (maxD + 1) + 1), 0);
    const long off = maxD + 1;
    long firstPart = -1;
    for (long d = 0; d <= maxD; ++d) {
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && v[size_t(off + k - 1)] < v[size_t(off + k + 1)])) ? v[size_t(off + k + 1)]
                                                                                             : v[size_t(off + k - 1)] + 1;
            long y = x - k;
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)])
                ++x, ++y;
            v[size_t(off + k)] = x;
            if (d == 0)
                firstPart = x;
            if (x >= n && y >= m)
                return double((n + m - d) / 2) / double(longer);
        }
    }
    std::ostringstream os;
    os << " the texts part at word " << firstPart << ":";
    for (long i = firstPart; i < n && i < firstPart + 8; ++i)
        os << " " << a[size_t(i)];
    os << " | lynx:";
    for (long i = firstPart; i < m && i < firstPart + 8; ++i)
        os << " " << b[size_t(i)];
    report = os.str();
    return 0.0;
}

std::string ReaderText(const std::string& path)
{
    LDocument doc;
    LProcessInterfaceVoid process;
    LHtmlParser parser;
    LHTMLExternalResourceFinder finder(path.c_str());
    if (parser.ParseHtmlFile(path.c_str(), doc, process, LHTMLResourceCallback, &finder) != 0)
        return {};
    LStringLongTemplate<char> text;
    LDocFlattenToText(doc, text, process);
    return std::string(text.c_str(), size_t(text.Length()));
}

TEST(HtmlReaderCorpus, SystemDocumentationPagesGiveLynxsWordSequence)
{
    if (!qtest::HaveProgram("lynx"))
        GTEST_SKIP() << "lynx is not installed";
    const std::vector<std::string> pages = CorpusPages();
    if (pages.empty())
        GTEST_SKIP() << "no HTML pages under /usr/share/doc for the packages of scripts/deps";
    std::vector<std::string> unreadable;
    size_t kept = 0;
    double worst = 1.0;
    for (const std::string& page : pages) {
        // No made-up texts for pictures without one, as the reader gives none.
        qtest::RunResult dump = qtest::Run({"lynx", "-dump", "-nolist", "-width=4000", "-pseudo_inlines",
                                            "-display_charset=utf-8", "-force_html", page});
        // lynx shows the page's related links (<link rel>) in a line of its own above the page: no
        // text of the page.
        std::string shown = dump.out;
        const size_t first = shown.find_first_not_of(" \n");
        if (first != std::string::npos && shown[first] == '#')
            shown.erase(0, shown.find('\n', first));
        std::vector<std::string> theirs = WordsOf(shown);
        if (dump.status != 0 || theirs.empty()) {
            unreadable.push_back(page);
            continue;
        }
        ++kept;
        std::string report;
        const double ratio = SequenceRatio(WordsOf(ReaderText(page)), theirs, kMinWordRatio, report);
        worst = std::min(worst, ratio);
        EXPECT_GE(ratio, kMinWordRatio) << page << " words differing most:" << report;
    }
    std::string names;
    for (const std::string& u : unreadable)
        names += "\n  " + u;
    std::printf("%zu pages compared, worst word ratio %.4f; %zu left out (lynx gives no words):%s\n", kept, worst,
                unreadable.size(), names.c_str());
    EXPECT_GT(kept, 0u);
}

}  // namespace
