// The picture seen through a tile map, row by row, against the same mixes
// and edits done to a picture in memory.
#include <gtest/gtest.h>

#include <stdexcept>

#include "picture/Error.h"
#include "picture/PixelAccess.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/Solve.h"
#include "tiles/TileEdit.h"
#include "tiles/TileMap.h"
#include "tiles_support.h"

using namespace tilora;
using namespace tilora::test;

namespace {

std::vector<TPixelFormat> AllFormats() {
    std::vector<TColor> pal;
    for (int i = 0; i < 256; ++i) pal.push_back(RGBColor(uint8_t(i), uint8_t(i * 7), uint8_t(255 - i)));
    return {TPixelFormat::Indexed(1, {pal.begin(), pal.begin() + 2}),
            TPixelFormat::Indexed(4, {pal.begin(), pal.begin() + 16}),
            TPixelFormat::Indexed(8, pal),
            TPixelFormat::Direct(16),
            TPixelFormat::Direct(24),
            TPixelFormat::Direct(32)};
}

// Raw values that differ from neighbour to neighbour in every format, so a
// pixel in the wrong place shows.
TBitmap RawPattern(int32_t w, int32_t h, const TPixelFormat& format) {
    TBitmap b(w, h, format);
    DispatchBits(format.BitsPerPixel, [&](auto bits) {
        using Row = TPixelRow<decltype(bits)::value>;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                Row::Set(b.ScanLine(y), x, uint32_t(x * 2654435761u ^ y * 40503u ^ (x * y) * 97u) & 0x7FFFFFFFu);
    });
    return b;
}

// The row source's picture, asked for bottom row first as a BMP writer
// asks, checking on the way that every row comes as exactly the bytes a row
// holds. Pieces of a source whose pieces last are copied only at the end.
TBitmap Render(const TRowSource& source) {
    TBitmap out = TBitmap::Uninitialized(source.Size.Width, source.Size.Height, source.Format);
    const size_t used = UsedRowBytes(source.Size.Width, source.Format.BitsPerPixel);
    std::vector<TRowPieces> rows(size_t(std::max(source.Size.Height, 0)));
    const auto copy = [&](int32_t y) {
        size_t at = 0;
        for (const auto& piece : rows[size_t(y)]) {
            if (at + piece.size() > used) throw std::logic_error("a row longer than the picture's");
            std::memcpy(out.ScanLine(y) + at, piece.data(), piece.size());
            at += piece.size();
        }
        if (at != used) throw std::logic_error("a row shorter than the picture's");
    };
    for (int32_t y = source.Size.Height - 1; y >= 0; --y) {
        source.Row(y, rows[size_t(y)]);
        if (!source.Lasting) copy(y);
    }
    if (source.Lasting)
        for (int32_t y = 0; y < source.Size.Height; ++y) copy(y);
    return out;
}

// Same size, format and raw pixel values (bits past the width not counted).
void ExpectSamePixels(const TBitmap& got, const TBitmap& want) {
    ASSERT_EQ(got.Size(), want.Size());
    ASSERT_EQ(got.Format(), want.Format());
    DispatchBits(want.BitsPerPixel(), [&](auto bits) {
        using Row = TPixelRow<decltype(bits)::value>;
        for (int32_t y = 0; y < want.Height(); ++y)
            for (int32_t x = 0; x < want.Width(); ++x)
                ASSERT_EQ(Row::Get(got.ScanLine(y), x), Row::Get(want.ScanLine(y), x)) << "pixel " << x << "," << y;
    });
}

// Every piece of every row lies inside `picture`'s pixels: nothing copied.
void ExpectRowsReadInPlace(const TRowSource& source, const TBitmap& picture) {
    const uint8_t* begin = picture.Bits();
    const uint8_t* end = begin + picture.Stride() * size_t(picture.Height());
    TRowPieces pieces;
    for (int32_t y = 0; y < source.Size.Height; ++y) {
        pieces.clear();
        source.Row(y, pieces);
        for (const auto& piece : pieces)
            ASSERT_TRUE(piece.data() >= begin && piece.data() + piece.size() <= end) << "row " << y;
    }
}

struct TGridCase {
    int32_t width, height, rows, cols;
};

// Sizes with and without strips past the grid, tiles of one pixel, and the
// largest counts.
constexpr TGridCase kGrids[] = {
    {40, 24, 4, 5}, {37, 23, 3, 4}, {9, 7, 7, 9}, {250, 199, 99, 99}, {13, 5, 2, 3},
};

}  // namespace

