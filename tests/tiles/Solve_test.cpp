// Putting a mixed picture back without its key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "picture/Canvas.h"
#include "picture/Error.h"
#include "picture/JpegCodec.h"
#include "tests/support/Files.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/Solve.h"
#include "tiles/TileEdit.h"
#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Borders.h"
#include "tiles/solve/Matches.h"
#include "tiles_support.h"

using namespace tilora;
using namespace tilora::test;

namespace {

// A sky as a camera keeps it: slow shading with a faint grain above a dark
// ridge, through a JPEG of quality 75.
TBitmap JpegSky(int32_t w, int32_t h) {
    TBitmap b(w, h, TPixelFormat::Direct(24));
    TCanvas canvas = b.Canvas();
    uint32_t state = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            state = state * 1103515245u + 12345u;
            const double grain = 3 * (double((state >> 16) & 255) / 255.0 - 0.5);
            double r = 90 + 40 * v + 10 * u + grain, g = 140 + 30 * v + 5 * std::sin(3 * u) + grain;
            double bl = 220 - 20 * v + grain;
            if (v > 0.8 + 0.08 * std::sin(7 * u) + 0.04 * std::sin(23 * u))
                r = 40 + 30 * std::sin(40 * u * v), g = 60 + 20 * std::cos(30 * v), bl = 30;
            const auto clamp = [](double c) { return uint8_t(c < 0 ? 0 : c > 255 ? 255 : c); };
            canvas.SetPixels(x, y, RGBColor(clamp(r), clamp(g), clamp(bl)));
        }
    return DecodeJpeg(EncodeJpeg(b, 75), 24);
}

// A landscape drawn by bench/make_picture (364 x 252, saved by cjpeg at
// quality 90): sky and clouds, rock, grass and houses; in 13 x 9 tiles of
// 28 px it has the flat parts photographs have.
TBitmap Landscape() {
    const std::string bytes = ReadFixture("landscape-364x252.jpg");
    return DecodeJpeg(std::vector<uint8_t>(bytes.begin(), bytes.end()), 24);
}

// The share of neighbouring cells of `solved` whose tiles were neighbours on
// that side in `original`, each tile known by its pixels.
double NeighboursKept(TBitmap original, TBitmap solved, const TTileGrid& grid) {
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    const auto pixels = [&](TBitmap& b, int32_t cell) {
        std::vector<TColor> out;
        out.reserve(size_t(tw) * size_t(th));
        for (int32_t y = 0; y < th; ++y)
            for (int32_t x = 0; x < tw; ++x)
                out.push_back(b.Canvas().Pixels(cell % grid.Cols * tw + x, cell / grid.Cols * th + y));
        return out;
    };
    const int32_t cells = grid.Rows * grid.Cols;
    std::vector<std::vector<TColor>> tiles;
    tiles.reserve(size_t(cells));
    for (int32_t i = 0; i < cells; ++i) tiles.push_back(pixels(original, i));
    std::vector<int32_t> from;  // the original cell of each solved cell's tile
    from.reserve(size_t(cells));
    for (int32_t i = 0; i < cells; ++i)
        from.push_back(int32_t(std::find(tiles.begin(), tiles.end(), pixels(solved, i)) - tiles.begin()));
    int32_t kept = 0, pairs = 0;
    for (size_t i = 0; i < size_t(cells); ++i) {
        const size_t cols = size_t(grid.Cols);
        if (i % cols + 1 < cols) ++pairs, kept += from[i] % grid.Cols + 1 < grid.Cols && from[i + 1] == from[i] + 1;
        if (i + cols < size_t(cells)) ++pairs, kept += from[i + cols] == from[i] + grid.Cols;
    }
    return double(kept) / pairs;
}

