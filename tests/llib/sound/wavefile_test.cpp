// ctest-labels: sound
// The WAV reader on hand-made files (header walk, fmt checks, states), files still being written,
// the multi-chunk layout with lowered capacities, sink continuation and seeks, the deleting wrapper,
// the sink dispatch, codec hooks and the fmt loader.
#include <gtest/gtest.h>

#include <llib/sound/lwavefile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"
#include "wavfixtures.h"

using namespace wavtest;

namespace {

// 16-bit samples of a frame index ramp, as bytes.
std::string Ramp16(int samples, int from = 0)
{
    std::string s;
    // The cast through int16_t lets a ramp start below zero: Ramp16(2, -1) stores 0xFFFF and then
    // 0x0000.
    for (int i = 0; i < samples; ++i) s += U16(static_cast<uint16_t>(static_cast<int16_t>(from + i)));
    return s;
}

// Undoes the reader's 16-bit scale, where sample n arrives as n / 32767. Rounding absorbs the
// float error, so a ramp can be compared as exact integers.
std::vector<int> AsInts16(const std::vector<float>& x)
{
    std::vector<int> v;
    for (float f : x) v.push_back(static_cast<int>(std::lround(f * 32767.0f)));
    return v;
}

std::vector<int> Seq(int from, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(from + i);
    return v;
}

// Repeatable test tone with peaks of 0.9; the seed scales the frequency, so two blocks can be told
// apart. With more than two samples the first two become +1 and -1, whatever the seed, so that
// both ends of full scale pass through each conversion.
std::vector<float> Signal(size_t samples, unsigned seed = 1)
{
    std::vector<float> x(samples);
    for (size_t i = 0; i < samples; ++i) x[i] = std::sin(0.37f * static_cast<float>(i) * static_cast<float>(seed)) * 0.9f;
    if (samples > 2) {
        x[0] = 1.0f;
        x[1] = -1.0f;
    }
    return x;
}

// Holds the handle beside the state it had right after opening, so the source stays alive while a
// test queries it.
struct Opened {
    LSoundSource src;
    unsigned char state;
};

// Writes the bytes to a file and opens that through the public entry point. Calls without a name
// share dir/f.wav, so do not read an earlier source after the next such call.
Opened OpenBytes(const qtest::TempDir& dir, const std::string& bytes, const std::string& name = "f.wav")
{
    std::string path = dir / name;
    qtest::WriteFile(path, bytes);
    LSoundSource s = LWaveFile::OpenSource(path.c_str());
    return {s, s->GetState()};
}

}  // namespace

