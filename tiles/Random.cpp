#include "tiles/Random.h"

#include <chrono>
#include <limits>

namespace tilora {

int32_t TRandom::Random(int32_t bound) {
    if (bound <= 1) return 0;
    const uint64_t n = uint64_t(bound);
    // 2^64 mod n: the values at the top of the range that would favour the
    // low results are drawn again.
    const uint64_t excess = (std::numeric_limits<uint64_t>::max() % n + 1) % n;
    uint64_t x;
    do {
        x = engine_();
    } while (excess != 0 && x > std::numeric_limits<uint64_t>::max() - excess);
    return int32_t(x % n);
}

uint64_t TRandom::TimeOfDaySeed() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Milliseconds since midnight UTC: ((h * 60 + m) * 60 + s) * 1000 + ms.
    return uint64_t(sinceEpoch % (24LL * 60 * 60 * 1000));
}

} // namespace tilora
