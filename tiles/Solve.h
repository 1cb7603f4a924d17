#pragma once
// Putting a mixed picture back from its pixels alone: no key, only the grid.
//
// The solver reads the tiles' borders, scores how well every border
// continues every other, grows the picture from its surest pairs inside
// the known frame, and then mends it; an answer it is unsure of is solved
// again from other first tiles and the cheapest kept. Its stages live in
// tiles/solve/. Its answer is data (Solution.h); ApplySolution moves the
// tiles.
#include <functional>

#include "picture/Bitmap.h"
#include "tiles/Solution.h"
#include "tiles/TileGrid.h"
#include "tiles/solve/Budget.h"

namespace tilora {

struct TSolveOptions {
    // Tiles may have been turned by quarter turns; square tiles only.
    bool Turns = false;
    // Tiles may have been mirrored (left to right or top to bottom).
    bool Flips = false;
    // Worker threads for the border scores; 0 means one per core.
    unsigned Threads = 0;
    // Called now and then with the fraction done, only on the calling
    // thread and with figures that only rise, 1 at the end: every stage
    // reports (see tiles/solve/Progress.h).
    std::function<void(double)> Progress;
    // How much work the searches may do.
    TSolveBudget Budget;
    // The picture whose borders are scored, when not the one given: a mix
    // saved as JPEG read tile by tile (tiles/solve/JpegTiles.h), of the
    // same size; the answer still moves the tiles of the one given. Null,
    // or of another size: the picture given.
    const TBitmap* Scored = nullptr;
};

// Throws EError when turns are asked for on tiles that are not square. A
// grid whose tiles have no pixels gives the arrangement as it stands.
TSolution SolveTiles(const TBitmap& picture, const TTileGrid& grid, const TSolveOptions& options = {});

}  // namespace tilora
