#include "tiles/Solve.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numeric>
#include <optional>
#include <queue>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "picture/Cores.h"
#include "picture/Error.h"
#include "picture/PixelAccess.h"
#include "tiles/Random.h"
#include "tiles/SolveCost.h"
#include "tiles/TileEdit.h"
#include "tiles/TileEditor.h"
#include "tiles/TileMap.h"

namespace tilora {

namespace {

// Sides of a tile as it is shown, clockwise from the top.
constexpr int kTop = 0, kRight = 1, kBottom = 2, kLeft = 3;
constexpr int Opposite(int side) { return (side + 2) & 3; }
// Where a side ends up when the tile is mirrored left to right.
constexpr std::array<int, 4> kMirrorSide{kTop, kLeft, kBottom, kRight};

// An orientation: bit 2 mirrors the stored tile left to right, then bits
// 0-1 turn it that many quarter turns counter-clockwise.
constexpr bool Mirrored(int o) { return (o & 4) != 0; }
constexpr int TurnsOf(int o) { return o & 3; }
// The stored side that shows as `side` under orientation o. A quarter turn
// counter-clockwise brings the right side to the top.
constexpr int StoredSide(int o, int side) {
    const int turned = (side + TurnsOf(o)) & 3;
    return Mirrored(o) ? kMirrorSide[size_t(turned)] : turned;
}
// The orientation g applied after o.
constexpr int Compose(int g, int o) {
    const int t = Mirrored(g) ? TurnsOf(g) - TurnsOf(o) : TurnsOf(g) + TurnsOf(o);
    return ((Mirrored(g) != Mirrored(o)) ? 4 : 0) | (t & 3);
}

// ---- Borders ----
//
// Two tiles fit when the change from one's border pixels to the other's
// looks like the change each tile shows just inside its own border
// (Gallagher's Mahalanobis gradient compatibility, both ways). For border a
// with mean gradient m and inverse gradient covariance S, against border b
// whose pixels b_k meet a's pixels a_k:
//   sum_k (b_k - x_k)' S (b_k - x_k),  x_k = a_k + m,
//   = <S, sum_k b_k b_k'> + sum_k x_k' S x_k - 2 sum_k b_k . (S x_k),
// where only the last term needs both borders: one dot product. So every
// border keeps its pixels (centred on 0, red, green and blue per pixel,
// clockwise around the tile), its S x_k, both also reversed, and the
// constants. Two shown tiles meet with their clockwise runs in opposite
// directions unless exactly one of them is mirrored.
using solve::CrossSum;

// Keeps a flat border's model from claiming certainty it does not have: as
// if every gradient also carried noise of this variance.
constexpr double kGradientNoise = 1.0;

// A mix saved as JPEG keeps colour at half resolution, and the decoder's
// interpolation gives each tile's outermost row a quarter of the colour of
// the tile the mix put beside it. Such a picture shows it: the colour step
// from a tile's outermost row to the next is far larger than the one a row
// further in (in a picture whose tiles kept their pixels the two are
// alike). Past this ratio the borders compare brightness and colour apart:
// brightness from the outermost rows as usual, colour from one row in,
// carried over the three steps to the other tile's row, and trusted less
// (the colour blocks' rounding reaches over the seams too).
constexpr double kBlendedColour = 1.5;
constexpr double kBlendedColourNoise = 100.0;

// A photograph that was a JPEG before it was mixed keeps the coder's 8 x 8
// blocks: small steps in brightness along every eighth line, strongest in
// flat parts, where the borders say least. Each tile carries them at the
// distance from its borders that its place in the picture gave it, so two
// tiles that met there continue the lines' rhythm across their seam, and a
// pair that breaks it pays up to kBlockPenalty per border pixel. A tile
// shows its lines' phase when the steps along them stand out against the
// other lines by more than kBlockClear (in units of the other lines' mean
// step plus a quarter of a level); full trust takes kBlockClear more.
constexpr int32_t kJpegBlock = 8;
constexpr int32_t kBlockLeast = 2 * kJpegBlock;
constexpr double kBlockClear = 0.75;
constexpr float kBlockPenalty = 1.0f;

// Brightness as JPEG keeps it.
double Brightness(TColor c) { return 0.299 * RedOf(c) + 0.587 * GreenOf(c) + 0.114 * BlueOf(c); }

struct TBorderModel {
    std::array<float, 6> Inverse{};  // S as xx, yy, zz, xy, xz, yz
    std::array<float, 6> Moments{};  // sum of v v' in the same order
    float Own = 0;                   // sum of x' S x
};

// <S, M> for symmetric S and M held as xx, yy, zz, xy, xz, yz.
float Inner(const std::array<float, 6>& s, const std::array<float, 6>& m) {
    return s[0] * m[0] + s[1] * m[1] + s[2] * m[2] + 2 * (s[3] * m[3] + s[4] * m[4] + s[5] * m[5]);
}

class TBorders {
public:
    TBorders(const TBitmap& picture, const TTileGrid& grid, bool blockPhases) : rows_(grid.Rows), cols_(grid.Cols) {
        const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
        const int32_t tiles = rows_ * cols_;
        hasRightStrip_ = picture.Width() > cols_ * tw;
        hasBottomStrip_ = picture.Height() > rows_ * th;
        const int32_t edges = 4 * tiles + rows_ + cols_;
        // Runs of 3 x length floats, padded with zeros to whole vectors.
        const size_t across = (size_t(tw) * 3 + 7) / 8 * 8, down = (size_t(th) * 3 + 7) / 8 * 8;
        offset_.resize(size_t(edges));
        run_.resize(size_t(edges));
        length_.resize(size_t(edges));
        size_t total = 0;
        for (int32_t e = 0; e < edges; ++e) {
            const bool horizontal = e < 4 * tiles ? (e % 4 == kTop || e % 4 == kBottom) : e >= 4 * tiles + rows_;
            run_[size_t(e)] = horizontal ? across : down;
            length_[size_t(e)] = horizontal ? tw : th;
            offset_[size_t(e)] = total;
            total += 4 * run_[size_t(e)];
        }
        data_.assign(total, 0.0f);
        models_.resize(size_t(edges));

        DispatchBits(picture.BitsPerPixel(), [&](auto bits) {
            using Row = TPixelRow<decltype(bits)::value>;
            const auto color = [&](int32_t x, int32_t y) {
                return picture.RawToColor(Row::Get(picture.ScanLine(y), x));
            };
            std::vector<std::array<double, 3>> outer, gradient;
            // Pixel k clockwise along side `side` of the w x h block at
            // (x0, y0), d rows in from the border.
            const auto pixel = [&](int32_t x0, int32_t y0, int32_t w, int32_t h, int side, int32_t k, int32_t d) {
                switch (side) {
                case kTop: return color(x0 + k, y0 + d);
                case kRight: return color(x0 + w - 1 - d, y0 + k);
                case kBottom: return color(x0 + w - 1 - k, y0 + h - 1 - d);
                default: return color(x0 + d, y0 + h - 1 - k);
                }
            };
            // Brightness and the two colour differences, as JPEG keeps them.
            const auto split = [](TColor c) -> std::array<double, 3> {
                const double r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
                return {Brightness(c), -0.168736 * r - 0.331264 * g + 0.5 * b, 0.5 * r - 0.418688 * g - 0.081312 * b};
            };
            if (tw >= 3 && th >= 3) {
                double outerStep = 0, innerStep = 0;
                for (int32_t r = 0; r < rows_; ++r)
                    for (int32_t c = 0; c < cols_; ++c)
                        for (int side = 0; side < 4; ++side)
                            for (int32_t k = 0, n = side % 2 ? th : tw; k < n; ++k) {
                                const auto p0 = split(pixel(c * tw, r * th, tw, th, side, k, 0));
                                const auto p1 = split(pixel(c * tw, r * th, tw, th, side, k, 1));
                                const auto p2 = split(pixel(c * tw, r * th, tw, th, side, k, 2));
                                for (size_t i = 1; i < 3; ++i)
                                    outerStep += (p0[i] - p1[i]) * (p0[i] - p1[i]),
                                        innerStep += (p1[i] - p2[i]) * (p1[i] - p2[i]);
                            }
                blended_ = outerStep > kBlendedColour * innerStep && outerStep > 0;
            }
            // Side `side` of the w x h block at (x0, y0): each pixel and the
            // step to it from inside (none when the block has no inside).
            const auto fill = [&](int32_t edge, int32_t x0, int32_t y0, int32_t w, int32_t h, int side) {
                const int32_t length = length_[size_t(edge)];
                const int32_t depth = std::min(blended_ ? 2 : 1, ((side == kTop || side == kBottom) ? h : w) - 1);
                outer.clear();
                gradient.clear();
                for (int32_t k = 0; k < length; ++k) {
                    TColor at[3];
                    for (int32_t d = 0; d < 3; ++d) at[d] = pixel(x0, y0, w, h, side, k, std::min(d, depth));
                    if (blended_) {
                        const auto p0 = split(at[0]), p1 = split(at[1]), p2 = split(at[2]);
                        outer.push_back({p0[0] - 128.0, p1[1], p1[2]});
                        gradient.push_back({p0[0] - p1[0], 3 * (p1[1] - p2[1]), 3 * (p1[2] - p2[2])});
                        continue;
                    }
                    const std::array<double, 3> o{RedOf(at[0]) - 128.0, GreenOf(at[0]) - 128.0, BlueOf(at[0]) - 128.0};
                    outer.push_back(o);
                    gradient.push_back(
                        {o[0] + 128.0 - RedOf(at[1]), o[1] + 128.0 - GreenOf(at[1]), o[2] + 128.0 - BlueOf(at[1])});
                }
                Describe(edge, outer, gradient);
            };
            for (int32_t r = 0; r < rows_; ++r)
                for (int32_t c = 0; c < cols_; ++c)
                    for (int side = 0; side < 4; ++side) fill(4 * (r * cols_ + c) + side, c * tw, r * th, tw, th, side);
            if (blockPhases && !blended_ && tw >= kBlockLeast && th >= kBlockLeast) FindBlockPhases(tw, th, color);
            // The strips as the left side of a block right of the grid and
            // the top side of a block below it.
            if (hasRightStrip_)
                for (int32_t r = 0; r < rows_; ++r)
                    fill(RightStrip(r), cols_ * tw, r * th, picture.Width() - cols_ * tw, th, kLeft);
            if (hasBottomStrip_)
                for (int32_t c = 0; c < cols_; ++c)
                    fill(BottomStrip(c), c * tw, rows_ * th, tw, picture.Height() - rows_ * th, kTop);
        });
    }

    int32_t Tiles() const { return rows_ * cols_; }
    int32_t RightStrip(int32_t row) const { return 4 * Tiles() + row; }
    int32_t BottomStrip(int32_t col) const { return 4 * Tiles() + rows_ + col; }
    bool HasRightStrip() const { return hasRightStrip_; }
    bool HasBottomStrip() const { return hasBottomStrip_; }

    // How badly edge b continues edge a, both ways; `same` when their
    // clockwise runs meet in the same direction (exactly one of the two
    // tiles mirrored).
    float Cost(int32_t a, int32_t b, bool same) const {
        const TBorderModel& ma = models_[size_t(a)];
        const TBorderModel& mb = models_[size_t(b)];
        const float cross = CrossSum(Run(a, kValues), Run(b, same ? kScaled : kScaledBack),
                                     Run(b, same ? kValues : kValuesBack), Run(a, kScaled), run_[size_t(a)]);
        const float fit = Inner(ma.Inverse, mb.Moments) + ma.Own + Inner(mb.Inverse, ma.Moments) + mb.Own - 2 * cross;
        float broken = 0;
        if (!phase_.empty() && ((phase_[size_t(a)] + phase_[size_t(b)]) % kJpegBlock) != 0)
            broken =
                kBlockPenalty * float(length_[size_t(a)]) * std::min(phaseTrust_[size_t(a)], phaseTrust_[size_t(b)]);
        return std::max(0.0f, fit) + broken;
    }

private:
    enum { kValues = 0, kValuesBack = 1, kScaled = 2, kScaledBack = 3 };
    float* Run(int32_t edge, int which) {
        return data_.data() + offset_[size_t(edge)] + size_t(which) * run_[size_t(edge)];
    }
    const float* Run(int32_t edge, int which) const {
        return data_.data() + offset_[size_t(edge)] + size_t(which) * run_[size_t(edge)];
    }

