// ctest-labels: audiofile acceptance
// Our MP3 decoder against mpg123 on files that lame and ffmpeg's libmp3lame make (constant,
// variable and average bit rate; mono, stereo and joint stereo; MPEG-1, 2 and 2.5), and the stream
// around it: gapless length (from LAME's tag and from the same tag as ffmpeg writes it), tags
// skipped, seeking, the real end of a variable file without a frame count, broken input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/lmp3source.h>
#include <llib/sound/lwavefile.h>
#include <testsupport.h>

namespace {

struct Fixture {
    const char* name;
    int rate;
    int channels;
    std::vector<std::string> lameOptions;
    bool transients = false;  // a square wave under noise: sharp edges make the encoder use short blocks
    bool ffmpeg = false;      // made by ffmpeg's libmp3lame (options are ffmpeg's): its tag says "Lavc"
};

const Fixture kFixtures[] = {
    {"cbr_stereo", 44100, 2, {"-m", "s", "-b", "128"}},
    {"cbr_joint", 44100, 2, {"-m", "j", "-b", "112", "--resample", "44.1"}},
    {"cbr_mono", 44100, 1, {"-m", "m", "-b", "64"}},
    {"vbr_joint", 48000, 2, {"-V", "2"}},
    {"abr_stereo", 32000, 2, {"--abr", "96"}},
    {"mpeg2_cbr", 22050, 2, {"-b", "64"}},
    {"mpeg2_mono", 16000, 1, {"-m", "m", "-b", "48"}},
    {"mpeg2_24k_vbr", 24000, 2, {"-V", "4"}},
    {"mpeg25_vbr", 11025, 2, {"-V", "5"}},
    {"mpeg25_8k_mono", 8000, 1, {"-b", "32"}},
    {"vbr_without_tag", 44100, 2, {"-V", "3", "-t"}},
    {"vbr0_without_tag", 44100, 2, {"-V", "0", "-t"}},
    {"ffmpeg_cbr", 44100, 2, {"-b:a", "128k"}, false, true},
    {"ffmpeg_vbr", 48000, 2, {"-q:a", "2"}, false, true},
    {"ffmpeg_mono_mpeg2", 22050, 1, {"-b:a", "64k"}, false, true},
    {"cbr_with_crc", 44100, 2, {"-b", "160", "-p"}},
    {"short_blocks", 44100, 2, {"-b", "128"}, true},
    {"short_blocks_mpeg2", 22050, 2, {"-V", "2"}, true},
    {"short_blocks_mpeg25", 8000, 1, {"-b", "24"}, true},
};

constexpr double kSeconds = 2.0;

long long InputFrames(int rate)
{
    return (long long)std::llround(kSeconds * rate);
}

// A sweep and a tone (a different pair per channel), or edges under noise, made by sox and
// encoded by lame.
std::string MakeMp3(const qtest::TempDir& dir, const Fixture& f)
{
    std::string wav = dir / (std::string(f.name) + ".wav");
    std::vector<std::string> sox = {"sox", "-n", "-r", std::to_string(f.rate), "-c", std::to_string(f.channels),
                                    "-b", "16", wav, "synth", "2"};
    if (f.transients) {
        sox.insert(sox.end(), {"square", "3", "pinknoise"});
    } else if (f.channels == 1) {
        sox.insert(sox.end(), {"sine", "200-3000"});
    } else {
        sox.insert(sox.end(), {"sine", "200-3000", "sine", "700"});
    }
    sox.insert(sox.end(), {"vol", "0.5"});
    EXPECT_EQ(qtest::Run(sox).status, 0);
    std::string mp3 = dir / (std::string(f.name) + ".mp3");
    std::vector<std::string> encode = {"lame", "--quiet"};
    if (f.ffmpeg) encode = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-c:a", "libmp3lame"};
    encode.insert(encode.end(), f.lameOptions.begin(), f.lameOptions.end());
    if (!f.ffmpeg) encode.push_back(wav);
    encode.push_back(mp3);
    EXPECT_EQ(qtest::Run(encode).status, 0);
    return mp3;
}

std::vector<float> Mpg123(const std::string& mp3)
{
    qtest::RunResult r = qtest::Run({"mpg123", "-q", "-e", "f32", "-s", mp3});
    EXPECT_EQ(r.status, 0);
    std::vector<float> v(r.out.size() / 4);
    std::memcpy(v.data(), r.out.data(), v.size() * 4);
    return v;
}

std::vector<float> ReadAll(LMP3Source& s, long long frames)
{
    std::vector<float> v(size_t(frames) * s.GetChannels());
    s.Read(v.data(), frames);
    return v;
}

double Snr(const std::vector<float>& reference, const std::vector<float>& ours, size_t offset)
{
    double signal = 0, noise = 0;
    size_t n = std::min(reference.size() - std::min(offset, reference.size()), ours.size());
    for (size_t i = 0; i < n; ++i) {
        double r = reference[i + offset];
        signal += r * r;
        noise += (r - ours[i]) * (r - ours[i]);
    }
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

class Mp3Decode : public ::testing::TestWithParam<Fixture> {};

TEST_P(Mp3Decode, MatchesMpg123AndKeepsTheEncoderInputLength)
{
    if (!qtest::HaveProgram("lame") || !qtest::HaveProgram("mpg123") || !qtest::HaveProgram("sox")) {
        GTEST_SKIP() << "lame, mpg123 and sox are needed";
    }
    const Fixture& f = GetParam();
    qtest::TempDir dir;
    std::string mp3 = MakeMp3(dir, f);
    LMP3Source source(mp3.c_str(), false, true);
    ASSERT_EQ(source.GetState(), 0);
    EXPECT_EQ(source.GetSampleRate(), f.rate);
    EXPECT_EQ(source.GetChannels(), f.channels);
    std::vector<float> reference = Mpg123(mp3);
    size_t offset = 0;
    if (source.GetEncoderDelay() > 0) {
        // With a LAME tag the length is exactly what went into the encoder, as mpg123 gives it.
        EXPECT_EQ(source.GetEndSample(), InputFrames(f.rate));
        EXPECT_EQ((long long)reference.size(), InputFrames(f.rate) * f.channels);
    } else {
        // No room for a tag in these small frames: mpg123 then starts with the decoder's delay.
        offset = size_t(kMP3DecoderDelay) * f.channels;
    }
    std::vector<float> ours = ReadAll(source, source.GetEndSample());
    // Both decode in floats; they differ by rounding only (about 110 dB in practice).
    EXPECT_GT(Snr(reference, ours, offset), 90.0) << f.name;
    if (source.IsCounted() || !source.IsVariable()) {
        // (Without a frame count the length of a variable file is refined while it is read.)
        EXPECT_EQ(source.GetPositionSample(), source.GetEndSample());
    }
}

INSTANTIATE_TEST_SUITE_P(LameFiles, Mp3Decode, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

// ffmpeg writes its Info frame at a bit rate of its own, not always the audio frames': a sweep of
// rates and constant bit rates, each read to exactly the input's length (the Info frame count and
// the delay and padding of the Lavc tag), which is also what mpg123 decodes from it, and to
// mpg123's samples.
TEST(Mp3FfmpegConstantRate, EveryRateAndBitRateReadsTheInputLength)
{
    if (!qtest::HaveProgram("ffmpeg") || !qtest::HaveProgram("mpg123") || !qtest::HaveProgram("sox")) {
        GTEST_SKIP() << "ffmpeg, mpg123 and sox are needed";
    }
    qtest::TempDir dir;
    struct Case {
        int rate;
        const char* bitRate;
    } cases[] = {
        {44100, "48k"}, {44100, "32k"}, {44100, "64k"}, {44100, "96k"}, {44100, "320k"},
        {48000, "40k"}, {48000, "56k"}, {48000, "128k"}, {32000, "48k"}, {32000, "80k"},
        {22050, "24k"}, {22050, "32k"}, {24000, "40k"}, {16000, "16k"}, {16000, "32k"},
        {11025, "16k"}, {12000, "24k"}, {8000, "8k"},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rate) + "_" + c.bitRate;
        SCOPED_TRACE(name);
        const std::string wav = dir / (name + ".wav"), mp3 = dir / (name + ".mp3");
        ASSERT_EQ(qtest::Run({"sox", "-n", "-r", std::to_string(c.rate), "-c", "2", "-b", "16", wav, "synth", "2",
                              "sine", "440", "sine", "660", "vol", "0.5"})
                      .status,
                  0);
        auto made = qtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a",
                                c.bitRate, mp3});
        ASSERT_EQ(made.status, 0) << made.err;
        const long long input = 2LL * c.rate;
        const std::vector<float> reference = Mpg123(mp3);
        EXPECT_EQ((long long)reference.size(), input * 2);
        LMP3Source source(mp3.c_str(), false, true);
        ASSERT_EQ(source.GetState(), 0);
        EXPECT_EQ(source.GetEndSample(), input);
        std::vector<float> ours = ReadAll(source, source.GetEndSample());
        EXPECT_EQ(source.GetPositionSample(), input);
        EXPECT_GT(Snr(reference, ours, 0), 90.0);
    }
}

