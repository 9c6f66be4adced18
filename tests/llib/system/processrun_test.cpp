// ctest-labels: core acceptance
// The command runner's results and waits, and the child-process control stream, decoded by python3.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <llib/system/lprocessmain.h>
#include <llib/system/lprocessrun.h>

#include "testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(CommandRunner, Results) {
    LProcessInterfaceVoid work;
    struct Case {
        const char* command;
        int result;
        int exitCode;
    } cases[] = {
        {"sh -c \"exit 3\"", 0, 3},
        {"true", 0, 0},
        {"cat", 0, 0},                      // its input is at end of file at once
        {"sh -c \"kill -9 $$\"", 0, -1},    // killed: ran, but no exit status
        {"no-such-program-quelor", 2, -1},  // cannot be started
        {"", 2, -1},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so the test sees that the exit code is written even
        // when the command cannot be started. Result 0 only says the command ran: "exit 3" gives 0
        // with code 3.
        int code = 99;
        EXPECT_EQ(ProcessRunCommandLineProcessWithExitCode(work, c.command, 10000, code), c.result) << c.command;
        EXPECT_EQ(code, c.exitCode) << c.command;
    }
}

TEST(CommandRunner, TimeoutAndNoWait) {
    qtest::TempDir dir;
    LProcessInterfaceVoid work;
    int code = 99;
    auto start = Clock::now();
    EXPECT_EQ(ProcessRunCommandLineProcessWithExitCode(work, "sleep 2", 100, code), 2);
    EXPECT_EQ(code, -1);
    // Well under the 2 s the command sleeps, so the call came back at its limit, not at the
    // command's end.
    EXPECT_LT(MsSince(start), 1500);

    // Timeout 0: started, not waited for; it still runs to its end.
    std::string marker = dir / "late";
    std::string command = "sh -c \"sleep 0.2; touch " + marker + "\"";
    start = Clock::now();
    EXPECT_EQ(ProcessRunCommandLineProcessWithExitCode(work, command.c_str(), 0, code), 0);
    EXPECT_EQ(code, -1);
    // The command sleeps 200 ms before it makes the marker, so a return within 150 ms shows that
    // nothing waited for it.
    EXPECT_LT(MsSince(start), 150);
    for (int i = 0; i < 300 && ::access(marker.c_str(), F_OK) != 0; ++i)
        usleep(10000);
    EXPECT_EQ(::access(marker.c_str(), F_OK), 0);
}

TEST(CommandRunner, StopWinsOverTheEnd) {
    LProcessInterfaceMainThread work;
    // The stop is asked for before the run, so even a command that ends at once with code 0 gives
    // result 1 and code -1.
    work.Stop();
    int code = 99;
    EXPECT_EQ(ProcessRunCommandLineProcessWithExitCode(work, "true", 10000, code), 1);
    EXPECT_EQ(code, -1);
}

// The interface writing into a pipe, and stdin from another pipe.
struct StreamFixture : ::testing::Test {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    FILE* outFile = nullptr;
    FILE* inFile = nullptr;
    // The test writes and reads in one thread, so the output pipe must hold a whole stream: it
    // asks for 1 MiB, as the 65535-byte record and its header could fill a smaller one and block.
    // Its reading end does not block, which Drain needs.
    void SetUp() override {
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(in), 0);
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        ::fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
        outFile = ::fdopen(out[1], "w");
        // Without a buffer each write is in the pipe at once, where Drain can see it.
        std::setvbuf(outFile, nullptr, _IONBF, 0);
        inFile = ::fdopen(in[0], "r");
    }
    // Closing a FILE closes its descriptor too, so only the other two ends are closed by number;
    // in[1] is skipped when a test has closed it and set it to -1.
    void TearDown() override {
        if (outFile)
            std::fclose(outFile);
        if (inFile)
            std::fclose(inFile);
        ::close(out[0]);
        if (in[1] >= 0)
            ::close(in[1]);
    }
    std::string Drain() {
        std::string bytes;
        char buf[65536];
        ssize_t n;
        // Ends when the pipe is empty: the non-blocking read then gives -1, though the writing end
        // is still open.
        while ((n = ::read(out[0], buf, sizeof buf)) > 0)
            bytes.append(buf, static_cast<size_t>(n));
        return bytes;
    }
};

// Decodes a control stream into one line per record.
const char* kDecoder = R"(
import sys, struct
b = sys.stdin.buffer.read()
i = 0
out = []
while i < len(b):
    c = b[i]; i += 1
    if c in (0x80, 0x81, 0x82, 0x83):
        n = struct.unpack_from('<H', b, i)[0]; i += 2
        t = b[i:i+n]; i += n
        out.append('%02x %d %s' % (c, n, t[:8].decode()))
    elif c == 0x10:
        out.append('10 %g' % struct.unpack_from('<d', b, i)[0]); i += 8
    elif c in (0x01, 0x00):
        out.append('%02x %s' % (c, b[i:i+4].hex())); i += 4
    else:
        out.append('%02x' % c)