// The same kind of picture in a palette whose entries are in no useful
// order: neighbouring colours have unrelated indices, so only a comparison
// by colour can see which tiles continue each other.
TBitmap ScrambledPalettePicture(int32_t w, int32_t h, int bits) {
    const int entries = 1 << bits;
    const auto ramp = [&](int v) {  // a smooth path through colour space
        const int t = v * 255 / (entries - 1);
        return RGBColor(uint8_t(t), uint8_t(255 - t / 2), uint8_t(t * t / 255));
    };
    const auto scramble = [&](int v) { return (v * 7 + 3) % entries; };
    std::vector<TColor> palette(static_cast<size_t>(entries));
    for (int v = 0; v < entries; ++v) palette[size_t(scramble(v))] = ramp(v);
    TBitmap b(w, h, TPixelFormat::Indexed(bits, palette));
    TBitmap shade = PhotoLike(w, h);
    TCanvas from = shade.Canvas(), to = b.Canvas();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const TColor c = from.Pixels(x, y);
            const int v = (RedOf(c) + 2 * GreenOf(c) + BlueOf(c)) * (entries - 1) / (4 * 255);
            to.SetPixels(x, y, ramp(v));
        }
    return b;
}

TSolveOptions Allowing(bool turns, bool flips) {
    TSolveOptions options;
    options.Turns = turns;
    options.Flips = flips;
    return options;
}

TBitmap Mixed(const TBitmap& picture, const TTileGrid& grid, uint64_t seed) {
    TBitmap displayed = picture, loaded = picture;
    TRandom random(seed);
    MixTiles(displayed, loaded, grid, random);
    return displayed;
}

TBitmap Solved(const TBitmap& picture, const TTileGrid& grid, const TSolveOptions& options = {}) {
    TBitmap result = picture;
    ApplySolution(result, grid, SolveTiles(picture, grid, options));
    return result;
}

// Every pixel's colour, so that pictures of any format compare.
std::vector<TColor> Colours(TBitmap picture) {
    std::vector<TColor> out;
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x) out.push_back(picture.Canvas().Pixels(x, y));
    return out;
}

int32_t CellsInPlace(const TSolution& s) {
    int32_t same = 0;
    for (int32_t i = 0; i < int32_t(s.Cells.size()); ++i) {
        const TPlacement& p = s.Cells[size_t(i)];
        same += p.Source == TCell{i % s.Cols, i / s.Cols} && !p.Mirror && p.Turns == 0;
    }
    return same;
}

}  // namespace

TEST(Solve, MixedPicturesOfEveryDepthComeBackWhole) {
    // 207 x 149 pixels: with 10 x 8 tiles of 20 x 18 there are strips 7 and
    // 5 pixels wide that the mix leaves where they are. Sixteen colours
    // leave broad flat areas, so that picture is cut into larger tiles.
    struct Case {
        std::string name;
        TBitmap picture;
        int32_t rows, cols;
    };
    const Case cases[] = {
        {"24-bit", PhotoLike(207, 149), 8, 10},
        {"32-bit", PhotoLike(207, 149, TPixelFormat::Direct(32)), 8, 10},
        {"16-bit 5-6-5", PhotoLike(207, 149, TPixelFormat::Direct(16, {0xF800, 0x07E0, 0x001F})), 8, 10},
        {"8-bit palette", ScrambledPalettePicture(207, 149, 8), 8, 10},
        {"4-bit palette", ScrambledPalettePicture(207, 149, 4), 4, 5},
    };
    for (const Case& c : cases) {
        const TBitmap& original = c.picture;
        const TTileGrid grid{original.Size(), c.rows, c.cols};
        const TBitmap mixed = Mixed(original, grid, 77);
        ASSERT_NE(Colours(mixed), Colours(original)) << c.name;
        EXPECT_EQ(Colours(Solved(mixed, grid)), Colours(original)) << c.name;
    }
}

TEST(Solve, PictureThatGrowsIntoMisplacedGroupsIsRebuiltFromThem) {
    // At 10-pixel tiles the growth alone leaves this picture in large right
    // groups set down in the wrong places (found by trying sizes); only
    // moving the groups as wholes puts it back.
    const TBitmap original = PhotoLike(320, 240);
    const TTileGrid grid{original.Size(), 24, 32};
    for (const uint64_t seed : {1u, 2u}) {
        const TBitmap mixed = Mixed(original, grid, seed);
        EXPECT_EQ(Colours(Solved(mixed, grid)), Colours(original)) << "seed " << seed;
    }
}

