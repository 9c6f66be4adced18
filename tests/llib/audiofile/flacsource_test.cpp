// ctest-labels: audiofile acceptance
// Our FLAC decoder against `flac -d` on files the flac encoder makes (compression levels, long
// predictors, odd block sizes, 8/16/24/32 bits, mono to 5.1, an ID3 prefix, metaflac seek tables):
// every sample equal, seeking landing on the same samples, damaged and short files padded, a stated
// length no file of its size can hold replaced by the real one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <llib/audiofile/lflacsource.h>
#include <llib/audiofile/lgensource.h>
#include <llib/core/lprocess.h>
#include <testsupport.h>

namespace {

struct Fixture {
    const char* name;
    int rate;
    int channels;
    int bits;
    std::vector<std::string> flacOptions;
    bool id3 = false;
    std::vector<std::string> metaflac = {};
};

const Fixture kFixtures[] = {
    {"level0", 44100, 2, 16, {"-0"}},
    {"level3", 44100, 2, 16, {"-3"}},
    {"level5", 44100, 2, 16, {"-5"}},
    {"level8", 44100, 2, 16, {"-8"}},
    {"lax_order32", 48000, 2, 16, {"--lax", "-l", "32", "-8"}},
    {"block192", 22050, 2, 16, {"-b", "192", "-6"}},
    {"block4608", 44100, 2, 16, {"-b", "4608", "-8"}},
    {"block100_8bit_size_code", 16000, 1, 16, {"-b", "100", "-5"}},
    {"block1000_16bit_size_code", 16000, 2, 16, {"-b", "1000", "-5"}},
    {"block65535", 44100, 2, 16, {"--lax", "-b", "65535", "-5"}},
    {"mono8", 8000, 1, 8, {"-5"}},
    {"stereo8", 11025, 2, 8, {"-8"}},
    {"stereo24", 96000, 2, 24, {"-8"}},
    {"mono24_lax", 48000, 1, 24, {"--lax", "-l", "32", "-r", "15", "-8"}},
    {"surround51", 48000, 6, 16, {"-5"}},
    {"surround51_24", 44100, 6, 24, {"-8"}},
    // 32 bits: the side channel of a stereo frame has 33.
    {"stereo32", 48000, 2, 32, {"-8"}},
    {"mono32", 44100, 1, 32, {"-5"}},
    {"stereo32_lax", 44100, 2, 32, {"--lax", "-l", "32", "-8"}},
    {"id3_prefix", 44100, 2, 16, {"-5"}, true},
    {"seektable", 44100, 2, 16, {"-5", "--no-seektable"}, false, {"--add-seekpoint=1s", "--add-padding=1000"}},
};

constexpr double kSeconds = 3.0;

std::string MakeFlac(const qtest::TempDir& dir, const Fixture& f)
{
    std::string wav = dir / (std::string(f.name) + ".wav");
    std::vector<std::string> sox = {"sox", "-n", "-r", std::to_string(f.rate), "-c", std::to_string(f.channels),
                                    "-b", std::to_string(f.bits), wav, "synth", std::to_string(kSeconds),
                                    "sine", "200-3000", "pinknoise", "sine", "700", "brownnoise", "square", "55",
                                    "whitenoise", "vol", "0.7"};
    EXPECT_EQ(qtest::Run(sox).status, 0);
    std::string flac = dir / (std::string(f.name) + ".flac");
    std::vector<std::string> enc = {"flac", "-s", "-f"};
    enc.insert(enc.end(), f.flacOptions.begin(), f.flacOptions.end());
    enc.insert(enc.end(), {"-o", flac, wav});
    EXPECT_EQ(qtest::Run(enc).status, 0);
    if (!f.metaflac.empty()) {
        std::vector<std::string> m = {"metaflac"};
        m.insert(m.end(), f.metaflac.begin(), f.metaflac.end());
        m.push_back(flac);
        EXPECT_EQ(qtest::Run(m).status, 0);
    }
    if (f.id3) {
        // An ID3v2.3 tag with one title frame in front of the marker.
        std::string frame = std::string("TIT2") + std::string("\0\0\0\x06\0\0", 6) + std::string("\0Title", 6);
        frame[7] = 6;
        std::string tag = std::string("ID3\x03\0\0", 6);
        size_t size = frame.size() + 100;  // and some padding
        tag += char((size >> 21) & 0x7F);
        tag += char((size >> 14) & 0x7F);
        tag += char((size >> 7) & 0x7F);
        tag += char(size & 0x7F);
        tag += frame + std::string(100, '\0');
        qtest::WriteFile(flac, tag + qtest::ReadFile(flac));
    }
    return flac;
}

// flac -d's samples as integers.
std::vector<int32_t> Reference(const std::string& flac, const qtest::TempDir& dir, int bits)
{
    std::string raw = dir / "reference.raw";
    qtest::RunResult r = qtest::Run({"flac", "-s", "-f", "-d", "--force-raw-format", "--endian=little",
                                     "--sign=signed", "-o", raw, flac});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string bytes = qtest::ReadFile(raw);
    const int width = (bits + 7) / 8;
    std::vector<int32_t> v(bytes.size() / width);
    for (size_t i = 0; i < v.size(); ++i) {
        uint32_t u = 0;
        for (int b = 0; b < width; ++b) u |= uint32_t(static_cast<unsigned char>(bytes[i * width + b])) << (8 * b);
        int shift = 32 - 8 * width;
        v[i] = static_cast<int32_t>(u << shift) >> shift;
    }
    return v;
}

LFLACSource* Flac(LSoundSource& s) { return dynamic_cast<LFLACSource*>(s.Get()); }

bool HaveTools() { return qtest::HaveProgram("flac") && qtest::HaveProgram("metaflac") && qtest::HaveProgram("sox"); }

class FlacDecode : public ::testing::TestWithParam<Fixture> {};

TEST_P(FlacDecode, EverySampleEqualsFlacDecoderAndSeeksLandOnTheSameSamples)
{
    if (!HaveTools()) GTEST_SKIP() << "flac, metaflac and sox are needed";
    const Fixture& f = GetParam();
    qtest::TempDir dir;
    std::string path = MakeFlac(dir, f);
    std::vector<int32_t> reference = Reference(path, dir, f.bits);
    LSoundSource s = LFLACFile::OpenSource(path.c_str());
    ASSERT_TRUE(s.IsOK()) << int(s.Get()->GetState());
    LFLACSource* flac = Flac(s);
    ASSERT_NE(flac, nullptr);
    EXPECT_EQ(flac->GetSampleRate(), f.rate);
    EXPECT_EQ(flac->GetChannels(), f.channels);
    const long long frames = std::llround(kSeconds * f.rate);
    EXPECT_EQ(flac->GetEndSample(), frames);
    ASSERT_EQ((long long)reference.size(), frames * f.channels);
    if (!f.metaflac.empty()) { EXPECT_EQ(flac->GetSeekTable().size(), size_t(kSeconds)); }

    std::vector<int32_t> ours(reference.size());
    // In uneven pieces, so requests cross frame boundaries anywhere.
    long long done = 0, piece = 1;
    while (done < frames) {
        long long n = std::min(piece, frames - done);
        flac->ReadIntegers(ours.data() + done * f.channels, n);
        done += n;
        piece = piece * 3 + 7;
    }
    EXPECT_EQ(flac->GetLostFrames(), 0);
    size_t firstDifference = reference.size();
    for (size_t i = 0; i < reference.size(); ++i)
        if (ours[i] != reference[i]) {
            firstDifference = i;
            break;
        }
    EXPECT_EQ(firstDifference, reference.size()) << f.name;
    EXPECT_EQ(flac->GetPositionSample(), frames);

    // The float samples carry the same values at the documented scale.
    flac->Seek(0);
    std::vector<float> floats(size_t(frames) * f.channels);
    flac->Read(floats.data(), frames);
    const double scale = f.bits == 8 ? 127.0 : f.bits == 16 ? 32767.0 : f.bits == 32 ? 2147483647.0 : 2147483647.0 / 256.0;
    // A float holds 24 bits: a 32-bit sample comes within half a step of those.
    const double step = f.bits == 32 ? 128.0 : 0.5;
    for (size_t i = 0; i < floats.size(); i += 97)
        ASSERT_LE(std::fabs(double(floats[i]) * scale - reference[i]), step) << "sample " << i;

    for (long long at : {frames / 2 + 11, 1LL, frames - 5, 4096LL, 0LL, frames / 3}) {
        flac->Seek(at);
        EXPECT_EQ(flac->GetPositionSample(), at);
        std::vector<int32_t> piece2(5 * f.channels);
        flac->ReadIntegers(piece2.data(), 5);
        for (size_t i = 0; i < piece2.size(); ++i)
            EXPECT_EQ(piece2[i], reference[size_t(at) * f.channels + i]) << "seek to " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(FlacFiles, FlacDecode, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

class FlacDamage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTools()) GTEST_SKIP() << "flac, metaflac and sox are needed";
        path = MakeFlac(dir, kFixtures[2]);
        reference = Reference(path, dir, 16);
        bytes = qtest::ReadFile(path);
    }
    qtest::TempDir dir;
    std::string path, bytes;
    std::vector<int32_t> reference;
};

TEST_F(FlacDamage, ShortFileReadsToTheAnnouncedEndWithSilence)
{
    qtest::WriteFile(path, bytes.substr(0, bytes.size() * 2 / 3));
    LSoundSource s = LFLACFile::OpenSource(path.c_str());
    ASSERT_TRUE(s.IsOK());
    LFLACSource* flac = Flac(s);
    const long long frames = flac->GetEndSample();
    std::vector<int32_t> ours(size_t(frames) * 2, 12345);
    flac->ReadIntegers(ours.data(), frames);
    EXPECT_EQ(flac->GetPositionSample(), frames);
    // The start is intact, the tail silent.
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 20000, reference.begin()));
    EXPECT_EQ(ours.back(), 0);
    EXPECT_EQ(ours[ours.size() - 2], 0);
}

