// ctest-labels: core
// ctest-links: quelor_helperlib
// The helper library's folders, volumes and application look-ups over a private home: standard
// folders, the mount table and device facts (a made-up mount table and sysfs tree stand for USB
// sticks, RAID and network shares), the Trash, recent documents, desktop entries, the address book,
// revealing items and installed applications.
#include "hbookmarks.h"
#include "hfolders.h"

#include <llib/core/lfile.h>

#include <platform/services.h>

#include <gtest/gtest.h>
#include <testsupport.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Creates a folder with all its parents. Results are ignored because parents often exist already;
// a real failure shows only when something is later written there.
void MakeFolders(const std::string& path)
{
    // The search starts at 1 to skip the leading slash: "/a/b/c" creates "/a" and "/a/b" here.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    // The last part has no slash after it, so the loop does not reach it.
    mkdir(path.c_str(), 0700);
}

// Gives the home folder from the user database and not from HOME, which the tests redirect. Empty
// when the user has no entry, so the caller has to check.
std::string UserDatabaseHome()
{
    struct passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        // A null result separates an unset variable from one set to an empty string, and the
        // destructor needs that difference. The old value is copied before setenv, which may
        // invalidate the pointer.
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (old)
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// ---- mount table

TEST(HelperFolders, MountTableLinesAndTheirEscapes)
{
    // Optional fields such as "shared:1" number one, none or two here, so the "-" has to be
    // searched for and cannot be expected at a fixed column. Four lines are refused: no separator,
    // a major number that is no number, a relative mount point and a missing type. The others keep
    // their order, which makes "/last" index 5.
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
        "24 22 8:17 / /media/me/My\\040Stick rw master:3 shared:9 - vfat /dev/sdb1 rw,fmask=0022\n"
        "25 22 0:45 / /mnt/share ro - nfs4 server:/export rw\n"
        "26 22 7:0 / /snap/core/1 rw - squashfs /dev/loop0 ro\n"
        "broken line without a separator\n"
        "27 22 x:1 / /bad rw - ext4 /dev/x rw\n"
        "28 22 8:1 / relative rw - ext4 /dev/sda1 rw\n"
        "29 22 8:2 / /no-type rw -\n"
        "30 22 8:3 /sub /last rw - ext4 /dev/sda3";  // no end of line, no super options
    std::vector<LMountEntry> m = LParseMountInfo(text.data(), text.size());
    // Stops the test here because the checks below index up to 5.
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0].mountPoint, "/");
    EXPECT_EQ(m[0].fsType, "ext4");
    EXPECT_EQ(m[0].source, "/dev/sda1");
    EXPECT_EQ(m[0].major, 8u);
    EXPECT_EQ(m[0].minor, 1u);
    EXPECT_FALSE(m[0].readOnly);
    // "\040" is octal for 32, the blank.
    EXPECT_EQ(m[2].mountPoint, "/media/me/My Stick");
    EXPECT_EQ(m[2].fsType, "vfat");
    // "ro" counts in either place: here it is among the mount's own options while the file system
    // says rw, and in the next entry it is the other way round.
    EXPECT_TRUE(m[3].readOnly) << "read-only mount";
    EXPECT_TRUE(m[4].readOnly) << "read-only file system";
    EXPECT_EQ(m[5].mountPoint, "/last");
    EXPECT_EQ(m[5].source, "/dev/sda3");

    struct Case {
        const char* path;
        const char* mountPoint;
    };
    // The longest fitting mount point wins: "/proc/1/status" lies below both "/" and "/proc" and
    // must give "/proc".
    const Case cases[] = {
        {"/", "/"},
        {"/home/me", "/"},
        {"/proc", "/proc"},
        {"/proc/1/status", "/proc"},
        {"/processes", "/"},  // a mount point is matched at a separator only
        {"/media/me/My Stick/song.wav", "/media/me/My Stick"},
        {"/mnt/share", "/mnt/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const LMountEntry* found = LFindMountOfPath(m, c.path);
        // The next line dereferences the result, so a null has to end the test here.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->mountPoint, c.mountPoint);
    }
    // Two mounts on one point: the later one is on top.
    std::string stacked = text + "\n31 24 0:50 / /mnt/share rw - tmpfs tmpfs rw\n";
    // The added text starts with a line end because the original has none; otherwise the new mount
    // would run into "/dev/sda3".
    std::vector<LMountEntry> s = LParseMountInfo(stacked.data(), stacked.size());
    EXPECT_EQ(LFindMountOfPath(s, "/mnt/share/x")->fsType, "tmpfs");
    // With an empty table even "/" has no mount, so callers must expect null.
    EXPECT_EQ(LFindMountOfPath({}, "/"), nullptr);
}

