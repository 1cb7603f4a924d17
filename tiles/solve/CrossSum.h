#pragma once
// The inner loop of the solver's border scores, built for the processor it
// runs on.
#include <cstddef>

namespace tilora::solve {

// sum of a[i] * p[i] + b[i] * q[i] for i < n: the part of a border score
// that depends on both borders (see TBorders in Borders.h).
float CrossSum(const float* a, const float* p, const float* b, const float* q, size_t n);

}  // namespace tilora::solve
