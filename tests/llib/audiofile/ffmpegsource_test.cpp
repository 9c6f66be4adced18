// ctest-labels: audiofile acceptance
// The FFmpeg media source on files made by the ffmpeg program: every container decodes to the
// samples `ffmpeg -f f32le` gives (after aligning the two, since decoders differ in how much of
// the encoder's delay they keep), a stream that starts 2 s into its container begins with 2 s of
// silence, planar and packed codings of the same samples read equal, and double-precision and
// 64-bit integer samples convert correctly. MP3 in any container starts at the input's first sample.
// Seeking lands on the sample asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/lffmpegsource.h>
#include <llib/audiofile/lgensource.h>
#include <llib/core/lprocess.h>
#include <platform/avnames.h>
#include <testsupport.h>

namespace {

constexpr int kRate = 48000;

// A stereo tone pair, 1.5 s, with different content on each channel.
std::string MakeTone(const qtest::TempDir& dir)
{
    std::string path = dir / "tone.wav";
    auto r = qtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000:d=1.5", "-c:a", "pcm_f32le",
                         path});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

std::string Make(const std::string& tone, const std::string& out, const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", tone};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(out);
    auto r = qtest::Run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

// Everything the source gives until it stops streaming.
std::vector<float> DecodeAll(LSoundSource& s)
{
    std::vector<float> all;
    std::vector<float> block(1024 * static_cast<size_t>(s->GetChannels()));
    for (int guard = 0; s->IsStreaming() && guard < 100000; ++guard) {
        s->Read(block.data(), 1024);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

std::vector<float> Reference(const std::string& path)
{
    auto r = qtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "f32le", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<float> v(r.out.size() / 4);
    std::memcpy(v.data(), r.out.data(), v.size() * 4);
    return v;
}

// The largest difference between `ours` and `reference` after the best shift of whole frames
// (within 4096 frames); `overlap` receives the frames compared.
double AlignedDifference(const std::vector<float>& ours, const std::vector<float>& reference, int channels,
                         long long* overlap)
{
    long long a = static_cast<long long>(ours.size()) / channels;
    long long b = static_cast<long long>(reference.size()) / channels;
    double best = 1e9;
    long long bestLag = 0;
    for (long long lag = -4096; lag <= 4096; ++lag) {
        double sum = 0;
        long long n = 0;
        for (long long i = 2000; i < 6000; i += 7) {
            long long j = i + lag;
            if (i >= a || j < 0 || j >= b) continue;
            for (int c = 0; c < channels; ++c) sum += std::fabs(ours[i * channels + c] - reference[j * channels + c]);
            ++n;
        }
        // Ties (a periodic signal matches itself a whole period away) go to the smallest shift.
        if (n > 100 && (sum / n < best || (sum / n == best && std::llabs(lag) < std::llabs(bestLag)))) {
            best = sum / n;
            bestLag = lag;
        }
    }
    double worst = 0;
    long long n = 0;
    for (long long i = 0; i < a; ++i) {
        long long j = i + bestLag;
        if (j < 0 || j >= b) continue;
        for (int c = 0; c < channels; ++c)
            worst = std::max(worst, static_cast<double>(std::fabs(ours[i * channels + c] - reference[j * channels + c])));
        ++n;
    }
    *overlap = n;
    return worst;
}

struct Case {
    const char* file;
    std::vector<std::string> options;
};

TEST(FFmpegSource, ContainersDecodeToTheSamplesOfTheFfmpegProgram)
{
    ASSERT_TRUE(LFFMPEGManager::Get()->IsAvailable());
    qtest::TempDir dir;
    std::string tone = MakeTone(dir);
    const std::vector<Case> cases = {
        {"a.mkv", {}},
        {"a.mov", {}},
        {"a.3gp", {"-c:a", "aac"}},
        {"a.flv", {}},
        {"a.ogg", {}},
        {"a.opus", {}},
        {"a.m4a", {}},
        {"a.ac3", {}},
        {"f64.mkv", {"-c:a", "pcm_f64le"}},
        {"s64.nut", {"-c:a", "pcm_s64le"}},
        {"s16planar.nut", {"-c:a", "pcm_s16le_planar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = Make(tone, dir / c.file, c.options);
        LSoundSource s = LFFMPEGOpenSoundSource(path.c_str());
        ASSERT_TRUE(s.IsOK());
        EXPECT_EQ(s->GetSampleRate(), kRate);
        ASSERT_EQ(s->GetChannels(), 2);
        std::vector<float> ours = DecodeAll(s);
        std::vector<float> reference = Reference(path);
        long long overlap = 0;
        double worst = AlignedDifference(ours, reference, 2, &overlap);
        EXPECT_LE(worst, 0.5 / 32768) << "relative to the peak of 0.5";
        EXPECT_GE(overlap, static_cast<long long>(reference.size()) / 2 - 2048);
        EXPECT_FALSE(s->IsStreaming());
    }
}

// Planar and packed codings of the same integers give the same floats, sample for sample; the
// 64-bit integer and double codings match the float original.
TEST(FFmpegSource, PlanarAndPackedAndWideFormatsAgree)
{
    qtest::TempDir dir;
    std::string tone = MakeTone(dir);
    auto decode = [&](const char* name, std::vector<std::string> options) {
        std::string path = Make(tone, dir / name, options);
        LSoundSource s = LFFMPEGOpenSoundSource(path.c_str());
        EXPECT_TRUE(s.IsOK()) << name;
        return DecodeAll(s);
    };
    std::vector<float> original = decode("orig.nut", {"-c:a", "pcm_f32le"});
    struct Pair {
        const char* packed;
        const char* planar;
        const char* packedCodec;
        const char* planarCodec;
    };
    for (const Pair& p : {Pair{"p16.nut", "q16.nut", "pcm_s16le", "pcm_s16le_planar"},
                          Pair{"p24.nut", "q24.nut", "pcm_s24le", "pcm_s24le_planar"},
                          Pair{"p32.nut", "q32.nut", "pcm_s32le", "pcm_s32le_planar"}}) {
        SCOPED_TRACE(p.planarCodec);
        std::vector<float> packed = decode(p.packed, {"-c:a", p.packedCodec});
        std::vector<float> planar = decode(p.planar, {"-c:a", p.planarCodec});
        ASSERT_EQ(packed.size(), planar.size());
        EXPECT_TRUE(packed == planar);
        ASSERT_GE(packed.size(), original.size() / 2);
        double worst = 0;
        for (size_t i = 0; i < 1.5 * kRate * 2; ++i) worst = std::max(worst, double(std::fabs(packed[i] - original[i])));
        EXPECT_LE(worst, 1.0 / 32768);
    }
    for (const char* codec : {"pcm_f64le", "pcm_s64le"}) {
        SCOPED_TRACE(codec);
        std::vector<float> wide = decode((std::string(codec) + ".nut").c_str(), {"-c:a", codec});
        ASSERT_GE(wide.size(), size_t(1.5 * kRate * 2));
        double worst = 0;
        for (size_t i = 0; i < 1.5 * kRate * 2; ++i) worst = std::max(worst, double(std::fabs(wide[i] - original[i])));
        EXPECT_LE(worst, 1e-6);
    }
}

// The audio stream starts 2 s after the container's start (its video starts at 0): the source
// begins with 2 s of silence, then the tone from its first sample.
TEST(FFmpegSource, StreamOffsetStartsWithSilence)
{
    qtest::TempDir dir;
    std::string tone = MakeTone(dir);
    std::string path = dir / "offset.mkv";
    auto r = qtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=black:s=32x32:d=4",
                         "-itsoffset", "2", "-i", tone, "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a",
                         "pcm_f32le", path});
    ASSERT_EQ(r.status, 0) << r.err;
    LSoundSource s = LFFMPEGOpenSoundSource(path.c_str());
    ASSERT_TRUE(s.IsOK());
    std::vector<float> all = DecodeAll(s);
    std::vector<float> reference = Reference(tone);
    ASSERT_GE(all.size(), size_t(2 * kRate * 2) + reference.size());
    for (size_t i = 0; i < size_t(2 * kRate * 2); ++i) ASSERT_EQ(all[i], 0.0f) << i;
    double worst = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        worst = std::max(worst, double(std::fabs(all[2 * kRate * 2 + i] - reference[i])));
    EXPECT_EQ(worst, 0.0);
}

// A seek reads on from exactly the frame asked for, without leading silence (in a container whose
// time stamps count samples; Matroska rounds them to milliseconds).
TEST(FFmpegSource, SeekLandsOnTheFrame)
{
    qtest::TempDir dir;
    std::string tone = MakeTone(dir);
    std::string path = Make(tone, dir / "seek.nut", {"-c:a", "pcm_f32le"});
    std::vector<float> reference = Reference(tone);
    LSoundSource s = LFFMPEGOpenSoundSource(path.c_str());
    ASSERT_TRUE(s.IsOK());
    for (long long frame : {24000LL, 4800LL, 0LL, 60000LL}) {
        SCOPED_TRACE(frame);
        s->Seek(frame);
        EXPECT_EQ(s->GetPositionSample(), frame);
        std::vector<float> block(2 * 1000);
        s->Read(block.data(), 1000);
        for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], reference[size_t(frame) * 2 + i]) << i;
    }
}

// MP3 in containers that say nothing of the encoder's delay (Matroska, AVI, FLV) starts with the
// decoder's 529 and LAME's 576 samples; in those that place the start themselves (MP4, MOV: an edit
// list) it does not. Either way the audio begins with the input's first sample: compared with the
// input sample by sample, not aligned first, it is the input within the codec's noise, through the
// source and through the dispatcher.
TEST(FFmpegSource, Mp3InAnyContainerStartsAtTheInputsFirstSample)
{
    qtest::ScopedHome home;
    qtest::TempDir dir;
    const std::string tone = MakeTone(dir);
    const std::vector<float> input = Reference(tone);
    const long long inputFrames = static_cast<long long>(input.size()) / 2;
    // Signal to noise over the input's length, ours[i] against input[i].
    auto snr = [&](const std::vector<float>& ours) {
        double signal = 0, noise = 0;
        for (size_t i = 0; i < input.size() && i < ours.size(); ++i) {
            signal += double(input[i]) * input[i];
            noise += (double(input[i]) - ours[i]) * (double(input[i]) - ours[i]);
        }
        return 10 * std::log10(signal / std::max(noise, 1e-30));
    };
    for (const char* name : {"a.mkv", "a.avi", "a.flv", "a.mp4", "a.mov"}) {
        SCOPED_TRACE(name);
        const std::string path = Make(tone, dir / (std::string("mp3_") + name), {"-c:a", "libmp3lame", "-b:a", "192k"});
        LSoundSource s = LFFMPEGOpenSoundSource(path.c_str());
        ASSERT_TRUE(s.IsOK());
        const std::vector<float> ours = DecodeAll(s);
        // 1105 frames late would give about 0 dB on these tones.
        EXPECT_GT(snr(ours), 30.0);

        LProcessInterfaceVoid none;
        LGenSourceOpenInterfaceProcess work(none);
        LSoundSource opened;
        ASSERT_EQ(ProcessGenSourceOpenSource(opened, path.c_str(), work, true, ""), LProcessResultDone);
        // The container knows no padding: the end lies within the encoder's last frame.
        const long long end = opened->GetEndSample();
        EXPECT_GE(end, inputFrames);
        EXPECT_LT(end, inputFrames + 2 * 1152);
        std::vector<float> all(size_t(end) * 2);
        opened->Read(all.data(), end);
        EXPECT_GT(snr(all), 30.0);
    }
}

TEST(FFmpegSource, BadInputFailsSoftly)
{
    qtest::TempDir dir;
    qtest::WriteFile(dir / "junk.mkv", std::string(4096, 'x'));
    qtest::WriteFile(dir / "meta.ram", "rtsp://example.invalid/a.rm\n");
    qtest::WriteFile(dir / "a.jp2", std::string(64, 0));
    for (const char* name : {"junk.mkv", "missing.mkv", "meta.ram", "a.jp2"}) {
        SCOPED_TRACE(name);
        LSoundSource s = LFFMPEGOpenSoundSource((dir / name).c_str());
        EXPECT_FALSE(s.IsOK());
    }
    EXPECT_FALSE(LFFMPEGSourceManager::IsFileSupported("x.TIF"));
    EXPECT_TRUE(LFFMPEGSourceManager::IsFileSupported("x.mkv"));
}

// The dispatcher's FFmpeg row decodes through the libraries into float: a float stream that
// overshoots full scale (1.5) and a small one (below a 16-bit step) come back exact.
TEST(FFmpegSource, DispatcherDecodesToFloat)
{
    qtest::ScopedHome home;
    qtest::TempDir dir;
    std::string path = dir / "loud.mkv";
    auto r = qtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "aevalsrc=1.5*sin(2*PI*440*t)|0.00001*sin(2*PI*660*t):s=48000:d=0.5", "-c:a", "pcm_f32le",
                         path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<float> reference = Reference(path);
    LProcessInterfaceVoid none;
    LGenSourceOpenInterfaceProcess work(none);
    LSoundSource source;
    ASSERT_EQ(ProcessGenSourceOpenSource(source, path.c_str(), work, true, ""), LProcessResultDone);
    ASSERT_EQ(source->GetChannels(), 2);
    ASSERT_EQ(source->GetEndSample() * 2, static_cast<long long>(reference.size()));
    std::vector<float> ours(reference.size());
    source->Read(ours.data(), source->GetEndSample());
    EXPECT_TRUE(ours == reference);
}

// Decoded to its real end and trimmed as the codec says, without any aligning, by the media decoder
// and by the file opener (through the audio file services): lossless tracks in
// Matroska give exactly their source's samples; Vorbis in Matroska and WebM and Opus in WebM and
// Ogg give exactly what the ffmpeg program decodes (no silence for the decoder's priming or the
// Opus pre-skip); Musepack gives exactly the source's length (its stream header's count, past
// FFmpeg's decoder delay and last whole frame), sample for sample what mpcdec decodes.
TEST(FFmpegSource, EachTrackDecodesToItsRealLength)
{
    ASSERT_TRUE(LFFMPEGManager::Get()->IsAvailable());
    qtest::ScopedHome home;
    qtest::TempDir dir;
    const std::string source = dir / "source.wav";
    // A sweep (nothing repeats, so an offset cannot hide) of an odd length.
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", "2.345", "sine",
                          "200-5000", "sine", "700-300", "vol", "0.5"})
                  .status,
              0);
    const long long sourceFrames = 103414;  // 2.345 s at 44100 Hz
    struct Track {
        const char* file;
        std::vector<std::string> make;  // "IN" and "OUT" stand for the paths
        const char* reference;          // "source", "ffmpeg" or "mpcdec"
        double tolerance;               // float rounding (1e-7) for the ffmpeg program's own decode
    };
    const std::vector<std::string> ff = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "IN", "-c:a"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> v = ff;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    const Track tracks[] = {
        {"pcm.mkv", with({"pcm_s16le", "OUT"}), "source", 0},
        {"flac.mkv", with({"flac", "OUT"}), "source", 0},
        {"vorbis.mkv", with({"libvorbis", "OUT"}), "ffmpeg", 1e-7},
        {"vorbis.webm", with({"libvorbis", "OUT"}), "ffmpeg", 1e-7},
        {"opus.webm", with({"libopus", "OUT"}), "ffmpeg", 1e-7},
        {"opusenc.opus", {"opusenc", "--quiet", "IN", "OUT"}, "ffmpeg", 1e-7},
        {"a.mpc", {"mpcenc", "--silent", "IN", "OUT"}, "mpcdec", 2.0 / 32768},
    };
    for (const Track& t : tracks) {
        SCOPED_TRACE(t.file);
        const std::string file = dir / t.file, decoded = dir / (std::string(t.file) + ".wav");
        std::vector<std::string> make;
        for (const auto& a : t.make) make.push_back(a == "IN" ? source : a == "OUT" ? file : a);
        auto made = qtest::Run(make);
        ASSERT_EQ(made.status, 0) << made.err;
        LProcessInterfaceVoid none;
        ASSERT_EQ(LFFMPEGDecodeToFloatWav(none, file.c_str(), decoded.c_str(), -1), LProcessResultDone);
        auto ours = qtest::Run({"sox", decoded, "-t", "f32", "-"});
        ASSERT_EQ(ours.status, 0) << ours.err;
        std::string reference;
        if (std::strcmp(t.reference, "source") == 0) {
            reference = qtest::Run({"sox", source, "-t", "f32", "-"}).out;
        } else if (std::strcmp(t.reference, "ffmpeg") == 0) {
            reference = qtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "f32le", "-"}).out;
        } else {
            const std::string wav = dir / "mpcdec.wav";
            ASSERT_EQ(qtest::Run({"mpcdec", file, wav}).status, 0);
            reference = qtest::Run({"sox", wav, "-t", "f32", "-"}).out;
            EXPECT_EQ((long long)reference.size() / 8, sourceFrames);
        }
        // Opus decodes at 48 kHz; Vorbis in Matroska keeps 10 frames of its last block (ffmpeg too).
        const int rate = std::string(t.file).find("opus") != std::string::npos ? 48000 : 44100;
        const long long expected =
            (rate == 48000 ? 112560 : sourceFrames) + (std::string(t.file).find("vorbis") != std::string::npos ? 10 : 0);
        std::vector<float> b(reference.size() / 4);
        std::memcpy(b.data(), reference.data(), b.size() * 4);
        auto compare = [&](const std::vector<float>& a) {
            ASSERT_EQ(a.size(), b.size());
            double worst = 0;
            size_t at = 0;
            for (size_t i = 0; i < a.size(); ++i)
                if (std::fabs(a[i] - b[i]) > worst) worst = std::fabs(a[i] - b[i]), at = i;
            EXPECT_LE(worst, t.tolerance) << "at sample " << at;
        };
        // The media decoder's float WAV, as sox reads it.
        EXPECT_EQ((long long)ours.out.size() / 8, expected);
        std::vector<float> a(ours.out.size() / 4);
        std::memcpy(a.data(), ours.out.data(), a.size() * 4);
        compare(a);
        // The file as the open-any-file dispatcher opens it (what Process File and the player read).
        LGenSourceOpenInterfaceProcess work(none);
        LSoundSource opened;
        ASSERT_EQ(ProcessGenSourceOpenSource(opened, file.c_str(), work, true, ""), LProcessResultDone);
        ASSERT_EQ(opened->GetChannels(), 2);
        EXPECT_EQ(opened->GetEndSample(), expected);
        std::vector<float> read(size_t(std::max(0LL, opened->GetEndSample())) * 2);
        opened->Read(read.data(), opened->GetEndSample());
        compare(read);
    }
}

