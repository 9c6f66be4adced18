// ctest-labels: audiofile
// Cut lists over sound-cache items: the insertion table (empty list, past the end, inside a
// segment, exactly at a boundary, negative frames), playback equal to the concatenated segments,
// gain, seeking backwards across a boundary, zeros past the end, the load job, the item
// references that copies hold and the kept SDF chunks every copy duplicates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/lcutlist.h>
#include <testsupport.h>

namespace {

// A source of the values first, first + 1, ... (mono).
class Ramp : public LSoundSourceBase {
public:
    Ramp(float first, long long length) : LSoundSourceBase(8000, 1, 1.0f), fFirst(first), nEnd(length) {}
    void Read(float* buffer, long long frames) override
    {
        for (long long i = 0; i < frames; ++i, ++nPos) buffer[i] = nPos < nEnd ? fFirst + float(nPos) : 0.0f;
    }
    long long GetPositionSample() const override { return nPos; }
    long long GetEndSample() const override { return nEnd; }
    void Seek(long long frame) override { nPos = frame; }
    float fFirst;
    long long nEnd, nPos = 0;
};

class CutList : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gLSoundCache.SetFolder((dir / "cache").c_str())); }
    void TearDown() override { gLSoundCache.SetFolder(nullptr); }
    // A one-segment list of a new item holding first, first + 1, ... (`length` frames).
    LCutListAudio Load(float first, long long length)
    {
        LCutListAudio list;
        LCutListAudioLoadSource job{&list, LSoundSource(new Ramp(first, length))};
        LProcessInterfaceVoid work;
        EXPECT_EQ(Process(work, job), LProcessResultDone);
        return list;
    }
    static std::vector<float> ReadAll(LSoundSource s, long long extra = 0)
    {
        std::vector<float> v(static_cast<size_t>(s->GetEndSample() + extra));
        s->Read(v.data(), static_cast<long long>(v.size()));
        return v;
    }
    static std::vector<float> Values(float first, long long from, long long n)
    {
        std::vector<float> v;
        for (long long i = 0; i < n; ++i) v.push_back(first + float(from + i));
        return v;
    }
    qtest::TempDir dir;
};

struct Shape {
    long long length;
    long long start;
    bool silent;
};

std::vector<Shape> ShapeOf(const LCutListAudio& list)
{
    std::vector<Shape> v;
    for (const auto& s : list.segments) v.push_back({s.nLength, s.nStart, s.nItem == kSoundCacheSilence});
    return v;
}

bool operator==(const Shape& a, const Shape& b) { return a.length == b.length && a.start == b.start && a.silent == b.silent; }

