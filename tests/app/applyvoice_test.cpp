// ctest-labels: voices acceptance
// The offline voice program run as a user runs it: every mistake in its arguments gets its own
// message naming the problem and the path, the input is never overwritten, a failure (an unreadable,
// empty or cut input, a full disk) leaves the previous output as it was, what it writes stays within
// full scale (read back by sox), and every voice that shifts pitch keeps time with its input (onsets
// found by sox and python3 in the files as written).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

const std::string kProgram = std::string(QUELOR_BINARY_DIR) + "/programs/tools/quelor_applyvoice";
const std::string kStock = std::string(QUELOR_BINARY_DIR) + "/data/install";
const std::string kVoiceSource = std::string(QUELOR_SOURCE_DIR) + "/data/install/voices.txt";

// The stock voices from their readable source: all of them, or (`pitchOnly`) those whose chains
// shift pitch, then with `timeEffects` false only those without an effect that moves the sound in
// time on purpose (a vibrato is a swinging delay).
std::vector<std::string> StockVoices(bool pitchOnly, bool timeEffects = true)
{
    std::vector<std::string> names;
    std::ifstream in(kVoiceSource);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.find('|') == std::string::npos) continue;
        if (pitchOnly && line.find("Voice Pitch Shifter(") == std::string::npos) continue;
        if (!timeEffects && line.find("Vibrato(") != std::string::npos) continue;
        std::string name = line.substr(0, line.find('|'));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        names.push_back(name);
    }
    return names;
}

// The first frame of a sound file whose largest channel reaches a tenth of the file's peak, as
// python3 finds it in the 32-bit floats sox reads out of the file; -1 when it cannot be read.
long long Onset(const std::string& wav, const std::string& raw)
{
    if (qtest::Run({"sox", "-D", wav, "-t", "f32", "-c", "1", raw, "remix", "-m", "1v1"}).status != 0) return -1;
    auto r = qtest::Run({"python3", "-c",
                         "import array,sys\n"
                         "a=array.array('f'); a.frombytes(open(sys.argv[1],'rb').read())\n"
                         "p=max(abs(x) for x in a)\n"
                         "print(next(i for i,x in enumerate(a) if abs(x)>=0.1*p))\n",
                         raw});
    if (r.status != 0) return -1;
    return std::atoll(r.out.c_str());
}

class ApplyVoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qtest::HaveProgram("sox"));
        // A steady 1 kHz tone at -1 dBFS: echoes and rooms pile up on it above full scale.
        ASSERT_EQ(qtest::Run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", dir / "tone.wav", "synth", "2", "sine",
                              "1000", "gain", "-1"})
                      .status,
                  0);
    }
    qtest::TempDir dir;
};

TEST_F(ApplyVoiceTest, EachMistakeGetsItsOwnMessage)
{
    qtest::Run({"mkdir", dir / "folder"});
    qtest::WriteFile(dir / "notes.wav", "not a sound");
    const std::string voice = kStock + "/Robot.quelor", tone = dir / "tone.wav";
    struct Case {
        std::string voice, in, out;
        int status;
        std::string message;
    } cases[] = {
        {voice, tone, dir / "ok.wav", 0, ""},
        {"Robot", tone, dir / "byname.wav", 0, ""},  // a stock voice by its name
        {"No Such Voice", tone, dir / "x.wav", 3, "no voice file No Such Voice: give the path of a .quelor file"},
        {dir / "missing.quelor", tone, dir / "x.wav", 3, dir / "missing.quelor" + ": no such voice file"},
        {tone, tone, dir / "x.wav", 3, tone + ": not a voice file"},
        {voice, dir / "missing.wav", dir / "x.wav", 4, dir / "missing.wav" + ": no such file"},
        {voice, dir / "folder", dir / "x.wav", 4, dir / "folder" + ": is a folder"},
        {voice, dir / "notes.wav", dir / "x.wav", 4, dir / "notes.wav" + ": not a WAV file"},
        {voice, tone, dir / "out.mp3", 5, dir / "out.mp3" + ": only WAV output is written"},
        {voice, tone, tone, 5, tone + ": the output is the input file"},
        {voice, tone, dir / "./tone.wav", 5, "the output is the input file"},
    };
    const std::string before = qtest::ReadFile(tone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice + " " + c.in + " " + c.out);
        auto r = qtest::Run({kProgram, c.voice, c.in, c.out});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.message.empty()) { EXPECT_EQ(r.err, ""); }
        else EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(qtest::ReadFile(tone), before);  // the refused runs left the input alone
}