    // The phase of the block lines at each tile border: their distance from
    // it, modulo the block size. Lines at distance d from one border lie at
    // the tile's size minus d from the opposite one; two borders that meet
    // carry one rhythm when their phases add up to a whole block. Tiles
    // taken from columns c of the picture show phases p - c w (mod 8) for
    // one p, so the phases worth considering are those the tiles agree on.
    template <class Color>
    void FindBlockPhases(int32_t tw, int32_t th, const Color& color) {
        const int32_t tiles = Tiles();
        std::vector<double> luma(size_t(tw) * size_t(th));
        // Per tile and axis: each phase's mean step, and the mean of all.
        std::vector<std::array<double, kJpegBlock + 1>> steps(size_t(tiles) * 2);
        for (int32_t t = 0; t < tiles; ++t) {
            const int32_t x0 = t % cols_ * tw, y0 = t / cols_ * th;
            for (int32_t y = 0; y < th; ++y)
                for (int32_t x = 0; x < tw; ++x)
                    luma[size_t(y) * size_t(tw) + size_t(x)] = Brightness(color(x0 + x, y0 + y));
            for (int axis = 0; axis < 2; ++axis) {
                const int32_t n = axis ? th : tw, along = axis ? tw : th;
                std::array<double, kJpegBlock + 1> sum{}, count{};
                for (int32_t d = 1; d < n; ++d) {
                    double step = 0;
                    for (int32_t k = 0; k < along; ++k)
                        step += axis ? std::abs(luma[size_t(d) * size_t(tw) + size_t(k)] -
                                                luma[size_t(d - 1) * size_t(tw) + size_t(k)])
                                     : std::abs(luma[size_t(k) * size_t(tw) + size_t(d)] -
                                                luma[size_t(k) * size_t(tw) + size_t(d - 1)]);
                    sum[size_t(d % kJpegBlock)] += step / along, count[size_t(d % kJpegBlock)] += 1;
                    sum[kJpegBlock] += step / along, count[kJpegBlock] += 1;
                }
                for (size_t p = 0; p <= kJpegBlock; ++p) sum[p] /= std::max(count[p], 1.0);
                steps[size_t(t) * 2 + size_t(axis)] = sum;
            }
        }
        phase_.assign(models_.size(), 0);
        phaseTrust_.assign(models_.size(), 0.0f);
        for (int axis = 0; axis < 2; ++axis) {
            const int32_t n = axis ? th : tw;
            const int32_t coset = std::gcd(n, kJpegBlock);
            // Each tile votes for the phase whose lines stand out most.
            std::array<double, kJpegBlock> votes{};
            for (int32_t t = 0; t < tiles; ++t) {
                const auto& m = steps[size_t(t) * 2 + size_t(axis)];
                const size_t best = size_t(std::max_element(m.begin(), m.begin() + kJpegBlock) - m.begin());
                votes[best] += m[best] - m[kJpegBlock];
            }
            int32_t residue = 0;
            std::array<double, kJpegBlock> byResidue{};
            for (int32_t p = 0; p < kJpegBlock; ++p) byResidue[size_t(p % coset)] += votes[size_t(p)];
            for (int32_t q = 1; q < coset; ++q)
                if (byResidue[size_t(q)] > byResidue[size_t(residue)]) residue = q;
            for (int32_t t = 0; t < tiles; ++t) {
                const auto& m = steps[size_t(t) * 2 + size_t(axis)];
                int32_t best = residue;
                for (int32_t p = residue; p < kJpegBlock; p += coset)
                    if (m[size_t(p)] > m[size_t(best)]) best = p;
                double second = -1, rest = 0, restCount = 0;
                for (int32_t p = 0; p < kJpegBlock; ++p) {
                    if (p == best) continue;
                    if (p % coset == residue) second = std::max(second, m[size_t(p)]);
                    rest += m[size_t(p)], restCount += 1;
                }
                rest /= restCount;
                if (second < 0) second = rest;
                const double clear = (m[size_t(best)] - second) / (rest + 0.25);
                const float trust = float(std::clamp((clear - kBlockClear) / kBlockClear, 0.0, 1.0));
                const size_t near = size_t(t) * 4 + size_t(axis ? kTop : kLeft);
                const size_t far = size_t(t) * 4 + size_t(axis ? kBottom : kRight);
                phase_[near] = int8_t(best);
                phase_[far] = int8_t(((n - best) % kJpegBlock + kJpegBlock) % kJpegBlock);
                phaseTrust_[near] = phaseTrust_[far] = trust;
            }
        }
    }

    void Describe(int32_t edge, const std::vector<std::array<double, 3>>& outer,
                  const std::vector<std::array<double, 3>>& gradient) {
        const size_t n = outer.size();
        double mean[3] = {0, 0, 0};
        for (const auto& g : gradient)
            for (int c = 0; c < 3; ++c) mean[c] += g[size_t(c)] / double(n);
        double cov[3][3] = {};
        for (const auto& g : gradient)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    cov[i][j] += (g[size_t(i)] - mean[i]) * (g[size_t(j)] - mean[j]) / double(n);
        for (int i = 0; i < 3; ++i) cov[i][i] += blended_ && i > 0 ? kBlendedColourNoise : kGradientNoise;
        // The inverse of a symmetric 3 x 3 matrix through its cofactors.
        const double a = cov[0][0], b = cov[0][1], c = cov[0][2], d = cov[1][1], e = cov[1][2], f = cov[2][2];
        const double ca = d * f - e * e, cb = c * e - b * f, cc = b * e - c * d;
        const double det = a * ca + b * cb + c * cc;
        const double inv = det > 1e-12 ? 1.0 / det : 0.0;
        const double s[3][3] = {{ca * inv, cb * inv, cc * inv},
                                {cb * inv, (a * f - c * c) * inv, (b * c - a * e) * inv},
                                {cc * inv, (b * c - a * e) * inv, (a * d - b * b) * inv}};
        TBorderModel& m = models_[size_t(edge)];
        m.Inverse = {float(s[0][0]), float(s[1][1]), float(s[2][2]), float(s[0][1]), float(s[0][2]), float(s[1][2])};
        double moments[6] = {}, own = 0;
        float* values = Run(edge, kValues);
        float* valuesBack = Run(edge, kValuesBack);
        float* scaled = Run(edge, kScaled);
        float* scaledBack = Run(edge, kScaledBack);
        for (size_t k = 0; k < n; ++k) {
            const auto& v = outer[k];
            const double x[3] = {v[0] + mean[0], v[1] + mean[1], v[2] + mean[2]};
            for (int i = 0; i < 3; ++i) {
                const double sx = s[i][0] * x[0] + s[i][1] * x[1] + s[i][2] * x[2];
                own += x[i] * sx;
                values[3 * k + size_t(i)] = valuesBack[3 * (n - 1 - k) + size_t(i)] = float(v[size_t(i)]);
                scaled[3 * k + size_t(i)] = scaledBack[3 * (n - 1 - k) + size_t(i)] = float(sx);
            }
            moments[0] += v[0] * v[0], moments[1] += v[1] * v[1], moments[2] += v[2] * v[2];
            moments[3] += v[0] * v[1], moments[4] += v[0] * v[2], moments[5] += v[1] * v[2];
        }
        for (int i = 0; i < 6; ++i) m.Moments[size_t(i)] = float(moments[i]);
        m.Own = float(own);
    }

    int32_t rows_, cols_;
    bool hasRightStrip_ = false, hasBottomStrip_ = false;
    bool blended_ = false;  // see kBlendedColour
    std::vector<float> data_;
    std::vector<size_t> offset_, run_;
    std::vector<int32_t> length_;
    std::vector<TBorderModel> models_;
    std::vector<int8_t> phase_;      // see FindBlockPhases; none for the strips
    std::vector<float> phaseTrust_;  // 0 to 1
};

// ---- The best few partners of every edge ----

struct TMatch {
    float Cost;
    int32_t Edge;
    bool Same;
};

constexpr int kKeep = 10;
// Up to this many tiles left, a cell whose neighbours' partners are all
// placed tries every one of them.
constexpr int32_t kScanAll = 1000;
// Groups of fewer tiles are not moved as a whole; places tried for each,
// and the regrowths allowed in all.
constexpr int32_t kLeastMoved = 4;
constexpr int32_t kMovePlaces = 8;
constexpr int kMoveTries = 200;
// Rectangles taken out and grown in again at the end, and the share of
// tiles (percent) that fit worst, taken out with each.
constexpr int kShakes = 300;
// A picture whose last round of shakes still found something gets another
// round, up to this many shakes in all: a whole picture stops after one.
constexpr int kShakesMost = 1500;
constexpr int32_t kShakeWorst = 10;
// Exchanges of neighbouring blocks at the end, at most.
constexpr int kRolls = 100;
// Rounds of shaking after the picture was mended, at most.
constexpr int kShakeAgain = 3;
// Draws a picture that shaking changed is settled from, on grids of up to
// so many tiles (each draw takes seconds on larger ones).
constexpr size_t kDraws = 4;
constexpr int32_t kDrawsUpTo = 1200;

class TBestMatches {
public:
    explicit TBestMatches(int32_t edges) : matches_(size_t(edges) * kKeep), counts_(size_t(edges), 0) {}

    void Offer(int32_t edge, const TMatch& m) {
        TMatch* list = &matches_[size_t(edge) * kKeep];
        uint8_t& count = counts_[size_t(edge)];
        if (count == kKeep && !Before(m, list[kKeep - 1])) return;
        int i = count < kKeep ? count++ : kKeep - 1;
        while (i > 0 && Before(m, list[i - 1])) {
            list[i] = list[i - 1];
            --i;
        }
        list[i] = m;
    }
    // A total order, so that the lists come out the same however the
    // pairs were shared among threads.
    static bool Before(const TMatch& a, const TMatch& b) {
        if (a.Cost != b.Cost) return a.Cost < b.Cost;
        if (a.Edge != b.Edge) return a.Edge < b.Edge;
        return a.Same < b.Same;
    }
    void Merge(const TBestMatches& other) {
        for (size_t e = 0; e < counts_.size(); ++e)
            for (int i = 0; i < other.counts_[e]; ++i) Offer(int32_t(e), other.matches_[e * kKeep + size_t(i)]);
    }
    int Count(int32_t edge) const { return counts_[size_t(edge)]; }
    const TMatch& At(int32_t edge, int i) const { return matches_[size_t(edge) * kKeep + size_t(i)]; }
    bool Full(int32_t edge) const { return counts_[size_t(edge)] == kKeep; }
    // A cost no partner outside the list can beat.
    float Bound(int32_t edge) const { return Count(edge) ? At(edge, Count(edge) - 1).Cost : 0.0f; }
    // The second-best cost, the yardstick of how sure the best is.
    float Second(int32_t edge) const { return Count(edge) > 1 ? At(edge, 1).Cost : Bound(edge); }

private:
    std::vector<TMatch> matches_;
    std::vector<uint8_t> counts_;
};

// Which stored sides can meet, as (side of one tile, side of another,
// same direction), with the smaller side first.
struct TPairing {
    int A, B;
    bool Same;
    friend bool operator==(const TPairing&, const TPairing&) = default;
};

std::vector<TPairing> Pairings(const std::vector<int>& orientations) {
    std::vector<TPairing> pairings;
    const auto add = [&](int a, int b, bool same) {
        const TPairing p{std::min(a, b), std::max(a, b), same};
        if (std::find(pairings.begin(), pairings.end(), p) == pairings.end()) pairings.push_back(p);
    };
    for (int oa : orientations)
        for (int ob : orientations) {
            const bool same = Mirrored(oa) != Mirrored(ob);
            add(StoredSide(oa, kRight), StoredSide(ob, kLeft), same);
            add(StoredSide(oa, kBottom), StoredSide(ob, kTop), same);
        }
    return pairings;
}

unsigned ThreadCount(const TSolveOptions& options) {
    if (options.Threads) return std::clamp(options.Threads, 1u, 64u);
    return std::clamp(UsableCores(), 1u, 8u);
}

// Scores every allowed pair of edges in blocks of tiles, on every core, each
// thread keeping its own lists; the lists are merged at the end.
TBestMatches FindBestMatches(const TBorders& borders, const std::vector<TPairing>& pairings,
                             const TSolveOptions& options, double progressShare) {
    const int32_t tiles = borders.Tiles();
    const int32_t edges = 4 * tiles;
    constexpr int32_t kBlock = 24;  // tiles whose borders stay in cache together
    const int32_t blocks = (tiles + kBlock - 1) / kBlock;
    const int64_t jobs = int64_t(blocks) * blocks;
    std::atomic<int64_t> next{0}, done{0};

    const auto runJob = [&](int64_t job, TBestMatches& best) {
        const int32_t bi = int32_t(job / blocks), bj = int32_t(job % blocks);
        const int32_t aEnd = std::min(tiles, (bi + 1) * kBlock), bEnd = std::min(tiles, (bj + 1) * kBlock);
        for (int32_t a = bi * kBlock; a < aEnd; ++a)
            for (int32_t b = bj * kBlock; b < bEnd; ++b) {
                if (a == b) continue;
                for (const TPairing& p : pairings) {
                    if (p.A == p.B && a > b) continue;
                    const int32_t ea = 4 * a + p.A, eb = 4 * b + p.B;
                    const float cost = borders.Cost(ea, eb, p.Same);
                    best.Offer(ea, {cost, eb, p.Same});
                    best.Offer(eb, {cost, ea, p.Same});
                }
            }
        done.fetch_add(1, std::memory_order_relaxed);
    };
    const auto work = [&](TBestMatches& best) {
        for (int64_t job; (job = next.fetch_add(1)) < jobs;) runJob(job, best);
    };

    const unsigned threads = std::min<unsigned>(ThreadCount(options), unsigned(std::max<int64_t>(1, jobs)));
    std::vector<TBestMatches> lists;
    lists.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) lists.emplace_back(edges);
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work, std::ref(lists[i]));
        } catch (const std::system_error&) {
            break;  // no thread to be had: the rest runs here
        }
    }
    // The calling thread works too, and reports between its jobs.
    for (int64_t job; (job = next.fetch_add(1)) < jobs;) {
        runJob(job, lists[0]);
        if (options.Progress) options.Progress(progressShare * double(done.load()) / double(jobs));
    }
    helpers.clear();
    for (unsigned i = 1; i < lists.size(); ++i) lists[0].Merge(lists[i]);
    return std::move(lists[0]);
}

