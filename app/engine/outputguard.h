// The last stage of every chain the engine builds, before the peak limiter that keeps what leaves
// for the virtual device or a file within full scale: a NaN or infinity that an effect let through
// (a filter that blew up) becomes silence instead of reaching the limiter (whose block gain it
// would poison), a recording application or a file. Finite samples pass untouched, so the level
// the engine reports is the chain's own, over full scale when the voice is too loud.
#pragma once

#include <llib/sound/lsoundprocessbase.h>

#include <atomic>

class VSRCOutputGuard : public LSoundProcessBase {
public:
    // `peak`, when given, receives the largest magnitude passed (raised, never lowered: its reader
    // lowers it). Its reader is the live pump, on its own thread.
    explicit VSRCOutputGuard(const LSoundSource& input, std::atomic<float>* peak = nullptr);
    // Reads the input; non-finite samples become 0.
    void Read(float* buffer, long long frames) override;

    // The input wrapped in the guard (the input itself when it is unusable). The guard promises
    // no maximum amplitude: whatever an effect chain does to its input's level, the limiter after
    // it looks at every block.
    static LSoundSource OpenSource(LSoundSource& input, std::atomic<float>* peak = nullptr);

private:
    std::atomic<float>* pPeak;
};