TEST_F(FlacDamage, DamagedFramesAreSkippedAndTheRestDecodes)
{
    // Garbage in the middle of the frames: the decoder finds the next sync code.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 300; ++i) bytes[i] = static_cast<char>(i * 7919);
    qtest::WriteFile(path, bytes);
    LSoundSource s = LFLACFile::OpenSource(path.c_str());
    ASSERT_TRUE(s.IsOK());
    LFLACSource* flac = Flac(s);
    const long long frames = flac->GetEndSample();
    std::vector<int32_t> ours(size_t(frames) * 2);
    flac->ReadIntegers(ours.data(), frames);
    EXPECT_GT(flac->GetLostFrames(), 0);
    EXPECT_EQ(flac->GetPositionSample(), frames);
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 20000, reference.begin()));
}

// The stream information states 2^36 - 1 samples (18 days at 44.1 kHz) for a file of a few
// kilobytes: no file of that size holds them, so the source counts what its frames hold and ends
// there, as flac -d does.
TEST_F(FlacDamage, AStatedLengthTheFileCannotHoldIsReplacedByTheRealOne)
{
    qtest::ScopedHome home;
    const long long real = std::llround(kSeconds * 44100);
    // STREAMINFO's body starts at byte 8; its total is the low 4 bits of byte 13 and bytes 14-17.
    bytes[8 + 13] = static_cast<char>(bytes[8 + 13] | 0x0F);
    for (int i = 14; i < 18; ++i) bytes[8 + i] = static_cast<char>(0xFF);
    qtest::WriteFile(path, bytes);
    for (bool dispatcher : {false, true}) {
        SCOPED_TRACE(dispatcher ? "dispatcher" : "reader");
        LSoundSource s;
        if (dispatcher) {
            LProcessInterfaceVoid none;
            LGenSourceOpenInterfaceProcess work(none);
            ASSERT_EQ(ProcessGenSourceOpenSource(s, path.c_str(), work, true, ""), LProcessResultDone);
        } else {
            s = LFLACFile::OpenSource(path.c_str());
        }
        ASSERT_TRUE(s.IsOK());
        EXPECT_EQ(s->GetEndSample(), real);
        EXPECT_EQ(s->GetPositionSample(), 0);
        LFLACSource* flac = Flac(s);
        ASSERT_NE(flac, nullptr);
        std::vector<int32_t> ours(reference.size());
        flac->ReadIntegers(ours.data(), real);
        EXPECT_TRUE(ours == reference);
    }
}