class Mp3Stream : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qtest::HaveProgram("lame") || !qtest::HaveProgram("sox")) {
            GTEST_SKIP() << "lame and sox are needed";
        }
    }
    qtest::TempDir dir;
};

std::string Id3v2(size_t payload)
{
    std::string tag = "ID3";
    tag += char(3);
    tag += char(0);
    tag += char(0);
    tag += char((payload >> 21) & 0x7F);
    tag += char((payload >> 14) & 0x7F);
    tag += char((payload >> 7) & 0x7F);
    tag += char(payload & 0x7F);
    tag += std::string(payload, '\0');
    std::memcpy(&tag[10], "TIT2", 4);
    return tag;
}

TEST_F(Mp3Stream, TwoId3v2TagsAndAnId3v1TagAreSkipped)
{
    for (const char* name : {"cbr_stereo", "vbr_joint"}) {
        const Fixture* f = nullptr;
        for (const Fixture& x : kFixtures) {
            if (std::strcmp(x.name, name) == 0) {
                f = &x;
            }
        }
        std::string plain = MakeMp3(dir, *f);
        std::string tagged = dir / (std::string(name) + "_tagged.mp3");
        std::string v1 = "TAG" + std::string(125, 'x');
        qtest::WriteFile(tagged, Id3v2(300) + Id3v2(1000) + qtest::ReadFile(plain) + v1);
        LMP3Source a(plain.c_str(), false, true);
        LMP3Source b(tagged.c_str(), false, true);
        ASSERT_EQ(b.GetState(), 0) << name;
        EXPECT_EQ(b.GetFirstAudioFrameOffset(), a.GetFirstAudioFrameOffset() + 310 + 1010) << name;
        EXPECT_EQ(b.GetDataEnd(), (long long)qtest::ReadFile(tagged).size() - 128) << name;
        EXPECT_EQ(b.GetEndSample(), a.GetEndSample()) << name;
        std::vector<float> va = ReadAll(a, a.GetEndSample() + 100);
        std::vector<float> vb = ReadAll(b, b.GetEndSample() + 100);
        EXPECT_EQ(va, vb) << name;
        if (qtest::HaveProgram("mpg123")) {
            EXPECT_GT(Snr(Mpg123(tagged), vb, 0), 90.0) << name;
        }
    }
}