TEST(TileMap, MixAndUnmixGiveTheInMemoryPicturesForEveryFormat) {
    for (const TPixelFormat& format : AllFormats())
        for (const TGridCase& g : kGrids)
            for (const uint64_t seed : {1u, 77u}) {
                SCOPED_TRACE(testing::Message() << format.BitsPerPixel << " bits, " << g.width << "x" << g.height
                                                << ", " << g.rows << " x " << g.cols << ", seed " << seed);
                const TTileGrid grid{{g.width, g.height}, g.rows, g.cols};
                const TBitmap loaded = RawPattern(g.width, g.height, format);

                TBitmap displayed = loaded, scratch = loaded;
                TRandom forMemory(seed);
                MixTiles(displayed, scratch, grid, forMemory);

                TTileMap mixed(loaded, grid);
                TRandom forMap(seed);
                mixed.Mix(DrawMixPlan(g.rows, g.cols, forMap));
                ExpectSamePixels(Render(mixed.Rows()), displayed);
                EXPECT_EQ(mixed.TilesHeldApart(), 0u);
                EXPECT_EQ(mixed.Rows().Lasting, format.BitsPerPixel % 8 == 0);
                if (format.BitsPerPixel % 8 == 0) ExpectRowsReadInPlace(mixed.Rows(), loaded);

                // Unmixing the mixed picture with the same seed, both ways.
                TBitmap restored = displayed;
                TRandom again(seed);
                UnmixTiles(restored, grid, again);
                TTileMap unmixed(displayed, grid);
                TRandom againForMap(seed);
                unmixed.Unmix(DrawMixPlan(g.rows, g.cols, againForMap));
                ExpectSamePixels(Render(unmixed.Rows()), restored);
                ExpectSamePixels(restored, loaded);
            }
}

TEST(TileMap, AnUnchangedPictureComesAsItsOwnRows) {
    const TBitmap picture = RawPattern(37, 23, TPixelFormat::Direct(24));
    const TTileMap map(picture, {{37, 23}, 3, 4});
    const TRowSource rows = map.Rows();
    TRowPieces pieces;
    for (int32_t y = 0; y < 23; ++y) {
        pieces.clear();
        rows.Row(y, pieces);
        ASSERT_EQ(pieces.size(), 1u) << "row " << y;
        EXPECT_EQ(pieces[0].data(), picture.ScanLine(y));
    }
}

namespace {

struct TOp {
    TLeftClickMode mode;
    int32_t x, y, x2 = 0, y2 = 0;
};

// The editor's press (and release) done to a picture in memory.
void EditInMemory(TBitmap& picture, const TTileGrid& grid, const std::vector<TOp>& ops) {
    for (const TOp& op : ops) {
        TRecordedTile tile;
        RecordTile(tile, grid, op.x, op.y);
        if (op.mode == TLeftClickMode::Drags) DropTile(picture, tile, grid, op.x2, op.y2);
        else ApplyPressMode(picture, tile, grid, op.mode);
    }
}

void EditMap(TTileMap& map, const TTileGrid& grid, const std::vector<TOp>& ops) {
    for (const TOp& op : ops) {
        TRecordedTile tile;
        RecordTile(tile, grid, op.x, op.y);
        if (op.mode == TLeftClickMode::Drags) map.DropTile(tile, op.x2, op.y2);
        else map.ApplyPressMode(tile, op.mode);
    }
}

using M = TLeftClickMode;

}  // namespace

