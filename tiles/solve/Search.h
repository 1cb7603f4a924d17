#pragma once
// The searches of the whole picture.
//
// TSearch::From takes the puzzle and a first tile (or a start to grow
// round) and gives a finished arrangement: placement and growth
// (Growth.h), groups (Groups.h), then shaking and mending (Mending.h),
// which ends with the orientation of the whole (Upright.h); then, on grids
// of up to ReframeUpTo tiles, the whole picture moved in its frame
// (Reframe.h). SolveAgain takes an unsure answer and gives the cheapest of
// it and the answers of other searches.
#include <cstdint>

#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Growth.h"
#include "tiles/solve/Progress.h"

namespace tilora::solve {

struct TSearch {
    const TPuzzle& Puzzle;
    // Without turns or mirrors the picture cannot grow upside down, so the
    // strips can guide it while it grows.
    bool Strips = false;
    // Within the budget's searched size (past it, grids are only grown and
    // mended).
    bool Small = true;
    // The groups' share of a search's bar, the rest being the mending's.
    double GroupShare = 0.1;

    // From `first`, or from `start` when given, kept in its place
    // (`inPlace`) or laid anew where growth puts it; on `cores` threads.
    // `growing` reports growth from `first` on a bar of its own.
    TArrangement From(int32_t first, unsigned cores, const TProgressSpan& span, TGrowthProgress* growing = nullptr,
                      const TArrangement* start = nullptr, bool inPlace = false) const;
};

// Where the answer is unsure, the search more often failed than the score:
// searches from the surest tiles of other groups of best buddies and from
// the pieces of best buddies set down as wholes, `together` at a time on a
// share of `threads` each, then again round the parts most answers agree
// on; the cheapest whole picture goes into `arrangement` (the first on a
// tie, so that a picture always gets the same answer). Whether it changed.
bool SolveAgain(const TSearch& search, TArrangement& arrangement, unsigned threads, unsigned together,
                const TProgressSpan& span);

}  // namespace tilora::solve
