// tilora-cli solve: a mixed picture put back without its seed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>

#include <unistd.h>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/Report.h"
#include "files/ErrorText.h"
#include "files/PictureFiles.h"
#include "files/Replace.h"
#include "picture/Canvas.h"
#include "picture/Error.h"
#include "tiles/Solve.h"
#include "tiles/TileMap.h"
#include "tiles/solve/FindGrid.h"
#include "tiles/solve/JpegTiles.h"

namespace tilora::cli {

namespace {

// A bar on standard error for a solve that takes a while, drawn only when
// standard error is a terminal and the solve has run for a second. The
// solver calls it on this thread only.
class TProgressBar {
public:
    void Show(double fraction) {
        if (!terminal_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        constexpr int kWidth = 40;
        const int done = std::clamp(int(std::lround(fraction * kWidth)), 0, kWidth);
        std::fprintf(stderr, "\rsolving [%s%s] %3d%%", std::string(size_t(done), '#').c_str(),
                     std::string(size_t(kWidth - done), ' ').c_str(), int(std::floor(fraction * 100)));
        std::fflush(stderr);
        drawn_ = true;
    }
    // Clears the bar's line.
    ~TProgressBar() {
        if (drawn_) std::fputs("\r\033[K", stderr);
    }

private:
    bool terminal_ = isatty(STDERR_FILENO) != 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
};

// What the user reads after a solve: how sure it is, and when it is
// doubtful, why.
void TellConfidence(const TSolution& solution) {
    std::fprintf(stderr, "confidence %d %%\n", ConfidencePercent(solution.Confidence));
    if (!solution.RowsFit || !solution.ColsFit) {
        const bool rows = !solution.RowsFit, both = !solution.RowsFit && !solution.ColsFit;
        std::fprintf(stderr, "doubtful: the borders of the %s show no seams of a mix; %s\n",
                     both   ? "rows and columns"
                     : rows ? "rows"
                            : "columns",
                     both   ? "are the counts right?"
                     : rows ? "is the row count right?"
                            : "is the column count right?");
    } else if (solution.Doubtful()) {
        const auto doubted = std::count_if(solution.Cells.begin(), solution.Cells.end(),
                                           [](const TPlacement& p) { return p.Confidence < kDoubtedBelow; });
        // Tiles each a little more likely right than wrong can still add
        // up to a doubtful whole.
        if (doubted)
            std::fprintf(stderr, "doubtful: %zu of %zu tiles doubted\n", size_t(doubted), solution.Cells.size());
        else std::fprintf(stderr, "doubtful: no tile is doubted, but few are sure\n");
    }
}

// Writes `text` to `name` ("-": standard output) as a save writes: a named
// file is replaced only once the new one is complete.
void WriteText(const std::string& text, const std::string& name) {
    if (name == kStandardStream) {
        WriteStandardOutput(text);
        return;
    }
    try {
        ReplaceFile(name, [&](TFileWriter& writer) {
            writer.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        });
    } catch (const EError& e) {
        throw TFailure{ErrorBoxText(e.what()), std::string(), e.Reason()};
    }
}

// Each doubted tile of `solution` outlined in `picture`: at its cell where
// the tiles were moved in the picture itself (`atCells`), else where it lies
// in the picture given, which a map that edits it in place shows it from
// (mirrored or turned, a tile's rim stays its rim).
void OutlineDoubted(TBitmap& picture, const TTileGrid& grid, const TSolution& solution, bool atCells) {
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    TCanvas canvas = picture.Canvas();
    for (size_t i = 0; i < solution.Cells.size(); ++i) {
        const TPlacement& cell = solution.Cells[i];
        if (!(cell.Confidence < kDoubtedBelow)) continue;
        const int32_t col = atCells ? int32_t(i % size_t(grid.Cols)) : cell.Source.Col;
        const int32_t row = atCells ? int32_t(i / size_t(grid.Cols)) : cell.Source.Row;
        const int32_t x0 = col * tw, y0 = row * th;
        // Red outside, yellow inside: one of them stands out on any part of
        // a picture. Tiles too small for two lines get the red one.
        const int lines = std::min(tw, th) >= 8 ? 2 : 1;
        for (int k = 0; k < lines; ++k) {
            const TColor colour = k == 0 ? RGBColor(255, 0, 0) : RGBColor(255, 255, 0);
            const int32_t left = x0 + k, right = x0 + tw - 1 - k, top = y0 + k, bottom = y0 + th - 1 - k;
            for (int32_t x = left; x <= right; ++x)
                canvas.SetPixels(x, top, colour), canvas.SetPixels(x, bottom, colour);
            for (int32_t y = top; y <= bottom; ++y)
                canvas.SetPixels(left, y, colour), canvas.SetPixels(right, y, colour);
        }
    }
}

// `rows` written to the --marked file.
void SaveMarked(const TRowSource& rows, const TInvocation& call) {
    TInvocation marked = call;
    marked.Out = call.Marked;
    marked.OutType = call.MarkedType;
    Save(rows, marked);
}

// The JPEG file `name` (the decoded `picture`) read tile by tile
// (tiles/solve/JpegTiles.h); nothing for standard input, a file that is
// not a JPEG, or one whose blocks cannot be read so, which are solved from
// the decoded picture alone.
std::optional<TBitmap> ReadJpegByTiles(const std::string& name, const TBitmap& picture, const TTileGrid& grid,
                                       const TSolveBudget& budget) {
    if (name == kStandardStream || PictureTypeOfName(name, TPictureNames::WithPng) != TPictureType::Jpeg)
        return std::nullopt;
    try {
        std::optional<TJpegBlocks> blocks;
        if (OpenJpegBlocksFile(name, blocks) || !blocks || blocks->Frame().Size != picture.Size() ||
            ReadJpegBlocks(*blocks))
            return std::nullopt;
        return solve::ReadByTiles(*blocks, picture.Size(), grid, budget);
    } catch (const EError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace

int RunSolve(const TInvocation& call) {
    TBitmap picture = Open(call.Inputs[0], call);
    TTileGrid grid = GridFor(picture, call);
    if (call.FindRows || call.FindCols) {
        TFindGridOptions find;
        if (!call.FindRows) find.Rows = call.Rows;
        if (!call.FindCols) find.Cols = call.Cols;
        const std::optional<TGridGuess> guess = FindGrid(picture, find);
        if (!guess) {
            // Nothing to solve: the outputs asked for say so, and the
            // picture is written as it was.
            std::fprintf(stderr, "no grid found: the picture shows no seams of a mix; written unchanged\n");
            Save(RowsOf(picture), call);
            if (!call.Marked.empty()) SaveMarked(RowsOf(picture), call);
            if (!call.Report.empty()) WriteText(NoGridReport(), call.Report);
            return 0;
        }
        grid = guess->Grid(picture.Size());
        std::fprintf(stderr, "grid %d x %d\n", int(grid.Rows), int(grid.Cols));
    }
    if (call.Turns && grid.TileWidth() != grid.TileHeight())
        throw TUsageError{"--turns needs square tiles; these are " + std::to_string(grid.TileWidth()) + " x " +
                          std::to_string(grid.TileHeight()) + " pixels"};
    TSolveOptions options;
    options.Turns = call.Turns;
    options.Flips = call.Flips;
    // A JPEG's borders are scored on its blocks read tile by tile; the
    // tiles moved are the decoded picture's.
    const std::optional<TBitmap> readByTiles = ReadJpegByTiles(call.Inputs[0], picture, grid, options.Budget);
    if (readByTiles) options.Scored = &*readByTiles;
    TSolution solution;
    {
        TProgressBar bar;
        options.Progress = [&](double fraction) { bar.Show(fraction); };
        solution = SolveTiles(picture, grid, options);
    }
    TellConfidence(solution);
    if (grid.Control != picture.Size()) {
        // Tiles found that leave a strip wider than the count: the tiles
        // are put back in the picture, the strips as they were.
        ApplySolution(picture, grid, solution);
        Save(RowsOf(picture), call);
        if (!call.Report.empty()) WriteText(SolutionReport(solution, grid), call.Report);
        if (!call.Marked.empty()) {
            OutlineDoubted(picture, grid, solution, true);
            SaveMarked(RowsOf(picture), call);
        }
        return solution.Doubtful() ? kDoubtfulStatus : 0;
    }
    TTileMap map = TTileMap::EditingInPlace(picture, grid);
    ApplySolution(map, grid, solution);
    Save(map.Rows(), call);
    if (!call.Report.empty()) WriteText(SolutionReport(solution, grid), call.Report);
    if (!call.Marked.empty()) {
        OutlineDoubted(picture, grid, solution, false);
        SaveMarked(map.Rows(), call);
    }
    return solution.Doubtful() ? kDoubtfulStatus : 0;
}

}  // namespace tilora::cli