TEST_F(Mp3Stream, SeekingGivesTheSamplesOfDecodingFromTheStart)
{
    for (const Fixture& f : {kFixtures[0], kFixtures[3], kFixtures[6]}) {
        std::string mp3 = MakeMp3(dir, f);
        LMP3Source whole(mp3.c_str(), false, true);
        const long long end = whole.GetEndSample();
        std::vector<float> all = ReadAll(whole, end);
        const long long spf = f.rate >= 32000 ? 1152 : 576;
        LMP3Source seeking(mp3.c_str(), false, true);
        // Forwards, backwards, on and off frame boundaries, near the end.
        for (long long n : {40 * spf + 3, 5LL, end - 700, 17 * spf, 1LL, 30 * spf - 529, 0LL, end / 2}) {
            seeking.Seek(n);
            EXPECT_EQ(seeking.GetPositionSample(), n);
            long long count = std::min(2000LL, end - n);
            std::vector<float> part = ReadAll(seeking, count);
            std::vector<float> expected(all.begin() + n * f.channels, all.begin() + (n + count) * f.channels);
            EXPECT_EQ(part, expected) << f.name << " seek to " << n;
        }
        // Beyond the end: silence, and the position keeps counting.
        seeking.Seek(end + 5000);
        std::vector<float> after = ReadAll(seeking, 100);
        EXPECT_EQ(after, std::vector<float>(after.size(), 0.0f));
        EXPECT_EQ(seeking.GetPositionSample(), end + 5100);
    }
}

