// ctest-labels: audiofile acceptance
// The open-any-sound-file dispatcher on a table of files made by sox, ffmpeg and the encoders of
// the decoder packages: every file opens, and its samples equal what sox or ffmpeg decode from it
// (in the integer domain of the coding, or within 2^-15 for float and lossy codings); headers that
// claim more than their files hold open with the real length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/lgensource.h>
#include <llib/core/lprocess.h>
#include <llib/data/lsettings.h>
#include <testsupport.h>

namespace {

// How a reference decoding is compared: integer codings give their full-scale value (our float
// times it is the integer sox writes, shifted down from 32 bits), float and lossy codings 0.
struct Case {
    const char* name;
    std::vector<std::string> make;  // the command that writes "OUT" from "IN" (the stereo base file)
    const char* file;                // the file's name
    int bits;                        // integer bits of the coding (8, 16, 24, 32), 0 float or lossy
    double scale;                    // our float times this is the integer
    const char* reference;           // "sox" (s32 integers) or "ffmpeg" (f32)
    double tolerance;                // largest difference (integers, or float units)
    int rawCodec = -1;               // raw settings for ".raw"
    int rawChannels = 2;
    int rawRate = 44100;
    bool lossy = false;
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"wav16", {"sox", "IN", "OUT"}, "a.wav", 16, 32767, "sox", 0},
        {"aiff16", {"sox", "IN", "OUT"}, "a.aiff", 16, 32767, "sox", 0},
        {"aif8mono", {"sox", "IN", "-b", "8", "-c", "1", "-D", "OUT"}, "a.aif", 8, 127, "sox", 0},
        {"aiff24", {"sox", "IN", "-b", "24", "OUT"}, "a.aiff", 24, 2147483647.0 / 256, "sox", 0.51},
        {"aiff32", {"sox", "IN", "-b", "32", "OUT"}, "a.aiff", 32, 2147483647.0, "sox", 256},
        {"aifcNONE", {"sox", "IN", "OUT"}, "a.aifc", 16, 32767, "sox", 0},
        {"aifcSowt16", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_s16le", "OUT"}, "a.aifc", 16, 32767, "sox", 0},
        {"aifcFl32", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_f32be", "OUT"}, "a.aifc", 0, 1, "ffmpeg", 0},
        {"aifcFl64", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_f64be", "OUT"}, "a.aifc", 0, 1, "ffmpeg", 1e-7},
        {"aifcAlaw", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_alaw", "OUT"}, "a.aifc", 16, 32256, "ffmpeg", 0},
        {"aifcUlaw", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_mulaw", "OUT"}, "a.aifc", 16, 32256, "ffmpeg", 0},
        {"aifcIma4", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "adpcm_ima_qt", "OUT"}, "a.aifc", 0, 1, "ffmpeg", 1.0 / 32768},
        {"au16", {"sox", "IN", "OUT"}, "a.au", 16, 32767, "sox", 0},
        {"auUlaw", {"sox", "IN", "-e", "mu-law", "OUT"}, "a.au", 16, 32256, "sox", 0},
        {"auAlaw", {"sox", "IN", "-e", "a-law", "OUT"}, "a.au", 16, 32256, "sox", 0},
        {"au8", {"sox", "IN", "-b", "8", "-e", "signed", "-D", "OUT"}, "a.au", 8, 127, "sox", 0},
        {"raw16le", {"sox", "IN", "-t", "raw", "-e", "signed", "-b", "16", "-L", "OUT"}, "a.raw", 16, 32767, "sox", 0, 3},
        {"raw16be", {"sox", "IN", "-t", "raw", "-e", "signed", "-b", "16", "-B", "OUT"}, "a.raw", 16, 32767, "sox", 0, 6},
        {"rawU8mono", {"sox", "IN", "-t", "raw", "-e", "unsigned", "-b", "8", "-c", "1", "-D", "OUT"}, "a.raw", 8, 127, "sox", 0, 4, 1},
        {"rawUlaw8k", {"sox", "IN", "-t", "raw", "-e", "mu-law", "-r", "8000", "OUT"}, "a.raw", 16, 32256, "sox", 0, 1, 2, 8000},
        {"rawFloatBE", {"sox", "IN", "-t", "raw", "-e", "float", "-b", "32", "-B", "OUT"}, "a.raw", 0, 1, "sox", 0, 8},
        {"voc8", {"sox", "IN", "-b", "8", "-c", "1", "-e", "unsigned", "-D", "OUT"}, "a.voc", 8, 127, "sox", 0},
        {"voc16stereo", {"sox", "IN", "-b", "16", "OUT"}, "a.voc", 16, 32767, "sox", 0},
        {"voc8stereo", {"sox", "IN", "-b", "8", "-e", "unsigned", "-D", "OUT"}, "a.voc", 8, 127, "sox", 0},
        {"mp3", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "libmp3lame", "-b:a", "192k", "OUT"}, "a.mp3", 0, 1, "ffmpeg", 1.0 / 32768, -1, 2, 44100, true},
        {"ogg", {"oggenc", "-Q", "-o", "OUT", "IN"}, "a.ogg", 0, 1, "ffmpeg", 1.0 / 32768, -1, 2, 44100, true},
        {"m4a", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "aac", "-b:a", "128k", "OUT"}, "a.m4a", 0, 1, "ffmpeg", 1.0 / 32768, -1, 2, 44100, true},
        {"spx", {"speexenc", "--quiet", "IN", "OUT"}, "a.spx", 0, 1, "ffmpeg", 1.0 / 32768, -1, 2, 44100, true},
        {"opus", {"opusenc", "--quiet", "IN", "OUT"}, "a.opus", 0, 1, "ffmpeg", 1.0 / 32768, -1, 2, 44100, true},
        {"mpc", {"mpcenc", "--silent", "IN", "OUT"}, "a.mpc", 0, 1, "ffmpeg", 1.0 / 32768, -1, 2, 44100, true},
        {"wma", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "wmav2", "OUT"}, "a.wma", 0, 1, "ffmpeg", 1.0 / 32768, -1, 2, 44100, true},
        {"flac", {"flac", "-s", "-o", "OUT", "IN"}, "a.flac", 0, 1, "ffmpeg", 1.0 / 32768},
    };
    return cases;
}

