// ctest-labels: audiofile acceptance
// Backing up recordings: every format into a folder (read back by soxi and ffprobe), overwriting,
// a missing folder failing before anything is written, the format chosen by the recording's own
// extension, and the disc: a fake burner receives the command line as an argv and the staged files,
// whose index page passes tidy with the names escaped; a burner that fails is a failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include <string>
#include <vector>

#include <llib/audiofile/lbackup.h>
#include <llib/data/lsettings.h>
#include <testsupport.h>

namespace {

// Runs backup jobs on real files and inspects what they leave behind with sox, ffprobe and tidy.
// The fixture makes an input folder, an output folder and a short tone. A test first stores the
// backup settings, then queues recordings in a job and calls Process, which takes its target and
// format from those settings, so they must be in place before the call. Process reports failure
// through its result and through the error text kept by the interface object, where a later
// message replaces an earlier one. For discs, a shell script takes the burner's place and records
// what it was given.
class Messages : public LProcessInterfaceVoid {
public:
    void SetError(const char* text) override { error = text; }
    std::string error;
};

class Backup : public ::testing::Test {
protected:
    // The tone is mono at 22050 Hz, so an output of 44100 Hz stereo proves a conversion and not a
    // copy. The space in its name puts every later path through quoting and escaping. If sox
    // fails, the assertion ends the test before its body runs.
    void SetUp() override
    {
        mkdir((dir / "in").c_str(), 0700);
        mkdir((dir / "out").c_str(), 0700);
        tone = dir / "in/take 1.wav";
        ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", tone, "synth", "0.5", "sine", "440"}).status, 0);
    }
    // Stores where the next Process call writes and in what form: cd is "1" for a disc and "0" for
    // the folder. Format 0 copies unchanged, 1 to 3 are MP3 at rising bit rates, 4 is 16-bit WAV
    // and 5 is GSM WAV. The values stay until set again.
    void Settings(const char* cd, const char* folder, int format)
    {
        LUserSettingSetString("Backup", "CompressCD", cd);
        LUserSettingSetString("Backup", "CompressFolder", folder);
        LUserSettingSetString("Backup", "Compression", std::to_string(format).c_str());
    }
    // Returns soxi's output as printed, so expected values must end in a newline.
    static std::string Soxi(const std::string& option, const std::string& path)
    {
        return qtest::Run({"soxi", option, path}).out;
    }
    qtest::ScopedHome home;
    qtest::TempDir dir;
    std::string tone;
};

TEST_F(Backup, FolderFormats)
{
    struct Case {
        int format;
        const char* output;
        // Also decides how the output is checked: null means MP3, which goes to ffprobe, and a
        // value means WAV, which goes to soxi.
        const char* rate;
        const char* channels;
        const char* bitRate;  // ffprobe's, for MP3
    };
    // Formats 1 to 3 write the same "take 1.mp3", so each run must replace the file of the one
    // before, and the bit rate shows whether it did.
    for (Case c : {Case{1, "take 1.mp3", nullptr, nullptr, "64000"}, Case{2, "take 1.mp3", nullptr, nullptr, "128000"},
                   Case{3, "take 1.mp3", nullptr, nullptr, "320000"}, Case{4, "take 1.wav", "44100\n", "2\n", nullptr}}) {
        SCOPED_TRACE(c.format);
        Settings("0", (dir / "out").c_str(), c.format);
        LCompressFile job;
        job.items.push_back({tone});
        Messages work;
        ASSERT_EQ(Process(work, job), LProcessResultDone) << work.error;
        std::string out = dir / (std::string("out/") + c.output);
        if (c.rate) {
            EXPECT_EQ(Soxi("-r", out), c.rate);
            EXPECT_EQ(Soxi("-c", out), c.channels);
            EXPECT_EQ(Soxi("-b", out), "16\n");
        } else {
            auto r = qtest::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,bit_rate", "-of",
                                 "default=nw=1", out});
            EXPECT_NE(r.out.find("codec_name=mp3"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(std::string("bit_rate=") + c.bitRate), std::string::npos) << r.out;
        }
    }
}

