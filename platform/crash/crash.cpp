#include <platform/crash.h>

#include <platform/spawn.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace pcrash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kAltStackSize = 65536;

char gProgram[264];
char gFolder[200];
char gWord[32];
char gHeader[1024];
int gPipeWrite = -1;
pid_t gWatcher = -1;
bool gInstalled = false;
std::atomic<int> gCrashing{0};
struct sigaction gOld[4];
alignas(16) char gAltStack[kAltStackSize];

// --- async-signal-safe text helpers (no locale, no allocation)

size_t Length(const char* s)
{
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Appends s to the buffer of the given size, keeping it terminated.
void Append(char* buffer, size_t size, const char* s)
{
    size_t at = Length(buffer);
    while (*s && at + 1 < size) buffer[at++] = *s++;
    buffer[at] = 0;
}

// The decimal digits of v, at least `width` of them (zero padded).
void AppendNumber(char* buffer, size_t size, uint64_t v, int width)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    while (n < width && n < 23) digits[n++] = '0';
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = 0;
    Append(buffer, size, text);
}

void AppendHex(char* buffer, size_t size, uint64_t v)
{
    char text[19] = "0x";
    for (int i = 0; i < 16; ++i) text[2 + i] = "0123456789abcdef"[(v >> (60 - 4 * i)) & 15];
    text[18] = 0;
    Append(buffer, size, text);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yy + (m <= 2));
}

void AppendDate(char* buffer, size_t size, int64_t t, const char* dateTimeSep, const char* timeSep)
{
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t rest = t - days * 86400;
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    AppendNumber(buffer, size, uint64_t(y < 0 ? 0 : y), 4);
    Append(buffer, size, "-");
    AppendNumber(buffer, size, m, 2);
    Append(buffer, size, "-");
    AppendNumber(buffer, size, d, 2);
    Append(buffer, size, dateTimeSep);
    AppendNumber(buffer, size, uint64_t(rest / 3600), 2);
    Append(buffer, size, timeSep);
    AppendNumber(buffer, size, uint64_t(rest / 60 % 60), 2);
    Append(buffer, size, timeSep);
    AppendNumber(buffer, size, uint64_t(rest % 60), 2);
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    }
    return "SIGNAL";
}

void WriteAll(int fd, const char* text)
{
    size_t n = Length(text);
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

void WriteReport(int sig, const siginfo_t* info)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    char path[320] = {};
    Append(path, sizeof path, gFolder);
    Append(path, sizeof path, "/");
    char name[64];
    FormatReportName(name, gWord, now.tv_sec);
    Append(path, sizeof path, name);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char text[1536] = {};
    Append(text, sizeof text, gHeader);
    Append(text, sizeof text, "Date/Time: ");
    AppendDate(text, sizeof text, now.tv_sec, " ", ":");
    Append(text, sizeof text, " UTC\nCrashed PID: ");
    AppendNumber(text, sizeof text, uint64_t(getpid()), 1);
    Append(text, sizeof text, "\nException Type: ");
    Append(text, sizeof text, SignalName(sig));
    Append(text, sizeof text, " (signal ");
    AppendNumber(text, sizeof text, uint64_t(sig), 1);
    Append(text, sizeof text, ", code ");
    AppendNumber(text, sizeof text, uint64_t(info ? (info->si_code < 0 ? 0 : info->si_code) : 0), 1);
    Append(text, sizeof text, ")\nFault Address: ");
    AppendHex(text, sizeof text, info ? uint64_t(uintptr_t(info->si_addr)) : 0);
    Append(text, sizeof text, "\n");
    WriteAll(fd, text);
    fsync(fd);
    close(fd);
}

void Handler(int sig, siginfo_t* info, void*)
{
    // One crash per process; a fault inside the handler goes straight to the default action.
    if (gCrashing.exchange(1) == 0) {
        int saved = errno;
        WriteReport(sig, info);
        if (gPipeWrite >= 0) {
            char byte = char(sig);
            while (write(gPipeWrite, &byte, 1) < 0 && errno == EINTR) {
            }
        }
        errno = saved;
    }
    // Let the signal end the process as it would have: a fault comes back when the instruction
    // runs again; a raised signal is delivered once the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

[[noreturn]] void Watch(int readEnd)
{
    char byte = 0;
    for (;;) {
        ssize_t n = read(readEnd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n == 1) break;
        _exit(0);  // the program ended without a crash
    }
    close(readEnd);
    // The relaunch is started like every other program, so it gets a clean signal state rather
    // than whatever the crashed program blocked or ignored when the watcher was forked. Nothing
    // else of the watcher's runs after this, and the relaunched copy goes on without it.
    const platform::spawn::Child child = platform::spawn::Spawn({gProgram, "-crashhandler"});
    _exit(child ? 0 : 127);
}

}  // namespace

void FormatReportName(char* out, const char* word, int64_t utcSeconds)
{
    out[0] = 0;
    Append(out, 32, word ? word : "");
    Append(out, 64, "-");
    AppendDate(out, 64, utcSeconds, "-", "");
    Append(out, 64, ".ips");
}

bool Install(const Setup& setup)
{
    if (gInstalled || !setup.program || !setup.reportFolder) return false;
    if (strlen(setup.program) >= sizeof gProgram || setup.program[0] != '/') return false;  // never cut
    if (strlen(setup.reportFolder) >= sizeof gFolder) return false;
    const char* word = setup.productWord ? setup.productWord : "";
    if (strlen(word) >= sizeof gWord) return false;
    const char* header = setup.header ? setup.header : "";
    if (strlen(header) >= sizeof gHeader) return false;
    memcpy(gProgram, setup.program, strlen(setup.program) + 1);
    memcpy(gFolder, setup.reportFolder, strlen(setup.reportFolder) + 1);
    memcpy(gWord, word, strlen(word) + 1);
    memcpy(gHeader, header, strlen(header) + 1);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[1]);
        // The watcher outlives nothing of the program's but holds, from the fork, every descriptor
        // the program had open: a lock or a socket would stay taken after the program has ended.
        if (fds[0] > 3) close_range(3, static_cast<unsigned>(fds[0]) - 1, 0);
        close_range(static_cast<unsigned>(fds[0]) + 1, ~0u, 0);
        Watch(fds[0]);
    }
    close(fds[0]);
    gPipeWrite = fds[1];
    gWatcher = pid;

    stack_t stack {};
    stack.ss_sp = gAltStack;
    stack.ss_size = kAltStackSize;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = Handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &gOld[i]);
    gCrashing = 0;
    gInstalled = true;
    return true;
}

void Uninstall()
{
    if (!gInstalled) return;
    for (size_t i = 0; i < 4; ++i) sigaction(kSignals[i], &gOld[i], nullptr);
    close(gPipeWrite);
    gPipeWrite = -1;
    while (waitpid(gWatcher, nullptr, 0) < 0 && errno == EINTR) {
    }
    gWatcher = -1;
    gInstalled = false;
}

bool IsInstalled() { return gInstalled; }

}  // namespace pcrash