TEST_F(ApplyVoiceTest, OutputStaysWithinFullScale)
{
    for (const char* name : {"Stuck in a Well", "Grand Canyon", "Cave", "Hangar"}) {
        SCOPED_TRACE(name);
        const std::string out = dir / "out.wav";
        auto r = qtest::Run({kProgram, kStock + "/" + name + ".quelor", dir / "tone.wav", out});
        ASSERT_EQ(r.status, 0) << r.err;
        // sox reports the largest sample of the float file as it is stored.
        auto s = qtest::Run({"sox", out, "-n", "stat"});
        const size_t p = s.err.find("Maximum amplitude:");
        ASSERT_NE(p, std::string::npos) << s.err;
        EXPECT_LE(std::atof(s.err.c_str() + p + 18), 1.0);
    }
}

// A WAV written to a pipe (its sizes left at 0xFFFFFFFF) is a whole file: it is processed to its
// last frame, to the same samples as the same audio in a finished WAV, with no message.
TEST_F(ApplyVoiceTest, StreamedWavIsReadWhole)
{
    const std::string tone = dir / "tone.wav", streamed = dir / "streamed.wav";
    auto piped = qtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", tone, "-f", "wav", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(piped.out.substr(4, 4), std::string(4, '\xff'));
    qtest::WriteFile(streamed, piped.out);
    // sox reads every frame of it (with a warning about the sizes).
    const size_t soxFrames = qtest::Run({"sox", streamed, "-t", "s16", "-"}).out.size() / 2;
    ASSERT_EQ(soxFrames, 88200u);
    const std::string voice = kStock + "/AM Radio.quelor";
    const std::string fromStreamed = dir / "a.wav", fromWhole = dir / "b.wav";
    auto r = qtest::Run({kProgram, voice, streamed, fromStreamed});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(qtest::Run({kProgram, voice, tone, fromWhole}).status, 0);
    auto a = qtest::Run({"sox", fromStreamed, "-t", "f32", "-"}), b = qtest::Run({"sox", fromWhole, "-t", "f32", "-"});
    EXPECT_EQ(a.out.size() / 4, soxFrames);
    EXPECT_TRUE(a.out == b.out);
}

