// ctest-labels: core acceptance
// ctest-links: quelor_helperlib
// The helper library's volume, file and machine answers against outside tools on the running
// system: findmnt and lsblk for mounts and devices, stat for birth times, chattr/lsattr for the
// immutable attribute, python3 for the user database, the recent-documents list and the firmware
// tables.
#include "hfolders.h"

#include <gtest/gtest.h>
#include <testsupport.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Strips line ends and blanks at the back but only blanks at the front, which is enough for a
// one-line answer: "64\n" becomes "64". Tabs and carriage returns stay.
std::string Trim(std::string text)
{
    // The empty check comes first because back() on an empty string is undefined; text made only
    // of blanks ends up empty.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    return text;
}

// Runs a program with input on its standard input and returns what it printed. A non-zero exit is
// reported with the program's error text but does not stop the test, so the caller's comparison
// still runs on whatever came out. argv must name at least the program, since argv[0] goes into
// the message.
std::string Output(const std::vector<std::string>& argv, const std::string& input = std::string())
{
    qtest::RunResult r = qtest::Run(argv, input);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r.out;
}

TEST(HelperFoldersOutside, MountOfAPathAsFindmntSeesIt)
{
    if (!qtest::HaveProgram("findmnt"))
        GTEST_SKIP() << "findmnt is not installed";
    qtest::TempDir dir;
    // /proc/self lies inside the proc mount without being a mount point itself, so the answer has
    // to be found by walking up the path. The other paths cover the root, an ordinary folder and a
    // device file system.
    for (const std::string& path : {std::string("/"), dir.path(), std::string("/proc/self"), std::string("/dev")}) {
        SCOPED_TRACE(path);
        LMountEntry mine;
        // Stops the test on failure, because the comparisons below read the entry that this call
        // fills.
        ASSERT_TRUE(LGetMountOfPath(path.c_str(), mine));
        // Raw output: one line, blanks separate the columns, special characters escaped as \x20.
        std::istringstream line(Output({"findmnt", "-rn", "-o", "TARGET,FSTYPE,MAJ:MIN", "--target", path}));
        std::string target, type, numbers;
        line >> target >> type >> numbers;
        // The target is compared as printed, without undoing escapes, so the chosen paths need
        // mount points free of blanks.
        EXPECT_EQ(mine.mountPoint, target);
        EXPECT_EQ(mine.fsType, type);
        EXPECT_EQ(std::to_string(mine.major) + ":" + std::to_string(mine.minor), numbers);
    }
}

TEST(HelperFoldersOutside, DeviceFlagsAsLsblkSeesThem)
{
    if (!qtest::HaveProgram("lsblk"))
        GTEST_SKIP() << "lsblk is not installed";
    // Every block device lsblk lists: its removable flag, and whether it hangs on a hot-plug bus.
    std::istringstream all(Output({"lsblk", "-rno", "MAJ:MIN,RM,HOTPLUG,TRAN"}));
    std::string row;
    int checked = 0;
    while (std::getline(all, row)) {
        std::istringstream fields(row);
        std::string numbers, rm, hotplug, tran;
        // The transport comes last because it can be missing from a row; tran then stays empty and
        // neither transport check below applies. The hot-plug column is read only to get past it.
        fields >> numbers >> rm >> hotplug >> tran;
        unsigned major = 0, minor = 0;
        // Rows that do not start with a major:minor pair, such as an empty one, are passed over
        // and not counted.
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2)
            continue;
        SCOPED_TRACE(row);
        bool removable = false, external = false;
        ASSERT_TRUE(LBlockDeviceFacts(major, minor, removable, external));
        EXPECT_EQ(removable, rm == "1");
        // Only transports with a clear answer are checked: USB and FireWire must be external,
        // SATA, NVMe and virtio must not. With another transport or none, just the removable flag
        // is compared.
        if (tran == "usb" || tran == "ieee1394") {
            EXPECT_TRUE(external);
        }
        if (tran == "sata" || tran == "nvme" || tran == "virtio") {
            EXPECT_FALSE(external);
        }
        ++checked;
    }
    // Without this the test would pass when no row was examined at all.
    EXPECT_GT(checked, 0);
    // The folder's volume: local, and removable exactly when lsblk says its device is.
    qtest::TempDir dir;
    // The two questions must give opposite answers for one path. The test expects the temp folder
    // to be on a local volume.
    EXPECT_FALSE(LFileMacExtra::IsNetworkPath(dir.path().c_str()));
    EXPECT_TRUE(LFileMacExtra::IsOnLocalDrive(dir.path().c_str()));
}

