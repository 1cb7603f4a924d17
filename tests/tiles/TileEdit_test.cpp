// Exchanges, flips and quarter turns of single tiles, and the press and
// release rules around them.
#include <gtest/gtest.h>

#include "picture/Error.h"
#include "tiles/TileEdit.h"
#include "tiles/TileEditor.h"
#include "tiles_support.h"

using namespace tilora;
using namespace tilora::test;

namespace {

std::vector<TPixelFormat> EditFormats() {
    std::vector<TColor> pal;
    for (int i = 0; i < 16; ++i) pal.push_back(RGBColor(uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5)));
    return {TPixelFormat::Indexed(4, pal), TPixelFormat::Indexed(8, pal), TPixelFormat::Direct(16),
            TPixelFormat::Direct(24), TPixelFormat::Direct(32)};
}

// Expected picture after an operation given as a map from each pixel to the
// pixel it takes its colour from (nullopt: black).
template <class F>
void ExpectMapped(TBitmap& after, TBitmap& before, F source) {
    for (int32_t y = 0; y < after.Height(); ++y)
        for (int32_t x = 0; x < after.Width(); ++x) {
            const std::optional<std::pair<int32_t, int32_t>> s = source(x, y);
            // Black, or the nearest colour the format holds.
            const TColor want = s ? At(before, s->first, s->second) : after.RawToColor(after.BlackRaw());
            ASSERT_EQ(At(after, x, y), want) << "pixel " << x << "," << y;
        }
}

}  // namespace

TEST(Flip, MirrorsTilesOfOneToFourPixels) {
    for (const TPixelFormat& f : EditFormats())
        for (int32_t size = 1; size <= 4; ++size) {
            SCOPED_TRACE(testing::Message() << f.BitsPerPixel << " bits, size " << size);
            const TRect tile{1, 2, 1 + size, 2 + size};
            TBitmap before = PatternBitmap(6, 7, f);
            TBitmap h = before, v = before;
            FlipTileHorz(h, tile);
            FlipTileVert(v, tile);
            ExpectMapped(h, before, [&](int32_t x, int32_t y) -> std::optional<std::pair<int32_t, int32_t>> {
                if (tile.Contains(x, y)) return std::pair{tile.Left + tile.Right - 1 - x, y};
                return std::pair{x, y};
            });
            ExpectMapped(v, before, [&](int32_t x, int32_t y) -> std::optional<std::pair<int32_t, int32_t>> {
                if (tile.Contains(x, y)) return std::pair{x, tile.Top + tile.Bottom - 1 - y};
                return std::pair{x, y};
            });
        }
}

TEST(Flip, PaintsBlackWhereTheMirrorPartnerIsOutside) {
    // 100 x 100 with 3 x 3 tiles, pressed at (99, 0): tile (99, 0, 132, 33).
    const TTileGrid grid{{100, 100}, 3, 3};
    for (const TPixelFormat& f : EditFormats()) {
        SCOPED_TRACE(f.BitsPerPixel);
        TBitmap before = PatternBitmap(100, 100, f);
        TBitmap after = before;
        TRecordedTile tile;
        RecordTile(tile, grid, 99, 0);
        EXPECT_EQ(ApplyPressMode(after, tile, grid, TLeftClickMode::FlipHorz), Rect(99, 0, 132, 33));
        ExpectMapped(after, before, [](int32_t x, int32_t y) -> std::optional<std::pair<int32_t, int32_t>> {
            if (x == 99 && y < 33) return std::nullopt;
            return std::pair{x, y};
        });
    }
    TBitmap before = PatternBitmap(100, 100);
    // The same at the bottom edge, and a tile that sticks out on the left.
    TBitmap vert = before;
    FlipTileVert(vert, Rect(0, 99, 33, 132));
    ExpectMapped(vert, before, [](int32_t x, int32_t y) -> std::optional<std::pair<int32_t, int32_t>> {
        if (y == 99 && x < 33) return std::nullopt;
        return std::pair{x, y};
    });
    TBitmap left = before;
    FlipTileHorz(left, Rect(-2, 0, 5, 1));  // offsets 0..6; pixels 0..4 inside
    ExpectMapped(left, before, [](int32_t x, int32_t y) -> std::optional<std::pair<int32_t, int32_t>> {
        if (y == 0 && (x == 3 || x == 4)) return std::nullopt;  // partners -1 and -2
        if (y == 0 && x < 3) return std::pair{2 - x, 0};
        return std::pair{x, y};
    });
}

