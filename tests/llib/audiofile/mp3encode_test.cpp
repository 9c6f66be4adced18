// ctest-labels: audiofile acceptance
// MP3 output through the distribution's LAME library: the encoder settings in the settings store,
// the output rate table, and files checked by ffprobe and decoded back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/lmp3encode.h>
#include <llib/audiofile/lmp3source.h>
#include <llib/data/lsettings.h>
#include <llib/sound/lwavefile.h>
#include <testsupport.h>

namespace {

// Starts from Defaults() and not from a default-constructed object, which takes up stored
// settings, as the store test below shows.
LMp3EncodeSettings Cbr(int kbps)
{
    LMp3EncodeSettings s = LMp3EncodeSettings::Defaults();
    s.bConstantBitRate = true;
    s.nCBRBitRate = uint16_t(kbps);
    return s;
}

// The bounds are in kbit/s. The VBR quality stays at its default, so tests that depend on it set
// it themselves.
LMp3EncodeSettings Vbr(int low, int high)
{
    LMp3EncodeSettings s = LMp3EncodeSettings::Defaults();
    s.bConstantBitRate = false;
    s.nVBRMinBitRate = uint16_t(low);
    s.nVBRMaxBitRate = uint16_t(high);
    return s;
}

TEST(Mp3EncodeRate, FollowsTheRateTable)
{
    struct Case {
        LMp3EncodeSettings settings;
        int requested;
        int expected;
    };
    // The result isn't simply the nearest rate: 9000 gives 11025 although 8000 is closer. The low
    // end of a variable range matters too: 8 kbit/s exists only in the tables for the lower sample
    // rates, and Vbr(8, 160) brings 44100 down to 22050.
    const Case cases[] = {
        {Cbr(224), 11025, 44100},   // above 160 kbit/s below 32000 Hz
        {Cbr(64), 12000, 11025},
        {Cbr(128), 12000, 22050},   // 128 kbit/s or more never below 22050 Hz
        {Cbr(128), 96000, 48000},
        {Vbr(32, 128), 7000, 8000},
        {Vbr(8, 160), 44100, 22050},
        {Cbr(128), 44100, 44100},
        {Cbr(64), 30000, 32000},
        {Cbr(64), 23000, 22050},
        {Cbr(64), 46000, 44100},
        {Cbr(64), 9000, 11025},
        {Cbr(64), 16000, 16000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LMp3EncodeGetOutputRate(c.settings, c.requested), c.expected) << c.requested;
    }
}

TEST(Mp3EncodeSettings, AreStoredAndReadBack)
{
    // Has to come before the first settings object, because the checks on fresh expect built-in
    // values and not those of an earlier save.
    qtest::ScopedHome home;
    LMp3EncodeSettings fresh;
    EXPECT_TRUE(fresh.bConstantBitRate);
    EXPECT_EQ(fresh.nCBRBitRate, 224);
    EXPECT_FALSE(fresh.bErrorProtection);
    EXPECT_EQ(fresh.nChannelMode, 4);

    // Constant bit rate, error protection and channel mode all get values other than those just
    // seen in fresh, so one that isn't stored shows up when read back.
    LMp3EncodeSettings s = Vbr(8, 320);
    s.nVBRQuality = 7;
    s.bErrorProtection = true;
    s.nChannelMode = 1;
    s.bHighQuality = false;
    ASSERT_TRUE(s.SaveAsDefaultSettings());
    char text[260];
    // The fallback is an empty string, so a key that was never written can't pass for the stored
    // "0".
    ASSERT_TRUE(LUserSettingGetString("MP3Encoder", "ConstantBitRate", "", text));
    EXPECT_STREQ(text, "0");
    LMp3EncodeSettings back;
    EXPECT_FALSE(back.bConstantBitRate);
    EXPECT_FALSE(back.bHighQuality);
    EXPECT_TRUE(back.bErrorProtection);
    EXPECT_EQ(back.nVBRQuality, 7);
    EXPECT_EQ(back.nChannelMode, 1);
    // A range too wide for the encoder is narrowed when read.
    EXPECT_EQ(back.nVBRMinBitRate, 32);
    // Only the low end moves. No single MPEG version offers both 8 and 320 kbit/s in Layer III, so
    // 8 becomes 32 and 320 stays.
    EXPECT_EQ(back.nVBRMaxBitRate, 320);
}

// A field stays 0 or becomes 0 when ffprobe doesn't report it, which then fails the comparison in
// the test.
struct Probe {
    int rate = 0;
    int channels = 0;
    long long bitRate = 0;
    double duration = 0;
};

// Asks ffprobe for plain key=value lines about the first audio stream and picks the numbers out by
// key.
Probe FfProbe(const std::string& path)
{
    qtest::RunResult r = qtest::Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                     "stream=sample_rate,channels,bit_rate:format=duration", "-of",
                                     "default=noprint_wrappers=1", path});
    Probe p;
    size_t at;
    // Returns the text between the key and the end of its line, so "channels=2" gives "2". The
    // first match counts, which is enough because each key is requested once: duration from the
    // format, the others from the stream.
    auto number = [&](const char* key) -> std::string {
        at = r.out.find(key);
        if (at == std::string::npos) {
            return "0";
        }
        return r.out.substr(at + std::strlen(key), r.out.find('\n', at) - at - std::strlen(key));
    };
    p.rate = std::atoi(number("sample_rate=").c_str());
    p.channels = std::atoi(number("channels=").c_str());
    p.bitRate = std::atoll(number("bit_rate=").c_str());
    p.duration = std::atof(number("duration=").c_str());
    return p;
}

