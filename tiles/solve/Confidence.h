#pragma once
// How sure the solver is of its answer.
//
// Takes the puzzle, the finished arrangement and how strongly the grid's
// borders show seams in the given picture (MeasureGrid, FindGrid.h);
// gives each cell the chance that it holds the right tile, and the share
// of tiles the whole is expected to have right.
//
// A cell is likely right when its seams are sure ones (one of its tile and
// each neighbour is the other's first choice, and none of its seams is
// hopeless), when it belongs to a large group of tiles joined by mutual
// first choices (a group's tiles stand or fall together), and when the
// picture has such seams both ways: a grid cut through the tiles of the
// mix still joins the pieces of each tile along one direction, but hardly
// ever across it. The weights were fitted to which
// tiles came out right on photographs other than the McGill set
// (docs/solver-log.md, "The confidence").
//
// A grid whose borders show seams of a mix one way but not the other, or
// show none where the picture shows those of tiles of another size, was
// not the grid of the mix: every cell then keeps a tenth of its chance.
#include <vector>

#include "tiles/solve/Arrangement.h"
#include "tiles/solve/FindGrid.h"

namespace tilora::solve {

struct TConfidence {
    std::vector<float> Cells;  // row by row, 0..1
    double Overall = 0;        // the mean of the cells
    // Whether the borders between rows (and columns) show seams as well as
    // the other way: false when they show none where the other way does.
    bool RowsFit = true, ColsFit = true;
};

// The chance that the tile in each cell of `a` is right; `fit` says how
// the grid fits the seams of the given picture.
TConfidence Confidence(const TPuzzle& puzzle, const TArrangement& a, const TGridFit& fit);

// Whether the borders of each direction of a grid of `rows` x `cols` fit
// the seams: they show seams at least nearly as strongly as the other
// direction's (a count one off shows no more than the picture's own
// lines), and, where they show hardly any, the picture shows no tiles of
// another size that way (both counts wrong). A direction of fewer than
// three tiles is not judged against the other (a 2 x 2 mix may leave a
// row in order). A picture that shows no seams at all (never mixed, or
// tiles too small to tell) fits any grid.
void JudgeGrid(const TGridFit& fit, int32_t rows, int32_t cols, bool& rowsFit, bool& colsFit);

}  // namespace tilora::solve
