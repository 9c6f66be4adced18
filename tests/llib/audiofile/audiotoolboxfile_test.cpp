// ctest-labels: sound acceptance
// Files written through the audio file sink in every coding it offers, checked by ffprobe (and soxi
// where sox reads the format), then read back through the source and compared with what went in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <llib/audiofile/laudiotoolboxfile.h>
#include <testsupport.h>

namespace {

// Writes a two-tone signal through file sinks in many codings and checks the results with outside
// tools and by reading them back. Signal is a pure function of frame and channel, so a test can
// work out what any frame should hold without keeping a copy of what it wrote. Each test fills a
// format description, opens a sink with it, lets the sink go out of scope, and only then probes or
// reopens the file. The remaining tests check the format description, the adjusting of requests,
// seeking, error states and the choice of bit rate without a full round trip.
constexpr int kRate = 44100;
constexpr long long kFrames = 44100 + 777;  // not a multiple of any block or packet

// Left 440 Hz, right 1000 Hz, at 0.5.
float Signal(long long frame, int channel)
{
    double f = channel == 0 ? 440.0 : 1000.0;
    return float(0.5 * std::sin(2 * M_PI * f * double(frame) / kRate));
}

// Sends the signal in blocks of 8192 frames with a short last one: for 44877 frames that is five
// full blocks and one of 3917. The sink is given frame counts, not sample counts, so the buffer
// holds channels times as many floats.
void WriteSignal(LSoundSink& sink, int channels, long long frames)
{
    std::vector<float> block(8192 * size_t(channels));
    for (long long at = 0; at < frames; at += 8192) {
        long long n = std::min<long long>(8192, frames - at);
        for (long long i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) block[size_t(i * channels + c)] = Signal(at + i, c);
        sink->Write(block.data(), n);
    }
}

// Asks ffprobe about the first audio stream and returns the bare values on one line. With keys and
// wrappers switched off each value comes on its own line, so "aac", "44100" and "2" become "aac
// 44100 2".
std::string Probe(const std::string& path, const char* entries)
{
    auto r = qtest::Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entries, "-of",
                         "default=noprint_wrappers=1:nokey=1", path});
    // Trailing newlines must go before the inner ones turn into spaces, or the result would end in
    // a space and the exact comparisons would fail.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    for (char& c : out)
        if (c == '\n') c = ' ';
    return out;
}

struct Case {
    const char* name;
    const char* file;
    // This and dataFormat must be exactly four characters long, because the test reinterprets each
    // pointer as an array of five chars, the terminator included. That is why AAC is spelled with
    // a trailing space.
    const char* fileType;
    const char* dataFormat;
    int bits;
    bool isFloat;
    bool bigEndian;
    const char* codec;      // what ffprobe must name
    const char* soxBits;    // soxi -b, or null where sox does not read the file
    double tolerance;       // largest difference read back (lossless codings), or 0 for lossy
};

// The integer PCM tolerances allow about two quantisation steps: at 16 bits a step is 1/32768 and
// the limit 1/16384, at 8 bits 1/128 and 1/64. A-law and mu-law get a flat 0.02 because their
// steps grow with the level.
const Case kCases[] = {
    {"wav 8-bit", "a.wav", "WAVE", "lpcm", 8, false, false, "pcm_u8", "8", 1.0 / 64},
    {"wav 16-bit", "b.wav", "WAVE", "lpcm", 16, false, false, "pcm_s16le", "16", 1.0 / 16384},
    {"wav 24-bit", "c.wav", "WAVE", "lpcm", 24, false, false, "pcm_s24le", "24", 1.0 / 4000000},
    {"wav 32-bit", "d.wav", "WAVE", "lpcm", 32, false, false, "pcm_s32le", "32", 1e-6},
    {"wav float", "e.wav", "WAVE", "lpcm", 32, true, false, "pcm_f32le", "32", 1e-7},
    {"wav a-law", "f.wav", "WAVE", "alaw", 8, false, false, "pcm_alaw", "8", 0.02},
    {"wav mu-law", "g.wav", "WAVE", "ulaw", 8, false, false, "pcm_mulaw", "8", 0.02},
    {"aiff 16-bit", "h.aiff", "AIFF", "lpcm", 16, false, true, "pcm_s16be", "16", 1.0 / 16384},
    {"aiff 24-bit", "i.aiff", "AIFF", "lpcm", 24, false, true, "pcm_s24be", "24", 1.0 / 4000000},
    {"au 16-bit", "j.au", "NeXT", "lpcm", 16, false, true, "pcm_s16be", "16", 1.0 / 16384},
    {"au mu-law", "k.au", "NeXT", "ulaw", 8, false, true, "pcm_mulaw", "8", 0.02},
    {"caf 16-bit", "l.caf", "caff", "lpcm", 16, false, false, "pcm_s16le", nullptr, 1.0 / 16384},
    {"caf alac", "m.caf", "caff", "alac", 16, false, false, "alac", nullptr, 1.0 / 16384},
    {"m4a alac 24-bit", "n.m4a", "m4af", "alac", 24, false, false, "alac", nullptr, 1.0 / 4000000},
    {"m4a aac", "o.m4a", "m4af", "aac ", 16, false, false, "aac", nullptr, 0},
    {"adts aac", "p.aac", "adts", "aac ", 16, false, false, "aac", nullptr, 0},
};