// Fixture for tests that write real MP3 files. Encode produces a known tone in the temporary
// folder, and the tests then examine the file with ffprobe, the program's own decoder or mpg123.
class Mp3EncodeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here skips every test of the fixture, including those that never call ffprobe.
        if (!qtest::HaveProgram("ffprobe")) {
            GTEST_SKIP() << "ffprobe is needed";
        }
    }
    // Two seconds of 440 Hz (left) and 1000 Hz (right) at 0.5.
    std::string Encode(const std::string& name, const LMp3EncodeSettings& settings, int rate, int channels,
                       LSoundSink* keep = nullptr)
    {
        std::string path = dir / name;
        LSoundSink sink = OpenMp3Sink(path.c_str(), settings, rate, (unsigned char)channels);
        EXPECT_FALSE(sink.IsError());
        // The sink may settle on another format than the one asked for: 12000 Hz can become 11025,
        // and five channels become two. Blocks must follow what the sink reports, or pitch, length
        // and interleaving would be wrong.
        const int outRate = sink->GetSampleRate();
        const int ch = sink->GetChannels();
        std::vector<float> block(size_t(4096) * ch);
        for (long long done = 0; done < 2LL * outRate;) {
            // The last block is shorter. At 44100 Hz, 88200 frames make 21 blocks of 4096 and one
            // of 2184.
            long long n = std::min<long long>(4096, 2LL * outRate - done);
            for (long long i = 0; i < n; ++i) {
                for (int c = 0; c < ch; ++c) {
                    double f = c == 0 ? 440 : 1000;
                    // The phase comes from the absolute frame number, done + i, so the tone runs
                    // on without a jump between blocks. Tests that measure noise rebuild the input
                    // from this same formula, so a change here has to be made there too.
                    block[size_t(i * ch + c)] = float(0.5 * std::sin(2 * M_PI * f * double(done + i) / outRate));
                }
            }
            sink->Write(block.data(), n);
            done += n;
        }
        EXPECT_FALSE(sink.IsError());
        if (keep) {
            *keep = sink;
        }
        // The local sink goes out of scope on return, and callers open the path straight away,
        // expecting a finished file.
        return path;
    }
    qtest::TempDir dir;
};

TEST_F(Mp3EncodeFile, FfprobeShowsTheRateBitRateAndChannels)
{
    struct Case {
        const char* name;
        LMp3EncodeSettings settings;
        int rate;
        int channels;
        int expectRate;
        int expectChannels;
        long long expectBitRate;
    };
    // The last two rows ask for formats that the sink changes, so they check the file against the
    // adjusted rate or channel count, not the requested one.
    const Case cases[] = {
        {"stereo128.mp3", Cbr(128), 44100, 2, 44100, 2, 128000},
        // A mono file keeps the bit rate asked for (not twice it).
        {"mono64.mp3", Cbr(64), 44100, 1, 44100, 1, 64000},
        {"low.mp3", Cbr(64), 12000, 2, 11025, 2, 64000},
        {"five_channels.mp3", Cbr(192), 48000, 5, 48000, 2, 192000},
    };
    for (const Case& c : cases) {
        std::string path = Encode(c.name, c.settings, c.rate, c.channels);
        Probe p = FfProbe(path);
        EXPECT_EQ(p.rate, c.expectRate) << c.name;
        EXPECT_EQ(p.channels, c.expectChannels) << c.name;
        EXPECT_EQ(p.bitRate, c.expectBitRate) << c.name;
        // The stream holds the encoder delay and padding besides the two seconds.
        EXPECT_NEAR(p.duration, 2.0, 0.15) << c.name;
    }
}

