#include "tiles/solve/Borders.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "picture/PixelAccess.h"

namespace tilora::solve {

namespace {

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
// carried over the three steps to the other tile's row by the change over
// the three rows behind it (a step of one row, times three, would triple
// the blocks' rounding along with it), and trusted less (that rounding
// reaches over the seams too).
constexpr double kBlendedColour = 1.5;
constexpr double kBlendedColourNoise = 30.0;
constexpr int32_t kBlendedColourReach = 3;

// A mix saved as JPEG read tile by tile (JpegTiles.h) has its colour
// brought to full resolution inside each tile alone, so its outermost rows
// carry none of the neighbour's: colour is read from them, its step from
// the change over two rows times 4/3 (the outermost two pixels show one
// sample of half resolution, the next is three quarters of the way to the
// next sample, and the two tiles' outermost samples lie one sample apart),
// trusted as far as a noise floor of kReadColourNoise (tuning pictures
// through quality 90 and 75: 3, 10 and 30 gave 82.7, 81.6, 79.3 % and 68.8,
// 69.5, 68.5 % neighbour). The rest is read as in a Blended picture: its
// rounding is still there. One floor serves the whole picture: floors per
// side from what the tables' rounding allows each side's blocks (the
// variance q^2 / 12 of every coefficient, spread by its basis over the
// side's samples, zeroed coefficients at a fraction of it) paired no
// better on the tuning pictures than one constant, and solved worse
// through quality 75; the rounding's bound varies little from side to side
// (at quality 90 brightness 9 to 17 levels squared) beside the gradients'
// own spread.
constexpr double kReadColourNoise = 10.0;
constexpr double kReadColourStep = 4.0 / 3.0;

// The blocks' rounding is mostly of their finer detail, which neighbouring
// pixels along a border do not share; so in a mix saved as JPEG each
// border's pixels and steps are averaged with the two beside them along the
// border before they are compared.
void AlongTheBorder(std::vector<std::array<double, 3>>& run) {
    if (run.size() < 2) return;
    std::array<double, 3> before = run.front();
    for (size_t k = 0; k < run.size(); ++k) {
        const std::array<double, 3> here = run[k], after = run[k + 1 < run.size() ? k + 1 : k];
        for (size_t i = 0; i < 3; ++i) run[k][i] = (before[i] + here[i] + after[i]) / 3;
        before = here;
    }
}

// A picture whose colour differences vary less than this (their variances
// summed, over the pixels one row inside the borders) has no colour to
// speak of: grey, or one tint all over.
constexpr double kColourless = 4.0;

// A photograph that was a JPEG before it was mixed keeps the coder's 8 x 8
// blocks: small steps in brightness along every eighth line, strongest in
// flat parts, where the borders say least. Each tile carries them at the
// distance from its borders that its place in the picture gave it, so two
// tiles that met there continue the lines' rhythm across their seam, and a
// pair that breaks it pays up to kBlockPenalty per border pixel. A tile
// shows its lines' phase when the steps along them stand out against the
// other lines by more than kBlockClear (in units of the other lines' mean
// step plus a quarter of a level); full trust takes kBlockClear more.
constexpr int32_t kBlockLeast = 2 * kJpegBlock;
constexpr double kBlockClear = 0.75;

// The exponent of PredictionCost's differences, and the table it reads
// them from: steps of a quarter level, up to kPredictionSteps.
constexpr double kPredictionPower = 0.3;
constexpr size_t kPredictionSteps = size_t(4) * 1024;

const std::array<float, kPredictionSteps>& PredictionTable() {
    static const std::array<float, kPredictionSteps> table = [] {
        std::array<float, kPredictionSteps> t{};
        for (size_t i = 0; i < t.size(); ++i) t[i] = float(std::pow((double(i) + 0.5) / 4.0, kPredictionPower));
        return t;
    }();
    return table;
}

// Where colour says little at the borders (a picture without colour, or a
// mix saved as JPEG), each seam is also judged by how well each side's
// outermost line is interpolated from the lines on both sides of it, by
// weights fitted to the picture's own lines inside its tiles (its camera,
// its blur, its compression); squared errors in units of the fit's own mean
// square error (with a floor of kSeamNoise), times kSeamWeight. Where tiles
// may turn, colour pictures whose tiles kept their pixels are judged so too,
// on brightness and both colour differences, each with weights of its own:
// with four times the pairings, the three channels' steps alone leave more
// wrong partners first.
constexpr double kSeamWeight = 2.0;
constexpr double kSeamNoise = 0.25;

}  // namespace

TBorders::TBorders(const TBitmap& picture, const TTileGrid& grid, bool blockPhases, bool predictions, bool colourSeam,
                   bool readByTiles)
    : rows_(grid.Rows), cols_(grid.Cols), readByTiles_(readByTiles) {
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    const int32_t tiles = rows_ * cols_;
    hasRightStrip_ = picture.Width() > cols_ * tw;
    hasBottomStrip_ = picture.Height() > rows_ * th;
    const int32_t edges = 4 * tiles + rows_ + cols_;
    DispatchBits(picture.BitsPerPixel(), [&](auto bits) {
        using Row = TPixelRow<decltype(bits)::value>;
        const auto color = [&](int32_t x, int32_t y) { return picture.RawToColor(Row::Get(picture.ScanLine(y), x)); };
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
            double outerStep = 0, innerStep = 0, pixels = 0;
            std::array<double, 2> chroma{}, chromaSquares{};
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
                            for (size_t i = 0; i < 2; ++i)
                                chroma[i] += p1[i + 1], chromaSquares[i] += p1[i + 1] * p1[i + 1];
                            pixels += 1;
                        }
            // Read tile by tile, the colour steps no longer show the blend
            // (the picture would pass as one that kept its pixels, which
            // lost 13 points of direct on the tuning pictures through
            // quality 90): it is Blended all the same.
            blended_ = readByTiles_ || (outerStep > kBlendedColour * innerStep && outerStep > 0);
            double spread = 0;
            for (size_t i = 0; i < 2; ++i)
                spread += chromaSquares[i] / pixels - (chroma[i] / pixels) * (chroma[i] / pixels);
            colourless_ = spread < kColourless;
        }
        // Brightness alone where colour says little; all three channels
        // in colour pictures of kept pixels, when asked (see kSeamWeight).
        seamChannels_ = blended_ || colourless_ ? 1 : colourSeam ? 3 : 0;
        const auto seamValues = [&](TColor c) -> std::array<double, 3> {
            if (seamChannels_ == 1) return {Brightness(c), 0, 0};
            return split(c);
        };
        if (seamChannels_ > 0) FitSeam(tw, th, [&](int32_t x, int32_t y) { return seamValues(color(x, y)); });
        // Runs of 3 x length floats (4 or 6 with the seam's guesses), padded
        // with zeros to whole vectors.
        const size_t channels = 3 + size_t(seamChannels_);
        const size_t across = (size_t(tw) * channels + 7) / 8 * 8, down = (size_t(th) * channels + 7) / 8 * 8;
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
        if (predictions) {
            predictionOffset_.resize(size_t(edges));
            size_t at = 0;
            for (int32_t e = 0; e < edges; ++e) predictionOffset_[size_t(e)] = at, at += 6 * size_t(length_[size_t(e)]);
            predicted_.assign(at, 0.0f);
        }
        std::vector<std::array<double, 2>> seam;
        // Side `side` of the w x h block at (x0, y0): each pixel and the
        // step to it from inside (none when the block has no inside).
        const auto fill = [&](int32_t edge, int32_t x0, int32_t y0, int32_t w, int32_t h, int side) {
            const int32_t length = length_[size_t(edge)];
            const int32_t depth =
                std::min(blended_ ? 1 + kBlendedColourReach : 1, ((side == kTop || side == kBottom) ? h : w) - 1);
            outer.clear();
            gradient.clear();
            seam.clear();
            if (seamChannels_ > 0) {
                const int32_t extent = ((side == kTop || side == kBottom) ? h : w) - 1;
                seam.resize(size_t(seamChannels_) * size_t(length));
                for (int32_t k = 0; k < length; ++k) {
                    std::array<double, 3> line[3];
                    for (int32_t d = 0; d < 3; ++d)
                        line[d] = seamValues(pixel(x0, y0, w, h, side, k, std::min(d, extent)));
                    // What this side gives the guess of its own outermost line
                    // (to be met by the other side's part), and its part in the
                    // guess of the other side's.
                    for (size_t c = 0; c < size_t(seamChannels_); ++c)
                        seam[c * size_t(length) + size_t(k)] = {
                            seamScale_[c] * (line[0][c] - seamNear_[c] * line[1][c] - seamFar_[c] * line[2][c]),
                            seamScale_[c] * (seamNear_[c] * line[0][c] + seamFar_[c] * line[1][c])};
                }
            }
            for (int32_t k = 0; k < length; ++k) {
                TColor at[3];
                for (int32_t d = 0; d < 3; ++d) at[d] = pixel(x0, y0, w, h, side, k, std::min(d, depth));
                if (readByTiles_) {
                    const auto p0 = split(at[0]), p1 = split(at[1]), p2 = split(at[2]);
                    outer.push_back({p0[0] - 128.0, p0[1], p0[2]});
                    gradient.push_back(
                        {p0[0] - p1[0], kReadColourStep * (p0[1] - p2[1]), kReadColourStep * (p0[2] - p2[2])});
                    continue;
                }
                if (blended_) {
                    const auto p0 = split(at[0]), p1 = split(at[1]);
                    const auto behind = split(pixel(x0, y0, w, h, side, k, depth));
                    // Over fewer rows than kBlendedColourReach where the tile is that thin.
                    const double reach = double(kBlendedColourReach) / std::max(depth - 1, 1);
                    outer.push_back({p0[0] - 128.0, p1[1], p1[2]});
                    gradient.push_back({p0[0] - p1[0], reach * (p1[1] - behind[1]), reach * (p1[2] - behind[2])});
                    continue;
                }
                const std::array<double, 3> o{RedOf(at[0]) - 128.0, GreenOf(at[0]) - 128.0, BlueOf(at[0]) - 128.0};
                outer.push_back(o);
                gradient.push_back(
                    {o[0] + 128.0 - RedOf(at[1]), o[1] + 128.0 - GreenOf(at[1]), o[2] + 128.0 - BlueOf(at[1])});
            }
            if (blended_) AlongTheBorder(outer), AlongTheBorder(gradient);
            Describe(edge, outer, gradient, seam);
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

// The phase of the block lines at each tile border: their distance from
// it, modulo the block size. Lines at distance d from one border lie at
// the tile's size minus d from the opposite one; two borders that meet
// carry one rhythm when their phases add up to a whole block. Tiles
// taken from columns c of the picture show phases p - c w (mod 8) for
// one p, so the phases worth considering are those the tiles agree on.
template <class Color>
void TBorders::FindBlockPhases(int32_t tw, int32_t th, const Color& color) {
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

// The weights of the seam's interpolation (see kSeamWeight): line d of a
// tile from lines d - 1 and d + 1 (weight seamNear_ each) and d - 2 and
// d + 2 (seamFar_ each), over every tile's lines both ways, but for the
// outermost, which a mix saved as JPEG blends with the tile the mix put
// beside it. The four weights add up to one (fits left free came out so on
// the tuning pictures), which leaves one to fit: a flat picture takes the
// straight line, 1/2 and 0; a sharp one puts a little against the far lines
// (0.6 and -0.1); a blurred one much on them (0.3 and 0.2). Each channel
// of `values` (brightness alone, or it and both colour differences) is
// fitted apart.
template <class Values>
void TBorders::FitSeam(int32_t tw, int32_t th, const Values& values) {
    const int32_t tiles = Tiles();
    const size_t channels = size_t(seamChannels_);
    // With seamFar_ = 1/2 - seamNear_: line - far / 2 = seamNear_ (near -
    // far), near and far the sums of the two lines each side; the sums per
    // channel, each tile's pixels read once for all of them.
    std::array<double, 3> xx{}, xy{}, yy{};
    double count = 0;
    std::vector<std::array<double, 3>> lines(size_t(tw) * size_t(th));
    for (int32_t t = 0; t < tiles; ++t) {
        const int32_t x0 = t % cols_ * tw, y0 = t / cols_ * th;
        for (int32_t y = 0; y < th; ++y)
            for (int32_t x = 0; x < tw; ++x) lines[size_t(y) * size_t(tw) + size_t(x)] = values(x0 + x, y0 + y);
        for (int axis = 0; axis < 2; ++axis) {
            const int32_t n = axis ? th : tw, along = axis ? tw : th;
            const int32_t skip = n >= 7 ? 1 : 0;
            const auto at = [&](int32_t d, int32_t k) -> const std::array<double, 3>& {
                return axis ? lines[size_t(d) * size_t(tw) + size_t(k)] : lines[size_t(k) * size_t(tw) + size_t(d)];
            };
            for (int32_t d = 2 + skip; d + 2 + skip < n; ++d)
                for (int32_t k = 0; k < along; ++k) {
                    for (size_t c = 0; c < channels; ++c) {
                        const double near = at(d - 1, k)[c] + at(d + 1, k)[c], far = at(d - 2, k)[c] + at(d + 2, k)[c];
                        const double x = near - far, y = at(d, k)[c] - far / 2;
                        xx[c] += x * x, xy[c] += x * y, yy[c] += y * y;
                    }
                    count += 1;
                }
        }
    }
    for (size_t c = 0; c < channels; ++c) {
        double residual = 0;
        seamNear_[c] = 0.5;
        if (count > 0 && xx[c] > 1e-6 * count) {
            seamNear_[c] = std::clamp(xy[c] / xx[c], 0.0, 1.0);
            residual = std::max(0.0, (yy[c] - 2 * seamNear_[c] * xy[c] + seamNear_[c] * seamNear_[c] * xx[c]) / count);
        } else if (count > 0) {
            residual = yy[c] / count;
        }
        seamFar_[c] = 0.5 - seamNear_[c];
        seamScale_[c] = std::sqrt(kSeamWeight / (residual + kSeamNoise));
    }
}

void TBorders::Describe(int32_t edge, const std::vector<std::array<double, 3>>& outer,
                        const std::vector<std::array<double, 3>>& gradient,
                        const std::vector<std::array<double, 2>>& seam) {
    const size_t n = outer.size();
    double mean[3] = {0, 0, 0};
    for (const auto& g : gradient)
        for (int c = 0; c < 3; ++c) mean[c] += g[size_t(c)] / double(n);
    double cov[3][3] = {};
    for (const auto& g : gradient)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) cov[i][j] += (g[size_t(i)] - mean[i]) * (g[size_t(j)] - mean[j]) / double(n);
    for (int i = 0; i < 3; ++i)
        cov[i][i] += blended_ && i > 0 ? (readByTiles_ ? kReadColourNoise : kBlendedColourNoise) : kGradientNoise;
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
    // Each channel's run of the seam's parts after the colours, in turn.
    for (size_t i = 0; i < seam.size(); ++i) {
        const size_t back = i / n * n + (n - 1 - i % n);
        values[3 * n + i] = valuesBack[3 * n + back] = float(seam[i][0]);
        scaled[3 * n + i] = scaledBack[3 * n + back] = float(seam[i][1]);
        own += seam[i][0] * seam[i][0] + seam[i][1] * seam[i][1];
    }
    for (int i = 0; i < 6; ++i) m.Moments[size_t(i)] = float(moments[i]);
    m.Own = float(own);
    if (!predicted_.empty()) {
        // The guess across is the pixel plus the step to it from inside.
        float* pixels = predicted_.data() + predictionOffset_[size_t(edge)];
        float* guesses = pixels + 3 * n;
        for (size_t k = 0; k < n; ++k)
            for (size_t i = 0; i < 3; ++i) {
                pixels[3 * k + i] = float(outer[k][i]);
                guesses[3 * k + i] = float(outer[k][i] + gradient[k][i]);
            }
    }
}

float TBorders::PredictionCost(int32_t a, int32_t b, bool same) const {
    const std::array<float, kPredictionSteps>& table = PredictionTable();
    const auto term = [&](float d) { return table[std::min(size_t(std::abs(d) * 4.0f), kPredictionSteps - 1)]; };
    const size_t n = size_t(length_[size_t(a)]);
    const float* pa = predicted_.data() + predictionOffset_[size_t(a)];
    const float* ga = pa + 3 * n;
    const float* pb = predicted_.data() + predictionOffset_[size_t(b)];
    const float* gb = pb + 3 * n;
    float sum = 0;
    for (size_t k = 0; k < n; ++k) {
        // Pixel k of a meets pixel j of b.
        const size_t j = same ? k : n - 1 - k;
        for (size_t i = 0; i < 3; ++i) sum += term(ga[3 * k + i] - pb[3 * j + i]) + term(gb[3 * j + i] - pa[3 * k + i]);
    }
    return sum;
}

std::vector<int32_t> IdenticalTiles(const TBitmap& picture, const TTileGrid& grid) {
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight(), tiles = grid.Rows * grid.Cols;
    std::vector<int32_t> first(static_cast<size_t>(tiles));
    std::iota(first.begin(), first.end(), 0);
    if (tw <= 0 || th <= 0) return first;
    DispatchBits(picture.BitsPerPixel(), [&](auto bits) {
        using Row = TPixelRow<decltype(bits)::value>;
        // Equal raw values are equal colours (tiles of a palette that repeats
        // a colour may be missed, never confused).
        const auto raw = [&](int32_t t, int32_t x, int32_t y) {
            return Row::Get(picture.ScanLine(t / grid.Cols * th + y), t % grid.Cols * tw + x);
        };
        const auto same = [&](int32_t a, int32_t b) {
            for (int32_t y = 0; y < th; ++y)
                for (int32_t x = 0; x < tw; ++x)
                    if (raw(a, x, y) != raw(b, x, y)) return false;
            return true;
        };
        // Tiles by a hash of their pixels, each bucket's distinct tiles.
        std::unordered_map<uint64_t, std::vector<int32_t>> byHash;
        for (int32_t t = 0; t < tiles; ++t) {
            uint64_t hash = 1469598103934665603ull;
            for (int32_t y = 0; y < th; ++y)
                for (int32_t x = 0; x < tw; ++x) hash = (hash ^ uint64_t(raw(t, x, y))) * 1099511628211ull;
            std::vector<int32_t>& bucket = byHash[hash];
            const auto found = std::find_if(bucket.begin(), bucket.end(), [&](int32_t b) { return same(b, t); });
            if (found != bucket.end()) first[size_t(t)] = *found;
            else bucket.push_back(t);
        }
    });
    return first;
}

}  // namespace tilora::solve
