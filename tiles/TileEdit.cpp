#include "tiles/TileEdit.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "picture/Canvas.h"
#include "picture/PixelAccess.h"

namespace tilora {

namespace {

// Pixels of a tile are addressed as tile + offset; offsets stay below the
// tile's size, so 64-bit arithmetic keeps every position exact.
struct TTileSpan {
    int64_t Left, Top, Width, Height;
    explicit TTileSpan(const TRect& r) : Left(r.Left), Top(r.Top), Width(r.Width()), Height(r.Height()) {}
};

bool InsideX(const TBitmap& b, int64_t x) { return x >= 0 && x < b.Width(); }
bool InsideY(const TBitmap& b, int64_t y) { return y >= 0 && y < b.Height(); }

// Reverses a run of bytes eight at a time from both ends.
void ReverseBytes(uint8_t* first, uint8_t* last) {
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

TQuad24 LoadQuad(const uint8_t* p) {
    TQuad24 q;
    std::memcpy(&q.Lo, p, 8);
    std::memcpy(&q.Hi, p + 8, 4);
    return q;
}

void StoreQuad(uint8_t* p, TQuad24 q) {
    std::memcpy(p, &q.Lo, 8);
    std::memcpy(p + 8, &q.Hi, 4);
}

// Pixel k of the quad sits at bit 24k of the 96-bit value; p2 straddles the words.
TQuad24 ReverseQuad(TQuad24 q) {
    const uint64_t p0 = q.Lo & 0xFFFFFF, p1 = (q.Lo >> 24) & 0xFFFFFF;
    const uint64_t p2 = (q.Lo >> 48) | (uint64_t(q.Hi & 0xFF) << 16), p3 = q.Hi >> 8;
    return {p3 | p2 << 24 | p1 << 48, uint32_t(p1 >> 16 | p0 << 8)};
}

#if defined(__SSE2__)
__m128i ReverseBytes16(__m128i x) {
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

constexpr TMirrorMasks kMirrorMasks = MakeMirrorMasks();

// Reads only the 48 bytes at in: the two loads that would reach past them
// are made by shifting a load inside, the bytes shifted in being masked off.
void Mirror16Px24(const uint8_t* in, __m128i out[3]) {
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

void Store48(uint8_t* p, const __m128i v[3]) {
    for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), v[k]);
}
#endif

// Swaps pairs of three-byte pixels walking inwards from p (rightwards) and
// q (leftwards, q being the byte past the right pixel): sixteen pairs at a
// time, then four, then one.
void MirrorPixels24(uint8_t* p, uint8_t* q, int64_t pairs) {
#if defined(__SSE2__)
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

// Mirror partners inside and outside: a pixel whose partner lies outside
// the picture reads black from it; writes outside change nothing.
template <int Bits>
void FlipHorz(TBitmap& b, const TTileSpan& t) {
    using Row = TPixelRow<Bits>;
    const uint32_t black = b.BlackRaw();
    const int64_t half = t.Width / 2;
    for (int64_t y = std::max<int64_t>(t.Top, 0); y < std::min<int64_t>(t.Top + t.Height, b.Height()); ++y) {
        uint8_t* row = b.ScanLine(int32_t(y));
        // Offsets x where both L + x and L + TW - 1 - x are inside.
        const int64_t right = t.Left + t.Width - 1;
        const int64_t lo = std::max<int64_t>({0, -t.Left, right - (b.Width() - 1)});
        const int64_t hi = std::min<int64_t>({half, b.Width() - t.Left, right + 1});
        for (int64_t x = 0; x < std::min(lo, half); ++x) {
            if (InsideX(b, t.Left + x)) Row::Set(row, int32_t(t.Left + x), black);
            if (InsideX(b, right - x)) Row::Set(row, int32_t(right - x), black);
        }
        if (Bits == 8 && hi == half && hi > lo) {
            // The pairs meet in the middle: one run reversed in place.
            ReverseBytes(row + (t.Left + lo), row + (right - lo) + 1);
        } else if constexpr (Bits == 24) {
            if (hi > lo) MirrorPixels24(row + size_t(t.Left + lo) * 3, row + size_t(right - lo + 1) * 3, hi - lo);
        } else if constexpr (Bits % 8 == 0) {
            constexpr size_t B = Bits / 8;
            uint8_t* p = row + size_t(t.Left + lo) * B;
            uint8_t* q = row + size_t(right - lo) * B;
            for (int64_t x = lo; x < hi; ++x, p += B, q -= B) {
                uint8_t a[B];
                std::memcpy(a, p, B);
                std::memcpy(p, q, B);
                std::memcpy(q, a, B);
            }
        } else {
            int32_t p = int32_t(t.Left + lo), q = int32_t(right - lo);
            for (int64_t x = lo; x < hi; ++x, ++p, --q) {
                const uint32_t a = Row::Get(row, p);
                Row::Set(row, p, Row::Get(row, q));
                Row::Set(row, q, a);
            }
        }
        for (int64_t x = std::max(hi, lo); x < half; ++x) {
            if (InsideX(b, t.Left + x)) Row::Set(row, int32_t(t.Left + x), black);
            if (InsideX(b, right - x)) Row::Set(row, int32_t(right - x), black);
        }
    }
}

template <int Bits>
void FlipVert(TBitmap& b, const TTileSpan& t) {
    using Row = TPixelRow<Bits>;
    const int64_t x0 = std::max<int64_t>(t.Left, 0), x1 = std::min<int64_t>(t.Left + t.Width, b.Width());
    if (x0 >= x1) return;
    const uint32_t black = b.BlackRaw();
    std::vector<uint8_t> keep;
    if constexpr (Bits % 8 == 0) keep.resize(size_t(x1 - x0) * (Bits / 8));
    const int64_t bottom = t.Top + t.Height - 1;
    for (int64_t y = 0; y < t.Height / 2; ++y) {
        const int64_t ya = t.Top + y, yb = bottom - y;
        const bool aIn = InsideY(b, ya), bIn = InsideY(b, yb);
        if (!aIn && !bIn) continue;
        if (aIn != bIn) {
            uint8_t* row = b.ScanLine(int32_t(aIn ? ya : yb));
            for (int64_t x = x0; x < x1; ++x) Row::Set(row, int32_t(x), black);
            continue;
        }
        uint8_t* ra = b.ScanLine(int32_t(ya));
        uint8_t* rb = b.ScanLine(int32_t(yb));
        if constexpr (Bits % 8 == 0) {
            const size_t offset = size_t(x0) * (Bits / 8), bytes = keep.size();
            std::memcpy(keep.data(), ra + offset, bytes);
            std::memcpy(ra + offset, rb + offset, bytes);
            std::memcpy(rb + offset, keep.data(), bytes);
        } else {
            for (int64_t x = x0; x < x1; ++x) {
                const uint32_t v = Row::Get(ra, int32_t(x));
                Row::Set(ra, int32_t(x), Row::Get(rb, int32_t(x)));
                Row::Set(rb, int32_t(x), v);
            }
        }
    }
}

// The turn of a tile wholly inside a picture of whole-byte pixels: pointer
// steps only, one block of source rows at a time.
template <size_t B>
void TurnInside(const TBitmap& b, const TTileSpan& t, TBitmap& turned, bool counterClockwise) {
    constexpr int64_t kBlock = 64;
    const ptrdiff_t stride = ptrdiff_t(b.Stride());
    for (int64_t u0 = 0; u0 < t.Height; u0 += kBlock) {
        const int64_t u1 = std::min(u0 + kBlock, t.Height);
        for (int64_t v = 0; v < t.Width; ++v) {
            uint8_t* out = turned.ScanLine(int32_t(v)) + size_t(u0) * B;
            const int64_t sx = counterClockwise ? t.Left + t.Width - 1 - v : t.Left + v;
            const int64_t sy = counterClockwise ? t.Top + u0 : t.Top + t.Height - 1 - u0;
            const uint8_t* in = b.ScanLine(int32_t(sy)) + size_t(sx) * B;
            const ptrdiff_t step = counterClockwise ? stride : -stride;
            for (int64_t u = u0; u < u1; ++u, out += B, in += step) std::memcpy(out, in, B);
        }
    }
}

#if defined(__SSE2__)
// Turns of one-byte pixels, eight rows by eight columns at a time: rows[k]
// holds 8 bytes of source row k; out[m] receives byte m of every row.
void Transpose8x8(const uint8_t* const rows[8], uint8_t* const out[8]) {
    __m128i a[8];
    for (int k = 0; k < 8; ++k) a[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k]));
    const __m128i b0 = _mm_unpacklo_epi8(a[0], a[1]), b1 = _mm_unpacklo_epi8(a[2], a[3]);
    const __m128i b2 = _mm_unpacklo_epi8(a[4], a[5]), b3 = _mm_unpacklo_epi8(a[6], a[7]);
    const __m128i c0 = _mm_unpacklo_epi16(b0, b1), c1 = _mm_unpackhi_epi16(b0, b1);
    const __m128i c2 = _mm_unpacklo_epi16(b2, b3), c3 = _mm_unpackhi_epi16(b2, b3);
    const __m128i d[4] = {_mm_unpacklo_epi32(c0, c2), _mm_unpackhi_epi32(c0, c2), _mm_unpacklo_epi32(c1, c3),
                          _mm_unpackhi_epi32(c1, c3)};
    for (int m = 0; m < 4; ++m) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * m]), d[m]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * m + 1]), _mm_srli_si128(d[m], 8));
    }
}