TEST_F(Mp3EncodeFile, VariableFilesCarryAXingFrameAndDecodeCloseToTheInput)
{
    LMp3EncodeSettings settings = Vbr(32, 320);
    settings.nVBRQuality = 2;
    std::string path = Encode("vbr.mp3", settings, 44100, 2);
    std::string bytes = qtest::ReadFile(path);
    // Stops the test on an empty or stunted file before its first bytes are searched.
    ASSERT_GT(bytes.size(), 1000u);
    // In an MPEG-1 stereo frame the tag follows 4 header bytes and 32 bytes of side information,
    // so it starts at byte 36. With all its fields present the encoder name comes 120 bytes later,
    // at 156.
    EXPECT_NE(bytes.substr(0, 200).find("Xing"), std::string::npos);
    EXPECT_NE(bytes.substr(0, 400).find("LAME"), std::string::npos);
    Probe p = FfProbe(path);
    // From the Xing frame count: two seconds and the encoder delay and padding (under two frames).
    EXPECT_NEAR(p.duration, 2.0 + 1152.0 / 44100, 1152.0 / 44100);
    // Our decoder and mpg123 read it back: the same length and the same tones.
    LMP3Source source(path.c_str(), false, true);
    ASSERT_EQ(source.GetState(), 0);
    // An exact match means that the delay and padding have been trimmed; untrimmed, the length
    // would be longer.
    EXPECT_EQ(source.GetEndSample(), 2 * 44100);
    std::vector<float> v(size_t(2 * 44100) * 2);
    source.Read(v.data(), 2 * 44100);
    // Signal-to-noise ratio against the formula Encode used, sample by sample and with no search
    // for an offset. A shift of a single sample would alone pull the result down to about 19 dB,
    // below the limit of 25, so this checks the trimming at the start as well as the sound.
    double signal = 0, noise = 0;
    for (long long i = 0; i < 2 * 44100; ++i) {
        for (int c = 0; c < 2; ++c) {
            double f = c == 0 ? 440 : 1000;
            double x = 0.5 * std::sin(2 * M_PI * f * double(i) / 44100);
            signal += x * x;
            noise += (x - v[size_t(i * 2 + c)]) * (x - v[size_t(i * 2 + c)]);
        }
    }
    EXPECT_GT(10 * std::log10(signal / noise), 25.0);
    if (qtest::HaveProgram("mpg123")) {
        // mpg123 trims the same delay and padding from the LAME frame and hears the same tones.
        qtest::RunResult r = qtest::Run({"mpg123", "-q", "-e", "f32", "-s", path});
        // 88200 frames of two channels at 4 bytes make 705600 bytes. It has to be an ASSERT, since
        // the loop below indexes up to that length.
        ASSERT_EQ(r.out.size(), size_t(2 * 44100 * 2 * 4));
        std::vector<float> theirs(r.out.size() / 4);
        std::memcpy(theirs.data(), r.out.data(), r.out.size());
        double theirNoise = 0;
        for (long long i = 0; i < 2 * 44100; ++i) {
            for (int c = 0; c < 2; ++c) {
                double f = c == 0 ? 440 : 1000;
                double x = 0.5 * std::sin(2 * M_PI * f * double(i) / 44100);
                theirNoise += (x - theirs[size_t(i * 2 + c)]) * (x - theirs[size_t(i * 2 + c)]);
            }
        }
        EXPECT_GT(10 * std::log10(signal / theirNoise), 25.0);
    }
}