// ---- The arrangement ----

struct TPut {
    int32_t Tile = -1;
    int Orient = 0;
};

// A fixed frame of rows x cols cells, row by row.
struct TArrangement {
    int32_t Rows = 0, Cols = 0;
    std::vector<TPut> Cells;
    TPut& At(int32_t c, int32_t r) { return Cells[size_t(r) * size_t(Cols) + size_t(c)]; }
    const TPut& At(int32_t c, int32_t r) const { return Cells[size_t(r) * size_t(Cols) + size_t(c)]; }
};

class TSolver {
public:
    TSolver(const TBorders& borders, const TBestMatches& best, const TTileGrid& grid, std::vector<int> orientations)
        : borders_(borders),
          best_(best),
          rows_(grid.Rows),
          cols_(grid.Cols),
          tiles_(grid.Rows * grid.Cols),
          orientations_(std::move(orientations)) {
        allowed_.fill(false);
        for (int o : orientations_) allowed_[size_t(o)] = true;
        // The orientation that shows stored side `stored` as `side`, with the
        // given mirroring, if there is one.
        for (int side = 0; side < 4; ++side)
            for (int stored = 0; stored < 4; ++stored)
                for (int m = 0; m < 2; ++m) {
                    int& slot = orientFor_[size_t(side)][size_t(stored)][size_t(m)];
                    slot = -1;
                    for (int o : orientations_)
                        if (StoredSide(o, side) == stored && int(Mirrored(o)) == m) slot = o;
                }
    }

    // How badly tile b (shown as ob) continues tile a (shown as oa) on a's
    // side `side`, in units of the two edges' second-best costs. Raw
    // gradient costs span orders of magnitude between flat and busy parts
    // of a picture; measured against what each edge could have had instead
    // they add up fairly, and a hopeless pair counts no more than kHopeless.
    float PairCost(int32_t a, int oa, int32_t b, int ob, int side) const {
        const int32_t ea = 4 * a + StoredSide(oa, side), eb = 4 * b + StoredSide(ob, Opposite(side));
        return Relative(borders_.Cost(ea, eb, Mirrored(oa) != Mirrored(ob)),
                        0.5f * (best_.Second(ea) + best_.Second(eb)));
    }
    static float Relative(float cost, float yardstick) {
        return std::min(kHopeless, cost / std::max(yardstick, 1e-3f));
    }
    static constexpr float kHopeless = 4.0f;

    // Mutual best partners on that side.
    bool BestBuddies(int32_t a, int oa, int32_t b, int ob, int side) const {
        const int32_t ea = 4 * a + StoredSide(oa, side), eb = 4 * b + StoredSide(ob, Opposite(side));
        const bool same = Mirrored(oa) != Mirrored(ob);
        return best_.Count(ea) && best_.Count(eb) && best_.At(ea, 0).Edge == eb && best_.At(ea, 0).Same == same &&
               best_.At(eb, 0).Edge == ea;
    }

    // The cost a tile pays against the strips in the last column or row.
    float StripCost(int32_t tile, int o, int32_t c, int32_t r) const {
        float cost = 0;
        if (c == cols_ - 1 && borders_.HasRightStrip())
            cost += Relative(borders_.Cost(4 * tile + StoredSide(o, kRight), borders_.RightStrip(r), Mirrored(o)),
                             best_.Second(4 * tile + StoredSide(o, kRight)));
        if (r == rows_ - 1 && borders_.HasBottomStrip())
            cost += Relative(borders_.Cost(4 * tile + StoredSide(o, kBottom), borders_.BottomStrip(c), Mirrored(o)),
                             best_.Second(4 * tile + StoredSide(o, kBottom)));
        return cost;
    }

    double TotalCost(const TArrangement& a, bool strips) const {
        double total = 0;
        for (int32_t r = 0; r < rows_; ++r)
            for (int32_t c = 0; c < cols_; ++c) {
                const TPut& p = a.At(c, r);
                if (c + 1 < cols_)
                    total += PairCost(p.Tile, p.Orient, a.At(c + 1, r).Tile, a.At(c + 1, r).Orient, kRight);
                if (r + 1 < rows_)
                    total += PairCost(p.Tile, p.Orient, a.At(c, r + 1).Tile, a.At(c, r + 1).Orient, kBottom);
                if (strips) total += StripCost(p.Tile, p.Orient, c, r);
            }
        return total;
    }

    // Grows a whole arrangement from the seed pieces (cells of a frame-sized
    // arrangement, -1 where empty), or from `firstTile` when none (from the
    // surest tile when the seed is empty): first freely, then inside the
    // frame laid where it holds the most.
    // With a shift, the seed moves by it inside the frame and stays there.
    TArrangement Grow(const TArrangement* seed, int32_t firstTile, bool useStrips, const TCell* shift = nullptr);
    // Grows the cells `seed` leaves open and takes the result when the whole
    // picture then costs less than `cost`.
    bool RegrowIfCheaper(const TArrangement& seed, TArrangement& a, double& cost, bool strips);

    // The largest group of tiles joined by best-buddy borders.
    TArrangement LargestSegment(const TArrangement& a) const;
    // Each cell's group of tiles joined by best buddies, the largest 0.
    // With `looped`, only links that close a square of four best-buddy links
    // count: a wrong pair in a flat part may be best buddies by chance, the
    // four round a square seldom are.
    std::vector<int32_t> Segments(const TArrangement& a, bool looped = false) const;
    // The frame is known: tries the largest group at other places in it,
    // the nearest first, as the rest of the picture may have pushed it
    // aside; keeps what lowers the cost.
    void TryOtherPlaces(TArrangement& a, double& cost, bool strips, size_t tries);
    // Tries a group (1 the second largest) at the places beside the largest
    // where it fits best, regrowing the rest; keeps what lowers the cost.
    bool PlaceGroup(TArrangement& a, double& cost, bool strips, int32_t group);
    // Builds the picture afresh from its groups of tiles joined by best
    // buddies (single tiles too), each moved as a whole and, where tiles may
    // turn or mirror, turned or mirrored as a whole: the anchor group (0 the
    // largest) stays, then again and again the group and place whose new
    // borders beat their sides' second-best partners by the most; what
    // finds no such place grows in. Keeps the result when the whole picture
    // costs less.
    bool Reassemble(TArrangement& a, double& cost, bool strips, bool looped, int32_t anchor);
    // Tries each group of some size, largest first, at the places in the
    // frame (and, where tiles may turn or mirror, in the turns) where its
    // borders fit the tiles that stay best, and a cell off every way; the
    // tiles it then lies over grow into the cells it left. In flat parts a
    // group one cell off its place costs about as much at its borders as in
    // its place: only the tiles that then fit in tell. Keeps the first move
    // that lowers the cost; `tries` counts down the regrowths allowed.
    bool MoveGroups(TArrangement& a, double& cost, bool strips, int& tries);
    // Takes out the tiles of a rectangle of the frame, with the tiles whose
    // borders fit worst anywhere, and lets them grow in again; keeps what
    // lowers the cost. `tries` such rectangles, drawn from `random`; says
    // whether any helped.
    bool Shake(TArrangement& a, double& cost, bool strips, int tries, TRandom& random);

    // Exchanges of two tiles that lower the total cost, until none does or
    // `passes` passes are done, each cell trying the first `partners`
    // partners its neighbours would rather have there.
    void Mend(TArrangement& a, bool strips, int passes, int partners) const;
    // Moves the last tiles of a run of cells in a rectangle's rows (or
    // columns) to the run's start, the others along: two blocks side by
    // side change places, with no tile turned or regrown. A part grown in
    // two right pieces laid the wrong way round, or one cell off with the
    // tiles it pushed out at its far end, costs more at the few seams
    // where the pieces meet; no exchange of two tiles mends it. Takes the
    // exchange that lowers the cost most, again and again, up to `passes`.
    bool Roll(TArrangement& a, double& cost, bool strips, int passes) const;

    // The turn or mirror of the whole picture that fits the strips best, or
    // failing those leaves the most tiles as they were.
    TArrangement Upright(const TArrangement& a) const;

    float CellConfidence(const TArrangement& a, int32_t c, int32_t r) const;

    // Growths from now on report their share of the work as fractions
    // from `from` to `to`.
    void Report(const std::function<void(double)>& progress, double from, double to) {
        progress_ = progress, progressFrom_ = from, progressTo_ = to, progressDone_ = from;
    }
    // The surest first tiles, best first.
    std::vector<int32_t> SeedTiles(size_t count) const;

private:
    // A group in one of its turns: its cells from its own top left corner,
    // the tiles there as they would then lie, and the sides of them that
    // face no cell of the group; where the group's corner lies now.
    struct TShape {
        int32_t W = 0, H = 0, X = 0, Y = 0;
        std::vector<TCell> At;
        std::vector<TPut> Put;
        std::vector<std::pair<int32_t, int>> Rim;
    };
    // The group on `cells` of `a` in every allowed turn, unturned first.
    std::vector<TShape> Shapes(const TArrangement& a, const std::vector<int32_t>& cells) const;

    struct TChoice {
        int32_t Tile = -1;
        int Orient = 0;
        double Priority = -1;
    };
    class TBoard;
    TChoice Evaluate(TBoard& board, int32_t x, int32_t y) const;
    // The best partners among the tiles not yet placed of the edge facing
    // direction `dir` from a placed tile, for when all its listed ones are.
    std::vector<TMatch> FreshMatches(const TBoard& board, int32_t edge, int dir, bool mirrored) const;

    const TBorders& borders_;
    const TBestMatches& best_;
    int32_t rows_, cols_, tiles_;
    std::vector<int> orientations_;
    std::array<bool, 8> allowed_;
    std::array<std::array<std::array<int, 2>, 4>, 4> orientFor_;
    std::function<void(double)> progress_;
    double progressFrom_ = 0, progressTo_ = 0, progressDone_ = 0;
};

// A board twice the frame in each direction. The picture first grows freely
// from its first tile; then a window the size of the frame is laid over it
// where it holds the most tiles, and only cells inside it stay open.
class TSolver::TBoard {
public:
    TBoard(int32_t rows, int32_t cols, int32_t tiles, bool strips)
        : Rows(rows),
          Cols(cols),
          Width(2 * std::max(rows, cols) + 1),
          Height(2 * std::max(rows, cols) + 1),
          UseStrips(strips),
          cells_(size_t(Width) * size_t(Height)),
          stamps_(cells_.size(), 0),
          placed_(size_t(tiles), 0) {}