template <>
void TurnInside<1>(const TBitmap& b, const TTileSpan& t, TBitmap& turned, bool counterClockwise) {
    const int64_t fullV = t.Width / 8 * 8, fullU = t.Height / 8 * 8;
    const uint8_t* rows[8];
    uint8_t* out[8];
    for (int64_t v0 = 0; v0 < fullV; v0 += 8)
        for (int64_t u0 = 0; u0 < fullU; u0 += 8) {
            // Source columns x0..x0+7 become turned rows; byte m of a source
            // row goes to turned row v0 + (ccw ? 7 - m : m).
            const int64_t x0 = counterClockwise ? t.Left + t.Width - 8 - v0 : t.Left + v0;
            for (int k = 0; k < 8; ++k) {
                const int64_t sy = counterClockwise ? t.Top + u0 + k : t.Top + t.Height - 1 - u0 - k;
                rows[k] = b.ScanLine(int32_t(sy)) + x0;
                const int64_t v = counterClockwise ? v0 + 7 - k : v0 + k;
                out[k] = turned.ScanLine(int32_t(v)) + u0;
            }
            Transpose8x8(rows, out);
        }
    // The edges that do not fill a whole block, pixel by pixel.
    for (int64_t v = 0; v < t.Width; ++v) {
        uint8_t* row = turned.ScanLine(int32_t(v));
        const int64_t sx = counterClockwise ? t.Left + t.Width - 1 - v : t.Left + v;
        for (int64_t u = v < fullV ? fullU : 0; u < t.Height; ++u) {
            const int64_t sy = counterClockwise ? t.Top + u : t.Top + t.Height - 1 - u;
            row[u] = b.ScanLine(int32_t(sy))[sx];
        }
    }
}

