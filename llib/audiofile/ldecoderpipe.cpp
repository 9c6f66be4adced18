// Decoder programs over pipes (see the header).
#include <llib/audiofile/ldecoderpipe.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include <llib/system/lcomponent.h>
#include <llib/system/lrunprogram.h>

namespace {

// AMR-NB storage-format frame sizes without the header byte, by frame type (0 for types 9-15).
const int kAMRFrameSizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
constexpr size_t kAMRFrameBytes = 320;  // 160 samples of 16-bit mono

// Holds SIGPIPE back on this thread while it lives and takes off one it raised, so a write to a
// program that has gone fails with EPIPE instead of ending this program.
class SigPipeGuard {
public:
    SigPipeGuard()
    {
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    ~SigPipeGuard()
    {
        if (!wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{0, 0};
                sigtimedwait(&set, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

private:
    sigset_t set, old;
    bool wasPending = false;
};

// The program of a component, or the path given for it (tests put a fake program there).
std::string ProgramOf(const char* component, const char* programPath)
{
    if (programPath && *programPath) return programPath;
    LFilePath path = {};
    if (!LComponentGetPath(component, path)) return std::string();
    return path;
}

}  // namespace

LVidSoundDecoderPipe::~LVidSoundDecoderPipe() { ClosePipes(); }

bool LVidSoundDecoderPipe::Start(const std::vector<std::string>& arguments)
{
    ClosePipes();
    int pid = -1, out = -1, in = -1;
    if (arguments.empty() || arguments[0].empty() || !OpenPipe(pid, out, in, arguments)) return false;
    nPid = pid;
    nRead = out;
    nWrite = in;
    return true;
}

void LVidSoundDecoderPipe::ClosePipes()
{
    if (nRead >= 0) close(nRead);
    if (nWrite >= 0) close(nWrite);
    nRead = nWrite = -1;
    // A child that has exited is collected; one still running is left to end on its closed input.
    if (nPid > 0) waitpid(nPid, nullptr, WNOHANG);
    nPid = -1;
}

bool LVidSoundDecoderPipe::WriteAll(const void* data, size_t n)
{
    if (nWrite < 0) return false;
    SigPipeGuard guard;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        ssize_t w = write(nWrite, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ClosePipes();
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool LVidSoundDecoderPipe::ReadExactly(void* buffer, size_t n, size_t* got)
{
    size_t done = 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (done < n) {
        if (nRead < 0) break;
        ssize_t r = read(nRead, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ClosePipes();
            break;
        }
        done += static_cast<size_t>(r);
    }
    if (got) *got = done;
    return done == n;
}

void LVidSoundDecoderPipe::WriteSoundPacket(const unsigned char* data, unsigned long bytes)
{
    if (bytes == 0) return;
    unsigned char count[4] = {static_cast<unsigned char>(bytes >> 24), static_cast<unsigned char>(bytes >> 16),
                              static_cast<unsigned char>(bytes >> 8), static_cast<unsigned char>(bytes)};
    if (WriteAll(count, 4)) WriteAll(data, bytes);
}

bool LVidSoundDecoderPipe::SkipExactly(size_t n)
{
    unsigned char scrap[4096];
    while (n > 0) {
        size_t piece = n < sizeof scrap ? n : sizeof scrap;
        if (!ReadExactly(scrap, piece)) return false;
        n -= piece;
    }
    return true;
}

long LVidSoundDecoderPipe::ReadSample(float* buffer, size_t capacity)
{
    unsigned char count[4];
    if (!ReadExactly(count, 4)) return 0;
    unsigned long n = (static_cast<unsigned long>(count[0]) << 24) | (static_cast<unsigned long>(count[1]) << 16) |
                      (static_cast<unsigned long>(count[2]) << 8) | count[3];
    if (n == 0) return 0;
    // The count comes from another program: the block is cut to the buffer, and the rest is read
    // past so the framing of the next block holds.
    size_t kept = n < capacity ? n : capacity;
    if (!ReadExactly(buffer, kept)) return 0;
    if (!SkipExactly(n - kept)) return 0;
    return static_cast<long>(kept);
}

// ---- AMR

LAMRDecoder::LAMRDecoder(bool& failed, const char* programPath) : LVidSoundDecoderPipe(8000, 1)
{
    sProgram = ProgramOf("amrdec2", programPath);
    failed = !Restart();
}

bool LAMRDecoder::Restart()
{
    ClosePipes();
    bHeaderWritten = false;
    if (sProgram.empty()) return false;
    return Start({sProgram, "-x", "-", "-"});
}

int LAMRDecoder::CountFrames(const unsigned char* data, unsigned long bytes)
{
    int frames = 0;
    unsigned long at = 0;
    while (at < bytes) {
        int type = (data[at] >> 3) & 0x0F;
        at += 1 + static_cast<unsigned long>(kAMRFrameSizes[type]);
        ++frames;
    }
    return frames;
}

void LAMRDecoder::WriteSoundPacket(const unsigned char* data, unsigned long bytes)
{
    nFramesInPacket = CountFrames(data, bytes);
    if (!bHeaderWritten) {
        static const char kHeader[6] = {'#', '!', 'A', 'M', 'R', '\n'};
        if (!WriteAll(kHeader, sizeof kHeader)) return;
        bHeaderWritten = true;
    }
    if (bytes > 0) WriteAll(data, bytes);
}

long LAMRDecoder::ReadSample(float* buffer, size_t capacity)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
    long total = 0;
    for (int i = 0; i < nFramesInPacket; ++i) {
        // Frames past the buffer's end are read and dropped.
        bool fits = static_cast<size_t>(total) + kAMRFrameBytes <= capacity;
        if (!(fits ? ReadExactly(out + total, kAMRFrameBytes) : SkipExactly(kAMRFrameBytes))) break;
        if (fits) total += static_cast<long>(kAMRFrameBytes);
    }
    nFramesInPacket = 0;
    return total;
}

// ---- AAC

LAACDecoder::LAACDecoder(int objectType, int rate, bool& failed, const char* programPath)
    : LVidSoundDecoderPipe(rate, 2), nObjectType(objectType)
{
    sProgram = ProgramOf("aacdec3", programPath);
    failed = !Restart();
}

bool LAACDecoder::Restart()
{
    if (sProgram.empty()) return false;
    if (!Start({sProgram, "-s", std::to_string(nSampleRate), "-l", std::to_string(nObjectType), "-d", "-w", "-"}))
        return false;
    // A program that answers before it was given anything has refused its options.
    pollfd p{nRead, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
        ClosePipes();
        return false;
    }
    return true;
}

// ---- AC-3

LAC3Decoder::LAC3Decoder(int rate, bool& failed, const char* programPath) : LVidSoundDecoderPipe(rate, 2)
{
    sProgram = ProgramOf("a52dec3", programPath);
    failed = !Restart();
}

bool LAC3Decoder::Restart()
{
    if (sProgram.empty()) return false;
    return Start({sProgram, "-o", "raw"});
}
