#pragma once
// What every stage after the best matches works on: an arrangement of the
// tiles in the frame, and the puzzle it is judged by.
//
// TPuzzle takes the border scores, the best matches, the grid, the allowed
// orientations and the budget; it gives the cost of two tiles side by side
// as placed, of a tile against the strips, and of a whole arrangement, in
// units fair between flat and busy parts of a picture. It holds nothing
// that changes, so threads share it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tiles/TileGrid.h"
#include "tiles/solve/Borders.h"
#include "tiles/solve/Budget.h"
#include "tiles/solve/Matches.h"
#include "tiles/solve/Sides.h"

namespace tilora::solve {

// A tile as placed: -1 for an empty cell.
struct TPut {
    int32_t Tile = -1;
    int Orient = 0;
};

// A fixed frame of rows x cols cells, row by row.
struct TArrangement {
    int32_t Rows = 0, Cols = 0;
    std::vector<TPut> Cells;
    TPut& At(int32_t c, int32_t r) { return Cells[size_t(r) * size_t(Cols) + size_t(c)]; }
    const TPut& At(int32_t c, int32_t r) const { return Cells[size_t(r) * size_t(Cols) + size_t(c)]; }
};

// A cost in units of a yardstick, a hopeless one counting no more than
// kHopeless.
constexpr float kHopeless = 4.0f;
inline float Relative(float cost, float yardstick) { return std::min(kHopeless, cost / std::max(yardstick, 1e-3f)); }

class TPuzzle {
public:
    // `identical` gives each tile's first tile of identical pixels (see
    // IdenticalTiles); none means every tile differs.
    TPuzzle(const TBorders& borders, const TBestMatches& best, const TTileGrid& grid, std::vector<int> orientations,
            const TSolveBudget& budget, std::vector<int32_t> identical = {});

    const TBorders& Borders;
    const TBestMatches& Best;
    const TSolveBudget& Budget;
    const int32_t Rows, Cols, Tiles;
    const std::vector<int> Orientations;
    // Whether each orientation is allowed.
    std::array<bool, 8> Allowed{};
    // The orientation that shows stored side `stored` as `side`, with the
    // given mirroring, if there is one (-1 if not): [side][stored][mirror].
    std::array<std::array<std::array<int, 2>, 4>, 4> OrientFor{};
    // Each tile's first tile of identical pixels, and whether any tile has
    // an earlier twin: twins are interchangeable, and a search that tried
    // one need not try the others.
    const std::vector<int32_t> Identical;
    const bool Twins;
    int32_t FirstTwin(int32_t tile) const { return Twins ? Identical[size_t(tile)] : tile; }

    // How badly tile b (shown as ob) continues tile a (shown as oa) on a's
    // side `side`, in units of the two edges' second-best costs. Raw
    // gradient costs span orders of magnitude between flat and busy parts
    // of a picture; measured against what each edge could have had instead
    // they add up fairly, and a hopeless pair counts no more than kHopeless.
    float PairCost(int32_t a, int oa, int32_t b, int ob, int side) const {
        const int32_t ea = 4 * a + StoredSide(oa, side), eb = 4 * b + StoredSide(ob, Opposite(side));
        return Relative(Borders.Cost(ea, eb, Mirrored(oa) != Mirrored(ob)), 0.5f * (Best.Second(ea) + Best.Second(eb)));
    }

    // Mutual best partners on that side.
    bool BestBuddies(int32_t a, int oa, int32_t b, int ob, int side) const {
        const int32_t ea = 4 * a + StoredSide(oa, side), eb = 4 * b + StoredSide(ob, Opposite(side));
        const bool same = Mirrored(oa) != Mirrored(ob);
        return Best.Buddy(ea) == eb && Best.At(ea, 0).Same == same;
    }

    // The cost a tile pays against the strips in the last column or row.
    float StripCost(int32_t tile, int o, int32_t c, int32_t r) const {
        float cost = 0;
        if (c == Cols - 1 && Borders.HasRightStrip())
            cost += Relative(Borders.Cost(4 * tile + StoredSide(o, kRight), Borders.RightStrip(r), Mirrored(o)),
                             Best.Second(4 * tile + StoredSide(o, kRight)));
        if (r == Rows - 1 && Borders.HasBottomStrip())
            cost += Relative(Borders.Cost(4 * tile + StoredSide(o, kBottom), Borders.BottomStrip(c), Mirrored(o)),
                             Best.Second(4 * tile + StoredSide(o, kBottom)));
        return cost;
    }

    // The sum of every pair's cost in a whole arrangement (every cell
    // holding a tile), with the strips' when `strips`.
    double TotalCost(const TArrangement& a, bool strips) const;
};

// The cheapest of `best` and `others` by the whole cost with the strips
// goes into `best` (`best` itself on a tie, then the earliest of the
// others, so that a picture always gets the same answer); whether it was
// one of the others.
bool KeepCheapest(const TPuzzle& puzzle, TArrangement& best, std::vector<TArrangement>& others);

// Up to `passes` times, the arrangement next(a) offers (none once it has no
// move left) takes the place of `a` while the whole cost, counted afresh,
// falls below `cost`: the offer's change may be summed from the seams that
// move, but the whole cost has the last word. Whether any was taken.
template <class Next>
bool TakeWhileCheaper(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int passes, Next next) {
    bool taken = false;
    for (int pass = 0; pass < passes; ++pass) {
        std::optional<TArrangement> offer = next(a);
        if (!offer) break;
        const double offerCost = puzzle.TotalCost(*offer, strips);
        if (!(offerCost < cost)) break;
        a = std::move(*offer);
        cost = offerCost;
        taken = true;
    }
    return taken;
}

}  // namespace tilora::solve
