#include "lkernelvariant.h"

namespace lkernel {

namespace {

// 0: the plain form only; 1: AVX2 too; 2: AVX-512F as well (the runtime's check includes the
// operating system's saving of the wide registers).
int ProcessorLevel()
{
#if LKERNEL_HAS_WIDE
    // Called from a static initialiser too, possibly before the runtime's own processor check.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") == 0) return 0;
    return __builtin_cpu_supports("avx512f") != 0 ? 2 : 1;
#else
    return 0;
#endif
}

bool Choose(std::atomic<bool>& flag, bool wanted, bool available)
{
    const bool use = wanted && available;
    flag.store(use, std::memory_order_relaxed);
    return use;
}

}  // namespace

bool WideAvailable() { return ProcessorLevel() >= 1; }
bool WidestAvailable() { return ProcessorLevel() >= 2; }

// Until this runs at load time the plain form is used, which gives the same samples.
std::atomic<bool> gUseWide{WideAvailable()};
std::atomic<bool> gUseWidest{WidestAvailable()};

bool SetUseWide(bool wide) { return Choose(gUseWide, wide, WideAvailable()); }
bool SetUseWidest(bool widest) { return Choose(gUseWidest, widest, WidestAvailable()); }

}  // namespace lkernel
