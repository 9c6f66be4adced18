// ctest-labels: audiofile acceptance
// The AIFF, AU, raw, VOX, VOC and IMA ADPCM readers on files made by hand (the header cases the
// readers must refuse or honour) and by sox (IMA ADPCM decoded exactly as sox decodes it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/laiffile.h>
#include <llib/audiofile/limaadpcm.h>
#include <llib/audiofile/lrawfile.h>
#include <llib/audiofile/lvocfile.h>
#include <llib/audiofile/lwavecodecnames.h>
#include <llib/sound/lsoundfilestate.h>
#include <llib/sound/lwavefile.h>
#include <testsupport.h>

namespace {

// Each of these byte helpers builds its string from a brace list of chars, so zero bytes count
// towards the length and aren't taken as an end: BE16(1000) is the two bytes 03 E8, and LE16(1000)
// is E8 03. LE24 drops the top byte of its argument, so it can state lengths only up to 16777215.
std::string BE32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string BE16(uint16_t v) { return {char(v >> 8), char(v)}; }
std::string LE32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string LE24(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16)}; }
std::string LE16(uint16_t v) { return {char(v), char(v >> 8)}; }

// An AIFF(-C) file: COMM of the given size (18 or more), SSND with offset and data.
std::string Aiff(bool aifc, uint16_t channels, uint16_t bits, const std::string& compression, uint32_t commSize,
                 uint32_t offset, const std::string& data)
{
    // Channels (2 bytes), frame count (4), bits (2) and the 10-byte extended rate make the plain
    // 18-byte chunk. The count is simply half the data bytes: stereo16 states 4 frames for its 8
    // bytes while the test expects 2, so a reader that took this field as it stands would fail.
    // The rate is 44100, and its literal needs the explicit length because of its zeros.
    std::string comm = BE16(channels) + BE32(uint32_t(data.size() / 2)) + BE16(bits) +
                       std::string("\x40\x0e\xac\x44\0\0\0\0\0\0", 10);
    // The four-letter compression type and an empty, padded name bring the chunk to 24 bytes,
    // which is why the AIFF-C rows pass 24.
    if (aifc) comm += compression + std::string(2, '\0');
    // Keeps the stated size and the real size equal: a size of 300 gives a chunk really filled up
    // with zeros, so the row tests an oversized chunk and not a file that ends early. A size below
    // the fields would cut them.
    comm.resize(commSize, '\0');
    // The filler lies between the two SSND fields and the samples. It is 'x' and not zero so that
    // a reader ignoring the offset gets 0x7878, or 30840, as its first sample.
    std::string ssnd = BE32(offset) + BE32(0) + std::string(offset, 'x') + data;
    std::string body = std::string(aifc ? "AIFC" : "AIFF") + "COMM" + BE32(commSize) + comm + "SSND" +
                       BE32(uint32_t(ssnd.size())) + ssnd;
    // The FORM size leaves out its own 8-byte header, but counts the four letters of the form
    // type.
    return "FORM" + BE32(uint32_t(body.size())) + body;
}

// Reads on from where the source stands, so two calls in a row give consecutive pieces. The result
// is interleaved, frames times channels long, and starts zero-filled: frames that Read leaves
// untouched show up as 0.0.
std::vector<float> ReadFrames(LSoundSource& s, long long frames)
{
    std::vector<float> v(size_t(frames) * s->GetChannels());
    s->Read(v.data(), frames);
    return v;
}

// gtest constructs a new fixture object for each test, so a file one test writes is not there for
// the next through this member; within a test, a name written twice is the same path.
class Readers : public ::testing::Test {
protected:
    qtest::TempDir dir;
    // Returns the path so that a call can write and open in one expression. Callers take c_str()
    // of the returned temporary, which is valid only until that full expression ends.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = dir / name;
        qtest::WriteFile(path, bytes);
        return path;
    }
};

