#include "tiles/TileEdit.h"

#include <algorithm>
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
#endif

// Builds the turned tile in a bitmap of the picture's own format (so every
// colour comes back exact) and copies it back in one block. Counter-
// clockwise: turned (u, v) = tile (TW - 1 - v, u); clockwise: turned (u, v)
// = tile (v, TH - 1 - u). Worked in square blocks to stay in the cache.
template <int Bits>
void Rotate(TBitmap& b, const TTileSpan& t, const TRect& tile, bool counterClockwise) {
    using Row = TPixelRow<Bits>;
    TBitmap turned = TBitmap::Uninitialized(int32_t(t.Height), int32_t(t.Width), b.Format());
    const uint32_t black = b.BlackRaw();
    constexpr int64_t kBlock = 64;
    const bool inside = t.Left >= 0 && t.Top >= 0 && t.Left + t.Width <= b.Width() && t.Top + t.Height <= b.Height();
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