// Format 5: a 44100 Hz stereo recording becomes an 8000 Hz mono GSM 6.10 WAV that sox decodes to
// the recording's length and tone.
TEST_F(Backup, GsmWave)
{
    const std::string stereo = dir / "in/take 2.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", stereo, "synth", "1.5", "sine", "440", "vol",
                          "0.5"})
                  .status,
              0);
    Settings("0", (dir / "out").c_str(), 5);
    LCompressFile job;
    job.items.push_back({stereo});
    Messages work;
    ASSERT_EQ(Process(work, job), LProcessResultDone) << work.error;
    const std::string out = dir / "out/take 2.wav";
    EXPECT_EQ(Soxi("-r", out), "8000\n");
    EXPECT_EQ(Soxi("-c", out), "1\n");
    EXPECT_EQ(Soxi("-e", out), "GSM\n");
    // GSM WAV data comes in blocks of 320 samples, so the length may round up: 1.5 s is 12000
    // samples, 38 blocks hold 12160, and that is 1.52 s, inside the tolerance.
    EXPECT_NEAR(std::atof(Soxi("-D", out).c_str()), 1.5, 0.03);
    // The tone survives: sox's own statistics of the decoded file.
    const auto stat = qtest::Run({"sox", out, "-n", "stat"});
    // sox prints its statistics on the error stream, not on standard output.
    const size_t at = stat.err.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << stat.err;
    // The label is 18 characters long, so the offset lands just behind its colon, and atof skips
    // the blanks before the number. A sine at half volume should give about 0.354.
    EXPECT_NEAR(std::atof(stat.err.c_str() + at + 18), 0.5 / std::sqrt(2.0), 0.08);
}

TEST_F(Backup, CopiesUnchangedAndOverwrites)
{
    std::vector<std::string> names = {"a.wav", "b.mp3", "c.flac"};
    LCompressFile job;
    for (const auto& n : names) {
        // The contents are plain text under audio extensions, so the job can only succeed by
        // copying bytes without decoding. The "old" files already in the output folder show that
        // existing backups are replaced.
        qtest::WriteFile(dir / ("in/" + n), "content of " + n);
        qtest::WriteFile(dir / ("out/" + n), "old");
        job.items.push_back({dir / ("in/" + n)});
    }
    Settings("0", (dir / "out").c_str(), 0);
    Messages work;
    ASSERT_EQ(Process(work, job), LProcessResultDone) << work.error;
    for (const auto& n : names) EXPECT_EQ(qtest::ReadFile(dir / ("out/" + n)), "content of " + n);
}

TEST_F(Backup, MissingFolderFailsBeforeWriting)
{
    Settings("0", (dir / "nowhere").c_str(), 4);
    LCompressFile job;
    job.items.push_back({tone});
    Messages work;
    EXPECT_EQ(Process(work, job), LProcessResultFailed);
    EXPECT_EQ(work.error, "Backup directory does not exist. Please check the folder name and try again.");
    struct stat st;
    // The job must not create the missing folder either.
    EXPECT_NE(stat((dir / "nowhere").c_str(), &st), 0);
}