// Refused is expected for a well-formed file with a format not taken (12 bits, compression ABCD),
// corrupt for a header that can't be right. The offsetBeyondData row is cut at 40 bytes: the FORM
// header takes 12 and COMM 26, so just the first two letters of SSND are left.
TEST_F(Readers, AiffHeaderCases)
{
    // One stereo frame, or two mono ones; the negative value shows that samples are taken as
    // signed.
    const std::string pcm = BE16(1000) + BE16(uint16_t(-2000));
    struct Row {
        const char* name;
        std::string bytes;
        int state;
    } rows[] = {
        {"stereo16", Aiff(false, 2, 16, "", 18, 0, pcm + pcm), 0},
        {"twelveBits", Aiff(false, 1, 12, "", 18, 0, pcm), kSoundFileStateRefused},
        {"comm300", Aiff(true, 1, 16, "NONE", 300, 0, pcm), kSoundFileStateCorrupt},
        {"noChannels", Aiff(false, 0, 16, "", 18, 0, pcm), kSoundFileStateCorrupt},
        {"unknownCompression", Aiff(true, 1, 16, "ABCD", 24, 0, pcm), kSoundFileStateRefused},
        {"offsetBeyondData", Aiff(false, 1, 16, "", 18, 0, pcm).substr(0, 40), kSoundFileStateCorrupt},
        {"notAiff", std::string("RIFF....WAVE"), kSoundFileStateCorrupt},
    };
    for (auto& r : rows) {
        LSoundSource s = LAifFile::OpenSource(Write(std::string(r.name) + ".aif", r.bytes).c_str());
        EXPECT_EQ(s->GetState(), r.state) << r.name;
    }
    // Nothing was written under this name. Even then the result must be a source that can be asked
    // for its state.
    EXPECT_EQ(LAifFile::OpenSource((dir / "missing.aif").c_str())->GetState(), kSoundFileStateCannotOpen);

    LSoundSource s = LAifFile::OpenSource(Write("s.aif", rows[0].bytes).c_str());
    ASSERT_TRUE(s.IsOK());
    EXPECT_EQ(s->GetSampleRate(), 44100);
    EXPECT_EQ(s->GetChannels(), 2);
    EXPECT_EQ(s->GetEndSample(), 2);
    auto v = ReadFrames(s, 2);
    EXPECT_FLOAT_EQ(v[0], 1000.0f / 32767);
    EXPECT_FLOAT_EQ(v[1], -2000.0f / 32767);
}

TEST_F(Readers, AiffSsndOffsetIsHonouredAndSowt24IsLittleEndian)
{
    // Eight bytes of padding before the samples: the first sample is 1000, not padding.
    LSoundSource s = LAifFile::OpenSource(Write("o.aif", Aiff(false, 1, 16, "", 18, 8, BE16(1000) + BE16(7))).c_str());
    ASSERT_TRUE(s.IsOK());
    EXPECT_EQ(s->GetEndSample(), 2);
    auto v = ReadFrames(s, 2);
    EXPECT_FLOAT_EQ(v[0], 1000.0f / 32767);
    EXPECT_FLOAT_EQ(v[1], 7.0f / 32767);

    // Read little-endian, 00 00 40 is 0x400000, half of full scale; read big-endian it would be
    // 64, almost silence. The tolerance covers a full scale of 8388607 or 8388608.
    LSoundSource t = LAifFile::OpenSource(Write("t.aifc", Aiff(true, 1, 24, "sowt", 24, 0, std::string("\x00\x00\x40", 3))).c_str());
    ASSERT_TRUE(t.IsOK());
    auto w = ReadFrames(t, 1);
    EXPECT_NEAR(w[0], 0.5f, 1e-6);
}