std::vector<float> ReadAll(LSoundSource& s, long long& frames)
{
    frames = s->GetEndSample();
    std::vector<float> out(size_t(std::max(frames, 0LL)) * s->GetChannels());
    for (long long at = 0; at < frames; at += 8192) {
        long long n = std::min<long long>(8192, frames - at);
        s->Read(out.data() + at * s->GetChannels(), n);
    }
    return out;
}

class GenSourceFormats : public ::testing::TestWithParam<Case> {
protected:
    qtest::ScopedHome home;
    qtest::TempDir dir;
};

TEST_P(GenSourceFormats, SamplesMatchTheOutsideDecoder)
{
    const Case& c = GetParam();
    const std::string base = dir / "base.wav";
    // Two tones at different levels, one per channel; 1.3 s so no file is one block long.
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", base, "synth", "1.3", "sine", "440",
                          "sine", "1000", "gain", "-4"}).status, 0);
    const std::string file = dir / c.file;
    std::vector<std::string> make;
    for (const auto& a : c.make) make.push_back(a == "IN" ? base : a == "OUT" ? file : a);
    auto made = qtest::Run(make);
    ASSERT_EQ(made.status, 0) << made.err;

    if (c.rawCodec >= 0) {
        LRawSettings settings;
        settings.nCodec = c.rawCodec;
        settings.nChannels = uint8_t(c.rawChannels);
        settings.nSampleRate = c.rawRate;
        LRawSettingsSave(kRawAudioSection, settings);
    }
    LProcessInterfaceVoid none;
    LGenSourceOpenInterfaceProcess work(none);
    LSoundSource source;
    ASSERT_EQ(ProcessGenSourceOpenSource(source, file.c_str(), work, true, ""), LProcessResultDone)
        << "state " << int(source->GetState());
    ASSERT_TRUE(source.IsOK());
    long long frames = 0;
    std::vector<float> ours = ReadAll(source, frames);
    const int channels = source->GetChannels();

    std::vector<std::string> ref;
    std::string rawFormat;
    if (c.rawCodec >= 0) {
        static const char* kType[] = {"", "mu-law", "a-law", "signed", "unsigned", "signed", "signed", "float", "float"};
        static const int kBits[] = {0, 8, 8, 16, 8, 8, 16, 32, 32};
        ref = {"sox", "-t", "raw", "-r", std::to_string(c.rawRate), "-c", std::to_string(c.rawChannels), "-e",
               kType[c.rawCodec], "-b", std::to_string(kBits[c.rawCodec])};
        if (c.rawCodec == 6 || c.rawCodec == 8) ref.push_back("-B");
        ref.insert(ref.end(), {file, "-t", c.bits ? "s32" : "f32", "-"});
    } else if (std::strcmp(c.reference, "mpcdec") == 0) {
        const std::string wav = dir / "reference.wav";
        ASSERT_EQ(qtest::Run({"mpcdec", file, wav}).status, 0);
        ref = {"sox", wav, "-t", "s32", "-"};
    } else if (std::strcmp(c.reference, "sox") == 0) {
        ref = {"sox", file, "-t", c.bits ? "s32" : "f32", "-"};
    } else {
        ref = {"ffmpeg", "-v", "error", "-i", file, "-f", c.bits ? "s32le" : "f32le", "-"};
    }
    auto decoded = qtest::Run(ref);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    size_t count = decoded.out.size() / 4;
    if (c.lossy) {
        // Lossy decoders may trim the codec's priming and padding differently at the ends; the
        // samples they share must agree.
        EXPECT_NEAR(double(ours.size()), double(count), 2048.0 * channels) << "frames " << frames;
        count = std::min(count, ours.size());
    } else {
        ASSERT_EQ(ours.size(), count) << "frames " << frames << " x " << channels;
    }
    // Lossy: the same samples, once the two decoders' different trimming of the start is allowed for.
    long long shift = 0;
    if (c.lossy) {
        std::vector<float> ref(decoded.out.size() / 4);
        std::memcpy(ref.data(), decoded.out.data(), ref.size() * 4);
        const long long n = (long long)std::min(ref.size(), ours.size()) / channels;
        const long long window = 4096, from = n / 2 - window;
        bool found = false;
        for (long long s = 0; s <= 2400 && !found; ++s) {
            for (long long sign : {1LL, -1LL}) {
                long long d = s * sign, worst = 0;
                bool ok = from + d >= 0;
                for (long long i = from; ok && i < from + window; ++i)
                    for (int ch = 0; ch < channels; ++ch)
                        if (std::fabs(ours[size_t(i * channels + ch)] - ref[size_t((i + d) * channels + ch)]) > c.tolerance) ok = false, worst = 1;
                if (ok && !worst) {
                    shift = d;
                    found = true;
                    break;
                }
            }
        }
        ASSERT_TRUE(found) << "no alignment of the two decodings agrees";
        EXPECT_LE(std::llabs(shift), 2400);
    }
    double worst = 0;
    size_t worstAt = 0;
    const long long offset = shift * channels;
    if (offset > 0) count -= size_t(offset);
    // A lossy decoder started at a different frame takes a frame or two to settle to the same output.
    const size_t first = c.lossy ? size_t(4096 * channels) : 0;
    for (size_t i = first; i < count; ++i) {
        double expect, got;
        if (c.bits) {
            int32_t v;
            std::memcpy(&v, decoded.out.data() + 4 * i, 4);
            expect = double(v) / std::ldexp(1.0, 32 - c.bits);
            got = double(ours[i]) * c.scale;
        } else {
            float v;
            long long j = (long long)i + offset;
            if (j < 0 || size_t(j) >= decoded.out.size() / 4) continue;
            std::memcpy(&v, decoded.out.data() + 4 * j, 4);
            expect = v;
            got = ours[i];
        }
        double d = std::fabs(expect - got);
        if (d > worst) worst = d, worstAt = i;
    }
    // Integer codings: the same integer (our float is within half a step of it).
    EXPECT_LE(worst, c.bits && c.tolerance == 0 ? 0.49 : c.tolerance + 1e-9) << "at sample " << worstAt;
}

