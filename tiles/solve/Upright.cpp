#include "tiles/solve/Upright.h"

#include <algorithm>
#include <cmath>
#include <optional>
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

// A rectangle is tried turned only where at most this share of the seams
// around it join best buddies.
constexpr double kTurnedBuddies = 0.25;
// And only where at least this share of the seams inside it do: a piece
// holds together by them.
constexpr double kInsideBuddies = 0.25;
// A piece is moved elsewhere only from this many tiles: a pair is left to
// mending, and on a picture in shreds the pairs held together by best
// buddies are many and gain nothing moved.
constexpr int32_t kPieceTiles = 4;

// The seams of an arrangement (right of each cell and below it), their
// costs and whether they join best buddies, summed from the frame's
// corner: along each row the seams below it, down each column those right
// of it, and over rectangles the buddies inside. A rectangle's rim and
// inside then cost a few lookups.
class TSeamSums {
public:
    TSeamSums(const TPuzzle& puzzle, const TArrangement& a)
        : Rows(puzzle.Rows),
          Cols(puzzle.Cols),
          W(size_t(Cols) + 1),
          H(size_t(Rows) + 1),
          RowSeams(size_t(Rows) * W, 0.0),
          ColSeams(size_t(Cols) * H, 0.0),
          RowBuddies(size_t(Rows) * W, 0),
          ColBuddies(size_t(Cols) * H, 0),
          InsideRight(W * H, 0),
          InsideBelow(W * H, 0) {
        for (int32_t r = 0; r < Rows; ++r)
            for (int32_t c = 0; c < Cols; ++c) {
                const TPut& p = a.At(c, r);
                double right = 0, below = 0;
                int32_t rightBuddy = 0, belowBuddy = 0;
                if (c + 1 < Cols) {
                    const TPut& q = a.At(c + 1, r);
                    right = puzzle.PairCost(p.Tile, p.Orient, q.Tile, q.Orient, kRight);
                    rightBuddy = puzzle.BestBuddies(p.Tile, p.Orient, q.Tile, q.Orient, kRight);
                }
                if (r + 1 < Rows) {
                    const TPut& q = a.At(c, r + 1);
                    below = puzzle.PairCost(p.Tile, p.Orient, q.Tile, q.Orient, kBottom);
                    belowBuddy = puzzle.BestBuddies(p.Tile, p.Orient, q.Tile, q.Orient, kBottom);
                }
                const size_t row = size_t(r) * W + size_t(c), col = size_t(c) * H + size_t(r);
                RowSeams[row + 1] = RowSeams[row] + below, RowBuddies[row + 1] = RowBuddies[row] + belowBuddy;
                ColSeams[col + 1] = ColSeams[col] + right, ColBuddies[col + 1] = ColBuddies[col] + rightBuddy;
                const size_t at = size_t(r + 1) * W + size_t(c + 1), up = size_t(r) * W + size_t(c + 1),
                             left = size_t(r + 1) * W + size_t(c), corner = size_t(r) * W + size_t(c);
                InsideRight[at] = InsideRight[up] + InsideRight[left] - InsideRight[corner] + rightBuddy;
                InsideBelow[at] = InsideBelow[up] + InsideBelow[left] - InsideBelow[corner] + belowBuddy;
            }
    }
    // The best buddies among the seams inside columns c0..c1 - 1 of rows
    // r0..r1 - 1.
    int32_t BuddiesIn(int32_t c0, int32_t c1, int32_t r0, int32_t r1) const {
        return Sum(InsideRight, c0, c1 - 1, r0, r1) + Sum(InsideBelow, c0, c1, r0, r1 - 1);
    }
    // The seams between the rectangle and the cells around it: their cost,
    // how many, and how many join best buddies.
    struct TRim {
        double Cost = 0;
        int32_t Seams = 0, Buddies = 0;
    };
    TRim Rim(int32_t c0, int32_t c1, int32_t r0, int32_t r1) const {
        TRim rim;
        const int32_t w = c1 - c0, h = r1 - r0;
        if (r0 > 0)
            rim.Cost += Along(RowSeams, r0 - 1, c0, c1), rim.Buddies += Along(RowBuddies, r0 - 1, c0, c1),
                rim.Seams += w;
        if (r1 < Rows)
            rim.Cost += Along(RowSeams, r1 - 1, c0, c1), rim.Buddies += Along(RowBuddies, r1 - 1, c0, c1),
                rim.Seams += w;
        if (c0 > 0)
            rim.Cost += Down(ColSeams, c0 - 1, r0, r1), rim.Buddies += Down(ColBuddies, c0 - 1, r0, r1), rim.Seams += h;
        if (c1 < Cols)
            rim.Cost += Down(ColSeams, c1 - 1, r0, r1), rim.Buddies += Down(ColBuddies, c1 - 1, r0, r1), rim.Seams += h;
        return rim;
    }

private:
    int32_t Sum(const std::vector<int32_t>& t, int32_t c0, int32_t c1, int32_t r0, int32_t r1) const {
        return t[size_t(r1) * W + size_t(c1)] - t[size_t(r0) * W + size_t(c1)] - t[size_t(r1) * W + size_t(c0)] +
               t[size_t(r0) * W + size_t(c0)];
    }
    // The seams below row r from column c0 to c1 - 1, and right of column
    // c from row r0 to r1 - 1.
    template <class T>
    T Along(const std::vector<T>& t, int32_t r, int32_t c0, int32_t c1) const {
        return t[size_t(r) * W + size_t(c1)] - t[size_t(r) * W + size_t(c0)];
    }
    template <class T>
    T Down(const std::vector<T>& t, int32_t c, int32_t r0, int32_t r1) const {
        return t[size_t(c) * H + size_t(r1)] - t[size_t(c) * H + size_t(r0)];
    }
    int32_t Rows, Cols;
    size_t W, H;
    std::vector<double> RowSeams, ColSeams;
    std::vector<int32_t> RowBuddies, ColBuddies, InsideRight, InsideBelow;
};

}  // namespace