TEST(Rotate, SquareTurnsComposeAndUndo) {
    for (const TPixelFormat& f : EditFormats()) {
        SCOPED_TRACE(f.BitsPerPixel);
        const TRect tile{2, 1, 7, 6};
        const TBitmap before = PatternBitmap(9, 8, f);
        TBitmap b = before;
        auto same = [&](TBitmap& x) {
            for (int32_t y = 0; y < 8; ++y)
                if (std::memcmp(x.ScanLine(y), before.ScanLine(y), before.Stride())) return false;
            return true;
        };
        RotateTile90(b, tile);
        EXPECT_FALSE(same(b));
        RotateTileMinus90(b, tile);
        EXPECT_TRUE(same(b));
        for (int i = 0; i < 4; ++i) RotateTileMinus90(b, tile);
        EXPECT_TRUE(same(b));
        TBitmap half1 = before, half2 = before;
        RotateTile90(half1, tile);
        RotateTile90(half1, tile);
        RotateTileMinus90(half2, tile);
        RotateTileMinus90(half2, tile);
        TBitmap ref = before;
        ExpectMapped(half1, ref, [&](int32_t x, int32_t y) -> std::optional<std::pair<int32_t, int32_t>> {
            if (tile.Contains(x, y)) return std::pair{tile.Left + tile.Right - 1 - x, tile.Top + tile.Bottom - 1 - y};
            return std::pair{x, y};
        });
        ExpectMapped(half2, half1, [](int32_t x, int32_t y) { return std::optional{std::pair{x, y}}; });
    }
}

TEST(Rotate, NonSquareTilesFillTheirDefinedSquare) {
    // TW = 5 > TH = 3: the left 3 x 3 square takes the right square turned
    // counter-clockwise, or the left square turned clockwise.
    const TBitmap before = PatternBitmap(8, 6);
    const TRect wide{1, 1, 6, 4};
    TBitmap ccw = before, cw = before;
    RotateTile90(ccw, wide);
    RotateTileMinus90(cw, wide);
    TBitmap ref = before;
    for (int32_t v = 0; v < 3; ++v)
        for (int32_t u = 0; u < 3; ++u) {
            EXPECT_EQ(At(ccw, 1 + u, 1 + v), At(ref, 1 + 5 - 1 - v, 1 + u));
            EXPECT_EQ(At(cw, 1 + u, 1 + v), At(ref, 1 + v, 1 + 3 - 1 - u));
        }
    // TH = 5 > TW = 3: the top 3 x 3 square takes the top square turned
    // counter-clockwise, or the bottom square turned clockwise.
    const TRect tall{2, 0, 5, 5};
    TBitmap ccw2 = before, cw2 = before;
    RotateTile90(ccw2, tall);
    RotateTileMinus90(cw2, tall);
    for (int32_t v = 0; v < 3; ++v)
        for (int32_t u = 0; u < 3; ++u) {
            EXPECT_EQ(At(ccw2, 2 + u, v), At(ref, 2 + 3 - 1 - v, u));
            EXPECT_EQ(At(cw2, 2 + u, v), At(ref, 2 + v, 5 - 1 - u));
        }
    // Nothing outside the tile changes.
    EXPECT_EQ(At(ccw, 0, 0), At(ref, 0, 0));
    EXPECT_EQ(At(ccw, 6, 1), At(ref, 6, 1));
    EXPECT_EQ(At(cw2, 5, 4), At(ref, 5, 4));
}

