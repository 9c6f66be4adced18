// ctest-labels: audiofile acceptance
// The dispatcher's own behaviour: decoder programs run on hostile file names without any shell,
// private temporary files that differ between processes and never stay behind, the worded errors,
// the supported-extension list, the raw options dialog hook, and Audacity projects whose names
// never lead out of their data folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <llib/audiofile/laudacityproject.h>
#include <llib/audiofile/lgensource.h>
#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <llib/data/lsettings.h>
#include <llib/sound/lwavefile.h>
#include <testsupport.h>

namespace {

// Records every error text.
class Recorder : public LProcessInterfaceVoid {
public:
    // Copies the text, so it can be inspected after the open call has returned. Arrival order is
    // kept, and the tests rely on it when they index the specific cause first and the general
    // message second.
    void SetError(const char* text) override { errors.emplace_back(text); }
    std::vector<std::string> errors;
};

// Lists the entries of the temporary folder whose names start with the 12 characters compared
// below. A folder that cannot be found or opened gives an empty list too, the same result as a
// folder with no leftovers.
std::vector<std::string> CacheDecodeFiles()
{
    std::vector<std::string> names;
    char folder[kLFilePathSize];
    if (!LFile::GetTempFolder(folder)) return names;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "QuelorDecode", 12) == 0) names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Each test gets a fresh home, a fresh folder and a base file of one second in stereo at 44100 Hz,
// so 44100 frames is the length to expect wherever the base is converted without loss.
class Dispatch : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    qtest::TempDir dir;
    std::string base;
    void SetUp() override
    {
        base = dir / "base.wav";
        // ASSERT rather than EXPECT: every test here needs the base file or the folder, so a
        // failed sox run has to end the test before its body starts.
        ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", base, "synth", "1", "sine", "440", "sine",
                              "660", "gain", "-6"}).status, 0);
    }
};

// One row per decoder. The command is a template in which the whole arguments IN and OUT are
// replaced by the base file and the encoded file.
struct Decoder {
    const char* extension;
    std::vector<std::string> make;  // IN, OUT
    bool lossless;
};

// Every decoder program of the table decodes a file whose name a shell would run, and runs nothing.
TEST_F(Dispatch, DecoderProgramsTakeHostileNamesLiterally)
{
    const std::vector<Decoder> decoders = {
        {".ogg", {"oggenc", "-Q", "-o", "OUT", "IN"}, false},
        {".oga", {"oggenc", "-Q", "-o", "OUT", "IN"}, false},
        {".flac", {"flac", "-s", "-o", "OUT", "IN"}, true},
        {".m4a", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "aac", "OUT"}, false},
        {".aac", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "aac", "-f", "adts", "OUT"}, false},
        {".spx", {"speexenc", "--quiet", "IN", "OUT"}, false},
        {".opus", {"opusenc", "--quiet", "IN", "OUT"}, false},
        {".wma", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "wmav2", "OUT"}, false},
        {".mpc", {"mpcenc", "--silent", "IN", "OUT"}, false},
    };
    // The names cover both forms of command substitution, both kinds of quote, spaces, a leading
    // dash and a backslash. The folder is put in front of each name, so the dash begins the file
    // name but not the argument itself.
    const std::vector<std::string> names = {"$(touch x)", "a`touch y`b", "it's \"quoted\"", "-o dash", "back\\slash"};
    // A folder whose name ends in a backslash holds the files.
    const std::string folder = dir / "trailing\\";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // A command run by mistake would create x or y relative to the current folder. Working inside
    // the test's own folder puts such a file where the check after the loops looks for it; the old
    // folder is checked as well.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    for (const auto& d : decoders) {
        for (const auto& n : names) {
            const std::string input = folder + "/" + n + d.extension;
            std::vector<std::string> make;
            // Only arguments exactly equal to IN or OUT are replaced. They travel as a list, so
            // the hostile name reaches the encoder as one argument.
            for (const auto& a : d.make) make.push_back(a == "IN" ? base : a == "OUT" ? input : a);
            ASSERT_EQ(qtest::Run(make).status, 0) << input;
            const std::string output = dir / "decoded.wav";
            LCmdLineConvertToWav job(input.c_str(), output.c_str());
            LProcessInterfaceVoid work;
            ASSERT_EQ(job.Process(work), LProcessResultDone) << input;
            auto soxi = qtest::Run({"soxi", "-D", output});
            ASSERT_EQ(soxi.status, 0) << input;
            // soxi -D prints the length in seconds. The tolerance of 0.1 s leaves room for the
            // padding that lossy codecs add to the one-second base.
            EXPECT_NEAR(std::stod(soxi.out), 1.0, 0.1) << input;
            if (d.lossless) {
                // Both files are turned into headerless 16-bit samples first, so differences
                // between their WAV headers do not count and equal bytes mean equal audio.
                EXPECT_EQ(qtest::Run({"sox", output, "-t", "s16", "-"}).out, qtest::Run({"sox", base, "-t", "s16", "-"}).out);
            }
            // Without this, a later pass that wrote nothing could be judged by the output of the
            // pass before it.
            unlink(output.c_str());
        }
    }
    EXPECT_EQ(chdir(cwd), 0);
    for (const char* made : {"x", "y"}) {
        EXPECT_FALSE(LFile::TestFileExists((folder + "/" + made).c_str())) << made;
        EXPECT_FALSE(LFile::TestFileExists((std::string(cwd) + "/" + made).c_str())) << made;
    }
}

