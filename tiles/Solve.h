#pragma once
// Putting a mixed picture back from its pixels alone: no key, only the grid.
//
// The solver reads the tiles' borders, scores how well every border
// continues every other, grows the picture from its surest pairs inside
// the known frame, and then mends it. Its answer is data; ApplySolution
// moves the tiles.
#include <cstdint>
#include <functional>
#include <vector>

#include "picture/Bitmap.h"
#include "tiles/Mix.h"
#include "tiles/TileGrid.h"

namespace tilora {

class TTileMap;

struct TSolveOptions {
    // Tiles may have been turned by quarter turns; square tiles only.
    bool Turns = false;
    // Tiles may have been mirrored (left to right or top to bottom).
    bool Flips = false;
    // Worker threads for the border scores; 0 means one per core.
    unsigned Threads = 0;
    // Called now and then from the calling thread with the fraction done.
    std::function<void(double)> Progress;
};

// What goes into one cell.
struct TPlacement {
    TCell Source;          // the tile of the given picture that belongs here
    bool Mirror = false;   // mirror that tile left to right first,
    uint8_t Turns = 0;     // then turn it this many quarter turns counter-clockwise
    float Confidence = 0;  // 0..1: how well it continues its neighbours
};

struct TSolution {
    int32_t Rows = 0, Cols = 0;
    std::vector<TPlacement> Cells;  // row by row: cell (c, r) at r * Cols + c
    double Confidence = 0;          // 0..1 over the whole picture
};

// Throws EError when turns are asked for on tiles that are not square. A
// grid whose tiles have no pixels gives the arrangement as it stands.
TSolution SolveTiles(const TBitmap& picture, const TTileGrid& grid, const TSolveOptions& options = {});

// Moves the tiles of `picture` as the solution says, through the mix's own
// tile copy, then mirrors and turns them in place. The strips stay.
void ApplySolution(TBitmap& picture, const TTileGrid& grid, const TSolution& solution);
// The same for a picture seen through a tile map over `grid`: no second
// picture is made, and a map that edits in place mirrors and turns the
// tiles where they lie.
void ApplySolution(TTileMap& map, const TTileGrid& grid, const TSolution& solution);

}  // namespace tilora