TEST(Swap, TradesTwoTilesExactlyAndNothingElse) {
    for (const TPixelFormat& f : EditFormats()) {
        SCOPED_TRACE(f.BitsPerPixel);
        TBitmap before = PatternBitmap(12, 9, f);
        TBitmap after = before;
        const TTileGrid grid{{12, 9}, 3, 4};  // 3 x 3 tiles
        TRecordedTile tile;
        RecordTile(tile, grid, 4, 1);
        DropTile(after, tile, grid, 10, 7);
        ExpectMapped(after, before, [](int32_t x, int32_t y) -> std::optional<std::pair<int32_t, int32_t>> {
            if (x >= 3 && x < 6 && y < 3) return std::pair{x + 6, y + 6};
            if (x >= 9 && y >= 6) return std::pair{x - 6, y - 6};
            return std::pair{x, y};
        });
        // Dropped on itself: nothing changes.
        TBitmap same = before;
        DropTile(same, tile, grid, 5, 2);
        ExpectMapped(same, before, [](int32_t x, int32_t y) { return std::optional{std::pair{x, y}}; });
    }
}

namespace {

// Where each pixel's colour comes from after SwapTiles(start, drop): pixels
// at the same offset in both rectangles trade places when both lie inside
// the picture; every other pixel keeps its own.
auto SwapSource(TSize picture, TRect start, TRect drop) {
    return [=](int32_t x, int32_t y) -> std::optional<std::pair<int32_t, int32_t>> {
        const int64_t w = std::min(start.Width(), drop.Width()), h = std::min(start.Height(), drop.Height());
        for (const auto& [from, to] : {std::pair{start, drop}, std::pair{drop, start}}) {
            if (!from.Contains(x, y)) continue;
            const int64_t u = x - from.Left, v = y - from.Top, px = to.Left + u, py = to.Top + v;
            if (u < w && v < h && px >= 0 && py >= 0 && px < picture.Width && py < picture.Height)
                return std::pair{int32_t(px), int32_t(py)};
        }
        return std::pair{x, y};
    };
}

// Every pixel of a picture in every editing format, plus an 8-bit picture
// whose indices all differ, so that a misplaced pixel always shows.
std::vector<TBitmap> SwapPictures(int32_t w, int32_t h) {
    std::vector<TBitmap> pictures;
    for (const TPixelFormat& f : EditFormats()) pictures.push_back(PatternBitmap(w, h, f));
    pictures.push_back(PalettePattern(w, h));
    return pictures;
}

bool SameBytes(const TBitmap& a, const TBitmap& b) {
    for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.Stride())) return false;
    return true;
}

}  // namespace

TEST(Swap, OnlyPixelsWithAPartnerInsideTradePlaces) {
    // 13 x 10 with 3 x 3 tiles: column 12 and row 9 are partial edge tiles.
    const struct {
        const char* name;
        TRect start, drop;
    } cases[] = {
        {"two whole tiles", {3, 0, 6, 3}, {9, 6, 12, 9}},
        {"a partial edge tile and a whole one", {12, 0, 15, 3}, {0, 3, 3, 6}},
        {"a whole tile and a partial bottom one", {3, 3, 6, 6}, {6, 9, 9, 12}},
        {"two partial corner pieces", {12, 9, 15, 12}, {0, 0, 3, 3}},
        {"a partial right and a partial bottom tile", {12, 3, 15, 6}, {3, 9, 6, 12}},
        {"a tile sticking out on the left", {6, 6, 9, 9}, {-1, 0, 2, 3}},
        {"a tile sticking out at the top", {0, -2, 3, 1}, {9, 3, 12, 6}},
        {"the same tile", {3, 3, 6, 6}, {3, 3, 6, 6}},
        {"the same partial tile", {12, 9, 15, 12}, {12, 9, 15, 12}},
    };
    for (const auto& c : cases)
        for (TBitmap& before : SwapPictures(13, 10)) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << before.BitsPerPixel() << " bits");
            TBitmap after = before;
            SwapTiles(after, c.start, c.drop);
            ExpectMapped(after, before, SwapSource(before.Size(), c.start, c.drop));
            // The exchange undoes itself.
            SwapTiles(after, c.drop, c.start);
            EXPECT_TRUE(SameBytes(after, before));
        }
}

