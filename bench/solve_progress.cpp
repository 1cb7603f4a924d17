// How the solver's progress moves over a whole solve, as a user watching
// the bar sees it:
//   solve_progress [--type 1|2] [--seed S] [--jpeg Q] [--threads N] FILE ROWS COLS
// FILE is mixed ROWS x COLS with the seed (Type 2 also turns every tile by a
// random multiple of a quarter turn; --jpeg puts the mix through a JPEG of
// quality Q), solved on N threads (default: one per core), and every report
// timed. Prints the solve's time, the number of reports, the longest time
// the bar's whole percent stood still (and when that began), and when the
// bar passed each quarter. Run it under taskset to see a machine with
// fewer cores.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "files/PictureFiles.h"
#include "picture/JpegCodec.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/Solve.h"
#include "tiles/TileEdit.h"

using namespace tilora;

int main(int argc, char** argv) {
    int type = 1, jpeg = 0;
    unsigned threads = 0;
    uint64_t seed = 1;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--type") type = std::atoi(value().c_str());
        else if (arg == "--seed") seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (arg == "--jpeg") jpeg = std::atoi(value().c_str());
        else if (arg == "--threads") threads = unsigned(std::atoi(value().c_str()));
        else rest.push_back(arg);
    }
    if (rest.size() != 3 || (type != 1 && type != 2)) {
        std::fprintf(stderr, "usage: solve_progress [--type 1|2] [--seed S] [--jpeg Q] [--threads N] FILE ROWS COLS\n");
        return 2;
    }
    TBitmap picture;
    if (auto failure = OpenPictureFile(rest[0], 24, picture)) {
        std::fprintf(stderr, "%s: %s\n", rest[0].c_str(), failure->Message.c_str());
        return 1;
    }
    const TTileGrid grid{picture.Size(), std::atoi(rest[1].c_str()), std::atoi(rest[2].c_str())};
    TBitmap loaded = picture;
    TRandom random(seed);
    MixTiles(picture, loaded, grid, random);
    if (type == 2) {
        TRandom turns(seed ^ 0x5bd1e995u);
        for (int32_t i = 0; i < grid.Rows * grid.Cols; ++i)
            for (int k = turns.Random(4); k > 0; --k)
                RotateTile90(picture, grid.CellRect(i % grid.Cols, i / grid.Cols));
    }
    if (jpeg > 0) picture = DecodeJpeg(EncodeJpeg(picture, jpeg), 24);

    TSolveOptions options;
    options.Turns = type == 2;
    options.Threads = threads;
    const auto start = std::chrono::steady_clock::now();
    const auto now = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    std::vector<std::pair<double, double>> seen;  // (seconds, fraction)
    options.Progress = [&](double fraction) { seen.push_back({now(), fraction}); };
    const TSolution solution = SolveTiles(picture, grid, options);
    const double end = now();

    double longest = 0, longestFrom = 0, since = 0;
    int shown = -1;
    for (const auto& [t, f] : seen) {
        const int percent = int(std::floor(f * 100));
        if (percent == shown) continue;
        if (t - since > longest) longest = t - since, longestFrom = since;
        since = t, shown = percent;
    }
    if (end - since > longest) longest = end - since, longestFrom = since;
    std::printf("%s %dx%d: %.2f s, %zu reports, longest at one percent %.2f s (from %.2f s), confidence %.3f\n",
                rest[0].c_str(), grid.Cols, grid.Rows, end, seen.size(), longest, longestFrom, solution.Confidence);
    std::printf("  passed");
    for (const double quarter : {0.25, 0.5, 0.75, 1.0})
        for (const auto& [t, f] : seen)
            if (f >= quarter) {
                std::printf("  %.0f %% at %.2f s", quarter * 100, t);
                break;
            }
    std::printf("\n");
    return 0;
}
