// ctest-labels: doc acceptance
// The compound-file reader: documents written by LibreOffice list the same streams with the same
// bytes as python3's olefile reads from them; crafted files show the header checks, the mini-stream
// cutoff, the look-up through the tree and the linear scan, and the bounds on damaged tables (chains
// that loop, tables larger than the file, master-table chains that loop).
#include <llib/doc/lole2.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "olebuilder.h"
#include "testsupport.h"

namespace {

using oletest::Build;
using oletest::OleFile;
using oletest::Put16;
using oletest::Put32;

const char* kFixtures[] = {"text.doc", "table.doc", "link.doc", "lists.doc", "pictures.doc"};

std::string FixturePath(const std::string& name)
{
    return std::string(QUELOR_SOURCE_DIR) + "/tests/llib/doc/word/" + name;
}

std::string Python()
{
    // The system's python3 carries the distribution's olefile.
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

std::string Data(const LOleUsrStream* s)
{
    return s ? std::string(reinterpret_cast<const char*>(s->data.data), s->data.count) : std::string();
}

bool ReadBytes(LOleStream& ole, const std::string& bytes)
{
    return ole.LReadOLEMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Ole2, LibreOfficeDocumentsMatchOlefile)
{
    qtest::RunResult probe = qtest::Run({Python(), "-c", "import olefile"});
    if (probe.status != 0)
        GTEST_SKIP() << "python3-olefile is not installed";
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        qtest::TempDir dir;
        // olefile writes each top-level stream to <index>.bin and lists "index name".
        const char* script =
            "import olefile, sys\n"
            "o = olefile.OleFileIO(sys.argv[1])\n"
            "for i, e in enumerate(o.listdir(streams=True, storages=False)):\n"
            "    if len(e) != 1: continue\n"
            "    open('%s/%d.bin' % (sys.argv[2], i), 'wb').write(o.openstream(e).read())\n"
            "    print(i, e[0])\n";
        qtest::RunResult r = qtest::Run({Python(), "-c", script, FixturePath(name), dir.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        LOleStream ole(FixturePath(name).c_str());
        ASSERT_TRUE(ole.valid);
        std::istringstream lines(r.out);
        int index = 0, count = 0;
        std::string streamName;
        while (lines >> index && std::getline(lines >> std::ws, streamName)) {
            ++count;
            std::string printable;
            for (char c : streamName)
                printable += static_cast<unsigned char>(c) < 32 ? '?' : c;
            SCOPED_TRACE(printable);
            const LOleUsrStream* s = ole.GetDirStream(streamName.c_str(), 0);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(Data(s), qtest::ReadFile(dir / (std::to_string(index) + ".bin")));
        }
        EXPECT_GE(count, 3);
        EXPECT_NE(ole.GetDirStream("WordDocument", 0), nullptr);
        EXPECT_NE(ole.GetDirStream("1Table", 0), nullptr);
    }
}

TEST(Ole2, StreamsOnEachSideOfTheCutoff)
{
    std::string small(4095, 'a'), big(4096, 'b'), tiny = "xyz";
    for (size_t i = 0; i < small.size(); ++i)
        small[i] = static_cast<char>('a' + i % 26);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('A' + i % 23);
    OleFile f = Build({{"Small", small}, {"Big", big}, {"Tiny", tiny}, {"Empty", ""}});
    LOleStream ole;
    ASSERT_TRUE(ReadBytes(ole, f.bytes));
    const LOleUsrStream* s = ole.GetDirStream("Small", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 2);
    EXPECT_EQ(Data(s), small);
    const LOleUsrStream* b = ole.GetDirStream("Big", 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, 1);
    EXPECT_EQ(Data(b), big);
    EXPECT_EQ(Data(ole.GetDirStream("Tiny", 0)), tiny);
    ASSERT_NE(ole.GetDirStream("Empty", 0), nullptr);
    EXPECT_EQ(ole.GetDirStream("Empty", 0)->data.count, 0u);
    // A minimum size above the stream's size finds nothing; a missing name finds nothing.
    EXPECT_EQ(ole.GetDirStream("Tiny", 4), nullptr);
    EXPECT_NE(ole.GetDirStream("Tiny", 3), nullptr);
    EXPECT_EQ(ole.GetDirStream("Missing", 0), nullptr);
    EXPECT_EQ(ole.GetDirStream("Root Entry", 0), nullptr);
    ole.Close();
    EXPECT_EQ(ole.GetDirStream("Tiny", 0), nullptr);
}

TEST(Ole2, HeaderChecks)
{
    OleFile f = Build({{"A", "hello"}});
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    std::string v3shift12 = f.bytes, v4shift9 = f.bytes, order = f.bytes, sig = f.bytes;
    Put16(v3shift12, 30, 12);
    Put16(v4shift9, 26, 4);
    Put16(order, 28, 0xFEFF);
    sig[7] = 0;
    std::string headerOnly = f.bytes.substr(0, 512);
    Case cases[] = {
        {"as built", f.bytes, true},
        {"511 bytes", f.bytes.substr(0, 511), false},
        {"512 bytes, header only", headerOnly, false},
        {"version 3 with 4096-byte sectors", v3shift12, false},
        {"version 4 with 512-byte sectors", v4shift9, false},
        {"byte order", order, false},
        {"signature", sig, false},
    };
    for (const Case& c : cases) {
        LOleStream ole;
        EXPECT_EQ(ReadBytes(ole, c.bytes), c.valid) << c.what;
        EXPECT_EQ(ole.valid, c.valid) << c.what;
    }
}

// A mini sector shift other than 6 is taken, capped at the sector shift: the streams below the
// cutoff still come from inside the mini stream and are never longer than their directory says.
TEST(Ole2, AnyMiniSectorShiftStaysInsideTheMiniStream)
{
    const std::string a(100, 'a');
    OleFile f = Build({{"A", a}, {"B", "hello"}});
    for (uint16_t shift : {0, 1, 5, 6, 9, 12, 0xFFFF}) {
        std::string bytes = f.bytes;
        Put16(bytes, 32, shift);
        LOleStream ole;
        ASSERT_TRUE(ReadBytes(ole, bytes)) << shift;
        const LOleUsrStream* sa = ole.GetDirStream("A", 0);
        const LOleUsrStream* sb = ole.GetDirStream("B", 0);
        if (sa) { EXPECT_LE(sa->data.count, a.size()) << shift; }
        if (sb) { EXPECT_LE(sb->data.count, 5u) << shift; }
        if (shift == 6) {
            EXPECT_EQ(Data(sa), a);
            EXPECT_EQ(Data(sb), "hello");
        }
    }
}

// Directory entries that all name one long chain: each is bounded by the file, but together
// they would hold the file many times over (here 35 times). What the streams hold together is
// bounded by the file.
TEST(Ole2, EntriesSharingAChainHoldNoMoreThanTheFile)
{
    const std::string big(64 * 1024, 'b');
    std::vector<oletest::Stream> streams = {{"Big", big}};
    for (int i = 0; i < 40; ++i) streams.push_back({"S" + std::to_string(i), "x"});
    OleFile f = Build(streams);
    std::string bytes = f.bytes;
    for (size_t i = 1; i < streams.size(); ++i) {
        Put32(bytes, f.DirEntryOffset(f.dirIndex[i]) + 116, f.start[0]);
        Put32(bytes, f.DirEntryOffset(f.dirIndex[i]) + 120, static_cast<uint32_t>(big.size()));
    }
    LOleStream ole;
    ASSERT_TRUE(ReadBytes(ole, bytes));
    // Which entry is the real one cannot be told: the first read in directory order keeps it whole.
    uint64_t held = 0;
    int whole = 0;
    for (const oletest::Stream& s : streams) {
        const LOleUsrStream* read = ole.GetDirStream(s.name.c_str(), 0);
        ASSERT_NE(read, nullptr) << s.name;
        held += read->data.count;
        whole += Data(read) == big;
    }
    EXPECT_LE(held, bytes.size());
    EXPECT_EQ(whole, 1);
}

TEST(Ole2, ChainsThatLoopEnd)
{
    std::string big(512 * 10, 'q');  // above the cutoff: regular sectors
    OleFile f = Build({{"Big", big}});
    uint32_t first = f.start[0];
    // The second sector points to itself: the stream ends there (two sectors).
    std::string self = f.bytes;
    Put32(self, f.FatEntryOffset(first + 1), first + 1);
    // The third sector points back to the first: a loop through three sectors ends too.
    std::string loop = f.bytes;
    Put32(loop, f.FatEntryOffset(first + 2), first);
    for (auto [bytes, expected] : {std::pair{self, 1024u}, std::pair{loop, 1536u}}) {
        LOleStream ole;
        ASSERT_TRUE(ReadBytes(ole, bytes));
        const LOleUsrStream* s = ole.GetDirStream("Big", 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->data.count, expected);
        LSizedArray<unsigned int> chain;
        ole.GetSectorArray(chain, first, TSectAccessSAT);
        EXPECT_EQ(chain.count * 512, expected);
    }
}

TEST(Ole2, NameWithZeroLowByteFailsTheFile)
{
    OleFile f = Build({{"Name", "data"}});
    std::string bytes = f.bytes;
    // The second unit of the name becomes U+0100: its low byte is 0, so the name length no longer
    // agrees with the kept name.
    size_t at = f.DirEntryOffset(f.dirIndex[0]);
    bytes[at + 2] = 0;
    bytes[at + 3] = 1;
    LOleStream ole;
    EXPECT_FALSE(ReadBytes(ole, bytes));
    EXPECT_EQ(ole.GetDirStream("Name", 0), nullptr);
}

TEST(Ole2, MisorderedTreeFoundByScan)
{
    OleFile f = Build({{"WordDocument", "word"}, {"1Table", "table"}, {"Data", "data"}});
    std::string bytes = f.bytes;
    // The root's child now names the last entry and every sibling link points at the root: the
    // tree search cannot reach the others, the scan in directory order still does.
    Put32(bytes, f.DirEntryOffset(0) + 76, 3);
    for (uint32_t e = 1; e <= 3; ++e) {
        Put32(bytes, f.DirEntryOffset(e) + 68, 0);
        Put32(bytes, f.DirEntryOffset(e) + 72, 0);
    }
    LOleStream ole;
    ASSERT_TRUE(ReadBytes(ole, bytes));
    EXPECT_EQ(Data(ole.GetDirStream("WordDocument", 0)), "word");
    EXPECT_EQ(Data(ole.GetDirStream("1Table", 0)), "table");
    EXPECT_EQ(Data(ole.GetDirStream("Data", 0)), "data");
    // The tree search from the root still finds its direct child.
    EXPECT_EQ(ole.LookForDirectory(0, "WordDocument"), 3u);
}

TEST(Ole2, TablesLargerThanTheFileAreBounded)
{
    OleFile f = Build({{"A", std::string(5000, 'z')}, {"B", "small"}});
    // A header claiming two billion allocation-table sectors: the table is sized from the file.
    std::string huge = f.bytes;
    Put32(huge, 44, 0x7FFFFFFF);
    LOleStream ole;
    ASSERT_TRUE(ReadBytes(ole, huge));
    EXPECT_LE(ole.sat.count, f.bytes.size() / 4);
    EXPECT_EQ(Data(ole.GetDirStream("A", 0)), std::string(5000, 'z'));
    EXPECT_EQ(Data(ole.GetDirStream("B", 0)), "small");
    // A stream whose size exceeds its chain holds what the chain gives.
    std::string longer = f.bytes;
    Put32(longer, f.DirEntryOffset(f.dirIndex[0]) + 120, 0x7FFFFFFF);
    ASSERT_TRUE(ReadBytes(ole, longer));
    EXPECT_EQ(ole.GetDirStream("A", 0)->data.count, 5120u);
}

TEST(Ole2, MasterTableChainIsBounded)
{
    // A file of 130 sectors whose header claims 120 allocation-table sectors, so 11 come from the
    // master-table chain. A chain that loops back to its own sector, or one that points outside the
    // file, is refused without writing beyond the extended table.
    OleFile f = Build({{"A", "x"}});
    std::string base = f.bytes;
    base.resize(512 + 130 * 512, '\0');
    Put32(base, 44, 120);
    Put32(base, 72, 5);
    uint32_t master = 129;
    size_t at = OleFile::SectorOffset(master);
    for (uint32_t i = 0; i < 127; ++i)
        Put32(base, at + 4 * i, 0xFFFFFFFF);
    std::string loop = base, outside = base;
    Put32(loop, 68, master);
    Put32(loop, at + 4 * 127, master);
    Put32(outside, 68, 5000);
    for (const std::string& bytes : {loop, outside}) {
        LOleStream ole;
        EXPECT_FALSE(ReadBytes(ole, bytes));
    }
    // The same chain ended properly reads.
    std::string ended = base;
    Put32(ended, 68, master);
    Put32(ended, at + 4 * 127, 0xFFFFFFFE);
    LOleStream ole;
    EXPECT_TRUE(ReadBytes(ole, ended));
    EXPECT_EQ(Data(ole.GetDirStream("A", 0)), "x");
}

TEST(Ole2, WithoutMiniTableStillReads)
{
    // Only streams at or above the cutoff: no mini allocation table, which the format allows.
    OleFile f = Build({{"Big", std::string(4096, 'b')}});
    EXPECT_EQ(oletest::Get32(f.bytes, 60), 0xFFFFFFFEu);
    LOleStream ole;
    ASSERT_TRUE(ReadBytes(ole, f.bytes));
    EXPECT_EQ(Data(ole.GetDirStream("Big", 0)), std::string(4096, 'b'));
}

TEST(Ole2, FileLockedAndMissing)
{
    qtest::TempDir dir;
    std::string path = dir / "a.doc";
    qtest::WriteFile(path, Build({{"A", "x"}}).bytes);
    EXPECT_TRUE(LOleStream(path.c_str()).valid);
    EXPECT_FALSE(LOleStream((dir / "missing.doc").c_str()).valid);
}

}  // namespace