TEST_F(CutList, InsertionTable)
{
    LCutListAudio a = Load(1000, 1000);
    LCutListAudio b = Load(5000, 50);
    struct Case {
        const char* name;
        bool startEmpty;
        long long frame;
        std::vector<Shape> expected;
    };
    const std::vector<Case> cases = {
        {"empty at 0", true, 0, {{50, 0, false}}},
        {"empty at 1000", true, 1000, {{1000, 0, true}, {50, 0, false}}},
        {"inside at 300", false, 300, {{300, 0, false}, {50, 0, false}, {700, 300, false}}},
        {"at the boundary 1000", false, 1000, {{1000, 0, false}, {50, 0, false}}},
        {"at the start", false, 0, {{50, 0, false}, {1000, 0, false}}},
        {"past the end", false, 1200, {{1000, 0, false}, {200, 0, true}, {50, 0, false}}},
        {"negative", false, -30, {{50, 0, false}, {30, 0, true}, {1000, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LCutListAudio list;
        if (!c.startEmpty) list = a;
        list.EfInsert(c.frame, b);
        EXPECT_TRUE(ShapeOf(list) == c.expected);
    }
    // An empty list inserted at a boundary changes nothing.
    LCutListAudio list = a;
    list.EfInsert(0, LCutListAudio());
    EXPECT_EQ(list.segments.size(), 1u);
}

TEST_F(CutList, PlaybackEqualsTheConcatenatedSegments)
{
    LCutListAudio list = Load(1000, 1000);
    list.EfInsert(300, Load(5000, 50));
    list.EfInsert(1050 + 100, Load(9000, 20));  // past the end: 100 frames of silence first
    std::vector<float> expected = Values(1000, 0, 300);
    for (float v : Values(5000, 0, 50)) expected.push_back(v);
    for (float v : Values(1000, 300, 700)) expected.push_back(v);
    expected.insert(expected.end(), 100, 0.0f);
    for (float v : Values(9000, 0, 20)) expected.push_back(v);
    LSoundSource s = list.OpenSource();
    ASSERT_TRUE(s.IsOK());
    EXPECT_EQ(s->GetEndSample(), static_cast<long long>(expected.size()));
    std::vector<float> all = ReadAll(s, 30);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(all[i], expected[i]) << i;
    for (size_t i = expected.size(); i < all.size(); ++i) ASSERT_EQ(all[i], 0.0f) << "past the end";

    // Seeking backwards across a boundary reads what a fresh source reads.
    for (long long at : {1160LL, 310LL, 299LL, 0LL, 1049LL, 1169LL}) {
        SCOPED_TRACE(at);
        s->Seek(at);
        EXPECT_EQ(s->GetPositionSample(), at);
        std::vector<float> block(60);
        s->Read(block.data(), 60);
        for (size_t i = 0; i < block.size(); ++i) {
            float want = size_t(at) + i < expected.size() ? expected[size_t(at) + i] : 0.0f;
            ASSERT_EQ(block[i], want) << i;
        }
    }
}

// A kept chunk with `bytes` as its payload, appended to the list.
void Keep(LList<LSDFUnknownChunk>& list, unsigned short id, const std::string& bytes, int order)
{
    auto* c = new LSDFUnknownChunk;
    c->id = id;
    c->type = LSDF_TYPE_BLOB;
    c->length = bytes.size();
    c->order = order;
    c->payload.SetArrayCapacity(bytes.size());
    std::memcpy(c->payload.data, bytes.data(), bytes.size());
    LSDFAppendUnknownChunk(list, c);
}

struct KeptChunk {
    unsigned short id;
    std::string bytes;
    int order;
    const unsigned char* storage;
};
std::vector<KeptChunk> Chunks(const LList<LSDFUnknownChunk>& list)
{
    std::vector<KeptChunk> v;
    for (const LSDFUnknownChunk* c = list.head; c; c = c->next)
        v.push_back({c->id, std::string(reinterpret_cast<const char*>(c->payload.data), c->payload.count), c->order,
                     c->payload.data});
    return v;
}
// Same chunks in the same order, each in storage of its own.
void ExpectDuplicated(const LList<LSDFUnknownChunk>& copy, const LList<LSDFUnknownChunk>& original)
{
    std::vector<KeptChunk> a = Chunks(copy), b = Chunks(original);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id, b[i].id);
        EXPECT_EQ(a[i].bytes, b[i].bytes);
        EXPECT_EQ(a[i].order, b[i].order);
        EXPECT_NE(a[i].storage, b[i].storage);
    }
}

// Kept chunks travel with every copy: of the list, of its segments, through an insertion (which
// copies the inserted segments and both halves of a split one) and into a source's private copy.
TEST_F(CutList, KeptChunksAreDuplicatedByEveryCopy)
{
    LCutListAudio list = Load(1000, 1000);
    Keep(list.kept, 900, "list-level", 3);
    Keep(list.kept, 901, std::string("\0\1\2", 3), 4);
    Keep(list.segments[0].kept, 950, "first segment", 1);
    LCutListAudio other = Load(5000, 50);
    Keep(other.segments[0].kept, 960, "inserted", 0);

    LCutListAudio copy(list);
    ExpectDuplicated(copy.kept, list.kept);
    ExpectDuplicated(copy.segments[0].kept, list.segments[0].kept);
    LCutListAudio assigned;
    assigned = list;
    ExpectDuplicated(assigned.kept, list.kept);
    ExpectDuplicated(assigned.segments[0].kept, list.segments[0].kept);

    copy.EfInsert(300, other);
    ASSERT_EQ(copy.segments.size(), 3u);
    ExpectDuplicated(copy.segments[0].kept, list.segments[0].kept);
    ExpectDuplicated(copy.segments[1].kept, other.segments[0].kept);
    ExpectDuplicated(copy.segments[2].kept, list.segments[0].kept);
    ExpectDuplicated(copy.kept, list.kept);  // the list's own chunks stay as they were

    // The original goes; the copies keep their own chunks and play on.
    LSoundSource source = copy.OpenSource();
    list = LCutListAudio();
    other = LCutListAudio();
    EXPECT_EQ(list.kept.head, nullptr);
    ASSERT_EQ(Chunks(copy.segments[1].kept).size(), 1u);
    EXPECT_EQ(Chunks(copy.segments[1].kept)[0].bytes, "inserted");
    EXPECT_EQ(Chunks(assigned.kept)[1].bytes, std::string("\0\1\2", 3));
    std::vector<float> all = ReadAll(source);
    ASSERT_EQ(all.size(), 1050u);
    EXPECT_EQ(all[299], 1299.0f);
    EXPECT_EQ(all[300], 5000.0f);
    EXPECT_EQ(all[350], 1300.0f);
}

TEST_F(CutList, GainAndIndependentCopies)
{
    LCutListAudio list = Load(2, 100);
    list.segments[0].fGain = 0.5f;
    std::vector<float> half = ReadAll(list.OpenSource());
    ASSERT_EQ(half.size(), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(half[size_t(i)], (2.0f + float(i)) * 0.5f);

    // A source keeps its own copy: the list may go, the item stays while the source holds it.
    LSoundCacheItemHandle item = list.segments[0].nItem;
    LSoundSource s = list.OpenSource();
    list = LCutListAudio();
    EXPECT_TRUE(LSoundCacheItemIsValid(item));
    std::vector<float> block(10);
    s->Read(block.data(), 10);
    EXPECT_EQ(block[3], 2.5f);
    s = LSoundSource();
    EXPECT_FALSE(LSoundCacheItemIsValid(item)) << "the last reference deleted the item";
    EXPECT_EQ(LCutListAudio().OpenSource()->GetState(), 1);
}

}  // namespace