    const int32_t Rows, Cols, Width, Height;
    const bool UseStrips;
    int32_t Count = 0;
    // Lists of partners made afresh during this growth, by edge.
    std::unordered_map<int32_t, std::vector<TMatch>> Fresh;
    // The window once laid: its corner and size (cols x rows, or turned).
    bool Windowed = false, Turned = false;
    int32_t WinX = 0, WinY = 0, WinW = 0, WinH = 0;

    const TPut& At(int32_t x, int32_t y) const { return cells_[size_t(y) * size_t(Width) + size_t(x)]; }
    uint32_t& Stamp(int32_t x, int32_t y) { return stamps_[size_t(y) * size_t(Width) + size_t(x)]; }
    bool Placed(int32_t tile) const { return placed_[size_t(tile)] != 0; }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < Width && y < Height; }
    bool InWindow(int32_t x, int32_t y) const { return x >= WinX && y >= WinY && x < WinX + WinW && y < WinY + WinH; }
    bool Open(int32_t x, int32_t y) const { return Inside(x, y) && At(x, y).Tile < 0 && (!Windowed || InWindow(x, y)); }
    void Put(int32_t x, int32_t y, int32_t tile, int orient) {
        cells_[size_t(y) * size_t(Width) + size_t(x)] = {tile, orient};
        placed_[size_t(tile)] = 1;
        ++Count;
    }
    void Take(int32_t x, int32_t y) {
        TPut& cell = cells_[size_t(y) * size_t(Width) + size_t(x)];
        placed_[size_t(cell.Tile)] = 0;
        cell = {};
        --Count;
    }
    // The frame column and row of a board cell, known once the window lies
    // upright; -1 before.
    int32_t FrameCol(int32_t x) const { return Windowed && !Turned ? x - WinX : -1; }
    int32_t FrameRow(int32_t y) const { return Windowed && !Turned ? y - WinY : -1; }

    // Lays the window where it covers the most weight (one weight per
    // placed cell, from `weight`), turned a quarter turn too when
    // `turnedToo`, and takes out every tile outside.
    template <class TWeight>
    void LayWindow(bool turnedToo, const TWeight& weight) {
        // Weights above and left of each point.
        const size_t w = size_t(Width) + 1;
        std::vector<int32_t> sums(w * (size_t(Height) + 1), 0);
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                sums[size_t(y + 1) * w + size_t(x + 1)] =
                    sums[size_t(y) * w + size_t(x + 1)] + sums[size_t(y + 1) * w + size_t(x)] -
                    sums[size_t(y) * w + size_t(x)] + (At(x, y).Tile >= 0 ? weight(x, y) : 0);
        int32_t best = -1;
        for (int turned = 0; turned < (turnedToo ? 2 : 1); ++turned) {
            const int32_t ww = turned ? Rows : Cols, wh = turned ? Cols : Rows;
            for (int32_t y = 0; y + wh <= Height; ++y)
                for (int32_t x = 0; x + ww <= Width; ++x) {
                    const int32_t n = sums[size_t(y + wh) * w + size_t(x + ww)] - sums[size_t(y) * w + size_t(x + ww)] -
                                      sums[size_t(y + wh) * w + size_t(x)] + sums[size_t(y) * w + size_t(x)];
                    if (n > best) best = n, WinX = x, WinY = y, WinW = ww, WinH = wh, Turned = turned != 0;
                }
        }
        Windowed = true;
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                if (At(x, y).Tile >= 0 && !InWindow(x, y)) Take(x, y);
    }

private:
    std::vector<TPut> cells_;
    std::vector<uint32_t> stamps_;
    std::vector<uint8_t> placed_;
};

constexpr int kDx[4] = {0, 1, 0, -1};
constexpr int kDy[4] = {-1, 0, 1, 0};

TSolver::TChoice TSolver::Evaluate(TBoard& board, int32_t x, int32_t y) const {
    struct TNeighbour {
        int Dir;
        TPut Put;
    };
    std::array<TNeighbour, 4> neighbours;
    int count = 0;
    for (int d = 0; d < 4; ++d) {
        const int32_t nx = x + kDx[d], ny = y + kDy[d];
        if (board.Inside(nx, ny) && board.At(nx, ny).Tile >= 0) neighbours[size_t(count++)] = {d, board.At(nx, ny)};
    }
    TChoice choice;
    if (count == 0) return choice;

    // Candidates: the best partners of the neighbours' facing edges.
    std::array<std::pair<int32_t, int>, 4 * size_t(kKeep)> candidates;
    int candidateCount = 0;
    float bound = 0;
    bool bounded = true;
    const auto gather = [&](int i, bool refill) {
        const TNeighbour& n = neighbours[size_t(i)];
        const int32_t edge = 4 * n.Put.Tile + StoredSide(n.Put.Orient, Opposite(n.Dir));
        auto fresh = board.Fresh.find(edge);
        if (refill && fresh == board.Fresh.end() && best_.Full(edge))
            fresh = board.Fresh.emplace(edge, FreshMatches(board, edge, Opposite(n.Dir), Mirrored(n.Put.Orient))).first;
        const TMatch* list = fresh != board.Fresh.end() ? fresh->second.data() : &best_.At(edge, 0);
        const int listed = fresh != board.Fresh.end() ? int(fresh->second.size()) : best_.Count(edge);
        for (int k = 0; k < listed; ++k) {
            const TMatch& m = list[k];
            const int32_t tile = m.Edge / 4;
            if (tile >= tiles_ || board.Placed(tile)) continue;
            const int o =
                orientFor_[size_t(n.Dir)][size_t(m.Edge % 4)][size_t(int(Mirrored(n.Put.Orient)) ^ int(m.Same))];
            if (o < 0) continue;
            const std::pair<int32_t, int> c{tile, o};
            if (std::find(candidates.begin(), candidates.begin() + candidateCount, c) ==
                candidates.begin() + candidateCount)
                candidates[size_t(candidateCount++)] = c;
        }
        bound += Relative(listed ? list[listed - 1].Cost : 0.0f, best_.Second(edge));
        bounded = bounded && listed == kKeep;
    };
    for (int i = 0; i < count; ++i) gather(i, false);
    if (candidateCount == 0 && tiles_ - board.Count > kScanAll) {
        // Every listed partner is placed and too many tiles remain to try
        // them all at every look: list the best of the rest, once for each
        // edge in this growth.
        bound = 0;
        bounded = true;
        for (int i = 0; i < count; ++i) gather(i, true);
    }

    const int32_t frameCol = board.UseStrips ? board.FrameCol(x) : -1;
    const int32_t frameRow = board.UseStrips ? board.FrameRow(y) : -1;
    const auto cost = [&](int32_t tile, int o) {
        float sum = 0;
        for (int i = 0; i < count; ++i) {
            const TNeighbour& n = neighbours[size_t(i)];
            sum += PairCost(n.Put.Tile, n.Put.Orient, tile, o, Opposite(n.Dir));
        }
        // Once the picture spans the frame, the strips are neighbours too.
        if (frameCol >= 0 && frameRow >= 0) sum += StripCost(tile, o, frameCol, frameRow);
        return sum;
    };

    float first = INFINITY, second = INFINITY;
    const auto consider = [&](int32_t tile, int o) {
        const float c = cost(tile, o);
        if (c < first) {
            second = first;
            first = c;
            choice.Tile = tile;
            choice.Orient = o;
        } else if (c < second) {
            second = c;
        }
    };
    if (candidateCount > 0) {
        for (int i = 0; i < candidateCount; ++i) consider(candidates[size_t(i)].first, candidates[size_t(i)].second);
        // Tiles outside every list cost at least the lists' last entries.
        if (bounded) second = std::min(second, bound);
    } else {
        for (int32_t tile = 0; tile < tiles_; ++tile)
            if (!board.Placed(tile))
                for (int o : orientations_) consider(tile, o);
    }
    if (choice.Tile < 0) return choice;
    double confidence = (std::isfinite(second) && second > 0) ? 1.0 - double(first) / double(second) : 0.0;
    confidence = std::clamp(confidence, 0.0, 1.0);
    bool buddies = true;
    for (int i = 0; i < count && buddies; ++i) {
        const TNeighbour& n = neighbours[size_t(i)];
        buddies = BestBuddies(n.Put.Tile, n.Put.Orient, choice.Tile, choice.Orient, Opposite(n.Dir));
    }
    // Best buddies on every placed side come first, then the surest.
    choice.Priority = confidence + (buddies ? 1.0 : 0.0) + 0.05 * (count - 1);
    return choice;
}

std::vector<TMatch> TSolver::FreshMatches(const TBoard& board, int32_t edge, int dir, bool mirrored) const {
    TBestMatches one(1);
    for (int32_t tile = 0; tile < tiles_; ++tile) {
        if (board.Placed(tile)) continue;
        for (int o : orientations_) {
            const int32_t facing = 4 * tile + StoredSide(o, Opposite(dir));
            const bool same = mirrored != Mirrored(o);
            one.Offer(0, {borders_.Cost(edge, facing, same), facing, same});
        }
    }
    return std::vector<TMatch>(&one.At(0, 0), &one.At(0, 0) + one.Count(0));
}

std::vector<int32_t> TSolver::SeedTiles(size_t count) const {
    // Paikin and Tal's choice: a tile with best buddies all round whose
    // buddies have them too, the surest such.
    const auto buddySides = [&](int32_t tile) {
        int sides = 0;
        for (int s = 0; s < 4; ++s) {
            const int32_t e = 4 * tile + s;
            if (!best_.Count(e)) continue;
            const TMatch& m = best_.At(e, 0);
            if (m.Edge < 4 * tiles_ && best_.Count(m.Edge) && best_.At(m.Edge, 0).Edge == e) ++sides;
        }
        return sides;
    };
    std::vector<std::pair<double, int32_t>> scores;
    for (int32_t t = 0; t < tiles_; ++t) {
        double score = 10.0 * buddySides(t);
        for (int s = 0; s < 4; ++s) {
            const int32_t e = 4 * t + s;
            if (!best_.Count(e)) continue;
            const TMatch& m = best_.At(e, 0);
            if (m.Edge < 4 * tiles_ && best_.At(m.Edge, 0).Edge == e) score += 2.0 * buddySides(m.Edge / 4);
            const float second = best_.Second(e);
            if (second > 0) score += 1.0 - double(m.Cost) / double(second);
        }
        scores.push_back({-score, t});
    }
    count = std::min(count, scores.size());
    std::partial_sort(scores.begin(), scores.begin() + ptrdiff_t(count), scores.end());
    std::vector<int32_t> seeds;
    for (size_t i = 0; i < count; ++i) seeds.push_back(scores[i].second);
    return seeds;
}

