#include "lkernelvariant.h"

namespace lkernel {

bool WideAvailable()
{
#if LKERNEL_HAS_WIDE
    // Called from a static initialiser too, possibly before the runtime's own processor check.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// Until this runs at load time the plain form is used, which gives the same samples.
std::atomic<bool> gUseWide{WideAvailable()};

bool SetUseWide(bool wide)
{
    const bool use = wide && WideAvailable();
    gUseWide.store(use, std::memory_order_relaxed);
    return use;
}

}  // namespace lkernel
