#pragma once
// The inner loops of the tile edits that have instructions of their own:
// mirroring a row of three-byte pixels, reversing a run of bytes and
// transposing square blocks of pixels. Every kernel has a portable form; on
// x86-64 the SSE2 forms take over unless the build defines
// TILORA_PORTABLE_KERNELS, which the tests use to run the portable forms too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(TILORA_PORTABLE_KERNELS)
#define TILORA_SSE2_KERNELS 1
#include <emmintrin.h>
#else
#define TILORA_SSE2_KERNELS 0
#endif

namespace tilora::kernels {
// Each set of kernels has symbols of its own, so objects built with
// different sets cannot be mixed up at link time.
#if TILORA_SSE2_KERNELS
inline namespace sse2 {
#else
inline namespace portable {
#endif

// Reverses a run of bytes eight at a time from both ends.
inline void ReverseBytes(uint8_t* first, uint8_t* last) {
    while (last - first >= 16) {
        uint64_t a, b;
        std::memcpy(&a, first, 8);
        std::memcpy(&b, last - 8, 8);
        a = __builtin_bswap64(a);
        b = __builtin_bswap64(b);
        std::memcpy(first, &b, 8);
        std::memcpy(last - 8, &a, 8);
        first += 8;
        last -= 8;
    }
    std::reverse(first, last);
}

// Four three-byte pixels as one 64-bit word and one 32-bit word, so that
// their order can be reversed in registers.
struct TQuad24 {
    uint64_t Lo;
    uint32_t Hi;
};

inline TQuad24 LoadQuad(const uint8_t* p) {
    TQuad24 q;
    std::memcpy(&q.Lo, p, 8);
    std::memcpy(&q.Hi, p + 8, 4);
    return q;
}

inline void StoreQuad(uint8_t* p, TQuad24 q) {
    std::memcpy(p, &q.Lo, 8);
    std::memcpy(p + 8, &q.Hi, 4);
}

// Pixel k of the quad sits at bit 24k of the 96-bit value; p2 straddles the words.
inline TQuad24 ReverseQuad(TQuad24 q) {
    const uint64_t p0 = q.Lo & 0xFFFFFF, p1 = (q.Lo >> 24) & 0xFFFFFF;
    const uint64_t p2 = (q.Lo >> 48) | (uint64_t(q.Hi & 0xFF) << 16), p3 = q.Hi >> 8;
    return {p3 | p2 << 24 | p1 << 48, uint32_t(p1 >> 16 | p0 << 8)};
}

#if TILORA_SSE2_KERNELS
inline __m128i ReverseBytes16(__m128i x) {
    x = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// Sixteen three-byte pixels in mirror order. Output byte i is byte c = i % 3
// of source pixel 15 - i / 3, that is input byte 45 - i + 2c: per output
// register, three loads offset by 2c, blended by channel and byte-reversed.
struct TMirrorMasks {
    alignas(16) uint8_t Bytes[3][3][16];  // [register][channel][byte before the reversal]
};

constexpr TMirrorMasks MakeMirrorMasks() {
    TMirrorMasks m{};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            for (int p = 0; p < 16; ++p) m.Bytes[k][c][p] = (16 * k + 15 - p) % 3 == c ? 0xFF : 0;
    return m;
}

inline constexpr TMirrorMasks kMirrorMasks = MakeMirrorMasks();

// Reads only the 48 bytes at in: the two loads that would reach past them
// are made by shifting a load inside, the bytes shifted in being masked off.
inline void Mirror16Px24(const uint8_t* in, __m128i out[3]) {
    auto load = [in](int offset) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + offset)); };
    const __m128i loads[3][3] = {
        {load(30), load(32), _mm_srli_si128(load(32), 2)},
        {load(14), load(16), load(18)},
        {_mm_slli_si128(load(0), 2), load(0), load(2)},
    };
    for (int k = 0; k < 3; ++k) {
        __m128i y = _mm_setzero_si128();
        for (int c = 0; c < 3; ++c) {
            const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kMirrorMasks.Bytes[k][c]));
            y = _mm_or_si128(y, _mm_and_si128(loads[k][c], mask));
        }
        out[k] = ReverseBytes16(y);
    }
}

inline void Store48(uint8_t* p, const __m128i v[3]) {
    for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + ptrdiff_t(16) * k), v[k]);
}
#endif

