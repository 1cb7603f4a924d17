// Finding the grid of a mixed picture from its seams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/Canvas.h"
#include "picture/Error.h"
#include "picture/JpegCodec.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/TileEdit.h"
#include "tiles/solve/FindGrid.h"

using namespace tilora;

namespace {

// A well-mixed 32-bit value for each lattice point and seed.
uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint64_t z = (uint64_t(uint32_t(x)) << 32 | uint32_t(y)) + uint64_t(seed) * 0x9e3779b97f4a7c15u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return uint32_t((z ^ (z >> 31)) >> 16);
}

// Smooth noise in 0..1 with one lattice cell per `scale` pixels.
double Noise(double x, double y, double scale, uint32_t seed) {
    const double fx = x / scale, fy = y / scale;
    const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
    double tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const auto at = [&](int32_t u, int32_t v) { return double(Hash(u, v, seed) >> 8) / 16777216.0; };
    const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

// What a photograph has at tile scale: a sky shading slowly, ground with
// texture at several scales, a skyline of hard-edged blocks, and grain.
TBitmap Photograph(int32_t w, int32_t h, uint32_t seed) {
    TBitmap b(w, h, TPixelFormat::Direct(24));
    const auto clamp = [](double c) { return uint8_t(c < 0 ? 0 : c > 255 ? 255 : c); };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double v = double(y) / h;
            const double grain = 4 * (double(Hash(x, y, seed + 7) & 255) / 255 - 0.5);
            double r, g, bl;
            const double ridge = 0.45 + 0.1 * Noise(x, 0, w / 6.0, seed);
            if (v < ridge) {  // sky with clouds
                const double cloud = Noise(x, y, w / 5.0, seed + 1) * 0.7 + Noise(x, y, w / 20.0, seed + 2) * 0.3;
                r = 110 + 60 * v + 80 * cloud, g = 150 + 40 * v + 70 * cloud, bl = 230 - 30 * v + 20 * cloud;
                // Buildings: hard edges at no particular spacing.
                const int32_t block = int32_t(Noise(x, 0, w / 9.0, seed + 3) * 9);
                if (v > ridge - 0.08 - 0.05 * block && (x / 17 + block) % 4 != 0)
                    r = 60 + 12 * block, g = 55 + 9 * block, bl = 50 + 5 * block;
            } else {  // ground: rock and grass at several scales
                const double t = Noise(x, y, w / 8.0, seed + 4) * 0.5 + Noise(x, y, w / 30.0, seed + 5) * 0.3 +
                                 Noise(x, y, 3.0, seed + 6) * 0.2;
                r = 60 + 120 * t, g = 90 + 100 * t * (1 - v), bl = 40 + 60 * t;
            }
            uint8_t* pixel = b.ScanLine(y) + size_t(x) * 3;  // blue, green, red
            pixel[0] = clamp(bl + grain);
            pixel[1] = clamp(g + grain);
            pixel[2] = clamp(r + grain);
        }
    return b;
}

// Mixed in tiles of `tile` x `tile` pixels, as many as fit: the strips
// beyond may be wider than the counts, as where a mix was cut elsewhere.
TBitmap MixedInTiles(const TBitmap& picture, int32_t tile, uint64_t seed) {
    TBitmap mixed = picture, loaded = picture;
    TRandom random(seed);
    const int32_t rows = picture.Height() / tile, cols = picture.Width() / tile;
    MixTiles(mixed, loaded, TTileGrid{{cols * tile, rows * tile}, rows, cols}, random);
    return mixed;
}

TBitmap Mixed(const TBitmap& picture, int32_t rows, int32_t cols, uint64_t seed) {
    TBitmap mixed = picture, loaded = picture;
    TRandom random(seed);
    MixTiles(mixed, loaded, TTileGrid{picture.Size(), rows, cols}, random);
    return mixed;
}

TBitmap ThroughJpeg(const TBitmap& picture, int quality) { return DecodeJpeg(EncodeJpeg(picture, quality), 24); }

TFindGridOptions Given(std::optional<int32_t> rows, std::optional<int32_t> cols = std::nullopt) {
    TFindGridOptions options;
    options.Rows = rows;
    options.Cols = cols;
    return options;
}

std::string Described(const std::optional<TGridGuess>& guess) {
    if (!guess) return "no grid";
    return std::to_string(guess->Rows) + " x " + std::to_string(guess->Cols);
}

struct TGridCase {
    int32_t Width, Height, Rows, Cols;
    int JpegQuality;  // 0: kept as it was mixed
    const char* What;
};

