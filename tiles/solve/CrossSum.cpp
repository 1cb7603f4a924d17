#include "tiles/solve/CrossSum.h"

namespace tilora::solve {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
float CrossSum(const float* a, const float* p, const float* b, const float* q, size_t n) {
    float sum = 0;
    for (size_t i = 0; i < n; ++i) sum += a[i] * p[i] + b[i] * q[i];
    return sum;
}

}  // namespace tilora::solve
