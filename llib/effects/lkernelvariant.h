// Which form of the vector kernels runs: the plain one every x86-64 processor has, or a wide one
// (256-bit vectors) on processors with AVX2. Both forms do the same operations on every sample in
// the same order, with no fused multiply-adds (the wide form is built without FMA and with
// contraction off), so they give the same samples bit for bit: the choice changes speed only.
#pragma once

#include <atomic>

namespace lkernel {

// Whether this processor can run the wide form.
bool WideAvailable();

// The form the kernels use now: the wide one wherever it is available, from the time the library
// is loaded.
extern std::atomic<bool> gUseWide;
inline bool UseWide() { return gUseWide.load(std::memory_order_relaxed); }

// Chooses the form (tests run both side by side); asking for the wide form where the processor
// lacks it keeps the plain one. Returns the form now in use.
bool SetUseWide(bool wide);

// Some kernels have a widest form too (512-bit vectors, AVX-512F without fused multiply-adds), with
// the same operations in the same order again; it runs in place of the wide form where the
// processor has it, unless turned off (tests compare it with the wide one).
bool WidestAvailable();
extern std::atomic<bool> gUseWidest;
inline bool UseWidest() { return gUseWidest.load(std::memory_order_relaxed); }
bool SetUseWidest(bool widest);

}  // namespace lkernel

// The attribute that builds one function for the wide form: AVX2 without FMA, so no multiply and
// add can be fused into one rounding.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define LKERNEL_WIDE_TARGET __attribute__((target("avx2")))
#define LKERNEL_WIDEST_TARGET __attribute__((target("avx2,avx512f")))
#define LKERNEL_HAS_WIDE 1
#else
#define LKERNEL_WIDE_TARGET
#define LKERNEL_WIDEST_TARGET
#define LKERNEL_HAS_WIDE 0
#endif
