// ctest-labels: data acceptance
// Files written by the chunk writer, read back by an independent walker in python3.
#include <gtest/gtest.h>

#include <string>

#include <llib/core/lfile.h>
#include <llib/data/lsdf.h>

#include "testsupport.h"

namespace {

// Walks a chunk file with struct and prints its tree as JSON: [id, type, value or children].
const char* kWalker = R"PY(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
magic, fmt, ftype, cver = struct.unpack_from('<4sHIH', data, 0)
assert magic == b'lsdf' and fmt == 1, (magic, fmt)
def walk(start, end):
    out = []
    pos = start
    while pos < end:
        cid, ctype, length = struct.unpack_from('<HHQ', data, pos)
        pos += 12
        body = data[pos:pos + length]
        assert pos + length <= end
        if ctype == 0: value = walk(pos, pos + length)
        elif ctype == 1: value = bool(body[0])
        elif ctype == 2: value = struct.unpack('<i', body)[0]
        elif ctype == 3: value = struct.unpack('<q', body)[0]
        elif ctype == 4: value = struct.unpack('<f', body)[0]
        elif ctype == 6:
            assert body.endswith(b'\0') and b'\0' not in body[:-1]
            value = body[:-1].decode('utf-8')
        else: value = body.hex()
        out.append([cid, ctype, value])
        pos += length
    assert pos == end
    return out
rid, rtype, rlen = struct.unpack_from('<HHQ', data, 12)
assert (rid, rtype) == (0, 0)
tree = walk(24, 24 + rlen)
assert data[24 + rlen:] == b'lsdf', data[24 + rlen:]
print(json.dumps({'type': ftype, 'version': cver, 'root': tree}, ensure_ascii=False))
)PY";

// The script shares no code with the writer. It unpacks a 12-byte file header, the 12-byte root
// header at offset 12 and the chunks from 24, checks that each chunk ends within its container,
// and expects the magic again right after the root.
TEST(SDFOutsideCheck, PythonWalkerReadsWhatWeWroteToAFile) {
    qtest::TempDir dir;
    const std::string path = dir / "x.quelor";
    std::string big(20000, 'b');  // larger than the file reader's buffer
    {
        // The inner scope ends the writer and the stream before python3 opens the file.
        LOutputStreamFile file;
        ASSERT_TRUE(file.Open(path.c_str()));
        LSDFWriter<LOutputStreamFile> w;
        ASSERT_TRUE(w.Open(file, 43, 7));
        w.WriteBool(1, false);
        // The lowest int; 2147483648 alone doesn't fit an int, so the value can't be written as a
        // plain negated int literal.
        w.WriteInt(2, -2147483647 - 1);
        // 2^53 + 1, which a double can't hold; a detour through floating point would give
        // 9007199254740992.
        w.WriteInt64(3, 9007199254740993LL);
        w.WriteFloat(4, -1.5f);
        w.StartContainer(0x100);
        w.WriteString(1, "h\xC3\xA9llo");
        w.StartContainer(0x200);
        w.EndContainer(0x200);
        const unsigned char blob[] = {0xDE, 0xAD, 0xBE, 0xEF};
        w.WriteBlob(2, blob, 4);
        w.EndContainer(0x100);
        w.WriteBlob(5, (const unsigned char*)big.data(), big.size());
        w.WriteString(6, "");
        ASSERT_TRUE(w.Close());
    }
    auto r = qtest::Run({"python3", "-c", kWalker, path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bigHex;
    // Each 'b' is the byte 0x62, and the walker prints blobs as hex, so 20000 bytes become 40000
    // digits.
    for (size_t i = 0; i < big.size(); ++i) bigHex += "62";
    EXPECT_EQ(r.out,
              "{\"type\": 43, \"version\": 7, \"root\": [[1, 1, false], [2, 2, -2147483648], "
              "[3, 3, 9007199254740993], [4, 4, -1.5], [256, 0, [[1, 6, \"h\xC3\xA9llo\"], [512, 0, []], "
              "[2, 7, \"deadbeef\"]]], [5, 7, \"" + bigHex + "\"], [6, 6, \"\"]]}\n");

    // And back through the buffered file reader: the big blob is passed over by one skip.
    LInputStreamFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    LSDFReader<LInputStreamFile> reader;
    ASSERT_TRUE(reader.Open(file, 43));
    EXPECT_EQ(reader.contentVersion, 7);
    std::string text;
    bool last = false;
    for (LSDFReaderChunkIterator<LInputStreamFile> it(reader); it.IsValid(); it.Next()) {
        if (it.GetId() == 0x100) {
            // The inner iterator walks on the same reader and stream. Only the text is read;
            // whatever else is left over, in the container or in the big blob, is passed over by
            // Next.
            for (LSDFReaderChunkIterator<LInputStreamFile> in(reader, it.Current()); in.IsValid(); in.Next()) {
                char t[260];
                if (in.GetId() == 1 && in.Current().ReadString(t)) text = t;
            }
        }
        // Id 6 stands after the big blob, so finding it with the right type shows that the skip
        // landed exactly on the next header.
        if (it.GetId() == 6) last = it.Current().type == LSDF_TYPE_STRING;
    }
    EXPECT_TRUE(reader.ok);
    EXPECT_EQ(text, "h\xC3\xA9llo");
    EXPECT_TRUE(last);
    EXPECT_TRUE(reader.Close());

    // A file cut short is refused cleanly by the file reader as well.
    std::string bytes = qtest::ReadFile(path);
    // The file has 20177 bytes and keeps 10088. Its first two headers are whole, but the root
    // length claims more than is left, so Open must refuse before any chunk is read.
    qtest::WriteFile(dir / "cut.quelor", bytes.substr(0, bytes.size() / 2));
    LInputStreamFile cut;
    ASSERT_TRUE(cut.Open((dir / "cut.quelor").c_str()));
    LSDFReader<LInputStreamFile> cutReader;
    EXPECT_FALSE(cutReader.Open(cut, 43));
}

}  // namespace
