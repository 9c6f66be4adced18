// Runs a sound file through a voice offline, as the program does when it applies a voice to a file:
//   quelor_applyvoice VOICE IN.wav OUT.wav
// VOICE is a .quelor file or the name of a stock or user voice. The output is 32-bit float WAV at
// the input's rate and channel count; the chain ends in the output guard and the pump's peak
// limiter, like every file the engine writes.
// Exit status: 0 done, 1 processing failed, 2 usage, 3 no such voice, 4 unreadable input,
// 5 unusable output.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <llib/core/lprocess.h>
#include <llib/effects/lsoundpump.h>
#include <llib/sound/lwavefile.h>

#include "outputguard.h"
#include "quelordata.h"
#include "voice.h"

namespace {

bool EndsWith(const std::string& s, const char* tail)
{
    const std::string t = tail;
    if (s.size() < t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
    return true;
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
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s VOICE IN.wav OUT.wav\n", argv[0]);
        return 2;
    }
    const std::string voiceArg = argv[1], in = argv[2], out = argv[3];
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
    const int rate = input.Get()->GetSampleRate();
    const unsigned char channels = input.Get()->GetChannels();
    LSoundSource chain = voice.chain.OpenSource(input);
    LSoundSource guarded = VSRCOutputGuard::OpenSource(chain);
    LSoundSink sink = LWaveFile::OpenSinkFloat(out.c_str(), rate, channels, 0);
    if (sink.IsError()) {
        std::fprintf(stderr, "%s: cannot be written\n", out.c_str());
        return 5;
    }
    LPRSourceToSink job("Apply Voice", guarded, sink, false);
    LProcessInterfaceVoid pi;
    if (Process(pi, job) != 0) {
        std::fprintf(stderr, "%s: processing failed\n", out.c_str());
        return 1;
    }
    return 0;
}
