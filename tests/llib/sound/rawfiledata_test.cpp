// ctest-labels: sound
// The raw sample region source and sink: leading and trailing silence, short and growing files,
// requests larger than the conversion buffer, the header callback and sink seeks.
#include <gtest/gtest.h>

#include <llib/sound/lrawfiledata.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// Checks raw sample reading and writing through real files in temporary directories. The source
// tests read frames that encode their own index, so a buffer turned back into integers shows which
// frames arrived and where silence was put. The sink tests pass a callback that stamps the frame
// count into the header and logs its calls in a static list, which outlives the sink. The closing
// header is written when the sink is destroyed, so those tests keep the sink in an inner block and
// look at the finished file after it.
constexpr int kHeader = 10;

// 16-bit stereo frames whose left sample is the frame index and right sample its negation.
std::string Frames(int from, int count)
{
    std::string s;
    for (int i = from; i < from + count; ++i) {
        // Indices have to fit 16 bits to survive the cast; the largest file here ends at frame
        // 19999.
        int16_t l = static_cast<int16_t>(i), r = static_cast<int16_t>(-i);
        s.append(reinterpret_cast<const char*>(&l), 2);
        s.append(reinterpret_cast<const char*>(&r), 2);
    }
    return s;
}

// Left-channel values as frame indices (0 for silence).
std::vector<int> Lefts(const std::vector<float>& buf)
{
    std::vector<int> out;
    // Multiplying by 32767 undoes the scaling of 16-bit input and rounding absorbs the float
    // error. Frame 0 also gives 0, so it cannot be told from silence.
    for (size_t i = 0; i < buf.size(); i += 2) out.push_back(static_cast<int>(std::lround(buf[i] * 32767.0f)));
    return out;
}

// Builds the wanted left channel: Expect(0, 80, 20, 44) is 80 to 99 followed by 44 zeros, 64
// entries in all.
std::vector<int> Expect(int silenceBefore, int from, int count, int silenceAfter)
{
    std::vector<int> v(static_cast<size_t>(silenceBefore), 0);
    for (int i = 0; i < count; ++i) v.push_back(from + i);
    v.insert(v.end(), static_cast<size_t>(silenceAfter), 0);
    return v;
}

struct RawFile {
    qtest::TempDir dir;
    // Members are initialised in declaration order, so dir has to stay above path.
    std::string path = dir / "raw.bin";

    explicit RawFile(int frames) { qtest::WriteFile(path, std::string(kHeader, 'H') + Frames(0, frames)); }

    // The declared region size is independent of what the file holds. The caller owns the returned
    // source; the tests hand it to an LSoundSource.
    LRawFileDataSoundSource<LSF16>* Open(unsigned long dataBytes)
    {
        LReadFile f;
        f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::lseek(f.fd, kHeader, SEEK_SET);
        // The region starts at the descriptor's current offset, which is why the header is skipped
        // before this call.
        auto* s = new LRawFileDataSoundSource<LSF16>(f, 8000, 2, 1.0f, dataBytes);
        // The source takes the descriptor over and clears the caller's copy. A fatal ASSERT would
        // not compile in a function that returns a value.
        EXPECT_EQ(f.fd, -1);
        return s;
    }
};

}  // namespace

TEST(RawFileDataSource, ReadsAroundTheRegion)
{
    struct Case {
        const char* name;
        long long seek, frames;
        std::vector<int> want;
        long long position;
    };
    // The position moves by the full request even where only silence is delivered: from 80, 64
    // frames lead to 144, though the region ends at 100.
    const Case cases[] = {
        {"inside", 5, 4, Expect(0, 5, 4, 0), 9},
        {"across the end", 80, 64, Expect(0, 80, 20, 44), 144},
        {"leading silence", -10, 16, Expect(10, 0, 6, 0), 6},
        {"wholly before", -100, 16, Expect(16, 0, 0, 0), -84},
        {"ends at zero", -16, 16, Expect(16, 0, 0, 0), 0},
        {"past the end", 150, 8, Expect(8, 0, 0, 0), 158},
        {"nothing", 3, 0, {}, 3},
    };
    RawFile file(200);  // the file holds more than the region: the end is what was declared
    for (const auto& c : cases) {
        LSoundSource src(file.Open(100 * 4));
        ASSERT_TRUE(src.IsOK());
        EXPECT_EQ(src->GetEndSample(), 100) << c.name;
        src->Seek(c.seek);
        // The filler 99 matches neither silence nor a frame index, so a sample that Read leaves
        // untouched fails the comparison.
        std::vector<float> buf(static_cast<size_t>(c.frames) * 2, 99.0f);
        src->Read(buf.data(), c.frames);
        EXPECT_EQ(Lefts(buf), c.want) << c.name;
        EXPECT_EQ(src->GetPositionSample(), c.position) << c.name;
    }
}