TEST_F(Mp3Stream, AVariableFileWithoutATagIsScannedWhenAccuracyIsAsked)
{
    if (!qtest::HaveProgram("mpg123")) {
        GTEST_SKIP() << "mpg123 is needed";
    }
    const Fixture* f = nullptr;
    for (const Fixture& x : kFixtures) {
        if (std::string(x.name) == "vbr_without_tag") {
            f = &x;
        }
    }
    std::string mp3 = MakeMp3(dir, *f);
    LMP3Source estimated(mp3.c_str(), false, true);
    LMP3Source scanned(mp3.c_str(), true, true);
    ASSERT_EQ(scanned.GetState(), 0);
    EXPECT_TRUE(scanned.IsVariable());
    EXPECT_TRUE(estimated.IsVariable());
    // Without a tag mpg123 gives every frame's samples: the scan counts the same frames.
    long long frames = (long long)Mpg123(mp3).size() / 2;
    EXPECT_EQ(scanned.GetEndSample(), frames);
    // The estimate comes from the first frames' bit rates: near, and settled once the file is read.
    EXPECT_NEAR(double(estimated.GetEndSample()), double(frames), frames * 0.2);
    std::vector<float> all = ReadAll(estimated, frames + 5000);
    EXPECT_EQ(estimated.GetEndSample(), frames);
}

// A minute of variable bit rate without a frame count (lame -t): a length guessed from the first
// frames would be off (too long at -V 2, too short at -V 0); the frames are counted at open, so the
// length is mpg123's from the start, and asking for the real end changes nothing.
TEST_F(Mp3Stream, AVariableFileWithoutATagHasItsExactLengthAtOpen)
{
    if (!qtest::HaveProgram("mpg123")) {
        GTEST_SKIP() << "mpg123 is needed";
    }
    const std::string wav = dir / "minute.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "60", "sine", "200-3000",
                          "sine", "700", "vol", "0.5"})
                  .status,
              0);
    for (const char* quality : {"2", "0"}) {
        SCOPED_TRACE(std::string("-V ") + quality);
        const std::string mp3 = dir / (std::string("minute") + quality + ".mp3");
        ASSERT_EQ(qtest::Run({"lame", "--quiet", "-V", quality, "-t", wav, mp3}).status, 0);
        const std::vector<float> reference = Mpg123(mp3);
        const long long frames = (long long)reference.size() / 2;
        LSoundSource source = LMP3File::OpenSource(mp3.c_str(), false);
        ASSERT_TRUE(source.IsOK());
        auto* mp3Source = dynamic_cast<LMP3Source*>(source.Get());
        ASSERT_NE(mp3Source, nullptr);
        EXPECT_TRUE(mp3Source->IsCounted());
        EXPECT_EQ(source->GetEndSample(), frames);
        // Asked part way through: the position and what follows stay those of an undisturbed read.
        std::vector<float> head(size_t(100000) * 2);
        source->Read(head.data(), 100000);
        EXPECT_TRUE(source->ControlMessage(kSoundControlFindRealEnd, nullptr));
        EXPECT_EQ(source->GetEndSample(), frames);
        EXPECT_EQ(source->GetPositionSample(), 100000);
        std::vector<float> rest(size_t(frames - 100000) * 2);
        source->Read(rest.data(), frames - 100000);
        head.insert(head.end(), rest.begin(), rest.end());
        // Without a tag mpg123 keeps the decoder's delay at the start.
        EXPECT_GT(Snr(reference, head, size_t(kMP3DecoderDelay) * 2), 90.0);
        EXPECT_EQ(source->GetPositionSample(), source->GetEndSample());
    }
}