// Four three-byte pixels in the low 12 bytes of a register, the top 4 zero.
__m128i Load12(const uint8_t* p) {
    uint32_t hi;
    std::memcpy(&hi, p + 8, 4);
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(int(hi)));
}

void Store12(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const uint32_t hi = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    std::memcpy(p + 8, &hi, 4);
}

struct TBlock24 {
    __m128i Row[4];
};

// Four rows of four pixels, row k at in + k * step.
TBlock24 LoadBlock24(const uint8_t* in, ptrdiff_t step) {
    return {{Load12(in), Load12(in + step), Load12(in + 2 * step), Load12(in + 3 * step)}};
}

// Turns of three-byte pixels, four rows by four columns at a time: row k of
// the block becomes column k, out[m] receiving pixel m of every row. A row
// is two pixel pairs: the first step trades pairs between rows two apart,
// the second single pixels between neighbouring rows; byte shifts and masks
// do both, since SSE2 has no byte shuffle.
void StoreTransposed24(const TBlock24& block, uint8_t* const out[4]) {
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

template <>
void TurnInside<3>(const TBitmap& b, const TTileSpan& t, TBitmap& turned, bool counterClockwise) {
    constexpr int64_t kBlock = 64;
    const int64_t fullV = t.Width / 4 * 4, fullU = t.Height / 4 * 4;
    // Turned column u reads source row Top + u (ccw) or Top + TH - 1 - u (cw).
    const ptrdiff_t step = counterClockwise ? ptrdiff_t(b.Stride()) : -ptrdiff_t(b.Stride());
    // Strided reads get no help from the hardware prefetcher: ask for the
    // line the next columns will read, a couple of lines ahead.
    const ptrdiff_t ahead = counterClockwise ? -128 : 128;
    // A band of source rows at a time, so the columns read stay in the cache.
    for (int64_t band = 0; band < fullU; band += kBlock) {
        const int64_t bandEnd = std::min(band + kBlock, fullU);
        const int64_t sy = counterClockwise ? t.Top + band : t.Top + t.Height - 1 - band;
        for (int64_t v0 = 0; v0 < fullV; v0 += 4) {
            // Source columns x0..x0+3 become turned rows; pixel m of a
            // source row goes to turned row v0 + (ccw ? 3 - m : m).
            const int64_t x0 = counterClockwise ? t.Left + t.Width - 4 - v0 : t.Left + v0;
            const uint8_t* first = b.ScanLine(int32_t(sy)) + size_t(x0) * 3;
            uint8_t* out[4];
            for (int m = 0; m < 4; ++m)
                out[m] = turned.ScanLine(int32_t(counterClockwise ? v0 + 3 - m : v0 + m)) + size_t(band) * 3;
            for (int64_t u0 = band; u0 < bandEnd; u0 += 4) {
                const uint8_t* in = first + (u0 - band) * step;
                for (int k = 0; k < 4; ++k)
                    _mm_prefetch(reinterpret_cast<const char*>(in + k * step + ahead), _MM_HINT_T0);
                StoreTransposed24(LoadBlock24(in, step), out);
                for (uint8_t*& o : out) o += 12;
            }
        }
    }
    // The edges that do not fill a whole block, pixel by pixel.
    for (int64_t v = 0; v < t.Width; ++v) {
        uint8_t* row = turned.ScanLine(int32_t(v));
        const int64_t sx = counterClockwise ? t.Left + t.Width - 1 - v : t.Left + v;
        for (int64_t u = v < fullV ? fullU : 0; u < t.Height; ++u) {
            const int64_t sy = counterClockwise ? t.Top + u : t.Top + t.Height - 1 - u;
            std::memcpy(row + size_t(u) * 3, b.ScanLine(int32_t(sy)) + size_t(sx) * 3, 3);
        }
    }
}

// A square tile wholly inside turns in place, each pixel trading places
// along its cycle of four: no scratch bitmap to fault in and copy back.
// Counter-clockwise, new (x, y) = old (N - 1 - y, x), so the cycle of
// (x, y) reads (N - 1 - y, x), (N - 1 - x, N - 1 - y), (y, N - 1 - x) in
// turn; clockwise runs the same cycle backwards. One cycle starts at each
// (x, y) with x < ceil(N / 2), y < floor(N / 2); the odd centre stays.
class TSquareTurn24 {
public:
    TSquareTurn24(TBitmap& b, const TTileSpan& t, bool counterClockwise)
        : b_(b), t_(t), n_(t.Width), ccw_(counterClockwise), stride_(ptrdiff_t(b.Stride())) {}

    void Run() {
        const int64_t w = (n_ + 1) / 2, h = n_ / 2;
        const int64_t blockW = w / 4 * 4, blockH = h / 4 * 4;
        for (int64_t y = 0; y < blockH; y += 4)
            for (int64_t x = 0; x < blockW; x += 4) CycleBlocks(x, y);
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = y < blockH ? blockW : 0; x < w; ++x) CyclePixels(x, y);
    }

private:
    uint8_t* At(int64_t x, int64_t y) const { return b_.ScanLine(int32_t(t_.Top + y)) + size_t(t_.Left + x) * 3; }

    struct TCorner {
        int64_t X, Y;
    };

    // Counter-clockwise, place i of a cycle takes what was at place i + 1;
    // clockwise, what was at place i - 1.
    int From(int i) const { return (i + (ccw_ ? 1 : 3)) % 4; }

    // Top-left corners of the four blocks of the cycle that starts at block (x, y).
    std::array<TCorner, 4> Corners(int64_t x, int64_t y) const {
        const int64_t far = n_ - 4;
        return {{{x, y}, {far - y, x}, {far - x, far - y}, {y, far - x}}};
    }

    // The block at (x, y), read the way the turn reads it: rows top down
    // (counter-clockwise) or bottom up (clockwise).
    TBlock24 Load(int64_t x, int64_t y) const {
        return ccw_ ? LoadBlock24(At(x, y), stride_) : LoadBlock24(At(x, y + 3), -stride_);
    }

    void StoreTurned(const TBlock24& block, int64_t x, int64_t y) {
        uint8_t* out[4];
        for (int m = 0; m < 4; ++m) out[m] = At(x, ccw_ ? y + 3 - m : y + m);
        StoreTransposed24(block, out);
    }

    void CycleBlocks(int64_t x, int64_t y) {
        const std::array<TCorner, 4> corners = Corners(x, y);
        TBlock24 blocks[4];
        for (int i = 0; i < 4; ++i) blocks[i] = Load(corners[i].X, corners[i].Y);
        for (int i = 0; i < 4; ++i) StoreTurned(blocks[From(i)], corners[i].X, corners[i].Y);
    }

    void CyclePixels(int64_t x, int64_t y) {
        const int64_t last = n_ - 1;
        uint8_t* p[4] = {At(x, y), At(last - y, x), At(last - x, last - y), At(y, last - x)};
        uint8_t old[4][3];
        for (int i = 0; i < 4; ++i) std::memcpy(old[i], p[i], 3);
        for (int i = 0; i < 4; ++i) std::memcpy(p[i], old[From(i)], 3);
    }

    TBitmap& b_;
    const TTileSpan& t_;
    const int64_t n_;
    const bool ccw_;
    const ptrdiff_t stride_;
};
#endif

