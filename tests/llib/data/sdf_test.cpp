// ctest-labels: data
// The chunked file format: exact bytes, round trips of every chunk type, kept chunks, and the
// reader's behaviour on damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <llib/data/lsdf.h>

namespace {

using Bytes = std::vector<unsigned char>;
using Writer = LSDFWriter<LSDFMemoryOutputStream>;
using Reader = LSDFReader<LSDFMemoryInputStream>;
using Iterator = LSDFReaderChunkIterator<LSDFMemoryInputStream>;

Bytes Take(const LSDFMemoryOutputStream& s) { return Bytes(s.GetData(), s.GetData() + s.GetSize()); }

// Lowest byte first: 0x0102 with n = 2 gives 02 01. n may be at most 8, since a shift by 64 or
// more is undefined.
void Le(Bytes& b, unsigned long long v, int n) {
    for (int i = 0; i < n; ++i) b.push_back((unsigned char)(v >> (8 * i)));
}
// Hand-built pieces of a file, independent of the writer.
Bytes FileHeader(unsigned type, unsigned version) {
    // Twelve bytes: the magic at 0, the format version 1 at 4, the file type at 6 and the content
    // version at 10. Later tests patch single bytes at such offsets, so the layout must stay in
    // step with them.
    Bytes b = {'l', 's', 'd', 'f', 1, 0};
    Le(b, type, 4);
    Le(b, version, 2);
    return b;
}
// The length counts the payload only, not the 12 bytes of id, type and length before it. A
// container's payload is its chunks, one after the other, so calls can be nested.
Bytes Chunk(unsigned id, unsigned type, const Bytes& payload) {
    Bytes b;
    Le(b, id, 2);
    Le(b, type, 2);
    Le(b, payload.size(), 8);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}
// The root is a chunk with id 0 and type 0 at offset 12, and its payload starts at 24; the magic
// stands again after it. The content version is fixed at 1.
Bytes File(unsigned type, const Bytes& rootPayload) {
    return Cat({FileHeader(type, 1), Chunk(0, 0, rootPayload), Bytes{'l', 's', 'd', 'f'}});
}

// A record with every chunk type, containers nested two deep.
void WriteEveryType(Writer& w) {
    // An id has its meaning only within one container: id 1 is a bool here, an int in container 10
    // and a string in container 11.
    w.WriteBool(1, true);
    w.WriteInt(2, -123456789);
    w.WriteInt64(3, -0x123456789ABCDEFLL);
    w.WriteFloat(4, 0.15625f);
    w.WriteString(6, "Zoë ✓");
    // Zero bytes inside and at the end show that a blob is measured by its length and not up to a
    // zero.
    const unsigned char blob[] = {0, 1, 2, 0xFF, 0};
    w.WriteBlob(7, blob, sizeof blob);
    w.StartContainer(10);
    w.WriteInt(1, 7);
    w.StartContainer(11);
    w.WriteString(1, "");
    w.EndContainer(11);
    w.EndContainer(10);
}

TEST(SDFWriter, EmptyFileIsTheHeaderTheEmptyRootAndTheMagic) {
    LSDFMemoryOutputStream out;
    Writer w;
    ASSERT_TRUE(w.Open(out, 12, 1));
    ASSERT_TRUE(w.Close());
    const Bytes expected = {0x6C, 0x73, 0x64, 0x66, 0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00,  // header
                            0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,                          // root
                            0x6C, 0x73, 0x64, 0x66};
    EXPECT_EQ(Take(out), expected);
}

TEST(SDFWriter, WritesTheBytesOfEachChunkType) {
    LSDFMemoryOutputStream out;
    Writer w;
    ASSERT_TRUE(w.Open(out, 27, 3));
    WriteEveryType(w);
    ASSERT_TRUE(w.Close());
    Bytes f;
    Le(f, 0x3E200000, 4);  // 0.15625f
    Bytes i64;
    Le(i64, (unsigned long long)-0x123456789ABCDEFLL, 8);
    Bytes i32;
    Le(i32, (unsigned)-123456789, 4);
    const std::string text = "Zoë ✓";
    Bytes str(text.begin(), text.end());
    str.push_back(0);
    // The empty string is one zero byte, so its chunk has 13 bytes, container 11 has 25 and, with
    // the int's 16, the payload of container 10 has 41. The writer must fill in these lengths
    // although StartContainer isn't told them.
    Bytes inner = Cat({Chunk(1, 2, {7, 0, 0, 0}), Chunk(11, 0, Chunk(1, 6, {0}))});
    Bytes root = Cat({Chunk(1, 1, {1}), Chunk(2, 2, i32), Chunk(3, 3, i64), Chunk(4, 4, f), Chunk(6, 6, str),
                      Chunk(7, 7, {0, 1, 2, 0xFF, 0}), Chunk(10, 0, inner)});
    Bytes expected = File(27, root);
    expected[10] = 3;  // content version
    EXPECT_EQ(Take(out), expected);
}

TEST(SDFReader, ReadsBackEveryChunkTypeInNestedContainers) {
    LSDFMemoryOutputStream out;
    Writer w;
    ASSERT_TRUE(w.Open(out, 12, 5));
    WriteEveryType(w);
    ASSERT_TRUE(w.Close());
    Bytes file = Take(out);

    LSDFMemoryInputStream in(file.data(), file.size());
    Reader r;
    ASSERT_TRUE(r.Open(in, 12));
    EXPECT_EQ(r.contentVersion, 5);
    std::vector<int> seen;
    int nestedInt = 0;
    // Starts as other text, since the stored string is empty and a read that never happened would
    // otherwise look right.
    std::string nestedText = "unset";
    for (Iterator it(r); it.IsValid(); it.Next()) {
        auto& c = it.Current();
        seen.push_back(c.id);
        EXPECT_EQ(c.index, (int)seen.size() - 1);
        switch (c.id) {
            case 1: { bool b = false; EXPECT_TRUE(c.ReadBool(b)); EXPECT_TRUE(b); break; }
            case 2: { int v = 0; EXPECT_TRUE(c.ReadInt(v)); EXPECT_EQ(v, -123456789); break; }
            case 3: { long long v = 0; EXPECT_TRUE(c.ReadInt64(v)); EXPECT_EQ(v, -0x123456789ABCDEFLL); break; }
            case 4: { float v = 0; EXPECT_TRUE(c.ReadFloat(v)); EXPECT_EQ(v, 0.15625f); break; }
            case 6: { char t[260]; EXPECT_TRUE(c.ReadString(t)); EXPECT_STREQ(t, "Zoë ✓"); break; }
            case 7: {
                LSizedArray<unsigned char> a;
                ASSERT_TRUE(c.ReadData(a));
                ASSERT_EQ(a.count, 5u);
                EXPECT_EQ(std::memcmp(a.data, "\0\1\2\xFF\0", 5), 0);
                break;
            }
            case 10:
                // Nested iterators share one reader with the outer loop, which goes on with the
                // next chunk once they have run to the end.
                for (Iterator in1(r, c); in1.IsValid(); in1.Next()) {
                    if (in1.GetId() == 1) in1.Current().ReadInt(nestedInt);
                    if (in1.GetId() == 11) {
                        for (Iterator in2(r, in1.Current()); in2.IsValid(); in2.Next()) {
                            char t[8] = "x";
                            EXPECT_TRUE(in2.Current().ReadString(t));
                            nestedText = t;
                            EXPECT_EQ(in2.Current().length, 1u);  // the empty text is its zero byte
                        }
                    }
                }
                break;
        }
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 6, 7, 10}));
    EXPECT_EQ(nestedInt, 7);
    EXPECT_EQ(nestedText, "");
    EXPECT_TRUE(r.Close());
}