TEST(AudioToolBoxFile, EveryCodingWrittenAndReadBack)
{
    qtest::TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.file;
        LAudioToolBoxFileFormatInfo info;
        info.nSampleRate = kRate;
        info.nChannels = 2;
        info.nBitsPerSample = uint8_t(c.bits);
        info.bFloat = c.isFloat;
        info.bBigEndian = c.bigEndian;
        // A plain char pointer cannot bind to the array parameter that string literals match,
        // hence the cast. It reads five bytes, which a four-character literal and its terminator
        // fill exactly.
        info.nFileType = LFourCC(*reinterpret_cast<const char(*)[5]>(c.fileType));
        info.nDataFormat = LFourCC(*reinterpret_cast<const char(*)[5]>(c.dataFormat));
        info.nBitRateKbps = 128;
        {
            // The inner scope releases the sink before ffprobe and soxi open the file, so they see
            // it finished and not half written.
            LSoundSink sink = LAudioToolBoxFile::OpenSink(path.c_str(), info);
            ASSERT_FALSE(sink.IsError());
            WriteSignal(sink, 2, kFrames);
            EXPECT_EQ(sink->GetFramesWritten(), kFrames);
        }
        EXPECT_EQ(Probe(path, "stream=codec_name,sample_rate,channels"),
                  std::string(c.codec) + " 44100 2");
        if (c.soxBits) {
            EXPECT_EQ(qtest::Run({"soxi", "-b", path}).out, std::string(c.soxBits) + "\n");
            // soxi -s counts samples per channel, so a stereo file gives the frame count and not
            // twice that.
            EXPECT_EQ(qtest::Run({"soxi", "-s", path}).out, std::to_string(kFrames) + "\n");
        }

        LSoundSource source = LAudioToolBoxFile::OpenSource(path.c_str());
        ASSERT_TRUE(source.IsOK()) << int(source->GetState());
        EXPECT_EQ(source->GetSampleRate(), kRate);
        EXPECT_EQ(source->GetChannels(), 2);
        // Reading goes 1000 frames beyond what was written, to see what the source gives after its
        // end.
        std::vector<float> all(size_t(kFrames + 1000) * 2);
        for (long long at = 0; at < kFrames + 1000; at += 8192)
            source->Read(all.data() + at * 2, std::min<long long>(8192, kFrames + 1000 - at));
        // The position counts frames asked for, even past the end: 44877 + 1000 = 45877.
        EXPECT_EQ(source->GetPositionSample(), kFrames + 1000);
        if (c.tolerance > 0) {
            EXPECT_EQ(source->GetEndSample(), kFrames);
            // The largest error over both channels is gathered first, so a bad coding gives one
            // failure with its worst value and not thousands.
            double worst = 0;
            for (long long i = 0; i < kFrames; ++i)
                for (int ch = 0; ch < 2; ++ch) worst = std::max(worst, double(std::fabs(all[size_t(i * 2 + ch)] - Signal(i, ch))));
            EXPECT_LE(worst, c.tolerance);
            for (long long i = kFrames; i < kFrames + 1000; ++i) ASSERT_EQ(all[size_t(i * 2)], 0.0f) << i;
        } else {
            // Lossy: the same length within a packet, and the tone's level in the middle.
            EXPECT_NEAR(double(source->GetEndSample()), double(kFrames), 2048.0);
            // Lossy codings change the samples themselves, so only the RMS level is compared.
            // Frames 10000 to 29999 keep clear of both ends of the file, and a sine of amplitude
            // 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
            double power[2] = {0, 0};
            for (long long i = 10000; i < 30000; ++i)
                for (int ch = 0; ch < 2; ++ch) power[ch] += double(all[size_t(i * 2 + ch)]) * all[size_t(i * 2 + ch)];
            for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(std::sqrt(power[ch] / 20000), 0.5 / std::sqrt(2.0), 0.03);
        }
    }
}

