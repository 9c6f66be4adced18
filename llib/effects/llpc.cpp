/*
 * Forwards autocorrelation and Levinson-Durbin calls to the lpitch kernels and drops the orders
 * reached, so an early stop is not reported to callers.
 */
#include <llib/effects/llpc.h>

#include "lpitchkernels.h"

namespace llpc_detail {

void Autocorrelate(const double* w, long long n, int order, double* R) { lpitch::Autocorrelate(w, n, order, R); }

void Levinson(const double* R, int order, double* a, double* scratch) { lpitch::Levinson(R, order, a, scratch); }

void Levinson2(const double* Ra, const double* Rb, int order, double* a, double* b, double* scratchA, double* scratchB)
{
    // The kernel writes both entries unconditionally, so it needs real storage even though nothing
    // here reads them.
    int reached[2];
    lpitch::Levinson2(Ra, Rb, order, a, b, scratchA, scratchB, reached);
}

}  // namespace llpc_detail
