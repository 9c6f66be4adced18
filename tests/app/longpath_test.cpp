// ctest-labels: app acceptance
// ctest-links: quelor_app
// A user whose home folder lies deep below the root (an absolute path of more than 300 bytes, far
// beyond the 259 bytes old path buffers held) keeps everything the program saves: settings, the
// shared settings file, a voice and a recording are written under that home and read back whole,
// and nothing lands in a folder whose name was cut short.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/sound/lwavefile.h>

#include "pulsefixture.h"
#include "voices/quelordata.h"
#include "engine/soundengine.h"
#include "testsupport.h"

namespace {

// Points HOME and the XDG data, config and cache folders at a folder whose absolute path is at
// least `minLength` bytes, made of nested folders of 60-byte names. The runtime folder stays where
// the sound server's fixture put it: socket paths have a limit of their own.
class DeepHome {
public:
    explicit DeepHome(size_t minLength)
    {
        path_ = root_.path();
        while (path_.size() < minLength) {
            path_ += "/" + std::string(60, 'd');
            mkdir(path_.c_str(), 0700);
        }
        path_ += "/home";
        mkdir(path_.c_str(), 0700);
        for (const char* name : kVars) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? old : "\x01");
        }
        setenv("HOME", path_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (path_ + "/.local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path_ + "/.cache").c_str(), 1);
    }
    ~DeepHome()
    {
        for (auto& [name, value] : saved_) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }
    const std::string& path() const { return path_; }

private:
    static constexpr const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    qtest::TempDir root_;
    std::string path_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

bool IsFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class LongPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(home.path().size(), 300u);
        // Nothing in the shortened forms of the home folder: a cut path would have to land there.
        data = home.path() + "/.local/share/Quelor";
    }
    qtest::ScopedHome privateHome;  // a private runtime folder as well
    DeepHome home{300};
    std::string data;
};

TEST_F(LongPathTest, TheProgramsFoldersKeepTheWholeHome)
{
    char folder[kLFilePathSize];
    LFile::GetUserDataFolderApp(folder);
    EXPECT_EQ(std::string(folder), data);
    ASSERT_TRUE(LFile::GetTempFolder(folder));
    EXPECT_EQ(std::string(folder), home.path() + "/.cache/quelor");
    char path[kLFilePathSize];
    LFile::MakeFilePath(path, data.c_str(), "name", ".ext");
    EXPECT_EQ(std::string(path), data + "/name.ext");
    LFile::GetFolderFromPath(folder, path);
    EXPECT_EQ(std::string(folder), data);
}

TEST_F(LongPathTest, SettingsAreSavedUnderTheDeepHomeAndReadBack)
{
    // A setting whose value is itself a long folder keeps all of it.
    const std::string value = home.path() + "/Recordings";
    ASSERT_TRUE(LUserSettingSetString("Long", "Folder", value.c_str()));
    ASSERT_TRUE(LSharedSettingSetString("Long", "Shared", "kept"));
    EXPECT_TRUE(IsFile(home.path() + "/.config/" + kLSettingDomain + ".plist"));
    EXPECT_TRUE(IsFile(data + "/Shared/SharedSettings.xml"));

    LStringLongTemplate<char> back;
    EXPECT_TRUE(_LUserSettingGetString("Long", "Folder", "", back));
    EXPECT_EQ(std::string(back.c_str()), value);
    char shared[kLFilePathSize] = {};
    EXPECT_TRUE(LSharedSettingGetString("Long", "Shared", "", shared));
    EXPECT_STREQ(shared, "kept");
}

TEST_F(LongPathTest, AVoiceIsSavedUnderTheDeepHomeAndReadBack)
{
    {
        VQuelorData d;
        VVoice* v = new VVoice("Deep Robot");
        v->bDirty = true;
        d.voices.AddTail(v);
        ASSERT_TRUE(d.SaveVoice(v));
        char path[kLFilePathSize];
        ASSERT_TRUE(d.GetVoiceFilePath(v, path));
        EXPECT_EQ(std::string(path), data + "/Deep Robot.quelor");
    }
    EXPECT_TRUE(IsFile(data + "/Deep Robot.quelor"));
    VQuelorData d;
    d.LoadVoices();
    ASSERT_NE(d.GetVoice("Deep Robot"), nullptr);
    VVoice back("x");
    EXPECT_TRUE(back.LoadFromSDF((data + "/Deep Robot.quelor").c_str()));
}

// The sound server's fixture brings a private home of its own: the deep one is made after it.
TEST(LongPathRecordingTest, ARecordingIsSavedUnderTheDeepHomeAndReadBack)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    DeepHome home(300);
    const std::string data = home.path() + "/.local/share/Quelor";
    VSoundEngine engine;
    engine.bRecordMode = true;
    char path[kLFilePathSize];
    engine.CreatePreviewFilePath(path, std::time(nullptr));
    EXPECT_EQ(std::string(path).rfind(data + "/Recording/", 0), 0u) << path;
    EXPECT_STREQ(engine.GetPreviewFilePath(), path);

    // The recording written where the engine put it, as the preview recorder writes it.
    std::vector<float> second(44100 * 2);
    for (size_t i = 0; i < second.size(); ++i) second[i] = float(int(i % 200) - 100) / 256.0f;
    {
        LSoundSink sink = LWaveFile::OpenSinkPCM(engine.GetPreviewFilePath(), 44100, 2, 16, 0);
        ASSERT_NE(sink.Get(), nullptr);
        sink->Write(second.data(), 44100);
        sink.Close();
    }
    ASSERT_TRUE(IsFile(path));
    LSoundSource file = LWaveFile::OpenSource(engine.GetPreviewFilePath());
    ASSERT_TRUE(file.IsOK());
    std::vector<float> back(second.size(), 9.0f);
    file->Read(back.data(), 44100);
    // 16-bit samples: each comes back within one step of what was written.
    int off = 0;
    for (size_t i = 0; i < back.size(); ++i)
        if (std::fabs(back[i] - second[i]) > 1.0f / 32767) ++off;
    EXPECT_EQ(off, 0);
    file.Close();
    EXPECT_TRUE(engine.PreviewPlay());
    engine.PreviewStop();
}

}  // namespace
