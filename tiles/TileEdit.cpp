#include "tiles/TileEdit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "picture/Canvas.h"
#include "picture/PixelAccess.h"
#include "tiles/TileKernels.h"

namespace tilora {

namespace {

using kernels::MirrorPixels24;
using kernels::ReverseBytes;
using kernels::TBlockTranspose;

// Pixels of a tile are addressed as tile + offset; offsets stay below the
// tile's size, so 64-bit arithmetic keeps every position exact.
struct TTileSpan {
    int64_t Left, Top, Width, Height;
    explicit TTileSpan(const TRect& r) : Left(r.Left), Top(r.Top), Width(r.Width()), Height(r.Height()) {}
};

bool InsideX(const TBitmap& b, int64_t x) { return x >= 0 && x < b.Width(); }
bool InsideY(const TBitmap& b, int64_t y) { return y >= 0 && y < b.Height(); }

// Exchanges the pixels first + i and last - i of a row for i < pairs;
// `meet` says that the pairs meet in the middle, so that the run between
// first and last is all mirrored.
template <int Bits>
void MirrorRun(uint8_t* row, int64_t first, int64_t last, int64_t pairs, bool meet) {
    if constexpr (Bits == 8) {
        if (meet) {
            ReverseBytes(row + first, row + last + 1);
            return;
        }
    }
    if constexpr (Bits == 24) {
        MirrorPixels24(row + size_t(first) * 3, row + size_t(last + 1) * 3, pairs);
    } else if constexpr (Bits % 8 == 0) {
        constexpr size_t B = Bits / 8;
        uint8_t* p = row + size_t(first) * B;
        uint8_t* q = row + size_t(last) * B;
        for (int64_t i = 0; i < pairs; ++i, p += B, q -= B) {
            uint8_t a[B];
            std::memcpy(a, p, B);
            std::memcpy(p, q, B);
            std::memcpy(q, a, B);
        }
    } else {
        using Row = TPixelRow<Bits>;
        int32_t p = int32_t(first), q = int32_t(last);
        for (int64_t i = 0; i < pairs; ++i, ++p, --q) {
            const uint32_t a = Row::Get(row, p);
            Row::Set(row, p, Row::Get(row, q));
            Row::Set(row, q, a);
        }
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
        if (hi > lo) MirrorRun<Bits>(row, t.Left + lo, right - lo, hi - lo, hi == half);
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
    for (int64_t y = top + 1; y < top + height; ++y)
        std::memcpy(b.ScanLine(int32_t(y)) + offset, first + offset, bytes);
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
    if (t.Width > t.Height) FillBlack<Bits>(b, t.Left + to.Side, t.Top, t.Width - to.Side, t.Height);
    else FillBlack<Bits>(b, t.Left, t.Top + to.Side, t.Width, t.Height - to.Side);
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

}  // namespace

void SwapTiles(TBitmap& picture, const TRect& start, const TRect& drop) {
    // Offsets (u, v) from each rectangle's corner at which both partners lie
    // inside the picture; only those pixels trade places, so nothing is ever
    // traded for a colour from outside.
    const int64_t w = std::min(start.Width(), drop.Width()), h = std::min(start.Height(), drop.Height());
    const int64_t u0 = std::max<int64_t>({0, -int64_t(start.Left), -int64_t(drop.Left)});
    const int64_t v0 = std::max<int64_t>({0, -int64_t(start.Top), -int64_t(drop.Top)});
    const int64_t u1 =
        std::min<int64_t>({w, picture.Width() - int64_t(start.Left), picture.Width() - int64_t(drop.Left)});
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

}  // namespace tilora