print('\n'.join(out))
)";

TEST_F(StreamFixture, RecordsReadByPython) {
    LProcessAsExeInterface work(outFile, inFile);
    // Longer than the record's 16-bit length can say, so the text is expected cut to 65535 bytes.
    std::string longText(70000, 'e');
    work.SetError(longText.c_str());
    work.SetStatus("zero", 0);
    work.SetStatus("one", 1);
    work.SetStatus("two", 2);
    work.SetStatus("three", 3);  // not sent
    work.SetStatus("minus", -1);  // not sent
    work.SetProgress(0.1);
    work.SetProgress(0.2);  // within 250 ms of the first: dropped
    work.SetProgress(0.3);
    work.SetProgress(1.0);  // always sent
    work.SetProgressIndeterminateOn();
    work.SetProgressIndeterminateOff();
    unsigned char data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    // Done goes out as 01 and failed as 00, both with the four data bytes; stopped is 02 alone,
    // its data left out.
    work.SetResultCode(LProcessResultDone, data, 4);
    work.SetResultCode(LProcessResultFailed, data, 4);
    work.SetResultCode(LProcessResultStopped, data, 4);

    auto r = qtest::Run({"python3", "-c", kDecoder}, Drain());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "80 65535 eeeeeeee\n81 4 zero\n82 3 one\n83 3 two\n10 0.1\n10 1\n11\n12\n01 deadbeef\n00 deadbeef\n02\n");
}

TEST_F(StreamFixture, StopRequestsAndKeepAlive) {
    LProcessAsExeInterface work(outFile, inFile);
    EXPECT_FALSE(work.IsToStop());
    EXPECT_FALSE(work.IsToStop());
    EXPECT_EQ(Drain(), "\x13");  // one keep-alive a second at most

    LSignalObject signal;
    signal.Set();
    EXPECT_EQ(work.ProcessWaitSignal(signal.Ref(), 5000), LProcessWaitSignaled);
    signal.Reset();
    auto start = Clock::now();
    EXPECT_EQ(work.ProcessWaitSignal(signal.Ref(), 350), LProcessWaitTimeout);
    EXPECT_GE(MsSince(start), 300);
    LSignalObjectGroup empty;
    EXPECT_EQ(work.ProcessWaitSignalObjectGroup(empty, 5000), LProcessWaitTimeout);
    EXPECT_EQ(work.ProcessWait(50), LProcessWaitSignaled);

    // Job input is read exactly; any further byte is a stop request.
    ASSERT_EQ(::write(in[1], "abcdX", 5), 5);
    char buf[4];
    ASSERT_TRUE(work.ReadData(buf, 4));
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // The X is noticed but not taken out of the input, so each later wait answers stop as well,
    // even one without a time limit, until ReadData takes the byte.
    EXPECT_TRUE(work.IsToStop());
    EXPECT_EQ(work.ProcessWait(5000), LProcessWaitStop);
    EXPECT_EQ(work.ProcessWaitSignal(signal.Ref(), LWaitForever), LProcessWaitStop);
    ASSERT_TRUE(work.ReadData(buf, 1));
    ::close(in[1]);
    in[1] = -1;
    EXPECT_TRUE(work.IsToStop());  // the end of input counts too
    EXPECT_FALSE(work.ReadData(buf, 1));
}

class EchoJob : public LProcessAsExeBase {
public:
    EchoJob() : LProcessAsExeBase("echojob") {}
    LProcessResult Process(LProcessInterface& work) override {
        work.SetStatus("hi", 0);
        return 7;
    }
};

TEST(ChildMode, RegisteredJobsOnly) {
    LProcessAsExeBase::GetInstance().Add(new EchoJob);
    testing::internal::CaptureStdout();
    // Names are matched with their case, and a name that matches no job gives 2 without writing
    // anything.
    int missing = LProcessAsExeRun("nosuchjob");
    int found = LProcessAsExeRun("echojob");
    int wrongCase = LProcessAsExeRun("EchoJob");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing, 2);
    EXPECT_EQ(found, 7);
    EXPECT_EQ(wrongCase, 2);
    // Record 81, length 2 with the low byte first, then the text. The size 5 is needed since the
    // zero byte would end a plain C string.
    EXPECT_EQ(out, std::string("\x81\x02\x00hi", 5));
}

}  // namespace