// What a failed run leaves: each case's exit status and message, the input as it was, and the
// previous output as it was (the output is written beside it and renamed only when whole). A
// header that claims more than the file holds is read as far as it goes, with a warning. Runs as
// an unprivileged user when the test runs as root, so unreadable files are unreadable.
TEST_F(ApplyVoiceTest, FailuresLeaveTheInputAndThePreviousOutputAsTheyWere)
{
    const bool root = geteuid() == 0;
    if (root && !qtest::HaveProgram("setpriv")) GTEST_SKIP() << "setpriv is needed to drop root";
    if (!qtest::HaveProgram("prlimit")) GTEST_SKIP() << "prlimit is needed";
    auto run = [&](std::vector<std::string> argv) {
        if (root) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        return qtest::Run(argv);
    };
    // The stock voice copied, so the unprivileged user can read it.
    const std::string voice = dir / "Robot.quelor", tone = dir / "tone.wav", out = dir / "out.wav";
    qtest::WriteFile(voice, qtest::ReadFile(kStock + "/Robot.quelor"));
    // A WAV whose header says 4.0 s and that holds 1.7 s; one of no frames at all.
    const std::string cut = dir / "cut.wav", empty = dir / "empty.wav";
    ASSERT_EQ(qtest::Run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", cut, "synth", "4", "sine", "500"}).status, 0);
    std::string bytes = qtest::ReadFile(cut);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    qtest::WriteFile(cut, bytes.substr(0, data + 8 + 74970 * 2));
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", empty, "trim", "0", "0"}).status, 0);
    // Unreadable copies of the voice and of the input.
    const std::string lockedVoice = dir / "locked.quelor", lockedInput = dir / "locked.wav";
    qtest::WriteFile(lockedVoice, qtest::ReadFile(voice));
    qtest::WriteFile(lockedInput, qtest::ReadFile(tone));
    chmod(lockedVoice.c_str(), 0);
    chmod(lockedInput.c_str(), 0);
    if (root) {
        ASSERT_EQ(qtest::Run({"chown", "-R", "65534:65534", dir.path()}).status, 0);
    }

    struct Case {
        const char* what;
        std::vector<std::string> argv;
        int status;
        std::string message;
        bool replaced;  // the output is the new one
    } cases[] = {
        {"cut short", {kProgram, voice, cut, out}, 0, "warning: " + cut + ": the header says 4.000 s but the file holds 1.700 s", true},
        {"no frames", {kProgram, voice, empty, out}, 4, empty + ": holds no audio", false},
        {"unreadable voice", {kProgram, lockedVoice, tone, out}, 3, "cannot read " + lockedVoice + ": permission denied", false},
        {"unreadable input", {kProgram, voice, lockedInput, out}, 4, "cannot read " + lockedInput + ": permission denied", false},
        {"full disk", {"prlimit", "--fsize=100000", kProgram, voice, tone, out}, 1,
         out + ": cannot be written (disk full or file too large); the previous file is left as it was", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous output: the tone through the voice, 2 s.
        ASSERT_EQ(run({kProgram, voice, tone, out}).status, 0);
        const std::string previous = qtest::ReadFile(out);
        const std::string input = qtest::ReadFile(c.argv[c.argv.size() - 2]);
        const auto r = run(c.argv);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(qtest::ReadFile(c.argv[c.argv.size() - 2]), input);
        if (c.replaced) {
            EXPECT_EQ(qtest::Run({"soxi", "-s", out}).out, "74970\n");
        } else {
            EXPECT_TRUE(qtest::ReadFile(out) == previous);
        }
        // Nothing is left behind but the files the test made.
        EXPECT_EQ(qtest::Run({"find", dir.path(), "-name", ".out.wav.*"}).out, "");
    }
}

// Loud speech (espeak-ng, normalised to -0.5 dBFS) through every stock voice, and a tone at -1 dBFS
// through a voice that adds 12 dB: what is written stays under full scale and no sample is cut
// flat. The limiter wraps the whole file; the output guard before it only silences samples that are
// not numbers. (The guard once clamped to +-1 and promised a peak of 1.0, so the limiter never ran:
// 31 of 50 voices wrote runs of samples at exactly +-1.0.) sox reads the files; python3 counts.
TEST_F(ApplyVoiceTest, LoudVoicesAreLimitedNotClipped)
{
    ASSERT_TRUE(qtest::HaveProgram("espeak-ng"));
    ASSERT_EQ(qtest::Run({"espeak-ng", "-w", dir / "speech22.wav",
                          "The quick brown fox jumps over the lazy dog. How are you doing today? Loud speech for the limiter."})
                  .status,
              0);
    ASSERT_EQ(qtest::Run({"sox", "-D", dir / "speech22.wav", "-r", "44100", "-c", "2", "-b", "16", dir / "speech.wav", "gain", "-n",
                          "-0.5"})
                  .status,
              0);
    qtest::WriteFile(dir / "voices.txt", "Loud | Test | Amplify(Gain Percentage = 400)\n");
    qtest::WriteFile(dir / "categories.txt", "Test\n");
    ASSERT_EQ(qtest::Run({std::string(QUELOR_BINARY_DIR) + "/programs/tools/quelor_voicegen", dir / "voices.txt",
                          dir / "categories.txt", dir.path()})
                  .status,
              0);
    struct Case {
        std::string voice, input;
    };
    std::vector<Case> cases = {{dir / "Loud.quelor", dir / "tone.wav"}, {dir / "Loud.quelor", dir / "speech.wav"}};
    for (const std::string& name : StockVoices(false)) cases.push_back({kStock + "/" + name + ".quelor", dir / "speech.wav"});
    ASSERT_GE(cases.size(), 50u);
    int limited = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice + " over " + c.input);
        auto r = qtest::Run({kProgram, c.voice, c.input, dir / "out.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(qtest::Run({"sox", "-D", dir / "out.wav", "-t", "f32", dir / "out.f32"}).status, 0);
        const std::string channels = qtest::Run({"sox", "--i", "-c", dir / "out.wav"}).out;
        // The peak, the samples at or over full scale, and the longest run of equal samples at the
        // peak's magnitude (a clamp's flat top, at whatever level it cuts).
        auto m = qtest::Run({"python3", "-c",
                             "import array,sys\n"
                             "a=array.array('f'); a.frombytes(open(sys.argv[1],'rb').read())\n"
                             "p=max(abs(x) for x in a)\n"
                             "over=sum(1 for x in a if abs(x)>=1.0)\n"
                             "run=best=0\n"
                             "c=int(sys.argv[2])\n"
                             "for i in range(0,len(a)-c+1,c):\n"
                             " t=max(abs(x) for x in a[i:i+c])\n"
                             " run=run+1 if t==p else 0\n"
                             " best=max(best,run)\n"
                             "print(p,over,best)\n",
                             dir / "out.f32", channels.substr(0, channels.find('\n'))});
        ASSERT_EQ(m.status, 0) << m.err;
        double peak = 0;
        long over = -1, run = -1;
        ASSERT_EQ(std::sscanf(m.out.c_str(), "%lf %ld %ld", &peak, &over, &run), 3) << m.out;
        EXPECT_LT(peak, 1.0);
        EXPECT_EQ(over, 0);
        EXPECT_LE(run, 1) << "a flat top at " << peak;
        if (peak > 0.9999) ++limited;
    }
    // Enough of them were loud enough to meet the limiter for this to say something.
    EXPECT_GE(limited, 4);
}

// A sound that starts after silence comes out when it went in: within 1 ms for every voice that
// shifts pitch, unless its chain moves sound in time on purpose. (The shifter's search once took
// the first candidate with sound in it after silence, and the voices started each sound 8 to 64 ms
// early.) A pure tone and a tone rich in harmonics, as a voice is; the files as written, compared
// without any alignment.
TEST_F(ApplyVoiceTest, PitchVoicesKeepTimeWithTheInput)
{
    const std::vector<std::string> voices = StockVoices(true, false);
    ASSERT_GE(voices.size(), 25u);
    ASSERT_EQ(qtest::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir / "sine.wav", "synth", "0.5", "sine", "200",
                          "vol", "0", ":", "synth", "1", "sine", "200", "vol", "0.5"})
                  .status,
              0);
    ASSERT_EQ(qtest::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir / "saw.wav", "synth", "0.7", "sine", "150",
                          "vol", "0", ":", "synth", "1", "sawtooth", "150", "vol", "0.5"})
                  .status,
              0);
    const double maxFrames = 44100 * 0.001;
    std::string table;
    for (const char* input : {"sine.wav", "saw.wav"}) {
        const long long in = Onset(dir / input, dir / "in.f32");
        ASSERT_GT(in, 0) << input;
        for (const std::string& voice : voices) {
            SCOPED_TRACE(voice + " over " + input);
            auto r = qtest::Run({kProgram, voice, dir / input, dir / "out.wav"});
            ASSERT_EQ(r.status, 0) << r.err;
            const long long out = Onset(dir / "out.wav", dir / "out.f32");
            ASSERT_GE(out, 0);
            const double ms = static_cast<double>(out - in) * 1000.0 / 44100.0;
            table += voice + " / " + input + ": " + std::to_string(ms) + " ms\n";
            EXPECT_LE(std::fabs(static_cast<double>(out - in)), maxFrames) << ms << " ms";
        }
    }
    std::printf("%s", table.c_str());
}

}  // namespace