TEST(FlacOpen, RefusesWhatIsNoFlacStream)
{
    qtest::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "this is no flac file at all"},
        {"marker_only", "fLaC"},
        {"not_streaminfo_first", std::string("fLaC\x81\0\0\x22", 8) + std::string(34, '\0')},
        {"short_streaminfo", std::string("fLaC\x80\0\0\x22", 8) + std::string(10, '\0')},
    };
    for (const auto& c : cases) {
        std::string p = dir / (std::string(c.name) + ".flac");
        qtest::WriteFile(p, c.bytes);
        LSoundSource s = LFLACFile::OpenSource(p.c_str());
        EXPECT_FALSE(s.IsOK()) << c.name;
    }
    LSoundSource missing = LFLACFile::OpenSource((dir / "missing.flac").c_str());
    EXPECT_FALSE(missing.IsOK());
}

// Frames written bit by bit, to reach what the flac encoder never writes. No CRC is filled in:
// the reader does not check them.
class FlacBits {
public:
    void Put(uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used % 8 == 0) bytes.push_back('\0');
            if ((value >> i) & 1) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> (used % 8)));
            ++used;
        }
    }
    void Align() { used = (used + 7) / 8 * 8; }
    std::string bytes;

private:
    size_t used = 0;
};

// A stream of four 4-sample frames whose second frame's body the case writes: "fLaC", the stream
// information, frames of constant subframes around it.
std::string HandMadeFlac(int channels, int bits, const std::function<void(FlacBits&)>& secondFrame)
{
    FlacBits b;
    b.Put(0x664C6143, 32);  // fLaC
    b.Put(0x80, 8);         // last metadata block, STREAMINFO
    b.Put(34, 24);
    b.Put(4, 16), b.Put(4, 16), b.Put(0, 24), b.Put(0, 24);
    b.Put(8000, 20), b.Put(channels - 1, 3), b.Put(bits - 1, 5), b.Put(16, 36);
    for (int i = 0; i < 4; ++i) b.Put(0, 32);  // MD5 unset
    for (int frame = 0; frame < 4; ++frame) {
        if (frame == 1) {
            secondFrame(b);
        } else {
            b.Put(0x3FFE, 14), b.Put(0, 2), b.Put(6, 4), b.Put(0, 4), b.Put(channels - 1, 4), b.Put(0, 3), b.Put(0, 1);
            b.Put(frame, 8), b.Put(3, 8), b.Put(0, 8);  // number, block size - 1, CRC-8
            for (int c = 0; c < channels; ++c) b.Put(0, 8), b.Put(1000 * (frame + 1), bits);
        }
        b.Align();
        b.Put(0, 16);  // CRC-16
    }
    return b.bytes;
}

