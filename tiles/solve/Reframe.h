#pragma once
// The whole picture moved in its frame.
//
// Takes the puzzle and a finished arrangement; gives a cheaper one, or
// the same. A picture can come out right but for its place in the frame:
// a row or a column off, the line pushed out at one edge laid along the
// other in some order of its own. No exchange of tiles or blocks mends that
// (each lowers the cost only once the others are made), so the whole
// arrangement is moved by up to two cells (TSolveBudget), the
// cells it leaves open grown in from the tiles pushed out, and mended; the
// cheapest few are finished (Mending.h), and the cheapest finished picture
// stays when it costs less, again from it while a move helps. The moves run
// on up to `threads` threads; `progress` moves with them.
#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Progress.h"

namespace tilora::solve {

TArrangement Reframe(const TPuzzle& puzzle, const TArrangement& a, unsigned threads,
                     const TProgressSpan& progress = {});

}  // namespace tilora::solve