TArrangement TSolver::Grow(const TArrangement* seed, int32_t firstTile, bool useStrips, const TCell* shift) {
    // A seed with no tile in it (a shake that took out the whole frame)
    // gives nothing to grow from: grow afresh from the surest tile.
    if (seed && std::none_of(seed->Cells.begin(), seed->Cells.end(), [](const TPut& p) { return p.Tile >= 0; }))
        seed = nullptr, shift = nullptr, firstTile = SeedTiles(1).front();
    TBoard board(rows_, cols_, tiles_, useStrips);
    struct TEntry {
        double Priority;
        int32_t X, Y;
        uint32_t Stamp;
        bool operator<(const TEntry& o) const { return Priority < o.Priority; }
    };
    std::priority_queue<TEntry> queue;
    const auto push = [&](int32_t x, int32_t y) {
        if (!board.Open(x, y)) return;
        const TChoice c = Evaluate(board, x, y);
        if (c.Tile < 0) return;
        queue.push({c.Priority, x, y, ++board.Stamp(x, y)});
    };
    const auto pushAll = [&] {
        queue = {};
        for (int32_t y = 0; y < board.Height; ++y)
            for (int32_t x = 0; x < board.Width; ++x)
                if (board.At(x, y).Tile >= 0)
                    for (int d = 0; d < 4; ++d) push(x + kDx[d], y + kDy[d]);
    };
    // Places the surest candidate again and again until every tile is in.
    const auto grow = [&] {
        while (board.Count < tiles_) {
            if (queue.empty()) {
                pushAll();
                if (queue.empty()) break;
            }
            const TEntry top = queue.top();
            queue.pop();
            if (!board.Open(top.X, top.Y) || top.Stamp != board.Stamp(top.X, top.Y)) continue;
            const TChoice c = Evaluate(board, top.X, top.Y);
            if (c.Tile < 0) continue;
            if (c.Priority < top.Priority - 1e-9) {
                queue.push({c.Priority, top.X, top.Y, ++board.Stamp(top.X, top.Y)});
                continue;
            }
            board.Put(top.X, top.Y, c.Tile, c.Orient);
            if (progress_ && board.Count % 512 == 0) {
                // Tiles outside the window go back, so count what was reached.
                const double done = progressFrom_ + (progressTo_ - progressFrom_) * board.Count / tiles_;
                if (done > progressDone_) progress_(progressDone_ = done);
            }
            for (int d = 0; d < 4; ++d) push(top.X + kDx[d], top.Y + kDy[d]);
        }
    };

    const int32_t middleX = board.Width / 2, middleY = board.Height / 2;
    if (seed && shift) {
        board.Windowed = true;
        board.WinX = middleX - cols_ / 2, board.WinY = middleY - rows_ / 2, board.WinW = cols_, board.WinH = rows_;
        for (int32_t r = 0; r < rows_; ++r)
            for (int32_t c = 0; c < cols_; ++c)
                if (seed->At(c, r).Tile >= 0)
                    board.Put(board.WinX + c + shift->Col, board.WinY + r + shift->Row, seed->At(c, r).Tile,
                              seed->At(c, r).Orient);
        pushAll();
        grow();
    } else if (seed) {
        // The seed keeps its shape, around the board's middle.
        for (int32_t r = 0; r < rows_; ++r)
            for (int32_t c = 0; c < cols_; ++c)
                if (seed->At(c, r).Tile >= 0)
                    board.Put(middleX - cols_ / 2 + c, middleY - rows_ / 2 + r, seed->At(c, r).Tile,
                              seed->At(c, r).Orient);
    } else {
        board.Put(middleX, middleY, firstTile, 0);
    }
    if (!board.Windowed) {
        pushAll();
        grow();
        // Tiles joined to their neighbours by best buddies weigh most: strands
        // grown past the picture's true edge seldom are.
        board.LayWindow(rows_ != cols_ && allowed_[1], [&](int32_t x, int32_t y) {
            const TPut& p = board.At(x, y);
            int32_t links = 1;
            for (int d = 0; d < 4; ++d) {
                const int32_t nx = x + kDx[d], ny = y + kDy[d];
                if (!board.Inside(nx, ny) || board.At(nx, ny).Tile < 0) continue;
                const TPut& n = board.At(nx, ny);
                links += 2 * BestBuddies(p.Tile, p.Orient, n.Tile, n.Orient, d);
            }
            return links;
        });
        pushAll();
        grow();
    }

    TArrangement result{rows_, cols_, std::vector<TPut>(size_t(tiles_))};
    for (int32_t y = 0; y < board.WinH; ++y)
        for (int32_t x = 0; x < board.WinW; ++x) {
            const TPut& p = board.At(board.WinX + x, board.WinY + y);
            if (!board.Turned) {
                result.At(x, y) = p;
            } else {
                // Grown on its side: a quarter turn counter-clockwise brings
                // cell (x, y) of the rows-wide window to (y, WinW - 1 - x).
                result.At(y, board.WinW - 1 - x) = {p.Tile, Compose(1, p.Orient)};
            }
        }
    return result;
}

TArrangement TSolver::LargestSegment(const TArrangement& a) const {
    const std::vector<int32_t> label = Segments(a);
    TArrangement segment{rows_, cols_, std::vector<TPut>(size_t(tiles_))};
    for (int32_t i = 0; i < tiles_; ++i)
        if (label[size_t(i)] == 0) segment.Cells[size_t(i)] = a.Cells[size_t(i)];
    return segment;
}

std::vector<int32_t> TSolver::Segments(const TArrangement& a, bool looped) const {
    std::vector<int32_t> parent(static_cast<size_t>(tiles_));
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int32_t i) {
        while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    // Best buddies to the right of and below each cell.
    std::vector<uint8_t> right(static_cast<size_t>(tiles_), 0), below(static_cast<size_t>(tiles_), 0);
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < cols_; ++c) {
            const TPut& p = a.At(c, r);
            const size_t i = size_t(r) * size_t(cols_) + size_t(c);
            right[i] =
                c + 1 < cols_ && BestBuddies(p.Tile, p.Orient, a.At(c + 1, r).Tile, a.At(c + 1, r).Orient, kRight);
            below[i] =
                r + 1 < rows_ && BestBuddies(p.Tile, p.Orient, a.At(c, r + 1).Tile, a.At(c, r + 1).Orient, kBottom);
        }
    const auto join = [&](int32_t i, int32_t j) { parent[size_t(find(i))] = find(j); };
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < cols_; ++c) {
            const int32_t i = r * cols_ + c;
            if (!looped) {
                if (right[size_t(i)]) join(i, i + 1);
                if (below[size_t(i)]) join(i, i + cols_);
            } else if (c + 1 < cols_ && r + 1 < rows_ && right[size_t(i)] && below[size_t(i)] && below[size_t(i) + 1] &&
                       right[size_t(i) + size_t(cols_)]) {
                join(i, i + 1), join(i, i + cols_), join(i, i + cols_ + 1);
            }
        }
    std::vector<int32_t> size(static_cast<size_t>(tiles_), 0);
    for (int32_t i = 0; i < tiles_; ++i) ++size[size_t(find(i))];
    // Cells labelled by group, the largest group 0.
    std::vector<int32_t> roots;
    for (int32_t i = 0; i < tiles_; ++i)
        if (find(i) == i) roots.push_back(i);
    std::stable_sort(roots.begin(), roots.end(),
                     [&](int32_t x, int32_t y) { return size[size_t(x)] > size[size_t(y)]; });
    std::vector<int32_t> rank(static_cast<size_t>(tiles_), 0), label(static_cast<size_t>(tiles_), 0);
    for (size_t k = 0; k < roots.size(); ++k) rank[size_t(roots[k])] = int32_t(k);
    for (int32_t i = 0; i < tiles_; ++i) label[size_t(i)] = rank[size_t(find(i))];
    return label;
}

void TSolver::TryOtherPlaces(TArrangement& a, double& cost, bool strips, size_t tries) {
    const TArrangement segment = LargestSegment(a);
    int32_t minC = cols_, maxC = -1, minR = rows_, maxR = -1;
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < cols_; ++c)
            if (segment.At(c, r).Tile >= 0)
                minC = std::min(minC, c), maxC = std::max(maxC, c), minR = std::min(minR, r), maxR = std::max(maxR, r);
    std::vector<TCell> shifts;
    for (int32_t dy = -minR; dy <= rows_ - 1 - maxR; ++dy)
        for (int32_t dx = -minC; dx <= cols_ - 1 - maxC; ++dx)
            if (dx || dy) shifts.push_back({dx, dy});
    std::stable_sort(shifts.begin(), shifts.end(), [](const TCell& x, const TCell& y) {
        return std::abs(x.Col) + std::abs(x.Row) < std::abs(y.Col) + std::abs(y.Row);
    });
    shifts.resize(std::min(shifts.size(), tries));
    for (const TCell& shift : shifts) {
        TArrangement moved = Grow(&segment, -1, strips, &shift);
        const double movedCost = TotalCost(moved, strips);
        if (movedCost < cost) a = std::move(moved), cost = movedCost;
    }
}

bool TSolver::PlaceGroup(TArrangement& a, double& cost, bool strips, int32_t group) {
    const std::vector<int32_t> label = Segments(a);
    // The group, as cells of the frame.
    std::vector<int32_t> second;
    for (int32_t i = 0; i < tiles_; ++i)
        if (label[size_t(i)] == group) second.push_back(i);
    if (second.size() < 4) return false;
    struct TPlace {
        double Score;
        TCell Shift;
    };
    std::vector<TPlace> places;
    for (int32_t dy = -rows_ + 1; dy < rows_; ++dy)
        for (int32_t dx = -cols_ + 1; dx < cols_; ++dx) {
            if (!dx && !dy) continue;
            double sum = 0;
            int contacts = 0;
            bool fits = true;
            for (const int32_t i : second) {
                const int32_t c = i % cols_ + dx, r = i / cols_ + dy;
                if (c < 0 || r < 0 || c >= cols_ || r >= rows_ || label[size_t(r) * size_t(cols_) + size_t(c)] == 0) {
                    fits = false;
                    break;
                }
                for (int d = 0; d < 4; ++d) {
                    const int32_t nc = c + kDx[d], nr = r + kDy[d];
                    if (nc < 0 || nr < 0 || nc >= cols_ || nr >= rows_ ||
                        label[size_t(nr) * size_t(cols_) + size_t(nc)] != 0)
                        continue;
                    const TPut& p = a.Cells[size_t(i)];
                    const TPut& n = a.At(nc, nr);
                    sum += PairCost(p.Tile, p.Orient, n.Tile, n.Orient, d);
                    ++contacts;
                }
            }
            if (fits && contacts > 0) places.push_back({sum / contacts, {dx, dy}});
        }
    std::sort(places.begin(), places.end(), [](const TPlace& x, const TPlace& y) { return x.Score < y.Score; });
    places.resize(std::min<size_t>(places.size(), 4));
    bool improved = false;
    for (const TPlace& place : places) {
        TArrangement seed{rows_, cols_, std::vector<TPut>(size_t(tiles_))};
        for (int32_t i = 0; i < tiles_; ++i)
            if (label[size_t(i)] == 0) seed.Cells[size_t(i)] = a.Cells[size_t(i)];
        for (const int32_t i : second)
            seed.At(i % cols_ + place.Shift.Col, i / cols_ + place.Shift.Row) = a.Cells[size_t(i)];
        if (RegrowIfCheaper(seed, a, cost, strips)) improved = true;
    }
    return improved;
}