TEST_F(Mp3Stream, AnImplausibleXingFrameCountIsIgnored)
{
    std::string mp3 = MakeMp3(dir, kFixtures[3]);  // 48000 Hz, variable
    std::string bytes = qtest::ReadFile(mp3);
    ASSERT_EQ(bytes.substr(36, 4), "Xing");
    LMP3Source honest(mp3.c_str(), false, true);
    ASSERT_TRUE(honest.IsCounted());
    // A count that would mean under 8 kbit/s on average: far too many frames for the bytes. (The
    // other bound, 360 kbit/s, needs a file of more than 45000 bytes to bite.)
    const long long count = 100000;
    for (int i = 0; i < 4; ++i) {
        bytes[size_t(44 + i)] = char((count >> (24 - 8 * i)) & 0xFF);
    }
    std::string patched = dir / "implausible.mp3";
    qtest::WriteFile(patched, bytes);
    LMP3Source source(patched.c_str(), false, true);
    ASSERT_EQ(source.GetState(), 0);
    // The frames are counted instead: the real length from the start.
    EXPECT_EQ(source.GetTotalFrames(), honest.GetTotalFrames());
    std::vector<float> v = ReadAll(source, honest.GetEndSample() + 48000);
    EXPECT_EQ(source.GetTotalFrames(), honest.GetTotalFrames());
}

TEST_F(Mp3Stream, BrokenAndHostileFilesGiveAnErrorOrTheirRealLength)
{
    EXPECT_EQ(LMP3Source((dir / "missing.mp3").c_str(), false, true).GetState(), kMP3StateCannotOpen);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string tiny(100, '\0');
    std::memcpy(&tiny[0], "TAG", 3);  // under 128 bytes: no ID3v1 test, no crash
    std::string vbri;
    {
        // One MPEG-1 frame (128 kbit/s, 44.1 kHz, 417 bytes) whose VBRI tag claims 2^32 - 1 frames.
        vbri.assign(417, '\0');
        const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0x00};
        std::memcpy(&vbri[0], header, 4);
        std::memcpy(&vbri[36], "VBRI", 4);
        std::memset(&vbri[36 + 14], 0xFF, 4);
    }
    // An ID3v2 tag whose body holds "TAG" 128 bytes before the end: the data would end before it
    // begins.
    std::string overlap = Id3v2(200);
    std::memcpy(&overlap[overlap.size() - 128], "TAG", 3);
    // A lame file cut inside its Xing frame, the frame count set to 0: the first audio frame would
    // begin after the end of the file.
    std::string cut = qtest::ReadFile(MakeMp3(dir, kFixtures[3])).substr(0, 300);
    ASSERT_EQ(cut.substr(36, 4), "Xing");
    std::memset(&cut[44], 0, 4);
    const Case cases[] = {
        {"empty", ""},
        {"id3v1_inside_id3v2", overlap},
        {"xing_frame_cut", cut},
        {"garbage", std::string(5000, '\x55')},
        {"tiny_tag", tiny},
        {"id3_only", Id3v2(50)},
        {"vbri_huge_count", vbri},
    };
    for (const Case& c : cases) {
        std::string path = dir / (std::string(c.name) + ".mp3");
        qtest::WriteFile(path, c.bytes);
        LMP3Source s(path.c_str(), false, true);
        if (std::string(c.name) == "xing_frame_cut") {
            // It opens (the tag says there are no frames) and reads silence.
            EXPECT_LE(s.GetEndSample(), 0);
            std::vector<float> v = ReadAll(s, 1000);
            EXPECT_EQ(v, std::vector<float>(v.size(), 0.0f));
            continue;
        }
        if (std::string(c.name) == "vbri_huge_count") {
            ASSERT_EQ(s.GetState(), 0);
            // The count is bounded by the bytes there are, and reading ends at the real end.
            EXPECT_LT(s.GetTotalFrames(), 100);
            std::vector<float> v = ReadAll(s, 10000);
            EXPECT_LE(s.GetEndSample(), 1152);
            continue;
        }
        EXPECT_EQ(s.GetState(), kMP3StateCorrupt) << c.name;
        EXPECT_LE(s.GetEndSample(), 0) << c.name;
        std::vector<float> v = ReadAll(s, 1000);
        EXPECT_EQ(v, std::vector<float>(v.size(), 0.0f)) << c.name;
    }
}

