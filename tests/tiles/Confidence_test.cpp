// How sure the solver is: of a grid that is not the mix's, of a tile out of
// place, and whether a grid fits the seams it was measured by.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/Solve.h"
#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Borders.h"
#include "tiles/solve/Confidence.h"
#include "tiles/solve/Matches.h"
#include "tiles_support.h"

using namespace tilora;
using namespace tilora::solve;
using namespace tilora::test;

namespace {

TBitmap Mixed(const TBitmap& picture, const TTileGrid& grid, uint64_t seed) {
    TBitmap displayed = picture, loaded = picture;
    TRandom random(seed);
    MixTiles(displayed, loaded, grid, random);
    return displayed;
}

TEST(Confidence, AGridThatIsNotTheMixsIsDoubtedAndFarLessSureThanTheRightOne) {
    const TBitmap original = PhotoLike(160, 120);
    const TBitmap mixed = Mixed(original, TTileGrid{original.Size(), 6, 8}, 5);
    const TSolution right = SolveTiles(mixed, TTileGrid{mixed.Size(), 6, 8});
    EXPECT_FALSE(right.Doubtful());
    EXPECT_GT(right.Confidence, 0.9);
    EXPECT_TRUE(right.RowsFit && right.ColsFit);

    struct Case {
        int32_t rows, cols;
        bool rowsFit, colsFit;
    };
    const Case cases[] = {
        {6, 9, true, false}, {6, 7, true, false},  {7, 8, false, true},
        {5, 8, false, true}, {5, 7, false, false}, {7, 9, false, false},
    };
    for (const Case& c : cases) {
        const TSolution wrong = SolveTiles(mixed, TTileGrid{mixed.Size(), c.rows, c.cols});
        EXPECT_TRUE(wrong.Doubtful()) << c.rows << " x " << c.cols;
        EXPECT_LT(wrong.Confidence, right.Confidence - 0.5) << c.rows << " x " << c.cols;
        EXPECT_EQ(wrong.RowsFit, c.rowsFit) << c.rows << " x " << c.cols;
        EXPECT_EQ(wrong.ColsFit, c.colsFit) << c.rows << " x " << c.cols;
    }
}

TEST(Confidence, TilesOutOfPlaceAreDoubtedWhereTheyLieAndNowhereElse) {
    // The picture as it is, every tile in place, then two tiles exchanged.
    const TBitmap picture = PhotoLike(240, 180);
    const TTileGrid grid{picture.Size(), 9, 12};
    const TSolveBudget budget;
    const TBorders borders(picture, grid, false);
    const TBestMatches best = FindBestMatches(borders, Pairings({0}), 2, {}, 0.0);
    const TPuzzle puzzle(borders, best, grid, {0}, budget);
    TArrangement a{grid.Rows, grid.Cols, {}};
    for (int32_t t = 0; t < puzzle.Tiles; ++t) a.Cells.push_back({t, 0});

    const TConfidence whole = Confidence(puzzle, a, TGridFit{});
    EXPECT_GT(whole.Overall, 0.9);
    for (size_t i = 0; i < whole.Cells.size(); ++i) EXPECT_GE(whole.Cells[i], kDoubtedBelow) << "cell " << i;

    const int32_t first = 1 * grid.Cols + 2, second = 6 * grid.Cols + 9;
    std::swap(a.Cells[size_t(first)], a.Cells[size_t(second)]);
    const TConfidence broken = Confidence(puzzle, a, TGridFit{});
    EXPECT_LT(broken.Overall, whole.Overall);
    for (int32_t i = 0; i < puzzle.Tiles; ++i) {
        const auto near = [&](int32_t cell) {
            return std::abs(i % grid.Cols - cell % grid.Cols) + std::abs(i / grid.Cols - cell / grid.Cols) <= 1;
        };
        if (i == first || i == second) {
            EXPECT_LT(broken.Cells[size_t(i)], kDoubtedBelow) << "cell " << i;
        } else if (!near(first) && !near(second)) {
            EXPECT_GE(broken.Cells[size_t(i)], kDoubtedBelow) << "cell " << i;
        }
    }

    // A grid that does not fit leaves every tile in doubt.
    const TConfidence misfit = Confidence(puzzle, a, TGridFit{0.7, 0.02, false, false});
    EXPECT_FALSE(misfit.ColsFit);
    for (const float cell : misfit.Cells) EXPECT_LT(cell, kDoubtedBelow);
}

TEST(Confidence, AGridFitsWhereItsBordersShowSeamsAsTheOtherWaysDo) {
    struct Case {
        TGridFit fit;
        int32_t rows, cols;
        bool rowsFit, colsFit;
    };
    const Case cases[] = {
        {{0.7, 0.6, false, false}, 5, 8, true, true},
        {{0.5, 0.25, false, false}, 5, 8, true, true},   // weaker, but well clear of the picture's own lines
        {{0.7, 0.03, false, false}, 5, 8, true, false},  // a column count one off
        {{0.03, 0.7, false, false}, 5, 8, false, true},
        {{0.02, 0.03, true, true}, 4, 7, false, false},  // both off: the picture shows other tiles
        {{0.02, 0.03, false, false}, 4, 7, true, true},  // never mixed: nothing to go by
        {{0.08, 0.02, false, false}, 5, 8, true, true},  // too faint either way to judge one by the other
        {{0.7, 0.03, false, false}, 5, 2, true, true},   // two columns: a mix may leave a row in order
        {{0.7, 0.03, false, true}, 5, 2, true, false},   // ... unless the picture shows other columns
        {{0.0, 0.0, false, false}, 99, 99, true, true},  // tiles too small to tell
    };
    for (const Case& c : cases) {
        bool rowsFit = false, colsFit = false;
        JudgeGrid(c.fit, c.rows, c.cols, rowsFit, colsFit);
        EXPECT_EQ(rowsFit, c.rowsFit) << c.fit.RowStrength << " " << c.fit.ColStrength << " " << c.rows << "x"
                                      << c.cols;
        EXPECT_EQ(colsFit, c.colsFit) << c.fit.RowStrength << " " << c.fit.ColStrength << " " << c.rows << "x"
                                      << c.cols;
    }
}

}  // namespace
