#pragma once
// A mix saved as JPEG, read tile by tile from its coefficients.
//
// Takes the file's blocks (TJpegBlocks::Components) and the grid the mix
// was cut with; gives the samples of every component and, from them, the
// picture the borders are scored on. The decoder's picture is one of many
// whose blocks quantise to the file's coefficients, and no likelier than
// the others; it rings across the tile borders inside blocks, and its
// colour, kept at half resolution and interpolated, blends each tile's
// outermost pixels with the tile the mix put beside it. The mix's borders
// are no edges of the photograph, so this reading chooses, among those
// pictures, one that is smooth inside each tile and asks nothing across a
// tile border: in turns, a step that lowers the curvature and the steps
// between samples of the same tile (never across a border), and every
// block's coefficients put back into their quantisation intervals (a
// projection, the DCT being orthonormal). Colour comes to full resolution
// inside each tile only.
//
// The answer is for scoring alone: the solver moves the tiles of the
// decoded picture, the user's pixels.
#include <optional>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/JpegBlocks.h"
#include "tiles/TileGrid.h"
#include "tiles/solve/Budget.h"

namespace tilora::solve {

// One component's samples, whole blocks of them (the padding past the
// picture included), row by row, on the scale of the file's samples (0 to
// 255 and beyond).
struct TTilePlane {
    int32_t Width = 0, Height = 0;
    int32_t SampleWidth = 1, SampleHeight = 1;  // pixels of the picture a sample covers
    std::vector<float> Samples;
};

// The components read tile by tile in `passes` rounds of smoothing and
// projection (0: the decoder's samples, before rounding). Empty when the
// components do not fit a picture of `size` (or there are none).
std::vector<TTilePlane> ReadPlanesByTiles(const std::vector<TJpegComponentBlocks>& components, TSize size,
                                          const TTileGrid& grid, int passes);

// The picture of `size` the planes show, 24 bits, the colour brought to
// full resolution inside each tile (one component: grey).
TBitmap PictureOfPlanes(const std::vector<TTilePlane>& planes, TSize size, const TTileGrid& grid);

// The blocks' picture read tile by tile in budget.JpegPasses rounds;
// nothing when the file's blocks cannot be read so (Components refuses
// them, or they are not of a picture of `size`) or the picture has more
// than budget.JpegPixelsRead pixels.
std::optional<TBitmap> ReadByTiles(const TJpegBlocks& blocks, TSize size, const TTileGrid& grid,
                                   const TSolveBudget& budget = {});

}  // namespace tilora::solve