TEST_F(Readers, AiffRateFromTheExtendedValue)
{
    // The first two bytes are the exponent, biased by 0x3FFF, and the next ones the mantissa with
    // its leading 1 stored. With exponent 0x400E the top 16 mantissa bits are the rate itself,
    // 0xAC44 = 44100; each exponent step below halves it, so 0xFA00 with 0x400B is 64000 / 8 =
    // 8000.
    const unsigned char r44100[10] = {0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0};
    const unsigned char r8000[10] = {0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0};
    // 0xAC45 shifted right by one: 22050 and the half shifted out rounds up.
    const unsigned char rHalfUp[10] = {0x40, 0x0d, 0xac, 0x45, 0, 0, 0, 0, 0, 0};
    // The exponent is 0x401F - 0x3FFF = 32 and the mantissa 1.0, so this is 2^32, one more than 32
    // bits hold. The expected answer is 0, not a wrapped or clamped rate.
    const unsigned char rTooBig[10] = {0x40, 0x1f, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(AIFFSampleRateFrom80(r44100), 44100);
    EXPECT_EQ(AIFFSampleRateFrom80(r8000), 8000);
    EXPECT_EQ(AIFFSampleRateFrom80(rHalfUp), 22051);
    EXPECT_EQ(AIFFSampleRateFrom80(rTooBig), 0);
}

TEST_F(Readers, AuFilesAndAudacityBlockFiles)
{
    // mu-law at 8000 Hz mono, an 8-byte annotation before the data (offset 32).
    std::string au = ".snd" + BE32(32) + BE32(2) + BE32(1) + BE32(8000) + BE32(1) + "annotate" + "\xff\x80";
    LSoundSource s = LAuFile::OpenSource(Write("a.au", au).c_str());
    ASSERT_TRUE(s.IsOK());
    EXPECT_EQ(s->GetSampleRate(), 8000);
    EXPECT_EQ(s->GetEndSample(), 2);
    auto v = ReadFrames(s, 2);
    EXPECT_FLOAT_EQ(v[0], 0.0f);  // 0xFF is mu-law silence
    // Byte 0x80 inverts to 0x7F: positive, segment 7, step 15, which gives ((15 * 8 + 132) << 7) -
    // 132 = 32124. The divisor is 252 * 128 = 32256, so the loudest code stays a little under 1.
    EXPECT_FLOAT_EQ(v[1], 32124.0f / 32256);
    // The header is complete, so only encoding 5 (32-bit linear) can cause the refusal; c.au below
    // stops after 8 bytes, and that is corrupt.
    EXPECT_EQ(LAuFile::OpenSource(Write("b.au", ".snd" + BE32(24) + BE32(0) + BE32(5) + BE32(8000) + BE32(1)).c_str())->GetState(),
              kSoundFileStateUnsupported);
    EXPECT_EQ(LAuFile::OpenSource(Write("c.au", ".snd" + BE32(24)).c_str())->GetState(), kSoundFileStateCorrupt);

    // An Audacity block file: little-endian header, floats from its data offset.
    std::string block = "dns." + LE32(44 + 4) + LE32(8) + LE32(6) + LE32(44100) + LE32(1) + "AudacityBlockFile112" +
                        "pad!" + std::string("\x00\x00\x00\x3f\x00\x00\x80\xbf", 8);
    // Six 4-byte fields and the 20-character tag end at byte 44, and "pad!" moves the data to 48.
    // A reader that started right after the tag would take those letters as the first float.
    LSoundSource b = LAuFile::OpenSource(Write("e0000.au", block).c_str());
    ASSERT_TRUE(b.IsOK());
    auto w = ReadFrames(b, 2);
    EXPECT_FLOAT_EQ(w[0], 0.5f);
    EXPECT_FLOAT_EQ(w[1], -1.0f);
}

TEST_F(Readers, RawFiles)
{
    LRawSettings settings;
    settings.nCodec = kRawCodec16LE;
    settings.nChannels = 2;
    LSoundSource s = LRawFile::OpenSource(Write("a.raw", std::string(1000, '\0')).c_str(), settings);
    ASSERT_TRUE(s.IsOK());
    // 1000 bytes at two channels of two bytes each are 250 frames.
    EXPECT_EQ(s->GetEndSample(), 250);
    settings.nCodec = 9;
    // The file exists, so the codec number alone is at fault. The pointers are compared because
    // the result must be the shared error source itself, whereas a missing file with a known codec
    // gives the cannot-open state.
    EXPECT_EQ(LRawFile::OpenSource((dir / "a.raw").c_str(), settings).Get(), LSoundSource::GetErrorSource());
    settings.nCodec = kRawCodecALaw;
    EXPECT_EQ(LRawFile::OpenSource((dir / "none.raw").c_str(), settings)->GetState(), kSoundFileStateCannotOpen);
}

TEST_F(Readers, VoxReadsInPiecesAsAtOnce)
{
    std::string bytes;
    // 37 is odd, so the 100 bytes all differ and the decoder runs through varied codes.
    for (int i = 0; i < 100; ++i) bytes += char((i * 37) & 0xFF);
    const std::string path = Write("a.vox", bytes);
    LSoundSource whole = LRawFile::OpenSourceADPCM(path.c_str(), 8000, 1);
    ASSERT_TRUE(whole.IsOK());
    EXPECT_EQ(whole->GetEndSample(), 200);
    auto all = ReadFrames(whole, 6);
    LSoundSource parts = LRawFile::OpenSourceADPCM(path.c_str(), 8000, 1);
    // Each byte holds two samples, so three samples end between the halves of the second byte. The
    // second read must take up the other half with the predictor and step left by the first; exact
    // equality with the single read shows that it does.
    auto a = ReadFrames(parts, 3), b = ReadFrames(parts, 3);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, all);
    EXPECT_EQ(LRawFile::OpenSourceADPCM(path.c_str(), 0, 1)->GetState(), kSoundStateBadFormat);
}

