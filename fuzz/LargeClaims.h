#pragma once
// Headers may claim pictures up to the pixel budget in a few bytes. Such
// inputs are legal, but each takes a second or more to fill, which starves
// the search; the fuzz targets skip them (the unit and reliability tests
// cover the budget itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tilora::fuzz {

inline uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A BMP whose header (Windows or OS/2) claims more than `limit` pixels.
inline bool BmpClaimsMoreThan(const uint8_t* d, size_t size, int64_t limit) {
    if (size < 26 || d[0] != 'B' || d[1] != 'M') return false;
    int64_t w, h;
    if (U32(d + 14) == 12) {
        w = d[18] | d[19] << 8;
        h = d[20] | d[21] << 8;
    } else {
        w = int32_t(U32(d + 18));
        h = int32_t(U32(d + 22));
    }
    return std::llabs(w) * std::llabs(h) > limit;
}

// Anything that looks like a JPEG frame header, wherever it lies, claiming
// more than `limit` pixels; at worst an input is skipped.
inline bool JpegClaimsMoreThan(const uint8_t* d, size_t size, uint64_t limit) {
    for (size_t i = 0; i + 9 < size; ++i) {
        if (d[i] != 0xFF || (d[i + 1] & 0xF0) != 0xC0) continue;
        if (d[i + 1] == 0xC4 || d[i + 1] == 0xC8 || d[i + 1] == 0xCC) continue;  // DHT, JPG, DAC
        const uint64_t h = uint32_t(d[i + 5]) << 8 | d[i + 6], w = uint32_t(d[i + 7]) << 8 | d[i + 8];
        if (w * h > limit) return true;
    }
    return false;
}

} // namespace tilora::fuzz