TEST(WaveReader, HeaderTable)
{
    // Eight samples are four stereo frames for the default format.
    const std::string data = Chunk("data", Ramp16(8));
    const std::string pcm = Chunk("fmt ", FmtBody(1, 2, 8000, 16));
    // Cuts or zero-pads the 16-byte body to the wanted size. Size 15 loses half of the
    // bits-per-sample field, and size 17 adds one zero byte, which makes the chunk odd.
    auto fmtSized = [](size_t size) { return Chunk("fmt ", (FmtBody(1, 2, 8000, 16) + std::string(size, '\0')).substr(0, size)); };
    // Cuts the extensible body but leaves its own extra-size field as it was. The GUID takes bytes
    // 24 to 39, so 24 bytes hold none of it and 39 bytes miss just its last byte.
    auto shortExt = [](size_t size) { return Chunk("fmt ", ExtensibleBody(1, 2, 8000, 16).substr(0, size)); };
    // The rate and channel defaults match the usual fmt body, so a row names them only when it
    // differs. They are compared only for rows with state 0.
    struct Case {
        const char* name;
        std::string bytes;
        unsigned char state;
        int rate = 8000;
        int channels = 2;
    };
    // Limits come as neighbouring rows, the last accepted value and the first rejected one: fmt
    // sizes 15/16 and 8192/8193, channels 255/256, rates 196000/196001. A broken structure or an
    // impossible value gives Corrupt, a well-formed fmt that cannot be decoded gives Unsupported,
    // and tags 34 and 69 have a state of their own. The 255-channel row brings its own data, 255
    // samples, to hold one whole frame.
    const Case cases[] = {
        {"plain", Riff(pcm + data), 0},
        {"other chunks around", Riff(Chunk("LIST", "abc") + pcm + Chunk("fact", "1234") + Chunk("junk", "x") + data), 0},
        {"form behind another chunk", "JUNK" + U32(6) + "abcdef" + Riff(pcm + data), 0},
        {"not a riff file", "hello world, this is not a wave file at all", kSoundFileStateCorrupt},
        {"riff of another form", "RIFF" + U32(4) + "AVI ", kSoundFileStateCorrupt},
        {"empty", "", kSoundFileStateCorrupt},
        {"fmt 15 bytes", Riff(fmtSized(15) + data), kSoundFileStateCorrupt},
        {"fmt 16 bytes", Riff(fmtSized(16) + data), 0},
        {"fmt 8192 bytes", Riff(fmtSized(8192) + data), 0},
        {"fmt 8193 bytes", Riff(fmtSized(8193) + data), kSoundFileStateCorrupt},
        {"fmt cut short by the end", Riff("fmt " + U32(40) + FmtBody(1, 2, 8000, 16)), kSoundFileStateCorrupt},
        {"data before fmt", Riff(data + pcm), kSoundFileStateCorrupt},
        {"no fmt", Riff(data), kSoundFileStateCorrupt},
        {"no data", Riff(pcm + Chunk("LIST", "abcd")), kSoundFileStateCorrupt},
        {"chunk size beyond 2 GiB", Riff(pcm + "junk" + U32(0x7FFFFFFF) + "ab" + data), kSoundFileStateCorrupt},
        {"0 channels", Riff(Chunk("fmt ", FmtBody(1, 0, 8000, 16)) + data), kSoundFileStateCorrupt},
        {"255 channels", Riff(Chunk("fmt ", FmtBody(1, 255, 8000, 16)) + Chunk("data", Ramp16(255))), 0, 8000, 255},
        {"256 channels", Riff(Chunk("fmt ", FmtBody(1, 256, 8000, 16)) + data), kSoundFileStateCorrupt},
        {"rate 0", Riff(Chunk("fmt ", FmtBody(1, 2, 0, 16)) + data), kSoundFileStateCorrupt},
        {"196000 Hz", Riff(Chunk("fmt ", FmtBody(1, 2, 196000, 16)) + data), 0, 196000},
        {"196001 Hz", Riff(Chunk("fmt ", FmtBody(1, 2, 196001, 16)) + data), kSoundFileStateCorrupt},
        {"float 24 bits", Riff(Chunk("fmt ", FmtBody(3, 2, 8000, 24)) + data), kSoundFileStateUnsupported},
        {"ADPCM", Riff(Chunk("fmt ", FmtBody(2, 2, 8000, 4)) + data), kSoundFileStateUnsupported},
        {"IMA ADPCM without its codec", Riff(Chunk("fmt ", FmtBody(17, 2, 8000, 4)) + data), kSoundFileStateUnsupported},
        {"tag 34 refused", Riff(Chunk("fmt ", FmtBody(34, 2, 8000, 16)) + data), kSoundFileStateRefused},
        {"tag 69 refused", Riff(Chunk("fmt ", FmtBody(69, 2, 8000, 16)) + data), kSoundFileStateRefused},
        {"unknown tag", Riff(Chunk("fmt ", FmtBody(0x1234, 2, 8000, 16)) + data), kSoundFileStateUnsupported},
        {"extensible PCM", Riff(Chunk("fmt ", ExtensibleBody(1, 2, 8000, 16)) + data), 0},
        {"extensible float", Riff(Chunk("fmt ", ExtensibleBody(3, 2, 8000, 32)) + data), 0},
        {"extensible unknown sub-format", Riff(Chunk("fmt ", ExtensibleBody(0x55, 2, 8000, 16)) + data), kSoundFileStateUnsupported},
        {"extensible foreign GUID", Riff(Chunk("fmt ", ExtensibleBody(1, 2, 8000, 16, false)) + data), kSoundFileStateUnsupported},
        // The extra size claims a GUID that the chunk does not hold: it is not read.
        {"extensible with a short fmt", Riff(shortExt(24) + data), kSoundFileStateUnsupported},
        {"extensible with a 39-byte fmt", Riff(shortExt(39) + data), kSoundFileStateUnsupported},
        {"odd fmt with its pad byte", Riff(fmtSized(17) + data), 0},
    };
    qtest::TempDir dir;
    for (const auto& c : cases) {
        Opened o = OpenBytes(dir, c.bytes);
        EXPECT_EQ(o.state, c.state) << c.name;
        if (c.state == 0) {
            EXPECT_EQ(o.src->GetSampleRate(), c.rate) << c.name;
            EXPECT_EQ(o.src->GetChannels(), c.channels) << c.name;
        } else {
            // A source that failed to open still answers queries, with fixed stand-by values of
            // 11025 Hz, mono and amplitude 16, and none of the rejected header's fields leak
            // through.
            EXPECT_EQ(o.src->GetSampleRate(), 11025) << c.name;
            EXPECT_EQ(o.src->GetChannels(), 1) << c.name;
            EXPECT_EQ(o.src->GetMaxAmplitude(), 16.0f) << c.name;
        }
    }
    EXPECT_EQ(LWaveFile::OpenSource((dir.path() + "/missing.wav").c_str())->GetState(), kSoundFileStateCannotOpen);
    // A null path is reported the same way as a missing file.
    EXPECT_EQ(LWaveFile::OpenSource(nullptr)->GetState(), kSoundFileStateCannotOpen);
}