// Swaps pairs of three-byte pixels walking inwards from p (rightwards) and
// q (leftwards, q being the byte past the right pixel): sixteen pairs at a
// time, then four, then one.
inline void MirrorPixels24(uint8_t* p, uint8_t* q, int64_t pairs) {
#if TILORA_SSE2_KERNELS
    for (; pairs >= 16; pairs -= 16, p += 48, q -= 48) {
        __m128i a[3], b[3];
        Mirror16Px24(p, a);
        Mirror16Px24(q - 48, b);
        Store48(p, b);
        Store48(q - 48, a);
    }
#endif
    for (; pairs >= 4; pairs -= 4, p += 12, q -= 12) {
        const TQuad24 a = LoadQuad(p), b = LoadQuad(q - 12);
        StoreQuad(p, ReverseQuad(b));
        StoreQuad(q - 12, ReverseQuad(a));
    }
    for (; pairs > 0; --pairs, p += 3, q -= 3) {
        uint8_t a[3];
        std::memcpy(a, p, 3);
        std::memcpy(p, q - 3, 3);
        std::memcpy(q - 3, a, 3);
    }
}

// Square blocks of pixels B bytes wide, the unit a turn moves: Load reads
// kSide rows of kSide pixels, row k at in + k * step; StoreTransposed writes
// pixel m of every row, in row order, to out[m]. This portable form goes a
// pixel at a time; the SSE2 forms below do the same in registers.
template <size_t B>
struct TBlockTranspose {
    static constexpr int kSide = 4;
    struct TBlock {
        uint8_t Row[kSide][kSide * B];
    };

    static TBlock Load(const uint8_t* in, ptrdiff_t step) {
        TBlock block;
        for (int k = 0; k < kSide; ++k) std::memcpy(block.Row[k], in + k * step, kSide * B);
        return block;
    }

    static void StoreTransposed(const TBlock& block, uint8_t* const out[kSide]) {
        for (int m = 0; m < kSide; ++m)
            for (int k = 0; k < kSide; ++k) std::memcpy(out[m] + k * B, block.Row[k] + m * B, B);
    }
};

#if TILORA_SSE2_KERNELS
// Interleaving of the low or the high halves of two registers, pixel by
// pixel, for pixels of B bytes.
template <size_t B>
inline __m128i InterleaveLow(__m128i a, __m128i b) {
    static_assert(B == 2 || B == 4);
    return B == 2 ? _mm_unpacklo_epi16(a, b) : _mm_unpacklo_epi32(a, b);
}

template <size_t B>
inline __m128i InterleaveHigh(__m128i a, __m128i b) {
    static_assert(B == 2 || B == 4);
    return B == 2 ? _mm_unpackhi_epi16(a, b) : _mm_unpackhi_epi32(a, b);
}

// Blocks whose rows fill one register each, 16 / B pixels of B bytes. One
// round interleaves row i with row i + n / 2 into rows 2i and 2i + 1; that
// moves the top bit of the row number to the bottom of the pixel number and
// the top bit of the pixel number to the bottom of the row number, so after
// log2 n rounds the two numbers have traded places.
template <size_t B>
struct TRegisterTranspose {
    static constexpr int kSide = 16 / B;
    struct TBlock {
        __m128i Row[kSide];
    };

    static TBlock Load(const uint8_t* in, ptrdiff_t step) {
        TBlock block;
        for (int k = 0; k < kSide; ++k) block.Row[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * step));
        return block;
    }

    static void StoreTransposed(TBlock block, uint8_t* const out[kSide]) {
        constexpr int half = kSide / 2;
        for (int round = 1; round < kSide; round *= 2) {
            TBlock next;
            for (int i = 0; i < half; ++i) {
                next.Row[2 * i] = InterleaveLow<B>(block.Row[i], block.Row[i + half]);
                next.Row[2 * i + 1] = InterleaveHigh<B>(block.Row[i], block.Row[i + half]);
            }
            block = next;
        }
        for (int m = 0; m < kSide; ++m) _mm_storeu_si128(reinterpret_cast<__m128i*>(out[m]), block.Row[m]);
    }
};

// Eight rows of eight bytes: three rounds of interleaving, bytes, then
// pairs, then quads, leave column m in half of a register. Not sixteen by
// sixteen in whole registers: the four blocks of a cycle would then spill
// out of the registers, and measure slower.
template <>
struct TBlockTranspose<1> {
    static constexpr int kSide = 8;
    struct TBlock {
        __m128i Row[8];
    };

