// Subnormal floats in the processor's flush mode: a decaying feedback loop (a reverb's tail, a
// filter falling silent) otherwise spends long stretches on subnormal values, which cost many
// times a normal operation on x86. Real-time safe.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// While alive, the calling thread's float arithmetic gives 0 for subnormal results and reads
// subnormal inputs as 0 (x86: MXCSR FTZ and DAZ); the thread's previous mode comes back when it
// goes. Where the processor has no such mode (kActive false) it does nothing, and code that
// relies on it clears subnormals itself.
class LDenormalGuard {
public:
#if defined(__SSE__) || defined(__x86_64__)
    static constexpr bool kActive = true;
    LDenormalGuard() : nSaved(_mm_getcsr()) { _mm_setcsr(nSaved | kFlushToZero | kDenormalsAreZero); }
    ~LDenormalGuard() { _mm_setcsr(nSaved); }

private:
    static constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
    unsigned nSaved;
#else
    static constexpr bool kActive = false;
#endif

public:
    LDenormalGuard(const LDenormalGuard&) = delete;
    LDenormalGuard& operator=(const LDenormalGuard&) = delete;
};
