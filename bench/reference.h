// Comparing a benchmark's output with a reference written before a change, bit for bit, so that a
// faster form can show it gives the same samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace benchref {

enum class Outcome { Compared, Written, Failed };

// Compares `out` with the floats in the file at `path`, adding the samples that are not the same
// bit for bit (a NaN equals its own bits, -0 differs from +0) to `differing` and the largest
// difference to `maxDiff`. Without such a file yet, writes `out` there. On failure `why` says what.
inline Outcome CompareOrWrite(const std::string& path, const std::vector<float>& out, long long& differing,
                              double& maxDiff, std::string& why)
{
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::vector<float> ref(out.size());
        const size_t got = std::fread(ref.data(), sizeof(float), ref.size(), f);
        std::fclose(f);
        if (got != ref.size()) {
            why = path + " is shorter than the output";
            return Outcome::Failed;
        }
        for (size_t i = 0; i < out.size(); ++i) {
            if (std::memcmp(&out[i], &ref[i], sizeof(float)) != 0) ++differing;
            maxDiff = std::max(maxDiff, std::fabs(static_cast<double>(out[i]) - static_cast<double>(ref[i])));
        }
        return Outcome::Compared;
    }
    FILE* w = std::fopen(path.c_str(), "wb");
    const bool ok = w && std::fwrite(out.data(), sizeof(float), out.size(), w) == out.size();
    const bool closed = w && std::fclose(w) == 0;
    if (!ok || !closed) {
        why = "could not write " + path;
        return Outcome::Failed;
    }
    return Outcome::Written;
}

}  // namespace benchref