TEST(FindGrid, FindsTheGridOfMixedPhotographsOfSeveralSizes) {
    const TGridCase cases[] = {
        {300, 200, 6, 9, 0, "tiles 33 x 33, strips 3 and 2"},
        {227, 149, 5, 8, 0, "tiles 28 x 29, strips 3 and 4"},
        {512, 384, 20, 27, 0, "27 and 20 have divisors that show seams too"},
        {640, 480, 12, 16, 90, "saved as JPEG, tiles 40 x 40 on the blocks"},
        {500, 330, 11, 14, 75, "saved as JPEG, tiles 35 x 30 across the blocks"},
        {400, 400, 50, 50, 75, "tiles of 8 x 8, as many as the JPEG's blocks"},
        {792, 600, 60, 99, 0, "99 columns of 8 pixels"},
        {512, 384, 23, 31, 0, "strips as wide as a tile: one count more fits the same borders"},
        {401, 299, 31, 77, 0, "strips of 16 and 12"},
        {256, 256, 2, 3, 0, "few borders"},
    };
    uint32_t seed = 11;
    for (const TGridCase& c : cases) {
        const TBitmap photo = Photograph(c.Width, c.Height, ++seed);
        TBitmap mixed = Mixed(photo, c.Rows, c.Cols, seed);
        if (c.JpegQuality) mixed = ThroughJpeg(mixed, c.JpegQuality);
        const std::optional<TGridGuess> guess = FindGrid(mixed);
        const std::string where = std::to_string(c.Width) + " x " + std::to_string(c.Height) + ", " + c.What;
        ASSERT_TRUE(guess) << where;
        EXPECT_EQ(guess->Rows, c.Rows) << where;
        EXPECT_EQ(guess->Cols, c.Cols) << where;
        EXPECT_EQ(guess->TileWidth, c.Width / c.Cols) << where;
        EXPECT_EQ(guess->TileHeight, c.Height / c.Rows) << where;
        EXPECT_GE(guess->Strength, 0.25) << where;
        EXPECT_EQ(guess->Strength, std::min(guess->RowStrength, guess->ColStrength)) << where;

        // Either count given, the other is found; a count given is kept.
        EXPECT_EQ(Described(FindGrid(mixed, Given(c.Rows))), Described(guess)) << where;
        EXPECT_EQ(Described(FindGrid(mixed, Given(std::nullopt, c.Cols))), Described(guess)) << where;
        EXPECT_EQ(Described(FindGrid(mixed, Given(c.Rows + 1, c.Cols))),
                  std::to_string(c.Rows + 1) + " x " + std::to_string(c.Cols))
            << where;
    }
}

TEST(FindGrid, FindsTilesThatLeaveAStripWiderThanTheCount) {
    struct TCase {
        int32_t Width, Height, Tile;
        int JpegQuality;
        const char* What;
    };
    const TCase cases[] = {
        {451, 300, 28, 0, "strips of 3 and 20, 10 rows"},
        {640, 427, 28, 90, "strips of 24 and 7, 22 columns"},
        {384, 303, 36, 75, "strips of 24 and 15"},
        {227, 149, 28, 90, "5 rows and a strip of 9"},
        {720, 500, 40, 90, "tiles on the JPEG's blocks, a strip of 20 below 12 rows"},
    };
    uint32_t seed = 51;
    for (const TCase& c : cases) {
        ++seed;
        TBitmap mixed = MixedInTiles(Photograph(c.Width, c.Height, seed), c.Tile, seed);
        if (c.JpegQuality) mixed = ThroughJpeg(mixed, c.JpegQuality);
        const std::string where = std::to_string(c.Width) + " x " + std::to_string(c.Height) + " in tiles of " +
                                  std::to_string(c.Tile) + ", " + c.What;
        const std::optional<TGridGuess> guess = FindGrid(mixed);
        ASSERT_TRUE(guess) << where;
        EXPECT_EQ(guess->Rows, c.Height / c.Tile) << where;
        EXPECT_EQ(guess->Cols, c.Width / c.Tile) << where;
        EXPECT_EQ(guess->TileWidth, c.Tile) << where;
        EXPECT_EQ(guess->TileHeight, c.Tile) << where;
        const TTileGrid grid = guess->Grid(mixed.Size());
        EXPECT_EQ(grid.TileWidth(), c.Tile) << where;
        EXPECT_EQ(grid.TileHeight(), c.Tile) << where;
    }
}

TEST(FindGrid, TurnedAndMirroredTilesLeaveTheSameSeams) {
    const TBitmap photo = Photograph(480, 360, 5);
    TBitmap mixed = Mixed(photo, 15, 20, 5);
    const TTileGrid grid{mixed.Size(), 15, 20};
    for (int32_t i = 0; i < 15 * 20; i += 3) {
        const TRect cell = grid.CellRect(i % 20, i / 20);
        if (i % 2) RotateTile90(mixed, cell);
        else FlipTileHorz(mixed, cell);
    }
    EXPECT_EQ(Described(FindGrid(mixed)), "15 x 20");
}

TEST(FindGrid, APaletteOrMaskedPictureIsReadByColour) {
    const TBitmap photo = Photograph(360, 240, 9);
    const TBitmap mixed = Mixed(photo, 8, 12, 9);
    // The same pixels held as 32-bit words with explicit masks, and as a
    // 4-bit palette of greys whose indices are in no useful order.
    TBitmap masked(360, 240, TPixelFormat::Direct(32, {0x3FF00000u, 0x000FFC00u, 0x000003FFu}));
    std::vector<TColor> greys(16);
    for (int i = 0; i < 16; ++i)
        greys[size_t((i * 7) % 16)] = RGBColor(uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17));
    TBitmap palette(360, 240, TPixelFormat::Indexed(4, greys));
    TBitmap source = mixed;
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 360; ++x) {
            const TColor c = source.Canvas().Pixels(x, y);
            masked.Canvas().SetPixels(x, y, c);
            palette.Canvas().SetPixels(x, y, c);
        }
    EXPECT_EQ(Described(FindGrid(masked)), "8 x 12");
    EXPECT_EQ(Described(FindGrid(palette)), "8 x 12");
}