// The VOX decoder against the Dialogic step rule written out independently in python (with its
// leak of 1/64 toward zero), and against sox's decoding of a file sox wrote: the same sound.
TEST_F(Readers, VoxMatchesTheStepRuleAndSoundsLikeSox)
{
    const std::string wav = dir / "tone.wav", vox = dir / "tone.vox";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "8000", "-c", "1", wav, "synth", "0.5", "sine", "300", "gain", "-6"}).status, 0);
    ASSERT_EQ(qtest::Run({"sox", wav, vox}).status, 0);
    LSoundSource s = LRawFile::OpenSourceADPCM(vox.c_str(), 8000, 1);
    const long long n = s->GetEndSample();
    ASSERT_GT(n, 3000);
    auto ours = ReadFrames(s, n);

    // The high half of each byte comes first. The step index is clamped just before use, and the
    // leak is taken from the value before the new code is added. From rest, code 7 adds 240 * 16 =
    // 3840 and moves the index to 8; code 0 then adds 16 * 34 = 544 and leaks 60, giving 4324.
    // int() truncates, so the leak goes toward zero for negative values too.
    const char* script = R"(
import sys
steps=[16,17,19,21,23,25,28,31,34,37,41,45,50,55,60,66,73,80,88,97,107,118,130,143,157,173,190,209,230,253,279,307,337,371,408,449,494,544,598,658,724,796,876,963,1060,1166,1282,1411,1552]
adj=[-1,-1,-1,-1,2,4,6,8]
data=open(sys.argv[1],'rb').read()
p=0; i=0; out=[]
for b in data:
  for n in (b>>4, b&15):
    i=min(max(i,0),48)
    m=n&7; code=16*(2*m+1)*(-1 if n&8 else 1)
    leak=int(p/64)
    p+=code*steps[i]-leak
    i+=adj[m]
    out.append(p)
