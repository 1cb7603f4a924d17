// Properties of the solver's stages that its answers alone would not show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "picture/Canvas.h"
#include "tiles/Random.h"
#include "tiles/Solve.h"
#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Borders.h"
#include "tiles/solve/Matches.h"
#include "tiles/solve/Mending.h"

using namespace tilora;
using namespace tilora::solve;

namespace {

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

// The borders, best matches and puzzle of one picture, kept together.
struct TStages {
    TStages(const TBitmap& picture, const TTileGrid& grid, std::vector<int> orientations)
        : Borders(picture, grid, false),
          Best(FindBestMatches(Borders, Pairings(orientations), 2, {}, 0.0)),
          Puzzle(Borders, Best, grid, std::move(orientations), Budget) {}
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

}  // namespace

TEST(SolveStages, BorderScoresAreTheSameEitherWayRound) {
    // How badly b continues a is how badly a continues b: the score looks
    // both ways, and the runs meet the same way from either side.
    const TBitmap picture = Shaded(6 * 12 + 5, 5 * 12 + 3);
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