// A chart of coloured squares of 32 x 32 pixels in rows of three, on a
// picture 127 pixels wide: it fits three tiles of 32 and a strip wider than
// a tile, as no mix made here would leave.
TBitmap Chart() {
    TBitmap b(127, 64, TPixelFormat::Direct(24));
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 127; ++x) {
            const uint32_t square = Hash(x / 32, y / 32, 3);
            b.Canvas().SetPixels(x, y, RGBColor(uint8_t(square), uint8_t(square >> 8), uint8_t(square >> 16)));
        }
    return b;
}

TEST(FindGrid, APictureNeverMixedShowsNoGrid) {
    struct TCase {
        TBitmap Picture;
        const char* What;
    };
    const TBitmap photo = Photograph(640, 480, 21);
    // Twice as large by repeating every pixel: a step at every other pixel.
    TBitmap doubled(640, 480, TPixelFormat::Direct(24));
    {
        TBitmap half = Photograph(320, 240, 22);
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x) doubled.Canvas().SetPixels(x, y, half.Canvas().Pixels(x / 2, y / 2));
    }
    TCase cases[] = {
        {photo, "as made"},
        {ThroughJpeg(photo, 90), "through JPEG quality 90: block edges at every 8 pixels"},
        {ThroughJpeg(photo, 50), "through JPEG quality 50"},
        {Photograph(800, 600, 23), "800 x 600, whose 8-pixel blocks fit 99 columns"},
        {ThroughJpeg(Photograph(800, 600, 23), 75), "800 x 600 through JPEG quality 75"},
        {doubled, "enlarged by repeating pixels"},
        {ThroughJpeg(photo, 10), "through JPEG quality 10: the blocks plain to see"},
        {Chart(), "a chart of squares of 32 pixels, a strip of 31 beyond"},
        {TBitmap(300, 200), "all white"},
        {TBitmap(3, 3), "too small for tiles of 3 pixels"},
        {TBitmap(), "empty"},
    };
    for (TCase& c : cases) {
        EXPECT_EQ(Described(FindGrid(c.Picture)), "no grid") << c.What;
        // Nor is the other count found when one is given.
        EXPECT_EQ(Described(FindGrid(c.Picture, Given(4))), "no grid") << c.What;
    }
}

TEST(FindGrid, TheTrueGridShowsMoreStronglyThanAWrongOne) {
    const TBitmap mixed = Mixed(Photograph(540, 360, 31), 12, 18, 31);
    const std::optional<TGridGuess> right = FindGrid(mixed, Given(12, 18));
    ASSERT_TRUE(right);
    struct TWrong {
        int32_t Rows, Cols;
    };
    // A count off by one, a multiple (half its borders inside tiles) and a
    // count unrelated to the truth.
    for (const TWrong wrong : {TWrong{12, 19}, TWrong{11, 18}, TWrong{24, 18}, TWrong{12, 36}, TWrong{7, 13}}) {
        const std::optional<TGridGuess> guess = FindGrid(mixed, Given(wrong.Rows, wrong.Cols));
        ASSERT_TRUE(guess);
        EXPECT_LT(guess->Strength, right->Strength / 2) << wrong.Rows << " x " << wrong.Cols;
    }
}

TEST(FindGrid, AGivenCountOutsideItsRangeIsRefused) {
    const TBitmap photo = Photograph(100, 100, 1);
    for (const TFindGridOptions& options : {Given(1), Given(std::nullopt, 100), Given(-5, 4)}) {
        try {
            FindGrid(photo, options);
            ADD_FAILURE() << "no error";
        } catch (const EError& e) {
            EXPECT_STREQ(e.what(), "Invalid tile count");
            EXPECT_NE(e.Reason().find("each count runs from 2 to 99"), std::string::npos) << e.Reason();
        }
    }
}

TEST(FindGrid, TheAnswerIsTheSameOnOneThreadAsOnMany) {
    // Large enough to be split into bands, and an odd number of rows.
    const TBitmap mixed = Mixed(Photograph(1200, 901, 41), 30, 45, 41);
    TFindGridOptions oneThread, manyThreads;
    oneThread.Threads = 1;
    manyThreads.Threads = 5;
    const std::optional<TGridGuess> one = FindGrid(mixed, oneThread);
    const std::optional<TGridGuess> many = FindGrid(mixed, manyThreads);
    ASSERT_TRUE(one && many);
    EXPECT_EQ(Described(one), "30 x 45");
    EXPECT_EQ(one->RowStrength, many->RowStrength);
    EXPECT_EQ(one->ColStrength, many->ColStrength);
}

}  // namespace
