// ctest-labels: audiofile acceptance
// The text-to-speech source on the installed espeak-ng voices: the voice list equals what
// `espeak-ng --voices` lists, speech reads back as a 16-bit WAV source with sound in it, the job's
// failures come with their messages (an empty text at once), the wait limit gives a silent source
// at once, and a source leaves no file behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <llib/audiofile/ltts.h>
#include <llib/core/lfile.h>
#include <testsupport.h>

namespace {

class Messages : public LProcessInterfaceVoid {
public:
    void SetError(const char* text) override { error = text; }
    std::string error;
};

std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The index of the first voice whose name mentions English.
int EnglishVoice()
{
    char name[260];
    for (int i = 0; i < TTSGetNumSpeakers(); ++i)
        if (TTSGetDictSpeakerName(i, name) && std::string(name).find("English") != std::string::npos) return i;
    return 0;
}

TEST(TextToSpeech, VoiceListIsTheSynthesizers)
{
    auto r = qtest::Run({"espeak-ng", "--voices"});
    ASSERT_EQ(r.status, 0);
    // Lines after the heading: Pty Language Age/Gender VoiceName File Other-languages.
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    std::multiset<std::string> theirs;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string pty, language, gender, name;
        if (fields >> pty >> language >> gender >> name) theirs.insert(name);
    }
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(TTSGetNumSpeakers(), static_cast<int>(theirs.size()));
    std::multiset<std::string> ours;
    char name[260];
    for (int i = 0; i < TTSGetNumSpeakers(); ++i) {
        ASSERT_TRUE(TTSGetDictSpeakerName(i, name));
        std::string n = name;
        for (char& c : n)
            if (c == ' ') c = '_';  // espeak-ng shows blanks in names as underscores
        ours.insert(n);
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_FALSE(TTSGetDictSpeakerName(-1, name));
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(TTSGetDictSpeakerName(TTSGetNumSpeakers(), name));
}

TEST(TextToSpeech, SpeechReadsAsASourceAndItsFileGoesWithIt)
{
    qtest::ScopedHome home;
    LFilePath folder;
    ASSERT_TRUE(LFile::GetTempFolder(folder));
    std::set<std::string> before = FilesIn(folder);
    {
        LSoundSource s = OpenTTSSoundSource("Hello world, this is a test of the speech source.", EnglishVoice());
        ASSERT_TRUE(s.IsOK());
        EXPECT_GT(s->GetSampleRate(), 8000);
        EXPECT_EQ(s->GetChannels(), 1);
        long long end = s->GetEndSample();
        EXPECT_GT(end, s->GetSampleRate());  // more than a second of speech
        std::vector<float> all(static_cast<size_t>(end));
        s->Read(all.data(), end);
        double energy = 0;
        for (float v : all) energy += double(v) * v;
        EXPECT_GT(std::sqrt(energy / double(end)), 0.01);
        EXPECT_EQ(FilesIn(folder).size(), before.size() + 1);  // the source's own WAV
    }
    EXPECT_EQ(FilesIn(folder), before);
}

TEST(TextToSpeech, JobFailuresCarryTheirMessages)
{
    qtest::ScopedHome home;
    qtest::TempDir dir;
    std::string out = dir / "speech.wav";
    char path[260];
    snprintf(path, sizeof path, "%s", out.c_str());
    struct Case {
        const char* text;
        int voice;
        const char* error;
    };
    for (Case c : {Case{"", 0, "Can't get text to generate speech"},
                   Case{"Hello", TTSGetNumSpeakers(), "Invalid voice index."},
                   Case{"Hello", -1, "Invalid voice index."}}) {
        SCOPED_TRACE(c.error);
        LSignalObject done;
        LTTS job;
        job.text = c.text;
        job.szPath = path;
        job.nVoice = c.voice;
        job.signalDone = done.Ref();
        Messages work;
        EXPECT_EQ(Process(work, job), LProcessResultFailed);
        EXPECT_EQ(work.error, c.error);
        EXPECT_TRUE(done.IsSignaled());
    }
    // The job itself writes a 16-bit WAV that sox reads.
    LSignalObject done;
    LTTS job;
    job.text = "Testing one two three.";
    job.szPath = path;
    job.nVoice = EnglishVoice();
    job.signalDone = done.Ref();
    Messages work;
    ASSERT_EQ(Process(work, job), LProcessResultDone) << work.error;
    auto info = qtest::Run({"soxi", "-b", out});
    EXPECT_EQ(info.out, "16\n");
}

TEST(TextToSpeech, EmptyTextFailsAtOnceAndTheWaitLimitHolds)
{
    qtest::ScopedHome home;
    auto start = std::chrono::steady_clock::now();
    LSoundSource empty = OpenTTSSoundSource("", 0);
    EXPECT_EQ(empty->GetEndSample(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A long text with a wait limit of 1 ms: the source comes back at once, silent, and going
    // away stops the synthesis and removes its files.
    std::string text;
    for (int i = 0; i < 400; ++i) text += "This sentence is spoken again and again. ";
    LFilePath folder;
    ASSERT_TRUE(LFile::GetTempFolder(folder));
    std::set<std::string> before = FilesIn(folder);
    TTSSetWaitLimit(1);
    {
        LSoundSource s = OpenTTSSoundSource(text.c_str(), EnglishVoice());
        EXPECT_EQ(s->GetEndSample(), 0);
        std::vector<float> block(256, 1.0f);
        s->Read(block.data(), 256 / s->GetChannels());
        for (float v : block) ASSERT_EQ(v, 0.0f);
    }
    TTSSetWaitLimit(0);
    EXPECT_EQ(FilesIn(folder), before);
}

}  // namespace
