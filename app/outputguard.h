// The last stage of every chain the engine builds: what leaves it for the virtual device or a file
// stays within full scale, and a NaN or infinity that an effect let through (a filter that blew
// up) becomes silence instead of reaching a recording application or a file.
#pragma once

#include <llib/sound/lsoundprocessbase.h>

class VSRCOutputGuard : public LSoundProcessBase {
public:
    explicit VSRCOutputGuard(const LSoundSource& input);
    // Reads the input and limits every sample to [-1, 1]; non-finite samples become 0.
    void Read(float* buffer, long long frames) override;

    // The input wrapped in the guard (the input itself when it is unusable).
    static LSoundSource OpenSource(LSoundSource& input);
};
