/*
 * Runs a command line on a helper thread with a time limit, and supports jobs that run in a child
 * process of their own. LProcessAsExeRun finds a job by name in the registry and gives it an
 * interface over stdin and stdout. Progress, status, errors and the result go out as byte records
 * that start with a code, while input that is readable or closed counts as a stop request. Waits
 * are cut into short passes so that stop and keep-alive are handled meanwhile.
 */
#include <llib/system/lprocessrun.h>

#include <llib/system/lrunprogram.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// Command runner

namespace {

// Shared by the caller and the runner thread; the last of the two to let go frees it.
struct ProcessRunData {
    std::string command;
    LSignalObject done;
    int result = 1;
    int exitCode = -1;
};

void RunCommand(const std::shared_ptr<ProcessRunData>& data)
{
    // Result 0 means that the program was started and waited for, 2 that it could not be started.
    data->result = 0;
    data->exitCode = -1;
    std::vector<std::string> arguments;
    pid_t pid = -1;
    int in[2];
    // Close-on-exec keeps the write end out of started programs; an inherited copy would stop
    // standard input from ever ending.
    if (LCommandLineToArguments(data->command.c_str(), arguments) && ::pipe2(in, O_CLOEXEC) == 0) {
        pid = LSpawnProgram(arguments, in[0], -1);
        // Its standard input ends at once, as for a pipe nobody writes to.
        ::close(in[0]);
        ::close(in[1]);
    }
    if (pid < 0)
        data->result = 2;
    else
        data->exitCode = LWaitProgram(pid);
    // Set last, because the waiting caller reads result and exitCode as soon as this fires.
    data->done.Set();
}

}  // namespace

int ProcessRunCommandLineProcessWithExitCode(LProcessInterface& work, char const* command, unsigned int timeoutMs,
                                             int& exitCode)
{
    // Stays -1 unless the command finishes in time. A stop returns 1 and a timeout 2, but neither
    // ends the command: the detached thread goes on waiting for it with its own share of data.
    exitCode = -1;
    auto data = std::make_shared<ProcessRunData>();
    data->command = command ? command : "";
    data->done.Reset();
    try {
        std::thread([data] { RunCommand(data); }).detach();
    } catch (...) {
        return 2;
    }
    // With a zero timeout, 0 says only that the thread was started, not that the command could
    // run.
    if (timeoutMs == 0)
        return 0;
    int wait = work.ProcessWaitSignal(data->done.Ref(), timeoutMs);
    if (wait == LProcessWaitStop)
        return 1;
    if (wait != LProcessWaitSignaled)
        return 2;
    exitCode = data->exitCode;
    return data->result;
}

// ---------------------------------------------------------------------------------------------------
// Job registry

LProcessAsExeBase::LProcessAsExeBase(char const* jobName) : name(strdup(jobName ? jobName : "")) {}

LProcessAsExeBase::~LProcessAsExeBase() { std::free(name); }

// The registry owns its jobs, so each must come from new and be added only once.
LProcessAsExeBase::Registry::~Registry()
{
    while (head) {
        LProcessAsExeBase* job = head;
        head = job->next;
        delete job;
    }
}

void LProcessAsExeBase::Registry::Add(LProcessAsExeBase* job)
{
    if (!job)
        return;
    // Added at the front, so of two jobs with the same name the later one is found first.
    job->next = head;
    head = job;
}

LProcessAsExeBase::Registry& LProcessAsExeBase::GetInstance()
{
    // Created on first use, so jobs can register from static initialisers in any order.
    static Registry Instance;
    return Instance;
}

int LProcessAsExeRun(char const* name)
{
    if (!name)
        return 2;
    char threadName[16];
    // Linux limits a thread name to 15 characters and the terminator; the lookup below still
    // compares the full name.
    std::snprintf(threadName, sizeof threadName, "%s", name);
    pthread_setname_np(pthread_self(), threadName);
    for (int sig : {SIGQUIT, SIGILL, SIGFPE, SIGSEGV, SIGBUS})
        ::signal(sig, SIG_DFL);
    for (LProcessAsExeBase* job = LProcessAsExeBase::GetInstance().head; job; job = job->next) {
        if (std::strcmp(job->name, name) != 0)
            continue;
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        LProcessAsExeInterface work(stdout, stdin);
        return job->Process(work);
    }
    return 2;
}

// ---------------------------------------------------------------------------------------------------
// Child-process interface

uint32_t LProcessAsExeInterface::Now()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Cut to 32 bits, the value wraps about every 49.7 days, so times are compared by their
    // difference.
    return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u);
}

void LProcessAsExeInterface::Write(const void* bytes, size_t n)
{
    if (!output || n == 0)
        return;
    std::fwrite(bytes, 1, n, output);
    std::fflush(output);
}

