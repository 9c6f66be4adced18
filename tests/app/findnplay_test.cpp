// ctest-labels: app acceptance
// ctest-links: quelor_app
// The recordings browser's model on real files made by sox in a private HOME: rows whose durations
// match soxi and sizes match stat, the duration, date and text filters, sorting, the count text,
// renaming that keeps the extension, deleting to the desktop Trash with every failure reported, the
// index page escaped in a private folder, and the argument vectors the maker's converter and burner
// receive.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>

#include <files/findnplay.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "pulsefixture.h"
#include "testsupport.h"

namespace {

// Tells whether a path exists, whatever it names: F_OK asks about neither permissions nor file
// type.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Every test gets a new fixture object and SetUp writes the files again, so a rename or delete in
// one test cannot upset the counts in another.
class Recordings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test meets a half-filled
        // folder.
        if (!qtest::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
        folder = home.path() + "/rec";
        mkdir(folder.c_str(), 0700);
        // The lengths 1.5, 4.2 and 0.5 s decide the counts in the filter test; change them
        // together.
        ASSERT_TRUE(qtest::MakeToneWav(folder + "/alpha.wav", 440, 1.5, 0.2));
        ASSERT_TRUE(qtest::MakeToneWav(folder + "/Beta 10.wav", 440, 4.2, 0.2));
        ASSERT_TRUE(qtest::MakeToneWav(folder + "/beta 9.wav", 440, 0.5, 0.2));
        // Must come after alpha.wav is made, since that is its input. The copy gives a fourth
        // recording of about 1.5 s in another format.
        ASSERT_EQ(qtest::Run({"sox", folder + "/alpha.wav", folder + "/gamma.mp3"}).status, 0);
        qtest::WriteFile(folder + "/notes.txt", "not a recording");
    }
    // Keeps the order of the rows, so comparing its result also checks a sort.
    std::vector<std::string> Names(const std::vector<VFindNPlayRow>& rows)
    {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.name);
        return out;
    }

    qtest::ScopedHome home;
    std::string folder;
    // Left at its defaults, which filter nothing out: List returns all four recordings with it.
    LFAPSearchCriteria all;
};

TEST_F(Recordings, RowsMatchSoxiAndStat)
{
    auto rows = VFindNPlay::List(folder.c_str(), all);
    ASSERT_EQ(rows.size(), 4u) << "three WAV files and one MP3; the text file is left out";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.location);
        const double soxi = std::atof(qtest::Run({"soxi", "-D", row.location}).out.c_str());
        // Only the WAV rows are held to soxi's duration, within 2 ms; the MP3 row still goes
        // through the other checks.
        if (row.format == ".wav") { EXPECT_NEAR(row.durationMs / 1000.0, soxi, 0.002); }
        struct stat st{};
        ASSERT_EQ(stat(row.location.c_str(), &st), 0);
        EXPECT_EQ(row.bytes, uint64_t(st.st_size));
        char size[32];
        // The size column counts in units of 1024 * 1024 bytes with three decimals, so 524288
        // bytes would read "0.500".
        std::snprintf(size, sizeof size, "%.3f", st.st_size / 1048576.0);
        EXPECT_EQ(row.size, size);
        // The name carries no extension and the format keeps its dot, so the two joined give the
        // file name back.
        EXPECT_EQ(row.location, folder + "/" + row.name + row.format);
        EXPECT_EQ(row.date.size(), 19u) << row.date;
    }
    // Looked up by name because the rows have not been sorted yet. The 4.2 s file shows whole
    // seconds only.
    for (const auto& row : rows)
        if (row.name == "Beta 10") { EXPECT_EQ(row.duration, "0:00:04"); }
    EXPECT_EQ(VFindNPlay::CountText(rows.size()), "4 Recordings were found");
    EXPECT_EQ(VFindNPlay::CountText(1), "1 Recording was found");
    // Zero takes the plural; only exactly 1 has the singular text.
    EXPECT_EQ(VFindNPlay::CountText(0), "0 Recordings were found");
    EXPECT_TRUE(VFindNPlay::List((folder + "/missing").c_str(), all).empty());
    // A path that names a file instead of a folder gives an empty list, just as a missing folder
    // does.
    EXPECT_TRUE(VFindNPlay::List((folder + "/alpha.wav").c_str(), all).empty());

    // Sorting by the name column: case-insensitive, digit runs as numbers.
    VFindNPlay::Sort(rows, 0, true);
    // A plain byte comparison would put "Beta 10" first, as capitals sort before small letters,
    // and even without case 10 would come before 9, as '1' is less than '9'.
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"alpha", "beta 9", "Beta 10", "gamma"}));
    // Column 1 is the duration and false means descending, so the 4.2 s file leads. The order of
    // alpha and gamma, about equally long, is left open.
    VFindNPlay::Sort(rows, 1, false);
    EXPECT_EQ(rows[0].name, "Beta 10");
}