TEST(RawFileDataSource, RequestsLargerThanTheBufferAreServedWhole)
{
    RawFile file(20000);
    LSoundSource src(file.Open(20000 * 4));
    std::vector<float> buf(30000 * 2, 99.0f);
    src->Seek(-5);
    src->Read(buf.data(), 30000);
    EXPECT_EQ(Lefts(buf), Expect(5, 0, 20000, 9995));
    // Skips the five silent frames, then picks the right sample of frame 12345, since Lefts looks
    // at left samples only.
    EXPECT_EQ(buf[2 * 5 + 2 * 12345 + 1], -12345 / 32767.0f);
    EXPECT_EQ(src->GetPositionSample(), 29995);
}

TEST(RawFileDataSource, ShortFileGivesSilenceWithoutStateChange)
{
    RawFile file(50);
    LSoundSource src(file.Open(100 * 4));
    src->Seek(40);
    std::vector<float> buf(30 * 2);
    src->Read(buf.data(), 30);
    EXPECT_EQ(Lefts(buf), Expect(0, 40, 10, 20));
    EXPECT_TRUE(src.IsOK());
}

TEST(RawFileDataSource, UnknownSizeFollowsTheGrowingFile)
{
    RawFile file(10);
    // This size stands for an unknown length, so the end is worked out from the file: 40 bytes
    // after the header make 10 frames.
    LSoundSource src(file.Open(0xFFFFFFFFul));
    EXPECT_EQ(src->GetEndSample(), 10);
    std::vector<float> buf(16 * 2);
    src->Read(buf.data(), 16);  // runs past what is there
    EXPECT_EQ(Lefts(buf), Expect(0, 0, 10, 6));
    // Half a frame arrives, then the rest: the partial frame counts only once it is whole.
    std::string more = Frames(10, 20);
    {
        int fd = ::open(file.path.c_str(), O_WRONLY | O_APPEND);
        // Two bytes are one left sample; 42 bytes still hold only 10 whole frames of four bytes.
        ASSERT_EQ(::write(fd, more.data(), 2), 2);
        EXPECT_EQ(src->GetEndSample(), 10);
        ASSERT_EQ(::write(fd, more.data() + 2, more.size() - 2), static_cast<ssize_t>(more.size() - 2));
        ::close(fd);
    }
    EXPECT_EQ(src->GetEndSample(), 30);
    // The position ran ahead to 16; what was written for those frames is read from there on.
    src->Read(buf.data(), 16);
    EXPECT_EQ(Lefts(buf), Expect(0, 16, 14, 2));
}

TEST(RawFileDataSource, BadArgumentsGiveStates)
{
    RawFile file(10);
    LReadFile none;
    LSoundSource noFile(new LRawFileDataSoundSource<LSF16>(none, 8000, 1, 1.0f, 100));
    EXPECT_EQ(noFile->GetState(), kSoundFileStateCannotOpen);
    std::vector<float> buf(8, 5.0f);
    // A source without a file still fills the buffer, so the old 5.0 values must be gone.
    noFile->Read(buf.data(), 8);
    EXPECT_EQ(buf, std::vector<float>(8, 0.0f));

    LReadFile f;
    f.fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    LSoundSource zeroRate(new LRawFileDataSoundSource<LSF16>(f, 0, 1, 1.0f, 100));
    EXPECT_EQ(zeroRate->GetState(), kSoundFileStateCorrupt);
    // A rate of zero is replaced, so the reported rate stays usable although the state is an
    // error.
    EXPECT_EQ(zeroRate->GetSampleRate(), 44100);
}

// ---- sink

namespace {

// The list is shared by the sink tests, so a test that counts calls has to clear it first.
struct HeaderLog {
    static inline std::vector<std::pair<bool, long long>> calls;
    static unsigned long Header(LRawFileDataSoundSinkBase* sink, bool final)
    {
        calls.push_back({final, sink->GetFramesWritten()});
        std::string h = final ? "FIN" + std::to_string(sink->GetFramesWritten()) : "OPEN";
        // The header must have one length at open and at close, or the closing one would not fit
        // the space before the data. "FIN7" is padded to "FIN7.." and longer text is cut.
        h.resize(6, '.');
        if (sink->GetFile() >= 0) sink->WriteBytes(h.data(), h.size());
        return 6;
    }
};

std::string ALaw(const std::vector<float>& x)
{
    std::string s(x.size(), '\0');
    ConvertSamplesOut<LSFALAW>(reinterpret_cast<LSFALAW*>(s.data()), x.data(), static_cast<long long>(x.size()));
    return s;
}

}  // namespace