void LProcessAsExeInterface::WriteText(unsigned char code, char const* text)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n > 65535)
        n = 65535;
    // The code, the length as two bytes with the low one first, then the text without its
    // terminator. A text of 300 bytes has the length bytes 0x2C and 0x01.
    std::vector<unsigned char> record(3 + n);
    record[0] = code;
    record[1] = static_cast<unsigned char>(n & 0xFF);
    record[2] = static_cast<unsigned char>(n >> 8);
    if (n)
        std::memcpy(record.data() + 3, text, n);
    Write(record.data(), record.size());
}

bool LProcessAsExeInterface::IsToStop()
{
    uint32_t now = Now();
    if (now - lastKeepAlive >= 1000) {
        unsigned char code = 0x13;
        Write(&code, 1);
        lastKeepAlive = now;
    }
    if (!input)
        return true;
    pollfd record{fileno(input), POLLIN, 0};
    int n;
    do {
        n = ::poll(&record, 1, 0);
    } while (n < 0 && errno == EINTR);
    // A closed or broken input stops the job just as a byte does. The byte is not read here, so
    // the answer stays true; data meant for ReadData must be taken before this is called.
    return n > 0 && (record.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

template <class Ready>
int LProcessAsExeInterface::Passes(unsigned int ms, bool timeIsNormalEnd, Ready ready)
{
    // Waits in passes of at most 300 ms with a stop test before each: 700 ms becomes 300, 300 and
    // 100. Zero still makes one pass, and for LWaitForever left is never reduced.
    unsigned int left = ms;
    for (;;) {
        if (IsToStop())
            return LProcessWaitStop;
        unsigned int pass = left < 300 ? left : 300;
        if (ready(pass))
            return LProcessWaitSignaled;
        if (ms != LWaitForever) {
            if (left <= 300)
                return timeIsNormalEnd ? LProcessWaitSignaled : LProcessWaitTimeout;
            left -= 300;
        }
    }
}

int LProcessAsExeInterface::ProcessWait(unsigned int ms)
{
    return Passes(ms, true, [](unsigned int pass) {
        ::usleep(pass * 1000u);
        return false;
    });
}

int LProcessAsExeInterface::ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms)
{
    return Passes(ms, false, [&signal](unsigned int pass) { return signal.WaitSignal(pass); });
}

int LProcessAsExeInterface::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms)
{
    // Nothing can fire in an empty group, so it times out at once, even for LWaitForever.
    if (group.GetCount() == 0)
        return LProcessWaitTimeout;
    return Passes(ms, false, [&group](unsigned int pass) { return group.Select(pass); });
}

void LProcessAsExeInterface::SetError(char const* text) { WriteText(0x80, text); }

void LProcessAsExeInterface::SetStatus(char const* text, int line)
{
    if (line >= 0 && line <= 2)
        WriteText(static_cast<unsigned char>(0x81 + line), text);
}

void LProcessAsExeInterface::SetProgress(double fraction)
{
    // Records are at least 250 ms apart, except that the first one and values of 1.0 or more go
    // out regardless, so the end is not lost.
    uint32_t now = Now();
    // Wrapping difference: the next time has not come while now is still before it.
    if (fraction < 1.0 && bProgressSent && static_cast<int32_t>(now - nextProgress) < 0)
        return;
    unsigned char record[9];
    record[0] = 0x10;
    uint64_t bits;
    std::memcpy(&bits, &fraction, 8);
    // Low byte first whatever the machine's own order: 1.0 gives six zero bytes, then 0xF0 and
    // 0x3F.
    for (int i = 0; i < 8; ++i)
        record[1 + i] = static_cast<unsigned char>(bits >> (8 * i));
    Write(record, sizeof record);
    nextProgress = now + 250;
    bProgressSent = true;
}

void LProcessAsExeInterface::SetProgressIndeterminateOn()
{
    unsigned char code = 0x11;
    Write(&code, 1);
}

void LProcessAsExeInterface::SetProgressIndeterminateOff()
{
    unsigned char code = 0x12;
    Write(&code, 1);
}

bool LProcessAsExeInterface::ReadData(void* data, unsigned long n)
{
    if (n == 0)
        return true;
    if (!input)
        return false;
    // Straight from the descriptor: a stdio buffer would swallow the bytes that follow, and the stop
    // test, which polls the descriptor, would no longer see them.
    int fd = fileno(input);
    unsigned long done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, static_cast<char*>(data) + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<unsigned long>(got);
    }
    return true;
}

void LProcessAsExeInterface::SetResultCode(LProcessResult result, void* data, unsigned long n)
{
    std::vector<unsigned char> record;
    if (result == LProcessResultStopped) {
        record.push_back(0x02);
    } else {
        record.push_back(result == LProcessResultDone ? 0x01 : 0x00);
        // No length is written with the data, so the reader has to know the size or read to the
        // end.
        if (data && n)
            record.insert(record.end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + n);
    }
    Write(record.data(), record.size());
}