TEST(WaveReader, SampleWidthsAndAmplitudes)
{
    struct Case {
        const char* name;
        unsigned tag, bits;
        std::string samples;  // two samples, mono
        float want0, want1, maxAmp;
    };
    // Integer samples are divided by the largest positive value, so the most negative one lands
    // just below -1: byte 0x00 is (0 - 128) / 127. Odd bit counts use the next whole byte width:
    // 12 bits take two bytes, 20 bits take three. Three-byte samples scale as the top of a 32-bit
    // value, so ff ff 7f becomes 0x7FFFFF00, which is 2147483392. Strings with embedded zero bytes
    // need their explicit length, or they would end at the first zero.
    const Case cases[] = {
        {"8-bit", 1, 8, std::string("\x00\xff", 2), -128.0f / 127.0f, 1.0f, kSoundMaxAmplitudePCM},
        {"12 bits read as 16", 1, 12, U16(0x7FF0) + U16(0x8000), 32752.0f / 32767.0f, -32768.0f / 32767.0f, kSoundMaxAmplitudePCM},
        {"20 bits read as 24", 1, 20, std::string("\x00\x00\x80\xff\xff\x7f", 6), static_cast<float>(-2147483648.0 / 2147483647.0), static_cast<float>(2147483392.0 / 2147483647.0), kSoundMaxAmplitudePCM},
        {"32-bit", 1, 32, U32(0x7FFFFFFF) + U32(0x80000001), 1.0f, -1.0f, kSoundMaxAmplitudePCM},
        {"float", 3, 32, U32(0x3FC00000) + U32(0xBF000000), 1.5f, -0.5f, 16.0f},
        {"double", 3, 64, std::string("\0\0\0\0\0\0\xf8\x3f", 8) + std::string("\0\0\0\0\0\0\xe0\xbf", 8), 1.5f, -0.5f, 16.0f},
        {"A-law", 6, 8, std::string("\xaa\x55", 2), 1.0f, -8.0f / 32256.0f, 1.0f},
        {"mu-law", 7, 8, std::string("\x80\x00", 2), 32124.0f / 32256.0f, -32124.0f / 32256.0f, 1.0f},
    };
    qtest::TempDir dir;
    for (const auto& c : cases) {
        Opened o = OpenBytes(dir, Riff(Chunk("fmt ", FmtBody(c.tag, 1, 8000, c.bits)) + Chunk("data", c.samples)));
        ASSERT_EQ(o.state, 0) << c.name;
        EXPECT_EQ(o.src->GetEndSample(), 2) << c.name;
        EXPECT_EQ(o.src->GetMaxAmplitude(), c.maxAmp) << c.name;
        // The 9s show that the two frames behind the end are really written as silence and not
        // just left alone.
        float out[4] = {9, 9, 9, 9};
        o.src->Read(out, 4);
        EXPECT_EQ(out[0], c.want0) << c.name;
        EXPECT_EQ(out[1], c.want1) << c.name;
        EXPECT_EQ(out[2], 0.0f) << c.name;
        EXPECT_EQ(out[3], 0.0f) << c.name;
    }
}

TEST(WaveReader, ReadsAcrossDataChunksWithSilenceAround)
{
    qtest::TempDir dir;
    // Three chunks directly behind each other; the middle one ends inside a frame (stereo 16-bit).
    std::string bytes = Riff(Chunk("fmt ", FmtBody(1, 2, 8000, 16)) + Chunk("data", Ramp16(10)) +
                             Chunk("data", Ramp16(7, 10)) + Chunk("data", Ramp16(5, 17)) + Chunk("LIST", "tail"));
    // The chunks hold samples 0-9, 10-16 and 17-21. Frame 8 is samples 16 and 17, so its left half
    // ends the second chunk and its right half starts the third; the reader has to join them
    // across a chunk header.
    Opened o = OpenBytes(dir, bytes);
    ASSERT_EQ(o.state, 0);
    EXPECT_EQ(o.src->GetEndSample(), 11);  // 22 samples, the last frame whole
    EXPECT_FALSE(o.src->IsStreaming());
    // Positions before 0 are allowed and read as silence, which accounts for the four zeros that
    // lead the expected values.
    o.src->Seek(-2);
    auto all = ReadAll(o.src.Get(), 16, 3);
    std::vector<int> want = {0, 0, 0, 0};
    for (int v : Seq(0, 22)) want.push_back(v);
    // 16 frames are 32 floats: 4 of silence, 22 samples, then 6 zeros for the three frames behind
    // the end.
    want.resize(32, 0);
    EXPECT_EQ(AsInts16(all), want);
    // Frame 6 begins at sample 12, the third sample of that chunk, so the expected values are 12
    // to 15.
    o.src->Seek(6);  // inside the second chunk
    float f[4];
    o.src->Read(f, 2);
    EXPECT_EQ(AsInts16(std::vector<float>(f, f + 4)), Seq(12, 4));
    // Frame 11 is the first one behind the data; seeking there is valid and yields only silence.
    o.src->Seek(11);
    o.src->Read(f, 2);
    EXPECT_EQ(AsInts16(std::vector<float>(f, f + 4)), std::vector<int>(4, 0));
}

TEST(WaveReader, ReadsLargerThanTheBufferInOneCall)
{
    qtest::TempDir dir;
    const int frames = 20000;
    // The ramp runs from -10000 to 9999, so each sample is unique and a block that is repeated,
    // dropped or shifted at a buffer edge shows up.
    Opened o = OpenBytes(dir, Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 16)) + Chunk("data", Ramp16(frames, -10000))));
    std::vector<float> all(frames + 100, 5.0f);
    o.src->Read(all.data(), frames + 100);
    auto ints = AsInts16(all);
    std::vector<int> want = Seq(-10000, frames);
    want.resize(frames + 100, 0);
    EXPECT_EQ(ints, want);
    // The position moves by the full count asked for, including the 100 frames of silence past the
    // end.
    EXPECT_EQ(o.src->GetPositionSample(), frames + 100);
}

// A 16-bit stereo recording whose writer is still open after its first 1000 frames (of the 3000
// of `x`), and a reader opened on it then.
struct OpenRecording {
    // Members are initialised in the order they are declared, and each needs the ones above it:
    // the path needs the directory, the sink the path, the source the sink. Destruction runs
    // backwards, so reader and writer are gone before the directory.
    qtest::TempDir dir;
    std::string path = dir / "rec.wav";
    std::vector<float> x = Signal(3000 * 2);
    LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 44100, 2, 16, 0);
    // The comma expression writes the first 1000 frames before the reader opens the file, which
    // puts both steps into one initialiser.
    LSoundSource src = (sink->Write(x.data(), 1000), LWaveFile::OpenSource(path.c_str()));
};

