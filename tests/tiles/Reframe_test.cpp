// The whole picture moved in its frame: a picture right but for its place.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "picture/Canvas.h"
#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Borders.h"
#include "tiles/solve/Matches.h"
#include "tiles/solve/Reframe.h"

using namespace tilora;
using namespace tilora::solve;

namespace {

// Smooth shading with a sharp disc, so that every seam says something.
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

// The true arrangement moved by (dx, dy), the tiles pushed out laid in
// the cells left open in reverse order, each turned `turn` quarter turns.
TArrangement Moved(const TPuzzle& puzzle, int32_t dx, int32_t dy, int turn) {
    TArrangement a{puzzle.Rows, puzzle.Cols, std::vector<TPut>(size_t(puzzle.Tiles))};
    std::vector<int32_t> out;
    for (int32_t r = 0; r < puzzle.Rows; ++r)
        for (int32_t c = 0; c < puzzle.Cols; ++c) {
            const int32_t nc = c + dx, nr = r + dy, tile = r * puzzle.Cols + c;
            if (nc >= 0 && nr >= 0 && nc < puzzle.Cols && nr < puzzle.Rows) a.At(nc, nr) = {tile, 0};
            else out.push_back(tile);
        }
    for (TPut& p : a.Cells)
        if (p.Tile < 0) p = {out.back(), turn}, out.pop_back();
    return a;
}

}  // namespace

TEST(Reframe, PutsAWholePictureBackInItsFrame) {
    struct TCase {
        int32_t Dx, Dy;
        std::vector<int> Orientations;
        int Turn;
    };
    const std::vector<TCase> cases{
        {0, 1, {0}, 0}, {0, -1, {0}, 0}, {1, 0, {0}, 0}, {-2, 0, {0}, 0}, {1, 1, {0}, 0}, {0, 2, {0, 1, 2, 3}, 1},
    };
    // With strips right and below, and without: then only the seams say
    // where the picture's edges are.
    for (const int32_t extra : {0, 5}) {
        const TBitmap picture = Shaded(7 * 10 + extra, 6 * 10 + extra);
        const TTileGrid grid{picture.Size(), 6, 7};
        for (const TCase& k : cases) {
            const TBorders borders(picture, grid, false, true);
            const TBestMatches best = FindBestMatches(borders, Pairings(k.Orientations), 2, {}, 0.0);
            const TSolveBudget budget;
            const TPuzzle puzzle(borders, best, grid, k.Orientations, budget);
            const TArrangement moved = Moved(puzzle, k.Dx, k.Dy, k.Turn);
            const TArrangement back = Reframe(puzzle, moved, 2);
            for (int32_t i = 0; i < puzzle.Tiles; ++i) {
                ASSERT_EQ(back.Cells[size_t(i)].Tile, i) << k.Dx << "," << k.Dy << " strips " << extra;
                ASSERT_EQ(back.Cells[size_t(i)].Orient, 0) << k.Dx << "," << k.Dy << " strips " << extra;
            }
            // A picture already in its place stays there.
            const TArrangement truth = Moved(puzzle, 0, 0, 0);
            EXPECT_EQ(puzzle.TotalCost(Reframe(puzzle, truth, 2), true), puzzle.TotalCost(truth, true));
        }
    }
}
