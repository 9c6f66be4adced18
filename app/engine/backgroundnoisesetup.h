// The background sound under the voice: the whole background file looped endlessly. It reports
// no length and no position of its own, so a mix with it keeps the voice's length.
#pragma once

#include <llib/sound/lsoundstream.h>

class LBackgroundNoiseSource : public LSoundSourceBase {
public:
    // Loops [0, end) of the input for ever.
    static LSoundSource OpenSource(LSoundSource& input);
    // The background sound file: ".wav" through the WAV reader, ".mp3" through the sound file
    // dispatcher (any letter case); `used` is false for any other file, which is left out.
    static LSoundSource OpenFile(const char* path, bool& used);

    explicit LBackgroundNoiseSource(const LSoundSource& loop);
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return 0; }
    long long GetEndSample() const override { return 0; }

private:
    LSoundSource m_input;
};
