// ctest-labels: audiofile acceptance
// An MP3 source may feed the live engine (a background sound): once open, reading, seeking and
// reading past the end allocate nothing, for constant files and for variable files whose length is
// only estimated (their frame cache is made at open).
#include <gtest/gtest.h>

#include <allocationcounter.h>

#include <string>
#include <vector>

#include <llib/audiofile/lmp3source.h>
#include <testsupport.h>

namespace {

TEST(Mp3SourceNoAlloc, ReadingAndSeekingAllocateNothing)
{
    if (!qtest::HaveProgram("lame") || !qtest::HaveProgram("sox")) {
        GTEST_SKIP() << "lame and sox are needed";
    }
    qtest::TempDir dir;
    std::string wav = dir / "in.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "6", "square", "3", "pinknoise", "vol",
                          "0.5"})
                  .status,
              0);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-b", "128"}, std::vector<std::string>{"-V", "2", "-t"}}) {
        std::string mp3 = dir / "out.mp3";
        std::vector<std::string> lame = {"lame", "--quiet"};
        lame.insert(lame.end(), options.begin(), options.end());
        lame.insert(lame.end(), {wav, mp3});
        ASSERT_EQ(qtest::Run(lame).status, 0);
        LMP3Source source(mp3.c_str(), false, true);
        ASSERT_EQ(source.GetState(), 0);
        std::vector<float> block(512 * 2);
        long long read = 0;
        alloctest::Scope scope;
        while (read < 7 * 44100) {
            source.Read(block.data(), 512);
            read += 512;
        }
        for (long long at : {100000LL, 5LL, 250000LL, 44100LL * 10, 0LL}) {
            source.Seek(at);
            source.Read(block.data(), 512);
        }
        EXPECT_EQ(scope.Allocations(), 0) << options[0];
    }
}

}  // namespace
