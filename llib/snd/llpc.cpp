/*
 * Forwards the autocorrelation call unchanged to the vector kernel in lpitch.
 */
#include <llib/snd/llpc.h>

#include "lpitchkernels.h"

namespace llpc_detail {

void Autocorrelate(const double* w, long long n, int order, double* R) { lpitch::Autocorrelate(w, n, order, R); }

}  // namespace llpc_detail