// The header of the second frame: block of 4 samples, rate from the stream information.
void SecondHeader(FlacBits& b, int channelCode, int sizeCode)
{
    b.Put(0x3FFE, 14), b.Put(0, 2), b.Put(6, 4), b.Put(0, 4), b.Put(channelCode, 4), b.Put(sizeCode, 3), b.Put(0, 1);
    b.Put(1, 8), b.Put(3, 8), b.Put(0, 8);
}

// A frame that does not fit the stream information, a predictor longer than its block or
// wasted bits that leave none is lost, the frames around it decode; an LPC
// prediction beyond 32 bits comes out as its 64-bit sum.
TEST(FlacHandMade, FramesTheStreamCannotHoldAreLostAndLpcSumsIn64Bits)
{
    const int64_t top = 8388607;  // largest 24-bit sample
    std::vector<int32_t> lpc = {static_cast<int32_t>(top)};
    for (int i = 1; i < 4; ++i) lpc.push_back(static_cast<int32_t>((int64_t(16383) * lpc.back()) >> 14));
    struct Case {
        const char* name;
        int channels, bits;
        std::function<void(FlacBits&)> frame;
        std::vector<int32_t> second;  // its samples (first channel), empty when lost
    } cases[] = {
        {"constant", 1, 16, [](FlacBits& b) { SecondHeader(b, 0, 0), b.Put(0, 8), b.Put(2000, 16); }, {2000, 2000, 2000, 2000}},
        {"two channels in a mono stream", 1, 16,
         [](FlacBits& b) { SecondHeader(b, 1, 0), b.Put(0, 8), b.Put(2000, 16), b.Put(0, 8), b.Put(2000, 16); }, {}},
        {"8 bits in a 16-bit stream", 1, 16, [](FlacBits& b) { SecondHeader(b, 0, 1), b.Put(0, 8), b.Put(20, 8); }, {}},
        {"fixed order 4 over 3 samples", 1, 16,
         [](FlacBits& b) {
             b.Put(0x3FFE, 14), b.Put(0, 2), b.Put(6, 4), b.Put(0, 4), b.Put(0, 4), b.Put(0, 3), b.Put(0, 1);
             b.Put(1, 8), b.Put(2, 8), b.Put(0, 8);  // a block of 3
             b.Put(12 << 1, 8);                      // FIXED, order 4
             for (int i = 0; i < 4; ++i) b.Put(7, 16);
             b.Put(0, 2), b.Put(0, 4), b.Put(0, 4);
         },
         {}},
        {"15 wasted bits of 16", 1, 16, [](FlacBits& b) { SecondHeader(b, 0, 0), b.Put(1, 8), b.Put(1, 15), b.Put(1, 1); },
         {-32768, -32768, -32768, -32768}},
        {"16 wasted bits of 16", 1, 16, [](FlacBits& b) { SecondHeader(b, 0, 0), b.Put(1, 8), b.Put(1, 16), b.Put(1, 1); }, {}},
        {"LPC sum beyond 32 bits", 1, 24,
         [](FlacBits& b) {
             SecondHeader(b, 0, 0);
             b.Put(32 << 1, 8);  // LPC, order 1
             b.Put(top, 24);     // warm-up
             b.Put(14, 4), b.Put(14, 5), b.Put(16383, 15);  // precision 15, shift 14, coefficient
             b.Put(0, 2), b.Put(0, 4), b.Put(0, 4);         // Rice, one partition, parameter 0
             b.Put(0b111, 3);                               // three residuals of 0
         },
         lpc},
    };
    qtest::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / "hand.flac";
        qtest::WriteFile(path, HandMadeFlac(c.channels, c.bits, c.frame));
        LSoundSource s = LFLACFile::OpenSource(path.c_str());
        ASSERT_TRUE(s.IsOK()) << c.name;
        LFLACSource* flac = Flac(s);
        ASSERT_EQ(flac->GetEndSample(), 16) << c.name;
        std::vector<int32_t> ours(16, 12345);
        flac->ReadIntegers(ours.data(), 16);
        // A lost frame's samples are gone: the next frames follow at once and the end is silent.
        std::vector<int32_t> expected(4, 1000);
        expected.insert(expected.end(), c.second.begin(), c.second.end());
        for (int v : {3000, 4000}) expected.insert(expected.end(), 4, v);
        expected.resize(16, 0);
        EXPECT_EQ(ours, expected) << c.name;
        EXPECT_EQ(flac->GetLostFrames() > 0, c.second.empty()) << c.name;
    }
}

TEST(FlacOpen, DispatcherOpensFlacWithOurReader)
{
    EXPECT_TRUE(LGenSourceIsSupported(".flac"));
    EXPECT_TRUE(LGenSourceIsSupported(".FLAC"));
}

}  // namespace
