#include "tiles/solve/Mending.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "tiles/solve/Growth.h"
#include "tiles/solve/Upright.h"

namespace tilora::solve {

namespace {

// The share of tiles (percent) that fit worst, taken out with each shake.
constexpr int32_t kShakeWorst = 10;

}  // namespace

bool Shake(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int tries, TRandom& random,
           const TProgressSpan& progress) {
    // The tiles whose borders fit worst on average, worst first.
    const auto worst = [&] {
        std::vector<std::pair<float, int32_t>> fits;
        for (int32_t i = 0; i < puzzle.Tiles; ++i) {
            const TPut& p = a.Cells[size_t(i)];
            float sum = 0;
            int n = 0;
            for (int d = 0; d < 4; ++d) {
                const int32_t nc = i % puzzle.Cols + kDx[d], nr = i / puzzle.Cols + kDy[d];
                if (nc < 0 || nr < 0 || nc >= puzzle.Cols || nr >= puzzle.Rows) continue;
                sum += puzzle.PairCost(p.Tile, p.Orient, a.At(nc, nr).Tile, a.At(nc, nr).Orient, d);
                ++n;
            }
            fits.push_back({-sum / float(std::max(n, 1)), i});
        }
        const size_t k = size_t(puzzle.Tiles) * size_t(kShakeWorst) / 100;
        std::partial_sort(fits.begin(), fits.begin() + ptrdiff_t(k), fits.end());
        fits.resize(k);
        return fits;
    };
    std::vector<std::pair<float, int32_t>> misfits = worst();
    bool helped = false;
    for (int t = 0; t < tries; ++t) {
        const int32_t w = 2 + random.Random(std::max(1, puzzle.Cols / 2)),
                      h = 2 + random.Random(std::max(1, puzzle.Rows / 2));
        const int32_t x0 = random.Random(std::max(1, puzzle.Cols - w + 1)),
                      y0 = random.Random(std::max(1, puzzle.Rows - h + 1));
        TArrangement seed = a;
        for (int32_t r = y0; r < std::min(puzzle.Rows, y0 + h); ++r)
            for (int32_t c = x0; c < std::min(puzzle.Cols, x0 + w); ++c) seed.At(c, r) = {};
        for (const auto& [fit, i] : misfits) seed.Cells[size_t(i)] = {};
        if (RegrowIfCheaper(puzzle, seed, a, cost, strips)) misfits = worst(), helped = true;
        progress.At(double(t + 1) / tries);
    }
    return helped;
}

void Mend(const TPuzzle& puzzle, TArrangement& a, bool strips, int passes, int partners,
          const TProgressSpan& progress) {
    // The cost of the borders around cell (c, r) with `put` in it.
    const auto around = [&](int32_t c, int32_t r, const TPut& put) {
        float sum = 0;
        for (int d = 0; d < 4; ++d) {
            const int32_t nc = c + kDx[d], nr = r + kDy[d];
            if (nc < 0 || nr < 0 || nc >= puzzle.Cols || nr >= puzzle.Rows) continue;
            const TPut& n = a.At(nc, nr);
            sum += puzzle.PairCost(put.Tile, put.Orient, n.Tile, n.Orient, d);
        }
        if (strips) sum += puzzle.StripCost(put.Tile, put.Orient, c, r);
        return sum;
    };
    std::vector<int32_t> cellOf(static_cast<size_t>(puzzle.Tiles));
    for (int32_t i = 0; i < puzzle.Tiles; ++i) cellOf[size_t(a.Cells[size_t(i)].Tile)] = i;

    // A pass over a large grid takes a while: it reports as it goes.
    constexpr int32_t kCellsReported = 256;
    for (int pass = 0; pass < passes; ++pass) {
        bool improved = false;
        const TProgressSpan step = progress.Step(pass, passes);
        for (int32_t i = 0; i < puzzle.Tiles; ++i) {
            if (i % kCellsReported == 0) step.At(double(i) / puzzle.Tiles);
            const int32_t c = i % puzzle.Cols, r = i / puzzle.Cols;
            // Tiles that some neighbour of this cell would rather have here.
            for (int d = 0; d < 4; ++d) {
                const int32_t nc = c + kDx[d], nr = r + kDy[d];
                if (nc < 0 || nr < 0 || nc >= puzzle.Cols || nr >= puzzle.Rows) continue;
                const TPut n = a.At(nc, nr);
                const int32_t edge = 4 * n.Tile + StoredSide(n.Orient, Opposite(d));
                for (int k = 0; k < std::min(puzzle.Best.Count(edge), partners); ++k) {
                    const TMatch& m = puzzle.Best.At(edge, k);
                    if (m.Edge >= 4 * puzzle.Tiles) continue;
                    const int o =
                        puzzle.OrientFor[size_t(d)][size_t(m.Edge % 4)][size_t(int(Mirrored(n.Orient)) ^ int(m.Same))];
                    if (o < 0) continue;
                    const int32_t j = cellOf[size_t(m.Edge / 4)];
                    if (j == i) continue;
                    const int32_t cj = j % puzzle.Cols, rj = j / puzzle.Cols;
                    TPut& here = a.Cells[size_t(i)];
                    TPut& there = a.Cells[size_t(j)];
                    const TPut oldHere = here, oldThere = there;
                    const float before = around(c, r, oldHere) + around(cj, rj, oldThere);
                    // The tile from there comes here as the neighbour wants it;
                    // the tile from here goes there in its best orientation.
                    here = {oldThere.Tile, o};
                    there = oldHere;
                    float after = INFINITY;
                    int bestOrient = oldHere.Orient;
                    for (int oj : puzzle.Orientations) {
                        there.Orient = oj;
                        const float cost = around(c, r, here) + around(cj, rj, there);
                        if (cost < after) after = cost, bestOrient = oj;
                    }
                    there.Orient = bestOrient;
                    if (after < before * (1 - 1e-6f)) {
                        cellOf[size_t(here.Tile)] = i;
                        cellOf[size_t(there.Tile)] = j;
                        improved = true;
                    } else {
                        here = oldHere;
                        there = oldThere;
                    }
                }
            }
        }
        if (!improved) break;
    }
}

TRoll BestRoll(const TPuzzle& puzzle, const TArrangement& a, bool strips) {
    TRoll best;
    for (const bool rows : {true, false}) {
        // Index i runs along the rolled direction over n cells, j across
        // it over m; (j, i) is a cell of the frame either way.
        const int32_t n = rows ? puzzle.Rows : puzzle.Cols, m = rows ? puzzle.Cols : puzzle.Rows;
        const size_t N = size_t(n), S = 2 * N - 1, P = N + 1;
        const int alongSide = rows ? kBottom : kRight, acrossSide = rows ? kRight : kBottom;
        const auto cell = [&](int32_t j, int32_t i) -> const TPut& { return rows ? a.At(j, i) : a.At(i, j); };
        const auto pair = [&](const TPut& x, const TPut& y, int side) {
            return double(puzzle.PairCost(x.Tile, x.Orient, y.Tile, y.Orient, side));
        };
        // along(j, p, q): the tile now at (j, p) followed along by the one
        // at (j, q).
        std::vector<double> alongCost(size_t(m) * N * N, 0.0);
        for (int32_t j = 0; j < m; ++j)
            for (int32_t p = 0; p < n; ++p)
                for (int32_t q = 0; q < n; ++q)
                    if (p != q)
                        alongCost[(size_t(j) * N + size_t(p)) * N + size_t(q)] =
                            pair(cell(j, p), cell(j, q), alongSide);
        const auto along = [&](int32_t j, int32_t p, int32_t q) {
            return alongCost[(size_t(j) * N + size_t(p)) * N + size_t(q)];
        };
        // across(j, p, q): the tile now at (j - 1, p) followed across by
        // the one at (j, q).
        std::vector<double> acrossCost(size_t(m) * N * N, 0.0);
        for (int32_t j = 1; j < m; ++j)
            for (int32_t p = 0; p < n; ++p)
                for (int32_t q = 0; q < n; ++q)
                    acrossCost[(size_t(j) * N + size_t(p)) * N + size_t(q)] =
                        pair(cell(j - 1, p), cell(j, q), acrossSide);
        const auto across = [&](int32_t j, int32_t p, int32_t q) {
            return acrossCost[(size_t(j) * N + size_t(p)) * N + size_t(q)];
        };
        // The same seams summed down a diagonal: fromLeft over p' < p of
        // across(j, p', p' + s); fromRight over q' < q of
        // across(j, q' - s, q').
        std::vector<double> fromLeft(size_t(m) * S * P, 0.0), fromRight(size_t(m) * S * P, 0.0);
        const auto at = [&](int32_t j, int32_t s, int32_t p) {
            return (size_t(j) * S + size_t(s + n - 1)) * P + size_t(p);
        };
        for (int32_t j = 1; j < m; ++j)
            for (int32_t s = 1 - n; s < n; ++s)
                for (int32_t p = 0; p < n; ++p) {
                    const bool left = p + s >= 0 && p + s < n, right = p - s >= 0 && p - s < n;
                    fromLeft[at(j, s, p + 1)] = fromLeft[at(j, s, p)] + (left ? across(j, p, p + s) : 0.0);
                    fromRight[at(j, s, p + 1)] = fromRight[at(j, s, p)] + (right ? across(j, p - s, p) : 0.0);
                }
        const auto diagonal = [&](const std::vector<double>& sums, int32_t j, int32_t s, int32_t from, int32_t to) {
            return sums[at(j, s, to)] - sums[at(j, s, from)];
        };
        // What the strips charge the tile now at (j, p) in the last cell
        // along (endStrip), and the tile now at (m - 1, p) in the cell
        // (m - 1, q) of the last line across, but for its last cell
        // (sideStrip).
        std::vector<double> endStrip, sideStrip;
        if (strips) {
            const auto stripCost = [&](int32_t j, int32_t i, const TPut& put) {
                return double(rows ? puzzle.StripCost(put.Tile, put.Orient, j, i)
                                   : puzzle.StripCost(put.Tile, put.Orient, i, j));
            };
            endStrip.resize(size_t(m) * N);
            sideStrip.resize(N * N);
            for (int32_t j = 0; j < m; ++j)
                for (int32_t p = 0; p < n; ++p) endStrip[size_t(j) * N + size_t(p)] = stripCost(j, n - 1, cell(j, p));
            for (int32_t p = 0; p < n; ++p)
                for (int32_t q = 0; q + 1 < n; ++q)
                    sideStrip[size_t(p) * N + size_t(q)] = stripCost(m - 1, q, cell(m - 1, p));
        }
        for (int32_t i0 = 0; i0 < n; ++i0)
            for (int32_t i1 = i0 + 2; i1 <= n; ++i1) {
                const int32_t length = i1 - i0;
                for (int32_t k = 1; k < length; ++k) {
                    // Cells i0.. take the tiles of [i1 - k, i1), then those
                    // of [i0, i1 - k): the last k come first.
                    const auto from = [&](int32_t i) { return i < i0 + k ? i + length - k : i - k; };
                    for (int32_t j0 = 0; j0 < m; ++j0) {
                        double change = 0;
                        if (j0 > 0)
                            change += diagonal(fromLeft, j0, length - k, i0, i0 + k) +
                                      diagonal(fromLeft, j0, -k, i0 + k, i1) - diagonal(fromLeft, j0, 0, i0, i1);
                        for (int32_t j1 = j0 + 1; j1 <= m; ++j1) {
                            // Line j1 - 1 joins the rectangle.
                            const int32_t j = j1 - 1;
                            change += along(j, i1 - 1, i0) - along(j, i1 - k - 1, i1 - k);
                            if (i0 > 0) change += along(j, i0 - 1, i1 - k) - along(j, i0 - 1, i0);
                            if (i1 < n) change += along(j, i1 - k - 1, i1) - along(j, i1 - 1, i1);
                            if (strips && i1 == n)
                                change += endStrip[size_t(j) * N + size_t(i1 - k - 1)] -
                                          endStrip[size_t(j) * N + size_t(n - 1)];
                            double total = change;
                            if (j1 < m)
                                total += diagonal(fromRight, j1, k - length, i0, i0 + k) +
                                         diagonal(fromRight, j1, k, i0 + k, i1) - diagonal(fromRight, j1, 0, i0, i1);
                            else if (strips)
                                for (int32_t i = i0; i < std::min(i1, n - 1); ++i)
                                    total += sideStrip[size_t(from(i)) * N + size_t(i)] -
                                             sideStrip[size_t(i) * N + size_t(i)];
                            if (total < best.Change) best = {total, rows, i0, i1, j0, j1, k};
                        }
                    }
                }
            }
    }
    return best;
}

TArrangement Rolled(const TArrangement& a, const TRoll& roll) {
    TArrangement next = a;
    const int32_t length = roll.I1 - roll.I0;
    for (int32_t j = roll.J0; j < roll.J1; ++j)
        for (int32_t i = roll.I0; i < roll.I1; ++i) {
            const int32_t from = i < roll.I0 + roll.K ? i + length - roll.K : i - roll.K;
            (roll.Rows ? next.At(j, i) : next.At(i, j)) = roll.Rows ? a.At(j, from) : a.At(from, j);
        }
    return next;
}

bool Roll(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int passes,
          const TProgressSpan& progress) {
    int pass = 0;
    return TakeWhileCheaper(puzzle, a, cost, strips, passes,
                            [&](const TArrangement& now) -> std::optional<TArrangement> {
                                progress.At(double(pass++) / passes);
                                const TRoll best = BestRoll(puzzle, now, strips);
                                if (best.K == 0) return std::nullopt;
                                return Rolled(now, best);
                            });
}

TArrangement Finish(const TPuzzle& puzzle, const TArrangement& a, const TProgressSpan& progress) {
    const TSolveBudget& budget = puzzle.Budget;
    const bool small = puzzle.Tiles <= budget.MostTilesSearched;
    TArrangement done = Upright(puzzle, a);
    // Mending, the blocks and mending again take a third of the span each.
    Mend(puzzle, done, true, small ? budget.MendPasses : budget.MendLargePasses,
         small ? kKeep : budget.MendLargePartners, small ? progress.Step(0, 3) : progress);
    double doneCost = puzzle.TotalCost(done, true);
    if (small && Roll(puzzle, done, doneCost, true, budget.Rolls, progress.Step(1, 3)))
        Mend(puzzle, done, true, budget.MendPasses, kKeep, progress.Step(2, 3));
    // A right piece in the wrong turn (Upright.h), mended where it meets
    // the rest.
    doneCost = puzzle.TotalCost(done, true);
    if (small && puzzle.Orientations.size() > 1 && TurnBlocks(puzzle, done, doneCost, true, budget.BlockTurns))
        Mend(puzzle, done, true, budget.MendPasses, kKeep, progress.Step(2, 3));
    // And one in the wrong place as well, moved and turned.
    doneCost = puzzle.TotalCost(done, true);
    if (small && puzzle.Orientations.size() > 1 &&
        MovePieces(puzzle, done, doneCost, true, budget.PieceMoves, budget.MovedPieces))
        Mend(puzzle, done, true, budget.MendPasses, kKeep, progress.Step(2, 3));
    progress.At(1.0);
    return done;
}

TArrangement Settle(const TPuzzle& puzzle, const TArrangement& arrangement, double cost, bool strips, unsigned threads,
                    const TProgressSpan& progress) {
    const TSolveBudget& budget = puzzle.Budget;
    // The span goes to the unshaken picture's finish, the first draw and
    // the other draws, as the longest each may take: a round of shaking
    // costs about as much as finishing 540 tiles, and finishing grows
    // with the tiles.
    const int rounds = std::max(1, (budget.ShakesMost + budget.Shakes - 1) / std::max(budget.Shakes, 1));
    const double finish = std::max(1.0, puzzle.Tiles / 540.0);
    const double draw = rounds + finish + budget.ShakeAgain * (rounds + finish);
    const bool draws = puzzle.Tiles <= budget.DrawsUpTo && budget.Draws > 1;
    const size_t others = draws ? budget.Draws - 1 : 0;
    const size_t together = std::max<size_t>(1, std::min<size_t>(threads, others));
    const size_t turns = (others + together - 1) / together;  // the other draws, `together` at a time
    const double later = draw * double(turns);
    const double whole = finish + draw + later;
    const TProgressSpan finishing = progress.Part(0, finish / whole),
                        first = progress.Part(finish / whole, (finish + draw) / whole),
                        rest = progress.Part((finish + draw) / whole, 1.0);
    // Within a draw: its rounds of shaking, its finish, then each round of
    // shaking again with its finish.
    const auto part = [&](const TProgressSpan& span, double from, double length) {
        return span.Part(from / draw, (from + length) / draw);
    };
    // Parts taken out and grown in again, drawn from a source seeded by the
    // grid and `drawn` (so that a picture always gets the same answer). A
    // shaken picture may cost less only until both are mended: the cheaper
    // one then stays. A picture no shake changed is mended once, and says
    // so through `shook`. The unshaken picture mends the same way for every
    // draw: once, here.
    const TArrangement unshaken = Finish(puzzle, arrangement, finishing);
    const auto settle = [&](uint64_t drawn, bool& shook, const TProgressSpan& span) {
        TArrangement shaken = arrangement;
        double shakenCost = cost;
        TRandom random(uint64_t(puzzle.Rows) * 1000 + uint64_t(puzzle.Cols) + drawn * 7919);
        for (int shakes = 0, round = 0; shakes < budget.ShakesMost; shakes += budget.Shakes, ++round)
            if (!Shake(puzzle, shaken, shakenCost, strips, budget.Shakes, random, part(span, round, 1))) break;
        shook = shakenCost < cost;
        TArrangement done = unshaken;
        if (shook) {
            shaken = Finish(puzzle, shaken, part(span, rounds, finish));
            if (puzzle.TotalCost(shaken, true) < puzzle.TotalCost(done, true)) done = std::move(shaken);
        }
        // Mending and exchanging blocks can leave a picture where shaking
        // finds more: again while a round finds something and the mended
        // result costs less.
        for (int round = 0; round < budget.ShakeAgain; ++round) {
            const double at = rounds + finish + round * (rounds + finish);
            TArrangement again = done;
            double againCost = puzzle.TotalCost(again, strips);
            bool found = false;
            for (int shakes = 0, shake = 0; shakes < budget.ShakesMost; shakes += budget.Shakes, ++shake) {
                if (!Shake(puzzle, again, againCost, strips, budget.Shakes, random, part(span, at + shake, 1))) break;
                found = true;
            }
            if (!found) break;
            again = Finish(puzzle, again, part(span, at + rounds, finish));
            if (!(puzzle.TotalCost(again, true) < puzzle.TotalCost(done, true))) break;
            done = std::move(again);
        }
        return done;
    };
    bool shook = false;
    TArrangement best = settle(0, shook, first);
    first.At(1.0);
    // Shaking goes different ways from different draws, and in flat parts
    // one way ends far cheaper than another: a picture that shaking
    // changed is settled from other draws too, on every core, and the
    // cheapest result stays (the first draw's on a tie).
    if (shook && draws) {
        std::vector<TArrangement> results(others);
        RunShared(rest, others, threads, [&](size_t i, const TProgressSpan& slot) {
            bool unused = false;
            results[i] = settle(i + 1, unused, slot);
        });
        KeepCheapest(puzzle, best, results);
    }
    return best;
}

}  // namespace tilora::solve
