// Properties of the solver's stages that its answers alone would not show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "picture/Canvas.h"
#include "picture/JpegCodec.h"
#include "tests/support/Files.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/Solve.h"
#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Borders.h"
#include "tiles/solve/Groups.h"
#include "tiles/solve/Growth.h"
#include "tiles/solve/Matches.h"
#include "tiles/solve/Mending.h"
#include "tiles/solve/Pieces.h"
#include "tiles/solve/Upright.h"
#include "tiles_support.h"

using namespace tilora;
using namespace tilora::test;
using namespace tilora::solve;

namespace {

// Every tile of `a` in its own cell, upright: the true picture.
void ExpectTruth(const TPuzzle& puzzle, const TArrangement& a, const std::string& what) {
    for (int32_t i = 0; i < puzzle.Tiles; ++i) {
        EXPECT_EQ(a.Cells[size_t(i)].Tile, i) << what;
        EXPECT_EQ(a.Cells[size_t(i)].Orient, 0) << what;
    }
}

// Smooth shading with a few sharp shapes, and strips right and below.
TBitmap Shaded(int32_t w, int32_t h) {
    TBitmap b(w, h, TPixelFormat::Direct(24));
    TCanvas canvas = b.Canvas();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            int r = int(120 + 90 * std::sin(3.1 * u + 1.7 * v)), g = int(110 + 80 * std::cos(2.3 * v - 1.1 * u));
            int bl = int(100 + 70 * std::sin(4.2 * u * v + 2.0 * v));
            if ((x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4)) r = 240, bl /= 2;
            canvas.SetPixels(x, y, RGBColor(uint8_t(r), uint8_t(g), uint8_t(bl)));
        }
    return b;
}

// One brightness all over, with a little grain, and colour that drifts
// smoothly in both directions: through JPEG only colour tells the borders
// apart.
TBitmap Hues(int32_t w, int32_t h) {
    TBitmap b(w, h, TPixelFormat::Direct(24));
    TCanvas canvas = b.Canvas();
    TRandom grain(7);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double luma = 128 + (grain.Random(5) - 2);
            const double cb = 30 * std::sin(x / 23.0 + 0.7 * std::cos(y / 31.0)) + 12 * std::cos(y / 17.0);
            const double cr = 30 * std::cos((x + 0.6 * y) / 27.0) + 12 * std::sin(x * y / 4100.0);
            const auto clamp = [](double v) { return uint8_t(std::clamp(std::lround(v), 0l, 255l)); };
            canvas.SetPixels(x, y,
                             RGBColor(clamp(luma + 1.402 * cr), clamp(luma - 0.344136 * cb - 0.714136 * cr),
                                      clamp(luma + 1.772 * cb)));
        }
    return b;
}

// For each place of `original`, the cell of `mixed` that holds its tile
// (known by its pixels; the first free one of identical tiles).
std::vector<int32_t> CellsOf(TBitmap original, TBitmap mixed, const TTileGrid& grid) {
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight(), tiles = grid.Rows * grid.Cols;
    const TCanvas from = original.Canvas(), to = mixed.Canvas();
    const auto same = [&](int32_t at, int32_t cell) {
        for (int32_t y = 0; y < th; ++y)
            for (int32_t x = 0; x < tw; ++x)
                if (from.Pixels(at % grid.Cols * tw + x, at / grid.Cols * th + y) !=
                    to.Pixels(cell % grid.Cols * tw + x, cell / grid.Cols * th + y))
                    return false;
        return true;
    };
    std::vector<int32_t> cells(size_t(tiles), -1);
    std::vector<bool> taken(size_t(tiles), false);
    for (int32_t at = 0; at < tiles; ++at)
        for (int32_t cell = 0; cell < tiles; ++cell)
            if (!taken[size_t(cell)] && same(at, cell)) {
                cells[size_t(at)] = cell, taken[size_t(cell)] = true;
                break;
            }
    return cells;
}

// The borders, best matches and puzzle of one picture, kept together.
struct TStages {
    TStages(const TBitmap& picture, const TTileGrid& grid, std::vector<int> orientations, bool confirm = false)
        : Borders(picture, grid, false, confirm),
          Best(FindBestMatches(Borders, Pairings(orientations), 2, {}, 0.0)),
          Puzzle(Borders, Best, grid, std::move(orientations), Budget) {
        if (confirm) ConfirmBuddies(Borders, Best);
    }
    TSolveBudget Budget;
    TBorders Borders;
    TBestMatches Best;
    TPuzzle Puzzle;
};

const std::vector<int> kEveryOrientation{0, 1, 2, 3, 4, 5, 6, 7};