// An AAC file with a path of 185 characters or more is decoded from a short private copy, which
// is gone afterwards.
TEST_F(Dispatch, LongAacPathsDecodeFromATemporaryCopy)
{
    std::string folder = dir.path();
    // Each round adds 26 characters, so a start of 20 would end at 202 after seven rounds. The
    // folder is created level by level because mkdir makes only the last component of a path.
    while (folder.size() < 200) {
        folder += "/a-rather-long-folder-name";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    const std::string input = folder + "/tone.aac";
    ASSERT_EQ(qtest::Run({"ffmpeg", "-v", "error", "-i", base, "-c:a", "aac", "-f", "adts", input}).status, 0);
    const std::string output = dir / "decoded.wav";
    LCmdLineConvertToWav job(input.c_str(), output.c_str());
    LProcessInterfaceVoid work;
    ASSERT_EQ(job.Process(work), LProcessResultDone);
    EXPECT_EQ(qtest::Run({"soxi", output}).status, 0);
    char cache[kLFilePathSize];
    ASSERT_TRUE(LFile::GetTempFolder(cache));
    // The search is for the extension anywhere in a name, so the copy is noticed whatever the rest
    // of its name is.
    if (DIR* d = opendir(cache)) {
        while (dirent* e = readdir(d)) EXPECT_EQ(std::strstr(e->d_name, ".aac"), nullptr) << e->d_name;
        closedir(d);
    }
}

TEST_F(Dispatch, HostileNamesOpenThroughTheDispatcher)
{
    for (const std::string name : {"$(touch x).WAV", "`touch y`.wav", "q\"uote's.aiff"}) {
        const std::string path = dir / name;
        ASSERT_EQ(qtest::Run({"sox", base, path}).status, 0);
        LProcessInterfaceVoid none;
        LGenSourceOpenInterfaceProcess work(none);
        LSoundSource s;
        ASSERT_EQ(ProcessGenSourceOpenSource(s, path.c_str(), work, true, ""), LProcessResultDone) << name;
        // The length counts frames, not single samples: one second of stereo is 44100 here, not
        // 88200.
        EXPECT_EQ(s->GetEndSample(), 44100);
    }
    EXPECT_FALSE(LFile::TestFileExists((dir / "x").c_str()));
    EXPECT_FALSE(LFile::TestFileExists((dir / "y").c_str()));
}

// Two processes dispatching at once each get their own private temporary file.
TEST_F(Dispatch, TemporaryFilesArePrivateAndDifferBetweenProcesses)
{
    // Two pipes order the processes. The first carries the child's path to the parent; the second
    // holds the child back until the parent has made its own file. If the child deleted its file
    // earlier, equal names would no longer be ruled out by both files existing at once.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LProcessInterfaceVoid none;
        LGenSourceOpenInterfaceProcess work(none);
        LGenSourceContext c{"a.ogg", {}, work, {}, {}};
        std::string path = c.TemporaryPath();
        (void)!write(fds[1], path.c_str(), path.size() + 1);
        char b;
        (void)!read(go[0], &b, 1);  // keep the file until the parent has made its own
        unlink(path.c_str());
        // Leaves at once, without running the destructors and exit handlers copied from the
        // parent, which still uses the fixture's folders.
        _exit(0);
    }
    // The buffer starts zeroed and the read leaves its last byte alone, so the path is terminated
    // in any case.
    char theirs[4096] = {};
    ASSERT_GT(read(fds[0], theirs, sizeof theirs - 1), 0);
    LProcessInterfaceVoid none;
    LGenSourceOpenInterfaceProcess work(none);
    LGenSourceContext c{"a.ogg", {}, work, {}, {}};
    std::string ours = c.TemporaryPath();
    ASSERT_FALSE(ours.empty());
    EXPECT_NE(ours, std::string(theirs));
    // The child is still blocked on its pipe, so its file has to exist at this moment.
    EXPECT_TRUE(LFile::TestFileExists(theirs));
    struct stat st{};
    ASSERT_EQ(stat(ours.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    char cache[kLFilePathSize];
    ASSERT_TRUE(LFile::GetTempFolder(cache));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(ours.rfind(std::string(cache) + "/", 0), 0u) << ours;
    (void)!write(go[1], "x", 1);
    int status = 0;
    // The child has just been released; waiting for it ensures that its file is deleted before the
    // test goes on, and leaves no zombie process.
    waitpid(child, &status, 0);
    unlink(ours.c_str());

    // A hint whose folder exists receives the file instead.
    LGenSourceContext hinted{"a.ogg", {}, work, {}, dir / "some.wav"};
    // Only the folder of the hint is used. The file still gets a name with the usual prefix, not
    // some.wav.
    EXPECT_EQ(hinted.TemporaryPath().rfind(dir.path() + "/QuelorDecode", 0), 0u);
    unlink(hinted.temporaryPath.c_str());
}

TEST_F(Dispatch, FailuresAreWordedOnceAndLeaveNoTemporaryFile)
{
    const std::string garbage = dir / "broken.ogg";
    qtest::WriteFile(garbage, std::string(5000, 'z'));
    Recorder rec;
    LGenSourceOpenInterfaceProcess work(rec);
    LSoundSource s;
    EXPECT_EQ(ProcessGenSourceOpenSource(s, garbage.c_str(), work, false, ""), LProcessResultFailed);
    std::string all;
    // Joined only so that a wrong count shows all the texts in the failure message.
    for (const auto& e : rec.errors) all += e + "\n";
    // Two texts are due: the cause from the decoding step, then the general one naming the
    // extension. The count is asserted because both entries are indexed next.
    ASSERT_EQ(rec.errors.size(), 2u) << all;
    EXPECT_NE(rec.errors[0].find("The decoder process failed when decompressing the file \"" + garbage + "\""), std::string::npos)
        << rec.errors[0];
    EXPECT_EQ(rec.errors[1], "Unable to open file of type '.ogg'.");
    EXPECT_TRUE(CacheDecodeFiles().empty());

    // Quiet: nothing reported.
    Recorder quiet;
    LGenSourceOpenInterfaceProcess quietWork(quiet);
    EXPECT_EQ(ProcessGenSourceOpenSource(s, garbage.c_str(), quietWork, true, ""), LProcessResultFailed);
    EXPECT_TRUE(quiet.errors.empty());

    struct Row {
        const char* name;
        std::string bytes;
        const char* first;
    } rows[] = {
        {"missing.wav", "", "Cannot open the file \"%s\". Check it exists and you have read access."},
        {"corrupt.aif", "FORMxxxxAIFFjunk", "Cannot open the file \"%s\" because it is corrupt."},
        {"data.mpdp", "just bytes", "Error: 1. Cannot open the file \"%s\". It is possible"},
        {"song.mid", "MThd", "MIDI decoding is not supported."},
        {"bad.mp3", std::string(300, '\0'), "Cannot open the file \"%s\". It is possibly either corrupt or not a true layer-3 MPEG file."},
    };
    // Each row's text is a printf format that receives the path, and it is compared as a prefix,
    // so the real message may go on after it. The MIDI text has no placeholder, and the extra
    // argument is ignored.
    for (auto& r : rows) {
        const std::string path = dir / r.name;
        // A row without bytes creates no file, which is how the missing-file case arises.
        if (!r.bytes.empty()) qtest::WriteFile(path, r.bytes);
        Recorder one;
        LGenSourceOpenInterfaceProcess w(one);
        EXPECT_EQ(ProcessGenSourceOpenSource(s, path.c_str(), w, false, ""), LProcessResultFailed) << r.name;
        ASSERT_EQ(one.errors.size(), 2u) << r.name;
        char expect[1024];
        std::snprintf(expect, sizeof expect, r.first, path.c_str());
        EXPECT_EQ(one.errors[0].rfind(expect, 0), 0u) << one.errors[0];
        const char* dot = std::strrchr(r.name, '.');
        EXPECT_EQ(one.errors[1], std::string("Unable to open file of type '") + dot + "'.");
    }
    EXPECT_TRUE(CacheDecodeFiles().empty());
}

TEST_F(Dispatch, UpperCaseExtensionAndTheCodecOfAnUnsupportedWav)
{
    const std::string upper = dir / "SONG.WAV";
    ASSERT_EQ(qtest::Run({"sox", base, upper}).status, 0);
    LProcessInterfaceVoid none;
    LGenSourceOpenInterfaceProcess work(none);
    LSoundSource s;
    ASSERT_EQ(ProcessGenSourceOpenSource(s, upper.c_str(), work, true, ""), LProcessResultDone);
    EXPECT_EQ(s->GetChannels(), 2);

    // A WAV of a codec nothing here reads: the error names it.
    std::string fmt = std::string("\x60\x01\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00", 16);
    // The explicit lengths 20, 16 and 8 keep the zero bytes inside the literals; without them each
    // string would end at its first zero. The first two bytes of the format chunk, 60 01, are the
    // little-endian codec tag 0x0160 that the message has to name.
    std::string wav = std::string("RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00", 20) + fmt + std::string("data\x04\x00\x00\x00", 8) + "abcd";
    const std::string odd = dir / "odd.wav";
    qtest::WriteFile(odd, wav);
    LSoundSource failed(5);
    EXPECT_NE(LGenSourceErrorText(failed, odd.c_str(), "").find("(\"Windows Media Audio V1 / DivX audio (WMA)\")"), std::string::npos);
}

TEST(DispatchTable, SupportedExtensionsComeFromTheTable)
{
    EXPECT_TRUE(LGenSourceIsSupported(".OGG"));
    EXPECT_TRUE(LGenSourceIsSupported(".wav"));
    EXPECT_TRUE(LGenSourceIsSupported(".snd"));   // read as raw samples
    EXPECT_TRUE(LGenSourceIsSupported(".aup"));
    EXPECT_FALSE(LGenSourceIsSupported(".mid"));  // nothing decodes MIDI
    EXPECT_TRUE(LGenSourceIsSupported(".dct"));
    EXPECT_TRUE(LGenSourceIsSupported(".ds2"));
    EXPECT_TRUE(LGenSourceIsSupported(".dart"));
    EXPECT_FALSE(LGenSourceIsSupported(".mpdp"));
    EXPECT_FALSE(LGenSourceIsSupported(".txt"));
    EXPECT_FALSE(LGenSourceIsSupported(nullptr));
    auto list = LGenSourceSupportedExtensions();
    // Every listed extension must be accepted by the lookup, and comparing each entry with all
    // later ones shows that none is listed twice.
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_TRUE(LGenSourceIsSupported(list[i].c_str())) << list[i];
        for (size_t j = i + 1; j < list.size(); ++j) EXPECT_NE(list[i], list[j]);
    }
    for (int i = 0; i < LGenSourceDispatchTableCount; ++i) {
        const auto& row = LGenSourceDispatchTable[i];
        // Support follows from the row itself: one of the three ways to open a file is enough, and
        // a row with none of them must be reported as unsupported.
        EXPECT_EQ(LGenSourceIsSupported(row.extension), row.reader || row.decoder || row.media) << row.extension;
    }
    char name[64];
    LGenSourceGetComponentName(name, ".M4A");
    EXPECT_STREQ(name, "aacdec2");
    // The buffer still holds the name from the call before, so an empty result shows that an
    // unknown extension clears it.
    LGenSourceGetComponentName(name, ".xyz");
    EXPECT_STREQ(name, "");
}

TEST_F(Dispatch, RawSettingsReadBackWithTheirDefaults)
{
    LRawSettings raw, vox;
    // Nothing has been stored by this test yet, so both loads show the defaults, which differ
    // between the two sections.
    LRawSettingsLoad(kRawAudioSection, raw);
    LRawSettingsLoad(kVoxAudioSection, vox);
    EXPECT_EQ(raw.nSampleRate, 44100);
    EXPECT_EQ(raw.nCodec, kRawCodec16LE);
    EXPECT_EQ(vox.nSampleRate, 8000);
    EXPECT_EQ(vox.nCodec, kRawCodecVOX);
    EXPECT_TRUE(raw.bMatchSourceChannels && raw.bMatchSourceSampleRate);
    // Channel counts out of range fall back to 1. Merely cut to 8 bits, 300 would become 44 and -4
    // would become 252, so the check has to come before any narrowing.
    for (auto [stored, read] : std::vector<std::pair<const char*, int>>{{"0", 1}, {"2", 2}, {"300", 1}, {"-4", 1}}) {
        LUserSettingSetString(kRawAudioSection, "Channels", stored);
        LRawSettingsLoad(kRawAudioSection, raw);
        EXPECT_EQ(raw.nChannels, read) << stored;
    }
    // The switch was true by default above, so reading false now shows that the stored value wins.
    LUserSettingSetString(kRawAudioSection, "MatchSourceChannels", "0");
    LUserSettingSetString(kRawAudioSection, "MatchSourceSampleRate", "");
    LRawSettingsLoad(kRawAudioSection, raw);
    EXPECT_FALSE(raw.bMatchSourceChannels);
    EXPECT_FALSE(raw.bMatchSourceSampleRate);
}

// The answer the fake dialog gives; false plays the user cancelling.
bool gDialogAnswer = true;
int gDialogCalls = 0;
// Stands in for the real options dialog: counts its calls, sets raw files to mono, and leaves the
// settings alone for VOX.
bool FakeDialog(void*, LRawSettings& settings, bool vox)
{
    ++gDialogCalls;
    if (!vox) settings.nChannels = 1;
    return gDialogAnswer;
}

TEST_F(Dispatch, RawOptionsDialogOnlyWhenAskedAndCancelStops)
{
    const std::string raw = dir / "a.raw";
    qtest::WriteFile(raw, std::string(400, '\0'));
    // The hook is global and outlives this test, so it is cleared again at the end.
    LGenSourceSetRawDialog(FakeDialog);
    LProcessInterfaceVoid none;
    LSoundSource s;
    {
        LGenSourceOpenInterfaceProcess work(none);  // no dialog: the stored settings (44100 Hz mono 16-bit)
        ASSERT_EQ(ProcessGenSourceOpenSource(s, raw.c_str(), work, true, ""), LProcessResultDone);
        // The dialog is installed, yet the process object was built without asking for it, so it
        // must not be called.
        EXPECT_EQ(gDialogCalls, 0);
        // 400 bytes at two bytes per mono sample make 200 samples.
        EXPECT_EQ(s->GetEndSample(), 200);
    }
    {
        LGenSourceOpenInterfaceProcess work(none, true);
        gDialogAnswer = false;
        // Cancelling counts as stopped, not failed, so a caller can tell the user's choice from a
        // bad file.
        EXPECT_EQ(ProcessGenSourceOpenSource(s, raw.c_str(), work, true, ""), LProcessResultStopped);
        EXPECT_EQ(gDialogCalls, 1);
        gDialogAnswer = true;
        ASSERT_EQ(ProcessGenSourceOpenSource(s, raw.c_str(), work, true, ""), LProcessResultDone);
        EXPECT_EQ(s->GetChannels(), 1);
    }
    LGenSourceSetRawDialog(nullptr);
}

// ---- Audacity projects

std::string AuBlock(const std::vector<float>& samples)
{
    // The AU magic ".snd" with its bytes reversed marks a little-endian header, so the helper
    // below writes each number lowest byte first.
    std::string h = "dns.";
    auto le = [&](uint32_t v) { h += std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The offset at which samples begin: 4 bytes of magic, five 4-byte numbers and the
    // 20-character text make 44. Changing the text's length means changing this number.
    le(44);
    le(uint32_t(samples.size() * 4));
    // The AU encoding number for 32-bit float, matching the raw floats appended at the end.
    le(6);
    le(44100);
    le(1);
    h += "AudacityBlockFile112";
    h.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
    return h;
}

TEST_F(Dispatch, AudacityProjectTracksAndBlocks)
{
    const std::string data = dir / "song_data";
    // A block's folders come from its name: e0001a.au belongs in e00, then in d01.
    ASSERT_EQ(qtest::Run({"mkdir", "-p", data + "/e00/d01", data + "/e00/d02"}).status, 0);
    qtest::WriteFile(data + "/e00/d01/e0001a.au", AuBlock(std::vector<float>(100, 0.5f)));
    qtest::WriteFile(data + "/e00/d02/e0002b.au", AuBlock(std::vector<float>(100, -0.25f)));
    qtest::WriteFile(dir / "secret.au", AuBlock(std::vector<float>(100, 0.9f)));
    // A link inside the data folder that points out of it.
    ASSERT_EQ(symlink((dir / "secret.au").c_str(), (data + "/e00/d01/e0001link.au").c_str()), 0);
    const std::string project = dir / "song.aup";
    qtest::WriteFile(project, R"(<?xml version="1.0"?>
<project projname="song_data" rate="44100">
  <wavetrack name="a" rate="44100"><waveclip offset="0"><sequence>
    <waveblock start="44101"><simpleblockfile filename="e0001a.au" len="100"/></waveblock>
    <waveblock start="0"><simpleblockfile filename="../../secret.au"/></waveblock>
    <waveblock start="200"><simpleblockfile filename="e0001link.au"/></waveblock>
  </sequence></waveclip></wavetrack>
  <wavetrack name="b" rate="44100"><waveclip offset="0"><sequence>
    <waveblock start="10"><simpleblockfile filename="e0002b.au"/></waveblock>
  </sequence></waveclip></wavetrack>
</project>)");
    LProcessInterfaceVoid none;
    LGenSourceOpenInterfaceProcess work(none);
    LSoundSource s;
    ASSERT_EQ(ProcessGenSourceOpenSource(s, project.c_str(), work, true, ""), LProcessResultDone);
    EXPECT_EQ(s->GetChannels(), 1);
    // 44101 samples are just over 1000 ms; the start is cut to whole milliseconds, giving 44100,
    // and the block's 100 samples end at 44200.
    ASSERT_EQ(s->GetEndSample(), 44200);  // the block at 44101 lands on 44100
    std::vector<float> v(44200);
    s->Read(v.data(), 44200);
    // Track b's block at sample 10 lies in millisecond 0, so it starts at 0; mixed to mono it is
    // half as loud. The block named outside the folder (at 0) is not read.
    EXPECT_FLOAT_EQ(v[0], -0.125f);
    // Track a is silent here, so the mix is (0 - 0.25) / 2 = -0.125. Had the outside file been
    // read, it would be (0.9 - 0.25) / 2 = 0.325.
    EXPECT_FLOAT_EQ(v[99], -0.125f);
    EXPECT_FLOAT_EQ(v[100], 0.0f);
    // Sample 200 lies in millisecond 4, which begins near sample 176, so a followed link would
    // have filled about 176 to 275, and 250 falls inside that.
    EXPECT_FLOAT_EQ(v[250], 0.0f);     // the link out of the folder is not followed
    // The last sample before the late block is still silent, which pins the block's start to
    // exactly 44100.
    EXPECT_FLOAT_EQ(v[44099], 0.0f);
    EXPECT_FLOAT_EQ(v[44100], 0.25f);  // track a alone

    // A data folder name that climbs out of the project's folder: not a project.
    const std::string outside = dir / "outside.aup";
    qtest::WriteFile(outside, R"(<project projname="../song_data"><wavetrack/></project>)");
    // Refusal is recognised by identity: the source returned is the shared error source itself.
    EXPECT_EQ(LAudacityProjectFile::OpenSource(work, outside.c_str()).Get(), LSoundSource::GetErrorSource());
    char path[512];
    EXPECT_FALSE(LAudacityProjectFile::BlockFilePath("/d", "e00/../../x", path, sizeof path));
    EXPECT_FALSE(LAudacityProjectFile::BlockFilePath("/d", "x0001.au", path, sizeof path));
    // The first three characters name the outer folder, and "d" with the next two names the inner
    // one: e1a2b gives e1a and d2b.
    ASSERT_TRUE(LAudacityProjectFile::BlockFilePath("/d", "e1a2b.au", path, sizeof path));
    EXPECT_STREQ(path, "/d/e1a/d2b/e1a2b.au");
}

}  // namespace
