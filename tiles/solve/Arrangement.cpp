#include "tiles/solve/Arrangement.h"

#include <utility>

namespace tilora::solve {

TPuzzle::TPuzzle(const TBorders& borders, const TBestMatches& best, const TTileGrid& grid,
                 std::vector<int> orientations, const TSolveBudget& budget, std::vector<int32_t> identical)
    : Borders(borders),
      Best(best),
      Budget(budget),
      Rows(grid.Rows),
      Cols(grid.Cols),
      Tiles(grid.Rows * grid.Cols),
      Orientations(std::move(orientations)),
      Identical(std::move(identical)),
      Twins([&] {
          for (size_t t = 0; t < Identical.size(); ++t)
              if (Identical[t] != int32_t(t)) return true;
          return false;
      }()) {
    Allowed.fill(false);
    for (int o : Orientations) Allowed[size_t(o)] = true;
    for (int side = 0; side < 4; ++side)
        for (int stored = 0; stored < 4; ++stored)
            for (int m = 0; m < 2; ++m) {
                int& slot = OrientFor[size_t(side)][size_t(stored)][size_t(m)];
                slot = -1;
                for (int o : Orientations)
                    if (StoredSide(o, side) == stored && int(Mirrored(o)) == m) slot = o;
            }
}

double TPuzzle::TotalCost(const TArrangement& a, bool strips) const {
    double total = 0;
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Cols; ++c) {
            const TPut& p = a.At(c, r);
            if (c + 1 < Cols) total += PairCost(p.Tile, p.Orient, a.At(c + 1, r).Tile, a.At(c + 1, r).Orient, kRight);
            if (r + 1 < Rows) total += PairCost(p.Tile, p.Orient, a.At(c, r + 1).Tile, a.At(c, r + 1).Orient, kBottom);
            if (strips) total += StripCost(p.Tile, p.Orient, c, r);
        }
    return total;
}

bool KeepCheapest(const TPuzzle& puzzle, TArrangement& best, std::vector<TArrangement>& others) {
    bool changed = false;
    double bestCost = puzzle.TotalCost(best, true);
    for (TArrangement& other : others)
        if (const double otherCost = puzzle.TotalCost(other, true); otherCost < bestCost)
            best = std::move(other), bestCost = otherCost, changed = true;
    return changed;
}

}  // namespace tilora::solve