// The tiles in an order drawn from `seed`, each lying a way drawn too.
TArrangement Shuffled(const TPuzzle& puzzle, uint64_t seed) {
    TRandom random(seed);
    std::vector<int32_t> tiles(size_t(puzzle.Tiles));
    std::iota(tiles.begin(), tiles.end(), 0);
    for (size_t i = tiles.size() - 1; i > 0; --i) std::swap(tiles[i], tiles[size_t(random.Random(int32_t(i + 1)))]);
    TArrangement a{puzzle.Rows, puzzle.Cols, {}};
    for (const int32_t t : tiles)
        a.Cells.push_back({t, puzzle.Orientations[size_t(random.Random(int32_t(puzzle.Orientations.size())))]});
    return a;
}

// Of the sides of neighbouring cells of the original, how many have their
// true neighbour as best partner by Cost; `cell` says where each tile went.
int TrueBestPartners(const TBorders& borders, const std::vector<TPairing>& pairings, const std::vector<int32_t>& cell,
                     const TTileGrid& grid) {
    const TBestMatches best = FindBestMatches(borders, pairings, 2, {}, 0.0);
    int right = 0;
    for (int32_t at = 0; at < grid.Rows * grid.Cols; ++at)
        for (const auto& [next, side] : {std::pair{at + 1, kRight}, std::pair{at + grid.Cols, kBottom}}) {
            if ((side == kRight && next % grid.Cols == 0) || next >= grid.Rows * grid.Cols) continue;
            const int32_t a = 4 * cell[size_t(at)] + side, b = 4 * cell[size_t(next)] + Opposite(side);
            right += (best.At(a, 0).Edge == b) + (best.At(b, 0).Edge == a);
        }
    return right;
}

// Both sides of every pair of neighbouring cells.
int NeighbourSides(const TTileGrid& grid) { return 2 * ((grid.Cols - 1) * grid.Rows + (grid.Rows - 1) * grid.Cols); }

}  // namespace

TEST(SolveStages, BorderScoresAreTheSameEitherWayRound) {
    // How badly b continues a is how badly a continues b: the score looks
    // both ways, and the runs meet the same way from either side (in grey
    // with the seam's interpolation too).
    for (const TBitmap& picture : {Shaded(6 * 12 + 5, 5 * 12 + 3), Grey(Shaded(6 * 12 + 5, 5 * 12 + 3))}) {
        const TTileGrid grid{picture.Size(), 5, 6};
        const TBorders borders(picture, grid, false);
        for (int32_t a = 0; a < 4 * borders.Tiles(); ++a)
            for (int32_t b = 0; b < 4 * borders.Tiles(); ++b)
                for (const bool same : {false, true}) {
                    const float ab = borders.Cost(a, b, same), ba = borders.Cost(b, a, same);
                    // In floats, as a difference of sums far larger than itself.
                    ASSERT_NEAR(ab, ba, 0.01f * std::max(ab, ba) + 0.1f) << a << " " << b << " " << same;
                }
    }
}

TEST(SolveStages, BestBuddiesAreMutual) {
    const TBitmap picture = Shaded(5 * 10 + 3, 4 * 10 + 2);
    const TTileGrid grid{picture.Size(), 4, 5};
    const TStages stages(picture, grid, kEveryOrientation);
    const TPuzzle& puzzle = stages.Puzzle;
    int buddies = 0;
    for (int32_t a = 0; a < puzzle.Tiles; ++a)
        for (int32_t b = 0; b < puzzle.Tiles; ++b)
            for (const int oa : puzzle.Orientations)
                for (const int ob : puzzle.Orientations)
                    for (int side = 0; side < 4; ++side) {
                        const bool ab = puzzle.BestBuddies(a, oa, b, ob, side);
                        ASSERT_EQ(ab, puzzle.BestBuddies(b, ob, a, oa, Opposite(side)))
                            << a << " " << oa << " " << b << " " << ob << " " << side;
                        buddies += ab;
                    }
    EXPECT_GT(buddies, 0);
}

TEST(SolveStages, PredictionScoresFindTheTrueNeighbours) {
    // In a picture never mixed, each tile's right (bottom) side is best
    // continued, by the second score, by the left (top) side of the tile
    // beside it: its pixels must be read along the border the right way,
    // and met the right way round.
    const TBitmap picture = Shaded(8 * 12, 6 * 12);
    const TTileGrid grid{picture.Size(), 6, 8};
    const TBorders borders(picture, grid, false, true);
    int right = 0, pairs = 0;
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c)
            for (const auto& [dc, dr, side] : {std::tuple{1, 0, kRight}, std::tuple{0, 1, kBottom}}) {
                if (c + dc >= grid.Cols || r + dr >= grid.Rows) continue;
                const int32_t edge = 4 * (r * grid.Cols + c) + side;
                const int32_t truth = 4 * ((r + dr) * grid.Cols + c + dc) + Opposite(side);
                int32_t best = -1;
                float bestCost = INFINITY;
                for (int32_t t = 0; t < borders.Tiles(); ++t) {
                    if (t == r * grid.Cols + c) continue;  // not the tile itself
                    const float cost = borders.PredictionCost(edge, 4 * t + Opposite(side), false);
                    if (cost < bestCost) bestCost = cost, best = 4 * t + Opposite(side);
                }
                ++pairs, right += best == truth;
            }
    EXPECT_GE(right, pairs * 9 / 10) << right << " of " << pairs;
}

