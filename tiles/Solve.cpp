#include "tiles/Solve.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "picture/Cores.h"
#include "picture/Error.h"
#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Borders.h"
#include "tiles/solve/Confidence.h"
#include "tiles/solve/FindGrid.h"
#include "tiles/solve/Growth.h"
#include "tiles/solve/Matches.h"
#include "tiles/solve/Pieces.h"
#include "tiles/solve/Progress.h"
#include "tiles/solve/Search.h"

namespace tilora {

namespace {

using namespace solve;

// Every tile where it is, sure of each: the tiles are all alike.
TSolution AsItStands(const TTileGrid& grid) {
    TSolution s{grid.Rows, grid.Cols, {}, 1.0};
    s.Cells.resize(size_t(grid.Rows) * size_t(grid.Cols));
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c)
            s.Cells[size_t(r) * size_t(grid.Cols) + size_t(c)] = {{c, r}, false, 0, 1.0f};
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

// The arrangement as the answer, with how sure the solver is of it.
TSolution SolutionOf(const TPuzzle& puzzle, const TArrangement& arrangement, const TConfidence& confidence) {
    TSolution solution{puzzle.Rows, puzzle.Cols, {}, confidence.Overall, confidence.RowsFit, confidence.ColsFit};
    solution.Cells.resize(size_t(puzzle.Tiles));
    for (int32_t r = 0; r < puzzle.Rows; ++r)
        for (int32_t c = 0; c < puzzle.Cols; ++c) {
            const TPut& p = arrangement.At(c, r);
            TPlacement& cell = solution.Cells[size_t(r) * size_t(puzzle.Cols) + size_t(c)];
            cell.Source = {p.Tile % puzzle.Cols, p.Tile / puzzle.Cols};
            cell.Mirror = Mirrored(p.Orient);
            cell.Turns = uint8_t(TurnsOf(p.Orient));
            cell.Confidence = confidence.Cells[size_t(r) * size_t(puzzle.Cols) + size_t(c)];
        }
    return solution;
}

}  // namespace

TSolution SolveTiles(const TBitmap& picture, const TTileGrid& grid, const TSolveOptions& options) {
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    if (options.Turns && tw != th)
        throw EError("Tiles must be square to be turned",
                     "the tiles are " + std::to_string(tw) + " x " + std::to_string(th) + " pixels");
    if (grid.Rows < 1 || grid.Cols < 1) throw EError("The grid has no tiles");
    TProgressReport report(options.Progress);
    const TProgressSpan whole = report.Whole();
    if (tw <= 0 || th <= 0 || picture.Width() < grid.Control.Width || picture.Height() < grid.Control.Height) {
        whole.At(1.0);
        return AsItStands(grid);
    }
    // Tiles of identical pixels are interchangeable, and a picture whose
    // tiles are all alike has nothing to search: any arrangement shows it.
    std::vector<int32_t> identical = IdenticalTiles(picture, grid);
    if (std::all_of(identical.begin(), identical.end(), [](int32_t first) { return first == 0; })) {
        whole.At(1.0);
        return AsItStands(grid);
    }

    // Border models and pair scores (Borders.h), with the rhythm of the
    // JPEG blocks where tiles turn too: once best buddies are confirmed
    // there, a misread phase no longer costs more than the phases give.
    std::vector<int> orientations = AllowedOrientations(options);
    const std::vector<TPairing> pairings = Pairings(orientations);
    const unsigned threads = ThreadCount(options);
    // The bar's shares of the stages, from how long they take: the pair
    // scores grow with the square of the tiles and spread over the
    // threads, the rest grows with the tiles (far more slowly past the
    // budget, where grids are only grown and mended). Seconds per tile, and
    // per pair and pairing, as measured on 540 and 9801 tiles.
    const TSolveBudget& budget = options.Budget;
    const double tiles = double(grid.Rows) * grid.Cols;
    const bool small = tiles <= budget.MostTilesSearched;
    const double matchesTime = 4.4e-8 * tiles * tiles * double(pairings.size()) / threads;
    const double restTime = (small ? 1.2e-3 : 5.4e-5) * tiles * (orientations.size() > 1 ? 2 : 1);
    const double m = std::clamp(matchesTime / (matchesTime + restTime), 0.02, 0.95);
    // Of the rest: growth and the groups, then mending.
    const double grown = m + (1 - m) * (small ? 0.02 : 0.12), grouped = grown + (1 - m) * (small ? 0.08 : 0.03);
    // The second score that confirms best buddies costs half as much memory
    // again as the borders: on grids past the searched size, which are only
    // grown and mended, the buddies stand unconfirmed.
    // Where tiles may turn, each side has four times the partners to tell
    // apart: colour pictures are judged by the seam's interpolation too.
    // A mix saved as JPEG may come read tile by tile as well: its borders
    // are scored on that reading.
    const TBitmap& scored = options.Scored && options.Scored->Size() == picture.Size() ? *options.Scored : picture;
    const TBorders borders(scored, grid, true, small, options.Turns, &scored != &picture);
    // Best matches and buddies (Matches.h), confirmed by the second score
    // where Cost alone is least sure of them: with brightness alone (a
    // picture without colour, or a mix saved as JPEG) and where tiles may
    // turn. In colour pictures of upright tiles it is sure enough, and
    // confirming lost a picture or two on the tuning photographs.
    const TProgressSpan matching = whole.Part(0, m);
    TBestMatches best = FindBestMatches(
        borders, pairings, threads, [&](double f) { matching.At(f); }, 1.0);
    if (small && (options.Turns || borders.Blended() || borders.Colourless())) ConfirmBuddies(borders, best);
    const TPuzzle puzzle(borders, best, grid, std::move(orientations), budget, std::move(identical));
    // Without turns or mirrors the picture cannot grow upside down, so the
    // strips can guide it while it grows.
    const bool strips = puzzle.Orientations.size() == 1;

    // An unsure answer is solved again from other first tiles, `together`
    // at a time on a share of the threads each, then round the parts the
    // answers agree on, and where tiles turn its pieces are put together
    // again: several times as long as the first solve. Most colour
    // pictures of upright tiles come back sure, and the bar of a sure one
    // should not jump from the middle to the end: there they have the last
    // twentieth of what follows growth. Where colour says little or tiles
    // turn, most answers are unsure, and the bar would stand at the end
    // for most of the solve: there they have three fifths.
    const bool restarts =
        small && puzzle.Tiles <= budget.RestartsUpTo && (budget.Restarts > 0 || budget.AssembledRestart);
    const int starts = std::max(budget.Restarts, 0) + (budget.AssembledRestart ? 1 : 0);
    const unsigned together = restarts ? std::clamp(unsigned(starts), 1u, threads) : 1u;
    const bool oftenUnsure = borders.Blended() || borders.Colourless() || puzzle.Orientations.size() > 1;
    const double solved = restarts ? grown + (1.0 - grown) * (oftenUnsure ? 0.4 : 0.95) : 1.0;
    // Of that, the pieces put together again have a third where tiles turn.
    const double searched = puzzle.Orientations.size() > 1 ? solved + (1.0 - solved) * 2.0 / 3.0 : 1.0;
    // The searches (Search.h), the first from the surest tile.
    const TSearch search{puzzle, strips, small, (grouped - grown) / (1.0 - grown)};
    TGrowthProgress growing{[&](double f) { whole.At(f); }, m, grown, m};
    TArrangement arrangement = search.From(SeedTiles(puzzle, 1).front(), threads, whole.Part(grown, solved), &growing);
    // How sure it is (Confidence.h), from the seams of the grid in the
    // picture as given and those of the answer; both take next to nothing.
    const TGridFit fit = MeasureGrid(picture, grid, threads);
    TConfidence sure = Confidence(puzzle, arrangement, fit);
    // Not only doubtful answers are solved again: one expecting a tenth of
    // its tiles wrong often comes back whole. A grid that does not fit the
    // seams is not helped by searching more.
    if (restarts && sure.Overall < budget.RestartBelow && sure.RowsFit && sure.ColsFit &&
        SolveAgain(search, arrangement, threads, together, whole.Part(solved, searched)))
        sure = Confidence(puzzle, arrangement, fit);
    // Where tiles turn, an unsure answer is often a large right piece with
    // others placed and turned wrong round it, or shreds grown round it in
    // flat parts: pieces moved, and the picture grown again round it
    // (Pieces.h). A sure answer costs nothing more.
    if (small && puzzle.Orientations.size() > 1 && sure.Overall < budget.RebuildBelow && sure.RowsFit && sure.ColsFit) {
        const double before = puzzle.TotalCost(arrangement, true);
        arrangement =
            Rebuild(puzzle, arrangement, sure.Overall >= budget.RegrowAbove, threads, whole.Part(searched, 1.0));
        if (puzzle.TotalCost(arrangement, true) < before) sure = Confidence(puzzle, arrangement, fit);
    }

    TSolution solution = SolutionOf(puzzle, arrangement, sure);
    whole.At(1.0);
    return solution;
}

}  // namespace tilora
