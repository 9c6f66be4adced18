// ctest-labels: audiofile acceptance
// The SWF reader on movies ffmpeg makes (FLV1 video and MP3 sound) and on hand-built ones (the
// rectangle sizes, long tag lengths, short and nested tags), and the AVI probe on ffmpeg-made files;
// and their use by the FFmpeg media source: a Flash movie opens only when our reader reads it and it
// has video (its length from its header, no seeking), a TSCC screen recording is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/lffmpegsource.h>
#include <llib/audiofile/lswffile.h>
#include <testsupport.h>

#include "decodedsamples.h"

namespace {

std::string Swf(const std::string& body, unsigned char rect = 0x00)
{
    std::string s = "FWS";
    s += char(10);
    const uint32_t length = static_cast<uint32_t>(8 + body.size() + 5);
    for (int i = 0; i < 4; ++i) s += char((length >> (8 * i)) & 0xFF);
    s += char(rect);
    const int n = rect >> 3;
    s += std::string(n ? (4 * n - 3 + 7) / 8 : 0, '\0');
    s += std::string("\x00\x0c\x05\x00", 4);  // 12 frames a second, 5 frames
    return s + body;
}
std::string Tag(int code, const std::string& body, bool forceLong = false)
{
    std::string t;
    if (body.size() < 63 && !forceLong) {
        const uint16_t h = static_cast<uint16_t>(code << 6 | body.size());
        t += char(h & 0xFF);
        t += char(h >> 8);
    } else {
        const uint16_t h = static_cast<uint16_t>(code << 6 | 63);
        t += char(h & 0xFF);
        t += char(h >> 8);
        for (int i = 0; i < 4; ++i) t += char((body.size() >> (8 * i)) & 0xFF);
    }
    return t + body;
}

TEST(Swf, FfmpegMovieWithMp3Sound)
{
    if (!qtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    qtest::TempDir dir;
    const std::string path = dir / "movie.swf";
    ASSERT_EQ(qtest::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=22050", "-t", "1", "-c:v", "flv1", "-c:a", "libmp3lame", "-ar",
                          "22050", path}).status, 0);
    LSWFFile swf;
    ASSERT_TRUE(swf.Read(path.c_str()));
    EXPECT_EQ(swf.nCompressed, 0);
    EXPECT_EQ(swf.header.nFrameRate, 10 << 8);
    EXPECT_GE(swf.header.nFrameCount, 9);
    int heads = 0, blocks = 0, shows = 0;
    for (const auto& t : swf.tags) {
        if (t->nCode == 18 || t->nCode == 45) {
            ++heads;
            EXPECT_EQ(static_cast<LSWFStreamSoundHeadTag*>(t.get())->nStreamFormat, 2);
        }
        if (t->nCode == 19) {
            ++blocks;
            EXPECT_EQ(static_cast<LSWFStreamSoundBlockTag*>(t.get())->sound->GetSoundFormat(), 2);
        }
        if (t->nCode == 1) ++shows;
    }
    EXPECT_EQ(heads, 1);
    EXPECT_GT(blocks, 0);
    EXPECT_GT(shows, 5);
    EXPECT_EQ(swf.tags.back()->nFrame, shows);
}

// The movie ffmpeg makes from a second of test picture and a 440 Hz tone at 22050 Hz.
std::string MakeMovie(const qtest::TempDir& dir, const char* name, bool video)
{
    const std::string path = dir / name;
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=22050", "-t", "1"};
    if (video) argv.insert(argv.end(), {"-c:v", "flv1"});
    else argv.insert(argv.end(), {"-map", "1:a"});
    argv.insert(argv.end(), {"-c:a", "libmp3lame", "-ar", "22050", "-f", "swf", path});
    EXPECT_EQ(qtest::Run(argv).status, 0);
    return path;
}