TEST(SolveStages, InGreyAndThroughJpegTheSeamsInterpolationFindsMoreTrueNeighbours) {
    // The landscape of bench/make_picture in 28-px tiles, mixed, in grey and
    // saved as JPEG: brightness alone tells the borders apart. Each side's
    // best partner by Cost is its true neighbour more often once each seam
    // is also judged by the picture's own interpolation across it: over
    // these mixes 62.3 % of the sides both in grey and through JPEG,
    // against 60.1 % and 59.7 % without it.
    const std::string bytes = test::ReadFixture("landscape-364x252.jpg");
    const TBitmap landscape = DecodeJpeg(std::vector<uint8_t>(bytes.begin(), bytes.end()), 24);
    const TTileGrid grid{landscape.Size(), 9, 13};
    for (const auto& [original, quality, least] :
         {std::tuple{Grey(landscape), 0, 0.61}, std::tuple{landscape, 90, 0.61}}) {
        int right = 0, sides = 0;
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            TBitmap mixed = original, loaded = original;
            TRandom random(seed);
            MixTiles(mixed, loaded, grid, random);
            const std::vector<int32_t> cell = CellsOf(original, mixed, grid);
            const TBitmap puzzle = quality ? DecodeJpeg(EncodeJpeg(mixed, quality), 24) : mixed;
            const TBorders borders(puzzle, grid, false);
            right += TrueBestPartners(borders, Pairings({0}), cell, grid), sides += NeighbourSides(grid);
        }
        EXPECT_GE(double(right) / sides, least) << "quality " << quality << ": " << right << " of " << sides;
    }
}

TEST(SolveStages, ThroughJpegColourFromBehindTheBlendedRowFindsMoreTrueNeighbours) {
    // A picture of one brightness and drifting colour, mixed and saved as
    // JPEG, where colour alone tells the borders apart: read one row in,
    // carried across by its change over the three rows behind it and
    // averaged along the border, it makes each side's best partner by Cost
    // its true neighbour for 81 % of the sides through quality 90 and 56 %
    // through quality 75 (with colour carried by one row's step tripled and
    // trusted less: 43 % and 31 %).
    const TBitmap hues = Hues(13 * 28, 9 * 28);
    const TTileGrid grid{hues.Size(), 9, 13};
    for (const auto& [quality, least] : {std::pair{90, 0.75}, std::pair{75, 0.5}}) {
        int right = 0, sides = 0;
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            TBitmap mixed = hues, loaded = hues;
            TRandom random(seed);
            MixTiles(mixed, loaded, grid, random);
            const std::vector<int32_t> cell = CellsOf(hues, mixed, grid);
            const TBorders borders(DecodeJpeg(EncodeJpeg(mixed, quality), 24), grid, false);
            ASSERT_TRUE(borders.Blended());
            right += TrueBestPartners(borders, Pairings({0}), cell, grid), sides += NeighbourSides(grid);
        }
        EXPECT_GE(double(right) / sides, least) << "quality " << quality << ": " << right << " of " << sides;
    }
}

TEST(SolveStages, ConfirmedBuddiesAreMutualBuddiesTheSecondScoreAgreesWith) {
    const TBitmap picture = Shaded(6 * 10 + 3, 5 * 10 + 2);
    const TTileGrid grid{picture.Size(), 5, 6};
    for (const std::vector<int>& orientations : {std::vector<int>{0}, kEveryOrientation}) {
        const TStages plain(picture, grid, orientations), confirmed(picture, grid, orientations, true);
        int kept = 0, before = 0;
        for (int32_t e = 0; e < 4 * plain.Puzzle.Tiles; ++e) {
            before += plain.Best.Buddy(e) >= 0;
            const int32_t buddy = confirmed.Best.Buddy(e);
            if (buddy < 0) continue;
            ++kept;
            EXPECT_EQ(buddy, plain.Best.Buddy(e)) << e;
            EXPECT_EQ(confirmed.Best.Buddy(buddy), e) << e;
            // Nothing on the side's list beats the buddy by the second score.
            const float score = confirmed.Borders.PredictionCost(e, buddy, confirmed.Best.At(e, 0).Same);
            for (int i = 0; i < confirmed.Best.Count(e); ++i) {
                const TMatch& m = confirmed.Best.At(e, i);
                EXPECT_GE(confirmed.Borders.PredictionCost(e, m.Edge, m.Same), score) << e << " " << i;
            }
        }
        EXPECT_GT(kept, 0);
        EXPECT_LE(kept, before);
    }
}