TBlockTurn BestBlockTurn(const TPuzzle& puzzle, const TArrangement& a, bool strips) {
    TBlockTurn best;
    const int32_t rows = puzzle.Rows, cols = puzzle.Cols;
    std::vector<int> turns;
    for (int g : puzzle.Orientations)
        if (g != 0) turns.push_back(g);
    if (turns.empty()) return best;
    const TSeamSums sums(puzzle, a);
    for (int32_t r0 = 0; r0 < rows; ++r0)
        for (int32_t r1 = r0 + 1; r1 <= rows; ++r1)
            for (int32_t c0 = 0; c0 < cols; ++c0)
                for (int32_t c1 = c0 + 1; c1 <= cols; ++c1) {
                    const int32_t w = c1 - c0, h = r1 - r0;
                    if (w * h < 2) continue;
                    if (kInsideBuddies * ((w - 1) * h + w * (h - 1)) > sums.BuddiesIn(c0, c1, r0, r1)) continue;
                    // The seams around the block as they are.
                    const TSeamSums::TRim around = sums.Rim(c0, c1, r0, r1);
                    double old = around.Cost;
                    const int32_t seams = around.Seams, buddies = around.Buddies;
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
    return TakeWhileCheaper(puzzle, a, cost, strips, passes,
                            [&](const TArrangement& now) -> std::optional<TArrangement> {
                                const TBlockTurn best = BestBlockTurn(puzzle, now, strips);
                                if (best.G == 0) return std::nullopt;
                                return BlockTurned(now, best);
                            });
}

TPieceMove BestPieceMove(const TPuzzle& puzzle, const TArrangement& a, bool strips, int32_t pieces) {
    TPieceMove best;
    const int32_t rows = puzzle.Rows, cols = puzzle.Cols;
    if (pieces <= 0) return best;
    const TSeamSums sums(puzzle, a);
    // The pieces: rectangles held together by best buddies inside and not
    // held in place by them around (as for the turns above), the largest
    // first; a piece nearly right where it is gains nothing by moving, and
    // one of chance partners inside is no piece.
    struct TPiece {
        int32_t C0, C1, R0, R1;
        double Rim, Mean;
    };
    std::vector<TPiece> found;
    for (int32_t r0 = 0; r0 < rows; ++r0)
        for (int32_t r1 = r0 + 1; r1 <= rows; ++r1)
            for (int32_t c0 = 0; c0 < cols; ++c0)
                for (int32_t c1 = c0 + 1; c1 <= cols; ++c1) {
                    const int32_t w = c1 - c0, h = r1 - r0;
                    if (w * h < kPieceTiles || 2 * w * h > puzzle.Tiles) continue;
                    if (kInsideBuddies * ((w - 1) * h + w * (h - 1)) > sums.BuddiesIn(c0, c1, r0, r1)) continue;
                    const TSeamSums::TRim around = sums.Rim(c0, c1, r0, r1);
                    if (double(around.Buddies) > kTurnedBuddies * double(around.Seams)) continue;
                    found.push_back({c0, c1, r0, r1, around.Cost, around.Cost / std::max(1, around.Seams)});
                }
    std::stable_sort(found.begin(), found.end(), [](const TPiece& x, const TPiece& y) { return x.Mean > y.Mean; });
    if (found.size() > size_t(pieces)) found.resize(size_t(pieces));
    // The new tiles of the rims of both places, by cell; `stamp` says which
    // cells hold one for the move being tried.
    std::vector<TPut> moved(size_t(puzzle.Tiles));
    std::vector<uint32_t> stamp(size_t(puzzle.Tiles), 0);
    uint32_t now = 0;
    const auto at = [&](int32_t c, int32_t r) -> const TPut& {
        const size_t i = size_t(r) * size_t(cols) + size_t(c);
        return stamp[i] == now ? moved[i] : a.At(c, r);
    };
    const auto inside = [](int32_t c, int32_t r, int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
        return c >= c0 && c < c1 && r >= r0 && r < r1;
    };
    for (const TPiece& piece : found) {
        const int32_t w = piece.C1 - piece.C0, h = piece.R1 - piece.R0;
        for (int g : puzzle.Orientations) {
            const bool across = TurnsOf(g) % 2 == 1;
            const int32_t tw = across ? h : w, th = across ? w : h;  // the piece as turned
            const int undo = Undone(g);
            if (!puzzle.Allowed[size_t(undo)]) continue;
            for (int32_t y = 0; y + th <= rows; ++y)
                for (int32_t x = 0; x + tw <= cols; ++x) {
                    // The place it goes to, whose tiles go to its place turned
                    // back: apart from it, and not held in place either.
                    if (x < piece.C1 && x + tw > piece.C0 && y < piece.R1 && y + th > piece.R0) continue;
                    const TSeamSums::TRim there = sums.Rim(x, x + tw, y, y + th);
                    if (double(there.Buddies) > kTurnedBuddies * double(there.Seams)) continue;
                    // Nothing can save more than the seams around both
                    // places cost (and the strips, where they touch them).
                    const bool edge =
                        strips && (piece.C1 == cols || piece.R1 == rows || x + tw == cols || y + th == rows);
                    if (!edge && -(piece.Rim + there.Cost) >= best.Change) continue;
                    ++now;
                    // Each rim cell of either place, with what lands on it.
                    const auto put = [&](int32_t fx, int32_t fy, int32_t fw, int32_t fh, int turn, int32_t fc0,
                                         int32_t fr0, int32_t tc0, int32_t tr0) {
                        const auto [tx, ty] = TurnedCell(fx, fy, fw, fh, turn);
                        const TPut& p = a.At(fc0 + fx, fr0 + fy);
                        const size_t i = size_t(tr0 + ty) * size_t(cols) + size_t(tc0 + tx);
                        moved[i] = {p.Tile, Compose(turn, p.Orient)};
                        stamp[i] = now;
                    };
                    for (int32_t fy = 0; fy < h; ++fy)
                        for (int32_t fx = 0; fx < w; fx += (fy == 0 || fy == h - 1) ? 1 : std::max(1, w - 1))
                            put(fx, fy, w, h, g, piece.C0, piece.R0, x, y);
                    for (int32_t fy = 0; fy < th; ++fy)
                        for (int32_t fx = 0; fx < tw; fx += (fy == 0 || fy == th - 1) ? 1 : std::max(1, tw - 1))
                            put(fx, fy, tw, th, undo, x, y, piece.C0, piece.R0);
                    // The seams that change: those across either place's rim,
                    // a seam between the two counted once.
                    double before = 0, after = 0;
                    const auto rim = [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1, bool first) {
                        const int32_t rw = c1 - c0, rh = r1 - r0;
                        for (int32_t ry = 0; ry < rh; ++ry)
                            for (int32_t rx = 0; rx < rw; rx += (ry == 0 || ry == rh - 1) ? 1 : std::max(1, rw - 1)) {
                                const int32_t c = c0 + rx, r = r0 + ry;
                                const TPut &p = a.At(c, r), &q = at(c, r);
                                for (int d = 0; d < 4; ++d) {
                                    const int32_t nc = c + kDx[d], nr = r + kDy[d];
                                    if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
                                    if (inside(nc, nr, c0, c1, r0, r1)) continue;
                                    if (!first && inside(nc, nr, piece.C0, piece.C1, piece.R0, piece.R1)) continue;
                                    const TPut &n = a.At(nc, nr), &m = at(nc, nr);
                                    before += puzzle.PairCost(p.Tile, p.Orient, n.Tile, n.Orient, d);
                                    after += puzzle.PairCost(q.Tile, q.Orient, m.Tile, m.Orient, d);
                                }
                                if (strips && (c == cols - 1 || r == rows - 1)) {
                                    before += puzzle.StripCost(p.Tile, p.Orient, c, r);
                                    after += puzzle.StripCost(q.Tile, q.Orient, c, r);
                                }
                            }
                    };
                    rim(piece.C0, piece.C1, piece.R0, piece.R1, true);
                    rim(x, x + tw, y, y + th, false);
                    if (after - before < best.Change)
                        best = {after - before, piece.C0, piece.C1, piece.R0, piece.R1, g, x, y};
                }
        }
    }
    return best;
}

TArrangement PieceMoved(const TArrangement& a, const TPieceMove& move) {
    TArrangement next = a;
    const int32_t w = move.C1 - move.C0, h = move.R1 - move.R0;
    const bool across = TurnsOf(move.G) % 2 == 1;
    const int32_t tw = across ? h : w, th = across ? w : h;
    const int undo = Undone(move.G);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const auto [tx, ty] = TurnedCell(x, y, w, h, move.G);
            const TPut& p = a.At(move.C0 + x, move.R0 + y);
            next.At(move.X + tx, move.Y + ty) = {p.Tile, Compose(move.G, p.Orient)};
        }
    for (int32_t y = 0; y < th; ++y)
        for (int32_t x = 0; x < tw; ++x) {
            const auto [tx, ty] = TurnedCell(x, y, tw, th, undo);
            const TPut& p = a.At(move.X + x, move.Y + y);
            next.At(move.C0 + tx, move.R0 + ty) = {p.Tile, Compose(undo, p.Orient)};
        }
    return next;
}

bool MovePieces(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int passes, int32_t pieces) {
    return TakeWhileCheaper(puzzle, a, cost, strips, passes,
                            [&](const TArrangement& now) -> std::optional<TArrangement> {
                                const TPieceMove best = BestPieceMove(puzzle, now, strips, pieces);
                                if (best.C1 == best.C0) return std::nullopt;
                                return PieceMoved(now, best);
                            });
}

}  // namespace tilora::solve