std::vector<TSolver::TShape> TSolver::Shapes(const TArrangement& a, const std::vector<int32_t>& cells) const {
    int32_t minC = cols_, minR = rows_, maxC = -1, maxR = -1;
    for (const int32_t i : cells)
        minC = std::min(minC, i % cols_), maxC = std::max(maxC, i % cols_), minR = std::min(minR, i / cols_),
        maxR = std::max(maxR, i / cols_);
    std::vector<TShape> shapes;
    for (const int t : orientations_) {
        TShape shape;
        shape.W = maxC - minC + 1, shape.H = maxR - minR + 1;
        shape.X = minC, shape.Y = minR;
        if (TurnsOf(t) % 2) std::swap(shape.W, shape.H);
        std::vector<int32_t> index(size_t(shape.W) * size_t(shape.H), -1);
        for (const int32_t i : cells) {
            // The same move of cells as turning the whole picture.
            int32_t x = i % cols_ - minC, y = i / cols_ - minR, w = maxC - minC + 1, h = maxR - minR + 1;
            if (Mirrored(t)) x = w - 1 - x;
            for (int k = 0; k < TurnsOf(t); ++k) {
                const int32_t nx = y, ny = w - 1 - x;
                x = nx, y = ny;
                std::swap(w, h);
            }
            index[size_t(y) * size_t(shape.W) + size_t(x)] = int32_t(shape.At.size());
            shape.At.push_back({x, y});
            shape.Put.push_back({a.Cells[size_t(i)].Tile, Compose(t, a.Cells[size_t(i)].Orient)});
        }
        for (int32_t k = 0; k < int32_t(shape.At.size()); ++k)
            for (int d = 0; d < 4; ++d) {
                const int32_t nx = shape.At[size_t(k)].Col + kDx[d], ny = shape.At[size_t(k)].Row + kDy[d];
                if (nx < 0 || ny < 0 || nx >= shape.W || ny >= shape.H ||
                    index[size_t(ny) * size_t(shape.W) + size_t(nx)] < 0)
                    shape.Rim.push_back({k, d});
            }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

bool TSolver::Reassemble(TArrangement& a, double& cost, bool strips, bool looped, int32_t anchor) {
    const std::vector<int32_t> label = Segments(a, looped);
    const int32_t groups = *std::max_element(label.begin(), label.end()) + 1;
    if (groups < 2 || anchor >= groups) return false;
    std::vector<std::vector<int32_t>> members(static_cast<size_t>(groups));
    for (int32_t i = 0; i < tiles_; ++i) members[size_t(label[size_t(i)])].push_back(i);

    std::vector<std::vector<TShape>> shapes(static_cast<size_t>(groups));
    for (int32_t g = 0; g < groups; ++g)
        if (g != anchor) shapes[size_t(g)] = Shapes(a, members[size_t(g)]);

    // The picture being built, on a board three frames wide and high; the
    // anchor keeps its place in the middle frame, and the whole never
    // grows larger than a frame, so that it and the cells round it stay on
    // the board.
    const int32_t width = 3 * cols_, height = 3 * rows_;
    std::vector<TPut> board(size_t(width) * size_t(height));
    const auto at = [&](int32_t x, int32_t y) -> TPut& { return board[size_t(y) * size_t(width) + size_t(x)]; };
    int32_t minX = width, minY = height, maxX = -1, maxY = -1;
    const auto put = [&](int32_t x, int32_t y, const TPut& p) {
        at(x, y) = p;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    };
    for (const int32_t i : members[size_t(anchor)]) put(cols_ + i % cols_, rows_ + i / cols_, a.Cells[size_t(i)]);

    // How much better than their second-best partners the borders of a group
    // set down at (ox, oy) would be; none when it would not fit.
    const auto gain = [&](const TShape& shape, int32_t ox, int32_t oy) -> std::optional<double> {
        for (const TCell& c : shape.At)
            if (at(ox + c.Col, oy + c.Row).Tile >= 0) return std::nullopt;
        double sum = 0;
        for (const auto& [k, d] : shape.Rim) {
            const TCell& c = shape.At[size_t(k)];
            const TPut& n = at(ox + c.Col + kDx[d], oy + c.Row + kDy[d]);
            if (n.Tile < 0) continue;
            const TPut& p = shape.Put[size_t(k)];
            sum += 1.0 - double(PairCost(p.Tile, p.Orient, n.Tile, n.Orient, d));
        }
        return sum;
    };
    // Whether a group set down at (ox, oy) keeps the whole inside a frame.
    const auto inFrame = [&](const TShape& shape, int32_t ox, int32_t oy) {
        return std::max(maxX, ox + shape.W - 1) - std::min(minX, ox) < cols_ &&
               std::max(maxY, oy + shape.H - 1) - std::min(minY, oy) < rows_;
    };
    // Each group's best place in each of its turns, kept from step to step:
    // setting a group down changes only the places that overlap or touch it.
    struct TBest {
        double Gain = 0;
        int32_t X = 0, Y = 0;
        bool Found = false;
    };
    std::vector<std::vector<TBest>> bestOf(static_cast<size_t>(groups));
    for (int32_t g = 0; g < groups; ++g) bestOf[size_t(g)].resize(shapes[size_t(g)].size());
    std::vector<uint32_t> seen(board.size(), 0);
    uint32_t stamp = 0;
    // Tries a shape at every place that puts one of its cells on one of `cells`.
    const auto scan = [&](const TShape& shape, const std::vector<TCell>& cells, TBest& best) {
        ++stamp;
        for (const TCell& f : cells)
            for (const TCell& c : shape.At) {
                const int32_t ox = f.Col - c.Col, oy = f.Row - c.Row;
                if (ox < 0 || oy < 0 || ox + shape.W > width || oy + shape.H > height) continue;
                uint32_t& mark = seen[size_t(oy) * size_t(width) + size_t(ox)];
                if (mark == stamp) continue;
                mark = stamp;
                if (!inFrame(shape, ox, oy)) continue;
                const std::optional<double> g = gain(shape, ox, oy);
                if (g && *g > best.Gain) best = {*g, ox, oy, true};
            }
    };
    // The empty cells beside the given ones, or beside anything placed.
    const auto beside = [&](const std::vector<TCell>* around) {
        std::vector<TCell> out;
        const auto add = [&](int32_t x, int32_t y) {
            if (x < 0 || y < 0 || x >= width || y >= height || at(x, y).Tile >= 0) return;
            for (int d = 0; d < 4; ++d) {
                const int32_t nx = x + kDx[d], ny = y + kDy[d];
                if (nx >= 0 && ny >= 0 && nx < width && ny < height && at(nx, ny).Tile >= 0) {
                    out.push_back({x, y});
                    return;
                }
            }
        };
        if (around) {
            for (const TCell& c : *around)
                for (int d = 0; d < 4; ++d) add(c.Col + kDx[d], c.Row + kDy[d]);
        } else {
            for (int32_t y = minY - 1; y <= maxY + 1; ++y)
                for (int32_t x = minX - 1; x <= maxX + 1; ++x) add(x, y);
        }
        return out;
    };
    std::vector<uint8_t> placed(static_cast<size_t>(groups), 0);
    placed[size_t(anchor)] = 1;
    std::vector<TCell> last;  // the cells set down in the step before
    for (bool first = true;; first = false) {
        std::vector<TCell> all;
        bool allKnown = false;
        const std::vector<TCell> near = first ? std::vector<TCell>{} : beside(&last);
        double bestGain = 0;
        int32_t bestGroup = -1;
        size_t bestShape = 0;
        for (int32_t g = 0; g < groups; ++g) {
            if (placed[size_t(g)]) continue;
            for (size_t s = 0; s < shapes[size_t(g)].size(); ++s) {
                const TShape& shape = shapes[size_t(g)][s];
                TBest& best = bestOf[size_t(g)][s];
                bool whole = first;
                if (!first && best.Found) {
                    // The best place so far stays best unless what was just
                    // set down took it, spoiled it or pushed it out of frame.
                    const std::optional<double> now =
                        inFrame(shape, best.X, best.Y) ? gain(shape, best.X, best.Y) : std::nullopt;
                    if (!now || *now < best.Gain) whole = true;
                    else best.Gain = *now;
                }
                if (whole) {
                    if (!allKnown) all = beside(nullptr), allKnown = true;
                    best = {};
                    scan(shape, all, best);
                } else {
                    scan(shape, near, best);
                }
                if (best.Found && best.Gain > bestGain) bestGain = best.Gain, bestGroup = g, bestShape = s;
            }
        }
        if (bestGroup < 0) break;
        const TShape& shape = shapes[size_t(bestGroup)][bestShape];
        const TBest& best = bestOf[size_t(bestGroup)][bestShape];
        last.clear();
        for (size_t k = 0; k < shape.At.size(); ++k) {
            last.push_back({best.X + shape.At[k].Col, best.Y + shape.At[k].Row});
            put(last.back().Col, last.back().Row, shape.Put[k]);
        }
        placed[size_t(bestGroup)] = 1;
    }
    if (std::count(placed.begin(), placed.end(), 1) < 2) return false;

    // The frame over what was built, as near the anchor's old place
    // as it may lie; the rest grows in.
    const int32_t fx = std::clamp(cols_, maxX - cols_ + 1, minX), fy = std::clamp(rows_, maxY - rows_ + 1, minY);
    TArrangement seed{rows_, cols_, std::vector<TPut>(size_t(tiles_))};
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < cols_; ++c) seed.At(c, r) = at(fx + c, fy + r);
    return RegrowIfCheaper(seed, a, cost, strips);
}

bool TSolver::RegrowIfCheaper(const TArrangement& seed, TArrangement& a, double& cost, bool strips) {
    const TCell none{0, 0};
    TArrangement grown = Grow(&seed, -1, strips, &none);
    const double grownCost = TotalCost(grown, strips);
    if (!(grownCost < cost)) return false;
    a = std::move(grown);
    cost = grownCost;
    return true;
}

bool TSolver::MoveGroups(TArrangement& a, double& cost, bool strips, int& tries) {
    const std::vector<int32_t> label = Segments(a, true);
    const int32_t groups = *std::max_element(label.begin(), label.end()) + 1;
    std::vector<std::vector<int32_t>> members(static_cast<size_t>(groups));
    for (int32_t i = 0; i < tiles_; ++i) members[size_t(label[size_t(i)])].push_back(i);
    std::vector<uint8_t> covered(static_cast<size_t>(tiles_), 0);
    for (int32_t g = 1; g < groups && int32_t(members[size_t(g)].size()) >= kLeastMoved && tries > 0; ++g) {
        const std::vector<TShape> shapes = Shapes(a, members[size_t(g)]);
        struct TPlace {
            double Gain;
            size_t Shape;
            int32_t X, Y;
        };
        std::vector<TPlace> places;
        for (size_t s = 0; s < shapes.size(); ++s) {
            const TShape& shape = shapes[s];
            for (int32_t oy = 0; oy + shape.H <= rows_; ++oy)
                for (int32_t ox = 0; ox + shape.W <= cols_; ++ox) {
                    const int32_t away = std::abs(ox - shape.X) + std::abs(oy - shape.Y);
                    if (s == 0 && away == 0) continue;  // where it is
                    for (const TCell& c : shape.At)
                        covered[size_t(oy + c.Row) * size_t(cols_) + size_t(ox + c.Col)] = 1;
                    double gain = 0;
                    for (const auto& [k, d] : shape.Rim) {
                        const int32_t nc = ox + shape.At[size_t(k)].Col + kDx[d];
                        const int32_t nr = oy + shape.At[size_t(k)].Row + kDy[d];
                        if (nc < 0 || nr < 0 || nc >= cols_ || nr >= rows_) continue;
                        const int32_t j = nr * cols_ + nc;
                        if (covered[size_t(j)] || label[size_t(j)] == g) continue;
                        const TPut& p = shape.Put[size_t(k)];
                        const TPut& n = a.Cells[size_t(j)];
                        gain += 1.0 - double(PairCost(p.Tile, p.Orient, n.Tile, n.Orient, d));
                    }
                    for (const TCell& c : shape.At)
                        covered[size_t(oy + c.Row) * size_t(cols_) + size_t(ox + c.Col)] = 0;
                    // A cell off every way is always tried.
                    places.push_back({s == 0 && away == 1 ? INFINITY : gain, s, ox, oy});
                }
        }
        const size_t keep = std::min(places.size(), size_t(kMovePlaces));
        std::partial_sort(places.begin(), places.begin() + ptrdiff_t(keep), places.end(),
                          [](const TPlace& x, const TPlace& y) { return x.Gain > y.Gain; });
        for (size_t p = 0; p < keep && tries > 0; ++p, --tries) {
            const TShape& shape = shapes[places[p].Shape];
            TArrangement seed = a;
            for (const int32_t i : members[size_t(g)]) seed.Cells[size_t(i)] = {};
            // The tiles it now lies over grow into the cells it left.
            for (size_t k = 0; k < shape.At.size(); ++k)
                seed.At(places[p].X + shape.At[k].Col, places[p].Y + shape.At[k].Row) = shape.Put[k];
            if (RegrowIfCheaper(seed, a, cost, strips)) return true;
        }
    }
    return false;
}

bool TSolver::Shake(TArrangement& a, double& cost, bool strips, int tries, TRandom& random) {
    // The tiles whose borders fit worst on average, worst first.
    const auto worst = [&] {
        std::vector<std::pair<float, int32_t>> fits;
        for (int32_t i = 0; i < tiles_; ++i) {
            const TPut& p = a.Cells[size_t(i)];
            float sum = 0;
            int n = 0;
            for (int d = 0; d < 4; ++d) {
                const int32_t nc = i % cols_ + kDx[d], nr = i / cols_ + kDy[d];
                if (nc < 0 || nr < 0 || nc >= cols_ || nr >= rows_) continue;
                sum += PairCost(p.Tile, p.Orient, a.At(nc, nr).Tile, a.At(nc, nr).Orient, d);
                ++n;
            }
            fits.push_back({-sum / float(std::max(n, 1)), i});
        }
        const size_t k = size_t(tiles_) * size_t(kShakeWorst) / 100;
        std::partial_sort(fits.begin(), fits.begin() + ptrdiff_t(k), fits.end());
        fits.resize(k);
        return fits;
    };
    std::vector<std::pair<float, int32_t>> misfits = worst();
    bool helped = false;
    for (int t = 0; t < tries; ++t) {
        const int32_t w = 2 + random.Random(std::max(1, cols_ / 2)), h = 2 + random.Random(std::max(1, rows_ / 2));
        const int32_t x0 = random.Random(std::max(1, cols_ - w + 1)), y0 = random.Random(std::max(1, rows_ - h + 1));
        TArrangement seed = a;
        for (int32_t r = y0; r < std::min(rows_, y0 + h); ++r)
            for (int32_t c = x0; c < std::min(cols_, x0 + w); ++c) seed.At(c, r) = {};
        for (const auto& [fit, i] : misfits) seed.Cells[size_t(i)] = {};
        if (RegrowIfCheaper(seed, a, cost, strips)) misfits = worst(), helped = true;
    }
    return helped;
}

void TSolver::Mend(TArrangement& a, bool strips, int passes, int partners) const {
    // The cost of the borders around cell (c, r) with `put` in it.
    const auto around = [&](int32_t c, int32_t r, const TPut& put) {
        float sum = 0;
        for (int d = 0; d < 4; ++d) {
            const int32_t nc = c + kDx[d], nr = r + kDy[d];
            if (nc < 0 || nr < 0 || nc >= cols_ || nr >= rows_) continue;
            const TPut& n = a.At(nc, nr);
            sum += PairCost(put.Tile, put.Orient, n.Tile, n.Orient, d);
        }
        if (strips) sum += StripCost(put.Tile, put.Orient, c, r);
        return sum;
    };
    std::vector<int32_t> cellOf(static_cast<size_t>(tiles_));
    for (int32_t i = 0; i < tiles_; ++i) cellOf[size_t(a.Cells[size_t(i)].Tile)] = i;

    for (int pass = 0; pass < passes; ++pass) {
        bool improved = false;
        for (int32_t i = 0; i < tiles_; ++i) {
            const int32_t c = i % cols_, r = i / cols_;
            // Tiles that some neighbour of this cell would rather have here.
            for (int d = 0; d < 4; ++d) {
                const int32_t nc = c + kDx[d], nr = r + kDy[d];
                if (nc < 0 || nr < 0 || nc >= cols_ || nr >= rows_) continue;
                const TPut n = a.At(nc, nr);
                const int32_t edge = 4 * n.Tile + StoredSide(n.Orient, Opposite(d));
                for (int k = 0; k < std::min(best_.Count(edge), partners); ++k) {
                    const TMatch& m = best_.At(edge, k);
                    if (m.Edge >= 4 * tiles_) continue;
                    const int o =
                        orientFor_[size_t(d)][size_t(m.Edge % 4)][size_t(int(Mirrored(n.Orient)) ^ int(m.Same))];
                    if (o < 0) continue;
                    const int32_t j = cellOf[size_t(m.Edge / 4)];
                    if (j == i) continue;
                    const int32_t cj = j % cols_, rj = j / cols_;
                    TPut& here = a.Cells[size_t(i)];
                    TPut& there = a.Cells[size_t(j)];
                    const TPut oldHere = here, oldThere = there;
                    const float before = around(c, r, oldHere) + around(cj, rj, oldThere);
                    // The tile from there comes here as the neighbour wants it;
                    // the tile from here goes there in its best orientation.
                    here = {oldThere.Tile, o};
                    there = oldHere;
                    float after = INFINITY;
                    int bestOrient = oldHere.Orient;
                    for (int oj : orientations_) {
                        there.Orient = oj;
                        const float cost = around(c, r, here) + around(cj, rj, there);
                        if (cost < after) after = cost, bestOrient = oj;
                    }
                    there.Orient = bestOrient;
                    if (after < before * (1 - 1e-6f)) {
                        cellOf[size_t(here.Tile)] = i;
                        cellOf[size_t(there.Tile)] = j;
                        improved = true;
                    } else {
                        here = oldHere;
                        there = oldThere;
                    }
                }
            }
        }
        if (!improved) break;
    }
}

bool TSolver::Roll(TArrangement& a, double& cost, bool strips, int passes) const {
    bool rolled = false;
    for (int pass = 0; pass < passes; ++pass) {
        struct TRoll {
            double Change = -1e-6;  // what the total cost would change by
            bool Rows = false;
            int32_t I0 = 0, I1 = 0, J0 = 0, J1 = 0, K = 0;
        } best;
        for (const bool rows : {true, false}) {
            // Index i runs along the rolled direction over n cells, j across
            // it over m; (j, i) is a cell of the frame either way.
            const int32_t n = rows ? rows_ : cols_, m = rows ? cols_ : rows_;
            const size_t N = size_t(n), S = 2 * N - 1, P = N + 1;
            const int alongSide = rows ? kBottom : kRight, acrossSide = rows ? kRight : kBottom;
            const auto cell = [&](int32_t j, int32_t i) -> const TPut& { return rows ? a.At(j, i) : a.At(i, j); };
            const auto pair = [&](const TPut& x, const TPut& y, int side) {
                return double(PairCost(x.Tile, x.Orient, y.Tile, y.Orient, side));
            };
            // along(j, p, q): the tile now at (j, p) followed along by the one
            // at (j, q).
            std::vector<double> alongCost(size_t(m) * N * N, 0.0);
            for (int32_t j = 0; j < m; ++j)
                for (int32_t p = 0; p < n; ++p)
                    for (int32_t q = 0; q < n; ++q)
                        if (p != q)
                            alongCost[(size_t(j) * N + size_t(p)) * N + size_t(q)] =
                                pair(cell(j, p), cell(j, q), alongSide);
            const auto along = [&](int32_t j, int32_t p, int32_t q) {
                return alongCost[(size_t(j) * N + size_t(p)) * N + size_t(q)];
            };
            // across(j, p, q): the tile now at (j - 1, p) followed across by
            // the one at (j, q).
            std::vector<double> acrossCost(size_t(m) * N * N, 0.0);
            for (int32_t j = 1; j < m; ++j)
                for (int32_t p = 0; p < n; ++p)
                    for (int32_t q = 0; q < n; ++q)
                        acrossCost[(size_t(j) * N + size_t(p)) * N + size_t(q)] =
                            pair(cell(j - 1, p), cell(j, q), acrossSide);
            const auto across = [&](int32_t j, int32_t p, int32_t q) {
                return acrossCost[(size_t(j) * N + size_t(p)) * N + size_t(q)];
            };
            // The same seams summed down a diagonal: fromLeft over p' < p of
            // across(j, p', p' + s); fromRight over q' < q of
            // across(j, q' - s, q').
            std::vector<double> fromLeft(size_t(m) * S * P, 0.0), fromRight(size_t(m) * S * P, 0.0);
            const auto at = [&](int32_t j, int32_t s, int32_t p) {
                return (size_t(j) * S + size_t(s + n - 1)) * P + size_t(p);
            };
            for (int32_t j = 1; j < m; ++j)
                for (int32_t s = 1 - n; s < n; ++s)
                    for (int32_t p = 0; p < n; ++p) {
                        const bool left = p + s >= 0 && p + s < n, right = p - s >= 0 && p - s < n;
                        fromLeft[at(j, s, p + 1)] = fromLeft[at(j, s, p)] + (left ? across(j, p, p + s) : 0.0);
                        fromRight[at(j, s, p + 1)] = fromRight[at(j, s, p)] + (right ? across(j, p - s, p) : 0.0);
                    }
            const auto diagonal = [&](const std::vector<double>& sums, int32_t j, int32_t s, int32_t from, int32_t to) {
                return sums[at(j, s, to)] - sums[at(j, s, from)];
            };
            // What the strips charge the tile now at (j, p) in the last cell
            // along (endStrip), and the tile now at (m - 1, p) in the cell
            // (m - 1, q) of the last line across, but for its last cell
            // (sideStrip).
            std::vector<double> endStrip, sideStrip;
            if (strips) {
                const auto stripCost = [&](int32_t j, int32_t i, const TPut& put) {
                    return double(rows ? StripCost(put.Tile, put.Orient, j, i) : StripCost(put.Tile, put.Orient, i, j));
                };
                endStrip.resize(size_t(m) * N);
                sideStrip.resize(N * N);
                for (int32_t j = 0; j < m; ++j)
                    for (int32_t p = 0; p < n; ++p)
                        endStrip[size_t(j) * N + size_t(p)] = stripCost(j, n - 1, cell(j, p));
                for (int32_t p = 0; p < n; ++p)
                    for (int32_t q = 0; q + 1 < n; ++q)
                        sideStrip[size_t(p) * N + size_t(q)] = stripCost(m - 1, q, cell(m - 1, p));
            }
            for (int32_t i0 = 0; i0 < n; ++i0)
                for (int32_t i1 = i0 + 2; i1 <= n; ++i1) {
                    const int32_t length = i1 - i0;
                    for (int32_t k = 1; k < length; ++k) {
                        // Cells i0.. take the tiles of [i1 - k, i1), then those
                        // of [i0, i1 - k): the last k come first.
                        const auto from = [&](int32_t i) { return i < i0 + k ? i + length - k : i - k; };
                        for (int32_t j0 = 0; j0 < m; ++j0) {
                            double change = 0;
                            if (j0 > 0)
                                change += diagonal(fromLeft, j0, length - k, i0, i0 + k) +
                                          diagonal(fromLeft, j0, -k, i0 + k, i1) - diagonal(fromLeft, j0, 0, i0, i1);
                            for (int32_t j1 = j0 + 1; j1 <= m; ++j1) {
                                // Line j1 - 1 joins the rectangle.
                                const int32_t j = j1 - 1;
                                change += along(j, i1 - 1, i0) - along(j, i1 - k - 1, i1 - k);
                                if (i0 > 0) change += along(j, i0 - 1, i1 - k) - along(j, i0 - 1, i0);
                                if (i1 < n) change += along(j, i1 - k - 1, i1) - along(j, i1 - 1, i1);
                                if (strips && i1 == n)
                                    change += endStrip[size_t(j) * N + size_t(i1 - k - 1)] -
                                              endStrip[size_t(j) * N + size_t(n - 1)];
                                double total = change;
                                if (j1 < m)
                                    total += diagonal(fromRight, j1, k - length, i0, i0 + k) +
                                             diagonal(fromRight, j1, k, i0 + k, i1) -
                                             diagonal(fromRight, j1, 0, i0, i1);
                                else if (strips)
                                    for (int32_t i = i0; i < std::min(i1, n - 1); ++i)
                                        total += sideStrip[size_t(from(i)) * N + size_t(i)] -
                                                 sideStrip[size_t(i) * N + size_t(i)];
                                if (total < best.Change) best = {total, rows, i0, i1, j0, j1, k};
                            }
                        }
                    }
                }
        }
        if (best.K == 0) break;
        TArrangement next = a;
        const int32_t length = best.I1 - best.I0;
        for (int32_t j = best.J0; j < best.J1; ++j)
            for (int32_t i = best.I0; i < best.I1; ++i) {
                const int32_t from = i < best.I0 + best.K ? i + length - best.K : i - best.K;
                (best.Rows ? next.At(j, i) : next.At(i, j)) = best.Rows ? a.At(j, from) : a.At(from, j);
            }
        // The change was summed from the seams that move; the whole cost,
        // counted afresh, has the last word.
        const double nextCost = TotalCost(next, strips);
        if (!(nextCost < cost)) break;
        a = std::move(next);
        cost = nextCost;
        rolled = true;
    }
    return rolled;
}

TArrangement TSolver::Upright(const TArrangement& a) const {
    TArrangement best = a;
    double bestStrip = INFINITY;
    int bestKept = -1;
    const bool strips = borders_.HasRightStrip() || borders_.HasBottomStrip();
    for (int g : orientations_) {
        if (TurnsOf(g) % 2 == 1 && rows_ != cols_) continue;
        TArrangement t{rows_, cols_, std::vector<TPut>(size_t(tiles_))};
        for (int32_t r = 0; r < rows_; ++r)
            for (int32_t c = 0; c < cols_; ++c) {
                // Where cell (c, r) goes when the whole picture is mirrored
                // and turned as g says.
                int32_t x = Mirrored(g) ? cols_ - 1 - c : c, y = r, width = cols_, height = rows_;
                for (int k = 0; k < TurnsOf(g); ++k) {
                    const int32_t nx = y, ny = width - 1 - x;
                    x = nx, y = ny;
                    std::swap(width, height);
                }
                t.At(x, y) = {a.At(c, r).Tile, Compose(g, a.At(c, r).Orient)};
            }
        double stripCost = 0;
        if (strips)
            for (int32_t r = 0; r < rows_; ++r)
                for (int32_t c = 0; c < cols_; ++c) stripCost += StripCost(t.At(c, r).Tile, t.At(c, r).Orient, c, r);
        int kept = 0;
        for (const TPut& p : t.Cells) kept += p.Orient == 0;
        if (stripCost < bestStrip - 1e-6 || (std::abs(stripCost - bestStrip) <= 1e-6 && kept > bestKept))
            best = std::move(t), bestStrip = stripCost, bestKept = kept;
    }
    return best;
}

float TSolver::CellConfidence(const TArrangement& a, int32_t c, int32_t r) const {
    float sum = 0;
    int count = 0;
    const TPut& p = a.At(c, r);
    for (int d = 0; d < 4; ++d) {
        const int32_t nc = c + kDx[d], nr = r + kDy[d];
        if (nc < 0 || nr < 0 || nc >= cols_ || nr >= rows_) continue;
        const TPut& n = a.At(nc, nr);
        sum += std::clamp(1.0f - PairCost(p.Tile, p.Orient, n.Tile, n.Orient, d), 0.0f, 1.0f);
        ++count;
    }
    return count ? sum / float(count) : 0.0f;
}

// Places in the frame tried for the largest group of sure pairs.
constexpr size_t kShifts = 12;
// Groups tried beside the largest.
constexpr int32_t kGroups = 4;
// Groups, largest first, that the picture is rebuilt around in turn.
constexpr int32_t kAnchors = 3;

TSolution AsItStands(const TTileGrid& grid) {
    TSolution s{grid.Rows, grid.Cols, {}, 0.0};
    s.Cells.resize(size_t(grid.Rows) * size_t(grid.Cols));
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c) s.Cells[size_t(r) * size_t(grid.Cols) + size_t(c)].Source = {c, r};
    return s;
}

}  // namespace