TEST(SolveStages, MendingLowersTheCostByWhatItsSeamsSaid) {
    // An exchange of blocks is chosen by the change summed from the seams
    // that move alone; the whole cost counted afresh must change by as
    // much. Exchanges of two tiles never raise it.
    const TBitmap picture = Shaded(7 * 10 + 4, 6 * 10 + 3);
    const TTileGrid grid{picture.Size(), 6, 7};
    for (const std::vector<int>& orientations : {std::vector<int>{0}, kEveryOrientation}) {
        const TStages stages(picture, grid, orientations);
        const TPuzzle& puzzle = stages.Puzzle;
        for (const bool strips : {false, true})
            for (uint64_t seed = 1; seed <= 4; ++seed) {
                TArrangement a = Shuffled(puzzle, seed);
                const TRoll roll = BestRoll(puzzle, a, strips);
                ASSERT_GT(roll.K, 0);
                const double before = puzzle.TotalCost(a, strips);
                EXPECT_NEAR(puzzle.TotalCost(Rolled(a, roll), strips) - before, roll.Change, 1e-3 * before)
                    << "seed " << seed << (strips ? " strips" : "");
                Mend(puzzle, a, true, 4, kKeep);
                EXPECT_LE(puzzle.TotalCost(a, true), puzzle.TotalCost(Shuffled(puzzle, seed), true));
            }
    }
}

TEST(SolveStages, APieceInTheWrongTurnIsTurnedBackByWhatItsSeamsSaid) {
    // A right picture with one rectangle turned (or mirrored) in place costs
    // more only at the rectangle's rim. The best turn found is summed from
    // those seams alone; the whole cost counted afresh must change by as
    // much, and turning again gives the picture back, strips or none.
    const TBitmap picture = Shaded(7 * 10 + 4, 6 * 10 + 3);
    const TTileGrid grid{picture.Size(), 6, 7};
    const std::vector<int> turns{0, 1, 2, 3};
    struct TCase {
        const std::vector<int>* Orientations;
        TBlockTurn Turn;
    };
    const TCase cases[] = {
        {&turns, {0, 1, 4, 1, 3, 2}},              // a half turn inside the frame
        {&turns, {0, 2, 5, 1, 4, 1}},              // a square a quarter turn
        {&turns, {0, 4, 7, 3, 6, 3}},              // in the corner by both strips
        {&turns, {0, 0, 7, 0, 2, 2}},              // whole rows
        {&kEveryOrientation, {0, 1, 5, 2, 4, 6}},  // mirrored and turned
        {&kEveryOrientation, {0, 0, 3, 0, 3, 5}},  // a square mirrored and turned
    };
    for (const TCase& test : cases) {
        const TStages stages(picture, grid, *test.Orientations);
        const TPuzzle& puzzle = stages.Puzzle;
        TArrangement truth{puzzle.Rows, puzzle.Cols, {}};
        for (int32_t t = 0; t < puzzle.Tiles; ++t) truth.Cells.push_back({t, 0});
        const TArrangement turned = BlockTurned(truth, test.Turn);
        for (const bool strips : {false, true}) {
            const std::string what = "block " + std::to_string(test.Turn.C0) + "," + std::to_string(test.Turn.R0) +
                                     " turned " + std::to_string(test.Turn.G) + (strips ? " strips" : "");
            const double before = puzzle.TotalCost(turned, strips);
            ASSERT_GT(before, puzzle.TotalCost(truth, strips)) << what;
            const TBlockTurn best = BestBlockTurn(puzzle, turned, strips);
            ASSERT_NE(best.G, 0) << what;
            EXPECT_NEAR(puzzle.TotalCost(BlockTurned(turned, best), strips) - before, best.Change, 1e-3 * before)
                << what;
            TArrangement a = turned;
            double cost = before;
            EXPECT_TRUE(TurnBlocks(puzzle, a, cost, strips, 3)) << what;
            EXPECT_NEAR(cost, puzzle.TotalCost(a, strips), 1e-3 * before) << what;
            ExpectTruth(puzzle, a, what);
        }
    }
}