print(' '.join(map(str,out)))
)";
    auto py = qtest::Run({"python3", "-c", script, vox});
    ASSERT_EQ(py.status, 0) << py.err;
    std::vector<long long> expect;
    for (size_t at = 0; at < py.out.size();) {
        size_t end = py.out.find_first_of(" \n", at);
        // Without this, a last number with no separator after it would leave end at npos, and end
        // + 1 would wrap to 0 and start the parsing over.
        if (end == std::string::npos) end = py.out.size();
        // Skips the empty piece between two separators, which stoll would throw on.
        if (end > at) expect.push_back(std::stoll(py.out.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_EQ(expect.size(), size_t(n));
    // Dividing by 2^17 only changes a float's exponent, so the comparison can be exact: 3840 must
    // come out as 0.029296875.
    for (long long i = 0; i < n; ++i) ASSERT_EQ(ours[size_t(i)], float(expect[size_t(i)]) / 131072.0f) << i;

    // sox's decoding: the same waveform (a strong correlation once both are centred).
    auto soxed = qtest::Run({"sox", "-t", "vox", "-r", "8000", vox, "-t", "f32", "-"});
    ASSERT_EQ(soxed.status, 0);
    std::vector<float> ref(soxed.out.size() / 4);
    std::memcpy(ref.data(), soxed.out.data(), ref.size() * 4);
    ASSERT_EQ(ref.size(), size_t(n));
    double sxy = 0, sxx = 0, syy = 0;
    // Leaves out the first 400 samples. An offset from the start shrinks by 1/64 a sample and is
    // down to about 0.2 percent by then, so the sums need no mean taken off.
    for (long long i = 400; i < n; ++i) {
        sxy += ours[size_t(i)] * ref[size_t(i)];
        sxx += ours[size_t(i)] * ours[size_t(i)];
        syy += ref[size_t(i)] * ref[size_t(i)];
    }
    // The quotient doesn't depend on the level of either signal, so the two decoders may differ in
    // full scale.
    EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.99);
}

// The signature is 20 bytes and the three words bring the header to 26, the offset that the first
// word states. The check word follows from the version: ~0x010A + 0x1234 = 0x1129 in 16 bits. The
// final zero byte is the terminator block.
std::string Voc(const std::string& blocks) { return std::string("Creative Voice File\x1a", 20) + LE16(26) + LE16(0x010a) + LE16(0x1129) + blocks + '\0'; }
// The 24-bit length counts the body alone, without the 4-byte block header.
std::string Block(int type, const std::string& body) { return char(type) + LE24(uint32_t(body.size())) + body; }

// Rates come from divisors: 0x9C gives 1000000 / (256 - 156) = 10000. The extended block overrides
// the rate of the sound block after it: 256000000 / (2 * (65536 - 0xD233)) = 10916, rounded down.
// Silence lengths and repeat counts are stored less one, so 999 is 1000 samples and a repeat of 2
// plays four samples three times, 12 in all.
TEST_F(Readers, VocBlocks)
{
    struct Row {
        const char* name;
        std::string bytes;
        int state;
        int rate;
        int channels;
        // Counted in frames and not bytes: ten bytes of stereo 8-bit sound end at 5.
        long long end;
    } rows[] = {
        {"divisor100", Voc(Block(1, std::string("\x9c\0", 2) + std::string(10, '\x80'))), 0, 10000, 1, 10},
        {"extendedStereo", Voc(Block(8, LE16(0xD233) + std::string("\0\x01", 2)) + Block(1, std::string("\x9c\0", 2) + std::string(10, '\x80'))), 0, 10916, 2, 5},
        {"silenceFirst", Voc(Block(3, LE16(999) + "\x9c") + Block(1, std::string("\x9c\0", 2) + std::string(10, '\x80'))), 0, 10000, 1, 1010},
        {"repeat", Voc(Block(6, LE16(2)) + Block(1, std::string("\x9c\0", 2) + std::string(4, '\x80')) + Block(7, "")), 0, 10000, 1, 12},
        {"newForm16", Voc(Block(9, LE32(22050) + "\x10\x02" + LE16(4) + std::string(4, '\0') + std::string(8, '\0'))), 0, 22050, 2, 2},
        {"noSound", Voc(Block(5, "hello")), kSoundFileStateCorrupt, 0, 0, 0},
        {"soundTooShort", Voc(Block(1, "\x9c")), kSoundFileStateCorrupt, 0, 0, 0},
        {"extendedTooShort", Voc(Block(8, "\x33\xd2")), kSoundFileStateCorrupt, 0, 0, 0},
        {"zeroChannels", Voc(Block(9, LE32(22050) + std::string("\x10\x00", 2) + LE16(4) + std::string(4, '\0') + "ab")), kSoundFileStateCorrupt, 0, 0, 0},
        // A continuation block claiming 60000 bytes holds the 10 there are and the terminator.
        {"pastTheEnd", Voc(Block(1, std::string("\x9c\0", 2) + std::string(10, '\x80')) + std::string("\x02\x60\xea\x00", 4) + std::string(10, '\x80')), 0, 10000, 1, 21},
        {"rca", std::string("xxxxxx_VOC_File") + std::string(20, '\0'), kSoundFileStateUnsupported, 0, 0, 0},
        {"notVoc", std::string(30, 'x'), kSoundFileStateCorrupt, 0, 0, 0},
    };
    for (auto& r : rows) {
        LSoundSource s = LVocFile::OpenSource(Write(std::string(r.name) + ".voc", r.bytes).c_str());
        ASSERT_EQ(s->GetState(), r.state) << r.name;
        // The zeros in the rows that fail are only placeholders, so their rate, channels and
        // length are not compared.
        if (r.state) continue;
        EXPECT_EQ(s->GetSampleRate(), r.rate) << r.name;
        EXPECT_EQ(s->GetChannels(), r.channels) << r.name;
        EXPECT_EQ(s->GetEndSample(), r.end) << r.name;
    }
    // 1000 silent samples before the sound.
    LSoundSource s = LVocFile::OpenSource((dir / "silenceFirst.voc").c_str());
    std::string sound = std::string("\x9c\0", 2) + std::string(10, '\xc0');
    s = LVocFile::OpenSource(Write("s.voc", Voc(Block(3, LE16(999) + "\x9c") + Block(1, sound))).c_str());
    auto v = ReadFrames(s, 1010);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(v[size_t(i)], 0.0f) << i;
    // 8-bit samples are centred on 128, so 0xC0 is 64 above the middle. Index 1000 is the first
    // sample after the silence.
    EXPECT_FLOAT_EQ(v[1000], 64.0f / 127);

    // Forty-nine sound blocks open; the fiftieth is refused.
    std::string blocks;
    for (int i = 0; i < 49; ++i) blocks += Block(1, std::string("\x9c\0\x80\x80", 4));
    EXPECT_TRUE(LVocFile::OpenSource(Write("49.voc", Voc(blocks)).c_str()).IsOK());
    blocks += Block(1, std::string("\x9c\0\x80\x80", 4));
    EXPECT_EQ(LVocFile::OpenSource(Write("50.voc", Voc(blocks)).c_str())->GetState(), kSoundFileStateTooManyBlocks);
}

// sox states its 16-bit block 8 bytes short, so the last samples read as the header of a block
// of megabytes: the file reads as long as sox reads it, sample for sample. (Without dither the
// bytes, and so the false header, are the same on every run.)
TEST_F(Readers, VocFromSoxReadsAsSoxReadsIt)
{
    const std::string path = dir / "sox.voc";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "-D", path, "synth", "2.5", "sine", "440", "vol", "0.5"}).status, 0);
    const std::string bytes = qtest::ReadFile(path);
    ASSERT_GT(bytes.size(), 30u);
    // The first block starts at byte 26, and type 9 is the form that carries 16-bit sound; the
    // length read next is that block's.
    ASSERT_EQ(bytes[26], '\x09');
    // Goes through unsigned char because a plain char may be signed, and a byte of 0x80 or more
    // would then set all the higher bits.
    const size_t stated = size_t((unsigned char)bytes[27]) | size_t((unsigned char)bytes[28]) << 8 | size_t((unsigned char)bytes[29]) << 16;
    // The fault the fixture shows: more than the stated block before the terminator.
    ASSERT_GT(bytes.size(), 30 + stated + 1);
    auto soxed = qtest::Run({"sox", path, "-t", "s16", "-"});
    ASSERT_EQ(soxed.status, 0) << soxed.err;
    LSoundSource s = LVocFile::OpenSource(path.c_str());
    ASSERT_TRUE(s.IsOK());
    const long long n = s->GetEndSample();
    EXPECT_EQ(n * 2, (long long)soxed.out.size());
    // 2.5 seconds are 20000 samples. The check stops the test before ReadFrames allocates for a
    // false block of megabytes.
    ASSERT_LT(n, 8000 * 3);
    auto ours = ReadFrames(s, n);
    long long differ = 0;
    // Also bounded by sox's output, since the length check above is an EXPECT and lets the test go
    // on when the lengths differ.
    for (long long i = 0; i < n && size_t(2 * i + 1) < soxed.out.size(); ++i) {
        int16_t v;
        std::memcpy(&v, soxed.out.data() + 2 * i, 2);
        if (std::lround(ours[size_t(i)] * 32767.0f) != v) ++differ;
    }
    EXPECT_EQ(differ, 0);
}

