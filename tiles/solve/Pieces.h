#pragma once
// Pieces put together again.
//
// Takes the puzzle and a finished arrangement; gives a cheaper one, or the
// same. Where tiles turn, an answer that fails is mostly a large right
// piece with others placed and turned wrong against it, or with shreds
// grown round it in flat parts where borders say little: exchanges of
// tiles, blocks and rectangles cannot reach it. So pieces of any shape
// (tiles joined by best buddies, or by cheap seams) are moved and turned
// as wholes, and the picture is grown again round its largest piece and
// settled (Mending.h); what costs less stays.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Progress.h"

namespace tilora::solve {

// The pieces of a picture: each cell's group of tiles joined across a seam
// when they are best buddies or the seam costs less than `cheap` (in
// PairCost's units; 0 for buddies alone), as lists of cells, those of
// `least` tiles or more and at most half the frame, the worst fitting
// first (by the mean cost of the seams round them), up to `most`.
std::vector<std::vector<int32_t>> Pieces(const TPuzzle& puzzle, const TArrangement& a, float cheap, size_t least,
                                         size_t most);

// One piece of any shape (its cells) turned by G and moved so that the
// corner of the box round it, turned, lies at (X, Y); the tiles of the
// cells it then covers go to its cells, turned back. The rectangles of
// MovePieces (Upright.h), for pieces held together by buddies in any shape.
struct TShapeMove {
    double Change = -1e-6;  // what the total cost would change by
    size_t Piece = 0;
    int G = 0;
    int32_t X = 0, Y = 0;
    bool Found = false;
};
// The move of one of `pieces` that lowers the cost most (not Found when
// none does), summed from the seams round the two places alone: inside
// each, the tiles keep their sides.
TShapeMove BestShapeMove(const TPuzzle& puzzle, const TArrangement& a, bool strips,
                         const std::vector<std::vector<int32_t>>& pieces);
TArrangement ShapeMoved(const TPuzzle& puzzle, const TArrangement& a, const std::vector<int32_t>& piece,
                        const TShapeMove& move);
// Takes the best such move of the pieces found afresh each time, while the
// whole cost falls, up to `passes`; says whether any did.
bool MoveShapes(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int passes, float cheap);

// The whole step: pieces moved (up to TSolveBudget's ShapeMoves), then,
// with `regrow` on grids of up to RebuildUpTo tiles, the picture grown
// again round its largest piece and settled, in up to RebuildRounds rounds
// while that helps; on up to `threads` threads. The cheapest picture.
TArrangement Rebuild(const TPuzzle& puzzle, const TArrangement& a, bool regrow, unsigned threads,
                     const TProgressSpan& progress = {});

}  // namespace tilora::solve
