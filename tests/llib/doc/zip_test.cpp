// ctest-labels: doc acceptance
// The bounded zip reader: archives written by Info-ZIP's zip (stored, deflated, zip64, symbolic
// links) and by python3's zipfile read back to the files' bytes; crafted archives whose sizes,
// checksums, ratios or directories lie are refused; part names never leave the package.
#include <llib/doc/lzip.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"
#include "ziptestutil.h"

namespace {

using ziptest::Item;
using ziptest::MakeZip;

std::string Text(const LSizedArray<unsigned char>& a)
{
    return std::string(reinterpret_cast<const char*>(a.data), a.count);
}

// Reads one entry of an archive in memory: the result, and the bytes when done.
std::pair<int, std::string> ReadOne(const std::string& zip, const char* name, const LZipLimits& limits = {})
{
    LZipArchive archive(limits);
    if (!archive.OpenMemory(reinterpret_cast<const unsigned char*>(zip.data()), zip.size()))
        return {-1, archive.GetError()};
    LProcessInterfaceVoid none;
    LSizedArray<unsigned char> out;
    int rc = archive.Read(none, name, out);
    return {rc, rc == 0 ? Text(out) : std::string(archive.GetError())};
}

std::string Pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

TEST(ZipReader, ReadsWhatInfoZipAndPythonWrite)
{
    ASSERT_TRUE(qtest::HaveProgram("zip"));
    qtest::TempDir dir;
    std::string big = Pattern(300000);
    qtest::WriteFile(dir / "a.txt", "hello\n");
    qtest::WriteFile(dir / "big.txt", big);
    qtest::WriteFile(dir / "empty.txt", "");
    ASSERT_EQ(0, qtest::Run({"mkdir", "-p", dir / "sub/deeper"}).status);
    qtest::WriteFile(dir / "sub/deeper/n.xml", "<x/>");
    ASSERT_EQ(0, qtest::Run({"ln", "-s", "/etc/passwd", dir / "link"}).status);
    struct Case {
        std::vector<std::string> zipArgs;
    } cases[] = {
        {{"-q", "-r", "-y"}},          // deflated, with a symbolic link stored as a link
        {{"-q", "-r", "-y", "-0"}},    // stored
        {{"-q", "-r", "-y", "-fz"}},   // zip64 end records and extra fields
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string zip = dir / ("t" + std::to_string(n++) + ".zip");
        std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && zip \"$@\"", dir.path()};
        argv.insert(argv.end(), c.zipArgs.begin(), c.zipArgs.end());
        for (const char* f : {zip.c_str(), "a.txt", "big.txt", "empty.txt", "sub", "link"})
            argv.push_back(f);
        ASSERT_EQ(0, qtest::Run(argv).status);
        LZipArchive archive;
        ASSERT_TRUE(archive.OpenFile(zip.c_str())) << archive.GetError();
        LProcessInterfaceVoid none;
        LSizedArray<unsigned char> out;
        EXPECT_EQ(0, archive.Read(none, "a.txt", out));
        EXPECT_EQ(Text(out), "hello\n");
        EXPECT_EQ(0, archive.Read(none, "BIG.TXT", out, 2));  // any letter case; padded with zeros
        EXPECT_EQ(Text(out), big);
        EXPECT_EQ(0, out.data[out.count] | out.data[out.count + 1]);
        EXPECT_EQ(0, archive.Read(none, "empty.txt", out));
        EXPECT_EQ(0u, out.count);
        EXPECT_EQ(0, archive.Read(none, "/sub/deeper/n.xml", out));
        EXPECT_EQ(Text(out), "<x/>");
        EXPECT_EQ(-1, archive.Find("sub/"));  // a folder is no part
        EXPECT_EQ(-1, archive.Find("link"));  // nor a symbolic link
        EXPECT_EQ(2, archive.Read(none, "link", out));
    }
    // python3's zipfile, every entry with zip64 extra fields.
    std::string py = dir / "py.zip";
    ASSERT_EQ(0, qtest::Run({"python3", "-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                             "    with z.open('word/document.xml', 'w', force_zip64=True) as f: f.write(b'<w/>' * 5000)\n"
                             "    z.writestr('word/media/image1.png', bytes(range(256)) * 10)\n",
                             py})
                     .status);
    std::string bytes = qtest::ReadFile(py);
    auto [rc, text] = ReadOne(bytes, "word/document.xml");
    EXPECT_EQ(0, rc);
    std::string expect;
    for (int i = 0; i < 5000; ++i)
        expect += "<w/>";
    EXPECT_EQ(text, expect);
    EXPECT_EQ(2560u, ReadOne(bytes, "Word/Media/Image1.PNG").second.size());
}