TEST(AudioToolBoxFile, WavCodingsAndTheirDescription)
{
    struct {
        unsigned coding;
        unsigned char bits;
        const char* format;
        bool isFloat;
        uint32_t flags;
        // Channels times bytes per sample for PCM: 2 * 2 = 4 at 16 bits and 2 * 4 = 8 for float.
        // The companded rows expect 0.
        uint32_t bytesPerFrame;
    } cases[] = {
        {1, 16, "lpcm", false, 12, 4}, {3, 32, "lpcm", true, 9, 8}, {6, 8, "alaw", false, 0, 0},
        {7, 8, "ulaw", false, 0, 0},   {5, 16, "ulaw", false, 0, 0},  // other codings keep the data format
    };
    // One description serves all rows, so their order matters. Coding 5 expects "ulaw" only
    // because the row before it set that, and the a-law row after the float row shows that the
    // float flag is cleared again.
    LAudioToolBoxFileFormatInfo info;
    for (const auto& c : cases) {
        info.SetWavInfo(22050, 2, c.bits, c.coding);
        EXPECT_EQ(info.nFileType, LFourCC("WAVE"));
        EXPECT_EQ(info.nDataFormat, LFourCC(*reinterpret_cast<const char(*)[5]>(c.format))) << c.coding;
        EXPECT_EQ(info.bFloat, c.isFloat) << c.coding;
        LAudioStreamDescription d;
        EXPECT_EQ(info.FillASBD(d), 22050);
        EXPECT_EQ(d.mFormatFlags, c.flags) << c.coding;
        EXPECT_EQ(d.mBytesPerFrame, c.bytesPerFrame) << c.coding;
    }
    // Set beforehand so that the check below proves SetWavInfo resets it.
    info.bBigEndian = true;
    info.SetWavInfo(8000, 1, 24, 1);
    EXPECT_FALSE(info.bBigEndian);
    info.bBigEndian = true;
    LAudioStreamDescription d;
    info.FillASBD(d);
    // The integer PCM flags of 12 from the table plus 2 for big-endian order.
    EXPECT_EQ(d.mFormatFlags, 14u);
    info.nDataFormat = LFourCC("aac ");
    info.FillASBD(d);
    EXPECT_EQ(d.mFramesPerPacket, 1024u);
    info.nDataFormat = LFourCC("alac");
    // The description still holds the 24 bits given to SetWavInfo above, and the flags expected
    // here go with that depth.
    info.FillASBD(d);
    EXPECT_EQ(d.mFormatFlags, 3u);
}

TEST(AudioToolBoxFile, RequestsMadeWritable)
{
    qtest::TempDir dir;
    LAudioToolBoxFileFormatInfo info;
    info.SetWavInfo(4000, 1, 16, 1);
    {
        LSoundSink sink = LAudioToolBoxFile::OpenSink((dir / "low.wav").c_str(), info);
        // OpenSink writes its adjustments back into the caller's description: 4000 Hz is raised to
        // 8000 here, and six channels become two further down. Callers must therefore size their
        // buffers from the description or the sink after opening, not from what they asked for.
        EXPECT_EQ(info.nSampleRate, 8000);
        EXPECT_EQ(sink->GetSampleRate(), 8000);
        std::vector<float> silence(800);
        sink->Write(silence.data(), 800);
    }
    EXPECT_EQ(qtest::Run({"soxi", "-r", dir / "low.wav"}).out, "8000\n");

    LAudioToolBoxFileFormatInfo he;
    he.nChannels = 6;
    he.nFileType = LFourCC("m4af");
    he.nDataFormat = LFourCC("aacp");
    {
        LSoundSink sink = LAudioToolBoxFile::OpenSink((dir / "he.m4a").c_str(), he);
        EXPECT_EQ(he.nChannels, 2);
        ASSERT_FALSE(sink.IsError());
        std::vector<float> silence(4096 * 2);
        sink->Write(silence.data(), 4096);
    }
    EXPECT_EQ(Probe(dir / "he.m4a", "stream=channels"), "2");

    // No file name, an unknown container, and a folder that does not exist: sinks in error.
    LAudioToolBoxFileFormatInfo plain;
    LSoundSink none = LAudioToolBoxFile::OpenSink("", plain);
    EXPECT_TRUE(none.IsError());
    // A sink in error can still be asked for its rate and channels.
    EXPECT_EQ(none->GetSampleRate(), 44100);
    EXPECT_EQ(none->GetChannels(), 1);
    plain.nFileType = LFourCC("XXXX");
    EXPECT_TRUE(LAudioToolBoxFile::OpenSink((dir / "x.xxx").c_str(), plain).IsError());
    // A known container again, so that the missing folder is the only cause left for the error.
    plain.nFileType = LFourCC("WAVE");
    EXPECT_TRUE(LAudioToolBoxFile::OpenSink((dir / "missing/x.wav").c_str(), plain).IsError());
}

