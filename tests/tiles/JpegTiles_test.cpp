// A mix saved as JPEG read tile by tile from its coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "picture/Canvas.h"
#include "picture/JpegBlocks.h"
#include "picture/JpegCodec.h"
#include "tests/support/Files.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/solve/JpegTiles.h"
#include "tiles_support.h"

using namespace tilora;
using namespace tilora::solve;
using namespace tilora::test;

namespace {

TJpegBlocks BlocksOf(const std::vector<uint8_t>& bytes) {
    TJpegBlocks blocks = TJpegBlocks::Open(bytes);
    blocks.ReadBlocks();
    return blocks;
}

std::vector<uint8_t> Bytes(const std::string& fixture) {
    const std::string bytes = ReadFixture(fixture);
    return {bytes.begin(), bytes.end()};
}

// Coefficient (v * 8 + u) of the 8 x 8 samples at `at`, as JPEG computes
// it (orthonormal, the samples less 128), in double precision.
double Coefficient(const float* at, size_t stride, int v, int u) {
    const double pi = std::acos(-1.0);
    const auto c = [](int k) { return k == 0 ? std::sqrt(0.5) : 1.0; };
    double sum = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            sum += (double(at[size_t(y) * stride + size_t(x)]) - 128) * std::cos((2 * x + 1) * u * pi / 16) *
                   std::cos((2 * y + 1) * v * pi / 16);
    return c(u) * c(v) / 4 * sum;
}

}  // namespace

TEST(JpegTiles, EveryBlockKeepsItsCoefficientsInTheirQuantisationIntervals) {
    // The reading moves the samples (it would be the decoder's otherwise),
    // and yet each block's forward DCT rounds to the file's coefficients.
    const TBitmap original = PhotoLike(118, 90);  // strips past the grid, cut MCUs
    const TTileGrid grid{{112, 84}, 3, 4};
    TBitmap mixed = original, loaded = original;
    TRandom random(3);
    MixTiles(mixed, loaded, grid, random);
    for (const int quality : {50, 90}) {
        const TJpegBlocks blocks = BlocksOf(EncodeJpeg(mixed, quality));
        const std::vector<TJpegComponentBlocks> components = blocks.Components();
        ASSERT_EQ(components.size(), 3u);
        const std::vector<TTilePlane> read = ReadPlanesByTiles(components, original.Size(), grid, 8);
        const std::vector<TTilePlane> decoded = ReadPlanesByTiles(components, original.Size(), grid, 0);
        ASSERT_EQ(read.size(), 3u);
        for (size_t c = 0; c < 3; ++c) {
            const TTilePlane& p = read[c];
            const TJpegComponentBlocks& b = components[c];
            ASSERT_EQ(p.Width, b.Width);
            ASSERT_EQ(p.Height, b.Height);
            const size_t stride = size_t(p.Width) * 8;
            double moved = 0, worst = 0;
            for (size_t i = 0; i < p.Samples.size(); ++i)
                moved = std::max(moved, double(std::abs(p.Samples[i] - decoded[c].Samples[i])));
            for (int32_t by = 0; by < p.Height; ++by)
                for (int32_t bx = 0; bx < p.Width; ++bx) {
                    const float* at = p.Samples.data() + size_t(by) * 8 * stride + size_t(bx) * 8;
                    const int16_t* stored = b.Coefficients.data() + (size_t(by) * size_t(b.Width) + size_t(bx)) * 64;
                    for (int k = 0; k < 64; ++k) {
                        const double q = b.Quantisation[size_t(k)];
                        worst = std::max(worst, std::abs(Coefficient(at, stride, k / 8, k % 8) / q - stored[k]));
                    }
                }
            EXPECT_GT(moved, 1.0) << "quality " << quality << ", component " << c;
            // Half a step, and what float arithmetic adds to it.
            EXPECT_LE(worst, 0.5 + 1e-3) << "quality " << quality << ", component " << c;
        }
    }
}