TEST(Solve, PhotographGrownInPiecesLaidTheWrongWayRoundComesBackWhole) {
    // A 504 x 392 part of a photograph in 28-pixel tiles: mixed with this
    // seed, it grows in right pieces of which two neighbouring blocks lie
    // the wrong way round (found by trying sizes and seeds); exchanging
    // the blocks puts it back.
    std::ifstream file(std::string(TILORA_TEST_DATA) + "/jpeg/pil-junk_jpeg_header.jpg", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(bytes.empty());
    TBitmap photograph = DecodeJpeg(bytes, 24);
    TBitmap original(504, 392, TPixelFormat::Direct(24));
    for (int32_t y = 0; y < original.Height(); ++y)
        for (int32_t x = 0; x < original.Width(); ++x)
            original.Canvas().SetPixels(x, y, photograph.Canvas().Pixels(x, y));
    const TTileGrid grid{original.Size(), 14, 18};
    EXPECT_EQ(Colours(Solved(Mixed(original, grid, 1), grid)), Colours(original));
}

TEST(Solve, PictureThatOnlySomeDrawsOfShakingMendComesBackWhole) {
    // In 9-pixel tiles and mixed with this seed, this picture comes back
    // whole when the last shaking draws its parts one way and not another
    // (found by trying sizes and seeds): a picture that shaking changed is
    // settled from several draws, and the cheapest result stays.
    const TBitmap original = PhotoLike(288, 216);
    const TTileGrid grid{original.Size(), 24, 32};
    EXPECT_EQ(Colours(Solved(Mixed(original, grid, 4), grid)), Colours(original));
}

TEST(Solve, MixSavedAsJpegComesBack) {
    // A JPEG keeps colour at half resolution, and decoding blends each
    // tile's outermost row with the tile the mix put beside it. The
    // solution found from the JPEG, applied to the mix itself, gives the
    // picture back (for these sizes; found by trying, as not every mix
    // survives a JPEG).
    struct Case {
        int32_t w, h, rows, cols;
    };
    for (const Case c : {Case{280, 210, 10, 14}, Case{252, 196, 7, 9}}) {
        const TBitmap original = PhotoLike(c.w, c.h);
        const TTileGrid grid{original.Size(), c.rows, c.cols};
        TBitmap mixed = Mixed(original, grid, 5);
        const TBitmap saved = DecodeJpeg(EncodeJpeg(mixed, 90), 24);
        ApplySolution(mixed, grid, SolveTiles(saved, grid));
        EXPECT_EQ(Colours(mixed), Colours(original)) << c.w << " x " << c.h;
    }
}

TEST(Solve, PhotographThatWasAJpegComesBackByItsBlocks) {
    // In 20-pixel tiles the sky's true seams that lie on the JPEG's block
    // lines carry the blocks' steps, and with these seeds the sky grows in
    // the wrong order (found by trying sizes and seeds); the rhythm of the
    // block lines inside the tiles puts it back.
    const TBitmap original = JpegSky(360, 260);
    const TTileGrid grid{original.Size(), 13, 18};
    for (const uint64_t seed : {3u, 4u})
        EXPECT_EQ(Colours(Solved(Mixed(original, grid, seed), grid)), Colours(original)) << "seed " << seed;
}

TEST(Solve, TurnedTilesOfAPhotographThatWasAJpegComeBackByItsBlocks) {
    // Where tiles turn too, the sky's block lines say which tiles met: with
    // this seed and these turns (found by trying seeds) a tenth of the
    // neighbours came back wrong without them.
    const TBitmap original = JpegSky(20 * 14 + 6, 20 * 10 + 6);
    const TTileGrid grid{original.Size(), 10, 14};
    const uint64_t seed = 6;
    TBitmap puzzle = Mixed(original, grid, seed);
    TRandom random(seed + 100);
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c)
            for (int k = random.Random(4); k > 0; --k) RotateTile90(puzzle, grid.CellRect(c, r));
    EXPECT_EQ(Colours(Solved(puzzle, grid, Allowing(true, false))), Colours(original));
}

