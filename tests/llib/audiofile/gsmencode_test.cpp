// ctest-labels: audiofile acceptance
// Our GSM 06.10 encoder and GSM WAV writer, checked from outside: sox (libgsm) and ffmpeg read our
// ".gsm" frames and our WAV files with tag 49, the round trip keeps a signal about as well as sox's
// own encoder does, python3 reads the header fields, and our decoder reads what we write exactly as
// sox decodes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <llib/audiofile/lgsm.h>
#include <llib/audiofile/limaadpcm.h>
#include <llib/sound/lwavefile.h>
#include <testsupport.h>

#include "decodedsamples.h"

namespace {

// The decoder's low three bits, which libgsm's 16-bit output drops.
constexpr double kDecoderTolerance = 9.0 / 32768.0;

std::vector<float> SoxSamples(const std::vector<std::string>& input) { return outside::BySox(input); }

double SnrDb(const std::vector<float>& original, const std::vector<float>& coded)
{
    double signal = 0, noise = 0;
    const size_t n = std::min(original.size(), coded.size());
    for (size_t i = 0; i < n; ++i) {
        signal += double(original[i]) * original[i];
        noise += (double(original[i]) - coded[i]) * (double(original[i]) - coded[i]);
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

// Compared as 16-bit readers see them: above full scale they clip, where ours keeps the overshoot.
double MaxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    auto clip = [](float v) { return std::clamp(double(v), -1.0, 32767.0 / 32768.0); };
    double worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(clip(a[i]) - clip(b[i])));
    return worst;
}

// Writes the samples through the GSM WAV writer in pieces of `piece` frames.
void WriteGsmWave(const std::string& path, const std::vector<float>& samples, long long piece)
{
    LSoundSink sink = LGSMWaveOpenSink(path.c_str(), 8000);
    ASSERT_FALSE(sink->IsError());
    for (size_t at = 0; at < samples.size(); at += static_cast<size_t>(piece))
        sink->Write(samples.data() + at, std::min<long long>(piece, static_cast<long long>(samples.size() - at)));
    EXPECT_EQ(sink->GetFramesWritten(), static_cast<long long>(samples.size()));
}

// Headerless ".gsm": one 33-byte frame per 160 samples (the tail padded with silence).
void WriteGsmFile(const std::string& path, std::vector<float> samples)
{
    samples.resize((samples.size() + 159) / 160 * 160, 0.0f);
    LGSMEncoder encoder;
    std::string bytes;
    for (size_t at = 0; at < samples.size(); at += 160) {
        LGSMFrame frame;
        encoder.EncodeFrame(samples.data() + at, frame);
        unsigned char packed[33];
        frame.Encode(packed);
        bytes.append(reinterpret_cast<char*>(packed), 33);
    }
    qtest::WriteFile(path, bytes);
}

struct Signal {
    const char* name;
    std::vector<std::string> synth;  // sox's effects after "-n"
};

void PrintTo(const Signal& signal, std::ostream* out) { *out << signal.name; }

const Signal kSignals[] = {
    {"speechlike", {"synth", "3", "sawtooth", "110-240", "pinknoise", "mix", "vol", "0.5", "tremolo", "3", "90"}},
    {"sine1k", {"synth", "2", "sine", "1000", "vol", "0.9"}},
    {"sweep", {"synth", "2", "sine", "200-3400", "vol", "0.7"}},
    // 40 dB down: the short-term filter must not resonate on the tone and swamp it with the
    // excitation's coarsest steps.
    {"quiet", {"synth", "2", "sine", "300", "vol", "0.01"}},
};

class GsmEncode : public ::testing::TestWithParam<Signal> {
protected:
    void SetUp() override
    {
        if (!qtest::HaveProgram("sox")) GTEST_SKIP() << "sox is needed";
        wav = dir / "in.wav";
        // Without dither and with sox's fixed random numbers: the same samples on every run.
        std::vector<std::string> argv = {"sox", "-R", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", wav};
        argv.insert(argv.end(), GetParam().synth.begin(), GetParam().synth.end());
        ASSERT_EQ(qtest::Run(argv).status, 0);
        input = SoxSamples({wav});
        ASSERT_GE(input.size(), 16000u);
    }
    qtest::TempDir dir;
    std::string wav;
    std::vector<float> input;
};

TEST_P(GsmEncode, SoxReadsOurFilesAsWellAsItsOwn)
{
    // sox's own encoder on the same samples: the level ours is held to.
    const std::string soxGsm = dir / "sox.gsm";
    ASSERT_EQ(qtest::Run({"sox", wav, soxGsm}).status, 0);
    const double soxSnr = SnrDb(input, SoxSamples({soxGsm}));

    const std::string ourGsm = dir / "ours.gsm";
    const std::string ourWav = dir / "ours49.wav";
    WriteGsmFile(ourGsm, input);
    WriteGsmWave(ourWav, input, 1000);

    // sox decodes both of our packings to the same samples (the encoder does not depend on the
    // packing), with the length the files say.
    const std::string decoded = dir / "decoded.wav";
    ASSERT_EQ(qtest::Run({"sox", ourWav, "-e", "signed", "-b", "16", decoded}).status, 0);
    std::vector<float> fromWave = SoxSamples({decoded});
    std::vector<float> fromGsm = SoxSamples({ourGsm});
    const size_t blocks = (input.size() + 319) / 320;
    EXPECT_EQ(fromWave.size(), blocks * 320);
    EXPECT_EQ(fromGsm.size(), (input.size() + 159) / 160 * 160);
    fromWave.resize(input.size());
    fromGsm.resize(input.size());
    EXPECT_EQ(MaxDifference(fromWave, fromGsm), 0.0);

    const double ourSnr = SnrDb(input, fromWave);
    std::printf("%s: round trip %.2f dB through ours, %.2f dB through sox's encoder\n", GetParam().name, ourSnr, soxSnr);
    EXPECT_GE(ourSnr, soxSnr - 1.0) << GetParam().name << ": ours " << ourSnr << " dB, sox " << soxSnr << " dB";
    EXPECT_GT(ourSnr, 3.0) << GetParam().name;

    // Our decoder reads our files as sox does, and sox's files as sox does.
    LAudioFileRegisterWaveCodecs();
    LSoundSource wave = LWaveFile::OpenSource(ourWav.c_str());
    ASSERT_TRUE(wave.IsOK()) << int(wave->GetState());
    EXPECT_EQ(wave->GetEndSample(), static_cast<long long>(blocks * 320));
    std::vector<float> ours(input.size());
    wave->Read(ours.data(), static_cast<long long>(ours.size()));
    EXPECT_LE(MaxDifference(ours, fromWave), kDecoderTolerance);
    LGSMFileSource theirs(soxGsm.c_str());
    std::vector<float> reference = SoxSamples({soxGsm});
    std::vector<float> read(reference.size());
    theirs.Read(read.data(), static_cast<long long>(read.size()));
    EXPECT_LE(MaxDifference(read, reference), kDecoderTolerance);
}

TEST_P(GsmEncode, FfmpegReadsOurFiles)
{
    if (!qtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    const std::string ourWav = dir / "ours49.wav";
    const std::string ourGsm = dir / "ours.gsm";
    WriteGsmWave(ourWav, input, 320);
    WriteGsmFile(ourGsm, input);
    const std::vector<float> fromWave = outside::ByFfmpeg(ourWav);
    EXPECT_EQ(fromWave.size(), (input.size() + 319) / 320 * 320);
    EXPECT_LE(MaxDifference(fromWave, SoxSamples({ourWav})), kDecoderTolerance);
    const std::vector<float> fromGsm = outside::ByFfmpeg(ourGsm);
    EXPECT_EQ(fromGsm.size(), (input.size() + 159) / 160 * 160);
    EXPECT_LE(MaxDifference(fromGsm, SoxSamples({ourGsm})), kDecoderTolerance);
}

TEST_P(GsmEncode, SndfileReadsOurWave)
{
    if (!qtest::HaveProgram("sndfile-convert")) GTEST_SKIP() << "sndfile-convert is needed";
    const std::string ourWav = dir / "ours49.wav";
    const std::string converted = dir / "converted.wav";
    WriteGsmWave(ourWav, input, 4096);
    qtest::RunResult r = qtest::Run({"sndfile-convert", "-pcm16", ourWav, converted});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<float> bySndfile = SoxSamples({converted});
    const std::vector<float> bySox = SoxSamples({ourWav});
    ASSERT_GE(bySndfile.size(), input.size());
    bySndfile.resize(input.size());
    EXPECT_LE(MaxDifference(bySndfile, bySox), kDecoderTolerance);
}

// 16-bit samples as the reference codec's programs write them (-l: host byte order).
std::vector<float> LinearSamples(const std::string& bytes)
{
    std::vector<float> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        out[i] = v / 32768.0f;
    }
    return out;
}

// The reference codec's own programs: untoast decodes our ".gsm" files as sox does, our decoder
// reads toast's files as untoast does, and our round trip keeps the signal about as well as toast's.
TEST_P(GsmEncode, ReferenceCodecsProgramsReadOursAndWeReadTheirs)
{
    if (!qtest::HaveProgram("toast") || !qtest::HaveProgram("untoast")) GTEST_SKIP() << "toast and untoast are needed";
    const std::string ourGsm = dir / "ours.gsm";
    WriteGsmFile(ourGsm, input);
    const qtest::RunResult ours = qtest::Run({"untoast", "-l", "-c", ourGsm});
    ASSERT_EQ(ours.status, 0) << ours.err;
    const std::vector<float> untoasted = LinearSamples(ours.out);
    EXPECT_EQ(untoasted.size(), (input.size() + 159) / 160 * 160);
    EXPECT_LE(MaxDifference(untoasted, SoxSamples({ourGsm})), 1.0 / 32768);

    const std::string raw = dir / "in.raw";
    ASSERT_EQ(qtest::Run({"sox", wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw}).status, 0);
    const qtest::RunResult toasted = qtest::Run({"toast", "-l", "-c", raw});
    ASSERT_EQ(toasted.status, 0) << toasted.err;
    const std::string theirGsm = dir / "toast.gsm";
    qtest::WriteFile(theirGsm, toasted.out);
    const qtest::RunResult back = qtest::Run({"untoast", "-l", "-c", theirGsm});
    ASSERT_EQ(back.status, 0) << back.err;
    const std::vector<float> reference = LinearSamples(back.out);
    LGSMFileSource theirs(theirGsm.c_str());
    ASSERT_TRUE(theirs.IsOK());
    ASSERT_EQ(theirs.GetEndSample(), static_cast<long long>(reference.size()));
    std::vector<float> read(reference.size());
    theirs.Read(read.data(), static_cast<long long>(read.size()));
    EXPECT_LE(MaxDifference(read, reference), kDecoderTolerance);

    const double toastSnr = SnrDb(input, reference), ourSnr = SnrDb(input, untoasted);
    EXPECT_GE(ourSnr, toastSnr - 1.0) << GetParam().name << ": ours " << ourSnr << " dB, toast " << toastSnr << " dB";
}

INSTANTIATE_TEST_SUITE_P(Signals, GsmEncode, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<Signal>& info) { return std::string(info.param.name); });

// The header python3 reads from a short file: one block, a pad byte, the sizes put in on close.
TEST(GsmWaveSink, HeaderOfAShortFile)
{
    if (!qtest::HaveProgram("python3")) GTEST_SKIP() << "python3 is needed";
    qtest::TempDir dir;
    const std::string path = dir / "short.wav";
    std::vector<float> samples(100);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.3f * float(i));
    WriteGsmWave(path, samples, 100);
    qtest::RunResult r = qtest::Run(
        {"python3", "-c",
         "import struct,sys\n"
         "b=open(sys.argv[1],'rb').read()\n"
         "riff,size,wave,fmt,fmtsize=struct.unpack('<4sI4s4sI',b[:20])\n"
         "tag,ch,rate,avg,align,bits,extra,spb=struct.unpack('<HHIIHHHH',b[20:40])\n"
         "data,dsize=struct.unpack('<4sI',b[40:48])\n"
         "print(riff.decode(),size,wave.decode(),fmt.decode(),fmtsize,tag,ch,rate,avg,align,bits,extra,spb,"
         "data.decode(),dsize,len(b),b[-1])\n",
         path});
    ASSERT_EQ(r.status, 0) << r.err;
    // 48 + 65 + 1 bytes; the RIFF size counts the pad byte (RIFF chunks are even), the data size
    // does not.
    EXPECT_EQ(r.out, "RIFF 106 WAVE fmt  20 49 1 8000 1625 65 0 2 320 data 65 114 0\n");
}