TEST(JpegTiles, FlatTilesComeBackFlatUpToTheirBorders) {
    // Four flat tiles of 28 pixels: their borders fall inside the 8-pixel
    // blocks of brightness and the 16-pixel ones of colour, where the
    // decoder rings and blends colour across. Read tile by tile to the end,
    // each tile is flat again right up to its border; in the solver's few
    // passes it is on its way there.
    const std::array<TColor, 4> colours{RGBColor(200, 60, 40), RGBColor(30, 90, 220), RGBColor(240, 230, 40),
                                        RGBColor(20, 140, 60)};
    TBitmap tiles(56, 56, TPixelFormat::Direct(24));
    const TTileGrid grid{tiles.Size(), 2, 2};
    TCanvas canvas = tiles.Canvas();
    const auto colourAt = [&](int32_t x, int32_t y) { return colours[size_t(y / 28 * 2 + x / 28)]; };
    for (int32_t y = 0; y < 56; ++y)
        for (int32_t x = 0; x < 56; ++x) canvas.SetPixels(x, y, colourAt(x, y));
    // The largest difference of a channel from the tile's colour.
    const auto off = [&](TBitmap& picture) {
        int worst = 0;
        TCanvas c = picture.Canvas();
        for (int32_t y = 0; y < 56; ++y)
            for (int32_t x = 0; x < 56; ++x) {
                const TColor p = c.Pixels(x, y), want = colourAt(x, y);
                worst = std::max({worst, std::abs(int(RedOf(p)) - int(RedOf(want))),
                                  std::abs(int(GreenOf(p)) - int(GreenOf(want))),
                                  std::abs(int(BlueOf(p)) - int(BlueOf(want)))});
            }
        return worst;
    };
    for (const int quality : {75, 90}) {
        const std::vector<uint8_t> bytes = EncodeJpeg(tiles, quality);
        TBitmap decoded = DecodeJpeg(bytes, 24);
        const TJpegBlocks blocks = BlocksOf(bytes);
        std::optional<TBitmap> some = ReadByTiles(blocks, tiles.Size(), grid);
        TSolveBudget longer;
        longer.JpegPasses = 256;
        std::optional<TBitmap> read = ReadByTiles(blocks, tiles.Size(), grid, longer);
        ASSERT_TRUE(some && read) << quality;
        EXPECT_GE(off(decoded), 20) << "quality " << quality;
        EXPECT_LE(off(*read), 2) << "quality " << quality;
        EXPECT_LE(off(*some), off(decoded) * 3 / 5) << "quality " << quality;
    }
}

TEST(JpegTiles, WhatTheReaderCannotReadIsLeftToTheDecoder) {
    // Colour sampled four pixels wide, or held as RGB, is left to the
    // decoder, and so is a picture of another size than the file's or past
    // the budget; a sequential and a progressive file of 4:2:0 are read.
    struct TCase {
        const char* file;
        bool read;
    };
    const TTileGrid grid{{224, 140}, 5, 8};
    for (const TCase c :
         {TCase{"jpeg/sc-testorig_vflip_410_q10_baseline.jpg", false},
          TCase{"jpeg/sc-testorig_rgb_444_floatdct_q100_test3icc.jpg", false}, TCase{"jpeg/ljt-testorig.jpg", true},
          TCase{"jpeg/sc-testorig_rot270_420_fastdct_q75_prog_rst100.jpg", true}}) {
        const TJpegBlocks blocks = BlocksOf(Bytes(c.file));
        const TSize size = blocks.Frame().Size;
        const TTileGrid fitted{size, grid.Rows, grid.Cols};
        EXPECT_EQ(ReadByTiles(blocks, size, fitted).has_value(), c.read) << c.file;
        EXPECT_FALSE(ReadByTiles(blocks, {size.Width + 16, size.Height}, fitted)) << c.file;
        // Nor is a picture of more pixels than the budget lets it read.
        TSolveBudget small;
        small.JpegPixelsRead = int64_t(size.Width) * size.Height - 1;
        EXPECT_FALSE(ReadByTiles(blocks, size, fitted, small)) << c.file;
    }
}