// A file whose writer is still open reads as streaming, grows, and takes its length from the header
// once the writer closes.
TEST(WaveStreaming, FileStillBeingWritten)
{
    OpenRecording r;
    auto& x = r.x;
    auto& sink = r.sink;
    auto& src = r.src;
    ASSERT_TRUE(src.IsOK());
    EXPECT_TRUE(src->IsStreaming());
    // The header gives no length yet, so the count comes from what the file holds at this moment.
    EXPECT_EQ(src->GetEndSample(), 1000);
    std::vector<float> got(1200 * 2);
    // The missing frames 1000 to 1199 come back as silence and the position still moves to 1200.
    // They are not delivered later, even though the writer fills them in next.
    src->Read(got.data(), 1200);  // 200 frames past what is there yet
    sink->Write(x.data() + 2000, 1500);
    EXPECT_EQ(src->GetEndSample(), 2500);
    EXPECT_TRUE(src->IsStreaming());
    std::vector<float> more(1300 * 2);
    // Reading resumes at frame 1200, so 1300 frames end exactly at 2500, and more[0] belongs to
    // x[2400].
    src->Read(more.data(), 1300);  // frames 1200..2499 arrive in place
    sink.Close();
    EXPECT_EQ(src->GetEndSample(), 2500);
    EXPECT_FALSE(src->IsStreaming());

    // Mirrors the 16-bit rounding on the way out: add or subtract one half, then cut towards zero.
    // For 1.0 that is 32767.5, stored as 32767; for -1.0 it is -32767.5, stored as -32767.
    auto coded = [](float f) { return static_cast<int>(f >= 0 ? f * 32767.0f + 0.5f : f * 32767.0f - 0.5f); };
    for (int i = 0; i < 1000 * 2; ++i) ASSERT_EQ(std::lround(got[i] * 32767.0f), coded(x[i])) << i;
    for (int i = 2000; i < 2400; ++i) ASSERT_EQ(got[i], 0.0f) << i;
    for (int i = 0; i < 1300 * 2; ++i) ASSERT_EQ(std::lround(more[i] * 32767.0f), coded(x[2400 + i])) << i;
}

// Asked for its real end, a file whose header has no sizes yet is taken as complete as it is: its
// length stays at the frames there were, it reads them whole and no further, and it is no stream.
TEST(WaveStreaming, RealEndFixesTheLengthOfAFileWithoutSizes)
{
    OpenRecording r;
    auto& x = r.x;
    auto& sink = r.sink;
    auto& src = r.src;
    ASSERT_TRUE(src.IsOK());
    ASSERT_TRUE(src->IsStreaming());
    // After this request the source stops following the file, although the writer is still open.
    EXPECT_TRUE(src->ControlMessage(kSoundControlFindRealEnd, nullptr));
    EXPECT_FALSE(src->IsStreaming());
    EXPECT_EQ(src->GetEndSample(), 1000);
    // These frames do reach the file, yet the source must neither count nor read them.
    sink->Write(x.data() + 2000, 1000);
    EXPECT_EQ(src->GetEndSample(), 1000);
    // Filled with 1.0 so that the 200 frames of silence behind the fixed end cannot pass by
    // chance.
    std::vector<float> got(1200 * 2, 1.0f);
    src->Read(got.data(), 1200);
    for (int i = 0; i < 1000 * 2; ++i) ASSERT_EQ(std::lround(got[size_t(i)] * 32767.0f), std::lround(x[size_t(i)] * 32767.0f)) << i;
    for (int i = 1000 * 2; i < 1200 * 2; ++i) ASSERT_EQ(got[size_t(i)], 0.0f) << i;
}

TEST(WaveWriter, ThreeFramesOfEightBitMonoArePadded)
{
    qtest::TempDir dir;
    std::string path = dir / "u8.wav";
    float x[3] = {-1.0f, 0.0f, 1.0f};
    {
        // The inner scope closes the sink, because the final sizes are only in the header after
        // that.
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 8000, 1, 8, 0);
        // Until the close both size fields hold placeholders near the 32-bit limit. They differ by
        // 0x26, or 38, the number of bytes between the end of the RIFF size field at 8 and the
        // start of the data at 46.
        EXPECT_EQ(qtest::ReadFile(path).substr(4, 4), U32(0xFFFFFFFF));
        EXPECT_EQ(qtest::ReadFile(path).substr(42, 4), U32(0xFFFFFFD9));
        sink->Write(x, 3);
    }
    std::string f = qtest::ReadFile(path);
    // 46 header bytes, 3 samples and 1 pad byte. The pad is counted in neither size: the data size
    // stays 3 and the RIFF size is 38 + 3 = 41.
    ASSERT_EQ(f.size(), 50u);
    EXPECT_EQ(f.substr(0, 46), "RIFF" + U32(41) + "WAVEfmt " + U32(18) + U16(1) + U16(1) + U32(8000) + U32(8000) + U16(1) +
                                   U16(8) + U16(0) + "data" + U32(3));
    // -1 is stored as 128 - 127 = 0x01, zero as 0x80 and +1 as 0xff; the last byte is the pad.
    EXPECT_EQ(f.substr(46), std::string("\x01\x80\xff\x00", 4));
}

TEST(WaveWriter, FloatFileReopensSampleForSample)
{
    qtest::TempDir dir;
    std::string path = dir / "f.wav";
    // More than the conversion buffer holds, in one call.
    auto x = Signal(20000 * 3, 3);
    x[5] = 2.5f;  // float data keep what is beyond full scale
    // The temporary handle dies at the end of the statement, which closes the file and makes its
    // header final before it is reopened.
    LWaveFile::OpenSinkFloat(path.c_str(), 22050, 3, 0)->Write(x.data(), 20000);
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    ASSERT_TRUE(src.IsOK());
    // The format tag sits at byte 20, behind the 12-byte RIFF header and the 8-byte fmt chunk
    // header.
    EXPECT_EQ(qtest::ReadFile(path).substr(20, 2), U16(3));
    EXPECT_EQ(src->GetEndSample(), 20000);
    EXPECT_EQ(src->GetMaxAmplitude(), 16.0f);
    // Exact equality is fair here because 32-bit floats are stored without any rescaling or
    // rounding.
    EXPECT_EQ(ReadAll(src.Get(), 20000, 20000), x);
}