TEST_F(Readers, VocSeekLandsOnTheSameSamples)
{
    std::string data;
    // Neighbouring values differ and the pattern recurs only after 256 bytes, so a seek that lands
    // one sample off shows up.
    for (int i = 0; i < 300; ++i) data += char(i * 7);
    // The repeated block gives 100 samples twice, the silence 50, and the continuation block the
    // other 200 bytes in the same format, without a rate of its own.
    std::string path = Write("seek.voc", Voc(Block(6, LE16(1)) + Block(1, std::string("\x9c\0", 2) + data.substr(0, 100)) + Block(7, "") +
                                             Block(3, LE16(49) + "\x9c") + Block(2, data.substr(100))));
    LSoundSource s = LVocFile::OpenSource(path.c_str());
    ASSERT_TRUE(s.IsOK());
    const long long n = s->GetEndSample();
    ASSERT_EQ(n, 200 + 50 + 200);
    auto all = ReadFrames(s, n);
    // The positions take in both sides of the joint between the two passes (99, 100), the last
    // repeated sample, the silence (220), the continuation block (260) and the very last sample.
    for (long long at : {0LL, 1LL, 99LL, 100LL, 150LL, 199LL, 220LL, 260LL, 449LL}) {
        s->Seek(at);
        auto rest = ReadFrames(s, n - at);
        ASSERT_EQ(std::vector<float>(all.begin() + at, all.end()), rest) << at;
    }
}