// A recording inside a folder whose name looks like another format is read by its own extension.
TEST_F(Backup, FormatComesFromTheRecordingsOwnName)
{
    // The folder name contains ".wav" ahead of the file's real extension, so a search of the whole
    // path for a known extension would pick the wrong format.
    mkdir((dir / "in/old.wav.d").c_str(), 0700);
    std::string mp3 = dir / "in/old.wav.d/clip.mp3";
    ASSERT_EQ(qtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", tone, mp3}).status, 0);
    Settings("0", (dir / "out").c_str(), 4);
    LCompressFile job;
    job.items.push_back({mp3});
    Messages work;
    ASSERT_EQ(Process(work, job), LProcessResultDone) << work.error;
    EXPECT_EQ(Soxi("-r", dir / "out/clip.wav"), "44100\n");
}

TEST_F(Backup, DiscHandsTheStagedFilesToTheBurner)
{
    // The fake burner keeps its argv, the list and the index page, then exits with BURN_STATUS.
    std::string burner = dir / "burner";
    // The list is the eighth argument, after -clear, -show, -type, data, -label, the label and
    // -list. The script must copy the list and the page while it runs, because the staging folder
    // is gone when Process returns. It also adds one "ok" for each listed file it finds.
    qtest::WriteFile(burner, "#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" > '" + dir.path() + "/argv'\n"
                             "list=\"$8\"\n"
                             "cp \"$list\" '" + dir.path() + "/iso.txt'\n"
                             "cp \"$(dirname \"$list\")/index.html\" '" + dir.path() + "/index.html'\n"
                             "while read -r f; do test -f \"$f\" && echo ok >> '" + dir.path() + "/present'; done < \"$list\"\n"
                             "exit $(cat '" + dir.path() + "/status')\n");
    chmod(burner.c_str(), 0700);
    LUserSettingSetString("Backup", "BurnerProgram", burner.c_str());
    // Holds characters that are special in HTML, in URLs and to a shell, to test the page's
    // escaping and the passing of names to the burner.
    std::string odd = dir / "in/a <b> & \"c\".wav";
    ASSERT_EQ(qtest::Run({"cp", tone, odd}).status, 0);
    Settings("1", "", 2);
    LCompressFile job;
    job.items.push_back({tone});
    job.items.push_back({odd});
    qtest::WriteFile(dir / "status", "0");
    Messages work;
    ASSERT_EQ(Process(work, job), LProcessResultDone) << work.error;

    std::string argv = qtest::ReadFile(dir / "argv");
    std::string iso = qtest::ReadFile(dir / "iso.txt");
    size_t listAt = iso.find('\n');
    ASSERT_NE(listAt, std::string::npos);
    // The staging folder's name is not known beforehand, so it is taken from the first listed
    // path: everything before the last slash on that line.
    std::string staged = iso.substr(0, iso.rfind('/', listAt));
    EXPECT_EQ(argv, "-clear\n-show\n-type\ndata\n-label\nRECORDINGBACKUP\n-list\n" + staged + "/iso.txt\n-burn\n-exit\n");
    EXPECT_EQ(iso, staged + "/take 1.mp3\n" + staged + "/a <b> & \"c\".mp3\n" + staged + "/index.html\n");
    // One line for each recording and one for the index page, all present while the burner ran.
    EXPECT_EQ(qtest::ReadFile(dir / "present"), "ok\nok\nok\n");
    struct stat st;
    EXPECT_NE(stat(staged.c_str(), &st), 0) << "the staging folder goes once the burner is done";

    std::string page = qtest::ReadFile(dir / "index.html");
    // The same name is escaped in two ways: percent-encoded in the link, where a space becomes
    // %20, and with HTML entities in the visible text.
    EXPECT_NE(page.find("<a href=\"take%201.mp3\">take 1.mp3</a>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"a%20%3Cb%3E%20%26%20%22c%22.mp3\">a &lt;b&gt; &amp; &quot;c&quot;.mp3</a>"),
              std::string::npos);
    auto tidy = qtest::Run({"tidy", "-e", "-q", dir / "index.html"});
    EXPECT_LT(tidy.status, 2) << tidy.err;  // warnings at most, no errors
    EXPECT_EQ(tidy.err.find("Error"), std::string::npos) << tidy.err;

    // A burner that fails makes the backup fail.
    qtest::WriteFile(dir / "status", "3");
    // A fresh object, so that the error text can only come from this run. The job is the same as
    // before, and only the burner's exit status differs.
    Messages failing;
    EXPECT_EQ(Process(failing, job), LProcessResultFailed);
    EXPECT_EQ(failing.error, "Error launching Dasker Burn");
}

}  // namespace
