// Runs a sound file through a voice offline, as the program does when it applies a voice to a file:
//   quelor_applyvoice VOICE.quelor IN.wav OUT.wav
// The output is 32-bit float WAV at the input's rate and channel count.
#include <cstdio>

#include <llib/core/lprocess.h>
#include <llib/effects/lsoundpump.h>
#include <llib/sound/lwavefile.h>

#include "voice.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s VOICE IN.wav OUT.wav\n", argv[0]);
        return 2;
    }
    VVoice voice("");
    if (!voice.LoadFromSDF(argv[1])) {
        std::fprintf(stderr, "%s: not a voice file\n", argv[1]);
        return 1;
    }
    LSoundSource input = LWaveFile::OpenSource(argv[2]);
    if (!input.IsOK()) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[2]);
        return 1;
    }
    const int rate = input.Get()->GetSampleRate();
    const unsigned char channels = input.Get()->GetChannels();
    LSoundSource chain = voice.chain.OpenSource(input);
    LSoundSink sink = LWaveFile::OpenSinkFloat(argv[3], rate, channels, 0);
    LPRSourceToSink job("Apply Voice", chain, sink, false);
    LProcessInterfaceVoid pi;
    if (Process(pi, job) != 0) {
        std::fprintf(stderr, "%s: processing failed\n", argv[3]);
        return 1;
    }
    return 0;
}