TEST(TileMap, EditsGiveTheInMemoryPictureForEveryFormat) {
    // 53 x 47 in 4 columns and 3 rows: tiles of 13 x 15, a strip 1 pixel
    // wide on the right and one 2 pixels high at the bottom.
    const TTileGrid grid{{53, 47}, 3, 4};
    struct Case {
        const char* what;
        std::vector<TOp> ops;
        size_t heldApart, heldApartInPlace;
    };
    const std::vector<Case> cases = {
        {"exchanges of whole tiles",
         {{M::Drags, 1, 1, 40, 33}, {M::Drags, 14, 16, 1, 1}, {M::Drags, 5, 5, 5, 5}},
         0,
         0},
        {"flips and turns inside",
         {{M::FlipHorz, 1, 1}, {M::FlipVert, 20, 20}, {M::Rotate90, 27, 31}, {M::RotateMinus90, 40, 44}},
         4,
         0},
        {"edits of the tiles the edges cut",
         {{M::FlipHorz, 52, 3},
          {M::FlipVert, 52, 46},
          {M::Rotate90, 10, 46},
          {M::RotateMinus90, 52, 20},
          {M::Rotate90, 52, 46}},
         4,
         0},
        {"tiles outside the picture",
         {{M::FlipHorz, -20, 3}, {M::Rotate90, 3, -16}, {M::FlipVert, 200, 3}, {M::Rotate90, 60, 60}},
         0,
         0},
        {"an edited tile moved and edited again",
         {{M::FlipHorz, 1, 1},
          {M::Drags, 1, 1, 30, 16},
          {M::Rotate90, 30, 16},
          {M::Rotate90, 1, 1},
          {M::Drags, 30, 16, 50, 40},
          {M::FlipVert, 50, 40}},
         2,
         0},
        {"a tile traded in part with the strip, then both and another flipped",
         {{M::Drags, 1, 1, 52, 3}, {M::FlipHorz, 1, 1}, {M::FlipVert, 52, 3}, {M::Rotate90, 14, 16}},
         3,
         2},
    };
    for (const TPixelFormat& format : AllFormats())
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << format.BitsPerPixel << " bits: " << c.what);
            const TBitmap loaded = RawPattern(53, 47, format);
            TBitmap inMemory = loaded;
            EditInMemory(inMemory, grid, c.ops);
            TTileMap map(loaded, grid);
            EditMap(map, grid, c.ops);
            ExpectSamePixels(Render(map.Rows()), inMemory);
            EXPECT_EQ(map.TilesHeldApart(), c.heldApart);
            // Editing in place gives the same picture, holding apart only
            // the tiles a trade of different sizes cut.
            TBitmap editable = loaded;
            TTileMap inPlace = TTileMap::EditingInPlace(editable, grid);
            EditMap(inPlace, grid, c.ops);
            ExpectSamePixels(Render(inPlace.Rows()), inMemory);
            EXPECT_EQ(inPlace.TilesHeldApart(), c.heldApartInPlace);
        }
}

