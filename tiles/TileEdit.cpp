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

#if defined(__SSE2__)
// Interleaving of the low or the high halves of two registers, pixel by
// pixel, for pixels of B bytes.
template <size_t B>
__m128i InterleaveLow(__m128i a, __m128i b) {
    static_assert(B == 2 || B == 4);
    return B == 2 ? _mm_unpacklo_epi16(a, b) : _mm_unpacklo_epi32(a, b);
}

template <size_t B>
__m128i InterleaveHigh(__m128i a, __m128i b) {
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
        for (int m = 0; m < 4; ++m) {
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

// A square of a picture, wholly inside it.
struct TSquare {
    int64_t Left, Top, Side;
};

// A square turns in place, each pixel trading places along its cycle of
// four: no scratch bitmap to fault in and copy back. Counter-clockwise, new
// (x, y) = old (N - 1 - y, x), so the cycle of (x, y) reads (N - 1 - y, x),
// (N - 1 - x, N - 1 - y), (y, N - 1 - x) in turn; clockwise runs the same
// cycle backwards. One cycle starts at each (x, y) with x < ceil(N / 2),
// y < floor(N / 2); the odd centre stays. Whole blocks cycle where they
// fit, single pixels at the edges of that region.
template <size_t B>
class TSquareTurn {
    using Transpose = TBlockTranspose<B>;
    using TBlock = typename Transpose::TBlock;
    static constexpr int64_t K = Transpose::kSide;

public:
    TSquareTurn(TBitmap& b, const TSquare& s, bool counterClockwise)
        : b_(b), s_(s), n_(s.Side), ccw_(counterClockwise), stride_(ptrdiff_t(b.Stride())) {}

    void Run() {
        const int64_t w = (n_ + 1) / 2, h = n_ / 2;
        const int64_t blockW = w / K * K, blockH = h / K * K;
        for (int64_t y = 0; y < blockH; y += K)
            for (int64_t x = 0; x < blockW; x += K) CycleBlocks(x, y);
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = y < blockH ? blockW : 0; x < w; ++x) CyclePixels(x, y);
    }

private:
    uint8_t* At(int64_t x, int64_t y) const { return b_.ScanLine(int32_t(s_.Top + y)) + size_t(s_.Left + x) * B; }

    struct TCorner {
        int64_t X, Y;
    };

    // Counter-clockwise, place i of a cycle takes what was at place i + 1;
    // clockwise, what was at place i - 1.
    int From(int i) const { return (i + (ccw_ ? 1 : 3)) % 4; }

    // Top-left corners of the four blocks of the cycle that starts at block (x, y).
    std::array<TCorner, 4> Corners(int64_t x, int64_t y) const {
        const int64_t far = n_ - K;
        return {{{x, y}, {far - y, x}, {far - x, far - y}, {y, far - x}}};
    }

    // The block at (x, y), read the way the turn reads it: rows top down
    // (counter-clockwise) or bottom up (clockwise).
    TBlock Load(const TCorner& c) const {
        return ccw_ ? Transpose::Load(At(c.X, c.Y), stride_) : Transpose::Load(At(c.X, c.Y + K - 1), -stride_);
    }

    // Row m of the turned block takes column m of the block as read: from
    // the bottom row up counter-clockwise, from the top down clockwise.
    void StoreTurned(const TBlock& block, const TCorner& c) {
        uint8_t* row = ccw_ ? At(c.X, c.Y + K - 1) : At(c.X, c.Y);
        const ptrdiff_t step = ccw_ ? -stride_ : stride_;
        uint8_t* out[K];
        for (int m = 0; m < K; ++m, row += step) out[m] = row;
        Transpose::StoreTransposed(block, out);
    }

    void CycleBlocks(int64_t x, int64_t y) {
        const std::array<TCorner, 4> corners = Corners(x, y);
        TBlock blocks[4];
        for (int i = 0; i < 4; ++i) blocks[i] = Load(corners[i]);
        for (int i = 0; i < 4; ++i) StoreTurned(blocks[From(i)], corners[i]);
    }

    void CyclePixels(int64_t x, int64_t y) {
        const int64_t last = n_ - 1;
        uint8_t* p[4] = {At(x, y), At(last - y, x), At(last - x, last - y), At(y, last - x)};
        uint8_t old[4][B];
        for (int i = 0; i < 4; ++i) std::memcpy(old[i], p[i], B);
        for (int i = 0; i < 4; ++i) std::memcpy(p[i], old[From(i)], B);
    }

    TBitmap& b_;
    const TSquare s_;
    const int64_t n_;
    const bool ccw_;
    const ptrdiff_t stride_;
};

// The turned tile is TH wide and TW tall, and goes back over the tile with
// black beyond it, so only the square of the shorter side at its top-left
// survives. Counter-clockwise, turned (u, v) = tile (TW - 1 - v, u): that
// square is the tile's right square turned (its top one if it is tall).
// Clockwise, turned (u, v) = tile (v, TH - 1 - u): its left square (its
// bottom one if it is tall). The rest of the tile turns black.
TSquare SurvivingSource(const TTileSpan& t, bool counterClockwise) {
    const int64_t side = std::min(t.Width, t.Height);
    return counterClockwise ? TSquare{t.Left + t.Width - side, t.Top, side}
                            : TSquare{t.Left, t.Top + t.Height - side, side};
}

// Paints a rectangle inside the picture black: one row pixel by pixel, the
// others copied from it.
template <int Bits>
void FillBlack(TBitmap& b, int64_t left, int64_t top, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return;
    const size_t offset = size_t(left) * (Bits / 8), bytes = size_t(width) * (Bits / 8);
    uint8_t* first = b.ScanLine(int32_t(top));
    for (int64_t x = left; x < left + width; ++x) TPixelRow<Bits>::Set(first, int32_t(x), b.BlackRaw());
    for (int64_t y = top + 1; y < top + height; ++y) std::memcpy(b.ScanLine(int32_t(y)) + offset, first + offset, bytes);
}

// A tile wholly inside a picture of whole-byte pixels: the surviving square
// moves to the tile's corner (up or left, so rows copied top down never
// overwrite rows still to be read) and turns there.
template <int Bits>
void TurnInside(TBitmap& b, const TTileSpan& t, bool counterClockwise) {
    constexpr size_t B = Bits / 8;
    const TSquare from = SurvivingSource(t, counterClockwise), to{t.Left, t.Top, from.Side};
    if (from.Left != to.Left || from.Top != to.Top)
        for (int64_t y = 0; y < to.Side; ++y)
            std::memmove(b.ScanLine(int32_t(to.Top + y)) + size_t(to.Left) * B,
                         b.ScanLine(int32_t(from.Top + y)) + size_t(from.Left) * B, size_t(to.Side) * B);
    TSquareTurn<B>(b, to, counterClockwise).Run();
    if (t.Width > t.Height)
        FillBlack<Bits>(b, t.Left + to.Side, t.Top, t.Width - to.Side, t.Height);
    else
        FillBlack<Bits>(b, t.Left, t.Top + to.Side, t.Width, t.Height - to.Side);
}

// Any other tile: the surviving square is turned into a bitmap of the
// picture's own format (so every colour comes back exact), pixels outside
// the picture reading black, and copied back over the whole tile, the copy
// reading black beyond it. Worked in square blocks to stay in the cache.
template <int Bits>
void TurnThroughCopy(TBitmap& b, const TTileSpan& t, const TRect& tile, bool counterClockwise) {
    using Row = TPixelRow<Bits>;
    const int64_t side = std::min(t.Width, t.Height);
    // Pixels under a byte are set by reading and rewriting their byte, so
    // those bitmaps start defined.
    TBitmap turned = Bits < 8 ? TBitmap(int32_t(side), int32_t(side), b.Format())
                              : TBitmap::Uninitialized(int32_t(side), int32_t(side), b.Format());
    const uint32_t black = b.BlackRaw();
    constexpr int64_t kBlock = 64;
    for (int64_t v0 = 0; v0 < side; v0 += kBlock) {
        const int64_t v1 = std::min(v0 + kBlock, side);
        for (int64_t u0 = 0; u0 < side; u0 += kBlock) {
            const int64_t u1 = std::min(u0 + kBlock, side);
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
    CopyRect(b, tile, turned, Rect(0, 0, tile.Right - tile.Left, tile.Bottom - tile.Top));
}

template <int Bits>
void Rotate(TBitmap& b, const TTileSpan& t, const TRect& tile, bool counterClockwise) {
    if constexpr (Bits % 8 == 0) {
        if (t.Left >= 0 && t.Top >= 0 && t.Left + t.Width <= b.Width() && t.Top + t.Height <= b.Height()) {
            TurnInside<Bits>(b, t, counterClockwise);
            return;
        }
    }
    TurnThroughCopy<Bits>(b, t, tile, counterClockwise);
}

} // namespace

void SwapTiles(TBitmap& picture, const TRect& start, const TRect& drop) {
    // Offsets (u, v) from each rectangle's corner at which both partners lie
    // inside the picture; only those pixels trade places, so nothing is ever
    // traded for a colour from outside.
    const int64_t w = std::min(start.Width(), drop.Width()), h = std::min(start.Height(), drop.Height());
    const int64_t u0 = std::max<int64_t>({0, -int64_t(start.Left), -int64_t(drop.Left)});
    const int64_t v0 = std::max<int64_t>({0, -int64_t(start.Top), -int64_t(drop.Top)});
    const int64_t u1 = std::min<int64_t>({w, picture.Width() - int64_t(start.Left), picture.Width() - int64_t(drop.Left)});
    const int64_t v1 =
        std::min<int64_t>({h, picture.Height() - int64_t(start.Top), picture.Height() - int64_t(drop.Top)});
    if (u0 >= u1 || v0 >= v1 || (start.Left == drop.Left && start.Top == drop.Top)) return;
    // Inside the picture, so every edge fits in 32 bits.
    const auto part = [&](const TRect& r) {
        return Rect(int32_t(r.Left + u0), int32_t(r.Top + v0), int32_t(r.Left + u1), int32_t(r.Top + v1));
    };
    const TRect a = part(start), b = part(drop);
    // The saved part keeps the picture's own format, so it comes back exact.
    TBitmap saved(int32_t(u1 - u0), int32_t(v1 - v0), picture.Format());
    const TRect save = saved.Bounds();
    CopyRect(saved, save, picture, a);
    CopyRect(picture, a, picture, b);
    CopyRect(picture, b, saved, save);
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
