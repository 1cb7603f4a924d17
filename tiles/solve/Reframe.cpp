#include "tiles/solve/Reframe.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <numeric>
#include <system_error>
#include <thread>

#include "tiles/solve/Growth.h"
#include "tiles/solve/Mending.h"

namespace tilora::solve {

namespace {

// Runs job(i) for every i below n on up to `threads` threads; the calling
// thread, which works too, says after each of its jobs how many are done.
template <class TJob>
void Parallel(size_t n, unsigned threads, const TJob& job, const TProgressSpan& progress) {
    std::atomic<size_t> next{0}, done{0};
    const auto work = [&](bool reports) {
        for (size_t i; (i = next.fetch_add(1)) < n;) {
            job(i);
            const size_t count = done.fetch_add(1) + 1;
            if (reports) progress.At(double(count) / double(n));
        }
    };
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < std::min<unsigned>(threads, unsigned(n)); ++t) {
        try {
            helpers.emplace_back(work, false);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the rest runs here
        }
    }
    work(true);
}

}  // namespace

TArrangement Reframe(const TPuzzle& puzzle, const TArrangement& a, unsigned threads, const TProgressSpan& progress) {
    const int32_t reach = puzzle.Budget.ReframeReach;
    std::vector<TCell> moves;
    for (int32_t dy = -reach; dy <= reach; ++dy)
        for (int32_t dx = -reach; dx <= reach; ++dx)
            if ((dx || dy) && std::abs(dx) + std::abs(dy) <= reach && std::abs(dx) < puzzle.Cols &&
                std::abs(dy) < puzzle.Rows)
                moves.push_back({dx, dy});
    TArrangement best = a;
    double bestCost = puzzle.TotalCost(a, true);
    const int rounds = puzzle.Budget.ReframeRounds;
    for (int round = 0; round < rounds && !moves.empty(); ++round) {
        const TProgressSpan part = progress.Step(round, rounds);
        std::vector<TArrangement> tried(moves.size());
        std::vector<double> costs(moves.size());
        Parallel(
            moves.size(), threads,
            [&](size_t i) {
                const TCell& m = moves[i];
                TArrangement seed{puzzle.Rows, puzzle.Cols, std::vector<TPut>(size_t(puzzle.Tiles))};
                for (int32_t r = 0; r < puzzle.Rows; ++r)
                    for (int32_t c = 0; c < puzzle.Cols; ++c) {
                        const int32_t nc = c + m.Col, nr = r + m.Row;
                        if (nc >= 0 && nr >= 0 && nc < puzzle.Cols && nr < puzzle.Rows) seed.At(nc, nr) = best.At(c, r);
                    }
                const TCell stay{0, 0};
                tried[i] = Grow(puzzle, &seed, -1, true, &stay);
                Mend(puzzle, tried[i], true, puzzle.Budget.ReframeMendPasses, kKeep);
                costs[i] = puzzle.TotalCost(tried[i], true);
            },
            part.Part(0.0, 0.7));
        // Mended a little, the moves are ranked; the best few are finished.
        std::vector<size_t> order(moves.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return costs[x] < costs[y]; });
        order.resize(std::min(order.size(), puzzle.Budget.ReframeFinished));
        Parallel(
            order.size(), threads,
            [&](size_t k) {
                tried[order[k]] = Finish(puzzle, tried[order[k]]);
                costs[order[k]] = puzzle.TotalCost(tried[order[k]], true);
            },
            part.Part(0.7, 1.0));
        // The first move on a tie, so that a picture always gets the same
        // answer.
        bool moved = false;
        for (const size_t i : order)
            if (costs[i] < bestCost) best = std::move(tried[i]), bestCost = costs[i], moved = true;
        if (!moved) break;
    }
    progress.At(1.0);
    return best;
}

}  // namespace tilora::solve