// Creative 4-bit ADPCM: the reference byte, then two codes a byte, the step shift following the
// magnitudes; a seek decodes again from the block's start and lands on the same values.
TEST_F(Readers, VocCreativeAdpcm)
{
    const std::string path = Write("adpcm.voc", Voc(Block(1, std::string("\x9c\x01\x80\x17\x9f", 5))));
    LSoundSource s = LVocFile::OpenSource(path.c_str());
    ASSERT_TRUE(s.IsOK());
    ASSERT_EQ(s->GetEndSample(), 5);
    auto v = ReadFrames(s, 5);
    // 0x80 is the reference. Code 1 adds 1 and code 7 adds 7, giving 136, and the large magnitude
    // raises the shift to 1. Code 9 then subtracts 1 << 1, giving 134, and code F subtracts 7 <<
    // 1, giving 120.
    const int expect[] = {128, 129, 136, 134, 120};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(v[size_t(i)], float(expect[i] * 4096 - 0x80000) / 524287.0f) << i;
    // Sample 3 can't be had from its own code alone: it needs the 136 before it and the raised
    // shift.
    s->Seek(3);
    auto rest = ReadFrames(s, 2);
    EXPECT_EQ(rest[0], v[3]);
    EXPECT_EQ(rest[1], v[4]);
}