TEST(Swf, MediaSourceOpensMoviesOurReaderReads)
{
    if (!qtest::HaveProgram("ffmpeg") || !qtest::HaveProgram("python3")) GTEST_SKIP() << "ffmpeg and python3 are needed";
    if (!LFFMPEGManager::Get()->IsAvailable()) GTEST_SKIP() << "the FFmpeg libraries are needed";
    qtest::TempDir dir;
    const std::string movie = MakeMovie(dir, "movie.swf", true);
    LSWFFile swf;
    ASSERT_TRUE(swf.Read(movie.c_str()));

    // The movie's sound decodes as ffmpeg decodes it; its length is the header's frames at its rate.
    {
        auto media = std::make_shared<LFFMPEGSourceManager>();
        ASSERT_TRUE(media->Open(movie.c_str()));
        EXPECT_EQ(media->GetDurationMicroseconds(), swf.header.nFrameCount * 100000LL);  // 10 a second
        LSoundSource s = LFFMPEGSourceManager::GetSoundSource(media, -1, false);
        ASSERT_TRUE(s.IsOK());
        EXPECT_EQ(s->GetSampleRate(), 22050);
        std::vector<float> ours;
        std::vector<float> block(1024);
        while (s->IsStreaming()) {
            s->Read(block.data(), 1024);
            ours.insert(ours.end(), block.begin(), block.end());
        }
        const std::vector<float> reference = outside::ByFfmpeg(movie);
        ASSERT_GT(reference.size(), 20000u);
        ASSERT_GE(ours.size(), reference.size());
        double worst = 0;
        for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, double(std::fabs(ours[i] - reference[i])));
        EXPECT_LE(worst, 1.0 / 32768);
        // Its time stamps do not allow seeking.
        EXPECT_FALSE(media->Seek(200));
    }

    // The same movie compressed (signature CWS, which FFmpeg itself reads) is refused, as is a movie
    // without video, and one whose last tag is cut short.
    const std::string compressed = dir / "compressed.swf";
    ASSERT_EQ(qtest::Run({"python3", "-c",
                          "import sys,zlib\n"
                          "b=open(sys.argv[1],'rb').read()\n"
                          "open(sys.argv[2],'wb').write(b'CWS'+b[3:8]+zlib.compress(b[8:]))\n",
                          movie, compressed}).status, 0);
    ASSERT_EQ(qtest::Run({"ffprobe", "-v", "error", compressed}).status, 0);
    const std::string soundOnly = MakeMovie(dir, "sound.swf", false);
    const std::string cut = dir / "cut.swf";
    qtest::WriteFile(cut, qtest::ReadFile(movie) + Tag(61, std::string(1000, 'v')).substr(0, 16));
    for (const std::string& path : {compressed, soundOnly, cut}) {
        SCOPED_TRACE(path);
        auto media = std::make_shared<LFFMPEGSourceManager>();
        EXPECT_FALSE(media->Open(path.c_str()));
        EXPECT_FALSE(LFFMPEGOpenSoundSource(path.c_str()).IsOK());
    }
}