// Whole tiles inside the strips past the grid are edited like any other,
// so random presses and drops anywhere, outside the picture too, must give
// the editor's pixels through a map, whether it copies or edits in place.
TEST(TileMap, RandomEditsAnywhereGiveTheInMemoryPictureForEveryFormat) {
    // Strips that hold two or more whole tiles, one of them cut by the edge
    // too, or only whole ones; tiles not square, square and one pixel high.
    constexpr TGridCase kStripGrids[] = {
        {37, 23, 9, 6},  // 6 x 2 tiles; the bottom strip holds 2 whole and a cut one
        {26, 27, 7, 9},  // 2 x 3 tiles; strips of 4 and 2 whole tiles
        {19, 9, 5, 7},   // 2 x 1 tiles; the right strip holds 2 and a cut one
        {53, 47, 3, 4},  // strips under one tile, as most pictures have
    };
    for (const TPixelFormat& format : AllFormats())
        for (const TGridCase& g : kStripGrids) {
            const TTileGrid grid{{g.width, g.height}, g.rows, g.cols};
            const TBitmap loaded = RawPattern(g.width, g.height, format);
            for (const uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
                SCOPED_TRACE(testing::Message() << format.BitsPerPixel << " bits, " << g.width << "x" << g.height
                                                << ", " << g.rows << " x " << g.cols << ", seed " << seed);
                // Points a tile beyond each edge at most, so some land outside.
                TRandom random(seed);
                const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
                const auto x = [&] { return random.Random(g.width + 2 * tw) - tw; };
                const auto y = [&] { return random.Random(g.height + 2 * th) - th; };
                std::vector<TOp> ops;
                for (int i = 0; i < 30; ++i) {
                    const auto mode = TLeftClickMode(random.Random(5));
                    TOp op{mode, x(), y()};
                    if (mode == M::Drags) op.x2 = x(), op.y2 = y();
                    ops.push_back(op);
                }
                TBitmap inMemory = loaded;
                EditInMemory(inMemory, grid, ops);
                TTileMap map(loaded, grid);
                EditMap(map, grid, ops);
                ExpectSamePixels(Render(map.Rows()), inMemory);
                TBitmap editable = loaded;
                TTileMap inPlace = TTileMap::EditingInPlace(editable, grid);
                EditMap(inPlace, grid, ops);
                ExpectSamePixels(Render(inPlace.Rows()), inMemory);
            }
        }
}

TEST(TileMap, TilesCutByTheEdgeTradeOnlyPixelsWhosePartnersAreInside) {
    // Tiles of 13 x 15; the right strip is 1 wide, the bottom one 2 high.
    const TTileGrid grid{{53, 47}, 3, 4};
    struct Case {
        int32_t x, y, x2, y2;
    };
    const Case cases[] = {
        {1, 1, 52, 3},     // a whole tile and the right strip's
        {14, 16, 20, 46},  // a whole tile and the bottom strip's
        {52, 46, 1, 1},    // the corner's, dragged onto a whole tile
        {52, 16, 7, 46},   // the right strip's and the bottom strip's
        {1, 1, 70, 1},     // a tile wholly outside: nothing trades
    };
    for (const TPixelFormat& format : AllFormats())
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << format.BitsPerPixel << " bits, " << c.x << "," << c.y << " onto " << c.x2 << "," << c.y2);
            const TBitmap loaded = RawPattern(53, 47, format);
            TTileMap map(loaded, grid);
            TRecordedTile tile;
            RecordTile(tile, grid, c.x, c.y);
            map.DropTile(tile, c.x2, c.y2);

            TBitmap want = loaded;
            const TRect a = grid.TileRectAt(c.x, c.y), b = grid.TileRectAt(c.x2, c.y2);
            const auto inside = [](int64_t x, int64_t y) { return x >= 0 && x < 53 && y >= 0 && y < 47; };
            DispatchBits(format.BitsPerPixel, [&](auto bits) {
                using Row = TPixelRow<decltype(bits)::value>;
                for (int32_t v = 0; v < 15; ++v)
                    for (int32_t u = 0; u < 13; ++u) {
                        const int32_t ax = a.Left + u, ay = a.Top + v, bx = b.Left + u, by = b.Top + v;
                        if (!inside(ax, ay) || !inside(bx, by)) continue;
                        Row::Set(want.ScanLine(ay), ax, Row::Get(loaded.ScanLine(by), bx));
                        Row::Set(want.ScanLine(by), bx, Row::Get(loaded.ScanLine(ay), ax));
                    }
            });
            ExpectSamePixels(Render(map.Rows()), want);
        }
}

