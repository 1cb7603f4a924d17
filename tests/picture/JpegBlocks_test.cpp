// A JPEG's blocks moved, mirrored and turned whole: the coefficients that
// come out, checked through libjpeg itself, and the pixels they decode to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/Canvas.h"
#include "picture/Cores.h"
#include "picture/Error.h"
#include "picture/JpegBlocks.h"
#include "tests/support/Files.h"
#include "tests/support/Libjpeg.h"

namespace tilora {
namespace {

using test::ReadWithLibjpeg;
using test::TLibjpegFile;
using test::TLibjpegOptions;

// Colour and detail at every scale, so that a wrong block, sign or chroma
// sample shows.
TBitmap Scene(int32_t w, int32_t h) {
    TBitmap picture(w, h, TPixelFormat::Direct(24));
    TCanvas canvas(picture);
    std::mt19937 noise(7);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double r = 128 + 90 * std::sin(x * 0.07) * std::cos(y * 0.05);
            const double g = 128 + 80 * std::sin((x + 2 * y) * 0.11);
            const double b = (x * 7 + y * 3) % 256;
            const int grain = int(noise() % 24) - 12;
            const auto c = [&](double v) { return uint8_t(std::clamp(int(v) + grain, 0, 255)); };
            canvas.SetPixels(x, y, RGBColor(c(r), c(g), c(b)));
        }
    return picture;
}

std::vector<uint8_t> Written(const TJpegBlocks& blocks, const std::vector<TBlockMove>& moves,
                             const TJpegWriteOptions& options = {}) {
    TMemorySink sink;
    blocks.Write(moves, sink, options);
    return std::move(sink.Bytes);
}

TJpegBlocks ReadBlocksOf(const std::vector<uint8_t>& bytes) {
    TJpegBlocks blocks = TJpegBlocks::Open(bytes);
    blocks.ReadBlocks();
    return blocks;
}

// A grid of Cols x Rows tiles of Tile pixels over a picture a little
// larger, so that strips with cut MCUs lie past it.
struct TGrid {
    int32_t Cols, Rows;
    TSize Tile;
    TRect Cell(int32_t i) const {
        const int32_t x = i % Cols * Tile.Width, y = i / Cols * Tile.Height;
        return {x, y, x + Tile.Width, y + Tile.Height};
    }
};

// Cell i shows tile from[i].
std::vector<TBlockMove> Arranged(const TGrid& grid, const std::vector<int32_t>& from) {
    std::vector<TBlockMove> moves;
    for (size_t i = 0; i < from.size(); ++i) {
        const TRect source = grid.Cell(from[i]);
        moves.push_back({grid.Cell(int32_t(i)), source.Left, source.Top, {}});
    }
    return moves;
}

std::vector<int32_t> Inverse(const std::vector<int32_t>& from) {
    std::vector<int32_t> back(from.size());
    for (size_t i = 0; i < from.size(); ++i) back[size_t(from[i])] = int32_t(i);
    return back;
}

// Blocks of component c that cover pixel rectangle r.
struct TBlockRect {
    int X0, Y0, X1, Y1;
};
TBlockRect BlocksOf(const TLibjpegFile& f, int c, const TRect& r) {
    const test::TLibjpegComponent& k = f.Components[size_t(c)];
    int mh = 1, mv = 1;
    for (const auto& comp : f.Components) mh = std::max(mh, comp.H), mv = std::max(mv, comp.V);
    const int bw = 8 * mh / k.H, bh = 8 * mv / k.V;
    return {r.Left / bw, r.Top / bh, int(r.Right) / bw, int(r.Bottom) / bh};
}

// The values of every block of `a` and `b` (coefficient times step) are the same.
void ExpectSameValues(const TLibjpegFile& a, const TLibjpegFile& b, const std::string& what) {
    ASSERT_EQ(a.Components.size(), b.Components.size()) << what;
    for (size_t c = 0; c < a.Components.size(); ++c) {
        const auto &x = a.Components[c], &y = b.Components[c];
        ASSERT_EQ(x.WidthInBlocks, y.WidthInBlocks) << what;
        ASSERT_EQ(x.HeightInBlocks, y.HeightInBlocks) << what;
        int wrong = 0;
        for (int by = 0; by < x.HeightInBlocks; ++by)
            for (int bx = 0; bx < x.WidthInBlocks; ++bx)
                for (int i = 0; i < 64; ++i)
                    if (x.Value(bx, by, i) != y.Value(bx, by, i) && ++wrong <= 3)
                        ADD_FAILURE() << what << ": component " << c << " block " << bx << "," << by << " [" << i
                                      << "] " << x.Value(bx, by, i) << " != " << y.Value(bx, by, i);
        EXPECT_EQ(wrong, 0) << what;
    }
}

struct TInput {
    const char* Name;
    TLibjpegOptions Options;
    TGrid Grid;
};

// Tiles of two and three grains (the MCU's pixels) across and down.
const TInput kInputs[] = {
    {"gray", {.Gray = true}, {5, 4, {16, 24}}},
    {"4:4:4", {.H = 1, .V = 1}, {5, 4, {16, 24}}},
    {"4:2:2", {.H = 2, .V = 1}, {5, 4, {32, 24}}},
    {"4:2:0", {.H = 2, .V = 2}, {5, 4, {32, 48}}},
    {"4:4:0", {.H = 1, .V = 2}, {5, 4, {16, 48}}},
    {"4:1:1", {.H = 4, .V = 1}, {3, 4, {64, 24}}},
    {"4:2:0 progressive", {.H = 2, .V = 2, .Progressive = true}, {5, 4, {32, 48}}},
    {"4:2:0 restart markers", {.H = 2, .V = 2, .RestartRows = 1}, {5, 4, {32, 48}}},
    {"4:4:4 progressive with restart markers",
     {.H = 1, .V = 1, .RestartRows = 2, .Progressive = true},
     {5, 4, {16, 24}}},
};

TEST(JpegBlocks, AMixUndoneGivesBackTheFilesCoefficientsAndPixels) {
    for (const TInput& input : kInputs) {
        const TGrid& g = input.Grid;
        // Strips of 13 and 7 pixels: the picture's last MCUs are cut.
        const std::vector<uint8_t> original =
            test::EncodeWithLibjpeg(Scene(g.Cols * g.Tile.Width + 13, g.Rows * g.Tile.Height + 7), input.Options);
        const TLibjpegFile before = ReadWithLibjpeg(original);
        std::vector<int32_t> from(size_t(g.Cols * g.Rows));
        std::iota(from.begin(), from.end(), 0);
        std::shuffle(from.begin(), from.end(), std::mt19937(3));

        const TJpegBlocks blocks = ReadBlocksOf(original);
        for (const int threads : {1, 2}) {
            const std::string what = std::string(input.Name) + ", " + std::to_string(threads) + " thread(s)";
            const std::vector<uint8_t> mixed = Written(blocks, Arranged(g, from), {threads, 0});
            const TLibjpegFile shown = ReadWithLibjpeg(mixed);
            EXPECT_EQ(shown.Warnings, 0) << what;
            EXPECT_FALSE(shown.Progressive) << what;
            // Two threads join their parts at a restart marker.
            if (threads == 2 && UsableCores() >= 2) {
                EXPECT_GT(shown.RestartInterval, 0u) << what;
            }
            // Each cell holds its tile's blocks exactly; the strips stay.
            for (size_t c = 0; c < before.Components.size(); ++c) {
                const auto &in = before.Components[c], &out = shown.Components[c];
                ASSERT_EQ(in.Table, out.Table) << what;
                int wrong = 0;
                for (size_t i = 0; i < from.size(); ++i) {
                    const TBlockRect to = BlocksOf(before, int(c), g.Cell(int32_t(i)));
                    const TBlockRect source = BlocksOf(before, int(c), g.Cell(from[i]));
                    for (int y = to.Y0; y < to.Y1; ++y)
                        for (int x = to.X0; x < to.X1; ++x)
                            wrong += !std::equal(out.Block(x, y), out.Block(x, y) + 64,
                                                 in.Block(source.X0 + x - to.X0, source.Y0 + y - to.Y0));
                }
                const TBlockRect grid = BlocksOf(before, int(c), {0, 0, g.Cols * g.Tile.Width, g.Rows * g.Tile.Height});
                for (int y = 0; y < in.HeightInBlocks; ++y)
                    for (int x = 0; x < in.WidthInBlocks; ++x)
                        if (x >= grid.X1 || y >= grid.Y1)
                            wrong += !std::equal(out.Block(x, y), out.Block(x, y) + 64, in.Block(x, y));
                EXPECT_EQ(wrong, 0) << what << ", component " << c;
            }

            const TLibjpegFile back = ReadWithLibjpeg(Written(ReadBlocksOf(mixed), Arranged(g, Inverse(from))));
            EXPECT_EQ(back.Warnings, 0) << what;
            for (size_t c = 0; c < before.Components.size(); ++c)
                EXPECT_EQ(back.Components[c].Coefficients, before.Components[c].Coefficients) << what;
            EXPECT_EQ(back.Pixels, before.Pixels) << what;
        }
    }
}

// The pixels of a mix by blocks are the decoded picture's, mixed, except
// where smooth upsampling of subsampled colour blends a tile border's two
// sides: within one pixel of it.
TEST(JpegBlocks, AMixShowsTheDecodedTilesExceptNextToTheirBordersInSubsampledColour) {
    for (const TInput& input : kInputs) {
        const TGrid& g = input.Grid;
        const std::vector<uint8_t> original =
            test::EncodeWithLibjpeg(Scene(g.Cols * g.Tile.Width + 5, g.Rows * g.Tile.Height + 3), input.Options);
        const TLibjpegFile before = ReadWithLibjpeg(original);
        std::vector<int32_t> from(size_t(g.Cols * g.Rows));
        std::iota(from.begin(), from.end(), 0);
        std::shuffle(from.begin(), from.end(), std::mt19937(11));
        const TLibjpegFile mixed = ReadWithLibjpeg(Written(ReadBlocksOf(original), Arranged(g, from)));

        const bool subsampled = before.Components.size() == 3 && (input.Options.H > 1 || input.Options.V > 1);
        int exact = 0, near = 0, far = 0;
        for (int32_t y = 0; y < before.Height; ++y)
            for (int32_t x = 0; x < before.Width; ++x) {
                // Strip pixels border the grid where it ends.
                const int32_t gridRight = g.Cols * g.Tile.Width, gridBottom = g.Rows * g.Tile.Height;
                int32_t sx = x, sy = y;
                int32_t border =
                    std::min(x >= gridRight ? x - gridRight : 1 << 30, y >= gridBottom ? y - gridBottom : 1 << 30);
                if (x < gridRight && y < gridBottom) {
                    const int32_t cell = y / g.Tile.Height * g.Cols + x / g.Tile.Width;
                    const TRect source = g.Cell(from[size_t(cell)]);
                    const int32_t u = x % g.Tile.Width, v = y % g.Tile.Height;
                    sx = source.Left + u;
                    sy = source.Top + v;
                    border = std::min({u, v, g.Tile.Width - 1 - u, g.Tile.Height - 1 - v});
                }
                const bool same =
                    std::equal(mixed.Pixel(x, y), mixed.Pixel(x, y) + before.Channels, before.Pixel(sx, sy));
                if (same) ++exact;
                else if (subsampled && border < 1) ++near;
                else ++far;
            }
        EXPECT_EQ(far, 0) << input.Name << ": pixels that differ away from tile borders";
        if (!subsampled) {
            EXPECT_EQ(near, 0) << input.Name;
        }
        EXPECT_GT(exact, before.Width * before.Height * 9 / 10) << input.Name;
    }
}

// Every orientation of a tile, in the coefficients: mirroring negates the
// coefficients of odd frequency across (or down), turning exchanges the two
// frequencies; with a table that is not symmetric, a turn writes one that is
// and scales the coefficients to keep every value.
TEST(JpegBlocks, TilesMirrorAndTurnExactlyInTheirCoefficients) {
    for (const bool symmetric : {false, true}) {
        const TGrid g{4, 2, {32, 32}};
        const std::vector<uint8_t> original =
            test::EncodeWithLibjpeg(Scene(4 * 32 + 9, 2 * 32 + 9), {.Quality = 90, .SymmetricTables = symmetric});
        const TLibjpegFile before = ReadWithLibjpeg(original);
        std::vector<TBlockMove> moves;
        for (int o = 0; o < 8; ++o)
            moves.push_back({g.Cell(o), g.Cell(o).Left, g.Cell(o).Top, TOrientation::FromIndex(o)});
        const TJpegBlocks blocks = ReadBlocksOf(original);
        const TLibjpegFile turned = ReadWithLibjpeg(Written(blocks, moves));
        EXPECT_EQ(turned.Warnings, 0);

        for (size_t c = 0; c < before.Components.size(); ++c) {
            const auto &in = before.Components[c], &out = turned.Components[c];
            const bool symmetricIn = [&] {
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u)
                        if (in.Table[size_t(v * 8 + u)] != in.Table[size_t(u * 8 + v)]) return false;
                return true;
            }();
            // The standard brightness table is not symmetric (its colour one is).
            if (c == 0) {
                EXPECT_EQ(symmetricIn, symmetric);
            }
            // Kept when it can be; else the largest symmetric table dividing it.
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    const uint16_t want =
                        symmetricIn ? in.Table[size_t(v * 8 + u)]
                                    : uint16_t(std::gcd(in.Table[size_t(v * 8 + u)], in.Table[size_t(u * 8 + v)]));
                    EXPECT_EQ(out.Table[size_t(v * 8 + u)], want) << c << " " << u << "," << v;
                }
            int wrong = 0;
            for (int o = 0; o < 8; ++o) {
                const TOrientation orientation = TOrientation::FromIndex(o);
                const TBlockRect r = BlocksOf(before, int(c), g.Cell(o));
                const int n = r.X1 - r.X0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        // Block (i, j) of the tile as shown is block Map(i, j) of the tile.
                        int si = i, sj = j;
                        orientation.Map(n, n, si, sj);
                        for (int v = 0; v < 8; ++v)
                            for (int u = 0; u < 8; ++u) {
                                int su = u, sv = v;
                                if (orientation.Transpose) std::swap(su, sv);
                                const int sign =
                                    ((orientation.MirrorX && su % 2) != (orientation.MirrorY && sv % 2)) ? -1 : 1;
                                const int32_t want = sign * in.Value(r.X0 + si, r.Y0 + sj, sv * 8 + su);
                                wrong += out.Value(r.X0 + i, r.Y0 + j, v * 8 + u) != want;
                            }
                    }
            }
            EXPECT_EQ(wrong, 0) << "component " << c << (symmetric ? ", symmetric tables" : "");
        }

        // Each orientation undone gives every value back.
        std::vector<TBlockMove> undo = moves;
        for (TBlockMove& m : undo) {
            // The inverse of a transposing orientation exchanges its mirrors.
            const TOrientation o = m.Orientation;
            m.Orientation = o.Transpose ? TOrientation{true, o.MirrorY, o.MirrorX} : o;
        }
        const TLibjpegFile back = ReadWithLibjpeg(Written(ReadBlocksOf(Written(blocks, moves)), undo));
        ExpectSameValues(before, back, symmetric ? "undone, symmetric tables" : "undone");
        if (symmetric) {
            for (size_t c = 0; c < before.Components.size(); ++c)
                EXPECT_EQ(back.Components[c].Coefficients, before.Components[c].Coefficients);
        }
    }
}