INSTANTIATE_TEST_SUITE_P(Files, GenSourceFormats, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Headers that state more audio than their files hold open with the length the files really have,
// and the samples sox reads from the same bytes: an RF64 file whose ds64 chunk says 2^62 frames and
// bytes (4.6 x 10^18 frames, in 3.6 KB), and a WAV file cut to half its stated data.
TEST(GenSourceLengths, HeadersClaimingMoreThanTheFileHoldsOpenWithTheRealLength)
{
    qtest::ScopedHome home;
    qtest::TempDir dir;
    const std::string base = dir / "base.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", base, "synth", "0.02", "sine", "440",
                          "sine", "1000", "gain", "-4"})
                  .status,
              0);
    const std::string baseBytes = qtest::ReadFile(base);
    const size_t baseData = baseBytes.find("data");
    ASSERT_NE(baseData, std::string::npos);
    const long long baseFrames = (long long)(baseBytes.size() - baseData - 8) / 4;

    const std::string rf64 = dir / "huge.wav";
    ASSERT_EQ(qtest::Run({"ffmpeg", "-v", "error", "-i", base, "-rf64", "always", rf64}).status, 0);
    std::string bytes = qtest::ReadFile(rf64);
    const size_t ds64 = bytes.find("ds64");
    ASSERT_EQ(bytes.substr(0, 4), "RF64");
    ASSERT_NE(ds64, std::string::npos);
    for (int i = 0; i < 8; ++i) {
        bytes[ds64 + 16 + i] = i == 7 ? 0x40 : 0;  // data size 2^62
        bytes[ds64 + 24 + i] = i == 7 ? 0x40 : 0;  // frame count 2^62
    }
    qtest::WriteFile(rf64, bytes);

    const std::string cut = dir / "cut.wav";
    qtest::WriteFile(cut, baseBytes.substr(0, baseData + 8 + size_t(baseFrames / 2) * 4));

    struct File {
        std::string path;
        long long frames;
        std::string reference;  // the same samples, as s32 from sox
        double scale;           // our float times this is the 16-bit sample (FFmpeg reads RF64: 2^15)
    } files[] = {
        {rf64, baseFrames, qtest::Run({"sox", base, "-t", "s32", "-"}).out, 32768},
        {cut, baseFrames / 2, qtest::Run({"sox", cut, "-t", "s32", "-"}).out, 32767},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.path);
        LProcessInterfaceVoid none;
        LGenSourceOpenInterfaceProcess work(none);
        LSoundSource source;
        ASSERT_EQ(ProcessGenSourceOpenSource(source, f.path.c_str(), work, true, ""), LProcessResultDone);
        EXPECT_EQ(source->GetEndSample(), f.frames);
        long long frames = 0;
        std::vector<float> ours = ReadAll(source, frames);
        ASSERT_EQ(ours.size() * 4, f.reference.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            int32_t v;
            std::memcpy(&v, f.reference.data() + 4 * i, 4);
            ASSERT_EQ(std::lround(double(ours[i]) * f.scale), v >> 16) << "sample " << i;
        }
    }
}

}  // namespace