TEST_F(Recordings, FiltersByDurationDateAndText)
{
    struct Case {
        const char* what;
        LFAPSearchCriteria criteria;
        size_t count;
    };
    std::vector<Case> cases;
    // Each case starts from fresh default criteria and `set` changes only the fields it is about,
    // so no filter leaks into the next case. The auto parameter lets every lambda, each of its own
    // type, be passed.
    auto add = [&](const char* what, auto set, size_t count) {
        Case c{what, {}, count};
        set(c.criteria);
        cases.push_back(c);
    };
    // Durations compare in whole seconds: both 1.5 s files count as 1 and pass along with the 0.5
    // s one, which gives 3. For the same reason they fail "at least 2 s" below, leaving only the
    // 4.2 s file.
    add("at most 1 s", [](LFAPSearchCriteria& c) { c.durationCompare = 1; c.durationLimit = 1; }, 3);
    add("at least 2 s", [](LFAPSearchCriteria& c) { c.durationCompare = 2; c.durationLimit = 2; }, 1);
    add("text in name, any case", [](LFAPSearchCriteria& c) { c.bTextFilter = 1; std::strcpy(c.text, "BETA"); }, 2);
    // findIn picks the column to search: 2 is the format, while the default 0 used above is the
    // name.
    add("text in format", [](LFAPSearchCriteria& c) { c.bTextFilter = 1; c.findIn = 2; std::strcpy(c.text, "mp3"); }, 1);
    add("empty text keeps all", [](LFAPSearchCriteria& c) { c.bTextFilter = 1; }, 4);
    const time_t now = time(nullptr);
    // The files were written moments ago, so an hour on either side of now takes them all in.
    add("today", [&](LFAPSearchCriteria& c) { c.bDateFilter = true; c.from = now - 3600; c.to = now + 3600; }, 4);
    // A reversed range matches nothing; its ends are not swapped.
    add("to before from", [&](LFAPSearchCriteria& c) { c.bDateFilter = true; c.from = now + 3600; c.to = now - 3600; }, 0);
    for (const Case& c : cases) EXPECT_EQ(VFindNPlay::List(folder.c_str(), c.criteria).size(), c.count) << c.what;

    int h = 1200, m = 75, s = 60;
    // Each value is cut to its own limit in place and nothing carries over: 75 minutes become 59,
    // not an hour and 15 minutes.
    VFindNPlay::LimitDuration(h, m, s);
    EXPECT_EQ(h, 999);
    EXPECT_EQ(m, 59);
    EXPECT_EQ(s, 59);
}

