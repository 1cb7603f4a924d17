#include "tiles/solve/Search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tiles/solve/Groups.h"
#include "tiles/solve/Mending.h"
#include "tiles/solve/Reframe.h"

namespace tilora::solve {

namespace {

// The answers are wrong in different places and right in the same: the
// parts of the cheapest that others hold too stay where they are, and the
// rest is solved again round them. Each new answer goes last into
// `results`, so that a tie keeps the earlier ones; again, up to
// AgreedRounds times, while the last was the cheapest.
void SolveRoundAgreedParts(const TSearch& search, const TArrangement& arrangement, std::vector<TArrangement>& results,
                           unsigned threads, const TProgressSpan& span) {
    const TPuzzle& puzzle = search.Puzzle;
    const TSolveBudget& budget = puzzle.Budget;
    for (int round = 0; round < budget.AgreedRounds && budget.AgreedBy > 0; ++round) {
        std::vector<const TArrangement*> all{&arrangement};
        for (const TArrangement& r : results) all.push_back(&r);
        size_t cheapest = 0;
        double least = INFINITY;
        for (size_t k = 0; k < all.size(); ++k)
            if (const double c = puzzle.TotalCost(*all[k], search.Strips); c < least) least = c, cheapest = k;
        if (round > 0 && cheapest + 1 != all.size()) break;
        const TArrangement* best = all[cheapest];
        all.erase(all.begin() + ptrdiff_t(cheapest));
        const TArrangement agreed = AgreedParts(puzzle, *best, all, budget.AgreedBy, budget.AgreedPart);
        const auto kept =
            std::count_if(agreed.Cells.begin(), agreed.Cells.end(), [](const TPut& p) { return p.Tile >= 0; });
        if (kept < puzzle.Tiles / 10 || kept == puzzle.Tiles) break;
        results.push_back(
            search.From(-1, threads, span.Step(round, std::max(budget.AgreedRounds, 1)), nullptr, &agreed, true));
    }
}

}  // namespace

TArrangement TSearch::From(int32_t first, unsigned cores, const TProgressSpan& span, TGrowthProgress* growing,
                           const TArrangement* start, bool inPlace) const {
    const TCell none{0, 0};
    TArrangement a = start ? Grow(Puzzle, start, -1, Strips, inPlace ? &none : nullptr)
                           : Grow(Puzzle, nullptr, first, Strips, nullptr, growing);
    double cost = Puzzle.TotalCost(a, Strips);
    const TProgressSpan mending = span.Part(GroupShare, 1.0);
    ArrangeGroups(Puzzle, a, cost, Strips, span.Part(0.0, GroupShare));
    if (!Small) return Finish(Puzzle, a, mending);
    const bool reframe = Puzzle.Tiles <= Puzzle.Budget.ReframeUpTo;
    a = Settle(Puzzle, a, cost, Strips, cores, mending.Part(0.0, reframe ? 0.7 : 1.0));
    if (reframe) a = Reframe(Puzzle, a, cores, mending.Part(0.7, 1.0));
    return a;
}

bool SolveAgain(const TSearch& search, TArrangement& arrangement, unsigned threads, unsigned together,
                const TProgressSpan& span) {
    const TPuzzle& puzzle = search.Puzzle;
    const TSolveBudget& budget = puzzle.Budget;
    // Where growth failed, it mostly went wrong early, at a tile that was
    // no best buddy of its neighbours, while pieces joined by best buddies
    // lay unplaced elsewhere: one more start is the picture built from
    // those pieces as wholes (AssemblePieces), last, so that a tie keeps
    // the growths'.
    const std::vector<int32_t> seeds = SeedsOfGroups(puzzle, size_t(std::max(budget.Restarts, 0)) + 1);
    const size_t others = seeds.empty() ? 0 : seeds.size() - 1, runs = others + (budget.AssembledRestart ? 1 : 0);
    if (runs == 0) return false;
    std::vector<TArrangement> results(runs);
    const unsigned cores = std::max(1u, threads / together);
    // The agreed parts' rounds, each a whole solve on all threads, take
    // about as long as the side-by-side searches.
    const double agreeing = budget.AgreedBy > 0 && budget.AgreedRounds > 0 ? 0.5 : 1.0;
    RunShared(span.Part(0.0, agreeing), runs, together, [&](size_t i, const TProgressSpan& slot) {
        if (i < others) {
            results[i] = search.From(seeds[i + 1], cores, slot);
        } else {
            const TArrangement pieces = AssemblePieces(puzzle);
            results[i] = search.From(-1, cores, slot, nullptr, &pieces);
        }
    });
    SolveRoundAgreedParts(search, arrangement, results, threads, span.Part(agreeing, 1.0));
    return KeepCheapest(puzzle, arrangement, results);
}

}  // namespace tilora::solve
