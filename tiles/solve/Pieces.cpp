#include "tiles/solve/Pieces.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tiles/solve/Groups.h"
#include "tiles/solve/Growth.h"
#include "tiles/solve/Mending.h"

namespace tilora::solve {

namespace {

// Pieces of fewer tiles are left to mending.
constexpr size_t kLeastTiles = 4;
// Seams that join a piece besides best buddies, in PairCost's units: for
// the pieces moved, and for the one the picture is grown round again.
constexpr float kMovedSeam = 0.9f, kAnchorSeam = 1.2f;

// Where the piece's cell (c, r) lands under a move: the box round the
// piece (corner c0, r0, size w x h) turned by g, its corner at (x, y).
std::pair<int32_t, int32_t> Landing(int32_t c, int32_t r, int32_t c0, int32_t r0, int32_t w, int32_t h, int g,
                                    int32_t x, int32_t y) {
    const auto [tx, ty] = TurnedCell(c - c0, r - r0, w, h, g);
    return {x + tx, y + ty};
}

struct TBox {
    int32_t C0, R0, W, H;
};
TBox BoxOf(const TPuzzle& puzzle, const std::vector<int32_t>& piece) {
    int32_t c0 = puzzle.Cols, r0 = puzzle.Rows, c1 = -1, r1 = -1;
    for (const int32_t i : piece)
        c0 = std::min(c0, i % puzzle.Cols), c1 = std::max(c1, i % puzzle.Cols), r0 = std::min(r0, i / puzzle.Cols),
        r1 = std::max(r1, i / puzzle.Cols);
    return {c0, r0, c1 - c0 + 1, r1 - r0 + 1};
}

}  // namespace

std::vector<std::vector<int32_t>> Pieces(const TPuzzle& puzzle, const TArrangement& a, float cheap, size_t least,
                                         size_t most) {
    const std::vector<int32_t> label = Segments(puzzle, a, false, cheap);
    std::vector<std::vector<int32_t>> members = Members(label);
    struct TRanked {
        double Mean;
        size_t Group;
    };
    std::vector<TRanked> ranked;
    for (size_t g = 0; g < members.size(); ++g) {
        const std::vector<int32_t>& m = members[g];
        if (m.size() < least || 2 * m.size() > size_t(puzzle.Tiles)) continue;
        double sum = 0;
        int seams = 0;
        for (const int32_t i : m)
            for (int d = 0; d < 4; ++d) {
                const int32_t nc = i % puzzle.Cols + kDx[d], nr = i / puzzle.Cols + kDy[d];
                if (nc < 0 || nr < 0 || nc >= puzzle.Cols || nr >= puzzle.Rows) continue;
                const int32_t j = nr * puzzle.Cols + nc;
                if (label[size_t(j)] == int32_t(g)) continue;
                const TPut& p = a.Cells[size_t(i)];
                const TPut& n = a.Cells[size_t(j)];
                sum += puzzle.PairCost(p.Tile, p.Orient, n.Tile, n.Orient, d);
                ++seams;
            }
        if (seams > 0) ranked.push_back({sum / seams, g});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const TRanked& x, const TRanked& y) { return x.Mean > y.Mean; });
    std::vector<std::vector<int32_t>> out;
    for (size_t k = 0; k < ranked.size() && k < most; ++k) out.push_back(std::move(members[ranked[k].Group]));
    return out;
}

