#pragma once
// Shaking and mending.
//
// Takes the puzzle and an arrangement; gives a cheaper one, or the same.
// Shaking takes out a rectangle of the frame with the tiles that fit
// worst and lets them grow in again (Growth.h); mending exchanges two
// tiles; rolling exchanges two neighbouring blocks. Each keeps only what
// lowers the whole picture's cost.
#include <cstdint>

#include "tiles/Random.h"
#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Progress.h"

namespace tilora::solve {

// Takes out the tiles of a rectangle of the frame, with the tiles whose
// borders fit worst anywhere, and lets them grow in again; keeps what
// lowers the cost. `tries` such rectangles, drawn from `random`; says
// whether any helped. Each step of this and the rest reports to `progress`
// how far through it is.
bool Shake(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int tries, TRandom& random,
           const TProgressSpan& progress = {});

// Exchanges of two tiles that lower the total cost, until none does or
// `passes` passes are done, each cell trying the first `partners`
// partners its neighbours would rather have there.
void Mend(const TPuzzle& puzzle, TArrangement& a, bool strips, int passes, int partners,
          const TProgressSpan& progress = {});

// Moves the last tiles of a run of cells in a rectangle's rows (or
// columns) to the run's start, the others along: two blocks side by
// side change places, with no tile turned or regrown. A part grown in
// two right pieces laid the wrong way round, or one cell off with the
// tiles it pushed out at its far end, costs more at the few seams
// where the pieces meet; no exchange of two tiles mends it. Takes the
// exchange that lowers the cost most, again and again, up to `passes`.
bool Roll(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int passes,
          const TProgressSpan& progress = {});
// One such exchange: in rows I0..I1 - 1 (or columns, unless Rows) of lines
// J0..J1 - 1 across, the last K cells' tiles come first.
struct TRoll {
    double Change = -1e-6;  // what the total cost would change by
    bool Rows = false;
    int32_t I0 = 0, I1 = 0, J0 = 0, J1 = 0, K = 0;
};
// The exchange that lowers the cost most, summed from the seams that move
// alone (K 0 when none lowers it), and the arrangement it gives.
TRoll BestRoll(const TPuzzle& puzzle, const TArrangement& a, bool strips);
TArrangement Rolled(const TArrangement& a, const TRoll& roll);

// Which way up (Upright.h), then exchanges of tiles, then (but on grids
// past the budget's MostTilesSearched, where a pass over every rectangle
// takes too long) of neighbouring blocks and, where tiles may turn or
// mirror, rectangles turned in place (Upright.h); large grids mend as far
// as the budget allows.
TArrangement Finish(const TPuzzle& puzzle, const TArrangement& a, const TProgressSpan& progress = {});

// The last stage on grids within the budget: the arrangement (of total
// cost `cost`) shaken, finished and shaken again from several draws, on up
// to `threads` threads; the cheapest result.
TArrangement Settle(const TPuzzle& puzzle, const TArrangement& arrangement, double cost, bool strips, unsigned threads,
                    const TProgressSpan& progress = {});

}  // namespace tilora::solve
