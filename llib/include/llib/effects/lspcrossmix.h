// Cross-mix: the stream's first frames fade in over a second source, and its last frames fade out
// into the end of that second source. Put over a stream by the file pumps; not a chain effect.
#pragma once

#include <llib/effects/lsoundprocess.h>

#include <memory>

class LSPCrossMix : public LSoundProcess {
public:
    long long nLength = 0;  // cross-fade length in frames
    LSoundSource second;

    LSPCrossMix() = default;
    LSPCrossMix(const LSoundSource& secondSource, long long length) : nLength(length), second(secondSource) {}
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
};

class LSRCCrossMix : public LSoundProcessBase {
public:
    // State 9 when the ramps cannot be allocated. A negative length counts as 0.
    LSRCCrossMix(const LSoundSource& second, LSoundSource& input, long long length);
    // One pass over the stream from its start; past the stream's end the rest is silence.
    void Read(float* buffer, long long frames) override;

    LSoundSource m_second;
    long long nLength;
    std::unique_ptr<float[]> m_rising, m_falling;
    long long nProduced = 0;
};
