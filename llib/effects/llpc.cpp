#include <llib/effects/llpc.h>

#include "lpitchkernels.h"

namespace llpc_detail {

void Autocorrelate(const double* w, long long n, int order, double* R) { lpitch::Autocorrelate(w, n, order, R); }

void Levinson(const double* R, int order, double* a, double* scratch) { lpitch::Levinson(R, order, a, scratch); }

}  // namespace llpc_detail
