// ctest-labels: app gui acceptance
// ctest-links: quelor_app X11
// Applying a voice to files through the main dialog's commands, on a private display with a fresh
// HOME: a sox tone processed with a voice that doubles the level becomes an MP3 that soxi and sox
// read back at the same length and twice the RMS; the input chosen as output is refused; several
// files go into a folder under names that never replace each other or an existing file; a drop
// processes only what the dispatcher opens; a stopped encode leaves no file; inputs below 32 kHz,
// which the encoder takes at a higher rate, keep their length and pitch; a variable-rate MP3
// without a frame count is encoded to its real end. A full disk (a file size limit in a child)
// fails the encode with its reason and leaves the file it was to replace as it was; a WAV without
// a single frame is refused; an existing output chosen in the save panel is asked about once (by
// the panel); a drop while muted or without a voice says so before any panel and writes nothing.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/effects/lspgain.h>
#include <llib/sound/lwavefile.h>

#include <mainwindow/maindialog.h>
#include <files/processfile.h>
#include <voices/voice.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pulsefixture.h"
#include "testsupport.h"
// Last: it brings Xlib, whose macros clash with names of the library.
#include "../llib/ui/guitest.h"

namespace {

// The RMS of the middle of a file (from 0.5 s, 2 s long), away from the encoder's delay and padding.
double SoxRms(const std::string& path)
{
    const auto r = qtest::Run({"sox", path, "-n", "trim", "0.5", "2", "stat"});
    const size_t at = r.err.find("RMS     amplitude:");
    if (at == std::string::npos) return -1;
    return std::atof(r.err.c_str() + at + 18);
}

// The length ffprobe reads, which takes the encoder's delay and padding from the LAME tag.
double Seconds(const std::string& path)
{
    const auto r = qtest::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    return r.status == 0 ? std::atof(r.out.c_str()) : -1;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Every entry of a folder, hidden ones (a temporary file beside an output) included.
int AllEntries(const std::string& folder)
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// The length mpg123 decodes, which trims the encoder's delay and padding to the samples encoded.
double DecodedSeconds(const std::string& path)
{
    const auto rate = qtest::Run({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate", "-of", "csv=p=0", path});
    const auto pcm = qtest::Run({"mpg123", "-q", "-m", "-e", "f32", "-s", path});
    const double hz = std::atof(rate.out.c_str());
    return pcm.status == 0 && hz > 0 ? double(pcm.out.size() / 4) / hz : -1;
}

// The frequency sox finds in the middle of a file (zero crossings), in Hz.
double SoxFrequency(const std::string& path)
{
    const auto r = qtest::Run({"sox", path, "-n", "trim", "0.5", "1", "stat"});
    const size_t at = r.err.find("Rough   frequency:");
    if (at == std::string::npos) return -1;
    return std::atof(r.err.c_str() + at + 18);
}

class ProcessFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qtest::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        auto* voice = new VVoice("Amplify 200 %");
        voice->chain.Append(new LSPGain(2.0f));
        voice->bSelected = true;
        dialog.data.voices.AddTail(voice);
        dialog.engine.pCurrentVoice = voice;
        dialog.showAlert = [this](const char* text, const char* title) {
            alerts.push_back(title);
            alertText = text;
        };
        ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, 3.0, 0.2));
    }
    void TearDown() override
    {
        VProcessFileCommands::SavePanelHook() = nullptr;
        VProcessFileCommands::OpenPanelHook() = nullptr;
        VProcessFileCommands::FolderPanelHook() = nullptr;
    }
    // The save panel answers these paths in turn, then Cancel.
    void SaveAnswers(std::vector<std::string> paths)
    {
        VProcessFileCommands::SavePanelHook() = [this, paths, n = size_t(0)](LFilePath& out) mutable {
            ++panelsShown;
            if (n >= paths.size()) return false;
            std::snprintf(out, sizeof out, "%s", paths[n++].c_str());
            return true;
        };
    }
    void FolderAnswer(const std::string& folder)
    {
        VProcessFileCommands::FolderPanelHook() = [this, folder](LFilePath& out) {
            ++panelsShown;
            std::snprintf(out, sizeof out, "%s", folder.c_str());
            return true;
        };
    }
    std::string Folder(const char* name)
    {
        const std::string f = dir / name;
        mkdir(f.c_str(), 0700);
        return f;
    }