TEST(Solve, GreyPhotographComesBackByBrightnessAlone) {
    // With brightness alone, many mutual best partners in the sky and the
    // grass are wrong, and a growth that trusts them breaks the picture up;
    // only those the second score confirms are trusted (72 % of the
    // neighbours right without that, 86 % with it, 92 % once the seams are
    // also judged by the picture's own interpolation across them).
    const TBitmap original = Grey(Landscape());
    const TTileGrid grid{original.Size(), 9, 13};
    EXPECT_GE(NeighboursKept(original, Solved(Mixed(original, grid, 1), grid), grid), 0.8);
}

TEST(Solve, AnUnsureAnswerIsSolvedAgainAndACheaperOneReplacesIt) {
    // The landscape in colour comes back sure of itself; in grey in 18 x 26
    // tiles it does not, and solved again from other first tiles an answer
    // some 7 % cheaper is found. The answer kept is never dearer by the
    // solver's own cost than the first, and a sure one stays as it was.
    TSolveOptions once;
    once.Budget.Restarts = 0;
    int unsure = 0, cheaper = 0, sure = 0;
    for (const bool grey : {false, true})
        for (uint64_t seed = 1; seed <= 2; ++seed) {
            const TBitmap original = grey ? Grey(Landscape()) : Landscape();
            const TTileGrid grid{original.Size(), grey ? 18 : 9, grey ? 26 : 13};
            const TBitmap mixed = Mixed(original, grid, seed);
            const solve::TBorders borders(mixed, grid, true);
            const solve::TBestMatches best = solve::FindBestMatches(borders, solve::Pairings({0}), 2, {}, 1.0);
            const solve::TPuzzle puzzle(borders, best, grid, {0}, once.Budget);
            const auto cost = [&](const TSolution& s) {
                solve::TArrangement a{grid.Rows, grid.Cols, {}};
                for (const TPlacement& p : s.Cells) a.Cells.push_back({p.Source.Row * grid.Cols + p.Source.Col, 0});
                return puzzle.TotalCost(a, true);
            };
            const TSolution first = SolveTiles(mixed, grid, once), again = SolveTiles(mixed, grid);
            const std::string what = std::string(grey ? "grey" : "colour") + ", seed " + std::to_string(seed);
            EXPECT_LE(cost(again), cost(first) + 1e-6) << what;
            if (first.Confidence < once.Budget.RestartBelow) {
                ++unsure;
                cheaper += cost(again) < cost(first) - 1e-6;
            } else {
                ++sure;
                for (size_t i = 0; i < first.Cells.size(); ++i)
                    EXPECT_EQ(again.Cells[i].Source, first.Cells[i].Source) << what << ", cell " << i;
            }
        }
    EXPECT_EQ(sure, 2);
    EXPECT_EQ(unsure, 2);
    EXPECT_EQ(cheaper, 2);
}

TEST(Solve, LandscapeMixSavedAsJpegComesBackMostly) {
    // Through JPEG quality 90 colour says little at the borders, and the
    // landscape's flat parts leave brightness unsure: the same confirmation
    // of best buddies keeps 87 % of the neighbours over these mixes (76 %
    // without it). The solution found from the JPEG is applied to the mix.
    const TBitmap original = Landscape();
    const TTileGrid grid{original.Size(), 9, 13};
    double kept = 0;
    const int seeds = 6;
    for (int seed = 1; seed <= seeds; ++seed) {
        TBitmap mixed = Mixed(original, grid, uint64_t(seed));
        const TBitmap saved = DecodeJpeg(EncodeJpeg(mixed, 90), 24);
        ApplySolution(mixed, grid, SolveTiles(saved, grid));
        kept += NeighboursKept(original, mixed, grid) / seeds;
    }
    EXPECT_GE(kept, 0.84);
}