// Builds the turned tile in a bitmap of the picture's own format (so every
// colour comes back exact) and copies it back in one block. Counter-
// clockwise: turned (u, v) = tile (TW - 1 - v, u); clockwise: turned (u, v)
// = tile (v, TH - 1 - u). Worked in square blocks to stay in the cache.
template <int Bits>
void Rotate(TBitmap& b, const TTileSpan& t, const TRect& tile, bool counterClockwise) {
    using Row = TPixelRow<Bits>;
    const bool inside = t.Left >= 0 && t.Top >= 0 && t.Left + t.Width <= b.Width() && t.Top + t.Height <= b.Height();
#if defined(__SSE2__)
    if constexpr (Bits == 24) {
        if (inside && t.Width == t.Height) {
            TSquareTurn24(b, t, counterClockwise).Run();
            return;
        }
    }
#endif
    TBitmap turned = TBitmap::Uninitialized(int32_t(t.Height), int32_t(t.Width), b.Format());
    const uint32_t black = b.BlackRaw();
    constexpr int64_t kBlock = 64;
    if constexpr (Bits % 8 == 0) {
        if (inside) {
            TurnInside<Bits / 8>(b, t, turned, counterClockwise);
            CopyRect(b, tile, turned, Rect(0, 0, tile.Right - tile.Left, tile.Bottom - tile.Top));
            return;
        }
    }
    for (int64_t v0 = 0; v0 < t.Width; v0 += kBlock) {
        const int64_t v1 = std::min(v0 + kBlock, t.Width);
        for (int64_t u0 = 0; u0 < t.Height; u0 += kBlock) {
            const int64_t u1 = std::min(u0 + kBlock, t.Height);
            for (int64_t v = v0; v < v1; ++v) {
                uint8_t* out = turned.ScanLine(int32_t(v));
                const int64_t sx = counterClockwise ? t.Left + t.Width - 1 - v : t.Left + v;
                const bool xIn = InsideX(b, sx);
                for (int64_t u = u0; u < u1; ++u) {
                    const int64_t sy = counterClockwise ? t.Top + u : t.Top + t.Height - 1 - u;
                    const uint32_t raw = xIn && InsideY(b, sy) ? Row::Get(b.ScanLine(int32_t(sy)), int32_t(sx)) : black;
                    Row::Set(out, int32_t(u), raw);
                }
            }
        }
    }
    // Where the tile is not square, the block reaches past the turned
    // picture and reads black there.
    CopyRect(b, tile, turned, Rect(0, 0, tile.Right - tile.Left, tile.Bottom - tile.Top));
}

} // namespace