TEST_F(Mp3Stream, GarbageBetweenFramesIsSkippedUpTo20Bytes)
{
    std::string mp3 = MakeMp3(dir, kFixtures[0]);
    std::string bytes = qtest::ReadFile(mp3);
    LMP3Source plain(mp3.c_str(), false, true);
    // Cut the file after its tenth frame (417 or 418 bytes each) and put garbage there.
    size_t cut = 0;
    for (int frame = 0; frame < 11; ++frame) {
        unsigned char b2 = (unsigned char)bytes[cut + 2];
        cut += 144 * 128000 / 44100 + ((b2 >> 1) & 1);
    }
    for (int garbage : {20, 21}) {
        std::string path = dir / ("garbage" + std::to_string(garbage) + ".mp3");
        qtest::WriteFile(path, bytes.substr(0, cut) + std::string(size_t(garbage), '\x11') + bytes.substr(cut));
        LMP3Source s(path.c_str(), true, true);
        ASSERT_EQ(s.GetState(), 0);
        std::vector<float> v = ReadAll(s, plain.GetEndSample());
        if (garbage == 20) {
            EXPECT_EQ(s.GetEndSample(), plain.GetEndSample());
        } else {
            // The stream ends at the garbage: the length shrinks to the frames before it.
            EXPECT_LT(s.GetEndSample(), 11 * 1152);
        }
    }
}

TEST_F(Mp3Stream, LayerThreeInsideAWavFileDecodesThroughTheCodecHook)
{
    if (!qtest::HaveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is needed";
    }
    const Fixture& f = kFixtures[0];
    std::string mp3 = MakeMp3(dir, f);
    std::string wav = dir / "mp3data.wav";
    // Format tag 85, with a LIST chunk before the data that must not be taken for frames.
    ASSERT_EQ(qtest::Run({"ffmpeg", "-v", "error", "-y", "-i", mp3, "-c:a", "libmp3lame", "-b:a", "128k", "-f", "wav",
                          wav})
                  .status,
              0);
    ASSERT_TRUE(LWaveFile::SetCodec(kWaveTagMPEGLayer3, LMP3File::OpenWaveCodecSource, nullptr));
    LSoundSource source = LWaveFile::OpenSource(wav.c_str());
    LWaveFile::SetCodec(kWaveTagMPEGLayer3, nullptr, nullptr);
    ASSERT_EQ(source->GetState(), 0);
    EXPECT_EQ(source->GetSampleRate(), 44100);
    EXPECT_EQ(source->GetChannels(), 2);
    long long frames = source->GetEndSample();
    EXPECT_GE(frames, InputFrames(44100));
    EXPECT_LE(frames, InputFrames(44100) + 2 * 1152 + 1);
    std::vector<float> ours(size_t(frames) * 2);
    source->Read(ours.data(), frames);
    qtest::RunResult r = qtest::Run({"ffmpeg", "-v", "error", "-i", wav, "-f", "f32le", "-"});
    std::vector<float> reference(r.out.size() / 4);
    std::memcpy(reference.data(), r.out.data(), reference.size() * 4);
    // ffmpeg keeps or drops the decoder's delay depending on its version: the better alignment counts.
    double best = -100;
    for (size_t lag : {size_t(0), size_t(kMP3DecoderDelay), size_t(kMP3DecoderDelay + 1152)}) {
        best = std::max(best, Snr(reference, std::vector<float>(ours.begin() + lag * 2, ours.end()), 0));
        best = std::max(best, Snr(reference, ours, lag * 2));
    }
    EXPECT_GT(best, 80.0);
}