TEST(ZipReader, RefusesEntriesThatLie)
{
    std::string data = Pattern(5000);
    struct Case {
        const char* what;
        Item item;
        int result;
    } cases[] = {
        {"honest deflated", {"p", data}, 0},
        {"honest stored", {"p", data, false}, 0},
        {"declared smaller: inflating stops there", {"p", data, true, 4000}, 2},
        {"declared larger", {"p", data, true, 6000}, 2},
        {"stored with sizes that differ", {"p", data, false, 4000}, 2},
        {"wrong checksum", {"p", data, true, -1, 1234}, 2},
        {"a symbolic link", {"p", "/etc/passwd", false, -1, -1, 0120777}, 2},
    };
    for (const Case& c : cases) {
        auto [rc, text] = ReadOne(MakeZip({c.item}), "p");
        EXPECT_EQ(c.result, rc) << c.what << ": " << text;
        if (c.result == 0) {
            EXPECT_EQ(text, data) << c.what;
        }
    }
    // Bombs: a few bytes that claim a huge size are refused before anything is allocated; real
    // data over the caps likewise.
    std::string zeros(4u << 20, '\0');
    EXPECT_EQ(2, ReadOne(MakeZip({{"p", "tiny", true, 200 << 20}}), "p").first);
    LZipLimits small;
    small.maxEntrySize = 1 << 20;
    EXPECT_EQ(2, ReadOne(MakeZip({{"p", zeros}}), "p", small).first);
    LZipLimits total;
    total.maxTotalSize = 6u << 20;
    std::string two = MakeZip({{"p", zeros}, {"q", zeros}});
    LZipArchive archive(total);
    ASSERT_TRUE(archive.OpenMemory(reinterpret_cast<const unsigned char*>(two.data()), two.size()));
    LProcessInterfaceVoid none;
    LSizedArray<unsigned char> out;
    EXPECT_EQ(0, archive.Read(none, "p", out));
    EXPECT_EQ(2, archive.Read(none, "q", out));  // the second would pass the total
    EXPECT_EQ(nullptr, out.data);
}

TEST(ZipReader, RefusesDamagedDirectories)
{
    std::string good = MakeZip({{"a", "x"}, {"b", "y"}});
    std::string noEnd = good.substr(0, good.size() - 22);
    std::string outside = good;
    outside[good.size() - 6] = '\x7f';  // directory offset far beyond the file
    std::string tooMany = good;
    tooMany[good.size() - 12] = 9;  // nine entries claimed on the disk and in all
    tooMany[good.size() - 14] = 9;
    std::string split = good;
    split[good.size() - 18] = 1;  // disk 1
    for (const std::string& zip : {std::string(), std::string("PK"), noEnd, outside, tooMany, split}) {
        LZipArchive archive;
        EXPECT_FALSE(archive.OpenMemory(reinterpret_cast<const unsigned char*>(zip.data()), zip.size()));
        EXPECT_STRNE("", archive.GetError());
    }
    // Every prefix of a good archive fails cleanly or reads.
    for (size_t n = 0; n < good.size(); ++n) {
        LZipArchive archive;
        if (archive.OpenMemory(reinterpret_cast<const unsigned char*>(good.data()), n)) {
            LProcessInterfaceVoid none;
            LSizedArray<unsigned char> out;
            archive.Read(none, "a", out);
        }
    }
}

TEST(ZipReader, StopsWhenAsked)
{
    class StopNow : public LProcessInterfaceVoid {
    public:
        bool IsToStop() override { return true; }
    } stop;
    std::string zip = MakeZip({{"p", Pattern(100000)}});
    LZipArchive archive;
    ASSERT_TRUE(archive.OpenMemory(reinterpret_cast<const unsigned char*>(zip.data()), zip.size()));
    LSizedArray<unsigned char> out;
    EXPECT_EQ(1, archive.Read(stop, "p", out));
    EXPECT_EQ(nullptr, out.data);
}

TEST(ZipReader, PartNamesStayInsideThePackage)
{
    struct Case {
        const char* base;
        const char* target;
        const char* name;
    } cases[] = {
        {"word", "media/image1.png", "word/media/image1.png"},
        {"word", "/word/media/image1.png", "word/media/image1.png"},
        {"word", "./media/../media/a.png", "word/media/a.png"},
        {"word", "../customXml/item1.xml", "customXml/item1.xml"},
        {"word", "../../etc/passwd", ""},
        {"word", "/../x", ""},
        {"word", "..\\..\\x", ""},
        {"word", "http://example.com/a.png", ""},
        {"word", "file:///etc/passwd", ""},
        {"word", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LZipResolvePartName(c.base, c.target), c.name) << c.target;
    // An entry named like a path out of the folder is only a key: it is found by its name.
    auto [rc, text] = ReadOne(MakeZip({{"../../evil.sh", "x"}}), "../../evil.sh");
    EXPECT_EQ(0, rc);
}

}  // namespace