TEST(Swf, HandBuiltMovies)
{
    qtest::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        size_t tags;
    } cases[] = {
        {"compressed", "CWS\x0a\x10\0\0\0" + std::string(20, '\0'), false, 0},
        {"rect15", Swf(Tag(1, "") + Tag(0, ""), 0x78), true, 2},
        {"long_length", Swf(Tag(63, std::string(5, 'x'), true) + Tag(0, "")), true, 2},
        {"place2_short", Swf(Tag(26, "ab")), false, 0},
        {"place2_ok", Swf(Tag(26, std::string("\x02\x01\x00\x07\x00", 5)) + Tag(0, "")), true, 2},
        {"define_sound_short", Swf(Tag(14, "abc")), false, 0},
        {"define_sound_past_end", Swf(Tag(14, std::string("\x01\x00\x2f\x10\0\0\0", 7) + "data", true)).substr(0, 50) , true, 1},
        {"sprite", Swf(Tag(39, std::string("\x01\x00\x01\x00", 4) + Tag(1, "") + Tag(0, "")) + Tag(0, "")), true, 2},
        {"nested_sprite", Swf(Tag(39, std::string("\x01\x00\x01\x00", 4) + Tag(39, std::string("\x02\x00\x01\x00", 4) + Tag(0, "")) + Tag(0, ""))), false, 0},
    };
    for (auto& c : cases) {
        if (std::string(c.name) == "define_sound_past_end") {
            // The stated length runs past the end of the file.
            std::string body = std::string("\x01\x00\x2f\x10\0\0\0", 7) + std::string(100, 's');
            c.bytes = Swf(Tag(14, body, true)).substr(0, 8 + 1 + 4 + 6 + 7 + 20);
        }
        const std::string path = dir / (std::string(c.name) + ".swf");
        qtest::WriteFile(path, c.bytes);
        LSWFFile swf;
        EXPECT_EQ(swf.Read(path.c_str()), c.ok) << c.name;
        if (c.ok) { EXPECT_EQ(swf.tags.size(), c.tags) << c.name; }
        if (std::string(c.name) == "rect15") {
            EXPECT_EQ(swf.header.rect.size(), 8u);  // ceil((4 x 15 - 3) / 8)
            EXPECT_EQ(swf.header.nFrameRate, 0x0c00);
        }
        if (std::string(c.name) == "place2_ok") {
            auto* place = static_cast<LSWFPlaceObjectTag*>(swf.tags[0].get());
            EXPECT_EQ(place->nDepth, 1);
            EXPECT_EQ(place->nCharacter, 7);
        }
        if (std::string(c.name) == "sprite") { EXPECT_EQ(static_cast<LSWFSpriteTag*>(swf.tags[0].get())->tags.size(), 2u); }
    }
}

TEST(Avi, HandlerOfTheVideoStream)
{
    if (!qtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    qtest::TempDir dir;
    const std::string path = dir / "movie.avi";
    // The audio stream first, the video second, tagged in lower case.
    ASSERT_EQ(qtest::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=80x60:rate=25", "-f", "lavfi", "-i",
                          "sine=frequency=440", "-t", "0.5", "-map", "1:a", "-map", "0:v", "-c:a", "pcm_s16le", "-c:v",
                          "rawvideo", "-pix_fmt", "bgr24", "-vtag", "tscc", path}).status, 0);
    // ffmpeg puts the tag into the format chunk only for raw video; the stream header's handler
    // field (which the probe reads, as players do) gets it here.
    std::string bytes = qtest::ReadFile(path);
    const size_t vids = bytes.find("vids");
    ASSERT_NE(vids, std::string::npos);
    if (bytes.compare(vids + 4, 4, std::string(4, '\0')) == 0) bytes.replace(vids + 4, 4, "tscc");
    qtest::WriteFile(path, bytes);
    LAviFormat f;
    LGetAviFormat(f, path.c_str());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.handler), 4), "TSCC");
    EXPECT_EQ(f.nMicroSecPerFrame, 40000u);
    EXPECT_EQ(f.nWidth, 80u);
    EXPECT_EQ(f.nHeight, 60u);

    // The media source refuses the screen recording before FFmpeg sees it; the same movie with
    // another handler is for FFmpeg to judge.
    EXPECT_FALSE(LFFMPEGSourceManager::IsFileSupported(path.c_str()));
    bytes.replace(bytes.find("tscc"), 4, "DIB ");
    qtest::WriteFile(dir / "plain.avi", bytes);
    EXPECT_TRUE(LFFMPEGSourceManager::IsFileSupported((dir / "plain.avi").c_str()));

    qtest::WriteFile(dir / "not.avi", "this is not a riff file");
    LAviFormat none;
    LGetAviFormat(none, (dir / "not.avi").c_str());
    for (unsigned char c : none.handler) EXPECT_EQ(c, 0xFF);
    EXPECT_TRUE(LFFMPEGSourceManager::IsFileSupported((dir / "not.avi").c_str()));
    EXPECT_EQ(LVideoConvertSamplesToVideoPosition(22050, 44100), 500);
}

}  // namespace