TEST_F(Mp3EncodeFile, ChannelModesAndCrcReachTheFrameHeaders)
{
    struct Case {
        const char* name;
        int mode;          // the settings' channel mode
        int channels;
        bool crc;
        int headerMode;    // what the frames say: 0 stereo, 1 joint, 3 mono
    };
    const Case cases[] = {
        {"auto.mp3", 4, 2, false, 0},   // Auto is plain stereo
        {"stereo.mp3", 0, 2, true, 0},
        {"joint.mp3", 1, 2, false, 1},
        {"force.mp3", 2, 2, false, 1},  // forced mid/side is joint stereo in the header
        {"mono.mp3", 4, 1, true, 3},
    };
    // Each row goes through the encoder once; the header fields are then read back with the
    // program's own decoder.
    for (const Case& c : cases) {
        LMp3EncodeSettings settings = Cbr(128);
        settings.nChannelMode = uint8_t(c.mode);
        settings.bErrorProtection = c.crc;
        std::string path = Encode(c.name, settings, 44100, c.channels);
        LMP3Source source(path.c_str(), false, true);
        ASSERT_EQ(source.GetState(), 0) << c.name;
        EXPECT_EQ(source.GetFirstHeader().nMode, c.headerMode) << c.name;
        // The header flag is inverted: 0 means that a CRC follows, 1 that there is none.
        EXPECT_EQ(source.GetFirstHeader().nNoCRC, c.crc ? 0 : 1) << c.name;
        EXPECT_EQ(source.GetEndSample(), 2 * 44100) << c.name;
        if (qtest::HaveProgram("mpg123")) {
            // Frames with a CRC decode as mpg123 decodes them.
            qtest::RunResult r = qtest::Run({"mpg123", "-q", "-e", "f32", "-s", path});
            std::vector<float> reference(r.out.size() / 4);
            std::memcpy(reference.data(), r.out.data(), reference.size() * 4);
            std::vector<float> ours(size_t(2 * 44100) * c.channels);
            source.Read(ours.data(), 2 * 44100);
            // Both arrays are walked with one index below, so a difference in length must end the
            // test here.
            ASSERT_EQ(reference.size(), ours.size()) << c.name;
            // Here mpg123's output is the reference, not the original tone. Encoding loss is the
            // same on both sides and cancels out, which leaves only the difference between the two
            // decoders and allows a limit of 90 dB.
            double signal = 0, noise = 0;
            for (size_t i = 0; i < ours.size(); ++i) {
                signal += double(reference[i]) * reference[i];
                noise += double(reference[i] - ours[i]) * (reference[i] - ours[i]);
            }
            // The floor of 1e-30 avoids a division by zero when both decoders give identical
            // samples.
            EXPECT_GT(10 * std::log10(signal / std::max(noise, 1e-30)), 90.0) << c.name;
        }
    }
}