// IMA ADPCM WAV made by sox: every sample is the one sox decodes, after seeks too.
TEST_F(Readers, ImaAdpcmWavEqualsSox)
{
    LAudioFileRegisterWaveCodecs();
    const std::string wav = dir / "ima.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "22050", "-c", "1", "-e", "ima-adpcm", wav, "synth", "1.1", "sine", "300-3000",
                          "gain", "-3"}).status, 0);
    auto ref = qtest::Run({"sox", wav, "-t", "s16", "-"});
    ASSERT_EQ(ref.status, 0);
    std::vector<int16_t> expect(ref.out.size() / 2);
    std::memcpy(expect.data(), ref.out.data(), expect.size() * 2);

    LSoundSource s = LWaveFile::OpenSource(wav.c_str());
    ASSERT_TRUE(s.IsOK()) << int(s->GetState());
    // Stops here on a mismatch, because the loops below index both arrays by the size of expect.
    ASSERT_EQ(s->GetEndSample(), (long long)expect.size());
    // Odd piece sizes, so reads end after low nibbles and across blocks.
    std::vector<float> ours;
    // The pieces run 3, 22, 155, 1086, 2600 and so on. The + 1 keeps a piece from becoming 0,
    // which would never end the loop, and the step uses the old piece before the new one is worked
    // out.
    for (long long at = 0, piece = 3; at < s->GetEndSample(); at += piece, piece = piece * 7 % 5003 + 1) {
        long long n = std::min(piece, s->GetEndSample() - at);
        std::vector<float> v(static_cast<size_t>(n));
        s->Read(v.data(), n);
        ours.insert(ours.end(), v.begin(), v.end());
    }
    // The decoder's full scale is 524287, with each 16-bit sample multiplied by 16; undoing both
    // and rounding gives back the integer sox wrote.
    for (size_t i = 0; i < expect.size(); ++i)
        ASSERT_EQ(std::lround(double(ours[i]) * 524287.0 / 16.0), expect[i]) << i;

    // The source stands at its end after the loop above, so the first seek goes backwards.
    for (long long at : {1LL, 1016LL, 1017LL, 5000LL, (long long)expect.size() - 1}) {
        s->Seek(at);
        float v[4];
        s->Read(v, 1);
        EXPECT_EQ(std::lround(double(v[0]) * 524287.0 / 16.0), expect[size_t(at)]) << at;
    }

    const std::string stereo = dir / "ima2.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "8000", "-c", "2", "-e", "ima-adpcm", stereo, "synth", "0.1", "sine", "300"}).status, 0);
    EXPECT_EQ(LWaveFile::OpenSource(stereo.c_str())->GetState(), kSoundFileStateRefused);
}

TEST(ImaAdpcm, EndSampleOfPartialBlocks)
{
    // A mono block has a 4-byte header holding one sample, then two samples a byte: 2 * (1024 - 4)
    // + 1 = 2041. The 952 bytes left after two blocks count in the same way, 2 * 952 - 7 = 1897.
    EXPECT_EQ(LIMASoundSource::EndSample(3000, 1024), 2 * 2041 + (2 * 952 - 7));
    // Three bytes are less than a block header and must add nothing; the formula would give 2 * 3
    // - 7 = -1.
    EXPECT_EQ(LIMASoundSource::EndSample(2048 + 3, 1024), 2 * 2041);
}

TEST_F(Readers, WaveCodecNames)
{
    LWaveFormatEx format;
    char name[260];
    LGetWaveFileCodecName(format, name, Write("not.wav", "hello").c_str());
    EXPECT_STREQ(name, "Microsoft Unknown Wave Format");
    std::string fmt = LE16(4660) + LE16(1) + LE32(8000) + LE32(8000) + LE16(1) + LE16(8);
    // The RIFF size is 4 for WAVE, 24 for the format chunk with its header and 8 for the empty
    // data chunk, 36 in all.
    std::string wav = "RIFF" + LE32(36) + "WAVEfmt " + LE32(16) + fmt + "data" + LE32(0);
    LGetWaveFileCodecName(format, name, Write("odd.wav", wav).c_str());
    EXPECT_STREQ(name, "Microsoft Unknown Wave Format");
    // The format tag is at byte 20, after the 12-byte RIFF header and the 8-byte chunk header; 49
    // is GSM 6.10.
    wav.replace(20, 2, LE16(49));
    LGetWaveFileCodecName(format, name, Write("gsm.wav", wav).c_str());
    EXPECT_STREQ(name, "Microsoft GSM 6.10");
    // The table must stay strictly ascending by tag: a new entry goes in at its place, and a tag
    // listed twice fails here.
    for (int i = 1; i < WaveCodecsCount; ++i) ASSERT_LT(WaveCodecs[i - 1].tag, WaveCodecs[i].tag);
    EXPECT_STREQ(LWaveCodecNameOf(0xF1AC), "Free Lossless Audio Codec FLAC");
}

}  // namespace
