// The grid, mixing and restoring.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "picture/Error.h"
#include "tiles/Mix.h"
#include "tiles/TileGrid.h"
#include "tiles_support.h"

using namespace tilora;
using namespace tilora::test;

TEST(TileGrid, RectAtSnapsTowardZeroWithoutClamping) {
    struct Case {
        TSize control;
        int32_t rows, cols, x, y;
        TRect expected;
    };
    const Case cases[] = {
        {{100, 100}, 3, 3, 99, 0, {99, 0, 132, 33}},  // reaches past the right edge
        {{100, 100}, 3, 3, -1, -1, {0, 0, 33, 33}},   // less than a tile left and above
        {{100, 100}, 3, 3, -33, 0, {-33, 0, 0, 33}},  // a whole tile left
        {{100, 100}, 3, 3, 50, 70, {33, 66, 66, 99}},
        {{10, 40}, 2, 3, 9, 25, {9, 20, 12, 40}},  // 10 wide, 3 columns: TW = 3
        {{100, 100}, 3, 3, 500, -200, {495, -198, 528, -165}},
    };
    for (const Case& c : cases) {
        const TTileGrid grid{c.control, c.rows, c.cols};
        EXPECT_EQ(grid.TileRectAt(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST(TileGrid, ZeroTileSizeIsDivisionByZero) {
    for (const TTileGrid grid : {TTileGrid{{50, 100}, 2, 99}, TTileGrid{{100, 50}, 99, 2}}) {
        try {
            grid.TileRectAt(10, 10);
            FAIL() << "no error";
        } catch (const EError& e) {
            EXPECT_STREQ(e.what(), "Division by zero");
        }
    }
}

TEST(Mix, DrawOrderFixesTheResult) {
    // Pairs (column, row): (1,1), (0,0), (1,1) taken and drawn again, (1,0), (0,1).
    TScriptedRandom random({1, 1, 0, 0, 1, 1, 1, 0, 0, 1});
    const std::vector<TCell> plan = DrawMixPlan(2, 2, random);
    EXPECT_TRUE(random.Used());
    // Sources column by column: (0,0), (0,1), (1,0), (1,1).
    EXPECT_EQ(plan, (std::vector<TCell>{{1, 1}, {0, 0}, {1, 0}, {0, 1}}));
}

TEST(Mix, MovesTheLoadedTilesAndLeavesTheStrips) {
    // 101 x 50 with 2 x 2: TW = 50, TH = 25; column 100 is a remainder strip.
    TBitmap loaded = PatternBitmap(101, 50);
    TBitmap displayed = loaded;
    // Mark the strip and a grid pixel of the displayed picture.
    for (int32_t y = 0; y < 50; ++y) displayed.Canvas().SetPixels(100, y, clBlack);
    TScriptedRandom random({1, 1, 0, 0, 1, 0, 0, 1});
    const TTileGrid grid{{101, 50}, 2, 2};
    MixTiles(displayed, loaded, grid, random);
    const std::pair<TCell, TCell> moves[] = {{{0, 0}, {1, 1}}, {{0, 1}, {0, 0}}, {{1, 0}, {1, 0}}, {{1, 1}, {0, 1}}};
    for (auto [from, to] : moves)
        for (int32_t y = 0; y < 25; ++y)
            for (int32_t x = 0; x < 50; ++x)
                ASSERT_EQ(At(displayed, to.Col * 50 + x, to.Row * 25 + y),
                          PatternColor(from.Col * 50 + x, from.Row * 25 + y));
    for (int32_t y = 0; y < 50; ++y) EXPECT_EQ(At(displayed, 100, y), clBlack);
    EXPECT_EQ(loaded.Size(), (TSize{101, 50}));
}

TEST(Mix, IsAPermutationOfTheLoadedTilesFromAnyDisplayedState) {
    TBitmap loaded = PalettePattern(64, 45);  // 9 x 7 grid with strips on both sides
    TBitmap displayed = loaded;
    TRandom random(12345);
    const TTileGrid grid{loaded.Size(), 7, 9};
    for (int run = 0; run < 3; ++run) {
        MixTiles(displayed, loaded, grid, random);
        std::multiset<std::vector<uint8_t>> want, got;
        auto tile = [](TBitmap& b, const TRect& r) {
            std::vector<uint8_t> v;
            for (int32_t y = r.Top; y < r.Bottom; ++y)
                v.insert(v.end(), b.ScanLine(y) + r.Left, b.ScanLine(y) + r.Right);
            return v;
        };
        for (int32_t c = 0; c < 9; ++c)
            for (int32_t r = 0; r < 7; ++r) {
                want.insert(tile(loaded, grid.CellRect(c, r)));
                got.insert(tile(displayed, grid.CellRect(c, r)));
            }
        EXPECT_EQ(want, got);
    }
    RestoreTiles(displayed, loaded);
    for (int32_t y = 0; y < 45; ++y) EXPECT_EQ(0, std::memcmp(displayed.ScanLine(y), loaded.ScanLine(y), 64));
}

TEST(Mix, LargePictureSplitAcrossThreadsMatchesTileByTileCopies) {
    // Big enough to be mixed in bands on several threads; 1003 rows of
    // 10-row tiles put the band edges inside tiles.
    const TBitmap loaded = PatternBitmap(1501, 1003);
    TBitmap mixedLoaded = loaded, displayed = loaded, expected = loaded;
    const TTileGrid grid{loaded.Size(), 99, 99};
    TRandom random(5), sameRandom(5);
    MixTiles(displayed, mixedLoaded, grid, random);
    const std::vector<TCell> plan = DrawMixPlan(99, 99, sameRandom);
    for (int32_t i = 0; i < 99; ++i)
        for (int32_t j = 0; j < 99; ++j) {
            const TCell to = plan[size_t(i) * 99 + size_t(j)];
            CopyRect(expected, grid.CellRect(to.Col, to.Row), loaded, grid.CellRect(i, j));
        }
    for (int32_t y = 0; y < loaded.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(displayed.ScanLine(y), expected.ScanLine(y), loaded.Stride())) << "row " << y;
}

TEST(Mix, ZeroTileSizeChangesNoPixel) {
    TBitmap loaded = PatternBitmap(50, 50);
    TBitmap displayed = loaded;
    TRandom random(7);
    MixTiles(displayed, loaded, {{50, 50}, 2, 99}, random);
    for (int32_t y = 0; y < 50; ++y) EXPECT_EQ(0, std::memcmp(displayed.ScanLine(y), loaded.ScanLine(y), 150));
}

TEST(Mix, EmptyPictureSizesTheLoadedPictureToTheControl) {
    // A zero-byte BMP leaves the control at its first size; the loaded
    // picture then takes that size, white, and the displayed one stays empty.
    TBitmap loaded, displayed;
    TRandom random(1);
    MixTiles(displayed, loaded, {kEmptyControlSize, 2, 2}, random);
    EXPECT_EQ(loaded.Size(), kEmptyControlSize);
    EXPECT_EQ(At(loaded, 455, 328), clWhite);
    EXPECT_TRUE(displayed.Empty());
}

TEST(Mix, CountsOutsideTheRangeAreRefusedBeforeAnythingChanges) {
    const std::pair<int32_t, int32_t> counts[] = {{kMaxCount + 1, kMaxCount + 1},
                                                  {2, kMaxCount + 1},
                                                  {kMaxCount + 1, 2},
                                                  {1, 2},
                                                  {2, 1},
                                                  {0, 5},
                                                  {-1, 3},
                                                  {INT32_MIN, 2},
                                                  {2, INT32_MAX}};
    const TBitmap original = PatternBitmap(120, 110);
    for (const auto& [rows, cols] : counts) {
        SCOPED_TRACE(testing::Message() << rows << " rows, " << cols << " columns");
        TScriptedRandom random({});  // any draw would throw std::logic_error
        EXPECT_THROW(DrawMixPlan(rows, cols, random), EError);
        TBitmap displayed = original, loaded(3, 4);
        const TTileGrid grid{original.Size(), rows, cols};
        EXPECT_THROW(MixTiles(displayed, loaded, grid, random), EError);
        EXPECT_EQ(loaded.Size(), (TSize{3, 4}));
        EXPECT_THROW(UnmixTiles(displayed, grid, random), EError);
        for (int32_t y = 0; y < original.Height(); ++y)
            ASSERT_EQ(0, std::memcmp(displayed.ScanLine(y), original.ScanLine(y), original.Stride()));
    }
    // The ends of the range are taken.
    TRandom random(3);
    EXPECT_EQ(DrawMixPlan(kMinCount, kMaxCount, random).size(), size_t(kMinCount * kMaxCount));
}

TEST(Mix, UnmixWithTheSameSeedRestoresEveryTile) {
    const TBitmap original = PatternBitmap(97, 61);
    TBitmap loaded = original, displayed = original;
    const TTileGrid grid{original.Size(), 11, 8};
    TRandom mixRandom(99);
    MixTiles(displayed, loaded, grid, mixRandom);
    TRandom unmixRandom(99);
    UnmixTiles(displayed, grid, unmixRandom);
    for (int32_t y = 0; y < 61; ++y) EXPECT_EQ(0, std::memcmp(displayed.ScanLine(y), original.ScanLine(y), 97 * 3));
}

TEST(Random, DrawsAreUniformAndRepeatableForOneSeed) {
    TRandom a(42), b(42);
    std::vector<int> counts(7);
    for (int i = 0; i < 70000; ++i) {
        const int32_t v = a.Random(7);
        ASSERT_EQ(v, b.Random(7));
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 7);
        ++counts[size_t(v)];
    }
    for (int c : counts) EXPECT_NEAR(c, 10000, 500);
    EXPECT_LT(TRandom::TimeOfDaySeed(), 86400000u);
}
