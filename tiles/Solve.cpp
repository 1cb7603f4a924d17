#include "tiles/Solve.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "picture/Cores.h"
#include "picture/Error.h"
#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Borders.h"
#include "tiles/solve/Confidence.h"
#include "tiles/solve/FindGrid.h"
#include "tiles/solve/Groups.h"
#include "tiles/solve/Growth.h"
#include "tiles/solve/Matches.h"
#include "tiles/solve/Mending.h"
#include "tiles/solve/Pieces.h"
#include "tiles/solve/Progress.h"
#include "tiles/solve/Reframe.h"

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
    // at a time on a share of the threads each. They take as long as the
    // first solve or longer, but most answers are sure, and the bar of a
    // sure one should not jump from the middle to the end: they have the
    // last twentieth of what follows growth.
    const bool restarts =
        small && puzzle.Tiles <= budget.RestartsUpTo && (budget.Restarts > 0 || budget.AssembledRestart);
    const int starts = std::max(budget.Restarts, 0) + (budget.AssembledRestart ? 1 : 0);
    const unsigned together = restarts ? std::clamp(unsigned(starts), 1u, threads) : 1u;
    const double solved = restarts ? grown + (1.0 - grown) * 0.95 : 1.0;
    // Placement and growth (Growth.h) from `first`, groups (Groups.h),
    // then shaking and mending (Mending.h), which ends with the orientation
    // of the whole (Upright.h); then, on grids of up to ReframeUpTo tiles,
    // the whole picture moved in its frame (Reframe.h).
    // From `start` when given, kept in its place (`inPlace`) or laid anew
    // where growth puts it (Growth.h).
    const auto solveFrom = [&](int32_t first, unsigned cores, TGrowthProgress* growing, const TProgressSpan& grouping,
                               const TProgressSpan& mending, const TArrangement* start = nullptr,
                               bool inPlace = false) {
        const TCell none{0, 0};
        TArrangement a = start ? Grow(puzzle, start, -1, strips, inPlace ? &none : nullptr)
                               : Grow(puzzle, nullptr, first, strips, nullptr, growing);
        double cost = puzzle.TotalCost(a, strips);
        ArrangeGroups(puzzle, a, cost, strips, grouping);
        if (!small) return Finish(puzzle, a, mending);
        const bool reframe = puzzle.Tiles <= budget.ReframeUpTo;
        a = Settle(puzzle, a, cost, strips, cores, mending.Part(0.0, reframe ? 0.7 : 1.0));
        if (reframe) a = Reframe(puzzle, a, cores, mending.Part(0.7, 1.0));
        return a;
    };
    // From the surest tile first.
    TGrowthProgress growing{[&](double f) { whole.At(f); }, m, grown, m};
    const double groupShare = (grouped - grown) / (1.0 - grown);
    const TProgressSpan first = whole.Part(grown, solved);
    TArrangement arrangement = solveFrom(SeedTiles(puzzle, 1).front(), threads, &growing, first.Part(0.0, groupShare),
                                         first.Part(groupShare, 1.0));
    // How sure it is (Confidence.h), from the seams of the grid in the
    // picture as given and those of the answer; both take next to nothing.
    const TGridFit fit = MeasureGrid(picture, grid, threads);
    TConfidence sure = Confidence(puzzle, arrangement, fit);
    if (restarts) {
        // Where the answer is unsure, the search more often failed than the
        // score: growths from the surest tiles of other groups of best
        // buddies end elsewhere, and the cheapest whole picture stays (the
        // first on a tie, so that a picture always gets the same answer).
        // Not only doubtful answers: one expecting a tenth of its tiles
        // wrong often comes back whole. A grid that does not fit the seams
        // is not helped by searching more.
        // Where growth failed, it mostly went wrong early, at a tile that was
        // no best buddy of its neighbours, while pieces joined by best
        // buddies lay unplaced elsewhere: one more start is the picture
        // built from those pieces as wholes (AssemblePieces), last, so
        // that a tie keeps the growths'.
        const std::vector<int32_t> seeds = SeedsOfGroups(puzzle, size_t(std::max(budget.Restarts, 0)) + 1);
        const size_t others = seeds.empty() ? 0 : seeds.size() - 1, runs = others + (budget.AssembledRestart ? 1 : 0);
        if (sure.Overall < budget.RestartBelow && sure.RowsFit && sure.ColsFit && runs > 0) {
            std::vector<TArrangement> results(runs);
            const unsigned cores = std::max(1u, threads / together);
            const double agreeing = budget.AgreedBy > 0 && budget.AgreedRounds > 0 ? 0.8 : 1.0;
            RunShared(
                whole.Part(solved, 1.0).Part(0.0, agreeing), runs, together, [&](size_t i, const TProgressSpan& slot) {
                    const TProgressSpan grouping = slot.Part(0.0, groupShare), mending = slot.Part(groupShare, 1.0);
                    if (i < others) {
                        results[i] = solveFrom(seeds[i + 1], cores, nullptr, grouping, mending);
                    } else {
                        const TArrangement pieces = AssemblePieces(puzzle);
                        results[i] = solveFrom(-1, cores, nullptr, grouping, mending, &pieces);
                    }
                });
            // The answers are wrong in different places and right in the
            // same: the parts of the cheapest that others hold too stay
            // where they are, and the rest is solved again round them. The
            // last answer, so that a tie keeps the earlier ones; again, up
            // to AgreedRounds times, while the last was the cheapest.
            for (int round = 0; round < budget.AgreedRounds && budget.AgreedBy > 0; ++round) {
                std::vector<const TArrangement*> all{&arrangement};
                for (const TArrangement& r : results) all.push_back(&r);
                size_t cheapest = 0;
                double least = INFINITY;
                for (size_t k = 0; k < all.size(); ++k)
                    if (const double c = puzzle.TotalCost(*all[k], strips); c < least) least = c, cheapest = k;
                if (round > 0 && cheapest + 1 != all.size()) break;
                const TArrangement* best = all[cheapest];
                all.erase(all.begin() + ptrdiff_t(cheapest));
                const TArrangement agreed = AgreedParts(puzzle, *best, all, budget.AgreedBy, budget.AgreedPart);
                const auto kept =
                    std::count_if(agreed.Cells.begin(), agreed.Cells.end(), [](const TPut& p) { return p.Tile >= 0; });
                if (kept < puzzle.Tiles / 10 || kept == puzzle.Tiles) break;
                const TProgressSpan last =
                    whole.Part(solved, 1.0).Part(agreeing, 1.0).Step(round, std::max(budget.AgreedRounds, 1));
                results.push_back(solveFrom(-1, threads, nullptr, last.Part(0.0, groupShare),
                                            last.Part(groupShare, 1.0), &agreed, true));
            }
            if (KeepCheapest(puzzle, arrangement, results)) sure = Confidence(puzzle, arrangement, fit);
        }
    }
    // Where tiles turn, an unsure answer is often a large right piece with
    // others placed and turned wrong round it, or shreds grown round it in
    // flat parts: pieces moved, and the picture grown again round it
    // (Pieces.h). A sure answer costs nothing more.
    if (small && puzzle.Orientations.size() > 1 && sure.Overall < budget.RebuildBelow && sure.RowsFit && sure.ColsFit) {
        const double before = puzzle.TotalCost(arrangement, true);
        // The bar's last part, which the restarts, where they ran, have filled.
        arrangement =
            Rebuild(puzzle, arrangement, sure.Overall >= budget.RegrowAbove, threads, whole.Part(solved, 1.0));
        if (puzzle.TotalCost(arrangement, true) < before) sure = Confidence(puzzle, arrangement, fit);
    }

    TSolution solution = SolutionOf(puzzle, arrangement, sure);
    whole.At(1.0);
    return solution;
}

}  // namespace tilora