TSolution SolveTiles(const TBitmap& picture, const TTileGrid& grid, const TSolveOptions& options) {
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    if (options.Turns && tw != th)
        throw EError("Tiles must be square to be turned",
                     "the tiles are " + std::to_string(tw) + " x " + std::to_string(th) + " pixels");
    if (grid.Rows < 1 || grid.Cols < 1) throw EError("The grid has no tiles");
    if (tw <= 0 || th <= 0 || picture.Width() < grid.Control.Width || picture.Height() < grid.Control.Height)
        return AsItStands(grid);

    std::vector<int> orientations{0};
    if (options.Turns && options.Flips) orientations = {0, 1, 2, 3, 4, 5, 6, 7};
    else if (options.Turns) orientations = {0, 1, 2, 3};
    else if (options.Flips) orientations = {0, 2, 4, 6};  // mirrored either way, or both (a half turn)

    // Where tiles may turn, a misread phase makes a wrong turn free in flat
    // parts: on the tuning photographs that cost more than the phases gave.
    const TBorders borders(picture, grid, !options.Turns);
    const TBestMatches best = FindBestMatches(borders, Pairings(orientations), options, 0.8);
    TSolver solver(borders, best, grid, orientations);
    // Without turns or mirrors the picture cannot grow upside down, so the
    // strips can guide it while it grows.
    const bool stripsWhileGrowing = orientations.size() == 1;

    const bool small = grid.Rows * grid.Cols <= 2000;
    solver.Report(options.Progress, 0.8, 0.85);
    TArrangement arrangement = solver.Grow(nullptr, solver.SeedTiles(1).front(), stripsWhileGrowing);
    solver.Report({}, 0, 0);
    double cost = solver.TotalCost(arrangement, stripsWhileGrowing);
    if (options.Progress) options.Progress(0.85);
    // Regrow from the largest group of sure pairs while that helps.
    for (int round = 0; round < 3; ++round) {
        const TArrangement segment = solver.LargestSegment(arrangement);
        TArrangement again = solver.Grow(&segment, -1, stripsWhileGrowing);
        const double againCost = solver.TotalCost(again, stripsWhileGrowing);
        if (!(againCost < cost)) break;
        arrangement = std::move(again);
        cost = againCost;
    }
    // Large grids try only the nearest places: each try is a whole growth.
    solver.TryOtherPlaces(arrangement, cost, stripsWhileGrowing, small ? kShifts : 2);
    // The next groups by size, each beside the largest; after a success the
    // groups are counted afresh.
    for (int32_t group = 1, tries = 0; group <= kGroups && tries < 2 * kGroups && small; ++tries)
        group = solver.PlaceGroup(arrangement, cost, stripsWhileGrowing, group) ? 1 : group + 1;
    // Then all groups at once, by either kind of link, while that helps;
    // then one group at a time.
    for (int round = 0; round < 3 && small; ++round) {
        bool better = false;
        for (int32_t anchor = 0; anchor < kAnchors; ++anchor) {
            better = solver.Reassemble(arrangement, cost, stripsWhileGrowing, false, anchor) || better;
            better = solver.Reassemble(arrangement, cost, stripsWhileGrowing, true, anchor) || better;
        }
        if (!better) break;
    }
    for (int tries = small ? kMoveTries : 0; tries > 0;)
        if (!solver.MoveGroups(arrangement, cost, stripsWhileGrowing, tries)) break;
    // Which way up, then exchanges of tiles, then (but on large grids, where
    // a pass over every rectangle takes too long) of neighbouring blocks;
    // large grids mend as far as time allows.
    const auto finish = [&](const TSolver& by, const TArrangement& a) {
        TArrangement done = by.Upright(a);
        by.Mend(done, true, small ? 16 : 4, small ? kKeep : 4);
        double doneCost = by.TotalCost(done, true);
        if (small && by.Roll(done, doneCost, true, kRolls)) by.Mend(done, true, 16, kKeep);
        return done;
    };
    if (options.Progress) options.Progress(0.9);
    if (small) {
        // Last, parts taken out and grown in again, drawn from a source
        // seeded by the grid and `draw` (so that a picture always gets the
        // same answer). A shaken picture may cost less only until both are
        // mended: the cheaper one then stays. A picture no shake changed is
        // mended once, and says so through `shook`. The unshaken picture
        // mends the same way for every draw: once, here.
        const TArrangement unshaken = finish(solver, arrangement);
        const auto settle = [&](TSolver& by, uint64_t draw, bool& shook) {
            TArrangement shaken = arrangement;
            double shakenCost = cost;
            TRandom random(uint64_t(grid.Rows) * 1000 + uint64_t(grid.Cols) + draw * 7919);
            for (int shakes = 0; shakes < kShakesMost; shakes += kShakes)
                if (!by.Shake(shaken, shakenCost, stripsWhileGrowing, kShakes, random)) break;
            shook = shakenCost < cost;
            TArrangement done = unshaken;
            if (shook) {
                shaken = finish(by, shaken);
                if (by.TotalCost(shaken, true) < by.TotalCost(done, true)) done = std::move(shaken);
            }
            // Mending and exchanging blocks can leave a picture where shaking
            // finds more: again while a round finds something and the mended
            // result costs less.
            for (int round = 0; round < kShakeAgain; ++round) {
                TArrangement again = done;
                double againCost = by.TotalCost(again, stripsWhileGrowing);
                bool found = false;
                for (int shakes = 0; shakes < kShakesMost; shakes += kShakes) {
                    if (!by.Shake(again, againCost, stripsWhileGrowing, kShakes, random)) break;
                    found = true;
                }
                if (!found) break;
                again = finish(by, again);
                if (!(by.TotalCost(again, true) < by.TotalCost(done, true))) break;
                done = std::move(again);
            }
            return done;
        };
        bool shook = false;
        TArrangement best = settle(solver, 0, shook);
        // Shaking goes different ways from different draws, and in flat parts
        // one way ends far cheaper than another: a picture that shaking
        // changed is settled from other draws too, on every core, and the
        // cheapest result stays (the first draw's on a tie).
        if (shook && grid.Rows * grid.Cols <= kDrawsUpTo) {
            std::vector<TArrangement> others(kDraws - 1);
            std::atomic<size_t> next{0};
            const auto work = [&] {
                TSolver by = solver;
                bool unused = false;
                for (size_t i; (i = next.fetch_add(1)) < others.size();) others[i] = settle(by, i + 1, unused);
            };
            {
                std::vector<std::jthread> helpers;
                for (unsigned t = 1; t < std::min<unsigned>(ThreadCount(options), unsigned(others.size())); ++t) {
                    try {
                        helpers.emplace_back(work);
                    } catch (const std::system_error&) {
                        break;  // no thread to be had: the rest runs here
                    }
                }
                work();
            }
            double bestCost = solver.TotalCost(best, true);
            for (TArrangement& other : others)
                if (const double otherCost = solver.TotalCost(other, true); otherCost < bestCost)
                    best = std::move(other), bestCost = otherCost;
        }
        arrangement = std::move(best);
    } else {
        arrangement = finish(solver, arrangement);
    }

    TSolution solution{grid.Rows, grid.Cols, {}, 0.0};
    solution.Cells.resize(size_t(grid.Rows) * size_t(grid.Cols));
    double total = 0;
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c) {
            const TPut& p = arrangement.At(c, r);
            TPlacement& cell = solution.Cells[size_t(r) * size_t(grid.Cols) + size_t(c)];
            cell.Source = {p.Tile % grid.Cols, p.Tile / grid.Cols};
            cell.Mirror = Mirrored(p.Orient);
            cell.Turns = uint8_t(TurnsOf(p.Orient));
            cell.Confidence = solver.CellConfidence(arrangement, c, r);
            total += cell.Confidence;
        }
    solution.Confidence = total / double(solution.Cells.size());
    if (options.Progress) options.Progress(1.0);
    return solution;
}