    qtest::ScopedHome home;
    qtest::TempDir dir;
    MainDialog dialog;
    std::vector<std::string> alerts;
    std::string alertText;
    int panelsShown = 0;
};

// The main path: one file, the input refused as its own output, then an MP3 of the same
// length at twice the level; the info bar says so and the last output is remembered.
TEST_F(ProcessFile, OneFileBecomesAnMp3AtTheVoicesLevel)
{
    const std::string input = dir / "tone.wav", output = dir / "out.mp3";
    SaveAnswers({input, output});
    VProcessFileCommands::OpenPanelHook() = [&](std::vector<std::string>& paths) {
        paths = {input};
        return true;
    };
    dialog.Command(MainDialog::kCmProcessFile, 0);
    ASSERT_EQ(alerts, std::vector<std::string>{"Naming Error"});
    ASSERT_TRUE(Exists(output));
    EXPECT_NEAR(Seconds(output), 3.0, 0.05);
    // Against the input put through an MP3 encoder by sox, so that both sides lose the same to the
    // codec (about 3 % of the RMS of a tone).
    const std::string reference = dir / "reference.mp3";
    ASSERT_EQ(qtest::Run({"sox", input, "-C", "224", reference}).status, 0);
    const double ratio = SoxRms(output) / SoxRms(reference);
    EXPECT_NEAR(ratio, 2.0, 0.05);
    EXPECT_EQ(dialog.infoBarText, "Your file has been processed successfully.");
    char stored[1024] = {};
    LUserSettingGetString("folders", "convertedfile", "", stored);
    EXPECT_EQ(std::string(stored), output);
    LUserSettingGetString("Settings", "LastExt", "", stored);
    EXPECT_STREQ(stored, "wav");
}

// Several files into a folder: each under its own name; an existing output and a second input of
// the same name (a.wav and a.mp3) are named apart instead of being replaced.
TEST_F(ProcessFile, SeveralFilesGoIntoTheFolderNamedApart)
{
    ASSERT_TRUE(qtest::MakeToneWav(dir / "a.wav", 440, 1.0, 0.2));
    ASSERT_TRUE(qtest::MakeToneWav(dir / "b.wav", 660, 1.0, 0.2));
    const std::string out = Folder("out");
    FolderAnswer(out);
    VProcessFileCommands::OpenPanelHook() = [&](std::vector<std::string>& paths) {
        paths = {dir / "a.wav", dir / "b.wav"};
        return true;
    };
    dialog.Command(MainDialog::kCmProcessFile, 0);
    EXPECT_TRUE(Exists(out + "/a_quelor.mp3"));
    EXPECT_TRUE(Exists(out + "/b_quelor.mp3"));
    EXPECT_EQ(dialog.infoBarText, "Your files have been processed successfully.");
    char stored[1024] = {};
    LUserSettingGetString("folders", "convertsavefile", "", stored);
    EXPECT_EQ(std::string(stored), out);

    // a.wav and a.mp3 into a folder that already holds a_quelor.mp3.
    ASSERT_EQ(qtest::Run({"sox", dir / "a.wav", dir / "a.mp3"}).status, 0);
    const std::string second = Folder("second");
    qtest::WriteFile(second + "/a_quelor.mp3", "keep me");
    FolderAnswer(second);
    VProcessFileCommands::OpenPanelHook() = [&](std::vector<std::string>& paths) {
        paths = {dir / "a.wav", dir / "a.mp3"};
        return true;
    };
    dialog.Command(MainDialog::kCmProcessFile, 0);
    EXPECT_EQ(qtest::ReadFile(second + "/a_quelor.mp3"), "keep me");
    EXPECT_NEAR(Seconds(second + "/a_quelor 2.mp3"), 1.0, 0.05);
    // The MP3 input carries its own encoder padding.
    EXPECT_NEAR(Seconds(second + "/a_quelor 3.mp3"), Seconds(dir / "a.mp3"), 0.05);
}