TEST(SolveStages, APieceInTheWrongPlaceIsMovedBackByWhatItsSeamsSaid) {
    // A right picture with one rectangle moved (and turned) onto another
    // place, whose tiles took its place, costs more only at the two
    // places' rims. The best move found is summed from those seams alone
    // (a seam between two places that touch counted once); the whole cost
    // counted afresh must change by as much, and moving again gives the
    // picture back, strips or none.
    const TBitmap picture = Shaded(7 * 10 + 4, 6 * 10 + 3);
    const TTileGrid grid{picture.Size(), 6, 7};
    const std::vector<int> turns{0, 1, 2, 3};
    struct TCase {
        const std::vector<int>* Orientations;
        TPieceMove Move;
    };
    const TCase cases[] = {
        {&turns, {0, 0, 2, 0, 2, 2, 4, 3}},              // a square a half turn, far off
        {&turns, {0, 1, 3, 1, 3, 1, 3, 1}},              // a quarter turn to the place beside it
        {&turns, {0, 0, 3, 0, 2, 0, 4, 4}},              // not turned, into the corner by both strips
        {&turns, {0, 0, 3, 1, 3, 1, 5, 2}},              // 3 x 2 stood up as 2 x 3 by the right strip
        {&kEveryOrientation, {0, 2, 5, 0, 2, 6, 2, 3}},  // mirrored and turned
    };
    for (const TCase& test : cases) {
        const TStages stages(picture, grid, *test.Orientations);
        const TPuzzle& puzzle = stages.Puzzle;
        TArrangement truth{puzzle.Rows, puzzle.Cols, {}};
        for (int32_t t = 0; t < puzzle.Tiles; ++t) truth.Cells.push_back({t, 0});
        const TArrangement moved = PieceMoved(truth, test.Move);
        for (const bool strips : {false, true}) {
            const std::string what = "piece " + std::to_string(test.Move.C0) + "," + std::to_string(test.Move.R0) +
                                     " to " + std::to_string(test.Move.X) + "," + std::to_string(test.Move.Y) +
                                     " turned " + std::to_string(test.Move.G) + (strips ? " strips" : "");
            const double before = puzzle.TotalCost(moved, strips);
            ASSERT_GT(before, puzzle.TotalCost(truth, strips)) << what;
            const TPieceMove best = BestPieceMove(puzzle, moved, strips, 32);
            ASSERT_NE(best.C0, best.C1) << what;
            EXPECT_NEAR(puzzle.TotalCost(PieceMoved(moved, best), strips) - before, best.Change, 1e-3 * before) << what;
            TArrangement a = moved;
            double cost = before;
            EXPECT_TRUE(MovePieces(puzzle, a, cost, strips, 3, 32)) << what;
            EXPECT_NEAR(cost, puzzle.TotalCost(a, strips), 1e-3 * before) << what;
            ExpectTruth(puzzle, a, what);
        }
    }
}

namespace {

// A piece of any shape in a frame of `cols` columns: its cells from
// (column, row) pairs.
std::vector<int32_t> CellsAt(int32_t cols, std::initializer_list<std::pair<int32_t, int32_t>> at) {
    std::vector<int32_t> cells;
    for (const auto& [c, r] : at) cells.push_back(r * cols + c);
    return cells;
}

// The true picture, every tile in its place upright.
TArrangement Truth(const TPuzzle& puzzle) {
    TArrangement truth{puzzle.Rows, puzzle.Cols, {}};
    for (int32_t t = 0; t < puzzle.Tiles; ++t) truth.Cells.push_back({t, 0});
    return truth;
}

// Pieces not rectangles, moved and turned onto another place whose tiles
// took theirs, in a 9 x 7 frame of the shaded picture: an L (far off and
// beside its place), a T, a plus and a zigzag.
struct TShapeCase {
    std::vector<int32_t> Piece;
    TShapeMove Move;
    bool Mirrors = false;
};
std::vector<TShapeCase> ShapeCases() {
    return {
        {CellsAt(9, {{0, 0}, {0, 1}, {0, 2}, {1, 2}}), {-1, 0, 2, 5, 3, true}},          // an L a half turn
        {CellsAt(9, {{3, 4}, {4, 4}, {5, 4}, {4, 5}, {4, 6}}), {-1, 0, 1, 0, 0, true}},  // a T a quarter turn
        {CellsAt(9, {{0, 3}, {0, 4}, {0, 5}, {1, 5}}), {-1, 0, 3, 1, 2, true}},  // an L turned, beside its place
        {CellsAt(9, {{2, 3}, {1, 4}, {2, 4}, {3, 4}, {2, 5}}), {-1, 0, 3, 6, 4, true}},        // a plus by both strips
        {CellsAt(9, {{6, 0}, {7, 0}, {7, 1}, {8, 1}}), {-1, 0, 0, 1, 5, true}},                // a zigzag, not turned
        {CellsAt(9, {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}}), {-1, 0, 5, 5, 2, true}, true},  // mirrored and turned
    };
}

}  // namespace