TEST(HelperFolders, NetworkTypes)
{
    // Types have to match as a whole: "fuse.sshfs" is a network type, but plain "fuse" below is
    // not, and neither is "nfsd" although it begins with "nfs".
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p"})
        EXPECT_TRUE(LIsNetworkFileSystemType(type)) << type;
    // The list type is spelled out because none can be deduced from string literals mixed with
    // nullptr. Null and empty types must be answered with false.
    for (const char* type : std::initializer_list<const char*>{"ext4", "btrfs", "vfat", "tmpfs", "fuse", "nfsd", "", nullptr})
        EXPECT_FALSE(LIsNetworkFileSystemType(type)) << (type ? type : "null");
}

// A made-up machine: a SATA disk (internal), a USB stick (removable, external), a RAID device over
// the stick, a card in an internal reader that reports removable media, an NFS share, a memory file
// system and a read-only mount. Mount points are real folders below a temp folder.
class FakeMachine : public ::testing::Test {
protected:
    // Builds the device tree, then writes the mount table, and only then points the helper library
    // at both.
    void SetUp() override
    {
        sys = dir / "sys";
        std::string pci = sys + "/devices/pci0000:00";
        // The path of sda runs through "ata1" and that of sdb through "usb1"; the tests expect
        // only the second to be external. The card reader hangs directly on PCI, so it is
        // removable without being external.
        Device(pci + "/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", "sda1", "0", "8:1");
        Device(pci + "/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "sdb1", "1", "8:17");
        Device(pci + "/0000:00:1c.0/mmc_host/mmc0/mmc0:0001/block/mmcblk0", "mmcblk0p1", "1", "179:1");
        std::string md = sys + "/devices/virtual/block/md0";
        // The array has no partition, so its number links straight to the device folder. Its own
        // removable flag is 0, yet the tests expect it to be removable and external, which can
        // only come from following the slaves link to sdb.
        MakeFolders(md + "/slaves");
        qtest::WriteFile(md + "/removable", "0\n");
        symlink((pci + "/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb").c_str(),
                (md + "/slaves/sdb").c_str());
        symlink(md.c_str(), (sys + "/dev/block/9:0").c_str());

        std::string table;
        int id = 40;
        // Creates the folder and appends its table line. The first call gives "40 1 8:1 /
        // <dir>/disk rw - ext4 /dev/qt-sda1 rw". The options go into the mount's own column while
        // the file system's stay rw. The path is written without escapes, so the temp folder's
        // name must not contain blanks.
        auto mount = [&](const char* name, const char* device, const char* type, const char* source,
                         const char* options) {
            MakeFolders(dir / name);
            table += std::to_string(id++) + " 1 " + device + " / " + (dir / name) + " " + options + " - " + type +
                     " " + source + " rw\n";
        };
        // Device nodes that do not exist here, so only the table's numbers lead to the made-up sysfs.
        table += "1 0 8:1 / / rw - ext4 /dev/qt-sda1 rw\n";
        mount("disk", "8:1", "ext4", "/dev/qt-sda1", "rw");
        mount("stick", "8:17", "vfat", "/dev/qt-sdb1", "rw");
        mount("raid", "9:0", "ext4", "/dev/qt-md0", "rw");
        mount("card", "179:1", "exfat", "/dev/qt-mmcblk0p1", "rw");
        mount("share", "0:60", "nfs4", "server:/export", "rw");
        mount("memory", "0:61", "tmpfs", "tmpfs", "rw");
        // No link exists for 8:99, so its flags cannot be read; the drive still counts as local
        // and as writable.
        mount("gone", "8:99", "ext4", "/dev/qt-sdz9", "rw");
        // The one read-only line, used for the read-only question and left out of the writable
        // drives.
        mount("cdrom", "11:0", "iso9660", "/dev/qt-sr0", "ro");
        mount("bound", "8:1", "ext4", "/dev/qt-sda1", "rw");  // the same disk bound a second time
        qtest::WriteFile(dir / "mountinfo", table);
        LVolumeSetSystemRootForTesting(sys.c_str(), (dir / "mountinfo").c_str());
    }
    // The roots are set through a free function and belong to no object, so without this call a
    // later test in the same process would still look at a temp folder that is gone.
    void TearDown() override { LVolumeSetSystemRootForTesting("", ""); }

    // A disk folder with one partition, its removable flag and the /sys/dev/block link.
    void Device(const std::string& disk, const char* partition, const char* removable, const char* numbers)
    {
        // Making the partition folder also makes the disk folder above it, which the removable
        // file below needs.
        MakeFolders(disk + "/" + partition);
        MakeFolders(sys + "/dev/block");
        qtest::WriteFile(disk + "/removable", std::string(removable) + "\n");
        qtest::WriteFile(disk + "/" + partition + "/partition", "1\n");
        // The link leads to the partition as in the real sysfs, while the removable flag lies one
        // level up with the disk. A look-up by number therefore has to climb from "sda1" to "sda".
        symlink((disk + "/" + partition).c_str(), (sys + "/dev/block/" + numbers).c_str());
    }

    qtest::TempDir dir;
    std::string sys;
};

TEST_F(FakeMachine, VolumeQuestions)
{
    struct Case {
        const char* name;
        bool network, removable, external;
        int local, removableValue, internalValue;  // -1: not readable
    };
    // A memory file system has no block device but still answers as fixed and internal, whereas
    // for "share" and "gone" the last two values must be refused. Being local does not depend on
    // readable device facts, as "gone" shows.
    const Case cases[] = {
        {"disk", false, false, false, 1, 0, 1},
        {"stick", false, true, true, 1, 1, 0},
        {"raid", false, true, true, 1, 1, 0},   // over the stick
        {"card", false, true, false, 1, 1, 1},  // removable media in an internal reader
        {"share", true, false, false, 0, -1, -1},
        {"memory", false, false, false, 1, 0, 1},
        {"gone", false, false, false, 1, -1, -1},  // no device folder to look at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        qtest::WriteFile(path + "/file", "x");
        // A file must get the same answers as the mount point it lies in.
        for (const std::string& p : {path, path + "/file"}) {
            EXPECT_EQ(LFileMacExtra::IsNetworkPath(p.c_str()), c.network);
            EXPECT_EQ(LFileMacExtra::IsOnLocalDrive(p.c_str()), !c.network);
            EXPECT_EQ(LFileMacExtra::IsOnRemovableMedia(p.c_str()), c.removable);
            EXPECT_EQ(LFileMacExtra::IsOnExternalDrive(p.c_str()), c.external);
            // -7 is no possible answer, so a value that was never stored would show. The local
            // question is answered for each case, with 0 for the share.
            long long v = -7;
            EXPECT_TRUE(LGetNSURLResourceValue(p.c_str(), "NSURLVolumeIsLocalKey", &v));
            EXPECT_EQ(v, c.local);
            v = -1;
            // A refused question must return false and leave the value alone: for "gone" the
            // expected -1 is both the mark for refusal and what v held before the call.
            EXPECT_EQ(LGetNSURLResourceValue(p.c_str(), "NSURLVolumeIsRemovableKey", &v), c.removableValue >= 0);
            EXPECT_EQ(v, c.removableValue);
            v = -1;
            EXPECT_EQ(LGetNSURLResourceValue(p.c_str(), "NSURLVolumeIsInternalKey", &v), c.internalValue >= 0);
            EXPECT_EQ(v, c.internalValue);
        }
    }
    long long v = 0;
    EXPECT_TRUE(LGetNSURLResourceValue((dir / "cdrom").c_str(), "NSURLVolumeIsReadOnlyKey", &v));
    EXPECT_EQ(v, 1);
    // An unknown key is refused even on a volume that can be read.
    EXPECT_FALSE(LGetNSURLResourceValue((dir / "disk").c_str(), "NoSuchKey", &v));
    // A path that does not exist cannot be asked about: it is no network path, so it counts as local.
    std::string missing = dir / "missing";
    EXPECT_FALSE(LGetNSURLResourceValue(missing.c_str(), "NSURLVolumeIsLocalKey", &v));
    EXPECT_FALSE(LFileMacExtra::IsNetworkPath(missing.c_str()));
    EXPECT_TRUE(LFileMacExtra::IsOnLocalDrive(missing.c_str()));
    EXPECT_FALSE(LFileMacExtra::IsOnRemovableMedia(missing.c_str()));
}

// The table has ten mounts. Leaving out the share, the memory file system and the CD gives seven,
// and device 8:1 stands for three of these (the root, "disk" and "bound"), so five remain.
TEST_F(FakeMachine, WritableDrivesAreDistinctDevicesThatAreWrittenTo)
{
    // sda1 (three mounts), sdb1, md0, mmcblk0p1, sdz9; not the NFS share, the memory file system or
    // the read-only CD.
    EXPECT_EQ(LFileMacExtra::GetNumberOfWritableDrives(), 5);
    // An unreadable table must count as no drives; falling back to the system's real mounts would
    // give some other number on most machines.
    LVolumeSetSystemRootForTesting(sys.c_str(), (dir / "no-such-table").c_str());
    EXPECT_EQ(LFileMacExtra::GetNumberOfWritableDrives(), 0);
}

// ---- folders

TEST(HelperFolders, StandardFoldersFollowTheUserDirectories)
{
    // Everything up to the user database checks resolves against this private home, so folders
    // created on request land there.
    qtest::ScopedHome home;
    char out[260];
    // Not named by the user's directories: the home folder's own, created.
    LFileMacExtra::GetUserVideoFolder(out);
    EXPECT_EQ(std::string(out), home.path() + "/Videos");
    EXPECT_TRUE(LFile::TestFolderExists(out));
    LFileMacExtra::GetUserPicturesFolder(out);
    EXPECT_EQ(std::string(out), home.path() + "/Pictures");
    LFileMacExtra::GetUserDesktopFolder(out);
    EXPECT_EQ(std::string(out), home.path() + "/Desktop");
    LFileMacExtra::GetUserLibraryFolder(out);
    EXPECT_EQ(std::string(out), home.path() + "/.local/share");

    // Written after the first questions, so the answers must follow the file as it is now and not
    // be remembered from before. "$HOME" is replaced by the private home, while an absolute path
    // is taken as it stands.
    qtest::WriteFile(home.path() + "/.config/user-dirs.dirs",
                     "XDG_VIDEOS_DIR=\"$HOME/Filme\"\nXDG_PICTURES_DIR=\"/srv/Bilder\"\n");
    LFileMacExtra::GetUserVideoFolder(out);
    EXPECT_EQ(std::string(out), home.path() + "/Filme");
    LFileMacExtra::GetUserPicturesFolder(out);
    EXPECT_STREQ(out, "/srv/Bilder");

    // The non-sandboxed forms take the user database's home, whatever HOME says, and create nothing.
    std::string real = UserDatabaseHome();
    // An empty home would turn the expected paths below into ones directly under the root.
    ASSERT_FALSE(real.empty());
    struct Case {
        void (*get)(char*);
        const char* name;
    };
    // The video folder is called "Movies" here, although the form that follows HOME gave "Videos".
    const Case cases[] = {
        {LFileMacExtra::GetUserDownloadFolderNonSandboxed, "Downloads"},
        {LFileMacExtra::GetUserVideoFolderNonSandboxed, "Movies"},
        {LFileMacExtra::GetUserMusicFolderNonSandboxed, "Music"},
        {LFileMacExtra::GetUserPicturesFolderNonSandboxed, "Pictures"},
    };
    for (const Case& c : cases) {
        c.get(out);
        // For a home of "/" the slash is dropped first, so that "/Downloads" is expected and not
        // "//Downloads".
        EXPECT_EQ(std::string(out), (real == "/" ? "" : real) + "/" + c.name);
    }

    LFileMacExtra::GetNetworkSharesFolder(out);
    EXPECT_EQ(std::string(out), home.path() + "/run/gvfs");
    LFileMacExtra::GetMountedDrivesFolder(out);
    // Which of the two places is used depends on the system, so only the beginning is compared: 6
    // characters for "/media", 10 for "/run/media".
    EXPECT_EQ(std::string(out).compare(0, 6, "/media") == 0 || std::string(out).compare(0, 10, "/run/media") == 0, true)
        << out;
    LFileMacExtra::GetProgramExecutablePath(out);
    // readlink adds no terminating zero. The zeroed buffer and the length of one less than its
    // size keep the last byte zero.
    char self[260] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(out, self);
}

TEST(HelperFolders, TrashEmptyUnlessItHoldsMoreThanFolderSettings)
{
    qtest::ScopedHome home;
    // A Trash folder that was never created counts as empty and not as an error.
    EXPECT_TRUE(LFileMacExtra::IsRecycleBinEmpty()) << "no Trash at all";
    std::string files = home.path() + "/.local/share/Trash/files";
    MakeFolders(files);
    EXPECT_TRUE(LFileMacExtra::IsRecycleBinEmpty());
    // Both spellings must be overlooked, so the name is compared ignoring case.
    qtest::WriteFile(files + "/.DS_Store", "");
    qtest::WriteFile(files + "/.ds_STORE", "");
    EXPECT_TRUE(LFileMacExtra::IsRecycleBinEmpty());
    // A folder counts as content even with nothing in it.
    MakeFolders(files + "/old folder");
    EXPECT_FALSE(LFileMacExtra::IsRecycleBinEmpty());
}

TEST(HelperFolders, FileAddressesToPaths)
{
    struct Case {
        const char* uri;
        const char* path;  // null: refused
    };
    // The scheme is matched ignoring case, and the host may be empty or "localhost". Escapes are
    // decoded to bytes, so "%2F" becomes a slash, while a query or fragment is cut off. A bad
    // escape refuses the whole address and does not pass through as text.
    const Case cases[] = {
        {"file:///home/me/a%20b.wav", "/home/me/a b.wav"},
        {"FILE:///x", "/x"},
        {"file://localhost/srv/x", "/srv/x"},
        {"file:///%C3%A9t%C3%A9%2Fno", "/\xC3\xA9t\xC3\xA9/no"},
        {"file:///a+b", "/a+b"},  // "+" is itself in a path
        {"file:///a?query#frag", "/a"},
        {"file:///100%", nullptr},   // an escape cut in half
        {"file:///100%2", nullptr},  // an escape cut in half
        {"file:///a%zzb", nullptr},
        {"file:///a%00b", nullptr},  // a zero byte would cut the path
        {"file://otherhost/x", nullptr},
        {"http://example.org/x", nullptr},
        {"file:", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        // The buffer starts with junk so that a refusal is seen to clear it, not just to return
        // false.
        char out[260] = "junk";
        EXPECT_EQ(LFileURIToPath(c.uri, out), c.path != nullptr);
        EXPECT_STREQ(out, c.path ? c.path : "");
    }
    // The slash and 258 letters make 259 characters, which with the closing zero exactly fill the
    // 260 bytes. One more letter must be refused, not cut short, because a shortened path would
    // name another file.
    std::string longUri = "file:///" + std::string(258, 'a');
    char out[260];
    EXPECT_TRUE(LFileURIToPath(longUri.c_str(), out));
    EXPECT_FALSE(LFileURIToPath((longUri + "a").c_str(), out));
    EXPECT_STREQ(out, "");
}

TEST(HelperFolders, RecentDocumentsThatStillExistInTheListsOrder)
{
    qtest::ScopedHome home;
    std::string docs = home.path() + "/docs";
    MakeFolders(docs + "/a folder");
    qtest::WriteFile(docs + "/b song.WAV", "x");
    qtest::WriteFile(docs + "/a note.txt", "x");
    qtest::WriteFile(docs + "/c.mp3", "x");
    std::string uri = "file://" + docs;
    qtest::WriteFile(home.path() + "/.local/share/recently-used.xbel",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
                     "  <bookmark href=\"" + uri + "/b%20song.WAV\" added=\"2024-01-01T00:00:00Z\"/>\n"
                     "  <bookmark href=\"" + uri + "/a%20folder\"/>\n"
                     "  <bookmark href=\"" + uri + "/gone.txt\"/>\n"
                     "  <bookmark href=\"https://example.org/c.mp3\"/>\n"
                     "  <bookmark href=\"" + uri + "/a%20note.txt\"><info/></bookmark>\n"
                     "  <bookmark href=\"" + uri + "/c.mp3%2\"/>\n"
                     "  <bookmark href=\"" + uri + "/c.mp3\"/>\n"
                     "</xbel>\n");
    // Of the listed addresses the folder, the missing file, the web address and the one with the
    // broken escape drop out. The "b" file stays ahead of the "a" file, which shows that the
    // result is not sorted.
    LFileGetUserRecentFilesData all;
    LFileMacExtra::GetUserRecentFiles(all);
    ASSERT_EQ(all.result.count, 3u);
    EXPECT_EQ(std::string(all.result.items[0]), docs + "/b song.WAV");
    EXPECT_EQ(std::string(all.result.items[1]), docs + "/a note.txt");
    EXPECT_EQ(std::string(all.result.items[2]), docs + "/c.mp3");

    // The list of extensions ends with a null pointer, as no count is passed along.
    const char* const filters[] = {".wav", ".mp3", nullptr};
    LFileGetUserRecentFilesData sound(filters);
    // Compares addresses, not text: the object refers to the caller's array, which must therefore
    // live until the query has run.
    EXPECT_EQ(sound.GetExtFilters(), filters);
    LFileMacExtra::GetUserRecentFiles(sound);
    ASSERT_EQ(sound.result.count, 2u);
    EXPECT_EQ(std::string(sound.result.items[0]), docs + "/b song.WAV");  // extensions compared ignoring case

    // No list, or one that is no XML: nothing.
    unlink((home.path() + "/.local/share/recently-used.xbel").c_str());
    LFileGetUserRecentFilesData none;
    LFileMacExtra::GetUserRecentFiles(none);
    EXPECT_EQ(none.result.count, 0u);
    // The cut-off list may give its one entry or none; the test only demands that the parser copes
    // and invents nothing more.
    EXPECT_TRUE(LParseRecentFilesList("<xbel><bookmark href=\"file:///x\"").size() <= 1u);
    EXPECT_TRUE(LParseRecentFilesList("not xml at all").empty());
    EXPECT_TRUE(LParseRecentFilesList(nullptr).empty());
}

// ---- desktop entries and applications

TEST(HelperFolders, DesktopEntryAndItsExecLine)
{
    // Only keys in the "[Desktop Entry]" group count, so the Exec lines before and after it must
    // not win. The text also mixes in carriage returns, blanks around "=" and a closing semicolon
    // that must not produce an empty category.
    const std::string text = "# comment\n[Other]\nExec=wrong\n[Desktop Entry]\r\nType=Application\r\n"
                             "Name = Contacts\nExec=contacts --new %U\nCategories=Office;ContactManagement;\n"
                             "NoDisplay=false\n[Desktop Action x]\nExec=also-wrong\n";
    LDesktopEntry e;
    ASSERT_TRUE(LParseDesktopEntry(text.data(), text.size(), e));
    EXPECT_EQ(e.type, "Application");
    EXPECT_EQ(e.name, "Contacts");
    EXPECT_EQ(e.exec, "contacts --new %U");
    EXPECT_EQ(e.categories, (std::vector<std::string>{"Office", "ContactManagement"}));
    EXPECT_FALSE(e.hidden);
    std::string hidden = "[Desktop Entry]\nHidden=true\n";
    // The same object is used again, so the flag has to change from the false of the first entry
    // to true.
    EXPECT_TRUE(LParseDesktopEntry(hidden.data(), hidden.size(), e));
    EXPECT_TRUE(e.hidden);
    // Seven is the full length of the text, so it is refused for having no group header and not
    // for being cut off.
    EXPECT_FALSE(LParseDesktopEntry("Exec=x\n", 7, e));

    struct Case {
        const char* exec;
        std::vector<std::string> args;  // empty: refused
    };
    // Field codes such as "%f" and "%U" vanish, "%%" becomes one percent sign, and an empty pair
    // of quotes still counts as an argument. An unknown code, a lone percent sign or an open quote
    // refuses the whole line, and so does a line that leaves no program to run, such as "%U"
    // alone.
    const Case cases[] = {
        {"prog", {"prog"}},
        {"prog  -a   b", {"prog", "-a", "b"}},
        {"prog %f %U --x", {"prog", "--x"}},
        {"prog 100%%", {"prog", "100%"}},
        {"\"/opt/My App/run\" \"a \\\"q\\\" \\\\ b\"", {"/opt/My App/run", "a \"q\" \\ b"}},
        {"prog \"\"", {"prog", ""}},
        {"prog $HOME;rm `x`", {"prog", "$HOME;rm", "`x`"}},  // nothing is interpreted
        {"prog \"open", {}},
        {"prog %z", {}},
        {"prog %", {}},
        {"%U", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        std::vector<std::string> args;
        // An empty expected list stands for refusal. What args holds after a refusal is left open,
        // so it is compared only for accepted lines.
        EXPECT_EQ(LDesktopExecArguments(c.exec, args), !c.args.empty());
        if (!c.args.empty()) {
            EXPECT_EQ(args, c.args);
        }
    }
}

TEST(HelperFolders, AddressBookRunsTheContactManagerEntry)
{
    qtest::ScopedHome home;
    std::string empty = home.path() + "/nodata";
    MakeFolders(empty);
    // Points the system-wide data folders at an empty one, so that a contact manager installed on
    // this machine is neither found nor started. Being declared after home, it is undone before
    // home is.
    ScopedEnv dirs("XDG_DATA_DIRS", empty);
    EXPECT_FALSE(LOpenAddressBook()) << "none installed";

    std::string apps = home.path() + "/.local/share/applications";
    MakeFolders(apps);
    // The blank in the name makes the quotes in the Exec lines necessary; if they were ignored,
    // touch would create two other files.
    std::string marker = home.path() + "/started here";
    // Sorted first but hidden, then one of another category, then the address book.
    qtest::WriteFile(apps + "/a.desktop", "[Desktop Entry]\nType=Application\nNoDisplay=true\n"
                                          "Categories=ContactManagement;\nExec=touch \"" + marker + ".hidden\"\n");
    // Each entry would create a file of its own, so a wrong choice leaves a trace that the checks
    // at the end can see.
    qtest::WriteFile(apps + "/b.desktop", "[Desktop Entry]\nType=Application\nCategories=Office;\n"
                                          "Exec=touch \"" + marker + ".office\"\n");
    qtest::WriteFile(apps + "/c.desktop", "[Desktop Entry]\nType=Application\n"
                                          "Categories=Office;ContactManagement;\nExec=touch \"" + marker + "\" %u\n");
    EXPECT_TRUE(LOpenAddressBook());
    // touch runs as a process of its own and may not be finished when the call returns, so the
    // file is waited for.
    EXPECT_TRUE(qtest::WaitUntil([&] { return access(marker.c_str(), F_OK) == 0; }));
    // Looked at only after the marker has appeared, because a check made right after the call
    // could miss a wrong program that is still starting.
    EXPECT_NE(access((marker + ".hidden").c_str(), F_OK), 0);
    EXPECT_NE(access((marker + ".office").c_str(), F_OK), 0);
}

TEST(HelperFolders, RevealingNamedItemsOrTheFolder)
{
    qtest::TempDir dir;
    std::string folder = dir / "items";
    std::string emptyFolder = dir / "empty";
    MakeFolders(folder + "/sub");
    MakeFolders(emptyFolder);
    qtest::WriteFile(folder + "/a.txt", "a");
    qtest::WriteFile(folder + "/b c.txt", "b");
    qtest::WriteFile(dir / "outside.txt", "o");
    std::vector<std::string> revealed;
    // The hook takes the place of the real desktop and records just the "reveal" requests;
    // returning true reports each request as handled. It holds a reference to revealed, so it must
    // not outlive this test.
    platform::services::SetDesktopHookForTesting([&](const std::string& kind, const std::string& target) {
        if (kind == "reveal")
            revealed.push_back(target);
        return true;
    });
    // The count of 6 includes the null at the end, which must be skipped. The missing name, the
    // path out of the folder and the subfolder are skipped too, though the last two exist on disk.
    const char* names[] = {"a.txt", "missing", "../outside.txt", "sub", "b c.txt", nullptr};
    EXPECT_TRUE(LOpenFolderAndSelectItems(folder.c_str(), names, 6));
    // One request for both, the paths one per line.
    EXPECT_EQ(revealed, (std::vector<std::string>{folder + "/a.txt\n" + folder + "/b c.txt"}));

    revealed.clear();
    const char* none[] = {"missing", "sub"};
    // False means that nothing could be selected, yet the folder itself must still be shown.
    EXPECT_FALSE(LOpenFolderAndSelectItems(emptyFolder.c_str(), none, 2));
    EXPECT_EQ(revealed, (std::vector<std::string>{emptyFolder}));
    // Removes the hook before the variable it refers to goes away. The checks above all let the
    // test go on after a mismatch, so this line is still reached.
    platform::services::SetDesktopHookForTesting(nullptr);
}

TEST(HelperFolders, InstalledApplicationsAndTheirExecutables)
{
    qtest::ScopedHome home;
    std::string empty = home.path() + "/nodata";
    MakeFolders(empty);
    // Keeps desktop entries installed on this machine out of the search, as in the address book
    // test.
    ScopedEnv dirs("XDG_DATA_DIRS", empty);
    std::string bundle = home.path() + "/Applications/Recorder.app";
    MakeFolders(bundle + "/Contents/MacOS");
    qtest::WriteFile(bundle + "/Contents/Info.plist", "<plist/>");
    qtest::WriteFile(bundle + "/Contents/MacOS/recorder", "#!/bin/sh\n");
    // This bundle has no "MacOS" folder, so it counts as installed while no executable can be
    // named for it.
    std::string plain = home.path() + "/Applications/Tool";
    MakeFolders(plain + "/Contents");
    qtest::WriteFile(plain + "/Contents/Info.plist", "<plist/>");
    MakeFolders(home.path() + "/.local/share/applications");
    qtest::WriteFile(home.path() + "/.local/share/applications/mixer.desktop", "[Desktop Entry]\n");

    struct Case {
        const char* name;
        bool installed;
        std::string path;
    };
    // Being installed and having a path are separate answers: only the bundle with an executable
    // gives a path, while desktop entries and programs in PATH give an empty one.
    // "../Applications/Recorder.app" would reach the real bundle if simply joined to the folder,
    // and is refused because it is no plain name.
    const Case cases[] = {
        {"Recorder.app", true, bundle + "/Contents/MacOS/recorder"},
        {"Tool", true, ""},     // a bundle without the ".app" extension
        {"mixer", true, ""},    // a desktop entry
        {"mixer.desktop", true, ""},
        {"sh", true, ""},       // a plain program in PATH
        {"no-such-program-here", false, ""},
        {"../Applications/Recorder.app", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LIsApplicationInstalled(c.name), c.installed);
        // Names that are not found, and even the empty name, must still clear the buffer.
        char out[260] = "junk";
        LGetApplicationPath(c.name, out);
        EXPECT_EQ(std::string(out), c.path);
    }
    char resources[260], bundleFolder[260];
    LGetInstalledApplicationLXAResourcesFolder(resources);
    LGetBundleFolder(bundleFolder, sizeof bundleFolder);
    EXPECT_EQ(std::string(resources), std::string(bundleFolder) + "/resources");
    // The test program runs in the build tree, whose resources are the source tree's data folder.
    EXPECT_TRUE(LIsApplicationBundled());
}

TEST(HelperFolders, FileReferencesAreChecked)
{
    qtest::ScopedHome home;
    char ref[260], path[260];
    std::string mine = home.path() + "/mine.txt";
    qtest::WriteFile(mine, "x");
    // A reference is the path itself, so it stops working once the file is moved or renamed.
    EXPECT_TRUE(LFileMacExtra::GetOSRefForPath(mine.c_str(), ref));
    EXPECT_EQ(std::string(ref), mine);
    EXPECT_TRUE(LFileMacExtra::GetPathFromOSRef(ref, path));
    EXPECT_EQ(std::string(path), mine);
    // An empty reference is valid and gives an empty path, unlike one to a missing file below.
    EXPECT_TRUE(LFileMacExtra::GetPathFromOSRef("", path));
    EXPECT_STREQ(path, "");
    qtest::TempDir elsewhere;
    std::string outside = elsewhere / "file.txt";
    qtest::WriteFile(outside, "x");
    EXPECT_TRUE(LFileMacExtra::GetPathFromOSRef(outside.c_str(), path)) << "exists and is ours";
    // The buffer still holds the path from the call before, so the empty result shows that a
    // refusal clears it.
    EXPECT_FALSE(LFileMacExtra::GetPathFromOSRef((elsewhere / "gone").c_str(), path));
    EXPECT_STREQ(path, "");
}

TEST(HelperFolders, FilesDatesLocksAndTheSystem)
{
    qtest::TempDir dir;
    long time = 12;
    // One form reports failure through its return value; the other has only the time to return and
    // gives 0.
    EXPECT_FALSE(LFileMacExtra::GetFileAddedTime(time, (dir / "missing").c_str()));
    EXPECT_EQ(LFileMacExtra::GetFileAddedTime((dir / "missing").c_str()), 0);
    EXPECT_FALSE(LFileMacExtra::TestFileLocked((dir / "missing").c_str()));
    qtest::WriteFile(dir / "plain", "x");
    EXPECT_FALSE(LFileMacExtra::TestFileLocked((dir / "plain").c_str()));
    // The local variable named time hides the library function, hence the "::".
    long now = long(::time(nullptr));
    EXPECT_TRUE(LFileMacExtra::GetFileAddedTime(time, (dir / "plain").c_str()));
    // Allows a few seconds between writing the file and reading the clock, in either direction.
    EXPECT_LE(std::labs(time - now), 5);

    ProcessSerialNumber psn;
    // Set to 9 beforehand so that the zeros below can only come from the call, which has to clear
    // both halves although it finds nothing.
    psn.highLongOfPSN = psn.lowLongOfPSN = 9;
    EXPECT_FALSE(LGetPSNFromSignature(0x4C584175u, 0x4150504Cu, &psn));
    EXPECT_EQ(psn.highLongOfPSN, 0u);
    EXPECT_EQ(psn.lowLongOfPSN, 0u);
    char out[260];
    LGetOSFamily(out);
    EXPECT_STREQ(out, "Linux");
}

}  // namespace
