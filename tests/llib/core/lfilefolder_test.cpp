// ctest-labels: core acceptance
// Folder iteration with wildcards, folder trees (create, copy, delete, access), file copies and
// volume lookup; results are checked from outside with python3 where they concern the file system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <llib/core/lfile.h>

#include "testsupport.h"

namespace {

class Folders : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    qtest::TempDir dir;
    std::string Path(const std::string& name) const { return dir / name; }
    void Folder(const std::string& name) { ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0) << name; }
    void File(const std::string& name, const std::string& data = "x") { qtest::WriteFile(Path(name), data); }
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0) << name;
    }
    static bool Exists(const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0;
    }
    // python3 lists a tree: one line per entry, "d name", "f name size" or "l name -> target".
    static std::string Listing(const std::string& root) {
        const char* code =
            "import os,sys\n"
            "root=sys.argv[1]\n"
            "out=[]\n"
            "for d,ds,fs in os.walk(root):\n"
            "  for n in ds+fs:\n"
            "    p=os.path.join(d,n); r=os.path.relpath(p,root)\n"
            "    if os.path.islink(p): out.append('l %s -> %s'%(r,os.readlink(p)))\n"
            "    elif os.path.isdir(p): out.append('d '+r)\n"
            "    else: out.append('f %s %s'%(r,open(p,'rb').read().hex()))\n"
            "print('\\n'.join(sorted(out)))\n";
        return qtest::Run({"python3", "-c", code, root}).out;
    }
};

std::set<std::string> Names(LFile::FolderIterator& it, const char* folder, const char* pattern) {
    std::set<std::string> names;
    if (it.Open(folder, pattern)) {
        do names.insert(it.GetFileName());
        while (it.Next());
    }
    return names;
}

// ---------------------------------------------------------------------------------------------------
// Folder iterator

TEST_F(Folders, IteratorPatternsTable) {
    for (const char* f : {"a.wav", "B.WAV", "c.mp3", ".hidden.wav", "__MACOSX.wav", "robot.quelor",
                          "cats.quelorcat", "x", "a.wavx"})
        File(f);
    Folder("sub.wav");

    struct Case {
        const char* pattern;
        std::set<std::string> names;
    } cases[] = {
        {"*.wav", {"a.wav", "B.WAV", ".hidden.wav", "sub.wav"}},  // lower-cased on both sides
        {"*.WAV", {"a.wav", "B.WAV", ".hidden.wav", "sub.wav"}},
        {"?.wav", {"a.wav", "B.WAV"}},
        {"*.quelor*", {"robot.quelor", "cats.quelorcat"}},
        {"*", {"a.wav", "B.WAV", "c.mp3", ".hidden.wav", "robot.quelor", "cats.quelorcat", "x",
               "a.wavx", "sub.wav"}},
        {"x", {"x"}},
        {"*.none", {}},
    };
    for (const auto& c : cases) {
        LFile::FolderIterator it;
        EXPECT_EQ(Names(it, dir.path().c_str(), c.pattern), c.names) << c.pattern;
        EXPECT_FALSE(it.Next());  // the end stays the end
    }

    // Open(path): a folder takes "*"; a file iterates its folder with its own name as the pattern.
    LFile::FolderIterator it;
    ASSERT_TRUE(it.Open(Path("b.wav").c_str()) || it.Open(Path("B.WAV").c_str()));
    EXPECT_STREQ(it.GetFileName(), "B.WAV");
    EXPECT_FALSE(it.IsFolder());
    EXPECT_FALSE(it.Next());
    ASSERT_TRUE(it.Open(dir.path().c_str()));
    int count = 1;
    bool sawFolder = false;
    do {
        if (std::string(it.GetFileName()) == "sub.wav") sawFolder = it.IsFolder();
        char full[kLFilePathSize];
        it.GetFilePath(full);
        EXPECT_EQ(full, Path(it.GetFileName()));
    } while (it.Next() && ++count);
    EXPECT_EQ(count, 9);
    EXPECT_TRUE(sawFolder);

    // Missing folders and files that are not folders fail.
    EXPECT_FALSE(it.Open(Path("missing").c_str(), "*"));
    EXPECT_FALSE(it.Open(Path("c.mp3").c_str(), "*"));
    EXPECT_FALSE(it.Open("", "*"));

    // The all-files iterator accepts ".", ".." and everything else.
    LFile::FolderIteratorAllFiles all;
    auto names = Names(all, dir.path().c_str(), "*.nothing");
    EXPECT_EQ(names.size(), 12u);
    EXPECT_TRUE(names.count(".") && names.count("..") && names.count("__MACOSX.wav"));
}

