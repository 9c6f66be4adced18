// ctest-labels: audiofile
// DS2 dictation files, made here by a small writer of the bitstream (frames packed from their codes,
// 512-byte blocks, word-swapped data): lengths and rates through the dispatcher, mode switching,
// frames that run across blocks, header blocks, a mode that ends the decoding, the encrypted
// refusal, and single pulses whose output sample the codec's tables fix exactly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <llib/audiofile/lds2file.h>
#include <llib/audiofile/lgensource.h>
#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <testsupport.h>

namespace {

// The codes of one frame.
struct FrameCodes {
    int coefficients[16] = {};
    int lags[4] = {};  // SP: 0..150 for the first, 0..47 after; QP: 0..255
    int gains[4] = {};
    uint64_t positions[4] = {};
    int pulseGains[4] = {};
    int amplitudes[4][11] = {};
};

const int kSPBits[14] = {5, 5, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3};
const int kQPBits[16] = {7, 7, 6, 6, 5, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3};

struct BitWriter {
    std::vector<unsigned char> bytes;
    int used = 0;  // bits in the last byte
    void Put(uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
            used = (used + 1) % 8;
        }
    }
};

// One frame in bitstream order: 41 bytes (SP) or 56 (QP).
std::vector<unsigned char> PackFrame(int type, const FrameCodes& f)
{
    const bool sp = type == kDS2TypeSP;
    BitWriter w;
    for (int i = 0; i < (sp ? 14 : 16); ++i) w.Put(unsigned(f.coefficients[i]), sp ? kSPBits[i] : kQPBits[i]);
    for (int s = 0; s < 4; ++s) {
        if (!sp) w.Put(unsigned(f.lags[s]), 8);
        w.Put(unsigned(f.gains[s]), sp ? 5 : 6);
        w.Put(f.positions[s], sp ? 31 : 40);
        w.Put(unsigned(f.pulseGains[s]), 6);
        for (int j = 0; j < (sp ? 7 : 11); ++j) w.Put(unsigned(f.amplitudes[s][j]), 3);
    }
    if (sp) w.Put(uint64_t(f.lags[0]) + 151 * (uint64_t(f.lags[1]) + 48 * (uint64_t(f.lags[2]) + 48 * uint64_t(f.lags[3]))), 24);
    EXPECT_EQ(w.bytes.size(), sp ? 41u : 56u);
    return w.bytes;
}

// Frames of speech-like codes: every field anywhere in its range, the gains moderate.
FrameCodes RandomCodes(int type, std::mt19937& random)
{
    const bool sp = type == kDS2TypeSP;
    auto pick = [&](int bits) { return int(random() % (1u << bits)); };
    FrameCodes f;
    for (int i = 0; i < (sp ? 14 : 16); ++i) f.coefficients[i] = pick(sp ? kSPBits[i] : kQPBits[i]);
    for (int s = 0; s < 4; ++s) {
        f.lags[s] = sp ? int(random() % (s == 0 ? 151 : 48)) : pick(8);
        f.gains[s] = int(random() % (sp ? 20 : 40));
        f.positions[s] = (uint64_t(random()) << 9 ^ random()) & ((uint64_t(1) << (sp ? 31 : 40)) - 1);
        f.pulseGains[s] = int(random() % 30);
        for (int j = 0; j < 11; ++j) f.amplitudes[s][j] = pick(3);
    }
    return f;
}

// A run of frames of one mode: their bytes continue from block to block.
struct Segment {
    int type;
    std::vector<std::vector<unsigned char>> frames;
};

// The file: the signature block (headerBlocks of them in all, the others filled with bytes that
// would not decode), then each segment's stream in blocks; a segment's last block is padded.
std::string MakeFile(const std::vector<Segment>& segments, int headerBlocks = 1, const char* signature = "ds2",
                     int typeOverride = -1, int overrideFromBlock = 1 << 30)
{
    std::string file(size_t(512) * size_t(headerBlocks), '\xEE');
    file[0] = char(headerBlocks);
    std::memcpy(&file[1], signature, 3);
    int block = 0;
    for (const Segment& segment : segments) {
        const int frameBytes = int(segment.frames[0].size());
        std::vector<unsigned char> stream;
        for (const auto& f : segment.frames) stream.insert(stream.end(), f.begin(), f.end());
        for (size_t at = 0; at < stream.size(); at += 506, ++block) {
            // Frames that begin and end in this block.
            const size_t firstStart = (at + frameBytes - 1) / size_t(frameBytes) * size_t(frameBytes);
            int count = 0;
            for (size_t start = firstStart; start + size_t(frameBytes) <= std::min(at + 506, stream.size()); start += size_t(frameBytes)) ++count;
            unsigned char header[6] = {0, 0, uint8_t(count), 0, uint8_t(block >= overrideFromBlock ? typeOverride : segment.type), 0};
            file.append(reinterpret_cast<char*>(header), 6);
            unsigned char data[506] = {};
            std::memcpy(data, stream.data() + at, std::min<size_t>(506, stream.size() - at));
            for (int i = 0; i < 506; i += 2) std::swap(data[i], data[i + 1]);
            file.append(reinterpret_cast<char*>(data), 506);
        }
    }
    return file;
}