TEST(Swap, ADropWhollyOutsideChangesNothing) {
    const TTileGrid grid{{13, 10}, 3, 4};  // 3 x 3 tiles
    // Release points right of, left of (a whole tile), above and below the
    // picture, and far off diagonally.
    const std::pair<int32_t, int32_t> releases[] = {{15, 4}, {40, 4},  {-3, 4}, {-50, 4},
                                                    {4, -3}, {4, -40}, {4, 12}, {100, 100}};
    for (const auto& [x, y] : releases)
        for (TBitmap& before : SwapPictures(13, 10)) {
            SCOPED_TRACE(testing::Message()
                         << "release at " << x << "," << y << ", " << before.BitsPerPixel() << " bits");
            for (const auto& [px, py] : {std::pair{4, 4}, std::pair{12, 9}}) {  // a whole and a partial tile
                TBitmap after = before;
                TRecordedTile tile;
                RecordTile(tile, grid, px, py);
                DropTile(after, tile, grid, x, y);
                EXPECT_TRUE(SameBytes(after, before)) << "pressed at " << px << "," << py;
            }
        }
    // Less than a tile left of and above the picture is still the first tile.
    TBitmap before = PatternBitmap(12, 9), near = before;
    TRecordedTile tile;
    RecordTile(tile, {{12, 9}, 3, 4}, 4, 4);
    DropTile(near, tile, {{12, 9}, 3, 4}, -2, -1);
    ExpectMapped(near, before, SwapSource(before.Size(), {3, 3, 6, 6}, {0, 0, 3, 3}));
    EXPECT_EQ(At(near, 0, 0), At(before, 3, 3));
}

TEST(TileEditor, OnlyLeftPressesAndDragReleasesWithAPictureEdit) {
    for (const TMouseButton button : {TMouseButton::Left, TMouseButton::Middle, TMouseButton::Right})
        for (const bool open : {false, true})
            for (int m = 0; m <= 4; ++m) {
                const TLeftClickMode mode = TLeftClickMode(m);
                const bool left = button == TMouseButton::Left;
                EXPECT_EQ(PressEdits(button, open), left && open);
                EXPECT_EQ(ReleaseDrops(button, mode, open), left && open && mode == TLeftClickMode::Drags);
            }
}

TEST(TileEditor, TheRecordedTileIsCutByTheGridOfTheMoment) {
    TRecordedTile tile;
    RecordTile(tile, {{100, 100}, 3, 3}, 70, 40);  // 33 x 33 tiles
    EXPECT_EQ(RecordedTileRect(tile, {{100, 100}, 3, 3}), Rect(66, 33, 99, 66));
    // Counts changed before the release: both tiles are cut by the new grid
    // (10 x 20 tiles), the recorded corner snapped to it.
    const TDropTiles tiles = DropTiles(tile, {{100, 100}, 5, 10}, 5, 95);
    EXPECT_EQ(tiles.Start, Rect(60, 20, 70, 40));
    EXPECT_EQ(tiles.Drop, Rect(0, 80, 10, 100));
    // A corner near the largest coordinate gives a rectangle held there.
    const TRecordedTile far{INT32_MAX - 5, INT32_MAX - 50};
    EXPECT_EQ(RecordedTileRect(far, {{100, 100}, 3, 3}),
              Rect(INT32_MAX - 5, INT32_MAX - 50, INT32_MAX, INT32_MAX - 17));
}

