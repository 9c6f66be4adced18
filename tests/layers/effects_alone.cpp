// A program built against the effects layer alone (and what it links by itself): it runs a chain of
// every stock effect type over a second of silence, then checks that none of the desktop libraries
// (GTK, GLib, libpulse, FFmpeg, espeak-ng) was loaded with it. Exit 0 when both hold.
#include <llib/effects/lsoundprocess.h>
#include <llib/sound/lsilencesource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

int main()
{
    LSoundProcessMulti chain;
    int made = 0;
    // Every type code below 0x4000 that has a class of its own or the placeholder.
    for (int code = 1; code < 0x4000; ++code) {
        LSoundProcessType type = static_cast<LSoundProcessType>(code);
        if (LSoundProcess* effect = LSoundProcessMulti::CreateSoundProcessByType(type)) {
            if (effect->IsValid()) {
                chain.Append(effect);
                ++made;
            } else {
                delete effect;
            }
        }
    }
    if (made == 0) {
        std::fprintf(stderr, "no effect could be made\n");
        return 1;
    }
    LSoundSource input(new LSilenceSourceBase(44100, 2, 44100));
    LSoundSource out = chain.OpenSource(input);
    std::vector<float> block(441 * 2);
    for (int i = 0; i < 100; ++i) out->Read(block.data(), 441);
    for (float v : block)
        if (!std::isfinite(v)) {
            std::fprintf(stderr, "the chain gave a value that is not finite\n");
            return 1;
        }

    const char* const forbidden[] = {"libgtk", "libgdk", "libglib", "libgio", "libgobject", "libpulse",
                                     "libavcodec", "libavformat", "libavutil", "libswresample",
                                     "libespeak", "libX11"};
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int bad = 0;
    while (std::getline(maps, line))
        for (const char* name : forbidden)
            if (line.find(std::string("/") + name) != std::string::npos) {
                std::fprintf(stderr, "loaded with the effects layer: %s\n", line.c_str());
                ++bad;
            }
    std::printf("%d effects ran; %s\n", made, bad ? "desktop libraries were loaded" : "no desktop library loaded");
    return bad ? 1 : 0;
}