// Kept chunks: a reader that knows only ids 2 and 5 keeps the rest and writes the record again.
struct KeptRecord {
    Bytes original;
    LList<LSDFUnknownChunk> kept;
    int two = 0;
    std::string five;
};

// The chunks stand at positions 0 to 6 with the ids 1, 9, 2, 3, 4, 5, 6. The ids 2 and 5 happen to
// stand at positions 2 and 5 as well.
Bytes OriginalRecord() {
    LSDFMemoryOutputStream out;
    Writer w;
    w.Open(out, 12, 1);
    w.WriteInt(1, 11);  // unknown, before any known chunk
    w.WriteBlob(9, nullptr, 0);  // unknown and empty
    w.WriteInt(2, 22);  // known
    w.StartContainer(3);  // unknown container, with its own nesting
    w.WriteString(1, "inner");
    w.StartContainer(2);
    w.EndContainer(2);
    w.EndContainer(3);
    w.StartContainer(4);  // unknown and empty container
    w.EndContainer(4);
    w.WriteString(5, "five");  // known
    w.WriteFloat(6, 6.5f);  // unknown, after the last known chunk
    w.Close();
    return Take(out);
}

void ReadKeeping(KeptRecord& k) {
    LSDFMemoryInputStream in(k.original.data(), k.original.size());
    Reader r;
    ASSERT_TRUE(r.Open(in, 12));
    for (Iterator it(r); it.IsValid(); it.Next()) {
        char t[32];
        switch (it.GetId()) {
            case 2: it.Current().ReadInt(k.two); break;
            case 5: it.Current().ReadString(t); k.five = t; break;
            // KeepChunk takes the whole chunk, for a container with everything nested in it. A
            // failed ASSERT leaves only this helper; the calling test goes on, and its own checks
            // must notice.
            default: ASSERT_TRUE(it.KeepChunk(k.kept));
        }
    }
    // The iterator also becomes invalid on damage, so ok is needed to tell a full walk from a
    // broken one.
    ASSERT_TRUE(r.ok);
}