// ---------------------------------------------------------------------------------------------------
// Creating and testing

TEST_F(Folders, CreateFolderTreeAndExistence) {
    std::string deep = Path("a/b/c");
    EXPECT_TRUE(LFile::CreateFolderTree(deep.c_str()));
    EXPECT_TRUE(LFile::TestFolderExists(deep.c_str()));
    File("a/b/c/f.txt", "keep");
    EXPECT_FALSE(LFile::CreateFolderTree(deep.c_str()));  // an existing folder gives false...
    EXPECT_EQ(qtest::ReadFile(Path("a/b/c/f.txt")), "keep");  // ...and changes nothing

    mode_t old = umask(0);
    EXPECT_TRUE(LFile::CreateFolderTree(Path("open/x").c_str()));
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(Path("open/x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // never world-writable
    ASSERT_EQ(stat(Path("open").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {"", false},
        {Path("a"), true},
        {Path("a/b/c/f.txt"), true},  // a file passes the folder test too
        {Path("nothing"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LFile::TestFolderExists(c.path.c_str()), c.exists) << c.path;
        EXPECT_EQ(LFile::TestFileExists(c.path.c_str()), c.exists) << c.path;
    }
}

// ---------------------------------------------------------------------------------------------------
// Deleting

TEST_F(Folders, DeleteFolderTreeNeverFollowsLinksOutOfTheTree) {
    Folder("outside");
    File("outside/precious.txt", "mine");
    Folder("tree");
    Folder("tree/sub");
    Folder("tree/sub/deeper");
    File("tree/f.txt");
    File("tree/sub/g.txt");
    File("tree/sub/deeper/h.txt");
    Link(Path("outside"), "tree/link-to-folder");
    Link(Path("outside/precious.txt"), "tree/sub/link-to-file");
    Link(Path("nowhere"), "tree/dangling");

    EXPECT_TRUE(LFile::DeleteFolderTree(Path("tree").c_str()));
    EXPECT_FALSE(Exists(Path("tree")));
    EXPECT_EQ(qtest::ReadFile(Path("outside/precious.txt")), "mine");

    // A link to a folder, given as the tree itself, is not followed either.
    Link(Path("outside"), "alias");
    EXPECT_FALSE(LFile::DeleteFolderTree(Path("alias").c_str()));
    EXPECT_EQ(qtest::ReadFile(Path("outside/precious.txt")), "mine");
    // A file, a missing path and the empty path delete nothing.
    EXPECT_FALSE(LFile::DeleteFolderTree(Path("outside/precious.txt").c_str()));
    EXPECT_TRUE(Exists(Path("outside/precious.txt")));
    EXPECT_FALSE(LFile::DeleteFolderTree(Path("missing").c_str()));
    EXPECT_FALSE(LFile::DeleteFolderTree(""));
}

TEST_F(Folders, DeleteFolderTreeAlwaysLiftsMissingRights) {
    Folder("tree");
    Folder("tree/locked");
    File("tree/locked/a.txt");
    ASSERT_EQ(chmod(Path("tree/locked").c_str(), 0500), 0);
    if (geteuid() != 0) {  // the superuser ignores folder rights, so only others see the difference
        EXPECT_FALSE(LFile::DeleteFolderTree(Path("tree").c_str()));
        EXPECT_TRUE(Exists(Path("tree/locked/a.txt")));
    }
    EXPECT_TRUE(LFile::DeleteFolderTreeAlways(Path("tree").c_str()));
    EXPECT_FALSE(Exists(Path("tree")));
}

TEST_F(Folders, DeleteFolderAndFilesKeepsSubFolders) {
    Folder("f");
    File("f/a");
    File("f/b");
    Folder("f/sub");
    File("f/sub/c");
    Folder("outside");
    File("outside/o");
    Link(Path("outside"), "f/link");
    EXPECT_FALSE(LFile::DeleteFolderAndFiles(Path("f").c_str()));
    EXPECT_EQ(Listing(Path("f")), "d sub\nf sub/c 78\n");
    EXPECT_TRUE(Exists(Path("outside/o")));
    ASSERT_TRUE(LFile::DeleteFolderTree(Path("f/sub").c_str()));
    File("f/again");
    EXPECT_TRUE(LFile::DeleteFolderAndFiles(Path("f").c_str()));
    EXPECT_FALSE(Exists(Path("f")));
}

// ---------------------------------------------------------------------------------------------------
// Copying

TEST_F(Folders, CopyFileKeepsDataModeAndTimes) {
    File("src.bin", std::string("\x00\x01\x02hello", 8));
    ASSERT_EQ(chmod(Path("src.bin").c_str(), 0640), 0);
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("src.bin").c_str(), times, 0), 0);

    ASSERT_TRUE(LFile::CopyFile(Path("src.bin").c_str(), Path("dst.bin").c_str()));
    auto r = qtest::Run({"python3", "-c",
                         "import os,sys,filecmp\n"
                         "a,b=sys.argv[1],sys.argv[2]\n"
                         "s,t=os.stat(a),os.stat(b)\n"
                         "print(filecmp.cmp(a,b,shallow=False), oct(t.st_mode&0o777), int(t.st_mtime))",
                         Path("src.bin"), Path("dst.bin")});
    EXPECT_EQ(r.out, "True 0o640 1200000000\n");

    // A world-writable source does not make a world-writable copy.
    ASSERT_EQ(chmod(Path("src.bin").c_str(), 0666), 0);
    ASSERT_TRUE(LFile::CopyFile(Path("src.bin").c_str(), Path("dst2.bin").c_str()));
    struct stat st;
    ASSERT_EQ(stat(Path("dst2.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u);

    EXPECT_FALSE(LFile::CopyFile(Path("missing").c_str(), Path("dst3.bin").c_str()));
    EXPECT_FALSE(Exists(Path("dst3.bin")));
    Folder("adir");
    EXPECT_FALSE(LFile::CopyFile(Path("adir").c_str(), Path("dst4").c_str()));
}

TEST_F(Folders, CopyFileReplacesAtomically) {
    File("new.txt", "new contents");
    File("target.txt", "old contents");
    int old = open(Path("target.txt").c_str(), O_RDONLY);
    ASSERT_GE(old, 0);

    ASSERT_TRUE(LFile::CopyFile(Path("new.txt").c_str(), Path("target.txt").c_str()));
    EXPECT_EQ(qtest::ReadFile(Path("target.txt")), "new contents");
    // The old file was replaced by a new one, not rewritten in place: a reader that had it open
    // still reads the whole old text.
    char buf[32] = {};
    EXPECT_EQ(read(old, buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "old contents");
    close(old);
    // No temporary copy is left behind.
    EXPECT_EQ(Listing(dir.path()), "f new.txt 6e657720636f6e74656e7473\nf target.txt 6e657720636f6e74656e7473\n");

    // A target that is a link is replaced as a link: the file it pointed to is untouched.
    Folder("outside");
    File("outside/victim.txt", "untouched");
    Link(Path("outside/victim.txt"), "linked.txt");
    ASSERT_TRUE(LFile::CopyFile(Path("new.txt").c_str(), Path("linked.txt").c_str()));
    EXPECT_EQ(qtest::ReadFile(Path("outside/victim.txt")), "untouched");
    struct stat st;
    ASSERT_EQ(lstat(Path("linked.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // A source that is a link is copied as the link.
    Link("outside/victim.txt", "rel-link");
    ASSERT_TRUE(LFile::CopyFile(Path("rel-link").c_str(), Path("copied-link").c_str()));
    ASSERT_TRUE(LFile::CopyFile(Path("rel-link").c_str(), Path("target.txt").c_str()));
    for (const char* name : {"copied-link", "target.txt"}) {
        char dest[64] = {};
        ASSERT_GT(readlink(Path(name).c_str(), dest, sizeof dest - 1), 0) << name;
        EXPECT_STREQ(dest, "outside/victim.txt");
    }
}

TEST_F(Folders, CopyFolderFilesCopiesTheTree) {
    Folder("src");
    Folder("src/sub");
    Folder("src/sub/empty");
    File("src/a.wav", "aa");
    File("src/sub/b.txt", "bb");
    Link("../a.wav", "src/sub/link");
    LFile::CopyFolderFiles(Path("src").c_str(), Path("dst/new/deep").c_str());
    EXPECT_EQ(Listing(Path("dst/new/deep")), Listing(Path("src")));
    EXPECT_EQ(Listing(Path("src")),
              "d sub\nd sub/empty\nf a.wav 6161\nf sub/b.txt 6262\nl sub/link -> ../a.wav\n");

    // Into a folder of its own: the copy does not copy itself again and again.
    LFile::CopyFolderFiles(Path("src").c_str(), Path("src/sub/inner").c_str());
    EXPECT_EQ(Listing(Path("src/sub/inner")),
              "d sub\nd sub/empty\nf a.wav 6161\nf sub/b.txt 6262\nl sub/link -> ../a.wav\n");

    // A source that is not a folder copies nothing.
    LFile::CopyFolderFiles(Path("src/a.wav").c_str(), Path("none").c_str());
    EXPECT_FALSE(Exists(Path("none")));
}

// ---------------------------------------------------------------------------------------------------
// Access rights

TEST_F(Folders, SetFolderSecurityAllAccessGivesTheOwnerAccessOnly) {
    Folder("shared");
    Folder("shared/ro");
    File("shared/ro/w.txt");
    File("shared/open.txt");
    Folder("outside");
    File("outside/secret.txt");
    ASSERT_EQ(chmod(Path("outside/secret.txt").c_str(), 0400), 0);
    Link(Path("outside/secret.txt"), "shared/link");
    ASSERT_EQ(chmod(Path("shared/open.txt").c_str(), 0666), 0);
    ASSERT_EQ(chmod(Path("shared/ro/w.txt").c_str(), 0400), 0);
    ASSERT_EQ(chmod(Path("shared/ro").c_str(), 0500), 0);

    LFile::SetFolderSecurityAllAccess(Path("shared").c_str());
    struct Case {
        const char* path;
        unsigned mode;
    } cases[] = {
        {"shared", 0700},
        {"shared/ro", 0700},
        {"shared/ro/w.txt", 0600},
        {"shared/open.txt", 0600},  // access for the group and other users is taken away
        {"outside/secret.txt", 0400},  // the link was not followed
    };
    for (const auto& c : cases) {
        struct stat st;
        ASSERT_EQ(stat(Path(c.path).c_str(), &st), 0) << c.path;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
    }
}

// ---------------------------------------------------------------------------------------------------
// Volumes

TEST_F(Folders, HumanReadableDrive) {
    // python3 finds the mount point by walking up until os.path.ismount.
    auto r = qtest::Run({"python3", "-c",
                         "import os,sys\n"
                         "p=os.path.realpath(sys.argv[1])\n"
                         "while not os.path.ismount(p): p=os.path.dirname(p)\n"
                         "print(p)",
                         dir.path()});
    char out[kLFilePathSize];
    LFile::GetHumanReadableDriveFromPath(out, dir.path().c_str());
    EXPECT_EQ(std::string(out) + "\n", r.out);

    struct Case {
        const char *path, *drive;
    } cases[] = {
        {"/no/such/path/anywhere", "/"},
        {"C:\\Users\\x", "C:\\"},
        {"d1:\\", "d1:\\"},
        {"relative/path", ""},
        {"C:/x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        LFile::GetHumanReadableDriveFromPath(out, c.path);
        EXPECT_STREQ(out, c.drive) << c.path;
    }
}

}  // namespace