// A drop of a WAV and a text file processes only the WAV.
TEST_F(ProcessFile, ADropProcessesOnlyWhatCanBeOpened)
{
    qtest::WriteFile(dir / "notes.txt", "not sound");
    const std::string out = Folder("dropped");
    FolderAnswer(out);
    // As the window hands a drop to the main dialog.
    LDroppedFileData drop;
    drop.paths.Add((dir / "tone.wav").c_str());
    drop.paths.Add((dir / "notes.txt").c_str());
    dialog.EvDropFiles(drop);
    EXPECT_TRUE(Exists(out + "/tone_quelor.mp3"));
    EXPECT_FALSE(Exists(out + "/notes_quelor.mp3"));
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(dialog.infoBarText, "Your files have been processed successfully.");
}

// Without a selected voice the command says which action needs one; nothing is written.
TEST_F(ProcessFile, NoVoiceIsSaidAndNothingWritten)
{
    dialog.data.voices.head->bSelected = false;
    const std::string output = dir / "none.mp3";
    EXPECT_FALSE(VProcessFileCommands(dialog).CmProcessFile((dir / "tone.wav").c_str(), output.c_str()));
    EXPECT_EQ(alerts, std::vector<std::string>{"No Voice is Selected"});
    EXPECT_FALSE(Exists(output));
}

// A stop request during the encode ends it with "stopped" and deletes the partial output.
class StopAfter : public LProcessInterfaceVoid {
public:
    bool IsToStop() override { return ++asked > 3; }
    int asked = 0;
};

TEST_F(ProcessFile, AStoppedEncodeLeavesNoFile)
{
    LSoundSource source = LWaveFile::OpenSource((dir / "tone.wav").c_str());
    ASSERT_TRUE(source.IsOK());
    const std::string output = dir / "stopped.mp3";
    LMp3EncodeSource job(source, output.c_str(), LMp3EncodeSettings::Defaults());
    StopAfter stop;
    EXPECT_EQ(Process(stop, job), LProcessResultStopped);
    EXPECT_GT(job.framesWritten, 0);
    EXPECT_FALSE(Exists(output));

    // Unwritable output: failed, with a reason.
    LSoundSource again = LWaveFile::OpenSource((dir / "tone.wav").c_str());
    LMp3EncodeSource bad(again, (dir / "missing/x.mp3").c_str(), LMp3EncodeSettings::Defaults());
    LProcessInterfaceVoid work;
    EXPECT_EQ(Process(work, bad), LProcessResultFailed);
}

// The encoder runs above the input's rate for high bit rates (44100 Hz for CBR above 160 kbit/s
// below 32 kHz, 22050 Hz for CBR 128 and up): the audio is converted to it, so every output plays
// as long as its input and at its pitch, at every low rate and setting.
TEST_F(ProcessFile, LowRateInputsKeepTheirLengthAndPitchAtEverySetting)
{
    if (!qtest::HaveProgram("mpg123")) GTEST_SKIP() << "mpg123 is needed";
    struct Setting {
        const char* name;
        bool constant;
        int bitRate;
    } settings[] = {{"CBR 224 (default)", true, 224}, {"CBR 128", true, 128}, {"CBR 64", true, 64},
                    {"VBR 32-320", false, 0}};
    for (const Setting& setting : settings) {
        LMp3EncodeSettings stored = LMp3EncodeSettings::Defaults();
        stored.bConstantBitRate = setting.constant;
        if (setting.constant) stored.nCBRBitRate = uint16_t(setting.bitRate);
        ASSERT_TRUE(stored.SaveAsDefaultSettings());
        for (int rate : {8000, 11025, 16000, 22050}) {
            SCOPED_TRACE(std::string(setting.name) + " at " + std::to_string(rate) + " Hz");
            const std::string input = dir / ("in" + std::to_string(rate) + ".wav");
            const std::string output = dir / ("out" + std::to_string(rate) + "_" + std::to_string(setting.bitRate) + ".mp3");
            ASSERT_TRUE(qtest::MakeToneWav(input, 440, 2.0, 0.2, 1, rate));
            ASSERT_TRUE(VProcessFileCommands(dialog).CmProcessFile(input.c_str(), output.c_str()));
            // ffprobe counts the encoder's delay and padding (up to 0.16 s in 8000 Hz frames); mpg123
            // trims them to the samples encoded.
            EXPECT_NEAR(Seconds(output), 2.0, 0.2);
            EXPECT_NEAR(DecodedSeconds(output), 2.0, 0.0001);
            EXPECT_NEAR(SoxFrequency(output), SoxFrequency(input), 5.0);
        }
    }
    EXPECT_TRUE(alerts.empty());
}