TEST(SDFKeptChunks, SurviveARewriteInTheirPlacesEmptyOnesIncluded) {
    KeptRecord k;
    k.original = OriginalRecord();
    ReadKeeping(k);
    EXPECT_EQ(k.two, 22);
    EXPECT_EQ(k.five, "five");
    std::vector<int> orders;
    for (auto* c = k.kept.head; c; c = c->next) orders.push_back(c->order);
    // Positions 2 and 5 are missing, as those chunks were known and read; the gaps tell the writer
    // where they go.
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 3, 4, 6}));

    // Interleaved by the writer: known chunks carry their old indexes.
    LSDFMemoryOutputStream out;
    Writer w;
    ASSERT_TRUE(w.Open(out, 12, 1, k.kept));
    // The last argument is the old position, not the id. Before position 2 the writer puts out the
    // kept chunks 0 and 1, before position 5 those at 3 and 4, and the one at 6 follows by the
    // time Close returns.
    w.WriteInt(2, k.two, 2);
    w.WriteString(5, k.five.c_str(), 5);
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(Take(out), k.original);
}

TEST(SDFKeptChunks, OwnerWritesThemBackInStoredOrder) {
    KeptRecord k;
    k.original = OriginalRecord();
    ReadKeeping(k);
    LList<LSDFUnknownChunk> copy;
    LListCopy(copy, k.kept);
    k.kept.Clear();  // the copy owns its own payloads

    LSDFMemoryOutputStream out;
    Writer w;
    ASSERT_TRUE(w.Open(out, 12, 1));
    for (auto* c = copy.head; c; c = c->next) ASSERT_TRUE(w.WriteUnknownChunk(*c));
    ASSERT_TRUE(w.Close());
    Bytes expected = File(12, Cat({Chunk(1, 2, {11, 0, 0, 0}), Chunk(9, 7, {}),
                                   Chunk(3, 0, Cat({Chunk(1, 6, {'i', 'n', 'n', 'e', 'r', 0}), Chunk(2, 0, {})})),
                                   Chunk(4, 0, {}), Chunk(6, 4, {0, 0, 0xD0, 0x40})}));
    EXPECT_EQ(Take(out), expected);
}