Segment RandomSegment(int type, int frames, unsigned seed)
{
    std::mt19937 random(seed);
    Segment s{type, {}};
    for (int i = 0; i < frames; ++i) s.frames.push_back(PackFrame(type, RandomCodes(type, random)));
    return s;
}

// The samples of the frames decoded one by one, whole, by a fresh frame decoder.
std::vector<int16_t> DecodeFrames(const std::vector<Segment>& segments)
{
    LDS2DataStep step;
    std::vector<int16_t> out;
    for (const Segment& segment : segments) {
        EXPECT_TRUE(step.SetType(segment.type));
        for (const auto& f : segment.frames) {
            const int n = step.Read(f.data(), int(f.size()));
            EXPECT_EQ(n, step.GetFrameSamples());
            out.insert(out.end(), step.aOutput, step.aOutput + n);
        }
    }
    return out;
}

std::vector<int16_t> ReadRaw(const std::string& path)
{
    const std::string bytes = qtest::ReadFile(path);
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
    return out;
}

class RecordingInterface : public LProcessInterfaceVoid {
public:
    void SetError(const char* text) override { errors.emplace_back(text); }
    void SetStatus(const char* text, int line) override
    {
        if (line == 0) status = text;
    }
    std::vector<std::string> errors;
    std::string status;
};

class DS2File : public ::testing::Test {
protected:
    std::string TempFolder()
    {
        char folder[kLFilePathSize];
        EXPECT_TRUE(LFile::GetTempFolder(folder));
        return folder;
    }
    qtest::ScopedHome home;
    qtest::TempDir dir;
};

// The three files of the decoder's edge cases, opened as the user opens them: the dispatcher gives
// a mono source of the right rate and length, whose samples are the frames' own.
TEST_F(DS2File, DispatcherOpensFilesAtTheirRateAndLength)
{
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        int rate;
        long long samples;
    };
    const std::vector<Case> cases = {
        {"sp", {RandomSegment(kDS2TypeSP, 12, 1)}, 12000, 3456},
        // The SP block's 14-byte tail starts a frame that the change of mode drops.
        {"sp-then-qp", {RandomSegment(kDS2TypeSP, 12, 2), RandomSegment(kDS2TypeQP, 9, 3)}, 16000, 5760},
        {"qp-crossing", {RandomSegment(kDS2TypeQP, 20, 4)}, 16000, 20 * 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".ds2");
        qtest::WriteFile(path, MakeFile(c.segments));
        const int before = qtest::CountFolderEntries(TempFolder());
        {
            LProcessInterfaceVoid none;
            LGenSourceOpenInterfaceProcess work(none);
            LSoundSource source;
            ASSERT_EQ(ProcessGenSourceOpenSource(source, path.c_str(), work, true, ""), LProcessResultDone);
            EXPECT_EQ(source->GetSampleRate(), c.rate);
            EXPECT_EQ(source->GetChannels(), 1);
            ASSERT_EQ(source->GetEndSample(), c.samples);
            std::vector<float> got(size_t(c.samples));
            source->Read(got.data(), c.samples);
            const std::vector<int16_t> expect = DecodeFrames(c.segments);
            ASSERT_EQ(expect.size(), got.size());
            int different = 0, loud = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                if (std::fabs(double(got[i]) * 32767.0 - expect[i]) > 0.49) ++different;
                if (std::abs(expect[i]) > 100) ++loud;
            }
            EXPECT_EQ(different, 0);
            EXPECT_GT(loud, int(got.size() / 4)) << "the frames decode to sound";
        }
        // The decoded samples went with the source; the private copy went at once.
        EXPECT_EQ(qtest::CountFolderEntries(TempFolder()), before);
    }
}