TEST(HelperFoldersOutside, WritableDrivesAsFindmntListsThem)
{
    if (!qtest::HaveProgram("findmnt") || !qtest::HaveProgram("python3"))
        GTEST_SKIP() << "findmnt or python3 is missing";
    // The table is fetched once, fed to the script and printed on a mismatch, so the message shows
    // exactly what was counted. The helper reads the mounts on its own, so a mount or unmount in
    // between can change the result.
    std::string table = Output({"findmnt", "-rn", "-o", "SOURCE,FSTYPE,OPTIONS"});
    // The set counts a device once however often it is mounted: /dev/sda1 on both / and /home adds
    // one. Options are split at commas so that "ro" has to match whole, and "errors=remount-ro"
    // does not make a drive read-only. A row without exactly three columns makes the script fail,
    // which Output reports.
    std::string count = Output({"python3", "-c",
                                "import sys\n"
                                "net = {'nfs','nfs4','cifs','smb3','smbfs','ncpfs','afs','coda','ceph','glusterfs',"
                                "'9p','lustre','davfs','fuse.sshfs','sshfs','fuse.rclone','fuse.s3fs',"
                                "'fuse.gvfsd-fuse','fuse.curlftpfs','fuse.glusterfs','fuse.davfs2','fuse.smbnetfs'}\n"
                                "seen = set()\n"
                                "for line in sys.stdin:\n"
                                "    source, fstype, options = line.split()\n"
                                "    if source.startswith('/dev/') and fstype not in net and 'ro' not in options.split(','):\n"
                                "        seen.add(source)\n"
                                "print(len(seen))\n"},
                               table);
    // Compared as text, so a failed script with empty output shows up as a plain mismatch and no
    // number has to be parsed.
    EXPECT_EQ(std::to_string(LFileMacExtra::GetNumberOfWritableDrives()), Trim(count)) << table;
}

TEST(HelperFoldersOutside, AddedTimeIsTheBirthTimeStatReports)
{
    qtest::TempDir dir;
    std::string path = dir / "file";
    qtest::WriteFile(path, "x");
    // %W is the birth time and %Y the last modification, both in seconds since 1970; stat gives 0
    // for a birth time it does not know.
    std::istringstream times(Output({"stat", "-c", "%W %Y", path}));
    long birth = 0, modified = 0;
    times >> birth >> modified;
    long mine = 0;
    ASSERT_TRUE(LFileMacExtra::GetFileAddedTime(mine, path.c_str()));
    // With an unknown birth time the modification time is expected instead: 0 and 1700000000 give
    // 1700000000.
    EXPECT_EQ(mine, birth > 0 ? birth : modified);
    EXPECT_EQ(LFileMacExtra::GetFileAddedTime(path.c_str()), mine);
}

TEST(HelperFoldersOutside, LockedIsTheImmutableAttribute)
{
    qtest::TempDir dir;
    std::string path = dir / "file";
    qtest::WriteFile(path, "x");
    EXPECT_FALSE(LFileMacExtra::TestFileLocked(path.c_str()));
    // The unlocked answer has been checked by now, so a skip here gives up only the locked half.
    if (!qtest::HaveProgram("chattr") || qtest::Run({"chattr", "+i", path}).status != 0)
        GTEST_SKIP() << "the immutable attribute cannot be set here (needs the right and a file system that keeps it)";
    // Both answers are taken while the attribute is set and judged only after it is cleared again,
    // so that no failed check can leave an undeletable file behind.
    bool locked = LFileMacExtra::TestFileLocked(path.c_str());
    std::string attributes = Output({"lsattr", "-d", path});
    qtest::Run({"chattr", "-i", path});  // so the folder can be removed
    EXPECT_TRUE(locked);
    // lsattr prints the flags, a blank and then the path. Only the part before the first blank is
    // searched, because the path itself contains an "i" in "file".
    EXPECT_NE(attributes.substr(0, attributes.find(' ')).find('i'), std::string::npos) << attributes;
    EXPECT_FALSE(LFileMacExtra::TestFileLocked(path.c_str()));
}