TEST(SDFReader, PassesOverWhatTheCallerDidNotRead) {
    std::string longText(4000, 'a');
    for (size_t i = 0; i < longText.size(); ++i) longText[i] = (char)('a' + i % 26);
    LSDFMemoryOutputStream out;
    Writer w;
    w.Open(out, 12, 1);
    w.WriteString(1, longText.c_str());
    w.WriteInt(2, 2);
    w.WriteBlob(3, (const unsigned char*)"abcdef", 6);
    w.WriteInt(4, 4);
    w.WriteString(5, "0123456789");
    w.WriteInt(6, 6);
    ASSERT_TRUE(w.Close());
    Bytes file = Take(out);

    LSDFMemoryInputStream in(file.data(), file.size());
    Reader r;
    ASSERT_TRUE(r.Open(in, 12));
    std::vector<int> ints;
    std::string big, small;
    for (Iterator it(r); it.IsValid(); it.Next()) {
        auto& c = it.Current();
        switch (c.id) {
            case 1: {
                // The buffer has room beyond LSDF_MAX_STRING, so the reader's own limit applies
                // and not the caller's. The X filling makes sure that the zero checked below was
                // written by ReadString.
                std::vector<char> buf(3000, 'X');
                EXPECT_TRUE(c.ReadString(buf.data(), buf.size()));
                big = buf.data();
                EXPECT_EQ(buf[LSDF_MAX_STRING], 0);
                break;
            }
            case 3: { char two[2]; EXPECT_EQ(c.Read(two, 2), 2u); break; }  // partly read
            case 5: { char t[5]; EXPECT_TRUE(c.ReadString(t)); small = t; break; }  // caller's buffer bound
            case 2: case 4: case 6: { int v = 0; c.ReadInt(v); ints.push_back(v); break; }
        }
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(big, longText.substr(0, LSDF_MAX_STRING));
    EXPECT_EQ(small, "0123");
    // Each int follows a chunk that was read only in part, so wrong skipping would take its header
    // from leftover payload.
    EXPECT_EQ(ints, (std::vector<int>{2, 4, 6}));
}

TEST(SDFReader, TypeMismatchOrShortChunkLeavesTheDefault) {
    // A bool stored as int32, an int32 stored as a 2-byte blob, an int32 with 8 bytes of payload,
    // a float stored as a string: the caller's defaults stay; the chunks after are still read.
    Bytes root = Cat({Chunk(1, 2, {1, 0, 0, 0}), Chunk(2, 2, {5, 0}), Chunk(3, 2, {9, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}),
                      Chunk(4, 6, {'1', 0}), Chunk(5, 2, {42, 0, 0, 0})});
    root[12 + 2] = 7;  // chunk 2 becomes a blob
    Bytes file = File(12, root);
    LSDFMemoryInputStream in(file.data(), file.size());
    Reader r;
    ASSERT_TRUE(r.Open(in, 12));
    bool b = false;
    int two = -1, three = -1, five = -1;
    float four = 2.5f;
    for (Iterator it(r); it.IsValid(); it.Next()) {
        auto& c = it.Current();
        switch (c.id) {
            case 1: EXPECT_FALSE(c.ReadBool(b)); break;
            case 2: EXPECT_FALSE(c.ReadInt(two)); break;
            // A payload longer than the type is accepted: the int comes from the first four bytes,
            // and Next passes over the four 0xEE bytes.
            case 3: EXPECT_TRUE(c.ReadInt(three)); break;
            case 4: EXPECT_FALSE(c.ReadFloat(four)); break;
            case 5: EXPECT_TRUE(c.ReadInt(five)); break;
        }
    }
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(b);
    EXPECT_EQ(two, -1);
    EXPECT_EQ(three, 9);
    EXPECT_EQ(four, 2.5f);
    EXPECT_EQ(five, 42);
}

TEST(SDFReader, IteratorOnANonContainerIsInvalidAtOnce) {
    Bytes file = File(12, Cat({Chunk(1, 2, {1, 2, 3, 4}), Chunk(2, 0, Chunk(1, 1, {1}))}));
    LSDFMemoryInputStream in(file.data(), file.size());
    Reader r;
    ASSERT_TRUE(r.Open(in, 12));
    int inner = 0;
    for (Iterator it(r); it.IsValid(); it.Next()) {
        // Id 1 is an int, so its payload bytes must not be taken for chunk headers. Asking for its
        // children doesn't count as damage, and ok stays true.
        Iterator child(r, it.Current());
        if (it.GetId() == 1) {
            EXPECT_FALSE(child.IsValid());
        }
        for (; child.IsValid(); child.Next()) ++inner;
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(inner, 1);
}

// Damaged files: each is refused or ends the walk, without huge allocations or endless loops.
TEST(SDFReader, DamagedFiles) {
    auto withRootLength = [](unsigned long long len) {
        Bytes f = File(12, Chunk(1, 2, {1, 0, 0, 0}));
        // The root length is at 16 to 23: 12 bytes of file header, 2 of id and 2 of type come
        // before it.
        for (int i = 0; i < 8; ++i) f[16 + i] = (unsigned char)(len >> (8 * i));
        return f;
    };
    auto withChunkLength = [](unsigned long long len) {
        Bytes f = File(12, Cat({Chunk(1, 7, {1, 2, 3, 4}), Chunk(2, 2, {1, 0, 0, 0})}));
        // The first chunk starts at 24, so its length is at 28 to 35 and its payload at 36.
        for (int i = 0; i < 8; ++i) f[28 + i] = (unsigned char)(len >> (8 * i));
        return f;
    };
    Bytes good = File(12, Chunk(1, 2, {1, 0, 0, 0}));
    Bytes v2 = good;
    v2[4] = 2;
    Bytes magic = good;
    magic[0] = 'L';
    Bytes rootType = good;
    rootType[14] = 7;
    Bytes rootId = good;
    rootId[12] = 1;
    Bytes truncated(good.begin(), good.begin() + 30);  // inside the first chunk header
    Bytes nested = File(12, Chunk(1, 0, Cat({Chunk(1, 2, {1, 0, 0, 0}), Chunk(2, 2, {2, 0, 0, 0})})));
    // The container holds 32 bytes. After the first inner header 20 are left, so 21 is the
    // smallest length that is too long.
    nested[24 + 12 + 4] = 21;  // the inner first chunk claims more than its container holds
    Bytes stub = File(12, Cat({Chunk(1, 2, {1, 0, 0, 0}), Bytes{1, 2, 3}}));  // a partial header at the end

    struct Case {
        const char* name;
        Bytes file;
        unsigned type;
        bool opens;
        int chunksSeen;
    };
    // The lengths near 2^64 wrap a plain sum: payload offset 36 plus ~0 - 30 gives 5, which would
    // look as if it lay inside the file. A length of 21 is one more than the container has left,
    // yet it still fits in the file, as the closing magic follows.
    std::vector<Case> cases = {
        {"good", good, 12, true, 1},
        {"other file type", good, 27, false, 0},
        {"format version 2", v2, 12, false, 0},
        {"bad magic", magic, 12, false, 0},
        {"root is a blob", rootType, 12, false, 0},
        {"root id 1", rootId, 12, false, 0},
        {"root longer than the file", withRootLength(1000), 12, false, 0},
        {"root length near 2^64", withRootLength(~0ULL - 5), 12, false, 0},
        {"chunk longer than the file", withChunkLength(1ULL << 62), 12, true, 0},
        {"chunk length wraps the offset", withChunkLength(~0ULL - 30), 12, true, 0},
        {"chunk longer than its container", withChunkLength(21), 12, true, 0},
        {"truncated in a header", truncated, 12, false, 0},
        {"inner chunk beyond its container", nested, 12, true, 1},
        {"partial header at the container end", stub, 12, true, 1},
        {"empty input", Bytes{}, 12, false, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        LSDFMemoryInputStream in(c.file.data(), c.file.size());
        Reader r;
        EXPECT_EQ(r.Open(in, c.type), c.opens);
        int seen = 0;
        // The walk is tried even when Open failed, and must then see nothing. The bound of 100
        // turns an endless loop into a wrong count.
        for (Iterator it(r); it.IsValid() && seen < 100; it.Next()) {
            ++seen;
            LSizedArray<unsigned char> a;
            Iterator child(r, it.Current());
            for (; child.IsValid(); child.Next()) child.Current().ReadData(a);
        }
        EXPECT_EQ(seen, c.chunksSeen);
        if (std::string(c.name) != "good") {
            // Damage may show in ok after the walk or only in Close; either will do. Close is
            // called only while ok is still true.
            EXPECT_FALSE(r.ok && r.Close());
        }
    }
}

TEST(SDFWriter, AFailedWriteStopsEverythingAndCloseReportsIt) {
    // The full file would have 83 bytes. 11 ends inside the file header, 24 right after the root
    // header, 30 inside the header of the int chunk, 40 right after that chunk and 60 inside the
    // string, so the failure falls at different stages.
    for (unsigned long long limit : {0ULL, 11ULL, 24ULL, 30ULL, 40ULL, 60ULL}) {
        SCOPED_TRACE(limit);
        LSDFMemoryOutputStream out;
        out.SetSizeLimit(limit);
        Writer w;
        w.Open(out, 12, 1);
        w.WriteInt(1, 1);
        w.WriteString(2, "abcdefghijklmnopqrstuvwxyz");
        EXPECT_FALSE(w.ok);
        // Once a write has failed, ok stays false and later writes are refused too.
        EXPECT_FALSE(w.WriteInt(3, 3));
        EXPECT_FALSE(w.Close());
        EXPECT_LE(out.GetSize(), limit);
    }
}

TEST(SDFWriter, UnbalancedEndsFailCleanlyAndOpenChunksAreClosed) {
    {
        Writer never;
        EXPECT_FALSE(never.Close());
    }
    {
        LSDFMemoryOutputStream out;
        Writer w;
        ASSERT_TRUE(w.Open(out, 12, 1));
        // Open leaves the root open as the outermost chunk, so one EndChunk is valid. The second
        // finds nothing open, and after that failure Close reports false too.
        EXPECT_TRUE(w.EndChunk(0));  // closes the root
        EXPECT_FALSE(w.EndChunk(0));  // nothing open
        EXPECT_FALSE(w.Close());
    }
    {
        // Chunks left open are ended by Close, so the file is complete.
        LSDFMemoryOutputStream out;
        Writer w;
        ASSERT_TRUE(w.Open(out, 12, 1));
        w.StartContainer(1);
        w.StartChunk(2, LSDF_TYPE_BLOB);
        w.WriteData((const unsigned char*)"xy", 2);
        ASSERT_TRUE(w.Close());
        EXPECT_TRUE(w.Close());  // a second close has nothing left to do
        EXPECT_EQ(Take(out), File(12, Chunk(1, 0, Chunk(2, 7, {'x', 'y'}))));
    }
}

}  // namespace