// Bits written most significant first, for frames made by hand.
struct BitWriter {
    std::string bytes;
    int used = 0;
    void Put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (used % 8 == 0) {
                bytes += '\0';
            }
            if ((value >> i) & 1) {
                bytes.back() = char(bytes.back() | (0x80 >> (used % 8)));
            }
            ++used;
        }
    }
};

// An MPEG-1 joint-stereo frame (128 kbit/s, 44100 Hz) whose left channel holds one spectral line
// (value 1 in band 0) and whose right channel holds no values, only the scale factors that give
// band 0 the intensity position `position` (bands 1-10 are 7: not intensity coded).
std::string IntensityFrame(int modeExtension, int position)
{
    BitWriter side;
    side.Put(0, 9);  // main_data_begin
    side.Put(0, 3);  // private bits
    side.Put(0, 8);  // scfsi of both channels
    for (int granule = 0; granule < 2; ++granule) {
        // Left: table 1, one pair (1, 0) = code "01" and a plus sign; no scale factors.
        side.Put(3, 12);
        side.Put(1, 9);
        side.Put(210, 8);
        side.Put(0, 4);
        side.Put(0, 1);
        side.Put(1, 5);
        side.Put(0, 5);
        side.Put(0, 5);
        side.Put(0, 4);
        side.Put(0, 3);
        side.Put(0, 3);
        // Right: scale factors only (scalefac_compress 4: 3 bits for bands 0-10).
        side.Put(33, 12);
        side.Put(0, 9);
        side.Put(210, 8);
        side.Put(4, 4);
        side.Put(0, 1 + 15 + 4 + 3 + 3);
    }
    BitWriter main;
    for (int granule = 0; granule < 2; ++granule) {
        main.Put(0b010, 3);
        main.Put(uint32_t(position), 3);
        for (int band = 1; band <= 10; ++band) {
            main.Put(7, 3);
        }
    }
    std::string frame = {char(0xFF), char(0xFB), char(0x90), char(0x40 | (modeExtension << 4))};
    frame += side.bytes;
    frame += main.bytes;
    frame.resize(417, '\0');
    return frame;
}