TEST(SolveStages, PiecesOfAnyShapeAreTheRegionsThatHoldTogether) {
    // A right picture with a piece of any shape moved onto another place
    // lies in three regions: the piece, the tiles it displaced (now in its
    // place), and the rest. Cut by best buddies, the piece and the tiles
    // it displaced each come out whole, alone, as a piece listed with the
    // cells it now holds (the rest is more than half the frame, and in
    // smooth shading not every true seam joins best buddies); no piece
    // reaches over two regions.
    const TBitmap picture = Shaded(9 * 10 + 4, 7 * 10 + 3);
    const TTileGrid grid{picture.Size(), 7, 9};
    for (const TShapeCase& test : ShapeCases()) {
        const TStages stages(picture, grid, test.Mirrors ? kEveryOrientation : std::vector<int>{0, 1, 2, 3});
        const TPuzzle& puzzle = stages.Puzzle;
        const TArrangement moved = ShapeMoved(puzzle, Truth(puzzle), test.Piece, test.Move);
        // The regions: 1 where the piece lies now, 2 where the tiles it
        // displaced lie (its old cells), 0 the rest.
        std::vector<int> region(size_t(puzzle.Tiles), 0);
        for (const int32_t i : test.Piece) region[size_t(i)] = 2;
        for (int32_t i = 0; i < puzzle.Tiles; ++i)
            if (region[size_t(i)] == 0 && moved.Cells[size_t(i)].Tile != i) region[size_t(i)] = 1;
        const std::string what =
            "piece at " + std::to_string(test.Piece.front()) + " turned " + std::to_string(test.Move.G);
        ASSERT_EQ(std::count(region.begin(), region.end(), 1), ptrdiff_t(test.Piece.size())) << what;
        std::vector<std::vector<int32_t>> pieces = Pieces(puzzle, moved, 0.0f, 1, size_t(puzzle.Tiles));
        int whole[3] = {0, 0, 0};
        for (std::vector<int32_t>& piece : pieces) {
            const int r = region[size_t(piece.front())];
            for (const int32_t i : piece) ASSERT_EQ(region[size_t(i)], r) << what << ": cell " << i;
            whole[r] += ptrdiff_t(piece.size()) == std::count(region.begin(), region.end(), r);
        }
        EXPECT_EQ(whole[1], 1) << what;
        EXPECT_EQ(whole[2], 1) << what;
    }
}

TEST(SolveStages, APieceOfAnyShapeInTheWrongPlaceIsMovedBackByWhatItsSeamsSaid) {
    // Such a picture costs more only at the two places' rims. The best
    // move of its pieces is summed from those seams alone (a seam between
    // the two places counted once); the whole cost counted afresh must
    // change by as much, and moving the pieces gives the picture back,
    // strips or none.
    const TBitmap picture = Shaded(9 * 10 + 4, 7 * 10 + 3);
    const TTileGrid grid{picture.Size(), 7, 9};
    for (const TShapeCase& test : ShapeCases()) {
        const TStages stages(picture, grid, test.Mirrors ? kEveryOrientation : std::vector<int>{0, 1, 2, 3});
        const TPuzzle& puzzle = stages.Puzzle;
        const TArrangement truth = Truth(puzzle);
        const TArrangement moved = ShapeMoved(puzzle, truth, test.Piece, test.Move);
        for (const bool strips : {false, true}) {
            const std::string what = "piece at " + std::to_string(test.Piece.front()) + " turned " +
                                     std::to_string(test.Move.G) + (strips ? " strips" : "");
            const double before = puzzle.TotalCost(moved, strips);
            ASSERT_GT(before, puzzle.TotalCost(truth, strips)) << what;
            const std::vector<std::vector<int32_t>> pieces = Pieces(puzzle, moved, 0.0f, 4, 32);
            const TShapeMove best = BestShapeMove(puzzle, moved, strips, pieces);
            ASSERT_TRUE(best.Found) << what;
            EXPECT_NEAR(puzzle.TotalCost(ShapeMoved(puzzle, moved, pieces[best.Piece], best), strips) - before,
                        best.Change, 1e-3 * before)
                << what;
            TArrangement a = moved;
            double cost = before;
            EXPECT_TRUE(MoveShapes(puzzle, a, cost, strips, 3, 0.0f)) << what;
            EXPECT_NEAR(cost, puzzle.TotalCost(a, strips), 1e-3 * before) << what;
            ExpectTruth(puzzle, a, what);
        }
    }
}

