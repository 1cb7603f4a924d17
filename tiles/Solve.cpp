#include "tiles/Solve.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "picture/Cores.h"
#include "picture/Error.h"
#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Borders.h"
#include "tiles/solve/Groups.h"
#include "tiles/solve/Growth.h"
#include "tiles/solve/Matches.h"
#include "tiles/solve/Mending.h"

namespace tilora {

namespace {

using namespace solve;

TSolution AsItStands(const TTileGrid& grid) {
    TSolution s{grid.Rows, grid.Cols, {}, 0.0};
    s.Cells.resize(size_t(grid.Rows) * size_t(grid.Cols));
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c) s.Cells[size_t(r) * size_t(grid.Cols) + size_t(c)].Source = {c, r};
    return s;
}

// Worker threads to use: as asked, or one per core.
unsigned ThreadCount(const TSolveOptions& options) {
    if (options.Threads) return std::clamp(options.Threads, 1u, 64u);
    return std::clamp(UsableCores(), 1u, 8u);
}

std::vector<int> AllowedOrientations(const TSolveOptions& options) {
    if (options.Turns && options.Flips) return {0, 1, 2, 3, 4, 5, 6, 7};
    if (options.Turns) return {0, 1, 2, 3};
    if (options.Flips) return {0, 2, 4, 6};  // mirrored either way, or both (a half turn)
    return {0};
}

// The arrangement as the answer, with how well each tile fits.
TSolution SolutionOf(const TPuzzle& puzzle, const TArrangement& arrangement) {
    TSolution solution{puzzle.Rows, puzzle.Cols, {}, 0.0};
    solution.Cells.resize(size_t(puzzle.Tiles));
    double total = 0;
    for (int32_t r = 0; r < puzzle.Rows; ++r)
        for (int32_t c = 0; c < puzzle.Cols; ++c) {
            const TPut& p = arrangement.At(c, r);
            TPlacement& cell = solution.Cells[size_t(r) * size_t(puzzle.Cols) + size_t(c)];
            cell.Source = {p.Tile % puzzle.Cols, p.Tile / puzzle.Cols};
            cell.Mirror = Mirrored(p.Orient);
            cell.Turns = uint8_t(TurnsOf(p.Orient));
            cell.Confidence = puzzle.CellConfidence(arrangement, c, r);
            total += cell.Confidence;
        }
    solution.Confidence = total / double(solution.Cells.size());
    return solution;
}

}  // namespace

TSolution SolveTiles(const TBitmap& picture, const TTileGrid& grid, const TSolveOptions& options) {
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    if (options.Turns && tw != th)
        throw EError("Tiles must be square to be turned",
                     "the tiles are " + std::to_string(tw) + " x " + std::to_string(th) + " pixels");
    if (grid.Rows < 1 || grid.Cols < 1) throw EError("The grid has no tiles");
    if (tw <= 0 || th <= 0 || picture.Width() < grid.Control.Width || picture.Height() < grid.Control.Height)
        return AsItStands(grid);
    // Tiles of identical pixels are interchangeable, and a picture whose
    // tiles are all alike has nothing to search: any arrangement shows it.
    std::vector<int32_t> identical = IdenticalTiles(picture, grid);
    if (std::all_of(identical.begin(), identical.end(), [](int32_t first) { return first == 0; })) {
        TSolution s = AsItStands(grid);
        for (TPlacement& cell : s.Cells) cell.Confidence = 1;
        s.Confidence = 1;
        if (options.Progress) options.Progress(1.0);
        return s;
    }
    const auto progress = [&](double fraction) {
        if (options.Progress) options.Progress(fraction);
    };

    // Border models and pair scores (Borders.h). Where tiles may turn, a
    // misread phase of the JPEG blocks makes a wrong turn free in flat
    // parts: on the tuning photographs that cost more than the phases gave.
    std::vector<int> orientations = AllowedOrientations(options);
    // The second score that confirms best buddies costs half as much memory
    // again as the borders: on grids past the searched size, which are only
    // grown and mended, the buddies stand unconfirmed.
    const bool small = grid.Rows * grid.Cols <= options.Budget.MostTilesSearched;
    const TBorders borders(picture, grid, !options.Turns, small);
    // Best matches and buddies (Matches.h), confirmed by the second score
    // where Cost alone is least sure of them: with brightness alone (a
    // picture without colour, or a mix saved as JPEG) and where tiles may
    // turn. In colour pictures of upright tiles it is sure enough, and
    // confirming lost a picture or two on the tuning photographs.
    TBestMatches best = FindBestMatches(borders, Pairings(orientations), ThreadCount(options), options.Progress, 0.8);
    if (small && (options.Turns || borders.Blended() || borders.Colourless())) ConfirmBuddies(borders, best);
    const TPuzzle puzzle(borders, best, grid, std::move(orientations), options.Budget, std::move(identical));
    // Without turns or mirrors the picture cannot grow upside down, so the
    // strips can guide it while it grows.
    const bool strips = puzzle.Orientations.size() == 1;

    // Placement and growth (Growth.h), from the surest tile.
    TGrowthProgress growing{options.Progress, 0.8, 0.85, 0.8};
    TArrangement arrangement = Grow(puzzle, nullptr, SeedTiles(puzzle, 1).front(), strips, nullptr, &growing);
    double cost = puzzle.TotalCost(arrangement, strips);
    progress(0.85);
    // Groups (Groups.h).
    ArrangeGroups(puzzle, arrangement, cost, strips);
    progress(0.9);
    // Shaking and mending (Mending.h), which ends with the orientation of
    // the whole (Upright.h).
    if (puzzle.Tiles <= options.Budget.MostTilesSearched)
        arrangement = Settle(puzzle, arrangement, cost, strips, ThreadCount(options));
    else arrangement = Finish(puzzle, arrangement);

    TSolution solution = SolutionOf(puzzle, arrangement);
    progress(1.0);
    return solution;
}

}  // namespace tilora
