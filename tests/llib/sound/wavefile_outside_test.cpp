// ctest-labels: sound acceptance
// WAV files checked against outside programs: what we write is read by soxi, sndfile-info and sox
// with the same integer samples; what sox and ffmpeg write decodes to the samples ffmpeg reads.
#include <gtest/gtest.h>

#include <llib/sound/lwavefile.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "soundfixtures.h"
#include "testsupport.h"
#include "wavfixtures.h"

namespace {

std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string Soxi(const std::string& flag, const std::string& path)
{
    auto r = qtest::Run({"soxi", flag, path});
    EXPECT_EQ(r.status, 0) << r.err;
    return Trim(r.out);
}

// Raw little-endian output of an outside decoder, as integers of the given width.
template <class T>
std::vector<T> AsValues(const std::string& bytes)
{
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

std::vector<float> Signal(size_t frames, unsigned channels)
{
    std::vector<float> x(frames * channels);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.95f * std::sin(0.011f * static_cast<float>(i) * (1.0f + static_cast<float>(i % channels)));
    // Full scale, and beyond it: integer files hold these at full scale instead of wrapping.
    x[0] = 1.0f;
    x[1] = -1.0f;
    x[2] = 1.7f;
    x[3] = -3.0f;
    return x;
}

template <class T>
std::vector<T> Coded(const std::vector<float>& x)
{
    std::vector<T> c(x.size());
    ConvertSamplesOut<T>(c.data(), x.data(), static_cast<long long>(x.size()));
    return c;
}

int32_t S24(const LSFLE24& v) { return static_cast<int32_t>((v.b[2] << 24) | (v.b[1] << 16) | (v.b[0] << 8)); }
int32_t S32(const LSF32& v)
{
    uint32_t u;
    std::memcpy(&u, v.b, 4);
    return static_cast<int32_t>(u);
}

}  // namespace

// Every writer's file: soxi's description, sndfile-info's, and the integers sox reads back.
TEST(WaveOutside, FilesWeWriteReadBackThroughSox)
{
    const unsigned ch = 2;
    const int rate = 8000;
    const size_t frames = 1500;
    const auto x = Signal(frames, ch);
    struct Case {
        const char* name;
        std::function<LSoundSink(const char*)> open;
        const char* bits;
        const char* encoding;
        const char* soxType;                      // what sox is asked to write
        std::function<std::vector<int64_t>()> want;  // what it must give
    };
    const Case cases[] = {
        {"pcm 8", [&](const char* p) { return LWaveFile::OpenSinkPCM(p, rate, ch, 8, 0); }, "8", "Unsigned Integer PCM", "s16",
         [&] {
             std::vector<int64_t> v;
             for (auto c : Coded<LSFU8>(x)) v.push_back((static_cast<int>(c.v) - 128) * 256);
             return v;
         }},
        {"pcm 16", [&](const char* p) { return LWaveFile::OpenSinkPCM(p, rate, ch, 16, 0); }, "16", "Signed Integer PCM", "s16",
         [&] {
             std::vector<int64_t> v;
             for (auto c : Coded<LSF16>(x)) v.push_back(static_cast<int16_t>(c.b[0] | (c.b[1] << 8)));
             return v;
         }},
        {"pcm 24", [&](const char* p) { return LWaveFile::OpenSinkPCM(p, rate, ch, 24, 0); }, "24", "Signed Integer PCM", "s32",
         [&] {
             std::vector<int64_t> v;
             for (auto c : Coded<LSFLE24>(x)) v.push_back(S24(c));
             return v;
         }},
        {"pcm 32", [&](const char* p) { return LWaveFile::OpenSinkPCM(p, rate, ch, 32, 0); }, "32", "Signed Integer PCM", "s32",
         [&] {
             std::vector<int64_t> v;
             for (auto c : Coded<LSF32>(x)) v.push_back(S32(c));
             return v;
         }},
        {"a-law", [&](const char* p) { return LWaveFile::OpenSinkG711(p, rate, ch, 6, 0); }, "8", "A-law", "s16",
         [&] {
             std::vector<int64_t> v;
             for (auto c : Coded<LSFALAW>(x)) v.push_back(LG711ALawToLinear(c.v));
             return v;
         }},
        {"mu-law", [&](const char* p) { return LWaveFile::OpenSinkG711(p, rate, ch, 7, 0); }, "8", "u-law", "s16",
         [&] {
             std::vector<int64_t> v;
             for (auto c : Coded<LSFULAW>(x)) v.push_back(LG711ULawToLinear(c.v));
             return v;
         }},
    };
    qtest::TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir / (std::string(c.name) + ".wav");
        c.open(path.c_str())->Write(x.data(), static_cast<long long>(frames));
        EXPECT_EQ(Soxi("-r", path), std::to_string(rate)) << c.name;
        EXPECT_EQ(Soxi("-c", path), std::to_string(ch)) << c.name;
        EXPECT_EQ(Soxi("-s", path), std::to_string(frames)) << c.name;
        EXPECT_EQ(Soxi("-b", path), c.bits) << c.name;
        EXPECT_EQ(Soxi("-e", path), c.encoding) << c.name;
        if (qtest::HaveProgram("sndfile-info")) {
            auto r = qtest::Run({"sndfile-info", path});
            EXPECT_NE(r.out.find("Frames      : " + std::to_string(frames) + "\n"), std::string::npos) << c.name << r.out;
            EXPECT_NE(r.out.find("Sample Rate : " + std::to_string(rate) + "\n"), std::string::npos) << c.name;
            EXPECT_NE(r.out.find("Channels    : 2\n"), std::string::npos) << c.name;
            EXPECT_EQ(r.out.find("rror"), std::string::npos) << c.name << r.out;
        }
        auto r = qtest::Run({"sox", "-D", path, "-t", c.soxType, "-"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<int64_t> got;
        if (std::string(c.soxType) == "s16")
            for (auto v : AsValues<int16_t>(r.out)) got.push_back(v);
        else
            for (auto v : AsValues<int32_t>(r.out)) got.push_back(v);
        EXPECT_EQ(got, c.want()) << c.name;
    }
}

TEST(WaveOutside, FloatFileThroughSox)
{
    qtest::TempDir dir;
    std::string path = dir / "f.wav";
    auto x = Signal(700, 2);
    x[2] = 0.75f;  // sox holds float input to full scale itself; keep the comparison in range
    x[3] = -0.5f;
    LWaveFile::OpenSinkFloat(path.c_str(), 48000, 2, 0)->Write(x.data(), 700);
    EXPECT_EQ(Soxi("-e", path), "Floating Point PCM");
    EXPECT_EQ(Soxi("-b", path), "32");
    EXPECT_EQ(Soxi("-s", path), "700");
    auto r = qtest::Run({"sox", "-D", path, "-t", "f32", "-"});
    auto got = AsValues<float>(r.out);
    ASSERT_EQ(got.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(got[i], x[i], 1.0 / (1 << 23)) << i;  // sox carries 24 bits of it
}

// With capacities lowered to a few hundred bytes the file carries several data chunks; sox, which
// reads the first chunk only (as it would the first 4 GB), sees exactly that chunk.
TEST(WaveOutside, MultiChunkFileFirstChunkThroughSox)
{
    qtest::TempDir dir;
    std::string path = dir / "big.wav";
    auto x = Signal(1000, 2);
    LWaveFile::SetDataChunkCapacities(1000, 600);
    LWaveFile::OpenSinkPCM(path.c_str(), 8000, 2, 16, 0)->Write(x.data(), 1000);
    LWaveFile::SetDataChunkCapacities(0, 0);
    EXPECT_EQ(Soxi("-s", path), "250");
    auto r = qtest::Run({"sox", "-D", path, "-t", "s16", "-"});
    auto got = AsValues<int16_t>(r.out);
    auto coded = Coded<LSF16>(x);
    ASSERT_EQ(got.size(), 500u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<int16_t>(coded[i].b[0] | (coded[i].b[1] << 8))) << i;
    // python3 walks the chain: every chunk directly behind the previous one, sizes summing to the data.
    auto py = qtest::Run({"python3", "-c", R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
i, sizes = 38, []
while i < len(d):
    assert d[i:i+4] == b'data', i
    n = struct.unpack('<I', d[i+4:i+8])[0]
    sizes.append(n)
    i += 8 + n
print(len(d), struct.unpack('<I', d[4:8])[0], sizes)
)",
                          path});
    EXPECT_EQ(py.out, "4086 1038 [1000, 600, 600, 600, 600, 600]\n") << py.err;
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    EXPECT_EQ(src->GetEndSample(), 1000);
}

namespace {

struct Made {
    const char* name;
    std::vector<std::string> argv;  // writes "OUT"
    bool isFloat;
};

// What ffmpeg reads from the file, in the form our reader's rule turns into floats.
std::vector<float> FfmpegReference(const std::string& path, bool isFloat, unsigned bits, unsigned tag)
{
    std::vector<float> out;
    if (isFloat) {
        auto r = qtest::Run({"ffmpeg", "-v", "error", "-i", path, "-f", "f64le", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        for (double d : AsValues<double>(r.out)) out.push_back(static_cast<float>(d));
        return out;
    }
    auto r = qtest::Run({"ffmpeg", "-v", "error", "-i", path, "-f", "s32le", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (int32_t v : AsValues<int32_t>(r.out)) {
        if (tag == 6 || tag == 7)
            out.push_back(static_cast<float>(v >> 16) / 32256.0f);
        else if (bits <= 8)
            out.push_back(static_cast<float>(v >> 24) / 127.0f);
        else if (bits <= 16)
            out.push_back(static_cast<float>(v >> 16) / 32767.0f);
        else
            out.push_back(static_cast<float>(static_cast<double>(v) / 2147483647.0));
    }
    return out;
}

void CheckMadeFiles(const std::vector<Made>& made)
{
    qtest::TempDir dir;
    for (const auto& m : made) {
        std::string path = dir / "made.wav";
        std::vector<std::string> argv;
        for (const auto& a : m.argv) argv.push_back(a == "OUT" ? path : a);
        auto gen = qtest::Run(argv);
        ASSERT_EQ(gen.status, 0) << m.name << gen.err;
        LWaveFormatEx fmt;
        ASSERT_TRUE(fmt.Load(path.c_str())) << m.name;
        unsigned tag = fmt.Get()->wFormatTag;
        if (tag == 0xFFFE) {  // the sub-format's first field is the plain tag
            std::string f = qtest::ReadFile(path);
            size_t at = f.find("fmt ");
            tag = static_cast<unsigned char>(f[at + 8 + 24]);
        }
        LSoundSource src = LWaveFile::OpenSource(path.c_str());
        ASSERT_TRUE(src.IsOK()) << m.name << " state " << int(src->GetState());
        auto want = FfmpegReference(path, m.isFloat, fmt.Get()->wBitsPerSample, tag);
        EXPECT_EQ(src->GetChannels(), fmt.Get()->nChannels) << m.name;
        long long frames = src->GetEndSample();
        ASSERT_EQ(static_cast<size_t>(frames) * src->GetChannels(), want.size()) << m.name;
        auto got = wavtest::ReadAll(src.Get(), frames, 333);
        size_t bad = 0;
        for (size_t i = 0; i < got.size(); ++i) bad += std::memcmp(&got[i], &want[i], 4) != 0;
        EXPECT_EQ(bad, 0u) << m.name;
        EXPECT_GT(*std::max_element(got.begin(), got.end()), 0.05f) << m.name;  // not silence
    }
}

}  // namespace

// A recording whose process is killed (SIGKILL) in the middle keeps the sizes of a file still being
// written: soxi takes it for hours of sound. Mended (as the program does at its next start) it is
// read with the length it really holds, in one chunk and in several, a frame cut in half dropped;
// the mended file is left as it is by a second mend, and a file a writer still holds is not touched.
TEST(WaveOutside, AKilledRecordingIsReadWithItsRealLengthOnceMended)
{
    struct Case {
        const char* name;
        uint32_t first, extra;  // chunk capacities (0: the standard ones)
        long long frames;       // written before the kill
        std::string tail;       // bytes of a frame cut in half by the kill
    };
    const Case cases[] = {
        {"0.7 s in one chunk", 0, 0, 30870, ""},
        {"several chunks and half a frame", 40000, 30000, 30870, std::string("\x01\x02\x03", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qtest::TempDir dir;
        const std::string path = dir / "killed.wav";
        LWaveFile::SetDataChunkCapacities(c.first, c.extra);
        ASSERT_TRUE(sndtest::WriteKilledRecording(path, c.frames));
        if (!c.tail.empty()) {
            FILE* f = std::fopen(path.c_str(), "ab");
            ASSERT_TRUE(f);
            std::fwrite(c.tail.data(), 1, c.tail.size(), f);
            std::fclose(f);
        }
        if (c.first == 0) {
            EXPECT_EQ(Soxi("-s", path), "1073741814");  // the fault as found
        }

        // While a writer holds the file, nothing is mended.
        {
            LSoundSink holder = LWaveFile::OpenSinkPCM((dir / "held.wav").c_str(), 44100, 2, 16, 0);
            EXPECT_FALSE(LWaveFile::MendUnfinished((dir / "held.wav").c_str()));
        }
        EXPECT_EQ(LWaveFile::MendUnfinishedIn(dir.path().c_str()), 1);  // held.wav was finished on close
        EXPECT_FALSE(LWaveFile::MendUnfinished(path.c_str()));
        LSoundSource read = LWaveFile::OpenSource(path.c_str());
        ASSERT_TRUE(read.IsOK());
        EXPECT_EQ(read->GetEndSample(), c.frames);
        if (c.first == 0) {
            EXPECT_EQ(Soxi("-s", path), std::to_string(c.frames));
            EXPECT_EQ(Soxi("-D", path), "0.700000");
        }
        LWaveFile::SetDataChunkCapacities(0, 0);
    }
}

TEST(WaveOutside, FilesMadeBySoxDecodeAsFfmpegReadsThem)
{
    std::vector<Made> made;
    const std::pair<const char*, std::vector<std::string>> encodings[] = {
        {"u8", {"-b", "8", "-e", "unsigned-integer"}},     {"s16", {"-b", "16", "-e", "signed-integer"}},
        {"s24 extensible", {"-b", "24", "-e", "signed-integer"}}, {"s32 extensible", {"-b", "32", "-e", "signed-integer"}},
        {"f32", {"-b", "32", "-e", "floating-point"}},     {"f64", {"-b", "64", "-e", "floating-point"}},
        {"a-law", {"-e", "a-law"}},                        {"u-law", {"-e", "u-law"}},
    };
    for (const auto& [name, enc] : encodings) {
        std::vector<std::string> argv = {"sox", "-D", "-n", "-r", "8000", "-c", "2"};
        argv.insert(argv.end(), enc.begin(), enc.end());
        argv.insert(argv.end(), {"OUT", "synth", "0.2", "sine", "440", "sine", "660", "vol", "0.9"});
        made.push_back({name, argv, name[0] == 'f'});
    }
    made.push_back({"s16 four channels extensible",
                    {"sox", "-D", "-n", "-r", "22050", "-c", "4", "-b", "16", "OUT", "synth", "0.1", "sine", "300"}, false});
    CheckMadeFiles(made);
}

TEST(WaveOutside, FilesMadeByFfmpegDecodeAsFfmpegReadsThem)
{
    if (!qtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<Made> made;
    for (const char* codec : {"pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le", "pcm_f64le", "pcm_alaw", "pcm_mulaw"})
        for (const char* channels : {"2", "3"})  // three channels make the fmt extensible
            made.push_back({codec,
                            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=11025:duration=0.2",
                             "-ac", channels, "-metadata", "title=made", "-c:a", codec, "-y", "OUT"},
                            std::string(codec).find("pcm_f") == 0});
    CheckMadeFiles(made);
}
