#pragma once
// Orientation.
//
// Takes the puzzle and a finished arrangement; gives it in the turn or
// mirror of the whole picture that fits the strips best or, failing
// those (or where none could tell), leaves the most tiles as they were.
// Where tiles may turn or mirror, a picture grown right may still lie on
// its side or mirrored as a whole: its borders inside cannot tell. And a
// piece of it may lie so: TurnBlocks takes a finished arrangement and
// gives it with rectangles turned in their place while that costs less.
#include "tiles/solve/Arrangement.h"

namespace tilora::solve {

TArrangement Upright(const TPuzzle& puzzle, const TArrangement& a);

// One rectangle of the frame turned (or mirrored) as a whole in its place:
// columns C0..C1 - 1 of rows R0..R1 - 1, by orientation G (a quarter turn
// only for a square).
struct TBlockTurn {
    double Change = -1e-6;  // what the total cost would change by
    int32_t C0 = 0, C1 = 0, R0 = 0, R1 = 0;
    int G = 0;
};
// The turn of a rectangle that lowers the cost most (G 0 when none does),
// from the seams around it alone: those inside keep their tiles' sides.
TBlockTurn BestBlockTurn(const TPuzzle& puzzle, const TArrangement& a, bool strips);
TArrangement BlockTurned(const TArrangement& a, const TBlockTurn& turn);
// Where tiles may turn, a flat part can grow as a right piece in the
// wrong turn: it costs more only at the seams around it, and no exchange
// of tiles or blocks turns it. Takes the turn that lowers the cost most,
// again and again, up to `passes`; says whether any did.
bool TurnBlocks(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int passes);

}  // namespace tilora::solve