TEST(WaveWriter, ContinuesBehindExistingFrames)
{
    qtest::TempDir dir;
    std::string path = dir / "c.wav";
    auto a = Signal(200, 1), b = Signal(50, 2);
    LWaveFile::OpenSinkPCM(path.c_str(), 8000, 1, 16, 0)->Write(a.data(), 200);
    {
        // Starting at frame 100 keeps the first 100 of the 200 frames and drops the rest, so 50
        // more make 150. The kept frames count as written from the start.
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 8000, 1, 16, 100);
        EXPECT_EQ(sink->GetFramesWritten(), 100);
        sink->Write(b.data(), 50);
    }
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    EXPECT_EQ(src->GetEndSample(), 150);
    auto back = ReadAll(src.Get(), 150);
    for (int i = 0; i < 150; ++i) {
        float want = i < 100 ? a[i] : b[i - 100];
        // The tolerance is one 16-bit step. Index 100 is where a continuation placed one frame off
        // would show.
        ASSERT_NEAR(back[i], want, 1.0f / 32767.0f) << i;
    }
    // A start beyond what the file holds continues at its end and counts only what is there.
    {
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 8000, 1, 16, 1000);
        EXPECT_EQ(sink->GetFramesWritten(), 150);
    }
    EXPECT_EQ(LWaveFile::OpenSource(path.c_str())->GetEndSample(), 150);
}

TEST(WaveWriter, SeekCutsTheFile)
{
    qtest::TempDir dir;
    std::string path = dir / "s.wav";
    auto x = Signal(100);
    {
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 8000, 1, 16, 0);
        sink->Write(x.data(), 100);
        // A seek past the end changes nothing: the file is not stretched and the count stays at
        // 100.
        sink->Seek(500);
        EXPECT_EQ(sink->GetFramesWritten(), 100);
        // Seeking back discards frames 30 to 99 at once. With 5 new frames the file holds 35, or
        // 70 bytes of data.
        sink->Seek(30);
        sink->Write(x.data(), 5);
    }
    EXPECT_EQ(qtest::ReadFile(path).size(), 46u + 70u);
    EXPECT_EQ(LWaveFile::OpenSource(path.c_str())->GetEndSample(), 35);
}

// The layout beyond 4 GB, shown with capacities of a few hundred bytes.
class WaveLargeData : public ::testing::Test {
protected:
    // The first data chunk may hold 1000 bytes and each later one 600. The setting is static and
    // would outlive the test, so TearDown has to clear it, or later tests would write split files
    // too.
    void SetUp() override { LWaveFile::SetDataChunkCapacities(1000, 600); }
    void TearDown() override { LWaveFile::SetDataChunkCapacities(0, 0); }
};

TEST_F(WaveLargeData, WritesAndReadsAChainOfChunks)
{
    qtest::TempDir dir;
    std::string path = dir / "big.wav";
    // 24-bit stereo: 6-byte frames, so chunk ends fall inside frames.
    auto x = Signal(1001 * 2, 5);
    LSoundSource live;
    {
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 8000, 2, 24, 0);
        // One frame goes out first so that the live source opens on an unfinished header, long
        // before there is a second chunk.
        sink->Write(x.data(), 1);
        live = LWaveFile::OpenSource(path.c_str());
        EXPECT_TRUE(live->IsStreaming());
        sink->Write(x.data() + 2, 1000);
    }
    // The source opened while the file was written takes the whole chain once the header is final.
    EXPECT_EQ(live->GetEndSample(), 1001);
    EXPECT_FALSE(live->IsStreaming());
    auto seen = ReadAll(live.Get(), 1001, 100);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_NEAR(seen[i], x[i], 1e-6f) << i;
    std::string f = qtest::ReadFile(path);
    // 6006 data bytes: 1000 in the first chunk, then 600 per chunk; the total is even, so no pad.
    ASSERT_EQ(f.size(), 46u + 6006u + 9u * 8u);
    // The RIFF size covers only the first data chunk, 38 + 1000; the later chunks lie behind the
    // end of the RIFF form.
    EXPECT_EQ(f.substr(4, 4), U32(1038));
    EXPECT_EQ(f.substr(42, 4), U32(1000));
    size_t at = 46 + 1000;
    for (int k = 0; k < 9; ++k) {
        // 1000 bytes and eight chunks of 600 make 5800, which leaves 206 of the 6006 for the last
        // one.
        uint32_t size = k < 8 ? 600 : 206;
        EXPECT_EQ(f.substr(at, 8), "data" + U32(size)) << k;
        at += 8 + size;
    }
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    ASSERT_TRUE(src.IsOK());
    EXPECT_FALSE(src->IsStreaming());
    EXPECT_EQ(src->GetEndSample(), 1001);
    auto back = ReadAll(src.Get(), 1001, 7);
    for (size_t i = 0; i < back.size(); ++i) ASSERT_NEAR(back[i], x[i], 1e-6f) << i;
    // Seeking lands on the right bytes in a later chunk.
    src->Seek(500);
    float two[2];
    src->Read(two, 1);
    EXPECT_NEAR(two[0], x[1000], 1e-6f);
}