TEST(Solve, SolutionSaysWhereEachTileGoesAndApplyingItMovesOnlyTiles) {
    const TBitmap original = PhotoLike(160, 120);
    const TTileGrid grid{original.Size(), 6, 8};  // no strips
    TBitmap mixed = Mixed(original, grid, 5);
    const TSolution solution = SolveTiles(mixed, grid);
    ASSERT_EQ(solution.Cells.size(), 48u);
    // The mix plan of the same seed says where each original tile went.
    TRandom random(5);
    const std::vector<TCell> plan = DrawMixPlan(grid.Rows, grid.Cols, random);
    for (int32_t c = 0; c < grid.Cols; ++c)
        for (int32_t r = 0; r < grid.Rows; ++r)
            EXPECT_EQ(solution.Cells[size_t(r * grid.Cols + c)].Source, plan[size_t(c * grid.Rows + r)]);
    EXPECT_GT(solution.Confidence, 0.3);
    for (const TPlacement& p : solution.Cells) EXPECT_TRUE(p.Confidence >= 0 && p.Confidence <= 1);
}

TEST(Solve, TurnedAndMirroredTilesComeBackWithTurnsAndFlips) {
    // Square tiles of 16 pixels; the strips tell which way up the picture
    // goes once every tile may lie any way round.
    const TBitmap original = PhotoLike(16 * 9 + 5, 16 * 7 + 3);
    const TTileGrid grid{original.Size(), 7, 9};
    TBitmap puzzle = Mixed(original, grid, 11);
    TRandom random(3);
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c) {
            const TRect cell = grid.CellRect(c, r);
            switch (random.Random(6)) {
            case 1: RotateTile90(puzzle, cell); break;
            case 2: RotateTileMinus90(puzzle, cell); break;
            case 3: FlipTileHorz(puzzle, cell); break;
            case 4: FlipTileVert(puzzle, cell); break;
            case 5: FlipTileHorz(puzzle, cell), RotateTile90(puzzle, cell); break;
            default: break;
            }
        }
    EXPECT_EQ(Colours(Solved(puzzle, grid, Allowing(true, true))), Colours(original));
}

TEST(Solve, MirroredTilesThatAreNotSquareComeBackWithFlips) {
    const TBitmap original = PhotoLike(24 * 8 + 3, 14 * 9 + 2);
    const TTileGrid grid{original.Size(), 9, 8};
    TBitmap puzzle = Mixed(original, grid, 21);
    TRandom random(8);
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c) {
            const int how = random.Random(4);
            if (how & 1) FlipTileHorz(puzzle, grid.CellRect(c, r));
            if (how & 2) FlipTileVert(puzzle, grid.CellRect(c, r));
        }
    EXPECT_EQ(Colours(Solved(puzzle, grid, Allowing(false, true))), Colours(original));
}

TEST(Solve, PicturesThatWereNeverMixedStayAsTheyAre) {
    const TBitmap original = PhotoLike(150, 100);
    for (const TTileGrid grid : {TTileGrid{original.Size(), 5, 6}, TTileGrid{original.Size(), 4, 6}}) {
        EXPECT_EQ(CellsInPlace(SolveTiles(original, grid)), grid.Rows * grid.Cols);
        // Where tiles may turn, the picture as it stands is still the answer.
        if (grid.TileWidth() == grid.TileHeight()) {
            EXPECT_EQ(CellsInPlace(SolveTiles(original, grid, Allowing(true, false))), grid.Rows * grid.Cols);
        }
    }
}