    static TBlock Load(const uint8_t* in, ptrdiff_t step) {
        TBlock block;
        for (int k = 0; k < 8; ++k) block.Row[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k * step));
        return block;
    }

    static void StoreTransposed(const TBlock& block, uint8_t* const out[8]) {
        const __m128i* a = block.Row;
        const __m128i b0 = _mm_unpacklo_epi8(a[0], a[1]), b1 = _mm_unpacklo_epi8(a[2], a[3]);
        const __m128i b2 = _mm_unpacklo_epi8(a[4], a[5]), b3 = _mm_unpacklo_epi8(a[6], a[7]);
        const __m128i c0 = _mm_unpacklo_epi16(b0, b1), c1 = _mm_unpackhi_epi16(b0, b1);
        const __m128i c2 = _mm_unpacklo_epi16(b2, b3), c3 = _mm_unpackhi_epi16(b2, b3);
        const __m128i d[4] = {_mm_unpacklo_epi32(c0, c2), _mm_unpackhi_epi32(c0, c2), _mm_unpacklo_epi32(c1, c3),
                              _mm_unpackhi_epi32(c1, c3)};
        for (size_t m = 0; m < 4; ++m) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * m]), d[m]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * m + 1]), _mm_srli_si128(d[m], 8));
        }
    }
};

template <>
struct TBlockTranspose<2> : TRegisterTranspose<2> {};
template <>
struct TBlockTranspose<4> : TRegisterTranspose<4> {};

// Four three-byte pixels in the low 12 bytes of a register, the top 4 zero.
inline __m128i Load12(const uint8_t* p) {
    uint32_t hi;
    std::memcpy(&hi, p + 8, 4);
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(int(hi)));
}

inline void Store12(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const uint32_t hi = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    std::memcpy(p + 8, &hi, 4);
}

// Four rows of four three-byte pixels. A row is two pixel pairs: the first
// step trades pairs between rows two apart, the second single pixels
// between neighbouring rows; byte shifts and masks do both, since SSE2 has
// no byte shuffle.
template <>
struct TBlockTranspose<3> {
    static constexpr int kSide = 4;
    struct TBlock {
        __m128i Row[4];
    };

    static TBlock Load(const uint8_t* in, ptrdiff_t step) {
        return {{Load12(in), Load12(in + step), Load12(in + 2 * step), Load12(in + 3 * step)}};
    }

    static void StoreTransposed(const TBlock& block, uint8_t* const out[4]) {
        const __m128i firstPair = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
        const __m128i secondPair = _mm_set_epi32(0, -1, int(0xFFFF0000), 0);
        const __m128i evenPixels = _mm_set_epi32(0, 0xFF, int(0xFFFF0000), 0xFFFFFF);
        const __m128i oddPixels = _mm_set_epi32(0, int(0xFFFFFF00), 0x0000FFFF, int(0xFF000000));
        const __m128i a0 = block.Row[0], a1 = block.Row[1], a2 = block.Row[2], a3 = block.Row[3];
        // Pairs: b0 = (row 0 pair 0, row 2 pair 0), b2 = (row 0 pair 1, row 2 pair 1), and so on.
        const __m128i b0 = _mm_or_si128(_mm_and_si128(a0, firstPair), _mm_slli_si128(a2, 6));
        const __m128i b1 = _mm_or_si128(_mm_and_si128(a1, firstPair), _mm_slli_si128(a3, 6));
        const __m128i b2 = _mm_or_si128(_mm_srli_si128(a0, 6), _mm_and_si128(a2, secondPair));
        const __m128i b3 = _mm_or_si128(_mm_srli_si128(a1, 6), _mm_and_si128(a3, secondPair));
        // Pixels: even ones of the upper row stay, odd ones of the lower row stay.
        auto even = [&](__m128i upper, __m128i lower) {
            return _mm_or_si128(_mm_and_si128(upper, evenPixels), _mm_slli_si128(_mm_and_si128(lower, evenPixels), 3));
        };
        auto odd = [&](__m128i upper, __m128i lower) {
            return _mm_or_si128(_mm_srli_si128(_mm_and_si128(upper, oddPixels), 3), _mm_and_si128(lower, oddPixels));
        };
        Store12(out[0], even(b0, b1));
        Store12(out[1], odd(b0, b1));
        Store12(out[2], even(b2, b3));
        Store12(out[3], odd(b2, b3));
    }
};

#endif

}  // namespace sse2 / portable
}  // namespace tilora::kernels
