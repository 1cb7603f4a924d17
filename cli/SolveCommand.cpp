// tilora-cli solve: a mixed picture put back without its seed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "tiles/Solve.h"
#include "tiles/TileMap.h"
#include "tiles/solve/FindGrid.h"

namespace tilora::cli {

namespace {

// A bar on standard error for a solve that takes a while, drawn only when
// standard error is a terminal and the solve has run for a second.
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
                     std::string(size_t(kWidth - done), ' ').c_str(), int(std::lround(fraction * 100)));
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
            std::fprintf(stderr, "no grid found: the picture shows no seams of a mix; written unchanged\n");
            Save(RowsOf(picture), call);
            return 0;
        }
        grid.Rows = guess->Rows;
        grid.Cols = guess->Cols;
        std::fprintf(stderr, "grid %d x %d\n", int(grid.Rows), int(grid.Cols));
    }
    if (call.Turns && grid.TileWidth() != grid.TileHeight())
        throw TUsageError{"--turns needs square tiles; these are " + std::to_string(grid.TileWidth()) + " x " +
                          std::to_string(grid.TileHeight()) + " pixels"};
    TSolveOptions options;
    options.Turns = call.Turns;
    options.Flips = call.Flips;
    TSolution solution;
    {
        TProgressBar bar;
        options.Progress = [&](double fraction) { bar.Show(fraction); };
        solution = SolveTiles(picture, grid, options);
    }
    TTileMap map = TTileMap::EditingInPlace(picture, grid);
    ApplySolution(map, grid, solution);
    Save(map.Rows(), call);
    return 0;
}

}  // namespace tilora::cli
