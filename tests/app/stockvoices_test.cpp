// ctest-labels: voices acceptance
// ctest-links: quelor_app
// The stock voice library as built into the build tree: the shipped set of files, each file read and
// written again byte for byte, the categories file through the voice data, and every voice applied
// offline (chain and pump) to espeak-ng speech, measured by numpy: finite, never above full scale,
// level near the input's, fundamental moving the way the name says, rooms ringing on after the
// speech, radios and telephones band-limited.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <llib/core/lprocess.h>
#include <llib/effects/lsoundpump.h>
#include <llib/sound/lwavefile.h>

#include "voices/quelordata.h"
#include "testsupport.h"

namespace {

const std::string kStock = std::string(QUELOR_BINARY_DIR) + "/data/install";
const std::string kAnalysis = std::string(QUELOR_SOURCE_DIR) + "/tests/app/voiceanalysis.py";

// The installer's always-overwrite list: every stock voice and the categories file.
const char* const kShipped[] = {
    "Alien.quelor", "AM Radio.quelor", "Angel.quelor", "Astronaut.quelor", "Auditorium.quelor",
    "Bathroom.quelor", "Big Guy.quelor", "Cartoon.quelor", "categories.quelorcat", "Cave Monster.quelor",
    "Cave.quelor", "CB Radio.quelor", "Child.quelor", "Chipmunk.quelor", "Concert Hall.quelor",
    "Cyborg.quelor", "Dark Lord.quelor", "Demon.quelor", "Dracula.quelor", "Ethereal.quelor",
    "Fairy.quelor", "Female 2.quelor", "Female 3.quelor", "Female.quelor", "Frankenstein.quelor",
    "Geek.quelor", "Goblin.quelor", "Grand Canyon.quelor", "Hangar.quelor", "Heroic.quelor",
    "Impossible.quelor", "Jellyfish.quelor", "Jumpin' Jack.quelor", "Klaxon.quelor", "Lost in Space.quelor",
    "Male 2.quelor", "Male.quelor", "Normal.quelor", "Ogre.quelor", "Old Male.quelor",
    "Old Woman.quelor", "Pirate.quelor", "Pixie.quelor", "Protocol Droid.quelor", "Robot.quelor",
    "Squeaky.quelor", "Stadium Announcer.quelor", "Announcer.quelor", "Stuck in a Well.quelor",
    "Super Villain.quelor", "Telephone.quelor",
};

std::vector<std::string> StockVoiceNames()
{
    std::vector<std::string> names;
    for (const char* f : kShipped) {
        std::string s = f;
        if (s.size() > 7 && s.compare(s.size() - 7, 7, ".quelor") == 0) names.push_back(s.substr(0, s.size() - 7));
    }
    return names;
}

std::string NumpyPython()
{
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (qtest::Run({candidate, "-c", "import numpy"}).status == 0) return candidate;
    return "";
}

// The stock file with its built-in chunk (the last chunk of the root, 13 bytes) taken out: what a
// user-voice save of the same voice writes.
std::string WithoutBuiltInChunk(const std::string& stock)
{
    const size_t chunk = 13;
    std::string out = stock.substr(0, 16);
    unsigned long long rootLength = 0;
    for (int i = 7; i >= 0; --i) rootLength = (rootLength << 8) | (unsigned char)stock[16 + i];
    rootLength -= chunk;
    for (int i = 0; i < 8; ++i) out += (char)(rootLength >> (8 * i));
    out += stock.substr(24, stock.size() - 24 - 4 - chunk);
    out += "lsdf";
    return out;
}

TEST(StockVoicesTest, TheBuildShipsExactlyTheListedFiles)
{
    std::set<std::string> expected(std::begin(kShipped), std::end(kShipped));
    std::set<std::string> found;
    LFile::FolderIterator it;
    ASSERT_TRUE(it.Open(kStock.c_str(), "*")) << kStock;
    do {
        if (it.GetFileName()[0] != '.') found.insert(it.GetFileName());
    } while (it.Next());
    EXPECT_EQ(found, expected);
}

TEST(StockVoicesTest, EachFileLoadsAndIsWrittenAgainByteForByte)
{
    qtest::TempDir dir;
    std::map<std::string, int> perCategory;
    for (const std::string& name : StockVoiceNames()) {
        SCOPED_TRACE(name);
        const std::string path = kStock + "/" + name + ".quelor";
        const std::string bytes = qtest::ReadFile(path);
        VVoice v("");
        ASSERT_TRUE(v.LoadFromSDF(path.c_str()));
        EXPECT_EQ(v.szName, name);
        EXPECT_TRUE(v.bBuiltIn);
        EXPECT_EQ(v.chain.IsEmpty(), name == "Normal");  // "Normal" is the unchanged voice
        for (const LSoundProcess* e = v.chain.head; e; e = e->next)
            EXPECT_NE(e->GetSoundProcessType(), LSP_TYPE_NONE);
        ASSERT_EQ(v.category.GetDepth(), 1u);
        char top[260];
        v.category.GetName(top);
        EXPECT_TRUE(std::find_if(std::begin(kVTopCategories), std::end(kVTopCategories),
                                 [&](const char* t) { return std::string(t) == top; }) != std::end(kVTopCategories))
            << top;
        perCategory[top]++;

        const std::string again = dir / "again.quelor";
        ASSERT_TRUE(v.SaveStockToSDF(again.c_str()));
        EXPECT_EQ(qtest::ReadFile(again), bytes);
        ASSERT_TRUE(v.SaveToSDF(again.c_str()));
        EXPECT_EQ(qtest::ReadFile(again), WithoutBuiltInChunk(bytes));
    }
    // Every top category holds voices.
    EXPECT_EQ(perCategory.size(), 6u);
    for (const auto& [top, n] : perCategory) EXPECT_GE(n, 3) << top;
}

TEST(StockVoicesTest, InstalledLibraryLoadsThroughTheVoiceData)
{
    qtest::ScopedHome home;
    char folder[kLFilePathSize];
    ASSERT_TRUE(LFile::GetSharedDataFolderAppSubFolder(kVVoicesFolderName, folder));
    LFile::CopyFolderFiles(kStock.c_str(), folder);
    const std::string categories = std::string(folder) + "/" + kVCategoriesFileName;
    const std::string stockCategories = qtest::ReadFile(categories);

    // A user voice of a category the library does not know.
    VVoice mine("Mine");
    mine.category.AddSubCategoryBottom("Animals");
    char user[kLFilePathSize];
    VQuelorData::GetUserVoicesFolder(user);
    ASSERT_TRUE(mine.SaveToSDF((std::string(user) + "/Mine.quelor").c_str()));

    VQuelorData d;
    d.LoadCategories();
    std::vector<std::string> tops;
    for (const VCategory* c = d.categories.head; c; c = c->next) {
        char n[260];
        c->GetName(n);
        tops.push_back(n);
    }
    EXPECT_EQ(tops, std::vector<std::string>(std::begin(kVTopCategories), std::end(kVTopCategories)));
    d.LoadVoices();
    EXPECT_EQ(d.voices.Count(), StockVoiceNames().size() + 1);
    for (const VVoice* v = d.voices.head; v; v = v->next) EXPECT_EQ(v->bBuiltIn, std::string(v->szName) != "Mine");
    EXPECT_EQ(d.categories.Count(), 7u);  // the six and one "Custom" for the user voice
    EXPECT_TRUE(d.GetVoice("Mine")->category.IsSingle(kVCategoryCustom));
    // A stock voice of a top category is in the list and never falls into "Custom".
    VCategory people("People");
    EXPECT_TRUE(d.GetVoice("Male")->category == people);

    // Written back, the categories file is the stock one: "Custom" is never stored.
    ASSERT_TRUE(d.SaveCategories());
    EXPECT_EQ(qtest::ReadFile(categories), stockCategories);
}

// The generator refuses what would silently give a voice other than the one written down.
TEST(StockVoicesTest, GeneratorRefusesMistakesInTheSource)
{
    const std::string generator = std::string(QUELOR_BINARY_DIR) + "/programs/tools/quelor_voicegen";
    qtest::TempDir dir;
    qtest::WriteFile(dir / "categories.txt", "# tops\nPeople\nSci-Fi\n");
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"Robot | Sci-Fi | Flanger(Delay = 3)", nullptr},
        {"Robot | Sci-Fi | Flanger(Dealy = 3)", "no parameter \"Dealy\""},
        {"Robot | Sci-Fi | Flanger(Delay = 300)", "out of range"},
        {"Robot | Sci-Fi | Flanger(Delay = three)", "not a number"},
        {"Robot | Sci-Fi | Flangr", "unknown effect"},
        {"Robot | Sci-Fi | Pitch Shifter(Pitch = 1)", "several effects have this name"},
        {"Robot | Space | Flanger", "not in the categories file"},
        {"../Robot | Sci-Fi | Flanger", "bad voice name"},
        {"Robot | Sci-Fi", "expected name | category | effects"},
        {"Robot | Sci-Fi | Flanger\nRobot | People |", "listed twice"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        const std::string out = dir / "out";
        qtest::Run({"rm", "-rf", out});
        qtest::Run({"mkdir", out});
        qtest::WriteFile(dir / "voices.txt", std::string("# voices\n") + k.line + "\n");
        auto r = qtest::Run({generator, dir / "voices.txt", dir / "categories.txt", out});
        if (!k.message) {
            EXPECT_EQ(r.status, 0) << r.err;
            VVoice v("");
            ASSERT_TRUE(v.LoadFromSDF((out + "/Robot.quelor").c_str()));
            ASSERT_EQ(v.chain.Count(), 1u);
            EXPECT_EQ(v.chain.head->GetSoundProcessType(), LSP_TYPE_FLANGER);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("voices.txt:"), std::string::npos) << r.err;  // names the line
    }
}

