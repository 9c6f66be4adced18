// Helpers of the spectral tests: a python3 that has numpy, and doubles in and out of its pipes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"

namespace spectest {

// The first python3 that can import numpy: the one on PATH, else the system's own. Empty when
// neither can.
inline const std::string& NumpyPython()
{
    static const std::string found = [] {
        for (const char* candidate : {"python3", "/usr/bin/python3"}) {
            auto r = qtest::Run({candidate, "-c", "import numpy"});
            if (r.status == 0)
                return std::string(candidate);
        }
        return std::string();
    }();
    return found;
}

// Runs a numpy script that reads little-endian doubles from stdin and writes doubles to stdout.
inline std::vector<double> RunNumpy(const std::string& script, const std::vector<double>& in, int* status = nullptr)
{
    std::string bytes(reinterpret_cast<const char*>(in.data()), in.size() * sizeof(double));
    auto r = qtest::Run({NumpyPython(), "-c", "import sys, numpy as np\n" + script}, bytes);
    if (status)
        *status = r.status;
    std::vector<double> out(r.out.size() / sizeof(double));
    std::memcpy(out.data(), r.out.data(), out.size() * sizeof(double));
    if (r.status != 0)
        fprintf(stderr, "numpy script failed: %s\n", r.err.c_str());
    return out;
}

}  // namespace spectest
