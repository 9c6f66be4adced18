// ctest-labels: audiofile acceptance
// DCT dictation files built by python3 (struct) around WAV channels made by sox: metadata, notes,
// attachments, two channels at their own rates, encrypted and damaged files, and the temporary
// channel files going away with the source.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/ldctfile.h>
#include <llib/audiofile/lgensource.h>
#include <llib/core/lfile.h>
#include <testsupport.h>

namespace {

// Writes a DCT file: make(version, flags, channels (list of paths), attachments, extra, encrypted).
const char* kMaker = R"PY(
import struct, sys
out, version, flags, extra = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
channels = [a for a in sys.argv[5:] if not a.startswith('att:')]
atts = [a[4:] for a in sys.argv[5:] if a.startswith('att:')]
body = struct.pack('<III', flags, 7, 9)
if flags & 2 and version >= 2: body += b'\x5a'
body += struct.pack('<I', 1700000000)
for i in range(11):
    s = ('text%d' % i).encode()
    body += struct.pack('<B', len(s)) + s
body += struct.pack('<B', 42)
if not (flags & 2 and version >= 2):
    notes = b'line one\r\nline two\rline three\n\rend'
    body += struct.pack('<I', len(notes)) + notes
    if flags & 4:
        body += struct.pack('<B', len(atts))
        for a in atts:
            body += struct.pack('<B', len(a)) + a.encode() + struct.pack('<I', 3) + b'abc'
    if version >= 1: body += struct.pack('<B', len(channels))
    for c in channels:
        data = open(c, 'rb').read()
        if version >= 1: body += struct.pack('<I', len(data))
        body += data
total = 6 + len(body)
open(out, 'wb').write(struct.pack('<HI', version, total + extra) + body)
)PY";

// Keeps a copy of each error text in order, so a test can check both the wording and how many were
// reported.
struct Recorder : LProcessInterfaceVoid {
    std::vector<std::string> errors;
    void SetError(const char* text) override { errors.emplace_back(text); }
};

// Each test gets its own script and two source WAVs of different rate, length and pitch, so a
// swapped or misread channel shows up in the samples.
class Dct : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no test works with WAVs that
        // were never made.
        if (!qtest::HaveProgram("sox") || !qtest::HaveProgram("python3")) GTEST_SKIP() << "sox and python3 are needed";
        qtest::WriteFile(dir / "make.py", kMaker);
        low = dir / "low.wav";
        high = dir / "high.wav";
        // One second at 8000 Hz is 8000 samples, while the other file has 2 * 11025 = 22050, so a
        // length tells which channel it came from.
        ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", low, "synth", "1", "sine", "300"}).status, 0);
        ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "11025", "-c", "1", "-b", "16", high, "synth", "2", "sine", "500"}).status, 0);
    }
    // Entries of rest that begin with "att:" become attachment names and the others are read as
    // channel files, each kind keeping its own order. The value of extra is added only to the
    // length stored in the header, never to the bytes written, so 1 makes the header claim one
    // byte too many.
    std::string Make(const std::string& name, int version, int flags, std::vector<std::string> rest, int extra = 0)
    {
        std::string out = dir / name;
        std::vector<std::string> args = {"python3", dir / "make.py", out, std::to_string(version), std::to_string(flags),
                                         std::to_string(extra)};
        args.insert(args.end(), rest.begin(), rest.end());
        // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void.
        EXPECT_EQ(qtest::Run(args).status, 0);
        return out;
    }
    // A private home, so the temporary folder counted below is this test's own (other tests running
    // at the same time make temporary files of their own).
    qtest::ScopedHome home;
    qtest::TempDir dir;
    std::string low, high;
};

// Counts names of seven characters that begin with '0'. A folder that can't be found or opened
// counts as 0.
size_t TempFilesNamedZero()
{
    char folder[kLFilePathSize];
    if (!LFile::GetTempFolder(folder)) return 0;
    size_t n = 0;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] == '0' && std::string(e->d_name).size() == 7) ++n;
        closedir(d);
    }
    return n;
}

TEST_F(Dct, TwoChannelsPlayTogetherAtTheHigherRate)
{
    const std::string path = Make("two.dct", 1, 0, {low, high});
    Recorder work;
    LSoundSource s = LDCTSoundSource::Open(work, path.c_str());
    ASSERT_TRUE(s.IsOK()) << int(s.Get()->GetState()) << (work.errors.empty() ? "" : work.errors[0]);
    // Borrowed from s, so it must not be used once s is reassigned below.
    auto* dct = dynamic_cast<LDCTSoundSource*>(s.Get());
    EXPECT_EQ(dct->GetChannels(), 2);
    EXPECT_EQ(dct->GetSampleRate(), 11025);
    EXPECT_EQ(dct->GetEndSample(), 8000);  // the first channel file's
    ASSERT_EQ(dct->GetFiles().size(), 2u);
    // Copied, because the list holding the path belongs to the source and the path is still needed
    // after the source is gone.
    const std::string first = dct->GetFiles()[0].path;
    EXPECT_TRUE(LFile::TestFileExists(first.c_str()));
    // Two interleaved channels of 100 samples each: channel c of sample i is at 2 * i + c.
    std::vector<float> v(2 * 100);
    dct->Read(v.data(), 100);
    // Channel 0 is the 8000 Hz file, channel 1 the 11025 Hz one, each as sox reads it.
    const std::string first8000 = qtest::Run({"sox", low, "-t", "f32", "-"}).out;
    const std::string first11025 = qtest::Run({"sox", high, "-t", "f32", "-"}).out;
    // 100 floats of 4 bytes; the copies in the loop would otherwise run past sox's output.
    ASSERT_GE(first8000.size(), 400u);
    ASSERT_GE(first11025.size(), 400u);
    for (int i = 0; i < 100; ++i) {
        float a, b;
        std::memcpy(&a, first8000.data() + 4 * i, 4);
        std::memcpy(&b, first11025.data() + 4 * i, 4);
        // The tolerance is one 16-bit step. Sample i is compared with sample i of each file, so
        // neither channel is resampled in spite of the different rates.
        EXPECT_NEAR(v[2 * i], a, 1.0 / 32768) << i;
        EXPECT_NEAR(v[2 * i + 1], b, 1.0 / 32768) << i;
    }
    // Dropping the source is what removes its channel file.
    s = LSoundSource();
    EXPECT_FALSE(LFile::TestFileExists(first.c_str()));
}

