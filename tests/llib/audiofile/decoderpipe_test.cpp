// ctest-labels: audiofile acceptance
// Decoder pipes against fake decoder programs (small python3 scripts): the length-prefixed framing
// both ways, blocks that arrive in pieces, a program that dies in the middle of a block (the read
// ends with 0 at once and stays ended, never a hang or a SIGPIPE), the AMR storage stream with its
// one header and 320 bytes per frame, and the command lines the programs receive as argv.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/ldecoderpipe.h>
#include <testsupport.h>

namespace {

// A fake program: python3 with the given body; every run appends its argv and all it read to LOG.
std::string MakeProgram(const qtest::TempDir& dir, const std::string& name, const std::string& body)
{
    std::string path = dir / name;
    std::string log = dir / (name + ".log");
    qtest::WriteFile(path, "#!/usr/bin/env python3\n"
                           "import sys, os, time\n"
                           "LOG = " + std::string("'") + log + "'\n"
                           "open(LOG + '.argv', 'w').write('\\n'.join(sys.argv[1:]))\n"
                           "inp = sys.stdin.buffer\n"
                           "out = sys.stdout.buffer\n"
                           "def rd(n):\n"
                           "    b = inp.read(n)\n"
                           "    open(LOG, 'ab').write(b)\n"
                           "    return b\n" + body);
    chmod(path.c_str(), 0700);
    return path;
}

// Answers every length-prefixed packet with the same bytes, in pieces of `piece` bytes.
const char* kEcho =
    "while True:\n"
    "    h = rd(4)\n"
    "    if len(h) < 4: break\n"
    "    n = int.from_bytes(h, 'big')\n"
    "    d = rd(n)\n"
    "    out.write(h); out.flush()\n"
    "    for i in range(0, len(d), 1000):\n"
    "        out.write(d[i:i+1000]); out.flush(); time.sleep(0.01)\n";

TEST(DecoderPipe, LengthPrefixedPacketsComeBackWholeEvenInPieces)
{
    qtest::TempDir dir;
    std::string program = MakeProgram(dir, "echo", kEcho);
    bool failed = true;
    LAC3Decoder decoder(48000, failed, program.c_str());
    ASSERT_FALSE(failed);
    EXPECT_EQ(decoder.GetSampleRate(), 48000);
    std::vector<unsigned char> packet(4096);
    for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<unsigned char>(i * 7);
    std::vector<float> buffer(8192);
    for (int round = 0; round < 3; ++round) {
        decoder.WriteSoundPacket(packet.data(), packet.size());
        decoder.WriteSoundPacket(packet.data(), 0);  // sends nothing
        ASSERT_EQ(decoder.ReadSample(buffer.data(), buffer.size() * sizeof(float)), 4096);
        EXPECT_EQ(std::memcmp(buffer.data(), packet.data(), 4096), 0);
    }
    decoder.ClosePipes();
    EXPECT_EQ(qtest::ReadFile(dir / "echo.log.argv"), "-o\nraw");
    // Three packets, each a big-endian count and its bytes; the empty packets left no trace.
    ASSERT_TRUE(qtest::WaitUntil([&] { return qtest::ReadFile(dir / "echo.log").size() == 3 * 4100; }));
    std::string log = qtest::ReadFile(dir / "echo.log");
    EXPECT_EQ(log.substr(0, 4), std::string("\0\0\x10\0", 4));
}

// The program's byte count is not trusted: a block larger than the buffer fills the buffer and no
// byte beyond it, and the block after it still arrives whole (the rest was read past).
TEST(DecoderPipe, BlocksLargerThanTheBufferStopAtItsEnd)
{
    qtest::TempDir dir;
    std::string program = MakeProgram(dir, "echo", kEcho);
    bool failed = true;
    LAC3Decoder decoder(48000, failed, program.c_str());
    ASSERT_FALSE(failed);
    std::vector<unsigned char> big(5000, 0x11), small(300, 0x22);
    const size_t capacity = 1024;
    std::vector<float> buffer(1024, 0.0f);  // 4096 bytes; only the first 1024 are offered
    std::vector<unsigned char> untouched(reinterpret_cast<unsigned char*>(buffer.data()) + capacity,
                                         reinterpret_cast<unsigned char*>(buffer.data()) + 4096);
    decoder.WriteSoundPacket(big.data(), big.size());
    EXPECT_EQ(decoder.ReadSample(buffer.data(), capacity), long(capacity));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    EXPECT_EQ(std::memcmp(bytes, big.data(), capacity), 0);
    EXPECT_EQ(std::memcmp(bytes + capacity, untouched.data(), untouched.size()), 0);
    decoder.WriteSoundPacket(small.data(), small.size());
    EXPECT_EQ(decoder.ReadSample(buffer.data(), capacity), 300);
    EXPECT_EQ(std::memcmp(bytes, small.data(), small.size()), 0);
    EXPECT_TRUE(decoder.IsOpen());
}

TEST(DecoderPipe, ProgramThatDiesMidBlockEndsTheStream)
{
    qtest::TempDir dir;
    std::string program = MakeProgram(dir, "dies",
                                      "h = rd(4)\n"
                                      "out.write((4096).to_bytes(4, 'big') + b'x' * 100); out.flush()\n"
                                      "os._exit(1)\n");
    bool failed = true;
    LAC3Decoder decoder(44100, failed, program.c_str());
    ASSERT_FALSE(failed);
    unsigned char packet[64] = {};
    std::vector<float> buffer(4096);
    decoder.WriteSoundPacket(packet, sizeof packet);
    EXPECT_EQ(decoder.ReadSample(buffer.data(), buffer.size() * sizeof(float)), 0);
    EXPECT_FALSE(decoder.IsOpen());
    // Later packets go nowhere (no SIGPIPE) and reads end at once.
    for (int i = 0; i < 3; ++i) {
        decoder.WriteSoundPacket(packet, sizeof packet);
        EXPECT_EQ(decoder.ReadSample(buffer.data(), buffer.size() * sizeof(float)), 0);
    }
}

TEST(DecoderPipe, WritesToAProgramThatHasGoneFailQuietly)
{
    qtest::TempDir dir;
    std::string program = MakeProgram(dir, "gone", "os._exit(0)\n");
    bool failed = true;
    LAC3Decoder decoder(44100, failed, program.c_str());
    ASSERT_FALSE(failed);
    std::vector<unsigned char> packet(1 << 20);  // larger than a pipe holds
    decoder.WriteSoundPacket(packet.data(), packet.size());
    std::vector<float> buffer(16);
    EXPECT_EQ(decoder.ReadSample(buffer.data(), buffer.size() * sizeof(float)), 0);
}

TEST(DecoderPipe, AmrStorageStreamAndFrameCount)
{
    qtest::TempDir dir;
    // Reads the header, then answers each frame (its size from the frame type) with 320 bytes.
    std::string program = MakeProgram(dir, "amr",
                                      "sizes = [12,13,15,17,19,20,26,31,5,0,0,0,0,0,0,0]\n"
                                      "assert rd(6) == b'#!AMR\\n'\n"
                                      "while True:\n"
                                      "    h = rd(1)\n"
                                      "    if not h: break\n"
                                      "    rd(sizes[(h[0] >> 3) & 15])\n"
                                      "    out.write(bytes([h[0]]) * 320); out.flush()\n");
    bool failed = true;
    LAMRDecoder decoder(failed, program.c_str());
    ASSERT_FALSE(failed);
    EXPECT_EQ(decoder.GetSampleRate(), 8000);
    EXPECT_EQ(decoder.GetChannels(), 1);
    // Two 12.2 kbit/s frames (type 7: header byte and 31 bytes).
    std::vector<unsigned char> packet(64, 0);
    packet[0] = packet[32] = 7 << 3;
    EXPECT_EQ(LAMRDecoder::CountFrames(packet.data(), packet.size()), 2);
    std::vector<float> buffer(1024);
    decoder.WriteSoundPacket(packet.data(), packet.size());
    EXPECT_EQ(decoder.ReadSample(buffer.data(), buffer.size() * sizeof(float)), 640);
    // A second packet of one 4.75 kbit/s frame (type 0, 13 bytes): no second header.
    std::vector<unsigned char> small(13, 0);
    decoder.WriteSoundPacket(small.data(), small.size());
    EXPECT_EQ(decoder.ReadSample(buffer.data(), buffer.size() * sizeof(float)), 320);
    // Two frames into a buffer of one and a half: the first arrives, the second is read past.
    std::vector<unsigned char> two(64, 0);
    two[0] = two[32] = 7 << 3;
    decoder.WriteSoundPacket(two.data(), two.size());
    std::vector<unsigned char> guard(1024, 0xAB);
    EXPECT_EQ(decoder.ReadSample(reinterpret_cast<float*>(guard.data()), 480), 320);
    EXPECT_EQ(guard[319], 7 << 3);
    EXPECT_EQ(guard[320], 0xAB);
    decoder.WriteSoundPacket(small.data(), small.size());
    EXPECT_EQ(decoder.ReadSample(buffer.data(), buffer.size() * sizeof(float)), 320);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(buffer.data())[0], 0);
    decoder.ClosePipes();
    EXPECT_EQ(qtest::ReadFile(dir / "amr.log.argv"), "-x\n-\n-");
    ASSERT_TRUE(qtest::WaitUntil([&] { return qtest::ReadFile(dir / "amr.log").size() == 6 + 64 + 13 + 64 + 13; }));
    EXPECT_EQ(qtest::ReadFile(dir / "amr.log").substr(0, 6), "#!AMR\n");
}

TEST(DecoderPipe, AacRateAndCommandLine)
{
    qtest::TempDir dir;
    std::string program = MakeProgram(dir, "aac", kEcho);
    struct Case {
        int rate;
        int reported;
    };
    for (Case c : {Case{22050, 44100}, Case{24000, 48000}, Case{48000, 48000}}) {
        bool failed = true;
        LAACDecoder decoder(2, c.rate, failed, program.c_str());
        ASSERT_FALSE(failed);
        EXPECT_EQ(decoder.GetSampleRate(), c.reported);
        std::string expected = "-s\n" + std::to_string(c.rate) + "\n-l\n2\n-d\n-w\n-";
        EXPECT_TRUE(qtest::WaitUntil([&] { return qtest::ReadFile(dir / "aac.log.argv") == expected; }));
        decoder.ClosePipes();
    }
    bool failed = false;
    // Missing programs fail to start.
    LAACDecoder missing(2, 44100, failed, (dir / "no-such-program").c_str());
    EXPECT_TRUE(failed);
}

}  // namespace