// How the samples arrive does not change the file: one call, odd pieces, single samples.
TEST(GsmWaveSink, PiecesDoNotChangeTheBytes)
{
    qtest::TempDir dir;
    std::vector<float> samples(320 * 5 + 77);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.6f * std::sin(0.05f * float(i)) + 0.2f * std::sin(1.3f * float(i));
    const long long pieces[] = {static_cast<long long>(samples.size()), 1, 7, 319, 320, 321, 1000};
    std::string first;
    for (long long piece : pieces) {
        const std::string path = dir / ("p" + std::to_string(piece) + ".wav");
        WriteGsmWave(path, samples, piece);
        const std::string bytes = qtest::ReadFile(path);
        EXPECT_EQ(bytes.size(), 48u + 6 * 65) << piece;
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "piece " << piece;
    }
}

// A file whose writer never closed it says "unknown" in its sizes: the reader takes what is there.
TEST(GsmWaveSink, UnclosedFileReadsToItsLastBlock)
{
    qtest::TempDir dir;
    const std::string path = dir / "open.wav";
    const std::string copy = dir / "copy.wav";
    std::vector<float> samples(320 * 3 + 10, 0.25f);
    {
        LSoundSink sink = LGSMWaveOpenSink(path.c_str(), 8000);
        sink->Write(samples.data(), static_cast<long long>(samples.size()));
        qtest::WriteFile(copy, qtest::ReadFile(path));  // as a crash would leave it
    }
    const std::string bytes = qtest::ReadFile(copy);
    ASSERT_EQ(bytes.size(), 48u + 3 * 65);
    uint32_t riff, data;
    std::memcpy(&riff, bytes.data() + 4, 4);
    std::memcpy(&data, bytes.data() + 44, 4);
    EXPECT_EQ(riff, 0xFFFFFFFFu);
    EXPECT_EQ(data, 0xFFFFFFD7u);
    LAudioFileRegisterWaveCodecs();
    LSoundSource s = LWaveFile::OpenSource(copy.c_str());
    ASSERT_TRUE(s.IsOK()) << int(s->GetState());
    EXPECT_EQ(s->GetEndSample(), 3 * 320);
}

