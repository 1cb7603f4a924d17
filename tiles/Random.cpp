#include "tiles/Random.h"

#include <chrono>

namespace tilora {

int32_t TRandom::Random(int32_t bound) {
    if (bound <= 1) return 0;
    // Lemire's multiply-and-shift: the high half of x * n is uniform over
    // 0..n-1 once the low halves below 2^64 mod n are drawn again.
    const uint64_t n = uint64_t(bound);
    unsigned __int128 m = (unsigned __int128)engine_() * n;
    if (uint64_t(m) < n) {
        const uint64_t threshold = (0 - n) % n;  // 2^64 mod n
        while (uint64_t(m) < threshold) m = (unsigned __int128)engine_() * n;
    }
    return int32_t(m >> 64);
}

uint64_t TRandom::TimeOfDaySeed() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Milliseconds since midnight UTC: ((h * 60 + m) * 60 + s) * 1000 + ms.
    return uint64_t(sinceEpoch % (24LL * 60 * 60 * 1000));
}

} // namespace tilora
