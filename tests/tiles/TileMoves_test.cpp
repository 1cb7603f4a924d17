// The arrangement without pixels against the tile map with them: the same
// mixes and edits, drawn from the moves alone, give the same picture.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "picture/Orientation.h"
#include "tests/support/Pictures.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/TileMap.h"
#include "tiles/TileMoves.h"
#include "tiles_support.h"

namespace tilora {
namespace {

using test::At;
using test::PatternBitmap;

// The picture `moves` make of `loaded`: each rectangle shows its source,
// pixel by pixel through its orientation.
TBitmap Drawn(TBitmap& loaded, const std::vector<TBlockMove>& moves) {
    TBitmap out = loaded;
    TCanvas canvas = out.Canvas();
    for (const TBlockMove& m : moves) {
        const int32_t w = int32_t(m.To.Width()), h = int32_t(m.To.Height());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int32_t sx = x, sy = y;
                m.Orientation.Map(w, h, sx, sy);
                canvas.SetPixels(m.To.Left + x, m.To.Top + y, At(loaded, m.FromLeft + sx, m.FromTop + sy));
            }
    }
    return out;
}

TBitmap Shown(const TTileMap& map) {
    const TRowSource rows = map.Rows();
    TBitmap out = TBitmap::Uninitialized(rows.Size.Width, rows.Size.Height, rows.Format);
    TRowPieces pieces;
    for (int32_t y = 0; y < rows.Size.Height; ++y) {
        pieces.clear();
        rows.Row(y, pieces);
        CopyRowPieces(pieces, out.ScanLine(y), size_t(rows.Size.Width) * 3);
    }
    return out;
}

// Every edit the moves can make, at random, on grids with strips of whole
// and cut tiles, square tiles and not: after each, the moves drawn are the
// map's picture.
TEST(TileMoves, MixesAndEditsGiveTheTileMapsPicture) {
    struct Case {
        TSize size;
        int32_t rows, cols;
    };
    const Case cases[] = {
        {{96, 64}, 4, 6},   // no strips
        {{103, 71}, 4, 6},  // cut strips
        {{20, 13}, 5, 8},   // tiles of 2 x 2: strips of whole tiles, and cut ones
        {{90, 90}, 9, 3},   // tiles of 30 x 10
        {{130, 97}, 3, 4},  // tiles of 32 x 32, strips of cut ones
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        TTileGrid grid{c.size, c.rows, c.cols};
        const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
        const bool square = tw == th;
        TBitmap loaded = PatternBitmap(c.size.Width, c.size.Height);
        TBitmap edited = loaded;
        TTileMap map = TTileMap::EditingInPlace(edited, grid);
        TTileMoves moves(grid);
        // Cells by their corner and size; those of one size exchange whole.
        struct TCellAt {
            int32_t X, Y, W, H;
        };
        std::vector<TCellAt> cells;
        for (int32_t y = 0; y < c.size.Height; y += th)
            for (int32_t x = 0; x < c.size.Width; x += tw)
                cells.push_back({x, y, std::min(tw, c.size.Width - x), std::min(th, c.size.Height - y)});
        for (int step = 0; step < 60; ++step) {
            const TCellAt& a = cells[random() % cells.size()];
            const int32_t x = a.X + int32_t(random() % uint32_t(a.W)), y = a.Y + int32_t(random() % uint32_t(a.H));
            const bool whole = a.W == tw && a.H == th;
            TRecordedTile tile;
            RecordTile(tile, grid, x, y);
            std::string what = std::to_string(c.size.Width) + "x" + std::to_string(c.size.Height) + " step " +
                               std::to_string(step) + ": ";
            switch (random() % 6) {
            case 0: {
                TRandom draws(random());
                const std::vector<TCell> plan = DrawMixPlan(c.rows, c.cols, draws);
                what += "mix";
                map.Mix(plan);
                moves.Mix(plan);
                break;
            }
            case 1: {
                TRandom draws(random());
                const std::vector<TCell> plan = DrawMixPlan(c.rows, c.cols, draws);
                what += "unmix";
                map.Unmix(plan);
                moves.Unmix(plan);
                break;
            }
            case 2:
            case 3: {
                // Onto a cell of the same size, or past the picture (nothing trades).
                std::vector<TCellAt> partners;
                for (const TCellAt& b : cells)
                    if (b.W == a.W && b.H == a.H) partners.push_back(b);
                const TCellAt& b = partners[random() % partners.size()];
                const bool outside = random() % 8 == 0;
                const int32_t dx = outside ? c.size.Width + tw + 5 : b.X + b.W / 2, dy = b.Y + b.H / 2;
                what += "swap " + std::to_string(x) + "," + std::to_string(y) + " to " + std::to_string(dx) + "," +
                        std::to_string(dy);
                map.DropTile(tile, dx, dy);
                moves.DropTile(tile, dx, dy);
                break;
            }
            default: {
                if (!whole) continue;
                const TLeftClickMode modes[] = {TLeftClickMode::FlipHorz, TLeftClickMode::FlipVert,
                                                TLeftClickMode::Rotate90, TLeftClickMode::RotateMinus90};
                const TLeftClickMode mode = modes[random() % (square ? 4 : 2)];
                what += "mode " + std::to_string(int(mode)) + " at " + std::to_string(x) + "," + std::to_string(y);
                map.ApplyPressMode(tile, mode);
                moves.ApplyPressMode(tile, mode);
                break;
            }
            }
            ASSERT_EQ(moves.Refusal(), "") << what;
            ASSERT_TRUE(test::SamePixels(Drawn(loaded, moves.Moves()), Shown(map))) << what;
        }
    }
}

TEST(TileMoves, EditsNoTileMoveGivesAreRefusedAndStopTheRest) {
    // 130 x 97 in 3 x 4: tiles of 32 x 32, strips of 2 and 1 pixels; 20 x 13
    // in 5 x 8: tiles of 2 x 2, strips of two whole tiles and of a whole and
    // a cut one.
    const TTileGrid square{{130, 97}, 3, 4};
    const TTileGrid small{{20, 13}, 5, 8};
    const TTileGrid tall{{90, 90}, 3, 9};  // tiles of 10 x 30
    struct Case {
        const char* what;
        TTileGrid grid;
        TLeftClickMode mode;
        int32_t x, y, x2 = 0, y2 = 0;
        std::string refusal;
    };
    const Case cases[] = {
        {"a flip of a cut tile", square, TLeftClickMode::FlipHorz, 129, 10, 0, 0,
         "the picture's edge cuts the tile at 128,0, so it cannot be mirrored whole"},
        {"a turn of a cut tile", square, TLeftClickMode::Rotate90, 10, 96, 0, 0,
         "the picture's edge cuts the tile at 0,96, so it cannot be turned whole"},
        {"a turn of a tile that is not square", tall, TLeftClickMode::RotateMinus90, 15, 15, 0, 0,
         "tiles of 10 x 30 pixels are not square, so a turn loses part of the tile at 10,0"},
        {"a cut tile onto a whole one", square, TLeftClickMode::Drags, 129, 10, 5, 5,
         "the tiles at 128,0 and 0,0 are of different sizes (the picture's edge cuts one), so only part of them "
         "trades places"},
        {"a whole tile of the strip", small, TLeftClickMode::FlipVert, 17, 11, 0, 0, ""},
        {"a cut tile onto one cut alike", square, TLeftClickMode::Drags, 10, 96, 70, 96, ""},
    };
    for (const Case& c : cases) {
        TTileMoves moves(c.grid);
        TRecordedTile tile;
        RecordTile(tile, c.grid, c.x, c.y);
        if (c.mode == TLeftClickMode::Drags) moves.DropTile(tile, c.x2, c.y2);
        else moves.ApplyPressMode(tile, c.mode);
        EXPECT_EQ(moves.Refusal(), c.refusal) << c.what;
        if (c.refusal.empty()) {
            EXPECT_EQ(moves.Moves().size(), c.mode == TLeftClickMode::Drags ? 2u : 1u) << c.what;
            continue;
        }
        // Nothing more is made once one edit could not be.
        const std::vector<TBlockMove> before = moves.Moves();
        RecordTile(tile, c.grid, 0, 0);
        moves.ApplyPressMode(tile, TLeftClickMode::FlipHorz);
        TRandom draws(1);
        moves.Mix(DrawMixPlan(c.grid.Rows, c.grid.Cols, draws));
        EXPECT_EQ(moves.Moves().size(), before.size()) << c.what;
        EXPECT_EQ(moves.Refusal(), c.refusal) << c.what;
    }
}

TEST(TileMoves, AnEditAfterAnOrientationComposesAsTheirMapsDo) {
    constexpr int n = 5;
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            const TOrientation shown = TOrientation::FromIndex(a), edit = TOrientation::FromIndex(b);
            const TOrientation both = Then(shown, edit);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    int ex = x, ey = y;
                    edit.Map(n, n, ex, ey);
                    shown.Map(n, n, ex, ey);
                    int bx = x, by = y;
                    both.Map(n, n, bx, by);
                    ASSERT_EQ(bx, ex) << a << " then " << b;
                    ASSERT_EQ(by, ey) << a << " then " << b;
                }
        }
}

TEST(TileMoves, TheNearestCountsOfWholeGrainsLieOnEachSide) {
    struct Case {
        int32_t length, count, grain;
        bool whole;
        TNearCounts near;
    };
    const Case cases[] = {
        {6000, 10, 16, false, {5, 15}},  // 600 is not whole; 1200 and 400 are
        {4000, 10, 16, true, {5, 25}},   // 400 is; 800 and 160 are the next
        {100, 2, 16, false, {0, 6}},     // 50; only 16 (6 tiles), above
        {4000, 99, 16, false, {83, 0}},  // 40; 48 (83 tiles) below, none above
        {20, 5, 16, false, {0, 0}},      // too short for any
        {31, 3, 8, false, {0, 0}},       // 15, 7, 6...: never 8 nor 16
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TilesOfWholeGrain(c.length, c.count, c.grain), c.whole) << c.length << " / " << c.count;
        const TNearCounts near = NearestCountsOfWholeGrain(c.length, c.count, c.grain);
        EXPECT_EQ(near.Below, c.near.Below) << c.length << " / " << c.count;
        EXPECT_EQ(near.Above, c.near.Above) << c.length << " / " << c.count;
    }
}

}  // namespace
}  // namespace tilora