TEST(AudioToolBoxFile, SeekingAndBadFiles)
{
    qtest::TempDir dir;
    const std::string path = dir / "seek.wav";
    LAudioToolBoxFileFormatInfo info;
    info.SetWavInfo(kRate, 2, 16, 1);
    {
        LSoundSink sink = LAudioToolBoxFile::OpenSink(path.c_str(), info);
        WriteSignal(sink, 2, kFrames);
    }
    LSoundSource source = LAudioToolBoxFile::OpenSource(path.c_str());
    ASSERT_TRUE(source.IsOK());
    std::vector<float> block(200);
    // Seek keeps the position it was given, even outside the file. After a seek to -5 the source
    // reports -5, the read starts with frame 0 of the file, and the position then stands at 95. A
    // firstFrame of -1 marks a read that must be all zeros.
    struct {
        long long seek;
        long long reported;
        long long firstFrame;  // the frame the next read starts with in the file
    } steps[] = {{30000, 30000, 30000}, {100, 100, 100}, {-5, -5, 0}, {kFrames + 50, kFrames + 50, -1}};
    for (const auto& s : steps) {
        source->Seek(s.seek);
        EXPECT_EQ(source->GetPositionSample(), s.reported);
        source->Read(block.data(), 100);
        EXPECT_EQ(source->GetPositionSample(), s.reported + 100);
        for (int i = 0; i < 100; ++i) {
            float expected = s.firstFrame < 0 ? 0.0f : Signal(s.firstFrame + i, 0);
            // Only the left channel is compared, at every second float of the interleaved block.
            ASSERT_NEAR(block[size_t(i * 2)], expected, 1.0 / 16384) << s.seek << " " << i;
        }
    }

    qtest::WriteFile(dir / "junk.wav", std::string(1000, 'j'));
    struct {
        std::string path;
        int state;
    } bad[] = {{dir / "nothing.wav", kSoundStateFileUnreadable}, {dir / "junk.wav", kSoundStateFileUnreadable},
               {"", kSoundStateFileUnreadable}};
    for (const auto& b : bad) {
        LSoundSource s = LAudioToolBoxFile::OpenSource(b.path.c_str());
        EXPECT_EQ(s->GetState(), b.state) << b.path;
        // A source in error must still accept a read and give silence, so callers need not check
        // the state before each block.
        s->Read(block.data(), 50);
        EXPECT_EQ(block[0], 0.0f);
    }
}

TEST(AudioToolBoxFile, SupportedBitRates)
{
    // Rates in bits per second, in ascending pairs of lowest and highest. A request in kbps is
    // multiplied by 1000 and kept if a range holds it, as 48 is. One in a gap moves up to the next
    // range, so 80 gives 96000 and 140 gives 160000. Requests outside all ranges go to the nearest
    // end: 8 gives 32000 and 500 gives 256000.
    const uint32_t ranges[][2] = {{32000, 64000}, {96000, 128000}, {160000, 256000}};
    struct {
        uint32_t kbps;
        uint32_t expected;
    } cases[] = {{48, 48000}, {8, 32000}, {80, 96000}, {128, 128000}, {140, 160000}, {500, 256000}};
    for (const auto& c : cases)
        EXPECT_EQ(LSoundSinkAudioToolBoxFile::GetSupportedBitRate(ranges, 3, c.kbps), c.expected) << c.kbps;
    // With no ranges to choose from, the request passes through unchanged apart from the unit.
    EXPECT_EQ(LSoundSinkAudioToolBoxFile::GetSupportedBitRate(ranges, 0, 77), 77000u);

    LAudioToolBoxFileFormatInfo info;
    info.nDataFormat = LFourCC("aac ");
    info.nBitRateKbps = 128;
    // Left unset because the call fills them. The quality is checked only once variable rate is
    // on.
    uint32_t rate, quality;
    bool variable;
    LSoundSinkAudioToolBoxFile::ConfigConverterVariablePacket(info, rate, variable, quality);
    EXPECT_EQ(rate, 128000u);
    EXPECT_FALSE(variable);
    // Mode 3 turns on variable bit rate, and the quality is then handed on as given.
    info.nBitRateControlMode = 3;
    info.nVBRQuality = 100;
    LSoundSinkAudioToolBoxFile::ConfigConverterVariablePacket(info, rate, variable, quality);
    EXPECT_TRUE(variable);
    EXPECT_EQ(quality, 100u);
}

}  // namespace