// A damaged table with steps of 0 stands for values of 0 there; a turn
// keeps them so instead of dividing by them.
TEST(JpegBlocks, ATableWithStepsOfZeroTurnsAndTurnsBack) {
    std::vector<uint8_t> file = test::EncodeWithLibjpeg(Scene(64, 64), {.Quality = 90});
    const uint8_t marker[] = {0xFF, 0xDB};
    const auto dqt = std::search(file.begin(), file.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(dqt, file.end());
    // After the marker, its length and the table's number: 64 steps in zigzag
    // order. Step 1 is (1, 0), whose partner (0, 1) keeps its step; step 63
    // is (7, 7), its own partner.
    dqt[5 + 1] = 0;
    dqt[5 + 63] = 0;
    const TLibjpegFile before = ReadWithLibjpeg(file);
    const TGrid g{2, 2, {32, 32}};
    const std::vector<uint8_t> turned = Written(ReadBlocksOf(file), {{g.Cell(0), 0, 0, kQuarterTurnLeft}});
    const std::vector<uint8_t> back = Written(ReadBlocksOf(turned), {{g.Cell(0), 0, 0, kQuarterTurnRight}});
    ExpectSameValues(before, ReadWithLibjpeg(back), "turned back");
}

TEST(JpegBlocks, MovesThatAreNotWholeBlocksAreRefused) {
    const TJpegFrame frame420{{100, 70}, {16, 16}, 3, false, true};
    const TJpegFrame frame422{{100, 70}, {16, 8}, 3, false, false};
    struct Case {
        const char* what;
        TJpegFrame frame;
        std::vector<TBlockMove> moves;
        std::string refusal;
    };
    const TOrientation turn = kQuarterTurnLeft;
    const std::string grid = "tile edges are not on the 16 x 16 block grid";
    const Case cases[] = {
        {"whole MCUs", frame420, {{{0, 0, 32, 32}, 32, 32, {}}, {{32, 32, 64, 64}, 0, 0, turn}}, ""},
        {"a cut MCU at the edge, upright", frame420, {{{96, 0, 100, 16}, 96, 16, {}}}, ""},
        {"a cut MCU at the edge, mirrored", frame420, {{{96, 0, 100, 16}, 96, 16, kMirrorTopBottom}}, grid},
        {"to the edge from inside", frame420, {{{96, 0, 100, 16}, 0, 0, {}}}, grid},
        {"off the grid", frame420, {{{8, 0, 24, 16}, 32, 0, {}}}, grid},
        {"a source off the grid", frame420, {{{0, 0, 16, 16}, 40, 0, {}}}, grid},
        {"outside the picture", frame420, {{{96, 64, 112, 80}, 0, 0, {}}}, "a rectangle lies outside the picture"},
        {"a source outside", frame420, {{{0, 0, 16, 16}, 96, 64, {}}}, "a rectangle lies outside the picture"},
        {"empty", frame420, {{{16, 16, 16, 32}, 0, 0, {}}}, "a rectangle lies outside the picture"},
        {"overlapping", frame420, {{{0, 0, 32, 32}, 64, 0, {}}, {{16, 16, 48, 48}, 64, 32, {}}}, "two moves overlap"},
        {"a turn of a tall tile", frame420, {{{0, 0, 16, 32}, 0, 0, turn}}, "only square tiles can turn"},
        {"a turn at 4:2:2",
         frame422,
         {{{0, 0, 16, 16}, 0, 0, turn}},
         "the file's colour blocks are not square, so a tile cannot turn"},
        {"a mirror at 4:2:2", frame422, {{{0, 0, 16, 16}, 0, 0, kMirrorLeftRight}}, ""},
        {"no grain", {{100, 70}, {0, 0}, 3, false, false}, {}, "the file's sampling gives no grid of whole blocks"},
    };
    for (const Case& c : cases) EXPECT_EQ(BlockMoveRefusal(c.frame, c.moves), c.refusal) << c.what;
}

TEST(JpegBlocks, TheFrameSaysItsGrainAndWhetherItsBlocksAreSquare) {
    struct Case {
        TLibjpegOptions options;
        TSize grain;
        bool square;
    };
    const Case cases[] = {
        {{.Gray = true}, {8, 8}, true},
        {{.H = 1, .V = 1}, {8, 8}, true},
        {{.H = 2, .V = 1}, {16, 8}, false},
        {{.H = 2, .V = 2}, {16, 16}, true},
        {{.H = 1, .V = 2}, {8, 16}, false},
        {{.H = 4, .V = 1}, {32, 8}, false},
        {{.H = 2, .V = 2, .Progressive = true}, {16, 16}, true},
    };
    for (const Case& c : cases) {
        const TJpegBlocks blocks = TJpegBlocks::Open(test::EncodeWithLibjpeg(Scene(40, 30), c.options));
        EXPECT_EQ(blocks.Frame().Size, (TSize{40, 30}));
        EXPECT_EQ(blocks.Frame().Grain, c.grain) << c.options.H << "x" << c.options.V;
        EXPECT_EQ(blocks.Frame().SquareBlocks, c.square) << c.options.H << "x" << c.options.V;
        EXPECT_EQ(blocks.Frame().Progressive, c.options.Progressive);
    }
}

// Each component's blocks as libjpeg reads them, with its table and how
// many pixels a sample covers; none where colour is sampled four pixels
// wide (or held as RGB), which only the decoder reads.
TEST(JpegBlocks, ComponentsGiveTheCoefficientsAndTablesLibjpegReads) {
    struct Case {
        TLibjpegOptions options;
        bool given;
    };
    const Case cases[] = {
        {{.Gray = true}, true},
        {{.H = 1, .V = 1}, true},
        {{.H = 2, .V = 1}, true},
        {{.H = 2, .V = 2}, true},
        {{.H = 2, .V = 2, .Progressive = true, .Quality = 40}, true},
        {{.H = 4, .V = 1}, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.options.H) + "x" + std::to_string(c.options.V) +
                                 (c.options.Gray ? " gray" : "") + (c.options.Progressive ? " progressive" : "");
        const std::vector<uint8_t> bytes = test::EncodeWithLibjpeg(Scene(45, 37), c.options);
        const TLibjpegFile file = ReadWithLibjpeg(bytes);
        const std::vector<TJpegComponentBlocks> components = ReadBlocksOf(bytes).Components();
        if (!c.given) {
            EXPECT_TRUE(components.empty()) << what;
            continue;
        }
        ASSERT_EQ(components.size(), file.Components.size()) << what;
        for (size_t i = 0; i < components.size(); ++i) {
            const TJpegComponentBlocks& got = components[i];
            const test::TLibjpegComponent& want = file.Components[i];
            EXPECT_EQ(got.Width, want.WidthInBlocks) << what << ", component " << i;
            EXPECT_EQ(got.Height, want.HeightInBlocks) << what << ", component " << i;
            const int h = c.options.Gray ? 1 : c.options.H, v = c.options.Gray ? 1 : c.options.V;
            EXPECT_EQ(got.SampleWidth, i == 0 ? 1 : h) << what << ", component " << i;
            EXPECT_EQ(got.SampleHeight, i == 0 ? 1 : v) << what << ", component " << i;
            EXPECT_EQ(got.Quantisation, want.Table) << what << ", component " << i;
            EXPECT_EQ(got.Coefficients, want.Coefficients) << what << ", component " << i;
        }
    }
    const std::string rgb = test::ReadFixture("jpeg/sc-testorig_rgb_444_floatdct_q100_test3icc.jpg");
    EXPECT_TRUE(ReadBlocksOf({rgb.begin(), rgb.end()}).Components().empty());
}

// Restart intervals count at most 65535 MCUs: a wide gray picture (an MCU
// a block) is joined after several intervals, and the lower part's markers
// are numbered on from the upper part's.
TEST(JpegBlocks, TwoPartsOfAWidePictureJoinWithTheirRestartMarkersInTurn) {
    if (UsableCores() < 2) GTEST_SKIP() << "one core: the picture is written in one part";
    TBitmap wide = Scene(8192, 1200);
    const std::vector<uint8_t> original = test::EncodeWithLibjpeg(wide, {.Gray = true, .Quality = 50});
    const TJpegBlocks blocks = ReadBlocksOf(original);
    const TLibjpegFile one = ReadWithLibjpeg(Written(blocks, {}, {1, 0}));
    const TLibjpegFile two = ReadWithLibjpeg(Written(blocks, {}, {2, 0}));
    EXPECT_EQ(one.RestartInterval, 0u);
    EXPECT_EQ(two.RestartInterval, 63u * 1024);  // as many rows of 1024 blocks as an interval holds
    EXPECT_EQ(two.Warnings, 0);                  // libjpeg warns of a restart marker out of turn
    EXPECT_EQ(two.Components[0].Coefficients, one.Components[0].Coefficients);
    EXPECT_EQ(two.Pixels, one.Pixels);
}

TEST(JpegBlocks, TheColourProfileIsKeptAndOtherMarkersAreNot) {
    const std::string icc = std::string("ICC_PROFILE\0\1\1", 14) + std::string(3000, 'p');
    const std::string exif = std::string("Exif\0\0", 6) + "a thumbnail of the picture unmixed";
    const std::vector<uint8_t> original = test::EncodeWithLibjpeg(
        Scene(64, 64), {.Markers = {{JPEG_APP0 + 1, exif}, {JPEG_APP0 + 2, icc}, {JPEG_COM, "a comment"}}});
    for (const int threads : {1, 2}) {
        const TLibjpegFile out = ReadWithLibjpeg(Written(ReadBlocksOf(original), {}, {threads, 0}));
        std::vector<int> codes;
        for (const test::TLibjpegMarker& m : out.Markers) codes.push_back(m.Code);
        // JFIF, written for every YCbCr file, and the profile.
        EXPECT_EQ(codes, (std::vector<int>{JPEG_APP0, JPEG_APP0 + 2})) << threads;
        if (codes.size() == 2) {
            EXPECT_EQ(out.Markers[1].Data, icc);
        }
    }
}

// Bad input is refused with the decoder's own errors, before anything
// large is allocated, or read as far as it goes with a warning.
TEST(JpegBlocks, BadFilesAreRefusedOrReadAsFarAsTheyGo) {
    const std::vector<uint8_t> good = test::EncodeWithLibjpeg(Scene(64, 48), {});
    EXPECT_THROW(TJpegBlocks::Open(std::vector<uint8_t>{0xFF, 0xD8, 0xFF}), EError);
    EXPECT_THROW(TJpegBlocks::Open(std::vector<uint8_t>(100, 0x42)), EError);
    TDecodeLimits small;
    small.MaxPixels = 64 * 48 - 1;
    try {
        TJpegBlocks::Open(good, small);
        ADD_FAILURE() << "over the pixel limit";
    } catch (const EError& e) {
        EXPECT_STREQ(e.what(), "JPEG picture too large");
    }

    // Cut short: the missing blocks are zeros, said in the decoder's words.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
    TWarnings warnings;
    TJpegBlocks blocks = TJpegBlocks::Open(cut, {}, &warnings);
    blocks.ReadBlocks();
    EXPECT_EQ(warnings, TWarnings{"Premature end of JPEG file"});
    const TLibjpegFile out = ReadWithLibjpeg(Written(blocks, {}));
    EXPECT_EQ(out.Warnings, 0);
    const auto& y = out.Components[0];
    EXPECT_TRUE(std::all_of(y.Block(0, y.HeightInBlocks - 1), y.Block(0, y.HeightInBlocks - 1) + 64,
                            [](int16_t v) { return v == 0; }));

    // Writing comes after reading, and takes only moves it can make.
    const TJpegBlocks unread = TJpegBlocks::Open(good);
    TMemorySink sink;
    EXPECT_THROW(unread.Write({}, sink), std::logic_error);
    EXPECT_THROW(ReadBlocksOf(good).Write({{{8, 0, 24, 16}, 0, 0, {}}}, sink), std::invalid_argument);
}

// A coefficient beyond what a baseline file holds (an arithmetic-coded file
// can carry one) stops the write instead of being written as garbage.
TEST(JpegBlocks, ACoefficientABaselineFileCannotHoldStopsTheWrite) {
    const std::vector<uint8_t> good = test::EncodeWithLibjpeg(Scene(32, 32), {.H = 1, .V = 1});
    // The same file, arithmetic-coded, with one AC coefficient of 2000.
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    jpeg_error_mgr inErr{}, outErr{};
    in.err = jpeg_std_error(&inErr);
    out.err = jpeg_std_error(&outErr);
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, good.data(), (unsigned long)good.size());
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
    JBLOCKARRAY row = (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in), arrays[0], 0, 1, TRUE);
    row[0][1][5] = 2000;
    jpeg_create_compress(&out);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&out, &bytes, &size);
    jpeg_copy_critical_parameters(&in, &out);
    out.arith_code = TRUE;
    jpeg_write_coefficients(&out, arrays);
    jpeg_finish_compress(&out);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    const std::vector<uint8_t> wide(bytes, bytes + size);
    std::free(bytes);

    const TJpegBlocks blocks = ReadBlocksOf(wide);
    for (const int threads : {1, 2}) {
        TMemorySink sink;
        try {
            blocks.Write({}, sink, {threads, 0});
            ADD_FAILURE() << "written";
        } catch (const EError& e) {
            EXPECT_STREQ(e.what(), "JPEG coefficient out of range");
        }
    }
}

// Every JPEG of the test data (other encoders, odd samplings, 16-bit tables,
// arithmetic coding, damage) either fails with an EError or comes out with
// every block's value as it went in.
TEST(JpegBlocks, EveryTestFileIsWrittenBackWithItsValuesOrRefused) {
    int written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TILORA_TEST_DATA "/jpeg")) {
        if (entry.path().extension() != ".jpg") continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        const std::string name = entry.path().filename().string();
        std::vector<uint8_t> out;
        try {
            out = Written(ReadBlocksOf(bytes), {});
        } catch (const EError&) {
            continue;
        }
        ++written;
        TLibjpegFile a, b;
        try {
            a = ReadWithLibjpeg(bytes);
        } catch (const std::runtime_error&) {
            continue;  // libjpeg cannot read it whole either (it is damaged)
        }
        ASSERT_NO_THROW(b = ReadWithLibjpeg(out)) << name;
        EXPECT_EQ(b.Warnings, 0) << name;
        ExpectSameValues(a, b, name);
    }
    EXPECT_GE(written, 15);  // of the 31: the rest are refused by libjpeg, or by the range of their coefficients
}

}  // namespace
}  // namespace tilora