TEST(GsmWaveSink, ThroughTheWaveWriterAndItsRefusals)
{
    qtest::TempDir dir;
    LAudioFileRegisterWaveCodecs();
    LWaveFileFormat format;
    format.wFormatTag = 49;
    format.nChannels = 1;
    format.nSamplesPerSec = 11025;
    const std::string path = dir / "writer.wav";
    {
        LSoundSink sink = LWaveFile::OpenSink(path.c_str(), format);
        ASSERT_FALSE(sink->IsError());
        EXPECT_EQ(sink->GetSampleRate(), 11025);
        std::vector<float> samples(640, 0.1f);
        sink->Write(samples.data(), 640);
    }
    LSoundSource s = LWaveFile::OpenSource(path.c_str());
    ASSERT_TRUE(s.IsOK());
    EXPECT_EQ(s->GetSampleRate(), 11025);
    EXPECT_EQ(s->GetEndSample(), 640);

    // The coder is mono; a folder that is not there cannot take a file.
    format.nChannels = 2;
    EXPECT_TRUE(LWaveFile::OpenSink((dir / "stereo.wav").c_str(), format)->IsError());
    EXPECT_TRUE(LGSMWaveOpenSink((dir / "missing/x.wav").c_str(), 8000)->IsError());
}

// Out-of-range and not-a-number input is coded as full scale and silence, never as garbage.
TEST(GsmEncoder, WildInputStaysInRange)
{
    std::vector<float> samples(160 * 20);
    for (size_t i = 0; i < samples.size(); ++i) {
        const float v = (i / 40) % 2 ? 4.0f : -4.0f;
        samples[i] = i % 97 == 0 ? std::numeric_limits<float>::quiet_NaN() : i % 89 == 0 ? std::numeric_limits<float>::infinity() : v;
    }
    LGSMEncoder encoder;
    LGSMDecoder decoder;
    for (size_t at = 0; at < samples.size(); at += 160) {
        LGSMFrame frame;
        encoder.EncodeFrame(samples.data() + at, frame);
        for (const auto& sub : frame.sub) {
            EXPECT_GE(sub.Nc, 40);
            EXPECT_LE(sub.Nc, 120);
            for (int16_t x : sub.xMc) ASSERT_TRUE(x >= 0 && x <= 7);
        }
        float out[160];
        decoder.DecodeFrame(frame, out);
        for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 2.0f);
    }
}

}  // namespace
