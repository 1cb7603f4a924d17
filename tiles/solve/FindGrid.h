#pragma once
// Finding the grid of a mixed picture from its pixels alone.
//
// Takes: a picture, and any count already known. Gives: the row and column
// counts, and how strongly the grid shows, or nothing when the picture
// shows no grid (it was never mixed).
//
// A mix leaves a seam at every tile border: on each line across a border
// the step there stands out from the steps just beside it, on nearly every
// line and at every multiple of the tile size, the border between the last
// tile and the strip beyond included. The finder counts, for every pixel
// column and row, the share of lines on which the step stands out, and
// takes the smallest tile whose borders nearly all show a seam: the true
// tile and its multiples have a seam at every border, a fraction of it at
// only some. The tile need not be the picture's size divided by the count:
// a mix cropped or cut elsewhere may leave a strip wider than the count. A
// JPEG's block edges are steps at every multiple of 8 too, but small ones,
// on few lines: they do not pass for seams.
#include <cstdint>
#include <optional>

#include "picture/Bitmap.h"
#include "tiles/TileGrid.h"

namespace tilora {

struct TFindGridOptions {
    // A count already known is taken as it is; only the other is found.
    std::optional<int32_t> Rows, Cols;
    // Worker threads; 0 means one per core.
    unsigned Threads = 0;
};

struct TGridGuess {
    int32_t Rows = 0, Cols = 0;
    // The tiles' size: the picture's divided by the counts for a mix made
    // here, smaller where a strip is wider than the count (a mix cropped,
    // or cut elsewhere). A given count's tiles fill the picture.
    int32_t TileWidth = 0, TileHeight = 0;
    // The grid of the tiles found, in a picture of `size`: over the whole
    // picture where the tiles fill it, else over the tiles alone.
    TTileGrid Grid(TSize size) const {
        const bool fill = Cols > 0 && Rows > 0 && size.Width / Cols == TileWidth && size.Height / Rows == TileHeight;
        return fill ? TTileGrid{size, Rows, Cols} : TTileGrid{{Cols * TileWidth, Rows * TileHeight}, Rows, Cols};
    }
    // How strongly the seams show, 0..1: the share of lines across a
    // typical border on which the step stands out, in each direction and
    // the weaker of the two (a given count is measured too). Mixes of
    // photographs show about 0.5 to 0.9; a count is found only from 0.25,
    // and from 0.4 where its tiles do not fill the picture.
    double RowStrength = 0, ColStrength = 0;
    double Strength = 0;
};

// Empty when a count to be found shows no grid. Throws EError for a given
// count outside kMinCount..kMaxCount.
std::optional<TGridGuess> FindGrid(const TBitmap& picture, const TFindGridOptions& options = {});

// How a given grid fits the seams a picture shows.
struct TGridFit {
    // How strongly the grid's borders (laid from the picture's top left
    // corner, the border before each strip included) show seams, measured
    // as FindGrid measures a count: a grid that does not fit the mix shows
    // in one direction or both no more than the picture's own lines do.
    // Tiles narrower or lower than 3 pixels show 0.
    double RowStrength = 0, ColStrength = 0;
    // Whether the picture's seams, read without the grid, show a count of
    // tiles of another size in that direction.
    bool OtherRows = false, OtherCols = false;
};
TGridFit MeasureGrid(const TBitmap& picture, const TTileGrid& grid, unsigned threads = 0);

}  // namespace tilora
