#pragma once
// Placement and growth.
//
// Takes the puzzle and, optionally, pieces already placed; gives a whole
// arrangement. The picture grows from its surest tile (or the pieces) cell
// by cell, always at the open cell whose best candidate is surest (best
// buddies on every placed side first), first freely on a board larger than
// the frame, then inside the frame laid where it holds the most.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tiles/Mix.h"
#include "tiles/solve/Arrangement.h"

namespace tilora::solve {

// Where a growth reports its share of the work: fractions from From to To,
// never less than Done, which it raises.
struct TGrowthProgress {
    std::function<void(double)> Report;
    double From = 0, To = 0, Done = 0;
};

// The surest first tiles, best first: Paikin and Tal's choice of a tile
// with best buddies all round whose buddies have them too.
std::vector<int32_t> SeedTiles(const TPuzzle& puzzle, size_t count);
// The surest first tiles of different groups of tiles joined by best
// buddies, best first, up to `count`: growths started from the same group
// tend to end alike, from another group often elsewhere.
std::vector<int32_t> SeedsOfGroups(const TPuzzle& puzzle, size_t count);

// Grows a whole arrangement from the seed pieces (cells of a frame-sized
// arrangement, -1 where empty), or from `firstTile` when none (from the
// surest tile when the seed is empty): first freely, then inside the
// frame laid where it holds the most.
// With a shift, the seed moves by it inside the frame and stays there.
TArrangement Grow(const TPuzzle& puzzle, const TArrangement* seed, int32_t firstTile, bool useStrips,
                  const TCell* shift = nullptr, TGrowthProgress* progress = nullptr);

// Grows the cells `seed` leaves open and takes the result when the whole
// picture then costs less than `cost`.
bool RegrowIfCheaper(const TPuzzle& puzzle, const TArrangement& seed, TArrangement& a, double& cost, bool strips);

}  // namespace tilora::solve
