// ctest-labels: audiofile
// The sound cache in a private folder: numbers and reference counts, the peak-byte table and the
// 600-frame write of the sink (sizes checked on disk, samples read back by python3), the source's
// silence before and after the data, deletion with the last reference unless the original file is
// unchanged, the scan of existing files and the clean-up; and the default folder, private under
// the cache, never the working directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include <llib/audiofile/lgensource.h>
#include <llib/audiofile/lsoundcache.h>
#include <llib/core/lfile.h>
#include <llib/sound/lsilencesource.h>
#include <testsupport.h>

namespace {

class SoundCache : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gLSoundCache.SetFolder((dir / "cache").c_str())); }
    void TearDown() override { gLSoundCache.SetFolder(nullptr); }
    std::string Path(LSoundCacheItemHandle item, const char* extension)
    {
        LFilePath path;
        gLSoundCache.GetFilePath(item, path, extension);
        return path;
    }
    static long long Size(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
    // Writes `frames` frames from `samples` (interleaved) into a new item; its number.
    LSoundCacheItemHandle MakeItem(const std::vector<float>& samples, int channels, long long& frames)
    {
        LSoundCacheItemHandle item = gLSoundCache.ItemCreateNewAndIncRef();
        {
            LSoundSink sink = LSoundCacheSink::OpenSink(44100, channels, item, frames);
            EXPECT_FALSE(sink.IsError());
            sink->Write(samples.data(), static_cast<long long>(samples.size()) / channels);
        }
        return item;
    }
    qtest::TempDir dir;
};

TEST_F(SoundCache, NumbersAndReferenceCounts)
{
    EXPECT_EQ(gLSoundCache.ItemCreateNewAndIncRef(), 0);
    EXPECT_EQ(gLSoundCache.ItemCreateNewAndIncRef(), 1);
    EXPECT_EQ(gLSoundCache.ItemCreateNewAndIncRef(), 2);
    gLSoundCache.DecRef(1);  // released and (having no files) deleted: the number is free again
    EXPECT_EQ(gLSoundCache.ItemCreateNewAndIncRef(), 1);
    for (int i = 0; i < 0x10000; ++i) gLSoundCache.IncRef(2);
    EXPECT_EQ(gLSoundCache.GetRefCount(2), 0xFFFE);
    gLSoundCache.DecRef(2);
    EXPECT_EQ(gLSoundCache.GetRefCount(2), 0xFFFE);
    gLSoundCache.IncRef(kSoundCacheNoItem);
    gLSoundCache.DecRef(kSoundCacheNoItem);
    EXPECT_EQ(Path(kSoundCacheSilence, ".aud"), "");
    EXPECT_EQ(Path(7, ".aud"), dir / "cache/7.aud");
}

TEST_F(SoundCache, PeakBytes)
{
    struct Case {
        float extreme;
        int byte;
    };
    for (Case c : {Case{0.0f, 0}, Case{-0.5f, 127}, Case{0.5f, 127}, Case{1.5f, 255}, Case{1.0f, 255},
                   Case{-1.0f, 255}, Case{0.001f, 1}, Case{0.999f, 254}})
        EXPECT_EQ(LSoundCacheSink::PeakByte(c.extreme), c.byte) << c.extreme;
}