TEST(SolveStages, APictureMixedAsAFewTurnedPiecesComesBackWhole) {
    // Two pieces of other shapes than rectangles, each moved and turned
    // onto another place, and the tiles of one lying turned as a whole:
    // the rebuild puts the picture back.
    const TBitmap picture = Shaded(9 * 10 + 4, 7 * 10 + 3);
    const TTileGrid grid{picture.Size(), 7, 9};
    const TStages stages(picture, grid, {0, 1, 2, 3});
    const TPuzzle& puzzle = stages.Puzzle;
    const std::vector<TShapeCase> cases = ShapeCases();
    TArrangement mixed = ShapeMoved(puzzle, Truth(puzzle), cases[0].Piece, cases[0].Move);
    mixed = ShapeMoved(puzzle, mixed, cases[3].Piece, cases[3].Move);
    ASSERT_GT(puzzle.TotalCost(mixed, true), puzzle.TotalCost(Truth(puzzle), true));
    for (const bool regrow : {false, true}) {
        const TArrangement a = Rebuild(puzzle, mixed, regrow, 2);
        ExpectTruth(puzzle, a, regrow ? "regrown" : "moved");
    }
}

TEST(SolveStages, WhereTilesTurnTheSeamsInterpolationInColourFindsMoreTrueNeighbours) {
    // The landscape of bench/make_picture in 28-px tiles, mixed, as a puzzle
    // whose tiles may turn: each side's best partner by Cost, over every
    // side and turn, is its true neighbour more often once each seam is also
    // judged by the interpolation on all three channels: over these mixes
    // 95.3 % of the sides, against 93.6 % without it.
    const std::string bytes = test::ReadFixture("landscape-364x252.jpg");
    const TBitmap landscape = DecodeJpeg(std::vector<uint8_t>(bytes.begin(), bytes.end()), 24);
    const TTileGrid grid{landscape.Size(), 9, 13};
    const std::vector<TPairing> pairings = Pairings({0, 1, 2, 3});
    int right[2] = {0, 0}, sides = 0;
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        TBitmap mixed = landscape, loaded = landscape;
        TRandom random(seed);
        MixTiles(mixed, loaded, grid, random);
        const std::vector<int32_t> cell = CellsOf(landscape, mixed, grid);
        for (const bool colourSeam : {false, true}) {
            const TBorders borders(mixed, grid, false, false, colourSeam);
            right[colourSeam] += TrueBestPartners(borders, pairings, cell, grid);
            sides += colourSeam ? NeighbourSides(grid) : 0;
        }
    }
    EXPECT_GT(right[1], right[0]) << right[0] << " and " << right[1] << " of " << sides;
}

TEST(SolveStages, RestartsBeginInDifferentGroupsOfBestBuddies) {
    // Each first tile of a restart lies in a group of tiles joined by best
    // buddies that no earlier one reaches; the first is growth's own.
    const TBitmap picture = Grey(Shaded(14 * 10 + 4, 12 * 10 + 3));
    const TTileGrid grid{picture.Size(), 12, 14};
    const TStages stages(picture, grid, {0}, true);
    const TPuzzle& puzzle = stages.Puzzle;
    const std::vector<int32_t> seeds = SeedsOfGroups(puzzle, 4);
    ASSERT_EQ(seeds.size(), 4u);
    EXPECT_EQ(seeds.front(), SeedTiles(puzzle, 1).front());
    std::vector<int32_t> group(size_t(puzzle.Tiles), -1);
    for (size_t i = 0; i < seeds.size(); ++i) {
        EXPECT_EQ(group[size_t(seeds[i])], -1)
            << "seed " << i << " lies in the group of seed " << group[size_t(seeds[i])];
        std::vector<int32_t> stack{seeds[i]};
        group[size_t(seeds[i])] = int32_t(i);
        while (!stack.empty()) {
            const int32_t t = stack.back();
            stack.pop_back();
            for (int s = 0; s < 4; ++s)
                if (const int32_t b = puzzle.Best.Buddy(4 * t + s);
                    b >= 0 && b < 4 * puzzle.Tiles && group[size_t(b / 4)] < 0)
                    group[size_t(b / 4)] = int32_t(i), stack.push_back(b / 4);
        }
    }
    EXPECT_TRUE(SeedsOfGroups(puzzle, 0).empty());
}