// The loader opens the libraries the build was made against: each soname is the one the development
// library pkg-config finds records (readelf), so a newer FFmpeg generation is loaded by a build made
// against it, and what was loaded names the files the dynamic linker chose.
TEST(FFmpegLoader, LoadsTheLibrariesTheBuildFound)
{
    LFFMPEGManager* m = LFFMPEGManager::Get();
    ASSERT_TRUE(m->IsAvailable());
    const std::string loaded = m->LoadedLibraries();
    struct Case {
        const char* module;
        const char* soname;
    } cases[] = {{"libavutil", QUELOR_AVUTIL_SONAME},
                 {"libswresample", QUELOR_SWRESAMPLE_SONAME},
                 {"libavcodec", QUELOR_AVCODEC_SONAME},
                 {"libavformat", QUELOR_AVFORMAT_SONAME}};
    for (const Case& c : cases) {
        const auto dir = qtest::Run({"pkg-config", "--variable=libdir", c.module});
        ASSERT_EQ(dir.status, 0) << c.module;
        const std::string lib = dir.out.substr(0, dir.out.find('\n')) + "/" + c.module + ".so";
        const auto elf = qtest::Run({"readelf", "-d", lib});
        ASSERT_EQ(elf.status, 0) << lib;
        EXPECT_NE(elf.out.find(std::string("Library soname: [") + c.soname + "]"), std::string::npos) << lib;
        EXPECT_NE(loaded.find(std::string(c.soname) + " (/"), std::string::npos) << loaded;
    }
}

}  // namespace