TEST_F(Recordings, RenameKeepsTheExtensionAndPathsAreNeverErrorTexts)
{
    std::string message;
    // Answers no to the question whether an existing file may be replaced.
    auto never = [] { return false; };
    // A new name that differs only in case counts as unchanged, so the file keeps its old
    // spelling.
    EXPECT_EQ(VFindNPlayRename(folder.c_str(), "alpha", ".wav", "Alpha", never, message), VRenameResult::kUnchanged);
    EXPECT_EQ(VFindNPlayRename(folder.c_str(), "alpha", ".wav", "  ", never, message), VRenameResult::kRefused);
    EXPECT_EQ(message, "You must type a file name.");
    // The trailing blank is dropped and the typed ".mp3" becomes part of the name, with the real
    // extension added after it. The following steps work on this renamed file, so their order
    // matters.
    EXPECT_EQ(VFindNPlayRename(folder.c_str(), "alpha", ".wav", "renamed.mp3 ", never, message), VRenameResult::kDone);
    EXPECT_TRUE(Exists(folder + "/renamed.mp3.wav"));
    EXPECT_FALSE(Exists(folder + "/alpha.wav"));
    // An existing target is replaced only when the question is answered yes.
    EXPECT_EQ(VFindNPlayRename(folder.c_str(), "renamed.mp3", ".wav", "beta 9", never, message),
              VRenameResult::kDeclined);
    // A declined rename leaves the source where it was, which lets the next call try the same
    // rename again.
    EXPECT_TRUE(Exists(folder + "/renamed.mp3.wav"));
    EXPECT_EQ(VFindNPlayRename(folder.c_str(), "renamed.mp3", ".wav", "beta 9", [] { return true; }, message),
              VRenameResult::kDone);
    EXPECT_FALSE(Exists(folder + "/renamed.mp3.wav"));

    VFindNPlayRow gone;
    gone.name = "alpha";
    gone.format = ".wav";
    // Starts non-empty so that the check below proves a failed lookup clears the string instead of
    // leaving it alone.
    std::string path = "x";
    // alpha.wav was renamed away above, so this row points at a file that no longer exists.
    EXPECT_FALSE(VFindNPlay::GetAudioFilePath(folder.c_str(), gone, path));
    EXPECT_EQ(path, "");
    gone.name = "beta 9";
    EXPECT_TRUE(VFindNPlay::GetAudioFilePath(folder.c_str(), gone, path));
    EXPECT_EQ(path, folder + "/beta 9.wav");
}

TEST_F(Recordings, DeleteMovesToTheTrashAndReportsEveryFailure)
{
    if (!qtest::HaveProgram("gio")) GTEST_SKIP() << "gio is not installed";
    // The missing file stands in the middle to show that one failure does not stop the files after
    // it from being deleted.
    const std::vector<std::string> paths{folder + "/alpha.wav", folder + "/missing.wav", folder + "/beta 9.wav"};
    const auto failures = VFindNPlayTrash(paths);
    ASSERT_EQ(failures.size(), 1u);
    // rfind with position 0 tests for a prefix, so whatever reason follows the path is free to
    // vary.
    EXPECT_EQ(failures[0].rfind("Unable to delete: " + folder + "/missing.wav", 0), 0u) << failures[0];
    // XDG_DATA_HOME has to be set here, since a std::string cannot be built from a null pointer.
    const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
    for (const char* name : {"alpha.wav", "beta 9.wav"}) {
        EXPECT_FALSE(Exists(folder + "/" + name));
        EXPECT_TRUE(Exists(trash + "/files/" + name)) << name;
        // The desktop Trash keeps a .trashinfo record beside each file, whose Path= line says
        // where to restore it.
        EXPECT_NE(qtest::ReadFile(trash + "/info/" + name + ".trashinfo").find("Path="), std::string::npos);
    }
}

TEST_F(Recordings, SettingsAreReadSafely)
{
    struct Case {
        const char* stored;
        // Numbers are held to 10..500, so 5 and -20 both give 10, while text that is no number
        // gives the normal speed 100 and not the lower limit.
        int speed;
    } cases[] = {{"50", 50}, {"5", 10}, {"100000", 500}, {"abc", 100}, {"-20", 10}};
    for (const Case& c : cases) {
        LUserSettingSetString("FindPlay", "CurrentSpeed", c.stored);
        EXPECT_EQ(VFindNPlayCurrentSpeed(), c.speed) << c.stored;
    }
    // The default folder is set only while the key is empty.
    const std::string first = VFindNPlayDefaultFolder();
    EXPECT_NE(first.find("/Quelor/Recording"), std::string::npos) << first;
    LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
    EXPECT_EQ(VFindNPlayDefaultFolder(), folder);
    // A stored "[Default Sound Out]" is the default device.
    LUserSettingSetString("Player", "Device", "[Default Sound Out]");
    EXPECT_EQ(VFindNPlayStoredDevice(), "Default Playback Device");
    LUserSettingSetString("Player", "Device", "Speakers");
    EXPECT_EQ(VFindNPlayStoredDevice(), "Speakers");
}

