// ctest-labels: voices acceptance
// ctest-links: quelor_app
// Voices and categories: the voice and categories files (checked against an independent reader and
// writer in python3), loading from the two folders, "Custom", sorting, selection, deletion and
// renaming, and the safe writing of files.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <llib/effects/lspgain.h>

#include "voices/quelordata.h"
#include "testsupport.h"

namespace {

// Walks a chunk file and prints its tree as JSON: {type, version, root: [[id, type, value]...]}.
const char* kWalker = R"PY(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
magic, fmt, ftype, cver = struct.unpack_from('<4sHIH', data, 0)
assert magic == b'lsdf' and fmt == 1
def walk(start, end):
    out, pos = [], start
    while pos < end:
        cid, ctype, length = struct.unpack_from('<HHQ', data, pos)
        pos += 12
        body = data[pos:pos + length]
        if ctype == 0: value = walk(pos, pos + length)
        elif ctype == 2: value = struct.unpack('<i', body)[0]
        elif ctype == 6:
            assert body.endswith(b'\0')
            value = body[:-1].decode('utf-8')
        else: value = body.hex()
        out.append([cid, ctype, value])
        pos += length
    assert pos == end
    return out
rid, rtype, rlen = struct.unpack_from('<HHQ', data, 12)
tree = walk(24, 24 + rlen)
assert data[24 + rlen:] == b'lsdf'
print(json.dumps({'type': ftype, 'version': cver, 'root': tree}, ensure_ascii=False, separators=(',', ':')))
)PY";

// Writes a chunk file from a JSON description, independently of our writer:
// argv: path, file type, JSON list of [id, type, value] (containers hold lists, type 6 strings,
// type 7 hex bytes).
const char* kMaker = R"PY(
import json, struct, sys
path, ftype, tree = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
def enc(items):
    out = b''
    for cid, ctype, value in items:
        if ctype == 0: body = enc(value)
        elif ctype == 6: body = value.encode('utf-8') + b'\0'
        elif ctype == 2: body = struct.pack('<i', value)
        else: body = bytes.fromhex(value)
        out += struct.pack('<HHQ', cid, ctype, len(body)) + body
    return out
root = enc(tree)
data = b'lsdf' + struct.pack('<HIH', 1, ftype, 1) + struct.pack('<HHQ', 0, 0, len(root)) + root + b'lsdf'
open(path, 'wb').write(data)
)PY";

