#pragma once
// A solver's answer as data, and moving the tiles as it says.
#include <cstdint>
#include <vector>

#include "picture/Bitmap.h"
#include "tiles/Mix.h"
#include "tiles/TileGrid.h"

namespace tilora {

class TTileMap;

// What goes into one cell.
struct TPlacement {
    TCell Source;          // the tile of the given picture that belongs here
    bool Mirror = false;   // mirror that tile left to right first,
    uint8_t Turns = 0;     // then turn it this many quarter turns counter-clockwise
    float Confidence = 0;  // 0..1: the chance that this is the right tile
};

// A cell whose confidence is below this is more likely wrong than right:
// it is doubted.
constexpr float kDoubtedBelow = 0.5f;
// A solve whose confidence is below this, or whose grid does not fit, is
// doubtful: on the tuning photographs nearly every solve with a tenth or
// more of its tiles wrong, and few with all right (docs/solver-log.md).
constexpr double kDoubtfulBelow = 0.7;

struct TSolution {
    int32_t Rows = 0, Cols = 0;
    std::vector<TPlacement> Cells;  // row by row: cell (c, r) at r * Cols + c
    double Confidence = 0;          // 0..1: the share of tiles expected right
    // Whether the borders between rows (and between columns) show the
    // seams of a mix where the other direction's do: a count that was not
    // the mix's shows none.
    bool RowsFit = true, ColsFit = true;

    bool Doubtful() const { return Confidence < kDoubtfulBelow || !RowsFit || !ColsFit; }
};

// Moves the tiles of `picture` as the solution says, through the mix's own
// tile copy, then mirrors and turns them in place. The strips stay.
// Throws EError when the solution is not an arrangement of the grid.
void ApplySolution(TBitmap& picture, const TTileGrid& grid, const TSolution& solution);
// The same for a picture seen through a tile map over `grid`: no second
// picture is made, and a map that edits in place mirrors and turns the
// tiles where they lie.
void ApplySolution(TTileMap& map, const TTileGrid& grid, const TSolution& solution);

}  // namespace tilora