TEST(TileMap, ZeroTileSizesAndEmptyPictures) {
    // 3 pixels wide in 5 columns: tiles 0 wide. A drop divides by zero, as
    // the editor's does, and changes nothing; a mix moves nothing.
    const TBitmap narrow = RawPattern(3, 20, TPixelFormat::Direct(24));
    const TTileGrid grid{{3, 20}, 2, 5};
    TTileMap map(narrow, grid);
    try {
        map.DropTile(TRecordedTile{0, 0}, 1, 1);
        FAIL() << "no error";
    } catch (const EError& e) {
        EXPECT_STREQ(e.what(), kDivisionByZero);
    }
    TRandom random(5);
    map.Mix(DrawMixPlan(2, 5, random));
    ExpectSamePixels(Render(map.Rows()), narrow);

    // An empty picture is laid out on the empty control's grid and shows nothing.
    const TBitmap empty;
    TTileMap none(empty, {{456, 329}, 4, 4});
    TRandom again(5);
    none.Mix(DrawMixPlan(4, 4, again));
    none.ApplyPressMode(TRecordedTile{0, 0}, M::Rotate90);
    EXPECT_TRUE(none.Rows().Empty());

    // A grid laid over another picture is refused rather than read past.
    EXPECT_THROW(TTileMap(narrow, {{30, 20}, 2, 5}), std::invalid_argument);
}

// A solution applied through a map, editing in place, gives the picture
// ApplySolution makes in memory: every tile moved, mirrored and turned,
// strips kept, in every format.
TEST(TileMap, SolutionsGiveTheInMemoryPictureForEveryFormat) {
    struct TCase {
        int32_t width, height, rows, cols;
        bool turns;
    };
    // Square tiles with strips (turns too), and tiles that are not square.
    const TCase cases[] = {{51, 38, 3, 4, true}, {40, 24, 4, 5, false}};
    for (const TPixelFormat& format : AllFormats())
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message() << format.BitsPerPixel << " bits, " << c.width << " x " << c.height);
            const TTileGrid grid{{c.width, c.height}, c.rows, c.cols};
            TSolution solution{c.rows, c.cols, {}, 0};
            TRandom random(11);
            const std::vector<TCell> plan = DrawMixPlan(c.rows, c.cols, random);
            for (int32_t i = 0; i < c.rows * c.cols; ++i)
                solution.Cells.push_back({plan[size_t(i)], i % 3 == 1, uint8_t(c.turns ? i % 4 : (i % 5 == 2) * 2)});
            const TBitmap loaded = RawPattern(c.width, c.height, format);
            TBitmap inMemory = loaded;
            ApplySolution(inMemory, grid, solution);
            TBitmap editable = loaded;
            TTileMap map = TTileMap::EditingInPlace(editable, grid);
            ApplySolution(map, grid, solution);
            ExpectSamePixels(Render(map.Rows()), inMemory);
            EXPECT_EQ(map.TilesHeldApart(), 0u);
        }
}

TEST(TileMap, AnArrangementMustNameEveryTileOnce) {
    const TBitmap loaded = RawPattern(20, 10, TPixelFormat::Direct(24));
    TTileMap map(loaded, {{20, 10}, 2, 2});
    EXPECT_THROW(map.Arrange({{0, 0}, {1, 0}, {0, 1}}), std::invalid_argument);          // too few
    EXPECT_THROW(map.Arrange({{0, 0}, {1, 0}, {0, 1}, {0, 0}}), std::invalid_argument);  // one twice
    EXPECT_THROW(map.Arrange({{0, 0}, {1, 0}, {0, 1}, {2, 1}}), std::invalid_argument);  // outside
    map.Arrange({{1, 1}, {0, 1}, {1, 0}, {0, 0}});
    TBitmap want = loaded;
    SwapTiles(want, {0, 0, 10, 5}, {10, 5, 20, 10});
    SwapTiles(want, {10, 0, 20, 5}, {0, 5, 10, 10});
    ExpectSamePixels(Render(map.Rows()), want);
}