// A minute of variable bit rate without a frame count (lame -V 2 -t) that starts quiet: its length
// at open, estimated from the first frames' bit rates, is far too short; the output ends with the
// input's last frame, as mpg123 decodes it.
TEST_F(ProcessFile, AVariableRateMp3WithoutAFrameCountIsEncodedToItsRealEnd)
{
    if (!qtest::HaveProgram("lame") || !qtest::HaveProgram("mpg123")) GTEST_SKIP() << "lame and mpg123 are needed";
    const std::string quiet = dir / "quiet.wav", loud = dir / "loud.wav", wav = dir / "minute.wav";
    const std::string input = dir / "minute.mp3", output = dir / "minute_out.mp3";
    ASSERT_TRUE(qtest::MakeToneWav(quiet, 440, 5.0, 0.01, 2, 44100));
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", loud, "synth", "55", "pinknoise", "vol", "0.3"}).status, 0);
    ASSERT_EQ(qtest::Run({"sox", quiet, loud, wav}).status, 0);
    ASSERT_EQ(qtest::Run({"lame", "--quiet", "-V", "2", "-t", wav, input}).status, 0);
    // mpg123 gives every frame of a file without a tag, the decoder's delay included.
    const auto decoded = qtest::Run({"mpg123", "-q", "-e", "f32", "-s", input});
    ASSERT_EQ(decoded.status, 0);
    const double real = double(decoded.out.size() / 8) / 44100;
    ASSERT_TRUE(VProcessFileCommands(dialog).CmProcessFile(input.c_str(), output.c_str()));
    EXPECT_NEAR(DecodedSeconds(output), real, 0.0001);
    EXPECT_NEAR(Seconds(output), real, 0.06);
    // The tail is the noise, not silence put after the estimated end.
    const auto r = qtest::Run({"sox", output, "-n", "trim", "58.5", "1", "stat"});
    const size_t at = r.err.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(std::atof(r.err.c_str() + at + 18), 0.02);
}

// Writes past a file size limit fail as on a full disk (EFBIG instead of ENOSPC, the same for the
// encoder): in a child limited to 16 KiB, the encode of a 3 s tone (about 80 KiB of MP3) fails
// with its reason, the file it was to replace keeps its bytes, and nothing is left beside it.
// Without the limit the same encode replaces the file whole.
TEST_F(ProcessFile, AFullDiskLeavesTheFileItWasToReplace)
{
    const std::string folder = Folder("full"), output = folder + "/take.mp3";
    qtest::WriteFile(output, "the previous take");
    const std::string input = dir / "tone.wav";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        const struct rlimit limit = {16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);  // the write fails instead of the signal ending the child
        struct Errors : LProcessInterfaceVoid {
            void SetError(const char* text) override { said = text; }
            std::string said;
        } work;
        LSoundSource source = LWaveFile::OpenSource(input.c_str());
        LMp3EncodeSource job(source, output.c_str(), LMp3EncodeSettings::Defaults());
        const int result = Process(work, job);
        if (write(pipeFds[1], work.said.data(), work.said.size()) < 0) _exit(9);
        _exit(result);
    }
    close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(LProcessResultFailed));
    EXPECT_NE(said.find("Unable to write the file " + output), std::string::npos) << said;
    EXPECT_NE(said.find("No file was replaced"), std::string::npos) << said;
    EXPECT_EQ(qtest::ReadFile(output), "the previous take");
    EXPECT_EQ(AllEntries(folder), 1);

    LSoundSource source = LWaveFile::OpenSource(input.c_str());
    LMp3EncodeSource job(source, output.c_str(), LMp3EncodeSettings::Defaults());
    LProcessInterfaceVoid work;
    ASSERT_EQ(Process(work, job), LProcessResultDone);
    EXPECT_NEAR(Seconds(output), 3.0, 0.05);
    EXPECT_EQ(AllEntries(folder), 1);
    struct stat st{};
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// A WAV whose data chunk holds no frame is refused with a message naming it; the file chosen as
// output keeps its bytes and no info bar says "processed".
TEST_F(ProcessFile, AFileWithoutAudioIsRefused)
{
    const std::string input = dir / "empty.wav", output = dir / "empty.mp3";
    // RIFF header, "fmt " of 16-bit mono 44100 Hz, "data" of 0 bytes.
    std::string wav = std::string("RIFF") + std::string("\x24\0\0\0", 4) + "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x01\0", 8) +
                      std::string("\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0", 12) + "data" + std::string(4, '\0');
    qtest::WriteFile(input, wav);
    qtest::WriteFile(output, "older");
    ASSERT_EQ(qtest::Run({"soxi", "-s", input}).out, "0\n");  // sox agrees: no samples
    SaveAnswers({output});
    EXPECT_FALSE(VProcessFileCommands(dialog).CmProcessFile(input.c_str()));
    EXPECT_EQ(alerts, std::vector<std::string>{"Convert Failed"});
    EXPECT_EQ(alertText, "The file " + input + " holds no audio, so there is nothing to process.");
    EXPECT_EQ(qtest::ReadFile(output), "older");
    EXPECT_EQ(dialog.infoBarText, "");
}

