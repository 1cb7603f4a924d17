#pragma once
// The pseudo-random source of mixing.
#include <cstdint>
#include <random>

namespace tilora {

class IRandom {
public:
    virtual ~IRandom() = default;
    // A number uniformly distributed over 0..bound-1 (bound >= 1).
    virtual int32_t Random(int32_t bound) = 0;
};

// std::mt19937_64 with a bounded draw that is the same on every standard
// library (Lemire's method): draw x and form m = x * bound in 128 bits;
// while the low 64 bits of m are below 2^64 mod bound, draw again; the
// result is the high 64 bits of m.
class TRandom final : public IRandom {
public:
    explicit TRandom(uint64_t seed) : engine_(seed) {}
    // Defined here so that callers holding a TRandom get it inlined.
    int32_t Random(int32_t bound) override {
        if (bound <= 1) return 0;
        const uint64_t n = uint64_t(bound);
        unsigned __int128 m = (unsigned __int128)engine_() * n;
        if (uint64_t(m) < n) {
            const uint64_t threshold = (0 - n) % n;  // 2^64 mod n
            while (uint64_t(m) < threshold) m = (unsigned __int128)engine_() * n;
        }
        return int32_t(m >> 64);
    }

    // ((hour * 60 + minute) * 60 + second) * 1000 + millisecond, UTC.
    static uint64_t TimeOfDaySeed();

private:
    std::mt19937_64 engine_;
};

}  // namespace tilora