TEST(RawFileDataSink, HeaderAtOpenAndCloseDataBetween)
{
    qtest::TempDir dir;
    std::string path = dir / "out.raw";
    qtest::WriteFile(path, std::string(100, 'x'));  // truncated on open
    HeaderLog::calls.clear();
    std::vector<float> x(20000 * 2);
    // A ramp from -1.0 to 0.99 in steps of 0.01 that repeats every 200 samples.
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
    {
        LSoundSink sink(new LRawFileDataSoundSink<LSFALAW>(path.c_str(), 8000, 2, 0, HeaderLog::Header));
        ASSERT_FALSE(sink.IsError());
        EXPECT_EQ(qtest::ReadFile(path), "OPEN..");
        sink->Write(x.data(), 20000);  // larger than the buffer
        // A null buffer adds nothing to the count, which stays at 20000.
        sink->Write(nullptr, 5);
        EXPECT_EQ(sink->GetFramesWritten(), 20000);
    }
    ASSERT_EQ(HeaderLog::calls.size(), 2u);
    EXPECT_FALSE(HeaderLog::calls[0].first);
    EXPECT_TRUE(HeaderLog::calls[1].first);
    // The header callback saw 20000 frames ("FIN20000" cut to its six bytes).
    EXPECT_EQ(qtest::ReadFile(path), "FIN200" + ALaw(x));
}

TEST(RawFileDataSink, SeekCutsTheFileAndIgnoresTheFuture)
{
    qtest::TempDir dir;
    std::string path = dir / "out.raw";
    std::vector<float> x(100, 0.5f);
    {
        LSoundSink sink(new LRawFileDataSoundSink<LSFULAW>(path.c_str(), 8000, 1, 0, HeaderLog::Header));
        sink->Write(x.data(), 100);
        // Mono mu-law takes one byte per frame. Seeking beyond the 100 written frames changes
        // nothing, while seeking to 40 shortens the file at once.
        sink->Seek(150);
        EXPECT_EQ(sink->GetFramesWritten(), 100);
        sink->Seek(40);
        EXPECT_EQ(sink->GetFramesWritten(), 40);
        EXPECT_EQ(qtest::ReadFile(path).size(), 6u + 40u);
        // A negative target is held at 0, so the 7 frames written next are the only data: 6 + 7 =
        // 13 bytes.
        sink->Seek(-3);
        EXPECT_EQ(sink->GetFramesWritten(), 0);
        sink->Write(x.data(), 7);
    }
    std::string data = qtest::ReadFile(path);
    EXPECT_EQ(data.substr(0, 6), "FIN7..");
    EXPECT_EQ(data.size(), 13u);
}

TEST(RawFileDataSink, StartFrameIsHeldToWhatTheFileHolds)
{
    qtest::TempDir dir;
    std::string path = dir / "out.raw";
    HeaderLog::calls.clear();
    {
        // The file is new: there is nothing to continue behind, so nothing is counted.
        LSoundSink sink(new LRawFileDataSoundSink<LSFULAW>(path.c_str(), 8000, 1, 100, HeaderLog::Header));
        EXPECT_EQ(sink->GetFramesWritten(), 0);
    }
    EXPECT_EQ(qtest::ReadFile(path), "FIN0..");
}

TEST(RawFileDataSink, FileThatCannotBeOpenedSetsTheErrorFlag)
{
    qtest::TempDir dir;
    // Opening a file does not create its parent directory, so this open fails.
    std::string path = dir / "missing/out.raw";
    HeaderLog::calls.clear();
    std::vector<float> x(9000, 0.25f);
    {
        LSoundSink sink(new LRawFileDataSoundSink<LSFALAW>(path.c_str(), 8000, 1, 0, HeaderLog::Header));
        EXPECT_TRUE(sink.IsError());
        // Frames are counted even without a file, and the seek below has to cope with the missing
        // descriptor too.
        sink->Write(x.data(), 9000);
        EXPECT_EQ(sink->GetFramesWritten(), 9000);
        sink->Seek(10);
    }
    EXPECT_EQ(HeaderLog::calls.size(), 1u);  // opening only: there is no file to finish
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}
