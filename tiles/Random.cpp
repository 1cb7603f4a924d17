#include "tiles/Random.h"

#include <chrono>

namespace tilora {

uint64_t TRandom::TimeOfDaySeed() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Milliseconds since midnight UTC: ((h * 60 + m) * 60 + s) * 1000 + ms.
    return uint64_t(sinceEpoch % (24LL * 60 * 60 * 1000));
}

}  // namespace tilora