TEST_F(Dct, MetadataNotesAndAttachments)
{
    // Flag 4 makes the script write the attachment list; with flag 2 clear, the notes and channels
    // are written too.
    const std::string path = Make("meta.dct", 2, 4, {"att:a.txt", "att:b.jpg", low});
    Recorder work;
    LProcessDCTRead read;
    read.path = path;
    ASSERT_EQ(Process(work, read), LProcessResultDone) << (work.errors.empty() ? "" : work.errors[0]);
    EXPECT_EQ(read.meta.nVersion, 2);
    EXPECT_EQ(read.meta.nValue1, 7u);
    EXPECT_EQ(read.meta.nValue2, 9u);
    EXPECT_EQ(read.meta.nTime, 1700000000);
    EXPECT_EQ(read.meta.nLevel, 42);
    EXPECT_EQ(read.meta.strings[10], "text0");  // the first string fills the eleventh slot
    EXPECT_EQ(read.meta.strings[0], "text1");
    EXPECT_EQ(read.meta.strings[9], "text10");
    // The script's "\r\n", "\r" and "\n\r" each come back as a single "\n".
    EXPECT_EQ(read.meta.notes, "line one\nline two\nline three\nend");
    ASSERT_EQ(read.meta.attachments.size(), 2u);
    // The name is "Attachment", the index from zero, then the stored name.
    EXPECT_EQ(read.meta.attachments[0].name, "Attachment0a.txt");
    EXPECT_EQ(read.meta.attachments[1].name, "Attachment1b.jpg");
    EXPECT_EQ(std::string(read.meta.attachments[1].data.begin(), read.meta.attachments[1].data.end()), "abc");
    ASSERT_EQ(read.audio.size(), 1u);
    // The channel is handed over byte for byte, WAV header included.
    EXPECT_EQ(std::string(read.audio[0].begin(), read.audio[0].end()), qtest::ReadFile(low));
}

TEST_F(Dct, RefusalsAreWordedAndLeaveNoTemporaryFile)
{
    const size_t before = TempFilesNamedZero();
    // A null error means that the open must report nothing: the encrypted file is told apart by
    // its state alone.
    struct Case {
        std::string path;
        const char* error;
        int state;
    } cases[] = {
        {Make("v4.dct", 4, 0, {low}), "Unsupported DCT file format version", 3},
        {Make("long.dct", 1, 0, {low}, 1), "Invalid file length", 3},
        {Make("none.dct", 1, 0, {}), "File contains no audio channels", 3},
        {Make("encrypted.dct", 2, 2, {low}), nullptr, 6},
    };
    for (const auto& c : cases) {
        // A new recorder for each case, so that the count of one error is that case's own.
        Recorder work;
        LSoundSource s = LDCTSoundSource::Open(work, c.path.c_str());
        EXPECT_EQ(s.Get()->GetState(), c.state) << c.path;
        if (c.error) {
            ASSERT_EQ(work.errors.size(), 1u) << c.path;
            EXPECT_EQ(work.errors[0], c.error);
        } else {
            EXPECT_TRUE(work.errors.empty());
        }
    }
    // A channel length beyond the file: refused before anything of that size is made.
    std::string bytes = qtest::ReadFile(Make("big.dct", 1, 0, {low}));
    // The only channel ends the file, so its 4-byte length sits just before the WAV bytes.
    const size_t lengthAt = bytes.size() - qtest::ReadFile(low).size() - 4;
    // The length is little-endian, so offset 3 is its highest byte and the channel now claims at
    // least 0x7f000000 bytes, about 2 GB. The file keeps its size, so the total in the header
    // still matches and the refusal comes from reading the channel.
    bytes[lengthAt + 3] = '\x7f';
    qtest::WriteFile(dir / "big.dct", bytes);
    Recorder work;
    LSoundSource s = LDCTSoundSource::Open(work, (dir / "big.dct").c_str());
    EXPECT_EQ(s.Get()->GetState(), 3);
    ASSERT_EQ(work.errors.size(), 1u);
    EXPECT_EQ(work.errors[0], "File read failed");
    LSoundSource missing = LDCTSoundSource::Open(work, (dir / "missing.dct").c_str());
    EXPECT_EQ(missing.Get()->GetState(), 4);
    // Both s and missing are still alive here, so the count shows that a failed open leaves no
    // file waiting for its source to be destroyed.
    EXPECT_EQ(TempFilesNamedZero(), before);
    EXPECT_TRUE(LGenSourceIsSupported(".dct"));
}

}  // namespace
