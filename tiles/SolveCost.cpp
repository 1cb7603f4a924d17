#include "tiles/SolveCost.h"

namespace tilora::solve {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
float BorderCost(const float* a, const TGradientModel& ma, const float* b, const TGradientModel& mb, size_t n,
                 size_t stride) {
    const float* ar = a;
    const float* ag = a + stride;
    const float* ab = a + 2 * stride;
    const float* br = b;
    const float* bg = b + stride;
    const float* bb = b + 2 * stride;
    const float* s = ma.Inverse;
    const float* t = mb.Inverse;
    // Across from b to a the expected change is b's mean the other way.
    const float sr = ma.Mean[0] + mb.Mean[0], sg = ma.Mean[1] + mb.Mean[1], sb = ma.Mean[2] + mb.Mean[2];
    float sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const float dr = br[i] - ar[i] - ma.Mean[0];
        const float dg = bg[i] - ag[i] - ma.Mean[1];
        const float db = bb[i] - ab[i] - ma.Mean[2];
        // a1 - b1 - mb.Mean = -(d + ma.Mean) - mb.Mean
        const float er = -dr - sr, eg = -dg - sg, eb = -db - sb;
        sum += dr * (s[0] * dr + 2 * (s[3] * dg + s[4] * db)) + dg * (s[1] * dg + 2 * s[5] * db) + s[2] * db * db;
        sum += er * (t[0] * er + 2 * (t[3] * eg + t[4] * eb)) + eg * (t[1] * eg + 2 * t[5] * eb) + t[2] * eb * eb;
    }
    return sum;
}

} // namespace tilora::solve