TEST(TileEditor, ZeroTileSizeStopsThePressAfterTheLeftEdge) {
    TRecordedTile tile{7, 8};
    try {
        RecordTile(tile, {{100, 50}, 99, 2}, 60, 10);  // TW = 50, TH = 0
        FAIL() << "no error";
    } catch (const EError& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
    EXPECT_EQ(tile.Left, 50);
    EXPECT_EQ(tile.Top, 8);
    TRecordedTile untouched{7, 8};
    EXPECT_THROW(RecordTile(untouched, {{50, 100}, 2, 99}, 60, 10), EError);
    EXPECT_EQ(untouched.Left, 7);
    TBitmap b = PatternBitmap(50, 100);
    TBitmap before = b;
    EXPECT_THROW(DropTile(b, untouched, {{50, 100}, 2, 99}, 1, 1), EError);
    ExpectMapped(b, before, [](int32_t x, int32_t y) { return std::optional{std::pair{x, y}}; });
}

TEST(Rotate, LargeTilesTurnPixelForPixelInEveryFormat) {
    // Large enough for the block-wise paths: even and odd squares (the
    // centre of an odd one stays put) of whole and ragged numbers of blocks;
    // wide and tall tiles whose kept square overlaps the corner it lands on
    // or lies clear of it; tiles sticking out of the picture on every side.
    const TRect tiles[] = {{5, 3, 21, 19}, {5, 3, 22, 20},   {5, 3, 28, 26},   {5, 3, 36, 34},   {5, 3, 75, 73},
                           {5, 3, 24, 16}, {5, 3, 18, 22},   {5, 3, 80, 73},   {5, 3, 71, 74},   {5, 3, 46, 16},
                           {5, 3, 18, 44}, {-7, 10, 23, 30}, {60, -5, 80, 30}, {70, 62, 95, 85}, {-3, -3, 17, 17}};
    std::vector<TBitmap> pictures;
    for (const TPixelFormat& f : EditFormats()) pictures.push_back(PatternBitmap(84, 78, f));
    // Every index differs from its neighbours, so a misplaced pixel shows.
    pictures.push_back(PalettePattern(84, 78));
    for (TBitmap& before : pictures)
        for (const TRect& tile : tiles)
            for (const bool ccw : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << before.BitsPerPixel() << " bits, tile " << tile.Left << "," << tile.Top << " "
                             << tile.Width() << " x " << tile.Height() << (ccw ? " counter-clockwise" : " clockwise"));
                TBitmap after = before;
                ccw ? RotateTile90(after, tile) : RotateTileMinus90(after, tile);
                const int32_t side = int32_t(std::min(tile.Width(), tile.Height()));
                ExpectMapped(after, before, [&](int32_t x, int32_t y) -> std::optional<std::pair<int32_t, int32_t>> {
                    if (!tile.Contains(x, y)) return std::pair{x, y};
                    const int32_t u = x - tile.Left, v = y - tile.Top;
                    if (u >= side || v >= side) return std::nullopt;
                    const int32_t sx = ccw ? tile.Right - 1 - v : tile.Left + v;
                    const int32_t sy = ccw ? tile.Top + u : tile.Bottom - 1 - u;
                    if (!before.Bounds().Contains(sx, sy)) return std::nullopt;
                    return std::pair{sx, sy};
                });
            }
}

TEST(Flip, LongRowsMirrorExactly) {
    // Rows long enough for the word-wise reversals, with every kind of
    // remainder, and long rows sticking out on either side (partners outside
    // the picture read black).
    const TRect tiles[] = {{3, 1, 36, 3}, {3, 1, 41, 3},  {3, 1, 43, 3}, {3, 1, 46, 3},
                           {3, 1, 73, 3}, {-5, 0, 40, 2}, {30, 2, 95, 4}};
    for (const TPixelFormat& f : EditFormats())
        for (const TRect& tile : tiles) {
            SCOPED_TRACE(testing::Message() << f.BitsPerPixel << " bits, tile " << tile.Left << ".." << tile.Right);
            TBitmap before = PatternBitmap(80, 4, f);
            TBitmap after = before;
            FlipTileHorz(after, tile);
            ExpectMapped(after, before, [&](int32_t x, int32_t y) -> std::optional<std::pair<int32_t, int32_t>> {
                if (!tile.Contains(x, y)) return std::pair{x, y};
                const int32_t partner = tile.Left + tile.Right - 1 - x;
                if (partner < 0 || partner >= 80) return std::nullopt;
                return std::pair{partner, y};
            });
        }
}
