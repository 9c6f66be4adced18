// Runs a sound file through a voice offline, as the program does when it applies a voice to a file:
//   quelor_applyvoice VOICE IN.wav OUT.wav
// VOICE is a .quelor file or the name of a stock or user voice. The output is 32-bit float WAV at
// the input's rate and channel count; the chain ends in the output guard and the pump's peak
// limiter, like every file the engine writes.
// Exit status: 0 done, 1 processing or writing failed, 2 usage, 3 no such voice, 4 unreadable input,
// 5 unusable output.
//
// The output is written to a temporary file beside it and renamed over the old one only when it is
// complete, so a failure (a full disk) leaves the previous output as it was. An input whose header
// states more audio than the file holds is read as far as it goes, with a warning; an input without
// a single frame is refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <llib/core/lprocess.h>
#include <llib/core/lversion.h>
#include <llib/effects/lsoundpump.h>
#include <llib/sound/lwavefile.h>

#include <platform/options.h>

#include "engine/outputguard.h"
#include "files/processfile.h"
#include "voices/quelordata.h"
#include "voices/voice.h"

namespace {

bool EndsWith(const std::string& s, const char* tail)
{
    const std::string t = tail;
    if (s.size() < t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
    return true;
}

// "permission denied" for EACCES: the system's text for errno, lower case.
std::string Reason(int error)
{
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// False, with the reason said, when the file cannot be opened for reading.
bool CanRead(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), Reason(errno).c_str());
        return false;
    }
    close(fd);
    return true;
}

// Flushes a finished file to the disk; false when that fails.
bool SyncFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool IsFile(const std::string& path) { struct stat st; return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode); }

// The stock voices next to the program in the build tree (programs/tools/ -> data/install/).
std::string StockFolder()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string dir(self, static_cast<size_t>(n));
    for (int up = 0; up < 3 && !dir.empty(); ++up) dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    return dir + "/data/install";
}