// Runs the walker on the file and cuts the newline that python's print adds, so a test can compare
// the result with an exact string. If python fails, the test is marked failed but goes on with
// whatever was printed.
std::string Walk(const std::string& path)
{
    auto r = qtest::Run({"python3", "-c", kWalker, path});
    EXPECT_EQ(r.status, 0) << r.err;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// Writes a chunk file through python, type 12 for a voice and 27 for the categories. The ASSERT
// leaves only this function, so after a failure here the calling test still runs on without its
// file.
void Make(const std::string& path, unsigned type, const std::string& json)
{
    auto r = qtest::Run({"python3", "-c", kMaker, path, std::to_string(type), json});
    ASSERT_EQ(r.status, 0) << r.err;
}

// Each name is added below the one before, so the list reads from the top level down; an empty
// list gives an empty path.
VCategory Path(std::initializer_list<const char*> names)
{
    VCategory c;
    for (const char* n : names) c.AddSubCategoryBottom(n);
    return c;
}

// Joins the names from the top level down with slashes; an empty path gives "".
std::string PathText(const VCategory& c)
{
    std::string s;
    for (const VString* p = c.path.head; p; p = p->next) s += (s.empty() ? "" : "/") + std::string(p->szName);
    return s;
}

// Keeps the list's own order, so comparing the result checks sorting as well as membership.
std::string Names(const VQuelorData& d)
{
    std::string s;
    for (const VVoice* v = d.voices.head; v; v = v->next) s += (s.empty() ? "" : ",") + std::string(v->szName);
    return s;
}

std::string Categories(const VQuelorData& d)
{
    std::string s;
    for (const VCategory* c = d.categories.head; c; c = c->next) s += (s.empty() ? "" : ",") + PathText(*c);
    return s;
}

// Makes the folder on the way, because the tests put files there before any VQuelorData has been
// used.
std::string SharedVoices()
{
    char f[kLFilePathSize];
    VQuelorData::GetSharedVoicesFolder(f);
    LFile::CreateFolderTree(f);
    return f;
}

// Only asks for the path and makes no folder itself, unlike SharedVoices().
std::string UserFolder()
{
    char f[kLFilePathSize];
    VQuelorData::GetUserVoicesFolder(f);
    return f;
}

// A voice file in python's hand: chain of one gain effect, the category path, optional built-in byte.
std::string VoiceJson(const std::vector<std::string>& path, const char* builtIn = nullptr)
{
    // The chain container is written with nothing in it. {"People"} with "01" gives
    // [[1000,0,[]],[1002,0,[[1003,6,"People"]]],[1004,7,"01"]].
    std::string names;
    for (const auto& n : path) names += (names.empty() ? "" : ",") + std::string("[1003,6,\"") + n + "\"]";
    std::string j = "[[1000,0,[]],[1002,0,[" + names + "]]";
    // Null leaves chunk 1004 out altogether, while "" writes it with length 0; the reader meets
    // these as two different cases.
    if (builtIn) j += std::string(",[1004,7,\"") + builtIn + "\"]";
    return j + "]";
}

// ---------------------------------------------------------------------------------------------
TEST(VCategoryTest, PathOperations)
{
    VCategory c;
    char name[260] = "unchanged";
    c.GetName(name);
    EXPECT_STREQ(name, "unchanged");  // nothing written for an empty path
    // AddSubCategory puts a name on top and AddSubCategoryBottom puts it at the end: Female, then
    // People above it, then Young below gives People/Female/Young.
    c.AddSubCategory(VString("Female"));
    c.AddSubCategory("People");
    c.AddSubCategoryBottom("Young");
    EXPECT_EQ(PathText(c), "People/Female/Young");
    c.GetName(name);
    EXPECT_STREQ(name, "Young");

    struct Case {
        VCategory a, b;
        bool equal;
    } cases[] = {
        {Path({"A", "B"}), Path({"A", "B"}), true},
        {Path({"A", "B"}), Path({"A", "b"}), false},  // case-sensitive
        {Path({"A"}), Path({"A", "B"}), false},       // prefix is not equal
        {Path({"A", "B"}), Path({"A"}), false},
        {Path({}), Path({}), true},
    };
    for (const auto& k : cases) EXPECT_EQ(k.a == k.b, k.equal) << PathText(k.a) << " vs " << PathText(k.b);

    // If the copy shared its nodes with c, the name added to the copy would show up in c as well.
    VCategory copy(c);
    EXPECT_TRUE(copy == c);
    copy.AddSubCategoryBottom("More");
    EXPECT_EQ(PathText(c), "People/Female/Young");  // deep copy
}

TEST(VCategoryTest, LongNamesAreCutAtACharacterBoundary)
{
    // 258 letters and two characters of two bytes each. Keeping 259 bytes would leave C3 without
    // its A9, which is broken UTF-8, so the cut has to step back to 258.
    std::string name(258, 'a');
    name += "\xC3\xA9\xC3\xA9";  // 262 bytes; byte 259 would split the first é
    VString s(name.c_str());
    EXPECT_EQ(std::strlen(s.szName), 258u);
}

// ---------------------------------------------------------------------------------------------
TEST(VoiceFileTest, WrittenLayoutAsPythonReadsIt)
{
    qtest::TempDir dir;
    VVoice v("Robot");
    v.chain.Append(new LSPGain(2.0f));
    v.category = Path({"Sci-Fi", "Machines"});
    v.bDirty = true;
    const std::string path = dir / "Robot.quelor";
    ASSERT_TRUE(v.SaveToSDF(path.c_str()));
    EXPECT_FALSE(v.bDirty);
    const std::string tree = Walk(path);
    // Only the start and the end of the tree are compared, so the bytes the gain effect stores for
    // itself are free to change without failing this test.
    EXPECT_NE(tree.find("{\"type\":12,\"version\":1,\"root\":[[1000,0,[[8192,2,1],[4096,0,"), std::string::npos) << tree;
    // The closing brackets run right up to the end of the root, which also proves that the
    // category path is the last chunk of the file.
    EXPECT_NE(tree.find("]],[1002,0,[[1003,6,\"Sci-Fi\"],[1003,6,\"Machines\"]]]]}"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("1004"), std::string::npos);  // a user voice never carries the built-in byte

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 077 covers the group and other bits; none of them may be set.
    EXPECT_EQ(st.st_mode & 077, 0u);  // private to the user

    VVoice back("other");
    ASSERT_TRUE(back.LoadFromSDF(path.c_str()));
    EXPECT_STREQ(back.szName, "Robot");
    EXPECT_EQ(PathText(back.category), "Sci-Fi/Machines");
    // Has to be an ASSERT: with an empty chain the next lines would go through a null head.
    ASSERT_EQ(back.chain.Count(), 1u);
    EXPECT_EQ(back.chain.head->GetSoundProcessType(), LSP_TYPE_GAIN);
    EXPECT_FLOAT_EQ(static_cast<LSPGain*>(back.chain.head)->fGain, 2.0f);
    EXPECT_FALSE(back.bBuiltIn);
}

TEST(VoiceFileTest, ReadsFilesPythonWrote)
{
    qtest::TempDir dir;
    // The cases pin down how chunk 1004 is read: 00 and an empty chunk mean a user voice, while 01
    // and the two bytes 02 03 mean a shipped one. The last case also puts the path before the
    // chain, so the order of the chunks does not matter.
    struct Case {
        const char* what;
        std::string json;
        bool builtIn;
        const char* path;
    } cases[] = {
        {"built-in byte 1", VoiceJson({"People", "Male"}, "01"), true, "People/Male"},
        {"built-in byte 0", VoiceJson({"People"}, "00"), false, "People"},
        {"empty built-in chunk", VoiceJson({"People"}, ""), false, "People"},
        {"unknown chunks and an int in the path are passed over",
         "[[77,2,5],[1002,0,[[1003,6,\"A\"],[9,2,1],[1003,6,\"B\"]]],[1000,0,[]],[1004,7,\"0203\"]]", true, "A/B"},
    };
    for (const auto& k : cases) {
        // The file holds no name, so the voice must take "Some Voice" from the file name without
        // its extension. Each case overwrites the same file.
        const std::string path = dir / "Some Voice.quelor";
        Make(path, 12, k.json);
        // Starts from the opposite of what loading should leave: another name, a dirty flag and an
        // effect in the chain. A field that loading skipped would show.
        VVoice v("x");
        v.bDirty = true;
        v.chain.Append(new LSPGain(3.0f));
        ASSERT_TRUE(v.LoadFromSDF(path.c_str())) << k.what;
        EXPECT_EQ(v.bBuiltIn, k.builtIn) << k.what;
        EXPECT_EQ(PathText(v.category), k.path) << k.what;
        EXPECT_EQ(v.chain.Count(), 0u) << k.what;  // chain container emptied the chain
        EXPECT_STREQ(v.szName, "Some Voice");
        EXPECT_FALSE(v.bDirty);
    }
}

TEST(VoiceFileTest, MissingOrForeignFileLeavesTheVoiceAsItWas)
{
    qtest::TempDir dir;
    // A well-formed chunk file with a path that a voice could read, but of type 27. It must be
    // turned down for its type before chunk 1002 replaces the category.
    Make(dir / "cats.quelor", 27, "[[1002,0,[[1003,6,\"X\"]]]]");
    qtest::WriteFile(dir / "junk.quelor", "not a chunk file at all");
    for (std::string name : {"cats.quelor", "junk.quelor", "missing.quelor"}) {
        // The category, chain and flags are set to values a new voice does not have, so a load
        // that resets the voice first and fails afterwards is caught.
        VVoice v("Keep");
        v.category = Path({"Old"});
        v.chain.Append(new LSPGain(2.0f));
        v.bBuiltIn = true;
        v.bDirty = true;
        EXPECT_FALSE(v.LoadFromSDF((dir / name).c_str())) << name;
        EXPECT_EQ(PathText(v.category), "Old");
        EXPECT_EQ(v.chain.Count(), 1u);
        EXPECT_TRUE(v.bBuiltIn);
        EXPECT_STREQ(v.szName, "Keep");
    }
}

TEST(VoiceFileTest, FailedWriteIsReportedKeepsTheOldFileAndTheVoiceDirty)
{
    qtest::TempDir dir;
    const std::string path = dir / "Keep.quelor";
    VVoice v("Keep");
    v.category = Path({"People"});
    ASSERT_TRUE(v.SaveToSDF(path.c_str()));
    const std::string before = qtest::ReadFile(path);

    // A file-size limit makes the writes fail part way, as a full disk does.
    v.category = Path({"A much longer category path that no longer fits", "and more"});
    v.bDirty = true;
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that SaveToSDF can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The two headers take 12 bytes each, so 40 bytes let 16 bytes of content through before
    // writing fails. Only the soft limit is lowered, because an ordinary process could not raise
    // the hard limit again.
    small.rlim_cur = 40;
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked only after the limit and the handler are back, as the limit
    // holds for the whole process and would hit other files written meanwhile.
    bool saved = v.SaveToSDF(path.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_TRUE(v.bDirty);
    EXPECT_EQ(qtest::ReadFile(path), before);
    // -A lists names that begin with a dot too, as the temporary files of a save do.
    auto r = qtest::Run({"ls", "-A", dir.path()});
    EXPECT_EQ(r.out, "Keep.quelor\n");  // no temporary left behind

    // A target that cannot be replaced (a folder stands there) is reported too.
    const std::string folderPath = dir / "Folder.quelor";
    // A plain file cannot be renamed over a folder, so here the save fails at its last step, after
    // the writing. The file inside also keeps the folder from being removed as an empty one.
    mkdir(folderPath.c_str(), 0755);
    qtest::WriteFile(folderPath + "/inside", "x");
    EXPECT_FALSE(v.SaveToSDF(folderPath.c_str()));
    EXPECT_TRUE(v.bDirty);
}

TEST(VoiceFileTest, SavesArePrivateAndSweepWhatKilledSavesLeft)
{
    qtest::TempDir dir;
    const std::string path = dir / "Robot.quelor";
    qtest::WriteFile(path, "an older save, readable by everyone");
    chmod(path.c_str(), 0644);
    // What saves killed between creating and renaming their temporary file left, and one that may
    // still be under way.
    auto aged = [](const std::string& file, int secondsAgo) {
        // The content has to be written before the times are set, since writing would move the
        // modification time back to now.
        qtest::WriteFile(file, "partial");
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= secondsAgo;
        times[1] = times[0];
        utimensat(AT_FDCWD, file.c_str(), times, 0);
    };
    // The three names have the same form and differ only in age. Two minutes and one day count as
    // abandoned; a file from this moment may belong to a running save and must stay.
    aged(dir / ".Robot.quelor.k1lLed", 120);
    aged(dir / ".Robot.quelor.Zz9aB0", 86400);
    aged(dir / ".Robot.quelor.wr1t1n", 0);

    // With a mask of 022, a file created in the usual way would come out as 0644. Fixing the mask
    // shows that 0600 comes from the save and not from a strict mask in the environment. It is put
    // back before the ASSERT, which could otherwise leave it changed for later tests.
    mode_t oldMask = umask(022);
    VVoice v("Robot");
    bool saved = v.SaveToSDF(path.c_str());
    umask(oldMask);
    ASSERT_TRUE(saved);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a voice is the user's own, whatever the old file allowed
    EXPECT_NE(access((dir / ".Robot.quelor.k1lLed").c_str(), F_OK), 0);
    EXPECT_NE(access((dir / ".Robot.quelor.Zz9aB0").c_str(), F_OK), 0);
    EXPECT_EQ(access((dir / ".Robot.quelor.wr1t1n").c_str(), F_OK), 0);
}

// ---------------------------------------------------------------------------------------------
class VoiceDataTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so this is set up before the test body asks
    // for a folder and is not shared between tests.
    qtest::ScopedHome home;

    // Writes the voice with built-in byte 01, as a shipped voice has it.
    void SharedVoice(const std::string& name, const std::vector<std::string>& path)
    {
        Make(SharedVoices() + "/" + name + ".quelor", 12, VoiceJson(path, "01"));
    }
    // Without builtIn the byte is left out, as in the files SaveToSDF writes.
    void UserVoice(const std::string& name, const std::vector<std::string>& path, const char* builtIn = nullptr)
    {
        Make(UserFolder() + "/" + name + ".quelor", 12, VoiceJson(path, builtIn));
    }
    void CategoriesFile(const std::string& json) { Make(SharedVoices() + "/categories.quelorcat", 27, json); }
};

TEST_F(VoiceDataTest, LoadsBothFoldersWithCustomForUnknownUserCategories)
{
    // The int chunk between the two categories must be passed over without ending the list.
    CategoriesFile("[[1002,0,[[1003,6,\"People\"]]],[5,2,1],[1002,0,[[1003,6,\"People\"],[1003,6,\"Male\"]]]]");
    SharedVoice("Male", {"People", "Male"});
    SharedVoice("Unlisted", {"Nowhere"});  // shipped voices are not tested against the list
    UserVoice("Mine", {"People"});
    UserVoice("Bird", {"Animals", "Birds"});
    UserVoice("Fish", {"Animals", "Fish"});
    UserVoice("Fake", {"People"}, "01");  // a user file that claims to be shipped
    qtest::WriteFile(UserFolder() + "/Broken.quelor", "garbage");

    VQuelorData d;
    // The categories must be loaded before the voices, because LoadVoices() checks the path of
    // each user voice against the list as it stands then.
    d.LoadCategories();
    EXPECT_EQ(Categories(d), "People,People/Male");
    d.LoadVoices();
    // Voices of both folders end up in one sorted list. The unreadable file is still listed under
    // its file name, whereas Fake is left out for carrying the built-in byte in the user folder.
    EXPECT_EQ(Names(d), "Bird,Broken,Fish,Male,Mine,Unlisted");
    // Bird, Fish and the unreadable file fall back to one "Custom", listed once.
    EXPECT_EQ(Categories(d), "People,People/Male,Custom");
    EXPECT_EQ(PathText(d.GetVoice("Bird")->category), "Custom");
    EXPECT_EQ(PathText(d.GetVoice("Broken")->category), "Custom");
    EXPECT_EQ(PathText(d.GetVoice("Mine")->category), "People");
    EXPECT_EQ(PathText(d.GetVoice("Unlisted")->category), "Nowhere");
    EXPECT_TRUE(d.GetVoice("Male")->bBuiltIn);
    EXPECT_EQ(d.GetVoice("Fake"), nullptr);

    char path[kLFilePathSize];
    // The built-in flag picks the folder: Male is looked for among the shared voices, Mine among
    // the user's.
    ASSERT_TRUE(d.GetVoiceFilePath(d.GetVoice("Male"), path));
    EXPECT_EQ(std::string(path), SharedVoices() + "/Male.quelor");
    ASSERT_TRUE(d.GetVoiceFilePath(d.GetVoice("Mine"), path));
    EXPECT_EQ(std::string(path), UserFolder() + "/Mine.quelor");
    // On failure the path is emptied as well, so the path of Mine from the call before does not
    // linger in the buffer.
    EXPECT_FALSE(d.GetVoiceFilePath(nullptr, path));
    EXPECT_STREQ(path, "");

    // The categories file written back holds no "Custom", and python reads it.
    ASSERT_TRUE(d.SaveCategories());
    EXPECT_EQ(Walk(SharedVoices() + "/categories.quelorcat"),
              "{\"type\":27,\"version\":1,\"root\":[[1002,0,[[1003,6,\"People\"]]],"
              "[1002,0,[[1003,6,\"People\"],[1003,6,\"Male\"]]]]}");
}

TEST_F(VoiceDataTest, MissingCategoriesFileSendsEveryUserVoiceToCustom)
{
    // People is an ordinary category name, yet with an empty list it is as unknown as any other.
    UserVoice("A", {"People"});
    VQuelorData d;
    d.LoadCategories();
    EXPECT_EQ(Categories(d), "");
    d.LoadVoices();
    EXPECT_EQ(Categories(d), "Custom");
    EXPECT_EQ(PathText(d.voices.head->category), "Custom");
}

TEST_F(VoiceDataTest, SortsByTheFirstByteAsASignedByte)
{
    // The first byte of "Été" is C3, which is -61 as a signed byte and so sorts before 'A' (65).
    // Then come 'Z' (90), 'a' (97) and 'b' (98). The five first bytes all differ, so the order of
    // equal ones is not tested.
    for (const char* n : {"beta", "Alpha", "alpha", "Zed", "\xC3\x89t\xC3\xA9"}) UserVoice(n, {});
    VQuelorData d;
    d.LoadVoices();
    EXPECT_EQ(Names(d), "\xC3\x89t\xC3\xA9,Alpha,Zed,alpha,beta");
}

TEST_F(VoiceDataTest, GetIsCaseSensitiveSelectIsNot)
{
    VQuelorData d;
    d.voices.AddTail(new VVoice("Robot"));
    d.voices.AddTail(new VVoice("Alien"));
    EXPECT_EQ(d.GetVoice("robot"), nullptr);
    EXPECT_EQ(d.GetVoice("Robot"), d.voices.head);
    EXPECT_TRUE(d.SelectVoice("robot"));
    // A condition object: GetItemByCondition returns the voice whose selected flag is set, or null
    // if there is none.
    VVoiceSelected sel;
    EXPECT_EQ(LListHelper::GetItemByCondition(d.voices, sel), d.voices.head);

    // Selecting by id must also clear the flag of the voice selected before, so that one voice at
    // most is selected.
    EXPECT_TRUE(d.SelectVoice(d.voices.head->next->nID));
    EXPECT_EQ(LListHelper::GetItemByCondition(d.voices, sel), d.voices.head->next);
    EXPECT_FALSE(d.voices.head->bSelected);

    EXPECT_TRUE(d.SelectVoice(static_cast<const VVoice*>(d.voices.head)));
    EXPECT_EQ(LListHelper::GetItemByCondition(d.voices, sel), d.voices.head);

    // No voice has this id. The old selection is cleared all the same, and false says that nothing
    // was selected in its place.
    EXPECT_FALSE(d.SelectVoice(static_cast<unsigned>(-1)));  // deselects all
    EXPECT_EQ(LListHelper::GetItemByCondition(d.voices, sel), nullptr);
    EXPECT_FALSE(d.SelectVoice("nobody"));
}

TEST_F(VoiceDataTest, NewVoicesTakeIncreasingIds)
{
    // The declaration builds a before b with no other voice between them, so the ids must be
    // neighbours.
    VVoice a("a"), b("b");
    EXPECT_EQ(b.nID, a.nID + 1);
    EXPECT_FALSE(a.bDirty || a.bSelected || a.bBuiltIn);
    EXPECT_TRUE(a.category.IsEmpty());
    EXPECT_TRUE(a.chain.IsEmpty());
}

TEST_F(VoiceDataTest, DeletingSelectsTheFollowingOrTheLastVoice)
{
    UserVoice("A", {});
    UserVoice("B", {});
    UserVoice("D", {});
    VQuelorData d;
    d.LoadVoices();
    ASSERT_EQ(Names(d), "A,B,D");
    // B has a voice after it, so the selection moves on to D. Deleting D, the last one, leaves
    // nothing after it and the selection falls back to A.
    d.SelectVoice("B");
    d.DeleteVoice(d.GetVoice("B")->nID);
    EXPECT_EQ(Names(d), "A,D");
    EXPECT_TRUE(d.GetVoice("D")->bSelected);
    // Deleting a voice removes its file too; otherwise it would be back at the next load.
    EXPECT_FALSE(LFile::TestFileExists((UserFolder() + "/B.quelor").c_str()));
    EXPECT_TRUE(LFile::TestFileExists((UserFolder() + "/A.quelor").c_str()));

    d.DeleteVoice(d.GetVoice("D")->nID);
    EXPECT_EQ(Names(d), "A");
    EXPECT_TRUE(d.GetVoice("A")->bSelected);

    // An unknown id deletes nothing and keeps the selection.
    d.DeleteVoice(12345678);
    EXPECT_EQ(Names(d), "A");
    EXPECT_TRUE(d.GetVoice("A")->bSelected);
}

TEST_F(VoiceDataTest, DeletesEveryVoiceUnderACategoryAndSelectsTheLast)
{
    CategoriesFile("[[1002,0,[[1003,6,\"Fun\"]]],[1002,0,[[1003,6,\"Fun\"],[1003,6,\"Sub\"]]]]");
    UserVoice("A", {"Fun"});
    UserVoice("B", {"Fun", "Sub"});
    UserVoice("C", {"Fun"});
    UserVoice("E", {"Fun", "Sub"});
    VQuelorData d;
    d.LoadCategories();
    d.LoadVoices();
    d.SelectVoice("A");
    VCategory fun = Path({"Fun"});
    // Only voices whose path is exactly Fun go, here A and C; those in Fun/Sub stay. The selected
    // A is among the deleted, so the last voice left, E, takes over the selection.
    d.DeleteVoicesUnderCategory(fun);
    EXPECT_EQ(Names(d), "B,E");
    EXPECT_TRUE(d.GetVoice("E")->bSelected);
    EXPECT_FALSE(LFile::TestFileExists((UserFolder() + "/C.quelor").c_str()));

    // A voice's own path handed in works too.
    d.DeleteVoicesUnderCategory(d.GetVoice("B")->category);
    EXPECT_EQ(Names(d), "");

    VCategory* sub = d.GetFirstSubCategory(fun);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(PathText(*sub), "Fun/Sub");
    EXPECT_EQ(d.GetFirstSubCategory(*sub), nullptr);
    // The category is still listed although its voices are gone: deleting voices and deleting
    // categories are separate steps.
    EXPECT_TRUE(d.TestIfCategoryExists(fun));
    // The argument is the category found above, so sub is not used again after this call.
    d.DeleteCategory(*sub);
    d.DeleteCategory(fun);
    EXPECT_EQ(Categories(d), "");
    EXPECT_FALSE(d.TestIfCategoryExists(fun));
}

TEST_F(VoiceDataTest, RenamingACategoryRenamesEverythingBelowIt)
{
    VQuelorData d;
    // Funny begins with the same letters as Fun but is a different name. It shows that paths are
    // compared name by name and not as text.
    for (auto p : {Path({"Fun"}), Path({"Fun", "Robots"}), Path({"Funny"})}) d.categories.AddTail(new VCategory(p));
    d.voices.AddTail(new VVoice("In"));
    d.voices.head->category = Path({"Fun", "Robots"});
    d.voices.AddTail(new VVoice("Out"));
    d.voices.head->next->category = Path({"Funny"});
    // The argument is itself one of the entries being renamed. If the others were compared with it
    // after it had become Games, Fun/Robots would no longer match and would keep its old name.
    d.UpdateCategoryName(*d.categories.head, "Games");  // the listed category itself
    EXPECT_EQ(Categories(d), "Games,Games/Robots,Funny");
    EXPECT_EQ(PathText(d.GetVoice("In")->category), "Games/Robots");
    // The path is stored in the voice's file, so a renamed voice must be marked for saving; Out is
    // untouched and stays clean.
    EXPECT_TRUE(d.GetVoice("In")->bDirty);
    EXPECT_FALSE(d.GetVoice("Out")->bDirty);
    EXPECT_TRUE(d.IsAnyVoiceDirty());

    // This path is not an object from the list, so the entry must be found by comparing names and
    // not addresses.
    VCategory robots = Path({"Games", "Robots"});
    d.UpdateCategoryName(robots, "Droids");
    EXPECT_EQ(Categories(d), "Games,Games/Droids,Funny");
}

TEST_F(VoiceDataTest, SavingWritesDirtyUserVoicesOnly)
{
    VQuelorData d;
    d.voices.AddTail(new VVoice("Mine"));
    d.voices.AddTail(new VVoice("Stock"));
    d.voices.AddTail(new VVoice("Clean"));
    d.GetVoice("Mine")->bDirty = true;
    d.GetVoice("Stock")->bDirty = true;
    d.GetVoice("Stock")->bBuiltIn = true;
    EXPECT_TRUE(d.IsAnyVoiceDirty());
    EXPECT_TRUE(d.SaveVoices());
    // Stock was marked dirty and got no file, yet it must not count as unsaved, or the data would
    // stay dirty for good.
    EXPECT_FALSE(d.IsAnyVoiceDirty());
    EXPECT_TRUE(LFile::TestFileExists((UserFolder() + "/Mine.quelor").c_str()));
    EXPECT_FALSE(LFile::TestFileExists((UserFolder() + "/Stock.quelor").c_str()));
    EXPECT_FALSE(LFile::TestFileExists((UserFolder() + "/Clean.quelor").c_str()));
    // SaveVoice writes any voice: a shipped one becomes a user file without the built-in byte.
    EXPECT_TRUE(d.SaveVoice(d.GetVoice("Stock")));
    VVoice back("x");
    ASSERT_TRUE(back.LoadFromSDF((UserFolder() + "/Stock.quelor").c_str()));
    EXPECT_FALSE(back.bBuiltIn);
}

TEST_F(VoiceDataTest, NamesThatAreNotFileNamesNeverBecomePaths)
{
    qtest::TempDir outside;
    // This is the file that "../victim" plus the extension would lead to from the user folder, so
    // a name used unchecked would overwrite or delete it.
    const std::string victim = UserFolder() + "/../victim.quelor";
    qtest::WriteFile(victim, "keep");
    // A step up, a separator, a leading dot, two control characters, an empty name, and a colon
    // with a backslash: each has to be refused on its own.
    const char* bad[] = {"../victim", "a/b", ".hidden", "tab\there", "del\x7f", "", "C:\\x"};
    VQuelorData d;
    for (const char* name : bad) {
        VVoice* v = new VVoice(name);
        v->bDirty = true;
        d.voices.AddTail(v);
        // Starts as "x" so that the check below can tell an emptied buffer from one left alone.
        char path[kLFilePathSize] = "x";
        EXPECT_FALSE(d.GetVoiceFilePath(v, path)) << name;
        EXPECT_STREQ(path, "");
        EXPECT_FALSE(d.SaveVoice(v)) << name;
        EXPECT_TRUE(v->bDirty);
    }
    // One refused voice is enough to make the result false, and the voices stay dirty so that
    // their changes still count as unsaved.
    EXPECT_FALSE(d.SaveVoices());
    EXPECT_TRUE(d.IsAnyVoiceDirty());
    d.DeleteVoice(d.voices.head->nID);  // "../victim": the voice goes, no file outside is touched
    EXPECT_EQ(qtest::ReadFile(victim), "keep");
    auto r = qtest::Run({"ls", "-A", UserFolder()});
    EXPECT_EQ(r.out.find("quelor"), std::string::npos) << r.out;

    // A name so long that folder + name + extension would be cut is refused, not shortened.
    VVoice* longName = new VVoice(std::string(255, 'n').c_str());
    // 255 letters and ".quelor" make 262 bytes before the folder is even added. A shortened path
    // could name another voice's file or lose the extension.
    d.voices.AddTail(longName);
    EXPECT_FALSE(d.SaveVoice(longName));
}

}  // namespace