TEST(Solve, PicturesOfFewDistinctTilesComeBackWhole) {
    // Tiles of identical pixels are interchangeable: a flat picture has
    // nothing to search, and in one that changes only from left to right
    // the tiles of a column are alike, so only the order of the columns
    // counts. Each comes back as an arrangement of every tile once that
    // looks like the picture, plain and with turns and mirrors; one with
    // nothing to search comes back as it stands, every cell sure.
    struct Case {
        const char* name;
        int32_t w, h, rows, cols;
        bool bands;
    };
    for (const Case c : {Case{"flat", 90, 60, 4, 6, false}, Case{"flat, 1-pixel tiles", 100, 100, 99, 99, false},
                         Case{"bands", 121, 81, 8, 12, true}}) {
        TBitmap picture(c.w, c.h);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                const double u = c.bands ? double(x) / c.w : 0.0;
                picture.Canvas().SetPixels(
                    x, y,
                    RGBColor(uint8_t(40 + 180 * u), uint8_t(90 + 60 * std::sin(7 * u)), uint8_t(140 - 100 * u * u)));
            }
        const TTileGrid grid{picture.Size(), c.rows, c.cols};
        const TBitmap mixed = Mixed(picture, grid, 3);
        for (const TSolveOptions& options : {TSolveOptions{}, Allowing(true, true)}) {
            const TSolution s = SolveTiles(mixed, grid, options);
            std::vector<int> uses(s.Cells.size(), 0);
            for (const TPlacement& p : s.Cells) ++uses[size_t(p.Source.Row) * size_t(c.cols) + size_t(p.Source.Col)];
            EXPECT_EQ(std::count(uses.begin(), uses.end(), 1), c.rows * c.cols) << c.name;
            TBitmap solved = mixed;
            ApplySolution(solved, grid, s);
            EXPECT_EQ(Colours(solved), Colours(picture)) << c.name << (options.Turns ? " with turns" : "");
            if (!c.bands) {
                EXPECT_EQ(CellsInPlace(s), c.rows * c.cols) << c.name;
                EXPECT_EQ(std::count_if(s.Cells.begin(), s.Cells.end(),
                                        [](const TPlacement& p) { return p.Confidence == 1; }),
                          c.rows * c.cols)
                    << c.name;
            }
        }
    }
}

TEST(Solve, SmallGridsComeBackAsArrangementsOfEveryTileOnce) {
    // A grid two cells high or wide is where a shake can take out the whole
    // frame, leaving nothing to grow from. Each grid is solved plain, with
    // mirrors and with turns too; the strips say which way up it goes.
    struct Case {
        int32_t rows, cols;
    };
    constexpr int32_t kTile = 10;
    for (const Case c : {Case{2, 2}, Case{2, 3}, Case{3, 2}, Case{2, 99}, Case{99, 2}}) {
        // Tall grids take the wide picture on its side.
        const int32_t w = c.cols * kTile + 1, h = c.rows * kTile + 1;
        TBitmap wide = PhotoLike(std::max(w, h), std::min(w, h));
        TBitmap original(w, h, TPixelFormat::Direct(24));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) original.Canvas().SetPixels(x, y, w >= h ? At(wide, x, y) : At(wide, y, x));
        const TTileGrid grid{original.Size(), c.rows, c.cols};
        for (const TSolveOptions& options : {TSolveOptions{}, Allowing(false, true), Allowing(true, true)}) {
            const std::string name = std::to_string(c.rows) + " x " + std::to_string(c.cols) +
                                     (options.Turns ? " turns" : "") + (options.Flips ? " flips" : "");
            TBitmap puzzle = Mixed(original, grid, 5);
            TRandom random(9);
            for (int32_t r = 0; r < grid.Rows; ++r)
                for (int32_t col = 0; col < grid.Cols; ++col) {
                    const TRect cell = grid.CellRect(col, r);
                    const int how = random.Random(4);
                    if (options.Flips && (how & 1)) FlipTileHorz(puzzle, cell);
                    if (options.Turns && (how & 2)) RotateTile90(puzzle, cell);
                }
            const TSolution s = SolveTiles(puzzle, grid, options);
            ASSERT_EQ(s.Cells.size(), size_t(c.rows) * size_t(c.cols)) << name;
            std::vector<int> uses(s.Cells.size(), 0);
            for (const TPlacement& p : s.Cells) {
                ASSERT_TRUE(p.Source.Col >= 0 && p.Source.Col < c.cols && p.Source.Row >= 0 && p.Source.Row < c.rows)
                    << name;
                ++uses[size_t(p.Source.Row) * size_t(c.cols) + size_t(p.Source.Col)];
            }
            EXPECT_EQ(std::count(uses.begin(), uses.end(), 1), c.rows * c.cols) << name;
            ApplySolution(puzzle, grid, s);
            EXPECT_EQ(Colours(puzzle), Colours(original)) << name;
        }
    }
}