// A frame that starts 20 bytes before the end of one block is completed by the first 21 bytes of
// the next; over many blocks the file decodes to exactly its frames, and header blocks are passed
// over whatever they hold.
TEST_F(DS2File, FramesRunAcrossBlocksAndHeaderBlocksAreSkipped)
{
    // 506 = 12 * 41 + 14: block k ends 14k bytes (mod 41) into a frame, so the frame that starts 20
    // bytes before the end of block 19 is completed by the first 21 bytes of block 20.
    const std::vector<Segment> segments = {RandomSegment(kDS2TypeSP, 240, 5)};
    const std::vector<int16_t> expect = DecodeFrames(segments);
    for (int headerBlocks : {1, 3}) {
        SCOPED_TRACE(headerBlocks);
        const std::string in = dir / "cross.ds2", out = dir / "cross.raw";
        const std::string file = MakeFile(segments, headerBlocks);
        if (headerBlocks == 3) {
            EXPECT_EQ(file.substr(1536, 6), MakeFile(segments, 1).substr(512, 6));
        }
        qtest::WriteFile(in, file);
        LProcessInterfaceVoid none;
        LDS2DataBlock block;
        EXPECT_EQ(block.Convert(none, in.c_str(), out.c_str()), 20);  // 240 * 41 bytes in 20 blocks
        EXPECT_EQ(block.GetSampleRate(), 12000);
        EXPECT_EQ(ReadRaw(out), expect);
    }
    {
        LReadFile file((dir / "cross.ds2").c_str());
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        LWriteFileRef sink(null);
        LDS2DataBlock block;
        for (int i = 0; i < 19; ++i) {
            ASSERT_TRUE(block.Read(file));
            ASSERT_TRUE(block.Write(sink));
        }
        EXPECT_EQ(block.step.GetPendingBytes(), 20);
        ::close(null);
    }

    // The frame decoder itself: 20 bytes are kept, 21 more complete the frame, which decodes as the
    // whole frame does; bytes that do not complete it exactly are refused.
    const std::vector<unsigned char>& frame = segments[0].frames[0];
    LDS2DataStep whole, parts;
    ASSERT_EQ(whole.Read(frame.data(), 41), 288);
    EXPECT_EQ(parts.Read(frame.data(), 20), 0);
    EXPECT_EQ(parts.GetPendingBytes(), 20);
    ASSERT_EQ(parts.Read(frame.data() + 20, 21), 288);
    EXPECT_EQ(std::vector<int16_t>(parts.aOutput, parts.aOutput + 288), std::vector<int16_t>(whole.aOutput, whole.aOutput + 288));
    EXPECT_EQ(parts.Read(frame.data(), 20), 0);
    EXPECT_EQ(parts.Read(frame.data(), 22), -1);
    EXPECT_EQ(parts.Read(frame.data(), 42), -1);
    // A change of mode drops the waiting part.
    EXPECT_EQ(parts.Read(frame.data(), 20), 0);
    EXPECT_TRUE(parts.SetType(kDS2TypeQP));
    EXPECT_EQ(parts.GetPendingBytes(), 0);
    EXPECT_FALSE(parts.SetType(3));
}

// A block of a mode other than SP or QP ends the decoding there; what came before stays.
TEST_F(DS2File, UnknownModeEndsTheDecoding)
{
    const std::vector<Segment> segments = {RandomSegment(kDS2TypeSP, 30, 6)};
    const std::string in = dir / "mode.ds2", out = dir / "mode.raw";
    qtest::WriteFile(in, MakeFile(segments, 1, "ds2", 3, 1));  // the second audio block says mode 3
    LProcessInterfaceVoid none;
    LDS2DataBlock block;
    EXPECT_EQ(block.Convert(none, in.c_str(), out.c_str()), 1);
    const std::vector<int16_t> all = DecodeFrames(segments);
    EXPECT_EQ(ReadRaw(out), std::vector<int16_t>(all.begin(), all.begin() + 12 * 288));
}