// A 1 kHz tone in a 16-bit WAV file through our writer and through the lame program with the same
// settings, both decoded by mpg123 and compared with the WAV's samples one by one (no alignment): the
// same length, a gapless frame where lame writes one (none fits a 32 kbit/s frame, for lame either),
// and the signal-to-noise ratio lame gets.
TEST_F(Mp3EncodeFile, AToneComesOutAsTheLameProgramWritesIt)
{
    if (!qtest::HaveProgram("lame") || !qtest::HaveProgram("mpg123") || !qtest::HaveProgram("sox")) {
        GTEST_SKIP() << "lame, mpg123 and sox are needed";
    }
    struct Case {
        const char* name;
        LMp3EncodeSettings settings;
        int rate, channels;
        // Options that make lame match the settings in the same row.
        std::vector<std::string> lame;
    };
    LMp3EncodeSettings vbr4 = Vbr(32, 320), vbr2 = Vbr(32, 320);
    vbr4.nVBRQuality = 4;
    vbr2.nVBRQuality = 2;
    // The stereo rows pass "-m s" because Auto, the default mode here, writes plain stereo, as the
    // channel mode test shows. "--resample 32" holds lame's output at 32 kHz, so that both files
    // can be compared sample by sample.
    const Case cases[] = {
        {"vbr4_32k_mono", vbr4, 32000, 1, {"-V", "4"}},
        {"vbr4_32k_stereo", vbr4, 32000, 2, {"-V", "4", "-m", "s"}},
        {"vbr2_44k_stereo", vbr2, 44100, 2, {"-V", "2", "-m", "s"}},
        {"cbr32_32k_mono", Cbr(32), 32000, 1, {"-b", "32", "--resample", "32", "-q", "2"}},
        {"cbr128_44k_stereo", Cbr(128), 44100, 2, {"-b", "128", "-m", "s", "-q", "2"}},
        {"cbr64_22k_mono", Cbr(64), 22050, 1, {"-b", "64", "-q", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = dir / (std::string(c.name) + ".wav");
        // -D turns off sox's dither, which would otherwise add noise to the WAV.
        ASSERT_EQ(qtest::Run({"sox", "-D", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-b", "16",
                              wav, "synth", "2", "sine", "1000", "vol", "0.5"})
                      .status,
                  0);
        // Read as 32-bit floats, the format mpg123 is asked for below, so the arrays compare
        // directly.
        const std::vector<float> input = [&] {
            qtest::RunResult r = qtest::Run({"sox", wav, "-t", "f32", "-"});
            std::vector<float> v(r.out.size() / 4);
            std::memcpy(v.data(), r.out.data(), v.size() * 4);
            return v;
        }();
        // Ours, from the WAV as the program reads it.
        const std::string ours = dir / (std::string(c.name) + ".mp3");
        {
            // The inner block ends the life of source and sink before mpg123 opens the MP3.
            LSoundSource source = LWaveFile::OpenSource(wav.c_str());
            ASSERT_TRUE(source.IsOK());
            LSoundSink sink = OpenMp3Sink(ours.c_str(), c.settings, c.rate, (unsigned char)c.channels);
            // Samples go from source to sink unchanged with no resampling between them, so any
            // other rate would alter pitch and length.
            ASSERT_EQ(sink->GetSampleRate(), c.rate);
            std::vector<float> block(size_t(8192) * c.channels);
            for (long long done = 0, end = source->GetEndSample(); done < end; done += 8192) {
                // The final block holds what is left: 88200 frames make ten blocks of 8192 and one
                // of 6280.
                const long long n = std::min<long long>(8192, end - done);
                source->Read(block.data(), n);
                sink->Write(block.data(), n);
            }
            ASSERT_FALSE(sink.IsError());
        }
        const std::string theirs = dir / (std::string(c.name) + "_lame.mp3");
        std::vector<std::string> lame = {"lame", "--quiet"};
        lame.insert(lame.end(), c.lame.begin(), c.lame.end());
        lame.insert(lame.end(), {wav, theirs});
        ASSERT_EQ(qtest::Run(lame).status, 0);
        // Decodes with mpg123, stores the ratio against the WAV in snr and returns the length. The
        // length counts samples over all channels, so two seconds of 44.1 kHz stereo are 176400.
        // The loop stops at the shorter array, so a difference in length shows only in the
        // returned value.
        auto decode = [&](const std::string& path, double& snr) {
            qtest::RunResult r = qtest::Run({"mpg123", "-q", "-e", "f32", "-s", path});
            std::vector<float> v(r.out.size() / 4);
            std::memcpy(v.data(), r.out.data(), v.size() * 4);
            double signal = 0, noise = 0;
            for (size_t i = 0; i < input.size() && i < v.size(); ++i) {
                signal += double(input[i]) * input[i];
                noise += (double(input[i]) - v[i]) * (double(input[i]) - v[i]);
            }
            snr = 10 * std::log10(signal / std::max(noise, 1e-30));
            return (long long)v.size();
        };
        double ourSnr = 0, lameSnr = 0;
        const long long ourLength = decode(ours, ourSnr), lameLength = decode(theirs, lameSnr);
        EXPECT_EQ(ourLength, lameLength);
        // LAME marks the tag "Info" in constant bit rate files and "Xing" in variable ones, so
        // either counts.
        auto tagged = [](const std::string& path) {
            const std::string head = qtest::ReadFile(path).substr(0, 200);
            return head.find("Info") != std::string::npos || head.find("Xing") != std::string::npos;
        };
        // Compares the two files with each other and doesn't demand a tag, since the 32 kbit/s row
        // has none on either side.
        EXPECT_EQ(tagged(ours), tagged(theirs));
        // The limit is relative because the ratio depends on the bit rate and quality of the row;
        // only a gap of more than 1 dB from lame fails.
        EXPECT_NEAR(ourSnr, lameSnr, 1.0);
        std::printf("%s: ours %.1f dB, lame %.1f dB, %lld samples, gapless frame %d\n", c.name, ourSnr, lameSnr,
                    ourLength, int(tagged(ours)));
    }
}

TEST_F(Mp3EncodeFile, AnUnwritableFolderGivesAnErrorSinkAndNoFile)
{
    // The parent folders don't exist, so the file can't be created.
    std::string path = dir / "no/such/folder/x.mp3";
    LSoundSink sink = OpenMp3Sink(path.c_str(), Cbr(128), 44100, 2);
    EXPECT_TRUE(sink.IsError());
    // An error sink must still answer calls. It reports the requested rate but one channel,
    // although two were asked for, so callers have to check IsError() before relying on the
    // format.
    EXPECT_EQ(sink->GetSampleRate(), 44100);
    EXPECT_EQ(sink->GetChannels(), 1);
}

}  // namespace