namespace {

// The tile each cell takes, checked: every tile once, turns 0..3, and odd
// turns only for square tiles.
std::vector<TCell> SourcesOf(const TTileGrid& grid, const TSolution& solution) {
    const size_t cells = size_t(grid.Rows) * size_t(grid.Cols);
    if (solution.Rows != grid.Rows || solution.Cols != grid.Cols || solution.Cells.size() != cells)
        throw EError("The solution does not fit the grid");
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    std::vector<uint8_t> used(cells, 0);
    std::vector<TCell> sourceOf(cells);
    for (size_t i = 0; i < cells; ++i) {
        const TPlacement& p = solution.Cells[i];
        if (p.Source.Col < 0 || p.Source.Row < 0 || p.Source.Col >= grid.Cols || p.Source.Row >= grid.Rows ||
            used[size_t(p.Source.Row) * size_t(grid.Cols) + size_t(p.Source.Col)]++ || p.Turns > 3 ||
            (p.Turns % 2 == 1 && tw != th))
            throw EError("The solution does not fit the grid");
        sourceOf[i] = p.Source;
    }
    return sourceOf;
}

// Mirrors and turns each placed tile with the editor's own steps, handed
// the cell's tile and the step.
template <class TStep>
void OrientTiles(const TTileGrid& grid, const TSolution& solution, TStep&& step) {
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c) {
            const TPlacement& p = solution.Cells[size_t(r) * size_t(grid.Cols) + size_t(c)];
            const TRecordedTile tile{c * grid.TileWidth(), r * grid.TileHeight()};
            // A half turn is both mirrors, which also holds for tiles that
            // are not square.
            const bool half = p.Turns == 2;
            if (p.Mirror != half) step(tile, TLeftClickMode::FlipHorz);
            if (half) step(tile, TLeftClickMode::FlipVert);
            if (p.Turns == 1) step(tile, TLeftClickMode::Rotate90);
            if (p.Turns == 3) step(tile, TLeftClickMode::RotateMinus90);
        }
}

}  // namespace

void ApplySolution(TBitmap& picture, const TTileGrid& grid, const TSolution& solution) {
    const std::vector<TCell> sourceOf = SourcesOf(grid, solution);
    if (grid.TileWidth() <= 0 || grid.TileHeight() <= 0) return;
    const TBitmap given(picture);
    CopyTilesFrom(picture, given, grid, sourceOf);
    OrientTiles(grid, solution,
                [&](const TRecordedTile& tile, TLeftClickMode mode) { ApplyPressMode(picture, tile, grid, mode); });
}

void ApplySolution(TTileMap& map, const TTileGrid& grid, const TSolution& solution) {
    const std::vector<TCell> sourceOf = SourcesOf(grid, solution);
    if (grid.TileWidth() <= 0 || grid.TileHeight() <= 0) return;
    map.Arrange(sourceOf);
    OrientTiles(grid, solution,
                [&](const TRecordedTile& tile, TLeftClickMode mode) { map.ApplyPressMode(tile, mode); });
}

}  // namespace tilora