TShapeMove BestShapeMove(const TPuzzle& puzzle, const TArrangement& a, bool strips,
                         const std::vector<std::vector<int32_t>>& pieces) {
    TShapeMove best;
    const int32_t rows = puzzle.Rows, cols = puzzle.Cols;
    const size_t cells = size_t(puzzle.Tiles);
    // Each seam's cost as it is, right of and below each cell, and each
    // cell's against the strips.
    std::vector<float> right(cells, 0), below(cells, 0), strip(cells, 0);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const size_t i = size_t(r) * size_t(cols) + size_t(c);
            const TPut& p = a.Cells[i];
            if (c + 1 < cols)
                right[i] = puzzle.PairCost(p.Tile, p.Orient, a.At(c + 1, r).Tile, a.At(c + 1, r).Orient, kRight);
            if (r + 1 < rows)
                below[i] = puzzle.PairCost(p.Tile, p.Orient, a.At(c, r + 1).Tile, a.At(c, r + 1).Orient, kBottom);
            if (strips) strip[i] = puzzle.StripCost(p.Tile, p.Orient, c, r);
        }
    const auto seamOf = [&](int32_t i, int d) -> float {
        const int32_t c = i % cols, r = i / cols;
        switch (d) {
        case kRight: return right[size_t(i)];
        case kBottom: return below[size_t(i)];
        case kLeft: return c > 0 ? right[size_t(i) - 1] : 0.0f;
        default: return r > 0 ? below[size_t(i) - size_t(cols)] : 0.0f;
        }
    };
    // What lands on each changed cell, marked by the try.
    std::vector<TPut> moved(cells);
    std::vector<uint32_t> stamp(cells, 0), inPiece(cells, 0);
    uint32_t now = 0;
    std::vector<int32_t> changed;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const std::vector<int32_t>& piece = pieces[k];
        const TBox box = BoxOf(puzzle, piece);
        for (const int32_t i : piece) inPiece[size_t(i)] = uint32_t(k + 1);
        // The piece's rim as it is: seams to cells outside it, and strips.
        double pieceRim = 0;
        for (const int32_t i : piece) {
            pieceRim += strip[size_t(i)];
            for (int d = 0; d < 4; ++d) {
                const int32_t nc = i % cols + kDx[d], nr = i / cols + kDy[d];
                if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
                if (inPiece[size_t(nr) * size_t(cols) + size_t(nc)] != uint32_t(k + 1)) pieceRim += seamOf(i, d);
            }
        }
        for (const int g : puzzle.Orientations) {
            const int undo = Undone(g);
            if (!puzzle.Allowed[size_t(undo)]) continue;
            const bool across = TurnsOf(g) % 2 == 1;
            const int32_t tw = across ? box.H : box.W, th = across ? box.W : box.H;
            for (int32_t y = 0; y + th <= rows; ++y)
                for (int32_t x = 0; x + tw <= cols; ++x) {
                    ++now;
                    bool apart = true;
                    changed.clear();
                    for (const int32_t i : piece) {
                        const auto [lc, lr] = Landing(i % cols, i / cols, box.C0, box.R0, box.W, box.H, g, x, y);
                        const int32_t j = lr * cols + lc;
                        if (inPiece[size_t(j)] == uint32_t(k + 1)) {
                            apart = false;
                            break;
                        }
                        const TPut& p = a.Cells[size_t(i)];
                        const TPut& q = a.Cells[size_t(j)];
                        moved[size_t(j)] = {p.Tile, Compose(g, p.Orient)};
                        moved[size_t(i)] = {q.Tile, Compose(undo, q.Orient)};
                        stamp[size_t(j)] = stamp[size_t(i)] = now;
                        changed.push_back(i);
                        changed.push_back(j);
                    }
                    if (!apart) continue;
                    // The place's rim as it is; nothing can save more than
                    // both rims cost.
                    double rims = 0;
                    for (const int32_t i : changed) {
                        if (inPiece[size_t(i)] == uint32_t(k + 1)) continue;
                        rims += strip[size_t(i)];
                        for (int d = 0; d < 4; ++d) {
                            const int32_t nc = i % cols + kDx[d], nr = i / cols + kDy[d];
                            if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
                            const int32_t j = nr * cols + nc;
                            // Seams to the piece count with its rim.
                            if (stamp[size_t(j)] != now) rims += seamOf(i, d);
                        }
                    }
                    // Seams between the piece and the place are in both.
                    if (-(pieceRim + rims) >= best.Change) continue;
                    double before = 0, after = 0;
                    for (const int32_t i : changed) {
                        const int32_t c = i % cols, r = i / cols;
                        const TPut& p = moved[size_t(i)];
                        if (strips) before += strip[size_t(i)], after += puzzle.StripCost(p.Tile, p.Orient, c, r);
                        for (int d = 0; d < 4; ++d) {
                            const int32_t nc = c + kDx[d], nr = r + kDy[d];
                            if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
                            const int32_t j = nr * cols + nc;
                            const bool both = stamp[size_t(j)] == now;
                            if (both && j < i) continue;  // counted from the other side
                            const TPut& n = both ? moved[size_t(j)] : a.Cells[size_t(j)];
                            before += seamOf(i, d);
                            after += puzzle.PairCost(p.Tile, p.Orient, n.Tile, n.Orient, d);
                        }
                    }
                    if (const double change = after - before; change < best.Change) best = {change, k, g, x, y, true};
                }
        }
    }
    return best;
}

