#include "tiles/solve/Upright.h"

#include <cmath>

namespace tilora::solve {

TArrangement Upright(const TPuzzle& puzzle, const TArrangement& a) {
    TArrangement best = a;
    double bestStrip = INFINITY;
    int bestKept = -1;
    const bool strips = puzzle.Borders.HasRightStrip() || puzzle.Borders.HasBottomStrip();
    for (int g : puzzle.Orientations) {
        if (TurnsOf(g) % 2 == 1 && puzzle.Rows != puzzle.Cols) continue;
        TArrangement t{puzzle.Rows, puzzle.Cols, std::vector<TPut>(size_t(puzzle.Tiles))};
        for (int32_t r = 0; r < puzzle.Rows; ++r)
            for (int32_t c = 0; c < puzzle.Cols; ++c) {
                // Where cell (c, r) goes when the whole picture is mirrored
                // and turned as g says.
                int32_t x = Mirrored(g) ? puzzle.Cols - 1 - c : c, y = r, width = puzzle.Cols, height = puzzle.Rows;
                for (int k = 0; k < TurnsOf(g); ++k) {
                    const int32_t nx = y, ny = width - 1 - x;
                    x = nx, y = ny;
                    std::swap(width, height);
                }
                t.At(x, y) = {a.At(c, r).Tile, Compose(g, a.At(c, r).Orient)};
            }
        double stripCost = 0;
        if (strips)
            for (int32_t r = 0; r < puzzle.Rows; ++r)
                for (int32_t c = 0; c < puzzle.Cols; ++c)
                    stripCost += puzzle.StripCost(t.At(c, r).Tile, t.At(c, r).Orient, c, r);
        int kept = 0;
        for (const TPut& p : t.Cells) kept += p.Orient == 0;
        if (stripCost < bestStrip - 1e-6 || (std::abs(stripCost - bestStrip) <= 1e-6 && kept > bestKept))
            best = std::move(t), bestStrip = stripCost, bestKept = kept;
    }
    return best;
}

}  // namespace tilora::solve