// A bare name is looked up among the stock voices and the user's voices.
std::string FindVoice(const std::string& arg)
{
    if (arg.find('/') != std::string::npos || EndsWith(arg, ".quelor")) return arg;
    char user[kLFilePathSize];
    VQuelorData::GetUserVoicesFolder(user);
    for (const std::string& folder : {StockFolder(), std::string(user)}) {
        const std::string path = folder + "/" + arg + ".quelor";
        if (IsFile(path)) return path;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv)
{
    platform::options::Program options(
        "quelor_applyvoice", "VOICE IN.wav OUT.wav",
        "Writes IN.wav through a voice into OUT.wav. VOICE is a .quelor file or the name of a\n"
        "stock voice or one of your own (\"Robot\"). OUT.wav is written under a temporary\n"
        "name and renamed only when complete.",
        kQuelorVersion);
    std::vector<std::string> args;
    if (const int status = platform::options::ReadExactly(options, argc, argv, 3, args); status >= 0) return status;
    const std::string voiceArg = args[0], in = args[1], out = args[2];
    const std::string voicePath = FindVoice(voiceArg);
    if (voicePath.empty()) {
        std::fprintf(stderr, "no voice file %s: give the path of a .quelor file\n", voiceArg.c_str());
        return 3;
    }
    struct stat vs;
    if (stat(voicePath.c_str(), &vs) != 0) {
        std::fprintf(stderr, "%s: no such voice file\n", voicePath.c_str());
        return 3;
    }
    if (!S_ISDIR(vs.st_mode) && !CanRead(voicePath)) return 3;
    VVoice voice("");
    if (S_ISDIR(vs.st_mode) || !voice.LoadFromSDF(voicePath.c_str())) {
        std::fprintf(stderr, "%s: not a voice file\n", voicePath.c_str());
        return 3;
    }
    struct stat is;
    if (stat(in.c_str(), &is) != 0) {
        std::fprintf(stderr, "%s: no such file\n", in.c_str());
        return 4;
    }
    if (S_ISDIR(is.st_mode)) {
        std::fprintf(stderr, "%s: is a folder, not a sound file\n", in.c_str());
        return 4;
    }
    if (!CanRead(in)) return 4;
    if (!EndsWith(out, ".wav")) {
        std::fprintf(stderr, "%s: only WAV output is written; give a name ending in .wav\n", out.c_str());
        return 5;
    }
    struct stat os;
    if (stat(out.c_str(), &os) == 0 && os.st_dev == is.st_dev && os.st_ino == is.st_ino) {
        std::fprintf(stderr, "%s: the output is the input file; writing it would destroy the input\n", out.c_str());
        return 5;
    }
    LSoundSource input = LWaveFile::OpenSource(in.c_str());
    if (!input.IsOK()) {
        std::fprintf(stderr, "%s: not a WAV file this program can read\n", in.c_str());
        return 4;
    }
    // The file is complete as it is: one whose header never got its sizes (written to a pipe) is
    // read to its last frame, not held back from its end as a file still growing.
    input->ControlMessage(kSoundControlFindRealEnd, nullptr);
    const int rate = input.Get()->GetSampleRate();
    const unsigned char channels = input.Get()->GetChannels();
    const long long frames = input.Get()->GetEndSample();
    if (frames <= 0) {
        std::fprintf(stderr, "%s: holds no audio\n", in.c_str());
        return 4;
    }
    if (const auto* pcm = dynamic_cast<const LSRCPCMFileBase*>(input.Get())) {
        const long long stated = pcm->GetStatedEndSample();
        if (stated > frames)
            std::fprintf(stderr, "warning: %s: the header says %.3f s but the file holds %.3f s; using what is there\n",
                         in.c_str(), double(stated) / rate, double(frames) / rate);
    }
    LSoundSource chain = voice.chain.OpenSource(input);
    LSoundSource guarded = VSRCOutputGuard::OpenSource(chain);
    // A file grown past the size limit gets an error from write(), not a signal that ends us
    // before the temporary file is removed.
    ::signal(SIGXFSZ, SIG_IGN);
    const std::string temporary = VMakeTemporaryBeside(out);
    if (temporary.empty()) {
        std::fprintf(stderr, "%s: cannot be written: %s\n", out.c_str(), Reason(errno).c_str());
        return 5;
    }
    LSoundSink sink = LWaveFile::OpenSinkFloat(temporary.c_str(), rate, channels, 0);
    if (sink.IsError()) {
        unlink(temporary.c_str());
        std::fprintf(stderr, "%s: cannot be written\n", out.c_str());
        return 5;
    }
    const long long expected = guarded->GetEndSample() - guarded->GetPositionSample();
    LPRSourceToSink job("Apply Voice", guarded, sink, false);
    LProcessInterfaceVoid pi;
    const bool processed = Process(pi, job) == 0;
    const bool written = !sink.IsError();
    const long long framesWritten = sink.Get()->GetFramesWritten();
    sink = LSoundSink();  // finishes the header and closes the file
    // The file is kept only when it reads back whole.
    // Fewer frames than the input holds is a failure, not a shorter file reported as done.
    const bool whole = framesWritten >= expected;
    if (processed && written && !whole)
        std::fprintf(stderr, "%s: only %.3f s of %.3f s were processed\n", in.c_str(), double(framesWritten) / rate,
                     double(expected) / rate);
    bool complete = processed && written && whole && SyncFile(temporary);
    if (complete) {
        LSoundSource check = LWaveFile::OpenSource(temporary.c_str());
        complete = check.IsOK() && check->GetEndSample() == framesWritten;
    }
    if (!complete) {
        unlink(temporary.c_str());
        if (!written)
            std::fprintf(stderr, "%s: cannot be written (disk full or file too large); the previous file is left as it was\n",
                         out.c_str());
        else
            std::fprintf(stderr, "%s: processing failed; the previous file is left as it was\n", out.c_str());
        return 1;
    }
    if (rename(temporary.c_str(), out.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        std::fprintf(stderr, "%s: cannot be written: %s\n", out.c_str(), Reason(error).c_str());
        return 5;
    }
    return 0;
}
