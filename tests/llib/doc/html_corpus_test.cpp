// ctest-labels: doc acceptance
// Every HTML page that the packages scripts/deps installs (and the packages they depend on) put
// under /usr/share/doc is read as the text-to-speech loader reads it and its words compared with
// w3m's page dump. Words are runs of letters and digits, so punctuation and w3m's drawing of rules,
// bullets and table borders take no part; a page passes when at least kMinWordRatio of the words
// of the longer of the two texts are found in the other (counted with repetition). Words run
// together, markup read aloud, entities left as written or a wrongly decoded page all lower it.
#include <llib/doc/ldocloaders.h>

#include <algorithm>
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

// Chinese, Japanese and Korean text has no blanks between words, and w3m joins its lines without
// one: each of these characters is a word of its own.
bool IsIdeographic(uint32_t u) { return u >= 0x2E80 && u <= 0xD7FF; }

// Words of a text, after the numbers w3m writes before ordered list items (" 1. ") are removed from
// the start of every line, of both texts alike: the reader gives the list structure, not numbers.
std::vector<std::string> WordsOf(const std::string& raw)
{
    std::string text;
    std::istringstream lines(raw);
    std::string line;
    while (std::getline(lines, line)) {
        size_t p = line.find_first_not_of(' ');
        size_t d = p == std::string::npos ? p : line.find_first_not_of("0123456789", p);
        if (d != std::string::npos && d > p && d + 1 < line.size() && line[d] == '.' && line[d + 1] == ' ')
            line.erase(0, d + 2);
        text += line;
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

// Words of the longer text found in the other, over the longer text's word count.
double WordRatio(const std::vector<std::string>& a, const std::vector<std::string>& b, std::string& report)
{
    std::map<std::string, long> count;
    for (const std::string& w : a)
        ++count[w];
    for (const std::string& w : b)
        --count[w];
    long onlyA = 0, onlyB = 0;
    std::vector<std::pair<long, std::string>> diff;
    for (const auto& [w, n] : count) {
        if (n > 0)
            onlyA += n;
        else if (n < 0)
            onlyB -= n;
        if (n != 0)
            diff.push_back({-std::labs(n), (n > 0 ? "ours:" : "w3m:") + w});
    }
    std::sort(diff.begin(), diff.end());
    std::ostringstream os;
    for (size_t i = 0; i < diff.size() && i < 12; ++i)
        os << " " << diff[i].second << "x" << -diff[i].first;
    report = os.str();
    const size_t longer = std::max(a.size(), b.size());
    if (longer == 0)
        return 1.0;
    const long common = long(a.size()) - onlyA;
    return double(common) / double(longer);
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

TEST(HtmlReaderCorpus, SystemDocumentationPagesGiveW3msWords)
{
    ASSERT_TRUE(qtest::HaveProgram("w3m"));
    const std::vector<std::string> pages = CorpusPages();
    if (pages.empty())
        GTEST_SKIP() << "no HTML pages under /usr/share/doc for the packages of scripts/deps";
    std::vector<std::string> unreadable;
    size_t kept = 0;
    double worst = 1.0;
    for (const std::string& page : pages) {
        qtest::RunResult dump = qtest::Run({"w3m", "-dump", "-T", "text/html", "-cols", "4000", "-O", "UTF-8", page});
        std::vector<std::string> theirs = WordsOf(dump.out);
        if (dump.status != 0 || theirs.empty()) {
            unreadable.push_back(page);
            continue;
        }
        ++kept;
        std::string report;
        const double ratio = WordRatio(WordsOf(ReaderText(page)), theirs, report);
        worst = std::min(worst, ratio);
        EXPECT_GE(ratio, kMinWordRatio) << page << " words differing most:" << report;
    }
    std::string names;
    for (const std::string& u : unreadable)
        names += "\n  " + u;
    std::printf("%zu pages compared, worst word ratio %.4f; %zu left out (w3m gives no words):%s\n", kept, worst,
                unreadable.size(), names.c_str());
    EXPECT_GT(kept, 0u);
}

}  // namespace