TEST(Mp3Decoder, IntensityStereoFollowsThePositionsOfTheStandard)
{
    struct Case {
        int modeExtension;
        int position;
        double rightToLeftEnergy;  // (kr / kl)^2 of ISO/IEC 11172-3: kl = t / (1 + t), kr = 1 / (1 + t), t = tan(p pi / 12)
    };
    const double t2 = std::tan(2 * M_PI / 12);
    const Case cases[] = {
        {1, 2, 1.0 / (t2 * t2)},
        {1, 0, -1},  // position 0: all of it on the right (kl = 0)
        {1, 6, 0.0},  // position 6: all of it on the left
        {1, 7, 0.0},  // 7: not intensity coded, the right channel stays silent
        {3, 7, 1.0},  // 7 with M/S: left and right from the mid channel alone
    };
    for (const Case& c : cases) {
        std::string stream;
        for (int i = 0; i < 4; ++i) {
            stream += IntensityFrame(c.modeExtension, c.position);
        }
        std::vector<int> out(1152 * 2);
        ASSERT_EQ(LMP3DecodeBuffer(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), out.data(),
                                   1152),
                  4);
        double left = 0, right = 0;
        for (int i = 0; i < 1152; ++i) {
            left += double(out[2 * i]) * out[2 * i];
            right += double(out[2 * i + 1]) * out[2 * i + 1];
        }
        if (c.rightToLeftEnergy < 0) {
            EXPECT_EQ(left, 0.0) << c.position;
            EXPECT_GT(right, 0.0) << c.position;
            continue;
        }
        ASSERT_GT(left, 0.0) << c.position;
        EXPECT_NEAR(right / left, c.rightToLeftEnergy, 0.01 * std::max(1.0, c.rightToLeftEnergy))
            << "mode extension " << c.modeExtension << ", position " << c.position;
    }
}

// The same for MPEG-2 (64 kbit/s, 22050 Hz, one granule): the right channel's scalefac_compress
// carries the intensity scale in its low bit; 108 in its upper bits gives band 0-6 three bits each
// (the largest value, 7, marks a band as not intensity coded).
std::string IntensityFrameMpeg2(int position, int intensityScale)
{
    BitWriter side;
    side.Put(0, 8);  // main_data_begin
    side.Put(0, 2);  // private bits
    side.Put(3, 12);
    side.Put(1, 9);
    side.Put(210, 8);
    side.Put(0, 9);
    side.Put(0, 1);
    side.Put(1, 5);
    side.Put(0, 5 + 5 + 4 + 3 + 1 + 1);
    side.Put(21, 12);
    side.Put(0, 9);
    side.Put(210, 8);
    side.Put(uint32_t((108 << 1) | intensityScale), 9);
    side.Put(0, 1 + 15 + 4 + 3 + 1 + 1);
    BitWriter main;
    main.Put(0b010, 3);
    main.Put(uint32_t(position), 3);
    for (int band = 1; band <= 6; ++band) {
        main.Put(7, 3);
    }
    std::string frame = {char(0xFF), char(0xF3), char(0x80), char(0x50)};
    frame += side.bytes;
    frame += main.bytes;
    frame.resize(208, '\0');
    return frame;
}

TEST(Mp3Decoder, Mpeg2IntensityStereoUsesTheIntensityScale)
{
    struct Case {
        int position;
        int scale;
        double rightToLeftEnergy;
    };
    const Case cases[] = {
        {1, 1, 2.0},            // odd: left x (1/sqrt 2)^1
        {2, 1, 0.5},            // even: right x (1/sqrt 2)^1
        {1, 0, std::sqrt(2.0)}, // odd, scale 0: left x (2^-1/4)^1
        {3, 0, 2.0},            // odd, scale 0: left x (2^-1/4)^2
        {0, 1, 1.0},
        {7, 1, 0.0},            // the largest value: not intensity coded
    };
    for (const Case& c : cases) {
        std::string stream;
        for (int i = 0; i < 4; ++i) {
            stream += IntensityFrameMpeg2(c.position, c.scale);
        }
        std::vector<int> out(1152 * 2);
        ASSERT_EQ(LMP3DecodeBuffer(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), out.data(),
                                   1152),
                  4);
        double left = 0, right = 0;
        for (int i = 0; i < 576; ++i) {
            left += double(out[2 * i]) * out[2 * i];
            right += double(out[2 * i + 1]) * out[2 * i + 1];
        }
        ASSERT_GT(left, 0.0) << c.position;
        EXPECT_NEAR(right / left, c.rightToLeftEnergy, 0.01 * std::max(1.0, c.rightToLeftEnergy))
            << "position " << c.position << ", scale " << c.scale;
    }
}

}  // namespace
