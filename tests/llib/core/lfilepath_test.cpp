// ctest-labels: core acceptance
// Path strings: pieces, joins, relative paths, unique names, name rules, wildcards, shortening.
#include <gtest/gtest.h>

#include <llib/core/lfile.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "testsupport.h"

namespace {

// Every test runs with a private home: some of these touch the file system.
class WithHome : public ::testing::Test {
protected:
    qtest::ScopedHome home;
};
using FilePath = WithHome;
using FileNames = WithHome;
using Wildcards = WithHome;
using CompactFilePath = WithHome;

using PieceFn = void (*)(LFilePath&, const char*);

struct PieceCase {
    const char* what;
    PieceFn fn;
    const char* path;
    const char* expected;
};

TEST_F(FilePath, PiecesTable) {
    const PieceCase cases[] = {
        {"folder", LFile::_GetFolderFromPath, "/a/b/c.wav", "/a/b"},
        {"folder", LFile::_GetFolderFromPath, "/file", "/"},
        {"folder", LFile::_GetFolderFromPath, "bare.txt", ""},
        {"folder", LFile::_GetFolderFromPath, "a\\b\\c", "a\\b"},
        {"folder", LFile::_GetFolderFromPath, "a/b\\c", "a/b"},
        {"folder", LFile::_GetFolderFromPath, "/a/", "/a"},
        {"base", LFile::_GetBaseFolderFromPath, "/a/b/c", "/a"},
        {"base", LFile::_GetBaseFolderFromPath, "ab/c/d", "ab"},
        {"base", LFile::_GetBaseFolderFromPath, "abc", "abc"},
        {"base", LFile::_GetBaseFolderFromPath, "/ab\\c", "/ab"},
        {"file", LFile::_GetFileFromPath, "/a/b/c.wav", "c.wav"},
        {"file", LFile::_GetFileFromPath, "c:\\x\\y.txt", "y.txt"},
        {"file", LFile::_GetFileFromPath, "/a/b/", ""},
        {"file", LFile::_GetFileFromPath, "plain", "plain"},
        {"ext", LFile::_GetFileExtensionFromPath, "/a/b/c.tar.gz", ".gz"},
        {"ext", LFile::_GetFileExtensionFromPath, "/a.d/b", ""},
        {"ext", LFile::_GetFileExtensionFromPath, "/a/.wav", ".wav"},
        {"ext", LFile::_GetFileExtensionFromPath, "x.", "."},
        {"name", LFile::_GetFileNameFromPath, "/a/b/c.tar.gz", "c.tar"},
        {"name", LFile::_GetFileNameFromPath, "/a/.bashrc", ".bashrc"},
        {"name", LFile::_GetFileNameFromPath, "/a.d/b", "b"},
        {"name", LFile::_GetFileNameFromPath, "..x", "."},
    };
    for (const auto& c : cases) {
        char out[kLFilePathSize];
        memset(out, 'Z', sizeof out);
        c.fn(out, c.path);
        EXPECT_STREQ(out, c.expected) << c.what << " of " << c.path;
    }
}

TEST_F(FilePath, JoinAndExtensionTable) {
    struct Case {
        const char *folder, *name, *ext, *expected;
    } joins[] = {
        {"", "name", ".wav", "name.wav"},
        {"/a/", "b", "", "/a/b"},
        {"c:\\x\\", "b", ".txt", "c:\\x\\b.txt"},
        {"/a", "b", ".c", "/a/b.c"},
        {"/", "b", "", "/b"},
    };
    for (const auto& c : joins) {
        char out[kLFilePathSize];
        LFile::_MakeFilePath(out, c.folder, c.name, c.ext);
        EXPECT_STREQ(out, c.expected) << c.folder << " + " << c.name;
    }
    struct ExtCase {
        const char *path, *ext, *expected;
    } exts[] = {
        {"/a/b.wav", ".mp3", "/a/b.mp3"},
        {"/a.d/b", ".lck", "/a.d/b.lck"},
        {"/a/.hidden", ".lck", "/a/.hidden.lck"},
        {"/a/x.tar.gz", ".zip", "/a/x.tar.zip"},
    };
    for (const auto& c : exts) {
        char out[kLFilePathSize];
        LFile::_ApplyNewFileExtension(out, c.path, c.ext);
        EXPECT_STREQ(out, c.expected) << c.path;
    }
    // The output may be the input buffer.
    char inPlace[kLFilePathSize] = "/x/voice.quelor";
    LFile::_ApplyNewFileExtension(inPlace, inPlace, ".lck");
    EXPECT_STREQ(inPlace, "/x/voice.lck");
}

TEST_F(FilePath, PathsUpToPathMaxAreKeptWholeLongerOnesAreRefused) {
    LFilePath out;
    // A 300-byte folder (once the end of the old 260-byte buffers) is kept whole.
    std::string folder(300, 'f');
    LFile::_MakeFilePath(out, folder.c_str(), "name", ".ext");
    EXPECT_EQ(std::string(out), folder + "/name.ext");

    // The longest path the system opens fits exactly; one byte more is refused, not cut.
    std::string longest(kLFilePathSize - 1 - 9, 'f');
    LFile::_MakeFilePath(out, longest.c_str(), "name", ".ext");
    EXPECT_EQ(strlen(out), kLFilePathSize - 1);
    longest += 'f';
    memset(out, 'Z', sizeof out);
    LFile::_MakeFilePath(out, longest.c_str(), "name", ".ext");
    EXPECT_STREQ(out, "");

    std::string tooLong = "/a/" + std::string(kLFilePathSize, 'n') + ".wav";
    LFile::_GetFileFromPath(out, tooLong.c_str());
    EXPECT_STREQ(out, "");
    LFile::_ApplyNewFileExtension(out, tooLong.c_str(), ".mp3");
    EXPECT_STREQ(out, "");
    std::string fits = "/a/" + std::string(300, 'n') + ".wav";
    LFile::_ApplyNewFileExtension(out, fits.c_str(), ".mp3");
    EXPECT_EQ(std::string(out), "/a/" + std::string(300, 'n') + ".mp3");
}

TEST_F(FilePath, MakeAbsoluteFilePathTable) {
    struct Case {
        const char *base, *relative, *ext, *expected;
    } cases[] = {
        {"/a/b/cc", "../x", "", "/a/b/x"},
        {"/a/b/cc", "./x", "", "/a/b/cc/x"},
        {"/a/b/cc", "../../x", ".wav", "/a/x.wav"},
        {"/a/b/cc/", "../x", "", "/a/b/x"},
        {"/a/b/c", "../x", "", "/a/b/x"},  // a one-letter last folder is still a folder
        {"/a", "../x", "", "/x"},
        {"/", "../x", "", "/../x"},  // nothing above the root: the step stays
        {"ab", "../x", "", "x"},
        {"/a/b", "/abs/x", ".y", "/abs/x.y"},
        {"/a/b", "\\abs\\x", "", "\\abs\\x"},
        {"/a/b", "c:\\x", "", "c:\\x"},
        {"/a/b", "http://h/x", "", "http://h/x"},
        {"/a/b", "x:y/z", "", "x:y/z"},
        {"/a/b", "y/x:z", "", "/a/b/y/x:z"},  // a ":" after the first separator is just a character
        {"/a/b", ".hidden", "", "/a/b/.hidden"},
        {"/a/b", "..x", "", "/a/b/..x"},
        {"/a/b", "./../c", "", "/a/c"},
    };
    for (const auto& c : cases) {
        char out[kLFilePathSize];
        LFile::MakeAbsoluteFilePath(out, c.base, c.relative, c.ext);
        EXPECT_STREQ(out, c.expected) << c.base << " + " << c.relative;
    }
}

TEST_F(FilePath, MakeUniqueOrderedFilePath) {
    qtest::TempDir dir;
    char out[kLFilePathSize];
    ASSERT_TRUE(LFile::MakeUniqueOrderedFilePath(out, dir.path().c_str(), "take", ".wav"));
    EXPECT_EQ(out, dir / "take.wav");

    qtest::WriteFile(dir / "take.wav", "x");
    qtest::WriteFile(dir / "take_0.wav", "x");
    ASSERT_TRUE(LFile::MakeUniqueOrderedFilePath(out, dir.path().c_str(), "take", ".wav"));
    EXPECT_EQ(out, dir / "take_1.wav");

    // A folder counts as taken too.
    qtest::WriteFile(dir / "take_1.wav", "x");
    ASSERT_EQ(0, mkdir((dir / "take_2.wav").c_str(), 0700));
    ASSERT_TRUE(LFile::MakeUniqueOrderedFilePath(out, dir.path().c_str(), "take", ".wav"));
    EXPECT_EQ(out, dir / "take_3.wav");
}

TEST_F(FilePath, MakeUniqueOrderedFilePathGivesUpWhenNothingFits) {
    // A path that is taken and leaves no room for a number: no free name fits, and the function
    // says so instead of looping or handing back a cut path. (Nested folders: the system refuses a
    // single name of more than 255 bytes, not a long path.)
    qtest::TempDir dir;
    std::string folder = dir.path();
    while (folder.size() < kLFilePathSize - 300) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    std::string name(kLFilePathSize - 1 - folder.size() - 1 - 4, 'n');
    LFilePath full;
    LFile::_MakeFilePath(full, folder.c_str(), name.c_str(), ".wav");
    ASSERT_EQ(strlen(full), kLFilePathSize - 1);
    qtest::WriteFile(full, "x");
    ASSERT_TRUE(LFile::TestFileExists(full));
    LFilePath out = "unchanged";
    EXPECT_FALSE(LFile::MakeUniqueOrderedFilePath(out, folder.c_str(), name.c_str(), ".wav"));
    EXPECT_STREQ(out, "");
}

TEST_F(FileNames, ValidateTable) {
    std::string tooLong(260, 'a');
    std::string longest(259, 'a');
    struct Case {
        std::string name;
        int code;
    } cases[] = {
        {"", 1},
        {tooLong, 2},
        {longest, 0},
        {".hidden", 4},
        {".a:b", 4},  // the leading dot is tested before the characters
        {"a:b", 6},
        {"a/b", 6},
        {"a\\b", 6},
        {"a\tb", 5},
        {"a\x01:b", 5},  // the first offending character decides
        {"a:\x01", 6},
        {"ok name.wav", 0},
        {"tr\xC3\xA4ume", 0},  // UTF-8 bytes are not control characters
        {"end.", 0},
        {"end ", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LFileOrFolderNameValidate(c.name.c_str()), c.code) << c.name;
    EXPECT_EQ(LFileOrFolderNameValidate(nullptr), 1);
}

TEST_F(FileNames, IsFileValidMessages) {
    char message[kLFilePathSize] = "stale";
    EXPECT_TRUE(LFile::IsFileValid("fine.wav", message));
    EXPECT_STREQ(message, "");
    EXPECT_FALSE(LFile::IsFileValid(".x:y", message));
    EXPECT_STREQ(message, "File name may not start with a period");
    EXPECT_FALSE(LFile::IsFileValid("", message));
    EXPECT_STREQ(message, "File name is blank. Please provide a file name.");
    EXPECT_FALSE(LFile::IsFileValid("a/b", message));
    EXPECT_STREQ(message, "File name may not contain characters : / \\");
    EXPECT_FALSE(LFile::IsFileValid("a\nb", message));
    EXPECT_STREQ(message, "File name may not contain control characters");
    EXPECT_FALSE(LFile::IsFileValid(std::string(300, 'x').c_str(), message));
    EXPECT_STREQ(message, "File name may not be more than 260 characters long");
    EXPECT_FALSE(LFile::IsFileValid("a:b", nullptr));
}

TEST_F(FileNames, PreprocessName) {
    struct Case {
        const char* in;
        const char* out;
        bool some;
    } cases[] = {
        {"..hidden", "hidden", true},
        {"a:b/c\\d", "abcd", true},
        {"/.x", "x", true},  // dots that lead once the separators are gone
        {"a.b.", "a.b.", true},
        {"\x01\x02...", "", false},
        {"", "", false},
        {"tab\there", "tabhere", true},
    };
    for (const auto& c : cases) {
        char out[kLFilePathSize];
        EXPECT_EQ(LFile::PreprocessName(c.in, out), c.some) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char out[kLFilePathSize];
    // A name longer than the old 259-byte buffers is kept whole.
    EXPECT_TRUE(LFile::PreprocessName(std::string(400, 'q').c_str(), out));
    EXPECT_EQ(strlen(out), 400u);
}

TEST_F(FileNames, EscapeFilePathSurvivesTheShell) {
    // The escaped text, put between double quotes, must reach a program as the original text: a
    // name with "$(...)" or backquotes must not run anything.
    const char* names[] = {
        "plain name.wav",
        "say \"hi\".wav",
        "`touch pwned`.wav",
        "$(touch pwned).wav",
        "$HOME and ${HOME}",
        "back\\slash\\",
        "trailing\\",
    };
    qtest::TempDir dir;
    for (const char* name : names) {
        char escaped[kLFilePathSize];
        LFile::EscapeFilePath(name, escaped);
        std::string script = "cd '" + dir.path() + "' && printf %s \"" + escaped + "\"";
        auto r = qtest::Run({"sh", "-c", script});
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.out, name) << "escaped as " << escaped;
    }
    EXPECT_FALSE(LFile::TestFileExists((dir / "pwned").c_str()));

    // A long text is escaped whole; the cut at the end of the buffer never leaves half an escape
    // pair behind.
    std::string quotes(300, '"');
    char escaped[kLFilePathSize];
    LFile::EscapeFilePath(quotes.c_str(), escaped);
    EXPECT_EQ(strlen(escaped), 600u);
    quotes.assign(kLFilePathSize, '"');
    LFile::EscapeFilePath(quotes.c_str(), escaped);
    EXPECT_EQ(strlen(escaped), kLFilePathSize - 2);
    EXPECT_EQ(std::string(escaped).substr(0, 4), "\\\"\\\"");
}

TEST_F(Wildcards, IsMatchTable) {
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.wav", ".wav", true},
        {"*.wav", "a.wav", true},
        {"*.wav", "a.wavx", false},
        {"*", "", true},
        {"*", "anything", true},
        {"", "", true},
        {"", "a", false},
        {"?", "", false},
        {"?", "a", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*.quelor*", "robot.quelor", true},
        {"*.quelor*", "robot.quelorcat", true},
        {"*.quelor*", "robot.quel", false},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"**x", "x", true},
        {"x*", "x", true},
        {"A*", "a", false},  // case-sensitive: callers lower-case both sides
        {"*ab", "aab", true},
        {"*?", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LFile::IsMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST_F(CompactFilePath, Table) {
    struct Case {
        const char* text;
        unsigned long n;
        const char* expected;
    } cases[] = {
        {"short", 10, "short"},
        {"0123456789", 10, "012...6789"},        // n characters or more are shortened
        {"0123456789abc", 10, "012...9abc"},     // even n: (n - 4) / 2 first characters
        {"0123456789abc", 11, "0123...9abc"},    // odd n: one more
        {"0123456789", 4, "..."},
        {"0123456789", 2, "."},
        {"0123456789", 1, ""},
        {"abc", 3, ".."},
        {"ab", 3, "ab"},
    };
    for (const auto& c : cases) {
        char out[64];
        LFile::CompactFilePath(out, c.text, c.n);
        EXPECT_STREQ(out, c.expected) << c.text << " in " << c.n;
    }
}

TEST_F(CompactFilePath, MultiByteTextNeverOverflowsTheBuffer) {
    // Characters are counted as UTF-8 characters, but the caller's buffer holds n + 1 bytes: a text
    // of two-byte characters must still fit, cut at character boundaries.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\xC3\xA4";  // 40 x "a umlaut"
    for (unsigned long n : {8ul, 9ul, 20ul, 50ul, 81ul}) {
        std::string out(n + 1 + 8, 'Z');
        LFile::CompactFilePath(out.data(), text.c_str(), n);
        size_t len = strlen(out.c_str());
        EXPECT_LE(len, n) << n;
        EXPECT_EQ(out[n + 1], 'Z') << n;
        // Valid UTF-8 all the way: python decodes it strictly.
        auto r = qtest::Run({"python3", "-c", "import sys; sys.stdin.buffer.read().decode('utf-8')"},
                            out.substr(0, len));
        EXPECT_EQ(r.status, 0) << n;
    }
    // Bytes that are not valid UTF-8 still count as characters (one each), and shortening ends.
    std::string stray(10, '\x88');
    char cut[16];
    LFile::CompactFilePath(cut, stray.c_str(), 8);
    EXPECT_EQ(std::string(cut), std::string(2, '\x88') + "..." + std::string(3, '\x88'));
    LFile::CompactFilePath(cut, "\xC3x\xE2\x82yyyyyyy", 7);
    EXPECT_EQ(std::string(cut), "\xC3x...yy");

    // ASCII and a 50-character limit: what the copy job shows.
    std::string name = std::string(30, 'a') + std::string(40, 'b');
    char out[64];
    LFile::CompactFilePath(out, name.c_str(), 50);
    EXPECT_EQ(strlen(out), 50u);
    EXPECT_EQ(std::string(out), std::string(23, 'a') + "..." + std::string(24, 'b'));
}

}  // namespace