TEST(SolveStages, PiecesOfBestBuddiesAreSetDownAsTheyLieInThePicture) {
    // Built from the pieces best buddies join, each tile comes at most once,
    // and neighbouring cells hold tiles that were neighbours in the picture,
    // met by the sides that met there, whether or not tiles may turn.
    const TBitmap picture = Shaded(14 * 10 + 4, 12 * 10 + 3);
    const TTileGrid grid{picture.Size(), 12, 14};
    for (const std::vector<int>& orientations : {std::vector<int>{0}, std::vector<int>{0, 1, 2, 3}}) {
        const TStages stages(picture, grid, orientations, orientations.size() > 1);
        const TPuzzle& puzzle = stages.Puzzle;
        const TArrangement a = AssemblePieces(puzzle);
        std::vector<int> seen(size_t(puzzle.Tiles), 0);
        int placed = 0, pairs = 0, right = 0;
        for (int32_t r = 0; r < puzzle.Rows; ++r)
            for (int32_t c = 0; c < puzzle.Cols; ++c) {
                const TPut& p = a.At(c, r);
                if (p.Tile < 0) continue;
                ++placed;
                EXPECT_EQ(seen[size_t(p.Tile)]++, 0) << "tile " << p.Tile << " twice";
                for (const int d : {kRight, kBottom}) {
                    if (c + kDx[d] >= puzzle.Cols || r + kDy[d] >= puzzle.Rows) continue;
                    const TPut& n = a.At(c + kDx[d], r + kDy[d]);
                    if (n.Tile < 0) continue;
                    // The side of p that meets n, and where it faced in the picture.
                    const int sp = StoredSide(p.Orient, d), sn = StoredSide(n.Orient, Opposite(d));
                    const int32_t tc = p.Tile % puzzle.Cols + kDx[sp], tr = p.Tile / puzzle.Cols + kDy[sp];
                    ++pairs;
                    right += sn == Opposite(sp) && tc >= 0 && tr >= 0 && tc < puzzle.Cols && tr < puzzle.Rows &&
                             n.Tile == tr * puzzle.Cols + tc;
                }
            }
        EXPECT_GE(placed, puzzle.Tiles / 2) << orientations.size() << " orientations";
        EXPECT_GE(right, pairs * 19 / 20) << right << " of " << pairs << ", " << orientations.size() << " orientations";
    }
}

TEST(SolveStages, AgreedPartsAreThoseTheOtherAnswersHoldToo) {
    // The picture as it was, against two answers that each scrambled one
    // part (their tiles laid in reverse reading order, which leaves no pair
    // of the picture inside it nor across its rim): the left three columns,
    // and the top two rows. Either answer may lie turned as a whole.
    const TBitmap picture = Shaded(7 * 10 + 4, 6 * 10 + 3);
    const TTileGrid grid{picture.Size(), 6, 7};
    const TStages stages(picture, grid, {0, 1, 2, 3});
    const TPuzzle& puzzle = stages.Puzzle;
    TArrangement truth{puzzle.Rows, puzzle.Cols, {}};
    for (int32_t t = 0; t < puzzle.Tiles; ++t) truth.Cells.push_back({t, 0});
    const auto reversed = [&](int32_t cols, int32_t rows) {
        TArrangement x = truth;
        std::vector<int32_t> cells;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) cells.push_back(r * puzzle.Cols + c);
        for (size_t k = 0; k < cells.size(); ++k)
            x.Cells[size_t(cells[k])] = truth.Cells[size_t(cells[cells.size() - 1 - k])];
        return x;
    };
    const auto halfTurned = [&](const TArrangement& x) {
        TArrangement y = x;
        for (int32_t i = 0; i < puzzle.Tiles; ++i)
            y.Cells[size_t(puzzle.Tiles - 1 - i)] = {x.Cells[size_t(i)].Tile, Compose(2, x.Cells[size_t(i)].Orient)};
        return y;
    };
    const TArrangement left = reversed(3, puzzle.Rows), top = reversed(puzzle.Cols, 2);
    const auto bothLeftAndTop = [](int32_t c, int32_t r) { return c < 3 && r < 2; };
    const auto inNeither = [](int32_t c, int32_t r) { return c >= 3 && r >= 2; };
    struct TCase {
        const char* What;
        std::vector<const TArrangement*> Others;
        int32_t Need;
        std::function<bool(int32_t, int32_t)> Kept;  // none: only one cell kept
    };
    const TArrangement turned = halfTurned(left);
    const TCase cases[] = {
        {"held by both", {&left, &top}, 2, inNeither},
        {"held by both, one turned", {&turned, &top}, 2, inNeither},
        {"held by either", {&left, &top}, 1, [&](int32_t c, int32_t r) { return !bothLeftAndTop(c, r); }},
        {"held by three of two", {&left, &top}, 3, nullptr},
    };
    for (const TCase& test : cases) {
        const TArrangement parts = AgreedParts(puzzle, truth, test.Others, test.Need, 2);
        int kept = 0;
        for (int32_t r = 0; r < puzzle.Rows; ++r)
            for (int32_t c = 0; c < puzzle.Cols; ++c) {
                const TPut& p = parts.At(c, r);
                kept += p.Tile >= 0;
                if (p.Tile >= 0) {
                    EXPECT_EQ(p.Tile, r * puzzle.Cols + c) << test.What << ": kept in its place";
                }
                if (test.Kept) {
                    EXPECT_EQ(p.Tile >= 0, test.Kept(c, r)) << test.What << " at " << c << "," << r;
                }
            }
        if (!test.Kept) {
            EXPECT_EQ(kept, 1) << test.What << ": the largest part is one tile";
        }
    }
}
