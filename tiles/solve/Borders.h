#pragma once
// Border models and pair scores.
//
// Takes the mixed picture and its grid; gives, for every side of every tile
// (and for the strips beside the grid), a model of how the picture goes on
// past that side, and the score Cost(a, b) of how badly side b continues
// side a: 0 for a perfect fit, larger the worse.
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
//
// Where colour says little at the borders (Colourless or Blended), Cost
// also judges each seam by how well each side's outermost line is
// interpolated from the two lines on either side of it, by weights fitted to
// the picture's own lines inside its tiles: with w and f those weights,
// a_0 - w a_1 - f a_2 - (w b_0 + f b_1), squared, and the same from b. Each
// border keeps its own part and its part in the other's guess as a fourth
// run beside its pixels, so this too is one more term of the dot product.
// Where asked (colourSeam: the solver asks where tiles may turn), colour
// pictures whose tiles kept their pixels are judged so as well, on
// brightness and both colour differences, each with its own weights and
// run.
//
// Beside it, a second score of another kind (PredictionCost): each border's
// straight-line guess of the first pixel across the seam against the other
// border's pixel, summed over pixels and channels as |difference|^0.3
// (Pomeranz, Shemesh and Ben-Shahar's prediction-based compatibility,
// CVPR 2011). Where Cost, a sum of squares, is swayed by a few rows that
// differ much, this one counts how many rows agree; a pair that both call
// best is far more often a true one than a pair that one calls best.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/Bitmap.h"
#include "tiles/TileGrid.h"
#include "tiles/solve/CrossSum.h"
#include "tiles/solve/Sides.h"

namespace tilora::solve {

// The size of a JPEG block, and what a pair that breaks the rhythm of the
// blocks' lines pays per border pixel (see kBlockClear in Borders.cpp).
inline constexpr int32_t kJpegBlock = 8;
inline constexpr float kBlockPenalty = 1.0f;

struct TBorderModel {
    std::array<float, 6> Inverse{};  // S as xx, yy, zz, xy, xz, yz
    std::array<float, 6> Moments{};  // sum of v v' in the same order
    float Own = 0;                   // sum of x' S x
};

// <S, M> for symmetric S and M held as xx, yy, zz, xy, xz, yz.
inline float Inner(const std::array<float, 6>& s, const std::array<float, 6>& m) {
    return s[0] * m[0] + s[1] * m[1] + s[2] * m[2] + 2 * (s[3] * m[3] + s[4] * m[4] + s[5] * m[5]);
}

// Each tile's first tile (in row order) of identical pixels: itself when no
// earlier tile looks the same. Identical tiles are interchangeable, so the
// search need try only one of them.
std::vector<int32_t> IdenticalTiles(const TBitmap& picture, const TTileGrid& grid);

class TBorders {
public:
    // Reads every tile's borders; with `blockPhases`, also the phase of the
    // JPEG blocks a photograph kept inside its tiles; with `predictions`,
    // what PredictionCost needs (half as much again as the rest).
    // With `colourSeam`, colour pictures whose tiles kept their pixels are
    // judged by the seam's interpolation too, on all three channels. With
    // `readByTiles`, the picture is a mix saved as JPEG read tile by tile
    // (JpegTiles.h): Blended, but with its colour clean up to the borders
    // (see kReadColourNoise).
    TBorders(const TBitmap& picture, const TTileGrid& grid, bool blockPhases, bool predictions = false,
             bool colourSeam = false, bool readByTiles = false);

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

    // Whether the picture's colour says little at the borders: a mix saved
    // as JPEG (see kBlendedColour in Borders.cpp), or a picture without
    // colour (grey, or one tint), where Cost has brightness alone.
    bool Blended() const { return blended_; }
    bool Colourless() const { return colourless_; }

    // The second score (see above), both ways; only for borders read with
    // `predictions`.
    bool HasPredictions() const { return !predicted_.empty(); }
    float PredictionCost(int32_t a, int32_t b, bool same) const;

private:
    enum { kValues = 0, kValuesBack = 1, kScaled = 2, kScaledBack = 3 };
    float* Run(int32_t edge, int which) {
        return data_.data() + offset_[size_t(edge)] + size_t(which) * run_[size_t(edge)];
    }
    const float* Run(int32_t edge, int which) const {
        return data_.data() + offset_[size_t(edge)] + size_t(which) * run_[size_t(edge)];
    }

    // (The phase of the JPEG blocks' lines at each tile border; see Borders.cpp.)
    template <class Color>
    void FindBlockPhases(int32_t tw, int32_t th, const Color& color);
    template <class Values>
    void FitSeam(int32_t tw, int32_t th, const Values& values);
    void Describe(int32_t edge, const std::vector<std::array<double, 3>>& outer,
                  const std::vector<std::array<double, 3>>& gradient, const std::vector<std::array<double, 2>>& seam);

    int32_t rows_, cols_;
    bool hasRightStrip_ = false, hasBottomStrip_ = false;
    bool blended_ = false;      // see kBlendedColour
    bool readByTiles_ = false;  // see kReadColourNoise
    bool colourless_ = false;
    // The seam's interpolation (see FitSeam): on brightness alone, on all
    // three channels, or none.
    int seamChannels_ = 0;
    std::array<double, 3> seamNear_{}, seamFar_{}, seamScale_{};
    std::vector<float> data_;
    std::vector<size_t> offset_, run_;
    std::vector<int32_t> length_;
    std::vector<TBorderModel> models_;
    std::vector<int8_t> phase_;      // see FindBlockPhases; none for the strips
    std::vector<float> phaseTrust_;  // 0 to 1
    // Per edge from predictionOffset_: its pixels and its guesses of the
    // pixels across, three channels each, clockwise.
    std::vector<float> predicted_;
    std::vector<size_t> predictionOffset_;
};

}  // namespace tilora::solve
