// ctest-labels: sound acceptance
// Text to speech on espeak-ng: the voices are the ones espeak-ng itself lists, a text spoken to a
// file is a WAV that soxi reads with the right length, an empty text fails at once, and a stop ends
// speaking early.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include <llib/devices/lspeechsynthesizer.h>
#include <testsupport.h>

namespace {

int IndexOf(const char* identifier)
{
    for (int i = 0; i < LSpeechSynthesizer::VoicesCountGet(); ++i)
        if (LSpeechSynthesizer::VoicesGet()[size_t(i)] == identifier) return i;
    return -1;
}

TEST(Speech, VoicesAreEspeakNgsOwnList)
{
    auto r = qtest::Run({"espeak-ng", "--voices"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Columns: Pty Language Age/Gender VoiceName File Other Languages.
    std::vector<std::string> expectedFiles, expectedNames;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);  // heading
    while (std::getline(lines, line)) {
        std::istringstream cols(line);
        std::string pty, language, ageGender, name, file;
        if (cols >> pty >> language >> ageGender >> name >> file) {
            expectedNames.push_back(name);
            expectedFiles.push_back(file);
        }
    }
    ASSERT_GT(expectedFiles.size(), 50u);
    const auto& voices = LSpeechSynthesizer::VoicesGet();
    EXPECT_EQ(std::multiset<std::string>(voices.begin(), voices.end()),
              std::multiset<std::string>(expectedFiles.begin(), expectedFiles.end()));
    // Display names as espeak-ng shows them (it writes blanks as underscores).
    int en = IndexOf("gmw/en");
    ASSERT_GE(en, 0);
    char name[260];
    LSpeechSynthesizer::VoiceGet(en).SpeakerNameGet(name);
    std::string shown = name;
    for (char& c : shown)
        if (c == ' ') c = '_';
    size_t at = 0;
    while (at < expectedFiles.size() && expectedFiles[at] != "gmw/en") ++at;
    ASSERT_LT(at, expectedFiles.size());
    EXPECT_EQ(shown, expectedNames[at]);

    EXPECT_FALSE(LSpeechSynthesizer::VoiceGet(-1).IsValid());
    EXPECT_FALSE(LSpeechSynthesizer::VoiceGet(LSpeechSynthesizer::VoicesCountGet()).IsValid());
    LSpeechSynthesizer::VoiceGet(-1).SpeakerNameGet(name);
    EXPECT_STREQ(name, "");
}

TEST(Speech, TextSpokenToAWavThatSoxiReads)
{
    qtest::ScopedHome home;
    LSpeechSynthesizerVoice voice = LSpeechSynthesizer::VoiceGet(IndexOf("gmw/en"));
    ASSERT_TRUE(voice.IsValid());
    const char* text = "Hello, this is the voice changer speaking a short sentence.";
    LSignalObject done;
    LFilePath path;
    {
        LSpeechSynthesizer speech(voice, text);
        speech.SpeechDoneSignalObjectSet(done);
        ASSERT_TRUE(speech.SpeechWrite(path));
        ASSERT_TRUE(done.WaitSignal(30000));
        EXPECT_TRUE(speech.SpeechSucceeded());
    }
    EXPECT_EQ(std::string(path).rfind(home.path() + "/.cache/quelor/0", 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto r = qtest::Run({"soxi", "-r", path});
    EXPECT_EQ(r.out, "22050\n") << r.err;
    r = qtest::Run({"soxi", "-c", path});
    EXPECT_EQ(r.out, "1\n");
    r = qtest::Run({"soxi", "-b", path});
    EXPECT_EQ(r.out, "16\n");
    r = qtest::Run({"soxi", "-D", path});
    double seconds = atof(r.out.c_str());
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 8.0);
    // Speech, not silence: sox measures a real level.
    r = qtest::Run({"sox", path, "-n", "stat"});
    size_t at = r.err.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_GT(atof(r.err.c_str() + at + 18), 0.01);
    unlink(path);
}

TEST(Speech, NothingToSayFailsAtOnce)
{
    qtest::ScopedHome home;
    LSpeechSynthesizerVoice none;
    LSpeechSynthesizerVoice english = LSpeechSynthesizer::VoiceGet(IndexOf("gmw/en"));
    struct Case {
        const char* what;
        LSpeechSynthesizerVoice* voice;
        const char* text;
    } cases[] = {{"empty text", &english, ""}, {"null text", &english, nullptr}, {"no voice", &none, "Hello"}};
    for (const Case& c : cases) {
        LSpeechSynthesizer speech(*c.voice, c.text);
        LFilePath path = "x";
        EXPECT_FALSE(speech.SpeechWrite(path)) << c.what;
        EXPECT_STREQ(path, "") << c.what;
    }
    // No stray temporary file was left behind.
    auto r = qtest::Run({"find", home.path() + "/.cache", "-name", "0*.wav"});
    EXPECT_EQ(r.out, "");
}

TEST(Speech, StopEndsSpeakingEarly)
{
    qtest::ScopedHome home;
    LSpeechSynthesizerVoice voice = LSpeechSynthesizer::VoiceGet(IndexOf("gmw/en"));
    std::string text;
    for (int i = 0; i < 200; ++i) text += "This sentence is repeated many times to make a long text. ";
    LSignalObject done;
    LFilePath path;
    LSpeechSynthesizer speech(voice, text.c_str());
    speech.SpeechDoneSignalObjectSet(done);
    ASSERT_TRUE(speech.SpeechWrite(path));
    speech.SpeechStop();
    ASSERT_TRUE(done.WaitSignal(30000));
    EXPECT_FALSE(speech.SpeechSucceeded());
    auto r = qtest::Run({"soxi", "-D", path});
    EXPECT_LT(atof(r.out.c_str()), 60.0);
    unlink(path);
}

// The text-to-speech window starts on the voice of the user's language, not on the first of the
// list: a locale finds its language and country, else its language; "C" means English.
TEST(SpeechSynthesizer, TheVoiceOfALocale)
{
    if (LSpeechSynthesizer::VoicesCountGet() < 2) GTEST_SKIP() << "fewer than two voices installed";
    auto nameOf = [](int index) {
        char name[260];
        LSpeechSynthesizer::VoiceGet(index).SpeakerNameGet(name);
        return std::string(name);
    };
    EXPECT_NE(nameOf(LSpeechSynthesizer::VoiceIndexForLocale("de_DE.UTF-8")).find("German"), std::string::npos);
    EXPECT_NE(nameOf(LSpeechSynthesizer::VoiceIndexForLocale("en_GB.UTF-8")).find("Great Britain"), std::string::npos);
    EXPECT_NE(nameOf(LSpeechSynthesizer::VoiceIndexForLocale("C")).find("English"), std::string::npos);
    EXPECT_NE(nameOf(LSpeechSynthesizer::VoiceIndexForLocale("fr_CA.UTF-8")).find("French"), std::string::npos);
    EXPECT_EQ(LSpeechSynthesizer::VoiceIndexForLocale("xx_YY"), 0);
}

}  // namespace