TArrangement ShapeMoved(const TPuzzle& puzzle, const TArrangement& a, const std::vector<int32_t>& piece,
                        const TShapeMove& move) {
    TArrangement next = a;
    const TBox box = BoxOf(puzzle, piece);
    const int undo = Undone(move.G);
    for (const int32_t i : piece) {
        const auto [lc, lr] =
            Landing(i % puzzle.Cols, i / puzzle.Cols, box.C0, box.R0, box.W, box.H, move.G, move.X, move.Y);
        const size_t j = size_t(lr) * size_t(puzzle.Cols) + size_t(lc);
        const TPut& p = a.Cells[size_t(i)];
        const TPut& q = a.Cells[j];
        next.Cells[j] = {p.Tile, Compose(move.G, p.Orient)};
        next.Cells[size_t(i)] = {q.Tile, Compose(undo, q.Orient)};
    }
    return next;
}

bool MoveShapes(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int passes, float cheap) {
    return TakeWhileCheaper(puzzle, a, cost, strips, passes,
                            [&](const TArrangement& now) -> std::optional<TArrangement> {
                                const std::vector<std::vector<int32_t>> pieces =
                                    Pieces(puzzle, now, cheap, kLeastTiles, size_t(puzzle.Budget.MovedPieces));
                                const TShapeMove best = BestShapeMove(puzzle, now, strips, pieces);
                                if (!best.Found) return std::nullopt;
                                return ShapeMoved(puzzle, now, pieces[best.Piece], best);
                            });
}

TArrangement Rebuild(const TPuzzle& puzzle, const TArrangement& a, bool regrow, unsigned threads,
                     const TProgressSpan& progress) {
    const TSolveBudget& budget = puzzle.Budget;
    TArrangement best = a;
    double bestCost = puzzle.TotalCost(best, true);
    // Pieces of any shape moved and turned, held together by buddies alone
    // or by cheap seams too; each picture moved is finished again.
    for (const float cheap : {0.0f, kMovedSeam}) {
        TArrangement moved = best;
        double movedCost = bestCost;
        if (!MoveShapes(puzzle, moved, movedCost, true, budget.ShapeMoves, cheap)) continue;
        moved = Finish(puzzle, moved);
        if (const double c = puzzle.TotalCost(moved, true); c < bestCost) best = std::move(moved), bestCost = c;
    }
    progress.At(0.2);
    // The largest piece alone, joined by buddies or by seams that cost at
    // most a fifth more than their sides' second best: the rest grown round
    // it afresh and settled (Mending.h), as the shreds round it were grown
    // in an order that no exchange undoes. The picture is upright by now,
    // so the strips guide the growth, as in the frame moves (Reframe.h).
    for (int round = 0; regrow && round < budget.RebuildRounds && puzzle.Tiles <= budget.RebuildUpTo; ++round) {
        const std::vector<int32_t> label = Segments(puzzle, best, false, kAnchorSeam);
        TArrangement seed{puzzle.Rows, puzzle.Cols, std::vector<TPut>(size_t(puzzle.Tiles))};
        for (int32_t i = 0; i < puzzle.Tiles; ++i)
            if (label[size_t(i)] == 0) seed.Cells[size_t(i)] = best.Cells[size_t(i)];
        const TCell stay{0, 0};
        const TArrangement grown = Grow(puzzle, &seed, -1, true, &stay);
        std::vector<TArrangement> settled{Settle(puzzle, grown, puzzle.TotalCost(grown, true), true, threads,
                                                 progress.Part(0.2, 1.0).Step(round, budget.RebuildRounds))};
        if (!KeepCheapest(puzzle, best, settled)) break;
    }
    progress.At(1.0);
    return best;
}

}  // namespace tilora::solve