TEST_F(WaveLargeData, SinkSeekIntoALaterChunkAndOddTotal)
{
    qtest::TempDir dir;
    std::string path = dir / "seek.wav";
    auto x = Signal(2000, 7);
    {
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 8000, 1, 8, 0);
        sink->Write(x.data(), 2000);  // chunks of 1000, 600, 400
        sink->Seek(1600);             // the end of the second chunk: before the third header
        // Cutting at a chunk boundary also removes the header that followed, so just one inner
        // header of 8 bytes remains.
        EXPECT_EQ(qtest::ReadFile(path).size(), 46u + 1600u + 8u);
        // Byte 1299 is inside the second chunk. Two more samples make 1301 in total, and that
        // chunk's size has to shrink from 600 to 301.
        sink->Seek(1299);
        sink->Write(x.data(), 2);     // 1301 bytes: odd
    }
    std::string f = qtest::ReadFile(path);
    ASSERT_EQ(f.size(), 46u + 1301u + 8u + 1u);
    // The second chunk's header is at 46 + 1000.
    EXPECT_EQ(f.substr(1046, 8), "data" + U32(301));
    EXPECT_EQ(f.back(), '\0');
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    // The pad byte at the end of the file must not be counted as a sample.
    EXPECT_EQ(src->GetEndSample(), 1301);
}

// A write that does not reach the disk is reported through the error flag.
TEST(WaveWriter, FullDiskSetsTheErrorFlag)
{
    // On Linux this device opens normally but fails each write with "no space left", which gives a
    // full disk without filling one. Other platforms may not have it, so the test is skipped
    // there.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    auto x = Signal(100);
    LSoundSink sinks[] = {LWaveFile::OpenSinkPCM("/dev/full", 8000, 1, 16, 0), LWaveFile::OpenSinkG711("/dev/full", 8000, 1, 7, 0)};
    for (auto& sink : sinks) {
        sink->Write(x.data(), 100);
        EXPECT_TRUE(sink.IsError());
    }
}

// Recordings are never writable by other users, whatever the umask allows.
TEST(WaveWriter, NewFilesAreNotWritableByOthers)
{
    qtest::TempDir dir;
    // With the umask cleared, the mode on disk is exactly the one the sink asked for. The umask
    // belongs to the whole process, so it is put back before the first assertion that could leave
    // the test early.
    mode_t old = ::umask(0);
    std::string pcm = dir / "p.wav", g711 = dir / "g.wav";
    LWaveFile::OpenSinkPCM(pcm.c_str(), 8000, 1, 16, 0).Close();
    LWaveFile::OpenSinkG711(g711.c_str(), 8000, 1, 6, 0).Close();
    ::umask(old);
    for (const auto& p : {pcm, g711}) {
        struct stat st{};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << p;
    }
}

TEST(WaveDeleteWhenClosed, DeletesAfterTheLastHandle)
{
    qtest::TempDir dir;
    std::string path = dir / "tmp.wav";
    // The vector from Signal(10) is a temporary, but it lives until the end of the full statement,
    // so the pointer is valid during the write.
    LWaveFile::OpenSinkPCM(path.c_str(), 8000, 1, 16, 0)->Write(Signal(10).data(), 10);
    LSoundSource a = LWaveFile::OpenSourceDeletingFileWhenClosed(path.c_str());
    EXPECT_TRUE(a.IsOK());
    EXPECT_EQ(a->GetEndSample(), 10);
    // Both handles share one source. Closing the first only gives up its share, and the file goes
    // with the second.
    LSoundSource b = a;
    a.Close();
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    b.Close();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);

    // A file that does not open still goes, and the wrapper carries the reader's state.
    qtest::WriteFile(path, "not a wave");
    LSoundSource bad = LWaveFile::OpenSourceDeletingFileWhenClosed(path.c_str());
    EXPECT_EQ(bad->GetState(), kSoundFileStateCorrupt);
    bad.Close();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(WaveSinkDispatch, ByFormatTag)
{
    qtest::TempDir dir;
    struct Case {
        unsigned tag, bits;
        bool error;
        unsigned fileTag;
    };
    // Float with 64 bits can be read but not written. Tags 17 and 49 need a codec that is not
    // installed here, and 99 is unknown. Rows that expect an error leave fileTag at 0, as no file
    // is looked at for them.
    const Case cases[] = {{1, 16, false, 1}, {1, 8, false, 1}, {3, 32, false, 3}, {3, 64, true, 0},
                          {6, 8, false, 6},  {7, 8, false, 7}, {17, 4, true, 0}, {49, 0, true, 0},
                          {99, 16, true, 0}};
    for (const auto& c : cases) {
        std::string path = dir / ("d" + std::to_string(c.tag) + "_" + std::to_string(c.bits) + ".wav");
        LWaveFileFormat fmt;
        fmt.wFormatTag = static_cast<uint16_t>(c.tag);
        fmt.wBitsPerSample = static_cast<uint16_t>(c.bits);
        fmt.nChannels = 2;
        fmt.nSamplesPerSec = 8000;
        {
            LSoundSink sink = LWaveFile::OpenSink(path.c_str(), fmt);
            EXPECT_EQ(sink.IsError(), c.error) << c.tag;
            if (c.error) {
                // The error sink can still be queried and reports 44100 Hz mono, not the format
                // that was asked for.
                EXPECT_EQ(sink->GetSampleRate(), 44100);
                EXPECT_EQ(sink->GetChannels(), 1);
                continue;
            }
            EXPECT_EQ(sink->GetChannels(), 2);
        }
        // Read only after the inner scope has closed the sink.
        EXPECT_EQ(qtest::ReadFile(path).substr(20, 2), U16(c.fileTag)) << c.tag;
    }
    // The law is given by its format tag, 6 for A-law or 7 for mu-law; 5 is neither.
    EXPECT_TRUE(LWaveFile::OpenSinkG711((dir / "x.wav").c_str(), 8000, 1, 5, 0).IsError());
    // A file that cannot be created gives an error flag but a sink that takes writes.
    LSoundSink bad = LWaveFile::OpenSinkPCM((dir / "no/such.wav").c_str(), 8000, 1, 16, 0);
    EXPECT_TRUE(bad.IsError());
    bad->Write(Signal(10).data(), 10);
}