// Files that are not DS2 audio: the encrypted file is refused with its message, any other
// signature and a file of header blocks only give no audio and leave nothing behind.
TEST_F(DS2File, EncryptedAndForeignFilesAreRefused)
{
    struct Case {
        const char* name;
        std::string file;
        bool encrypted;
    };
    const std::vector<Segment> audio = {RandomSegment(kDS2TypeSP, 12, 7)};
    const std::vector<Case> cases = {
        {"encrypted", MakeFile(audio, 1, "enc"), true},
        {"encrypted-short", std::string("\x01" "enc", 4), true},
        {"foreign", MakeFile(audio, 1, "dss"), false},
        {"header-only", MakeFile(audio, 1).substr(0, 512), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "refused.ds2";
        qtest::WriteFile(path, c.file);
        const int before = qtest::CountFolderEntries(TempFolder());
        RecordingInterface work;
        LDS2DecodeData job(path.c_str());
        EXPECT_EQ(Process(work, job), LProcessResultFailed);
        EXPECT_EQ(job.szOutput[0], 0);
        EXPECT_EQ(work.status, "Decoding DSS File");
        if (c.encrypted) {
            EXPECT_EQ(work.errors, std::vector<std::string>{"This file is encrypted"});
        } else {
            EXPECT_TRUE(work.errors.empty());
        }
        EXPECT_EQ(qtest::CountFolderEntries(TempFolder()), before);

        // Through the dispatcher, the user hears first why.
        RecordingInterface outer;
        LGenSourceOpenInterfaceProcess open(outer);
        LSoundSource source;
        EXPECT_EQ(ProcessGenSourceOpenSource(source, path.c_str(), open, false, ""), LProcessResultFailed);
        ASSERT_FALSE(outer.errors.empty());
        if (c.encrypted) {
            EXPECT_EQ(outer.errors.front(), "This file is encrypted");
        }
        EXPECT_EQ(outer.errors.back(), "Unable to open file of type '.ds2'.");
    }
}

// A frame whose adaptive part is silent (nothing in the history yet) and whose pulses sit where
// the codes put them: before the first pulse the output is zero, and at it the output is the pulse
// gain times its amplitude, before the lattice and output filters have any memory.
TEST_F(DS2File, PulsesLandWhereTheirIndexPutsThem)
{
    struct Case {
        const char* name;
        int type;
        uint64_t index;
        int pulseGain;
        int amplitude;
        int firstPulse;
        int value;
    };
    // C(n, k) for the QP index that puts ten pulses at 64 (beyond the subframe, so dropped) and one
    // at position 17.
    auto choose = [](int n, int k) {
        double v = 1;
        for (int i = 1; i <= k; ++i) v = v * (n - k + i) / i;
        return uint64_t(std::llround(v));
    };
    uint64_t oneAt17 = 17;
    for (int k = 2; k <= 11; ++k) oneAt17 += choose(64, k);
    const std::vector<Case> cases = {
        // Index 0: the seven pulses at 6, 5, ..., 0. Gain code 7 is 31, amplitude code 7 0.9516.
        {"sp-index-0", kDS2TypeSP, 0, 7, 7, 0, 29},
        // Index C(72,7)-1 and beyond: the pulses at 71, 70, ..., 65 (a larger index is cut).
        {"sp-index-top", kDS2TypeSP, (uint64_t(1) << 31) - 1, 5, 0, 65, -21},  // 22 * -0.9516
        {"qp-one-pulse", kDS2TypeQP, oneAt17, 2, 7, 17, 10},                  // 10.9929 * 0.9312
        {"qp-one-pulse-low", kDS2TypeQP, oneAt17, 0, 0, 17, -4},              // 3.9284 * -0.9217
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameCodes f;
        for (int s = 0; s < 4; ++s) {
            f.positions[s] = c.index;
            f.pulseGains[s] = c.pulseGain;
            for (int& a : f.amplitudes[s]) a = c.amplitude;
        }
        const std::vector<unsigned char> frame = PackFrame(c.type, f);
        LDS2DataStep step;
        ASSERT_TRUE(step.SetType(c.type));
        ASSERT_EQ(step.Read(frame.data(), int(frame.size())), c.type == kDS2TypeSP ? 288 : 256);
        for (int i = 0; i < c.firstPulse; ++i) ASSERT_EQ(step.aOutput[i], 0) << "at " << i;
        EXPECT_EQ(step.aOutput[c.firstPulse], c.value);
    }

    // The largest adaptive gain (2), frame after frame: the output saturates and stays there rather
    // than running off to infinities that meet as NaN (and fall silent).
    {
        std::mt19937 random(8);
        LDS2DataStep step;
        for (int i = 0; i < 3000; ++i) {
            FrameCodes loud = RandomCodes(kDS2TypeSP, random);
            for (int& g : loud.gains) g = 31;
            const std::vector<unsigned char> frame = PackFrame(kDS2TypeSP, loud);
            ASSERT_EQ(step.Read(frame.data(), 41), 288);
        }
        int saturated = 0;
        for (int i = 0; i < 288; ++i) saturated += std::abs(step.aOutput[i]) == 32767;
        EXPECT_GT(saturated, 100);
    }

    // Pulse gain code 0 is silence in SP, and with nothing in the history the frame is silent.
    FrameCodes quiet;
    const std::vector<unsigned char> frame = PackFrame(kDS2TypeSP, quiet);
    LDS2DataStep step;
    ASSERT_EQ(step.Read(frame.data(), 41), 288);
    for (int i = 0; i < 288; ++i) ASSERT_EQ(step.aOutput[i], 0) << "at " << i;
}

}  // namespace
