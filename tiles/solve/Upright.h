#pragma once
// Orientation.
//
// Takes the puzzle and a finished arrangement; gives it in the turn or
// mirror of the whole picture that fits the strips best or, failing
// those (or where none could tell), leaves the most tiles as they were.
// Where tiles may turn or mirror, a picture grown right may still lie on
// its side or mirrored as a whole: its borders inside cannot tell. And a
// piece of it may lie so: TurnBlocks takes a finished arrangement and
// gives it with rectangles turned in their place while that costs less;
// MovePieces with rectangles moved elsewhere and turned.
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

// A right piece can also grow in the wrong place as well as the wrong
// turn: one rectangle (columns C0..C1 - 1 of rows R0..R1 - 1) turned by G
// and moved with its corner to (X, Y), apart from where it was, and the
// tiles that were there turned back and moved to its place.
struct TPieceMove {
    double Change = -1e-6;  // what the total cost would change by
    int32_t C0 = 0, C1 = 0, R0 = 0, R1 = 0;
    int G = 0;
    int32_t X = 0, Y = 0;
};
// The move of that kind that lowers the cost most (C0 == C1 when none
// does), from the seams around the two places alone, trying the `pieces`
// largest rectangles held together by best buddies and not in place, and
// places not held by them either.
TPieceMove BestPieceMove(const TPuzzle& puzzle, const TArrangement& a, bool strips, int32_t pieces);
TArrangement PieceMoved(const TArrangement& a, const TPieceMove& move);
// Takes the move that lowers the cost most, again and again, up to
// `passes`; says whether any did.
bool MovePieces(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int passes, int32_t pieces);

}  // namespace tilora::solve