// The save panel has asked whether to replace an existing file: the command takes its answer and
// asks nothing more (a second question would be a modal alert this test never answers).
TEST_F(ProcessFile, AnExistingOutputIsAskedAboutOnce)
{
    const std::string output = dir / "existing.mp3";
    qtest::WriteFile(output, "replace me");
    SaveAnswers({output});
    ASSERT_TRUE(VProcessFileCommands(dialog).CmProcessFile((dir / "tone.wav").c_str()));
    EXPECT_EQ(panelsShown, 1);
    EXPECT_TRUE(alerts.empty());
    EXPECT_NEAR(Seconds(output), 3.0, 0.05);
}

// A drop is refused as the commands are, before any panel: muted, with the Mute button's tip;
// without a voice, with "No Voice is Selected". One file or several, nothing is written.
TEST_F(ProcessFile, ADropWhileMutedOrWithoutAVoiceSaysSoFirst)
{
    ASSERT_TRUE(qtest::MakeToneWav(dir / "second.wav", 660, 1.0, 0.2));
    const std::string out = Folder("dropped");
    SaveAnswers({out + "/one.mp3"});
    FolderAnswer(out);
    struct Case {
        const char* name;
        bool muted, voice;
        std::string tip;
        std::vector<std::string> alerts;
    } cases[] = {
        {"muted", true, true, "Unmute to process file", {}},
        {"no voice", false, false, "", {"No Voice is Selected"}},
    };
    for (const Case& c : cases) {
        for (size_t count : {size_t(1), size_t(2)}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " file(s)");
            dialog.engine.bMute = c.muted;
            dialog.data.voices.head->bSelected = c.voice;
            dialog.lastTip.clear();
            alerts.clear();
            panelsShown = 0;
            LDroppedFileData drop;
            drop.paths.Add((dir / "tone.wav").c_str());
            if (count == 2) drop.paths.Add((dir / "second.wav").c_str());
            dialog.EvDropFiles(drop);
            EXPECT_EQ(panelsShown, 0);
            EXPECT_EQ(dialog.lastTip, c.tip);
            EXPECT_EQ(alerts, c.alerts);
            EXPECT_EQ(AllEntries(out), 0);
            EXPECT_EQ(dialog.infoBarText, "");
        }
    }
}

TEST(ProcessFileNames, OutputNamesAreBuiltFromTheInputAndKeptApart)
{
    qtest::TempDir dir;
    const std::string f = dir.path();
    struct Case {
        const char* input;
        std::vector<std::string> taken;
        std::string expected;
    } cases[] = {
        {"/music/a.wav", {}, f + "/a_quelor.mp3"},
        {"/music/My Song.final.flac", {}, f + "/My Song.final_quelor.mp3"},
        {"/music/a.mp3", {f + "/a_quelor.mp3"}, f + "/a_quelor 2.mp3"},
        {"/music/a.mp3", {f + "/A_QUELOR.MP3", f + "/a_quelor 2.mp3"}, f + "/a_quelor 3.mp3"},
        {"/music/noext", {}, f + "/noext_quelor.mp3"},
    };
    for (const Case& c : cases) EXPECT_EQ(VProcessFileOutputName(c.input, f.c_str(), c.taken), c.expected) << c.input;
    // An existing file is never chosen.
    qtest::WriteFile(f + "/x_quelor.mp3", "");
    EXPECT_EQ(VProcessFileOutputName("/m/x.wav", f.c_str(), {}), f + "/x_quelor 2.mp3");
}

}  // namespace