void SwapTiles(TBitmap& picture, const TRect& start, const TRect& drop) {
    // The saved tile keeps the picture's own format, so it comes back exact.
    TBitmap saved(picture.Format());
    saved.SetHeight(int32_t(start.Height()));
    saved.SetWidth(int32_t(start.Width()));
    const TRect save = Rect(0, 0, saved.Width(), saved.Height());
    CopyRect(saved, save, picture, start);
    CopyRect(picture, start, picture, drop);
    CopyRect(picture, drop, saved, save);
}

void FlipTileHorz(TBitmap& picture, const TRect& tile) {
    if (tile.IsEmpty() || picture.Empty()) return;
    DispatchBits(picture.BitsPerPixel(), [&](auto bits) { FlipHorz<decltype(bits)::value>(picture, TTileSpan(tile)); });
}

void FlipTileVert(TBitmap& picture, const TRect& tile) {
    if (tile.IsEmpty() || picture.Empty()) return;
    DispatchBits(picture.BitsPerPixel(), [&](auto bits) { FlipVert<decltype(bits)::value>(picture, TTileSpan(tile)); });
}

void RotateTile90(TBitmap& picture, const TRect& tile) {
    if (tile.IsEmpty() || picture.Empty()) return;
    DispatchBits(picture.BitsPerPixel(),
                 [&](auto bits) { Rotate<decltype(bits)::value>(picture, TTileSpan(tile), tile, true); });
}

void RotateTileMinus90(TBitmap& picture, const TRect& tile) {
    if (tile.IsEmpty() || picture.Empty()) return;
    DispatchBits(picture.BitsPerPixel(),
                 [&](auto bits) { Rotate<decltype(bits)::value>(picture, TTileSpan(tile), tile, false); });
}

} // namespace tilora