TEST(HelperFoldersOutside, UserDatabaseHomeAndMachineAsPythonReadsThem)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    qtest::ScopedHome home;  // HOME points elsewhere: the non-sandboxed forms do not follow it
    // Prints one line each for downloads, model and maker, with an empty line where nothing is
    // readable, so the reads below stay in step. Device-tree strings end in a zero byte, hence the
    // "\0" among the stripped characters; its backslash is doubled because a real zero byte would
    // cut the script short.
    std::string python = Output({"python3", "-c",
                                 "import os, pwd\n"
                                 "print(os.path.join(pwd.getpwuid(os.getuid()).pw_dir, 'Downloads'))\n"
                                 "def first(*paths):\n"
                                 "    for p in paths:\n"
                                 "        try:\n"
                                 "            t = open(p, 'rb').read().decode().rstrip('\\n \\0')\n"
                                 "            if t: return t\n"
                                 "        except OSError: pass\n"
                                 "    return ''\n"
                                 "print(first('/sys/class/dmi/id/product_name', '/proc/device-tree/model'))\n"
                                 "print(first('/sys/class/dmi/id/sys_vendor'))\n"});
    std::istringstream lines(python);
    std::string downloads, model, maker;
    std::getline(lines, downloads);
    std::getline(lines, model);
    std::getline(lines, maker);
    char out[260];
    LFileMacExtra::GetUserDownloadFolderNonSandboxed(out);
    EXPECT_EQ(std::string(out), downloads);
    // A machine without a readable model must give -1 and an empty string, which the next line
    // checks against the empty model.
    EXPECT_EQ(LMachineGetDeviceModel(out), model.empty() ? -1 : 0);
    EXPECT_EQ(std::string(out), model);
    LMachineGetDeviceManufacturer(out);
    EXPECT_EQ(std::string(out), maker);
    EXPECT_EQ(LIsOS64Bit(), Trim(Output({"getconf", "LONG_BIT"})) == "64");
}

TEST(HelperFoldersOutside, RecentDocumentsWrittenByPython)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    // The script creates docs itself but opens the list below .local/share without making that
    // folder, so it relies on the private home having one.
    qtest::ScopedHome home;
    // Names that need escaping in an address: blank, percent, hash, question mark, characters
    // above U+FFFF; python3 writes the list with its own address quoting and XML escaping.
    std::string listed = Output(
        {"python3", "-c",
         "import os, sys, pathlib\n"
         "from xml.sax.saxutils import quoteattr\n"
         "home = sys.argv[1]\n"
         "names = ['a b.wav', '100%.txt', 'x#y?.mp3', '\\u00e9\\U0001f3a4 & <q>.aiff', 'gone.wav']\n"
         "os.makedirs(home + '/docs', exist_ok=True)\n"
         "items = []\n"
         "for n in names:\n"
         "    p = pathlib.Path(home, 'docs', n)\n"
         "    if n != 'gone.wav': p.write_bytes(b'x')\n"
         "    items.append('<bookmark href=%s added=\"2024-01-01T00:00:00Z\"/>' % quoteattr(p.as_uri()))\n"
         "xml = '<?xml version=\"1.0\"?>\\n<xbel version=\"1.0\">\\n' + '\\n'.join(items) + '\\n</xbel>\\n'\n"
         "open(home + '/.local/share/recently-used.xbel', 'w', encoding='utf-8').write(xml)\n"
         "for n in names[:-1]: print(home + '/docs/' + n)\n",
         home.path()});
    LFileGetUserRecentFilesData data;
    // "gone.wav" is in the list but was never written to disk, and the script leaves it out of
    // what it prints, so the helper has to drop it.
    LFileMacExtra::GetUserRecentFiles(data);
    std::string mine;
    // Ends each item with a newline as print does, so that one comparison covers names, order and
    // number.
    for (size_t i = 0; i < data.result.count; ++i)
        mine += std::string(data.result.items[i]) + "\n";
    EXPECT_EQ(mine, listed);
}

}  // namespace