TEST_F(SoundCache, SinkWritesSamplesPeaksAndInformation)
{
    // 600 stereo frames: left all -0.5, right a ramp; one frame of 1.5 and a block of 0.001.
    std::vector<float> samples(1200);
    for (int f = 0; f < 600; ++f) {
        samples[2 * f] = -0.5f;
        samples[2 * f + 1] = f < 256 ? 0.0f : (f < 512 ? 0.001f : 0.25f);
    }
    samples[2 * 520 + 1] = 1.5f;
    long long frames = -1;
    LSoundCacheItemHandle item = MakeItem(samples, 2, frames);
    EXPECT_EQ(frames, 600);
    EXPECT_EQ(Size(Path(item, ".aud")), 4800);
    std::string grf = qtest::ReadFile(Path(item, ".grf"));
    ASSERT_EQ(grf.size(), 12u);  // two full blocks and one of 88 frames, 4 bytes each
    const std::vector<int> expected = {0, 127, 0, 0, 0, 127, 1, 0, 0, 127, 255, 0};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(static_cast<unsigned char>(grf[i]), expected[i]) << i;
    int rate = 0;
    unsigned char channels = 0;
    ASSERT_TRUE(LSoundCacheItemAudioInfoGet(Path(item, ".audinfo").c_str(), rate, channels));
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    // python3 reads the raw floats back.
    auto r = qtest::Run({"python3", "-c",
                         "import struct,sys; d=open(sys.argv[1],'rb').read(); v=struct.unpack('<%df'%(len(d)//4), d);"
                         "print(len(v), v[0], v[1041])",
                         Path(item, ".aud")});
    EXPECT_EQ(r.out, "1200 -0.5 1.5\n");
    gLSoundCache.DecRef(item);
    EXPECT_EQ(Size(Path(item, ".aud")), -1) << "the last reference deletes an item without an original";
}

TEST_F(SoundCache, SourceReadsWithSilenceOutsideTheData)
{
    std::vector<float> samples(200);
    for (int i = 0; i < 200; ++i) samples[i] = static_cast<float>(i + 1);
    long long frames = 0;
    LSoundCacheItemHandle item = MakeItem(samples, 1, frames);
    LSoundSource s = LSoundCacheSource::OpenSource(Path(item, ".aud").c_str());
    ASSERT_TRUE(s.IsOK());
    EXPECT_EQ(s->GetEndSample(), 200);
    s->Seek(-100);
    std::vector<float> block(150);
    s->Read(block.data(), 150);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0.0f);
    for (int i = 100; i < 150; ++i) ASSERT_EQ(block[i], float(i - 99));
    s->Seek(250);
    EXPECT_EQ(s->GetPositionSample(), 250);
    s->Read(block.data(), 10);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(block[i], 0.0f);
    EXPECT_EQ(s->GetPositionSample(), 260);
    // Without its information file: state 19.
    unlink(Path(item, ".audinfo").c_str());
    EXPECT_EQ(LSoundCacheSource::OpenSource(Path(item, ".aud").c_str())->GetState(), kSoundCacheStateNoInfo);
    s = LSoundSource();
    gLSoundCache.DecRef(item);
}

TEST_F(SoundCache, ItemOfAnUnchangedOriginalIsKept)
{
    std::string original = dir / "original.wav";
    qtest::WriteFile(original, "some bytes");
    long long frames = 0;
    LSoundCacheItemHandle item = MakeItem(std::vector<float>(10, 0.1f), 1, frames);
    long time = 0;
    unsigned long long size = 0;
    LSoundCacheFileModifiedTimeAndSizeGet(original.c_str(), time, size);
    LSoundCacheItemOriginalFileDetails details{original, time, static_cast<long long>(size)};
    ASSERT_TRUE(LSoundCacheItemAudioInfoWrite(Path(item, ".audinfo").c_str(), 44100, 1, &details));
    gLSoundCache.IncRef(item);
    gLSoundCache.DecRef(item);
    gLSoundCache.DecRef(item);
    EXPECT_EQ(Size(Path(item, ".aud")), 40) << "kept while its original is unchanged";
    qtest::WriteFile(original, "other, longer bytes");
    gLSoundCache.IncRef(item);
    gLSoundCache.DecRef(item);
    EXPECT_EQ(Size(Path(item, ".aud")), -1);
}