TEST(WaveG711Writer, HeaderFieldsAndData)
{
    qtest::TempDir dir;
    std::string path = dir / "g.wav";
    auto x = Signal(101 * 2);
    {
        LSoundSink sink = LWaveFile::OpenSinkG711(path.c_str(), 8000, 2, 6, 0);
        // The 46 bytes of the PCM layout plus 12 for a fact chunk. The frame count in it, at byte
        // 46, stays 0 until the sink closes.
        EXPECT_EQ(qtest::ReadFile(path).size(), 58u);
        EXPECT_EQ(qtest::ReadFile(path).substr(46, 4), U32(0));
        sink->Write(x.data(), 101);
    }
    std::string f = qtest::ReadFile(path);
    ASSERT_EQ(f.size(), 58u + 202u);
    // The RIFF size is 58 - 8 + 202 = 252. The fact chunk counts frames, 101, while the data size
    // counts bytes, 202 for two channels.
    EXPECT_EQ(f.substr(0, 58), "RIFF" + U32(252) + "WAVEfmt " + U32(18) + U16(6) + U16(2) + U32(8000) + U32(16000) + U16(2) +
                                   U16(8) + U16(0) + "fact" + U32(4) + U32(101) + "data" + U32(202));
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    ASSERT_TRUE(src.IsOK());
    EXPECT_EQ(src->GetMaxAmplitude(), 1.0f);
    auto back = ReadAll(src.Get(), 101);
    for (size_t i = 0; i < back.size(); ++i) {
        // The expected value is the sample coded and decoded again by the same sample type, so the
        // loss of A-law is already in it and the comparison can be exact.
        LSFALAW c{};
        c.Set(x[i]);
        float want;
        ConvertSamplesIn<LSFALAW>(&want, &c, 1);
        ASSERT_EQ(back[i], want) << i;
    }
}

namespace {

// The hooks are static functions with no object to write to, so what they were given is kept in
// static fields for the test to read afterwards.
struct HookSeen {
    static inline std::string bytes;
    static inline uint32_t dataBytes;
    static inline unsigned blockAlign;
    static LSoundSource Open(LWaveCodecSourceArgs& a)
    {
        char b[4] = {};
        // The string takes as many bytes as Read reports, so a short read would show as a shorter
        // string and not as trailing zeros.
        HookSeen::bytes.assign(b, a.file.Read(b, 4));
        dataBytes = a.nDataBytes;
        blockAlign = a.nBlockAlign;
        // An otherwise unused state, which proves that the opener hands back the hook's own source
        // unchanged.
        return LSoundSource(static_cast<unsigned char>(42));
    }
    static LSoundSink Sink(const char*, const LWaveFileFormat&) { return LSoundSink(new LSoundSinkError()); }
};

}  // namespace

TEST(WaveCodecHook, CalledForItsTagWithTheFileAtTheData)
{
    qtest::TempDir dir;
    std::string bytes = Riff(Chunk("fmt ", FmtBody(49, 1, 8000, 0)) + Chunk("fact", "1234") + Chunk("data", "GSMDATA!"));
    // Tag 1 is handled by the reader itself and cannot be taken over by a codec.
    EXPECT_FALSE(LWaveFile::SetCodec(1, HookSeen::Open, nullptr));
    ASSERT_TRUE(LWaveFile::SetCodec(49, HookSeen::Open, HookSeen::Sink));
    Opened o = OpenBytes(dir, bytes);
    EXPECT_EQ(o.state, 42);
    // The fact chunk lies between fmt and data, so these four bytes show that the walk had passed
    // it and left the file at the first data byte.
    EXPECT_EQ(HookSeen::bytes, "GSMD");
    EXPECT_EQ(HookSeen::dataBytes, 8u);
    EXPECT_EQ(HookSeen::blockAlign, 0u);
    LWaveFileFormat fmt;
    fmt.wFormatTag = 49;
    EXPECT_TRUE(LWaveFile::OpenSink((dir / "g.wav").c_str(), fmt).IsError());
    // The codec table is shared by the whole process. Passing null for both hooks removes the
    // entry, and the same bytes are then unsupported again.
    LWaveFile::SetCodec(49, nullptr, nullptr);
    EXPECT_EQ(OpenBytes(dir, bytes).state, kSoundFileStateUnsupported);
}

