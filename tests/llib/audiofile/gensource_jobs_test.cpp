// ctest-labels: audiofile acceptance
// The dispatcher's own decoding jobs on files made here: QCP and AMR decoded by FFmpeg, a PC Dart
// dictation rewritten as a TrueSpeech WAV, and an RCA VOC file through a "devoc" decoder program.
// Each file opens at its rate and length, and its samples are what ffmpeg (or the decoder
// program's WAV, read by sox) gives, compared sample by sample from the first, without alignment.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <llib/audiofile/lgensource.h>
#include <llib/audiofile/lgensourcejobs.h>
#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <testsupport.h>

namespace {

std::string Random(size_t n, std::mt19937& random)
{
    std::string s(n, 0);
    for (char& c : s) c = char(random() & 0xFF);
    return s;
}

std::string LE16(unsigned v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string LE32(uint32_t v) { return LE16(v & 0xFFFF) + LE16(v >> 16); }

// AMR-NB at 12.2 kbit/s (frames of a mode byte and 31 bytes) or AMR-WB at 23.85 kbit/s (60 bytes).
std::string MakeAmr(std::mt19937& random, bool wide = false)
{
    std::string file = wide ? "#!AMR-WB\n" : "#!AMR\n";
    for (int i = 0; i < 50; ++i) file += char((wide ? 8 : 7) << 3 | 4) + Random(wide ? 60 : 31, random);
    return file;
}

// QCELP-13K in a QCP file of fixed full-rate packets (a rate byte and 34 bytes).
std::string MakeQcp(std::mt19937& random)
{
    static const unsigned char kGuid[16] = {0x41, 0x6d, 0x7f, 0x5e, 0x15, 0xb1, 0xd0, 0x11,
                                            0xba, 0x91, 0x00, 0x80, 0x5f, 0xb4, 0xb9, 0x7e};
    std::string fmt = std::string("\x01\x00", 2) + std::string(reinterpret_cast<const char*>(kGuid), 16) + LE16(1);
    std::string name = "Qcelp 13K";
    name.resize(80, 0);
    fmt += name + LE16(14000) + LE16(35) + LE16(160) + LE16(8000) + LE16(16);
    fmt += LE32(5) + std::string("\x22\x04\x10\x03\x07\x02\x03\x01\x00\x00", 10) + std::string(6 + 20, 0);
    std::string packets;
    for (int i = 0; i < 60; ++i) packets += char(4) + Random(34, random);
    const std::string body = "QLCMfmt " + LE32(uint32_t(fmt.size())) + fmt + "data" + LE32(uint32_t(packets.size())) + packets;
    return "RIFF" + LE32(uint32_t(body.size())) + body;
}

// A TrueSpeech WAV of the packets, written here from the format's own description.
std::string TrueSpeechWav(const std::string& packets)
{
    const std::string fmt = LE16(34) + LE16(1) + LE32(8000) + LE32(1067) + LE16(32) + LE16(1) + LE16(32) + LE16(1) +
                            LE16(240) + std::string(28, 0);
    const std::string body = "WAVEfmt " + LE32(uint32_t(fmt.size())) + fmt + "data" + LE32(uint32_t(packets.size())) + packets;
    return "RIFF" + LE32(uint32_t(body.size())) + body;
}

std::string TempFolder()
{
    char folder[kLFilePathSize];
    EXPECT_TRUE(LFile::GetTempFolder(folder));
    return folder;
}

class RecordingInterface : public LProcessInterfaceVoid {
public:
    void SetError(const char* text) override { errors.emplace_back(text); }
    std::vector<std::string> errors;
};

// Opens the file through the dispatcher and compares it with the reference decoding: 16-bit
// integers ("s16le", exact) or floats ("f32le", exact).
void ExpectSameAs(const std::string& path, int rate, const std::string& referenceFormat, const std::string& reference)
{
    const int before = qtest::CountFolderEntries(TempFolder());
    {
        LProcessInterfaceVoid none;
        LGenSourceOpenInterfaceProcess work(none);
        LSoundSource source;
        ASSERT_EQ(ProcessGenSourceOpenSource(source, path.c_str(), work, true, ""), LProcessResultDone);
        EXPECT_EQ(source->GetSampleRate(), rate);
        ASSERT_EQ(source->GetChannels(), 1);
        const size_t samples = reference.size() / (referenceFormat == "s16le" ? 2 : 4);
        ASSERT_GT(samples, 0u);
        ASSERT_EQ(source->GetEndSample(), (long long)samples);
        std::vector<float> ours(samples);
        source->Read(ours.data(), (long long)samples);
        double worst = 0;
        size_t worstAt = 0, silent = 0;
        double worstExpect = 0;
        for (size_t i = 0; i < samples; ++i) {
            double expect, got = ours[i];
            if (referenceFormat == "s16le") {
                int16_t v;
                std::memcpy(&v, reference.data() + 2 * i, 2);
                expect = v;
                got *= 32767;
            } else {
                float v;
                std::memcpy(&v, reference.data() + 4 * i, 4);
                expect = v;
            }
            if (expect == 0) ++silent;
            if (std::fabs(expect - got) > worst) worst = std::fabs(expect - got), worstAt = i, worstExpect = expect;
        }
        EXPECT_LE(worst, referenceFormat == "s16le" ? 0.49 : 0.0) << "at sample " << worstAt << ": " << ours[worstAt] << " for " << worstExpect;
        EXPECT_LT(silent, samples / 2) << "the reference decodes to sound";
    }
    // The temporary files went with the source.
    EXPECT_EQ(qtest::CountFolderEntries(TempFolder()), before);
}

class GenSourceJobs : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    qtest::TempDir dir;
    std::mt19937 random{52};
};

TEST_F(GenSourceJobs, AmrAndQcpDecodeAsFFmpegDoes)
{
    const std::string amr = dir / "a.amr", qcp = dir / "a.qcp";
    qtest::WriteFile(amr, MakeAmr(random));
    qtest::WriteFile(qcp, MakeQcp(random));
    // AMR: the job writes 16-bit samples at 8000 Hz, as ffmpeg converts the decoder's floats.
    auto amrRef = qtest::Run({"ffmpeg", "-v", "error", "-i", amr, "-f", "s16le", "-ac", "1", "-"});
    ASSERT_EQ(amrRef.status, 0) << amrRef.err;
    EXPECT_EQ(amrRef.out.size(), 50u * 160 * 2);
    {
        LProcessInterfaceVoid none;
        LAMRDecode job(amr.c_str(), (dir / "amr.raw").c_str());
        ASSERT_EQ(Process(none, job), LProcessResultDone);
        EXPECT_EQ(job.nSampleRate, 8000);
        EXPECT_TRUE(qtest::ReadFile(dir / "amr.raw") == amrRef.out);
    }
    // A wide-band file keeps its 16000 Hz.
    {
        const std::string wide = dir / "wide.amr";
        qtest::WriteFile(wide, MakeAmr(random, true));
        auto ref = qtest::Run({"ffmpeg", "-v", "error", "-i", wide, "-f", "s16le", "-ac", "1", "-"});
        ASSERT_EQ(ref.status, 0) << ref.err;
        EXPECT_EQ(ref.out.size(), 50u * 320 * 2);
        LProcessInterfaceVoid none;
        LAMRDecode job(wide.c_str(), (dir / "wide.raw").c_str());
        ASSERT_EQ(Process(none, job), LProcessResultDone);
        EXPECT_EQ(job.nSampleRate, 16000);
        EXPECT_TRUE(qtest::ReadFile(dir / "wide.raw") == ref.out);
    }
    // The dispatcher opens it (the system's services come first) with the decoder's floats.
    auto amrFloat = qtest::Run({"ffmpeg", "-v", "error", "-i", amr, "-f", "f32le", "-"});
    ASSERT_EQ(amrFloat.status, 0) << amrFloat.err;
    ExpectSameAs(amr, 8000, "f32le", amrFloat.out);
    // QCP: the decoder's floats.
    auto qcpRef = qtest::Run({"ffmpeg", "-v", "error", "-i", qcp, "-f", "f32le", "-"});
    ASSERT_EQ(qcpRef.status, 0) << qcpRef.err;
    EXPECT_EQ(qcpRef.out.size(), 60u * 160 * 4);
    ExpectSameAs(qcp, 8000, "f32le", qcpRef.out);
}

// A PC Dart file: 1024 bytes of its own header, then TrueSpeech packets of 32 bytes.
TEST_F(GenSourceJobs, PCDartIsRewrittenAsTrueSpeech)
{
    const std::string packets = Random(32 * 40 + 7, random);  // a torn last packet as well
    const std::string dart = dir / "a.dart", wav = dir / "truespeech.wav";
    qtest::WriteFile(dart, Random(1024, random) + packets);

    // The job's WAV is the TrueSpeech WAV of the packets, with the sizes it really has.
    LProcessInterfaceVoid none;
    LPCDartDecode job(dart.c_str(), (dir / "job.wav").c_str());
    ASSERT_EQ(Process(none, job), LProcessResultDone);
    EXPECT_EQ(qtest::ReadFile(dir / "job.wav"), TrueSpeechWav(packets));

    qtest::WriteFile(wav, TrueSpeechWav(packets));
    auto ref = qtest::Run({"ffmpeg", "-v", "error", "-i", wav, "-f", "f32le", "-"});
    ASSERT_EQ(ref.status, 0) << ref.err;
    EXPECT_EQ(ref.out.size(), 40u * 240 * 4);
    ExpectSameAs(dart, 8000, "f32le", ref.out);

    // A file with nothing after its header opens nothing, and says so.
    const std::string empty = dir / "empty.dart";
    qtest::WriteFile(empty, Random(1000, random));
    RecordingInterface work;
    LGenSourceOpenInterfaceProcess open(work);
    LSoundSource source;
    EXPECT_EQ(ProcessGenSourceOpenSource(source, empty.c_str(), open, false, ""), LProcessResultFailed);
    ASSERT_FALSE(work.errors.empty());
    EXPECT_EQ(work.errors.back(), "Unable to open file of type '.dart'.");
}

// An RCA VOC file goes to the "devoc" decoder program with "-w" and a private copy named ".voc";
// the WAV it writes beside the copy is what opens. Without the program the file is not opened and
// the error names its state.
TEST_F(GenSourceJobs, RcaVocGoesThroughTheDecoderProgram)
{
    const std::string voc = dir / "a.voc";
    qtest::WriteFile(voc, std::string("\x01\x02\x03\x04\x05\x06", 6) + "_VOC_File" + Random(2000, random));

    RecordingInterface none;
    LGenSourceOpenInterfaceProcess open(none);
    {
        LSoundSource source;
        EXPECT_EQ(ProcessGenSourceOpenSource(source, voc.c_str(), open, false, ""), LProcessResultFailed);
        ASSERT_EQ(none.errors.size(), 2u);
        EXPECT_EQ(none.errors[0].rfind("Error: 5. Cannot open the file", 0), 0u) << none.errors[0];
    }

    // The stand-in decoder: checks its arguments and the copy, and writes a tone as the WAV.
    const std::string bin = dir / "bin", log = dir / "devoc.log";
    ::mkdir(bin.c_str(), 0700);
    qtest::WriteFile(bin + "/devoc",
                     "#!/bin/sh\n"
                     "[ \"$1\" = -w ] && [ $# -eq 2 ] || exit 3\n"
                     "case \"$2\" in *.voc) ;; *) exit 4 ;; esac\n"
                     "cmp -s \"$2\" '" + voc + "' || exit 5\n"
                     "echo \"$2\" > '" + log + "'\n"
                     "exec sox -n -r 11025 -b 16 -c 1 -D \"${2%.voc}.wav\" synth 0.5 sine 440 gain -3\n");
    ::chmod((bin + "/devoc").c_str(), 0700);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", (bin + ":" + saved).c_str(), 1);

    const std::string tone = dir / "tone.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "11025", "-b", "16", "-c", "1", "-D", tone, "synth", "0.5", "sine", "440", "gain", "-3"}).status, 0);
    auto ref = qtest::Run({"sox", tone, "-t", "s16", "-"});
    ASSERT_EQ(ref.status, 0);
    ExpectSameAs(voc, 11025, "s16le", ref.out);
    ::setenv("PATH", saved.c_str(), 1);

    // The decoder saw a copy in the private temporary folder, which is gone.
    std::string copy = qtest::ReadFile(log);
    while (!copy.empty() && copy.back() == '\n') copy.pop_back();
    EXPECT_EQ(copy.rfind(TempFolder() + "/0", 0), 0u) << copy;
    struct stat st;
    EXPECT_NE(::stat(copy.c_str(), &st), 0);
}

}  // namespace