TEST_F(SoundCache, ScanMarksExistingItemsAndCleanUpDeletesUnreferenced)
{
    for (const char* name : {"0.aud", "1.aud", "3.aud", "3.grf", "3.audinfo", "70000.aud", "note.txt"})
        qtest::WriteFile(dir / (std::string("cache/") + name), "x");
    ASSERT_TRUE(gLSoundCache.SetFolder((dir / "cache").c_str()));
    EXPECT_EQ(gLSoundCache.ItemNumberGetNextAvailable(), 2);
    // Item 3 has all three files: valid; 0 and 1 have only samples: the information files decide,
    // so ItemsDeleteInvalid leaves them, and the full clean-up deletes every unreferenced file.
    EXPECT_TRUE(LSoundCacheItemIsValid(3));
    EXPECT_FALSE(LSoundCacheItemIsValid(0));
    gLSoundCache.IncRef(3);
    LSoundCacheCleanup(4);
    EXPECT_EQ(Size(dir / "cache/0.aud"), -1);
    EXPECT_EQ(Size(dir / "cache/1.aud"), -1);
    EXPECT_EQ(Size(dir / "cache/3.aud"), 1);
    EXPECT_EQ(Size(dir / "cache/note.txt"), 1);
    EXPECT_EQ(gLSoundCache.ItemNumberGetNextAvailable(), 0);
}

TEST_F(SoundCache, AddSourceDecodesIntoTheItem)
{
    LSoundSource silence(new LSilenceSourceBase(22050, 2, 1000));
    LProcessInterfaceVoid work;
    long long frames = 0;
    LSoundCacheItemHandle item = gLSoundCache.ItemCreateNewAndIncRef();
    ASSERT_EQ(LSoundCacheItemAdd(work, silence, item, frames), LProcessResultDone);
    EXPECT_EQ(frames, 1000);
    EXPECT_EQ(Size(Path(item, ".aud")), 8000);
    LSoundSource back = LSoundCacheSource::OpenSource(Path(item, ".aud").c_str());
    EXPECT_EQ(back->GetSampleRate(), 22050);
    EXPECT_EQ(back->GetChannels(), 2);
    back = LSoundSource();
    gLSoundCache.DecRef(item);
}

// The open-any-file dispatcher opens a cache item by its ".aud" path, wherever the two files lie,
// in the format of its information file; without that file it fails with the source's state 19.
TEST_F(SoundCache, DispatcherOpensAudFiles)
{
    std::vector<float> samples(2 * 700);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.01f * float(i)) * (i % 2 ? -0.5f : 0.75f);
    long long frames = 0;
    LSoundCacheItemHandle item = MakeItem(samples, 2, frames);
    const std::string aud = dir / "take 3.aud";
    qtest::WriteFile(aud, qtest::ReadFile(Path(item, ".aud")));
    qtest::WriteFile(aud + "info", qtest::ReadFile(Path(item, ".audinfo")));
    gLSoundCache.DecRef(item);

    EXPECT_TRUE(LGenSourceIsSupported(".aud"));
    LProcessInterfaceVoid none;
    LGenSourceOpenInterfaceProcess work(none);
    LSoundSource s;
    ASSERT_EQ(ProcessGenSourceOpenSource(s, aud.c_str(), work, true, ""), LProcessResultDone);
    EXPECT_EQ(s->GetSampleRate(), 44100);
    ASSERT_EQ(s->GetChannels(), 2);
    ASSERT_EQ(s->GetEndSample(), 700);
    std::vector<float> back(samples.size());
    s->Read(back.data(), 700);
    EXPECT_TRUE(back == samples);
    s = LSoundSource();

    unlink((aud + "info").c_str());
    EXPECT_EQ(ProcessGenSourceOpenSource(s, aud.c_str(), work, true, ""), LProcessResultFailed);
    EXPECT_EQ(s->GetState(), kSoundCacheStateNoInfo);
}

// The default folder is private, under the program's cache, and the working directory gets nothing.
TEST(SoundCacheFolder, PrivateUnderTheCacheNeverTheWorkingDirectory)
{
    qtest::ScopedHome home;
    qtest::TempDir work;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    LSoundCache cache;
    std::string folder;
    ASSERT_TRUE(cache.GetFolder(folder));
    LFilePath base;
    ASSERT_TRUE(LFile::GetTempFolder(base));
    EXPECT_EQ(folder, std::string(base) + "/soundcache");
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    LFilePath path;
    cache.GetFilePath(4, path, ".aud");
    EXPECT_EQ(std::string(path), folder + "/4.aud");
    EXPECT_EQ(chdir(old), 0);
}

}  // namespace