TEST(Solve, TurnsOnTilesThatAreNotSquareAreRefused) {
    const TBitmap picture = PhotoLike(120, 80);
    const TTileGrid grid{picture.Size(), 4, 4};  // 30 x 20 tiles
    try {
        SolveTiles(picture, grid, Allowing(true, false));
        FAIL() << "no error";
    } catch (const EError& e) {
        EXPECT_STREQ(e.what(), "Tiles must be square to be turned");
        EXPECT_NE(e.Reason().find("30 x 20"), std::string::npos) << e.Reason();
    }
    EXPECT_NO_THROW(SolveTiles(picture, grid, Allowing(false, true)));
}

TEST(Solve, TilesWithoutPixelsLeaveThePictureAsItIs) {
    const TBitmap picture = PhotoLike(50, 40);
    const TTileGrid grid{picture.Size(), 2, 99};  // tile width 0
    const TSolution s = SolveTiles(picture, grid);
    EXPECT_EQ(CellsInPlace(s), 2 * 99);
    EXPECT_EQ(Colours(Solved(picture, grid)), Colours(picture));
}

TEST(Solve, ApplyRefusesSolutionsThatAreNotAnArrangementOfTheGrid) {
    TBitmap picture = PhotoLike(60, 40);
    const TTileGrid grid{picture.Size(), 2, 3};  // 20 x 20 tiles
    const TSolution good = SolveTiles(picture, grid);
    std::vector<TSolution> bad(4, good);
    bad[0].Cells[1].Source = bad[0].Cells[0].Source;  // a tile twice
    bad[1].Cells[2].Source = {3, 0};                  // outside the grid
    bad[2].Cells.pop_back();                          // a cell short
    bad[3].Cols = 2;                                  // another grid
    const std::vector<TColor> before = Colours(picture);
    for (const TSolution& s : bad) {
        EXPECT_THROW(ApplySolution(picture, grid, s), EError);
        EXPECT_EQ(Colours(picture), before);
    }
    // Quarter turns only fit square tiles.
    TBitmap wide = PhotoLike(90, 40);
    const TTileGrid wideGrid{wide.Size(), 2, 3};
    TSolution turned = SolveTiles(wide, wideGrid);
    turned.Cells[0].Turns = 1;
    EXPECT_THROW(ApplySolution(wide, wideGrid, turned), EError);
}

TEST(Solve, ProgressRisesToTheEndThroughEveryStageOnTheCallingThread) {
    // Shaking changes this picture in 10-pixel tiles, so it is settled
    // from several draws on other threads too (found by trying sizes).
    const TTileGrid grid{{160, 120}, 12, 16};
    const TBitmap picture = Mixed(PhotoLike(160, 120), grid, 1);
    // On one thread the calls are the same every run; on four, how often
    // the calling thread shows the others' draws depends on the scheduler,
    // so only what holds whatever it does is checked there.
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::vector<double> seen;
        const std::thread::id caller = std::this_thread::get_id();
        bool elsewhere = false;
        TSolveOptions options;
        options.Threads = threads;
        options.Progress = [&](double f) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            seen.push_back(f);
        };
        SolveTiles(picture, grid, options);
        EXPECT_FALSE(elsewhere);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GE(seen.front(), 0.0);
        EXPECT_EQ(seen.back(), 1.0);
        // The draws were shown too: the last span reached.
        EXPECT_GT(*std::find_if(seen.rbegin(), seen.rend(), [](double f) { return f < 1.0; }), 0.8);
        if (threads > 1) continue;
        // Every stage moves it: the pair scores, growth, the groups and each
        // round of shaking and mending, not a few jumps at their ends.
        EXPECT_GT(std::set<double>(seen.begin(), seen.end()).size(), 500u);
        // And it does not stand at one figure for most of the calls: no
        // tenth of the bar holds more than half of them.
        std::vector<size_t> tenths(10, 0);
        for (const double f : seen) ++tenths[std::min<size_t>(9, size_t(f * 10))];
        EXPECT_LT(*std::max_element(tenths.begin(), tenths.end()), seen.size() / 2);
    }
}