TEST(WaveFormatEx, LoadsTheFmtChunk)
{
    qtest::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        unsigned tag, channels, cbSize;
    };
    // No row has a data chunk, since loading needs only the fmt. A single extra byte cannot hold
    // the two-byte extra size, so the 17-byte row expects 0 and not 7. Unlike the reader, the
    // loader does not replace the extensible tag by its sub-format. Zero channels makes Load fail,
    // yet the parsed header can still be looked at.
    const Case cases[] = {
        {"pcm with extra size", Riff(Chunk("fmt ", FmtBody(1, 2, 8000, 16) + U16(0))), true, 1, 2, 0},
        {"17-byte fmt", Riff(Chunk("fmt ", FmtBody(6, 1, 8000, 8) + "\x07")), true, 6, 1, 0},
        {"extensible keeps its tag", Riff(Chunk("fmt ", ExtensibleBody(3, 2, 8000, 32))), true, 0xFFFE, 2, 22},
        {"zero channels", Riff(Chunk("fmt ", FmtBody(1, 0, 8000, 16))), false, 1, 0, 0},
        {"fmt too short", Riff(Chunk("fmt ", "abc")), false, 0, 0, 0},
        {"no riff", "nothing here", false, 0, 0, 0},
    };
    // One object serves all rows; Destroy at the end of each pass keeps a header from showing up
    // in the next row.
    LWaveFormatEx w;
    for (const auto& c : cases) {
        std::string path = dir / "l.wav";
        qtest::WriteFile(path, c.bytes);
        EXPECT_EQ(w.Load(path.c_str()), c.ok) << c.name;
        // Tag 0 marks the rows in which no header could be read, so there are no fields to
        // compare.
        if (c.tag) {
            ASSERT_NE(w.Get(), nullptr) << c.name;
            EXPECT_EQ(w.Get()->wFormatTag, c.tag) << c.name;
            EXPECT_EQ(w.Get()->nChannels, c.channels) << c.name;
            EXPECT_EQ(w.Get()->cbSize, c.cbSize) << c.name;
        }
        w.Destroy();
        EXPECT_EQ(w.Get(), nullptr);
    }
}

// The WAV reader is the raw block reader over its chunk chain: the same coded bytes give the same
// floats bit for bit, before, across and behind the data and across the conversion buffer.
TEST(WaveReader, SameSamplesAsTheRawReaderBitForBit)
{
    // The raw member builds the matching reader for the row. The lambdas capture nothing and so
    // convert to plain function pointers; the object they create passes to the LSoundSource handle
    // below.
    struct Case {
        unsigned tag, bits, bytes;
        LSoundSourceBase* (*raw)(LReadFile&, unsigned long);
    };
    const Case cases[] = {
        {kWaveTagPCM, 8, 1, [](LReadFile& f, unsigned long n) -> LSoundSourceBase* { return new LRawFileDataSoundSource<LSFU8>(f, 8000, 2, 1, n); }},
        {kWaveTagPCM, 16, 2, [](LReadFile& f, unsigned long n) -> LSoundSourceBase* { return new LRawFileDataSoundSource<LSF16>(f, 8000, 2, 1, n); }},
        {kWaveTagPCM, 24, 3, [](LReadFile& f, unsigned long n) -> LSoundSourceBase* { return new LRawFileDataSoundSource<LSFLE24>(f, 8000, 2, 1, n); }},
        {kWaveTagPCM, 32, 4, [](LReadFile& f, unsigned long n) -> LSoundSourceBase* { return new LRawFileDataSoundSource<LSF32>(f, 8000, 2, 1, n); }},
        {kWaveTagFloat, 32, 4, [](LReadFile& f, unsigned long n) -> LSoundSourceBase* { return new LRawFileDataSoundSource<LSFF32>(f, 8000, 2, 1, n); }},
        {kWaveTagFloat, 64, 8, [](LReadFile& f, unsigned long n) -> LSoundSourceBase* { return new LRawFileDataSoundSource<LSFF64>(f, 8000, 2, 1, n); }},
    };
    constexpr int kFrames = 9000;  // more than one conversion buffer
    qtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " bits " << c.bits);
        std::string data;
        uint32_t x = 12345;
        for (int i = 0; i < kFrames * 2 * static_cast<int>(c.bytes); ++i) {
            // A fixed-seed generator gives the same bytes on each run. Unsigned overflow wraps by
            // definition, and the cast keeps bits 23 to 30 of the state.
            x = x * 1103515245u + 12345u;
            data += static_cast<char>(x >> 23);
        }
        Opened wav = OpenBytes(dir, Riff(Chunk("fmt ", FmtBody(c.tag, 2, 8000, c.bits)) + Chunk("data", data)));
        ASSERT_EQ(wav.state, kSoundStateOK);
        const std::string rawPath = dir / "f.raw";
        // The four bytes in front stand for a header; the descriptor is moved past them before the
        // raw reader is built on it.
        qtest::WriteFile(rawPath, "HEAD" + data);
        LReadFile f;
        f.fd = ::open(rawPath.c_str(), O_RDONLY | O_CLOEXEC);
        ::lseek(f.fd, 4, SEEK_SET);
        LSoundSource raw(c.raw(f, static_cast<unsigned long>(data.size())));
        ASSERT_EQ(raw->GetEndSample(), kFrames);
        ASSERT_EQ(wav.src->GetEndSample(), kFrames);
        for (LSoundSourceBase* s : {wav.src.Get(), raw.Get()}) s->Seek(-10);
        // 10 frames of silence in front, 9000 of data and 20 of silence behind.
        const long long frames = kFrames + 30;
        // The two buffers start with different values, so a float that both readers left unwritten
        // would make the comparison fail.
        std::vector<float> a(static_cast<size_t>(frames) * 2, 7.0f), b(a.size(), 8.0f);
        wav.src->Read(a.data(), frames);
        raw->Read(b.data(), frames);
        // Random bytes read as floats can be NaN, which never equals itself, so the buffers are
        // compared as raw memory.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
        EXPECT_EQ(a[0], 0.0f);
        EXPECT_EQ(a.back(), 0.0f);
    }
}