// The save panel's filter by the recording's extension, in any case; dates of the stored filter.
TEST_F(Recordings, SaveFilterAndStoredDates)
{
    using namespace std::string_literals;
    struct Case {
        const char* extension;
        // A std::string with the s suffix keeps the embedded NULs that separate label and
        // patterns; a plain C string would end at the first one and the comparison would miss the
        // rest.
        std::string filter;
    } cases[] = {
        {".wav", "Wave (*.wav)\0*.wav\0\0"s},
        {".MP3", "MPEG Layer-3 (*.mp3)\0*.mp3\0\0"s},
        {".aifc", "Apple AIFF(*.aif, *.aiff, *.aifc)\0*.aif;*.aiff;*.aifc\0\0"s},
        {".Spx", "Speex (*.spx)\0*.spx\0\0"s},
        {".xyz", "All Files (*.*)\0*.*\0\0"s},
        {"", "All Files (*.*)\0*.*\0\0"s},
    };
    for (const Case& c : cases) EXPECT_EQ(VFindNPlaySaveFilter(c.extension), c.filter) << c.extension;
    const time_t day = VFindNPlayParseDate("2026-03-05");
    EXPECT_EQ(VFindNPlayDateText(day), "2026-03-05");
    // An empty stored date gives 0.
    EXPECT_EQ(VFindNPlayParseDate(""), 0);
}

TEST_F(Recordings, BurnListAndIndexPageAreEscapedInAPrivateFolder)
{
    // The name holds characters special to HTML, to URLs and to quoted attributes.
    const std::string odd = folder + "/<b>a&b \"x\".wav";
    ASSERT_TRUE(qtest::MakeToneWav(odd, 440, 1.0, 0.2));
    const std::string list = VFindNPlayWriteBurnList({odd, folder + "/missing.wav"});
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.rfind(home.path(), 0), 0u) << "in the private cache: " << list;
    struct stat st{};
    ASSERT_EQ(stat(list.substr(0, list.rfind('/')).c_str(), &st), 0);
    // The mask covers all group and other bits: only the owner may have access to the folder.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    const std::string index = list.substr(0, list.rfind('/')) + "/index.html";
    // The missing file is left out, the index page comes last, and each line ends in CR LF.
    EXPECT_EQ(qtest::ReadFile(list), odd + "\r\n" + index + "\r\n");
    const std::string page = qtest::ReadFile(index);
    // The link target is percent-encoded, while the visible text in the next check uses HTML
    // entities; each place needs its own escaping.
    EXPECT_NE(page.find("href=\"%3Cb%3Ea%26b%20%22x%22.wav\""), std::string::npos);
    EXPECT_NE(page.find(">&lt;b&gt;a&amp;b &quot;x&quot;</a>"), std::string::npos);
    EXPECT_EQ(page.find("<b>a&b"), std::string::npos);
    EXPECT_NE(page.find("00:00:01.000"), std::string::npos);
    // python3's HTML parser reads the page back with one link.
    const auto r = qtest::Run({"python3", "-c",
                               "import sys,html.parser\n"
                               "class P(html.parser.HTMLParser):\n"
                               "  links=[]\n"
                               "  def handle_starttag(s,t,a):\n"
                               "    if t=='a': s.links.append(dict(a)['href'])\n"
                               "p=P(); p.feed(open(sys.argv[1]).read()); print(p.links)",
                               index});
    // A quote let through in the name would have ended the attribute early, so getting the whole
    // target back shows that it stayed in one piece.
    EXPECT_EQ(r.out, "['%3Cb%3Ea%26b%20%22x%22.wav']\n");
    // A blank becomes %20 and not a plus sign, and these punctuation marks pass unchanged.
    EXPECT_EQ(VFindNPlayUrlEncode("a b!-._~"), "a%20b!-._~");
}

TEST_F(Recordings, TheMakersProgramsReceiveTheirFilesAsArguments)
{
    // The second name is full of shell syntax and has no file behind it: the arguments are built
    // from the paths alone, and each path must stay a single element.
    const std::vector<std::string> files{folder + "/alpha.wav", folder + "/b; rm -rf x $(id).wav"};
    EXPECT_EQ(VFindNPlayConvertArguments(files), (std::vector<std::string>{"-clear", "-show", files[0], files[1]}));
    EXPECT_EQ(VFindNPlayBurnArguments("data", "/t/temp.txt"),
              (std::vector<std::string>{"-clear", "-show", "-type", "data", "-label", "RECORDINGBACKUP", "-list",
                                        "/t/temp.txt", "-burn", "-exit"}));
}

}  // namespace