// ---------------------------------------------------------------------------------------------
struct Measure {
    double rms = 0, peak = 0, f0 = 0, low = 0, high = 0, tail = 0;
    bool finite = false;
};

Measure Analyse(const std::string& python, const std::string& path)
{
    // The room window: 0.6 s starting 1.95 s before the end, i.e. just after the speech (the input
    // carries 2 s of silence after it).
    auto r = qtest::Run({python, kAnalysis, path, "1.95", "0.6"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto get = [&](const char* key) {
        size_t p = r.out.find(std::string("\"") + key + "\": ");
        return p == std::string::npos ? NAN : std::atof(r.out.c_str() + p + std::strlen(key) + 4);
    };
    Measure m;
    m.rms = get("rms_db");
    m.peak = get("peak");
    m.f0 = get("f0");
    m.low = get("band_low");
    m.high = get("band_high");
    m.tail = get("tail_db");
    m.finite = r.out.find("\"finite\": true") != std::string::npos;
    return m;
}

// Runs a WAV file through a voice offline: the voice's chain over the file, pumped into a float
// WAV file, as the program applies a voice to a file.
bool ApplyVoice(const std::string& voicePath, const std::string& in, const std::string& out)
{
    VVoice voice("");
    if (!voice.LoadFromSDF(voicePath.c_str())) return false;
    LSoundSource input = LWaveFile::OpenSource(in.c_str());
    if (!input.IsOK()) return false;
    LSoundSource chain = voice.chain.OpenSource(input);
    LSoundSink sink = LWaveFile::OpenSinkFloat(out.c_str(), input.Get()->GetSampleRate(), input.Get()->GetChannels(), 0);
    LPRSourceToSink job("Apply Voice", chain, sink, false);
    LProcessInterfaceVoid pi;
    return Process(pi, job) == 0;
}

enum Pitch { kAny, kUp, kDown };

struct Expect {
    Pitch pitch = kAny;
    bool room = false;          // a reverb tail after the speech
    bool bandLimited = false;   // radio and telephone
};

std::map<std::string, Expect> Expectations()
{
    std::map<std::string, Expect> e;
    for (const char* n : {"Chipmunk", "Squeaky", "Child", "Pixie", "Fairy", "Female", "Female 2", "Female 3",
                          "Old Woman", "Cartoon"})
        e[n].pitch = kUp;
    for (const char* n : {"Ogre", "Big Guy", "Cave Monster", "Dark Lord", "Demon", "Male", "Male 2", "Old Male"})
        e[n].pitch = kDown;
    for (const char* n : {"Auditorium", "Bathroom", "Cave", "Concert Hall", "Grand Canyon", "Hangar",
                          "Stadium Announcer", "Stuck in a Well"})
        e[n].room = true;
    for (const char* n : {"AM Radio", "CB Radio", "Telephone", "Astronaut"}) e[n].bandLimited = true;
    return e;
}

// Each voice is its own test, so the voices run side by side and a slow machine's time limit
// counts for one voice, not fifty. The speech they all hear is made once for the suite.
class StockVoicesSoundTest : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite()
    {
        python_ = NumpyPython();
        if (python_.empty() || !qtest::HaveProgram("espeak-ng") || !qtest::HaveProgram("sox")) return;
        dir_ = new qtest::TempDir;
        // A male synthetic voice at about 100 Hz, 44.1 kHz stereo like the engine, peaks at -3 dB,
        // with 2 s of silence after the speech for the rooms to ring into. No dither (-D): sox would
        // add fresh random noise each run, and the measures must be the same every time.
        const std::string speech = *dir_ / "speech.wav";
        in_ = *dir_ / "in.wav";
        made_ = qtest::Run({"espeak-ng", "-w", speech,
                            "The quick brown fox jumps over the lazy dog. How are you doing today?"})
                        .status == 0 &&
                qtest::Run({"sox", "-D", speech, "-r", "44100", "-c", "2", "-b", "16", in_, "gain", "-n", "-3", "pad",
                            "0.2", "2"})
                        .status == 0;
        if (made_) input_ = Analyse(python_, in_);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (!dir_) GTEST_SKIP() << "needs python3 with numpy, espeak-ng and sox";
        ASSERT_TRUE(made_) << "espeak-ng or sox failed";
        ASSERT_GT(input_.f0, 70);
        ASSERT_LT(input_.f0, 150);
    }

    static inline std::string python_, in_;
    static inline qtest::TempDir* dir_ = nullptr;
    static inline bool made_ = false;
    static inline Measure input_;
};

TEST_P(StockVoicesSoundTest, OnSpeechSoundsLikeItsName)
{
    const std::string& name = GetParam();
    const Measure& input = input_;
    qtest::TempDir dir;
    const std::string out = dir / "out.wav";
    ASSERT_TRUE(ApplyVoice(kStock + "/" + name + ".quelor", in_, out));
    const Measure m = Analyse(python_, out);
    EXPECT_TRUE(m.finite);
    EXPECT_LE(m.peak, 1.0);
    // Not silent, and within 6 dB of the input's level.
    EXPECT_NEAR(m.rms, input.rms, 6.0);
    const auto expect = Expectations();
    auto e = expect.count(name) ? expect.at(name) : Expect{};
    if (e.pitch == kUp) { EXPECT_GT(m.f0, 1.15 * input.f0) << m.f0 << " Hz vs " << input.f0; }
    if (e.pitch == kDown) { EXPECT_LT(m.f0, 0.9 * input.f0) << m.f0 << " Hz vs " << input.f0; }
    if (e.room) {
        EXPECT_GT(m.tail, -45.0);
        EXPECT_GT(m.tail, input.tail + 20.0);
    }
    if (e.bandLimited) {
        EXPECT_LT(m.low, 0.25 * input.low);
        EXPECT_LT(m.high, 0.25 * input.high);
    }
    if (name == "Normal") {
        EXPECT_NEAR(m.rms, input.rms, 0.01);
        EXPECT_NEAR(m.f0, input.f0, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Stock, StockVoicesSoundTest, ::testing::ValuesIn(StockVoiceNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                             return n;
                         });

}  // namespace
