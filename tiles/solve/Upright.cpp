#include "tiles/solve/Upright.h"

#include <cmath>
#include <utility>
#include <vector>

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

namespace tilora::solve {

namespace {

// Where cell (x, y) of a w x h block goes when the block is mirrored and
// turned as g says (as the whole picture is above).
std::pair<int32_t, int32_t> TurnedCell(int32_t x, int32_t y, int32_t w, int32_t h, int g) {
    if (Mirrored(g)) x = w - 1 - x;
    for (int k = 0; k < TurnsOf(g); ++k) {
        const int32_t nx = y, ny = w - 1 - x;
        x = nx, y = ny;
        std::swap(w, h);
    }
    return {x, y};
}

// A rectangle is tried turned only where at most this share of the seams
// around it join best buddies.
constexpr double kTurnedBuddies = 0.25;
// And only where at least this share of the seams inside it do: a piece
// holds together by them.
constexpr double kInsideBuddies = 0.25;

}  // namespace

TBlockTurn BestBlockTurn(const TPuzzle& puzzle, const TArrangement& a, bool strips) {
    TBlockTurn best;
    const int32_t rows = puzzle.Rows, cols = puzzle.Cols;
    std::vector<int> turns;
    for (int g : puzzle.Orientations)
        if (g != 0) turns.push_back(g);
    if (turns.empty()) return best;
    // The seams as they are (right of each cell and below it) and whether
    // they join best buddies, summed from the frame's corner: along each
    // row the seams below it (rowSeams), down each column those right of
    // it (colSeams), and over rectangles the buddies inside.
    const size_t W = size_t(cols) + 1, H = size_t(rows) + 1;
    std::vector<double> rowSeams(size_t(rows) * W, 0.0), colSeams(size_t(cols) * H, 0.0);
    std::vector<int32_t> rowBuddies(size_t(rows) * W, 0), colBuddies(size_t(cols) * H, 0);
    std::vector<int32_t> insideRight(W * H, 0), insideBelow(W * H, 0);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const TPut& p = a.At(c, r);
            double right = 0, below = 0;
            int32_t rightBuddy = 0, belowBuddy = 0;
            if (c + 1 < cols) {
                const TPut& q = a.At(c + 1, r);
                right = puzzle.PairCost(p.Tile, p.Orient, q.Tile, q.Orient, kRight);
                rightBuddy = puzzle.BestBuddies(p.Tile, p.Orient, q.Tile, q.Orient, kRight);
            }
            if (r + 1 < rows) {
                const TPut& q = a.At(c, r + 1);
                below = puzzle.PairCost(p.Tile, p.Orient, q.Tile, q.Orient, kBottom);
                belowBuddy = puzzle.BestBuddies(p.Tile, p.Orient, q.Tile, q.Orient, kBottom);
            }
            const size_t row = size_t(r) * W + size_t(c), col = size_t(c) * H + size_t(r);
            rowSeams[row + 1] = rowSeams[row] + below, rowBuddies[row + 1] = rowBuddies[row] + belowBuddy;
            colSeams[col + 1] = colSeams[col] + right, colBuddies[col + 1] = colBuddies[col] + rightBuddy;
            const size_t at = size_t(r + 1) * W + size_t(c + 1), up = size_t(r) * W + size_t(c + 1),
                         left = size_t(r + 1) * W + size_t(c), corner = size_t(r) * W + size_t(c);
            insideRight[at] = insideRight[up] + insideRight[left] - insideRight[corner] + rightBuddy;
            insideBelow[at] = insideBelow[up] + insideBelow[left] - insideBelow[corner] + belowBuddy;
        }
    const auto sum = [&](const std::vector<int32_t>& t, int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
        return t[size_t(r1) * W + size_t(c1)] - t[size_t(r0) * W + size_t(c1)] - t[size_t(r1) * W + size_t(c0)] +
               t[size_t(r0) * W + size_t(c0)];
    };
    // The seams below row r from column c0 to c1 - 1, and right of column
    // c from row r0 to r1 - 1.
    const auto along = [&](const auto& t, int32_t r, int32_t c0, int32_t c1) {
        return t[size_t(r) * W + size_t(c1)] - t[size_t(r) * W + size_t(c0)];
    };
    const auto down = [&](const auto& t, int32_t c, int32_t r0, int32_t r1) {
        return t[size_t(c) * H + size_t(r1)] - t[size_t(c) * H + size_t(r0)];
    };
    // Those of a block's seams inside it.
    const auto buddiesIn = [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
        return sum(insideRight, c0, c1 - 1, r0, r1) + sum(insideBelow, c0, c1, r0, r1 - 1);
    };
    for (int32_t r0 = 0; r0 < rows; ++r0)
        for (int32_t r1 = r0 + 1; r1 <= rows; ++r1)
            for (int32_t c0 = 0; c0 < cols; ++c0)
                for (int32_t c1 = c0 + 1; c1 <= cols; ++c1) {
                    const int32_t w = c1 - c0, h = r1 - r0;
                    if (w * h < 2) continue;
                    if (kInsideBuddies * ((w - 1) * h + w * (h - 1)) > buddiesIn(c0, c1, r0, r1)) continue;
                    // The seams around the block as they are.
                    double old = 0;
                    int32_t seams = 0, buddies = 0;
                    if (r0 > 0)
                        old += along(rowSeams, r0 - 1, c0, c1), buddies += along(rowBuddies, r0 - 1, c0, c1),
                            seams += w;
                    if (r1 < rows)
                        old += along(rowSeams, r1 - 1, c0, c1), buddies += along(rowBuddies, r1 - 1, c0, c1),
                            seams += w;
                    if (c0 > 0)
                        old += down(colSeams, c0 - 1, r0, r1), buddies += down(colBuddies, c0 - 1, r0, r1), seams += h;
                    if (c1 < cols)
                        old += down(colSeams, c1 - 1, r0, r1), buddies += down(colBuddies, c1 - 1, r0, r1), seams += h;
                    // A piece in the wrong turn meets the rest at seams of
                    // chance partners; where best buddies hold it in place
                    // (more than kTurnedBuddies of its seams) it is not tried.
                    if (double(buddies) > kTurnedBuddies * double(seams)) continue;
                    const bool edge = strips && (c1 == cols || r1 == rows);
                    if (edge) {
                        for (int32_t r = r0; r < r1; ++r)
                            for (int32_t c = c0; c < c1; ++c)
                                if (c == cols - 1 || r == rows - 1)
                                    old += puzzle.StripCost(a.At(c, r).Tile, a.At(c, r).Orient, c, r);
                    }
                    // Nothing can save more than the seams around it cost.
                    if (-old >= best.Change) continue;
                    for (int g : turns) {
                        if (TurnsOf(g) % 2 == 1 && w != h) continue;
                        // Each cell on the block's rim lands on the rim: the
                        // seams it then has with the cells outside.
                        double now = 0;
                        const auto rim = [&](int32_t x, int32_t y) {
                            const auto [tx, ty] = TurnedCell(x, y, w, h, g);
                            const TPut& p = a.At(c0 + x, r0 + y);
                            const TPut q{p.Tile, Compose(g, p.Orient)};
                            const int32_t c = c0 + tx, r = r0 + ty;
                            for (int d = 0; d < 4; ++d) {
                                const int32_t nc = c + kDx[d], nr = r + kDy[d];
                                if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
                                if (nc >= c0 && nc < c1 && nr >= r0 && nr < r1) continue;
                                const TPut& n = a.At(nc, nr);
                                now += puzzle.PairCost(q.Tile, q.Orient, n.Tile, n.Orient, d);
                            }
                            if (edge) now += puzzle.StripCost(q.Tile, q.Orient, c, r);
                        };
                        for (int32_t y = 0; y < h; ++y)
                            for (int32_t x = 0; x < w; x += (y == 0 || y == h - 1) ? 1 : std::max(1, w - 1)) rim(x, y);
                        if (now - old < best.Change) best = {now - old, c0, c1, r0, r1, g};
                    }
                }
    return best;
}

TArrangement BlockTurned(const TArrangement& a, const TBlockTurn& turn) {
    TArrangement next = a;
    const int32_t w = turn.C1 - turn.C0, h = turn.R1 - turn.R0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const auto [tx, ty] = TurnedCell(x, y, w, h, turn.G);
            const TPut& p = a.At(turn.C0 + x, turn.R0 + y);
            next.At(turn.C0 + tx, turn.R0 + ty) = {p.Tile, Compose(turn.G, p.Orient)};
        }
    return next;
}

bool TurnBlocks(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int passes) {
    bool turned = false;
    for (int pass = 0; pass < passes; ++pass) {
        const TBlockTurn best = BestBlockTurn(puzzle, a, strips);
        if (best.G == 0) break;
        TArrangement next = BlockTurned(a, best);
        const double nextCost = puzzle.TotalCost(next, strips);
        if (!(nextCost < cost)) break;
        a = std::move(next);
        cost = nextCost;
        turned = true;
    }
    return turned;
}

}  // namespace tilora::solve
