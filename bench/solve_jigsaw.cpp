// Measures the keyless solver on photographs by the usual protocol of
// square-tile puzzle papers:
//   solve_jigsaw [--type 1|2] [--rows R --cols C | --tile N] [--seed S] [--jpeg Q [--plain-jpeg] | --lossless] [--grey]
//                [--scale P] [--save DIR] [--find-grid [--unmixed] | --wrong-grid] FILE...
// Each picture is mixed with a fixed seed (Type 2 also turns every tile by a
// random multiple of a quarter turn), solved, and scored:
//   direct     the share of cells holding their own tile, upright;
//   neighbour  the share of adjacent pairs that were adjacent on that side;
//   perfect    every cell right.
// Each line ends with the solver's confidence (the share of tiles it
// expects right) and "doubtful" where it doubts the solve.
// Tiles with identical pixels count as interchangeable. Where the whole
// result may be turned (Type 2) it is scored in the turn that fits best.
// With --jpeg the puzzle goes through a JPEG of quality Q before it is
// solved, as a mix saved as JPEG does, and its borders are scored on the
// file's blocks read tile by tile (as tilora-cli solve reads a JPEG);
// --plain-jpeg scores the decoder's picture instead. With --grey each photograph is
// turned grey (its JPEG brightness, in all three channels) before it is
// mixed; with --scale it is first scaled to P % of its size (a triangle
// filter as wide as the scale asks), so that the blocks of the JPEG it was
// no longer lie in any rhythm with the tiles. With --save each result is written
// to DIR as a JPEG of the file's name, to see what went wrong.
// With --lossless (Type 1, --rows and --cols) the puzzle is instead the JPEG
// file mixed by moving its blocks, as tilora-cli mixes a JPEG into a JPEG
// when the tiles are whole blocks, and decoded.
// With --find-grid the solver is not told the grid: it is found from the
// puzzle, and a grid found wrong scores 0. With --unmixed as well, nothing
// is mixed: each picture (through JPEG with --jpeg) is only asked for a
// grid, and any grid found is wrong. With --wrong-grid each puzzle is
// solved with one column more, one column less, one row more or one row
// less than it was mixed with (in turn from picture to picture, passing
// over a count whose tiles would be as large as the true ones; where there
// is none, the puzzle is solved with its own grid), as a user who
// miscounted would: every tile then is wrong, and the line says how sure
// the solver was all the same.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/PictureFiles.h"
#include "picture/Canvas.h"
#include "picture/JpegBlocks.h"
#include "picture/JpegCodec.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/Solve.h"
#include "tiles/TileEdit.h"
#include "tiles/TileMoves.h"
#include "tiles/solve/FindGrid.h"
#include "tiles/solve/JpegTiles.h"

using namespace tilora;

namespace {

struct TScore {
    double Direct = 0, Neighbour = 0, Seconds = 0;
    bool Perfect = false;
    bool GridRight = true;  // --find-grid: the grid found is the truth (--unmixed: no grid found)
};

struct TVariant {
    int Type = 1;
    int JpegQuality = 0;
    bool Lossless = false;
    bool Grey = false;
    int ScalePercent = 100;
    bool FindGrid = false, Unmixed = false, WrongGrid = false;
    bool PlainJpeg = false;  // --plain-jpeg: score the decoder's picture, as before the reading tile by tile
};

// The grid of `grid`'s picture with one count off by one: which one, and
// which way, goes round with `turn`. A count whose change leaves the tile
// size as it was (small tiles: the last row or column only joins the
// strip) is passed over for the next, as the picture then is still mostly
// right.
TTileGrid OffByOne(const TTileGrid& grid, uint64_t turn) {
    for (uint64_t k = 0; k < 4; ++k) {
        TTileGrid off = grid;
        const uint64_t way = (turn + k) % 4;
        int32_t& count = way < 2 ? off.Cols : off.Rows;
        count += way % 2 == 0 ? 1 : -1;
        if (count >= 2 && count <= 99 && (off.TileWidth() != grid.TileWidth() || off.TileHeight() != grid.TileHeight()))
            return off;
    }
    return grid;
}

// The picture scaled to `percent` of its size, each way, by a triangle
// filter as wide as the scale asks (so that shrinking does not alias).
TBitmap Scaled(TBitmap& picture, int percent) {
    const double scale = percent / 100.0;
    const int32_t w = std::max<int32_t>(1, int32_t(std::lround(picture.Width() * scale)));
    const int32_t h = std::max<int32_t>(1, int32_t(std::lround(picture.Height() * scale)));
    // Per output position along one axis: the source positions and weights.
    struct TTap {
        int32_t From;
        double Weight;
    };
    const auto taps = [&](int32_t out, int32_t in) {
        const double ratio = double(in) / out, support = std::max(1.0, ratio);
        std::vector<std::vector<TTap>> all(static_cast<size_t>(out));
        for (int32_t i = 0; i < out; ++i) {
            const double centre = (i + 0.5) * ratio - 0.5;
            double sum = 0;
            for (int32_t j = int32_t(std::floor(centre - support)); j <= int32_t(std::ceil(centre + support)); ++j) {
                const double weight = std::max(0.0, 1.0 - std::abs(j - centre) / support);
                if (weight <= 0) continue;
                all[size_t(i)].push_back({std::clamp(j, 0, in - 1), weight});
                sum += weight;
            }
            for (TTap& t : all[size_t(i)]) t.Weight /= sum;
        }
        return all;
    };
    const auto across = taps(w, picture.Width()), down = taps(h, picture.Height());
    TCanvas from = picture.Canvas();
    std::vector<std::array<double, 3>> rows(size_t(w) * size_t(picture.Height()));
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < w; ++x) {
            std::array<double, 3> v{};
            for (const TTap& t : across[size_t(x)]) {
                const TColor c = from.Pixels(t.From, y);
                v[0] += t.Weight * RedOf(c), v[1] += t.Weight * GreenOf(c), v[2] += t.Weight * BlueOf(c);
            }
            rows[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    TBitmap out(w, h, TPixelFormat::Direct(24));
    TCanvas to = out.Canvas();
    const auto level = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            std::array<double, 3> v{};
            for (const TTap& t : down[size_t(y)])
                for (size_t k = 0; k < 3; ++k) v[k] += t.Weight * rows[size_t(t.From) * size_t(w) + size_t(x)][k];
            to.SetPixels(x, y, RGBColor(level(v[0]), level(v[1]), level(v[2])));
        }
    return out;
}

std::string GridText(const std::optional<TGridGuess>& guess) {
    if (!guess) return "no grid";
    return std::to_string(guess->Cols) + "x" + std::to_string(guess->Rows);
}

// The colours of tile (c, r) of `picture` turned `turns` quarter turns
// counter-clockwise (square tiles when turns is odd).
std::vector<TColor> TileColours(TBitmap& picture, const TTileGrid& grid, int32_t c, int32_t r, int turns) {
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    std::vector<TColor> out(size_t(tw) * size_t(th));
    TCanvas canvas = picture.Canvas();
    for (int32_t y = 0; y < th; ++y)
        for (int32_t x = 0; x < tw; ++x) {
            int32_t u = x, v = y;
            for (int k = 0; k < turns; ++k) {
                const int32_t size = (k % 2 == 0) ? tw : th;
                const int32_t nu = size - 1 - v, nv = u;  // inverse of a counter-clockwise turn
                u = nu, v = nv;
            }
            out[size_t(y) * size_t(tw) + size_t(x)] = canvas.Pixels(c * tw + u, r * th + v);
        }
    return out;
}

// The file mixed by moving its blocks as `plan` says, decoded.
TBitmap MixedByBlocks(const std::string& file, const TTileGrid& grid, const std::vector<TCell>& plan) {
    std::optional<TJpegBlocks> blocks;
    if (auto failure = OpenJpegBlocksFile(file, blocks); failure || (failure = ReadJpegBlocks(*blocks))) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), failure->Reason.c_str());
        std::exit(1);
    }
    TTileMoves moves(grid);
    moves.Mix(plan);
    const std::string refusal = BlockMoveRefusal(blocks->Frame(), moves.Moves());
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s: --lossless: %s\n", file.c_str(), refusal.c_str());
        std::exit(2);
    }
    TMemorySink sink;
    blocks->Write(moves.Moves(), sink);
    return DecodeJpeg(sink.Bytes, 24);
}

TScore Measure(const std::string& file, const TVariant& variant, int32_t rows, int32_t cols, int32_t tile,
               uint64_t seed, const std::string& saveTo) {
    const int type = variant.Type, jpegQuality = variant.JpegQuality;
    TBitmap original;
    if (auto failure = OpenPictureFile(file, 24, original)) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), failure->Message.c_str());
        std::exit(1);
    }
    if (variant.ScalePercent != 100) original = Scaled(original, variant.ScalePercent);
    if (variant.Grey) original = Grey(original);
    if (variant.Unmixed) {
        if (jpegQuality > 0) original = DecodeJpeg(EncodeJpeg(original, jpegQuality), 24);
        const std::optional<TGridGuess> guess = FindGrid(original);
        std::printf("%-40s %s%s\n", file.c_str(), GridText(guess).c_str(), guess ? "  WRONG" : "");
        std::fflush(stdout);
        TScore score;
        score.GridRight = !guess;
        return score;
    }
    TTileGrid grid{original.Size(), rows, cols};
    if (tile > 0) {
        // Tiles of exactly tile x tile pixels: what is left over stays as
        // the strips.
        grid.Cols = std::clamp(original.Width() / tile, 2, 99);
        grid.Rows = std::clamp(original.Height() / tile, 2, 99);
        grid.Control = {std::min(original.Width(), grid.Cols * tile), std::min(original.Height(), grid.Rows * tile)};
    }
    const int32_t n = grid.Rows * grid.Cols;

    // Classes of equal-looking tiles, each tile in each of its turns.
    std::map<std::vector<TColor>, int> classes;
    std::vector<std::array<int, 4>> classOf(static_cast<size_t>(n));
    const int turnsToTry = type == 2 ? 4 : 1;
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c)
            for (int t = 0; t < turnsToTry; ++t)
                classOf[size_t(r * grid.Cols + c)][size_t(t)] =
                    classes.emplace(TileColours(original, grid, c, r, t), int(classes.size())).first->second;
    std::set<std::pair<int, int>> rightPairs, belowPairs;
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c) {
            const int here = classOf[size_t(r * grid.Cols + c)][0];
            if (c + 1 < grid.Cols) rightPairs.insert({here, classOf[size_t(r * grid.Cols + c + 1)][0]});
            if (r + 1 < grid.Rows) belowPairs.insert({here, classOf[size_t((r + 1) * grid.Cols + c)][0]});
        }

    // The puzzle: the mix, and for Type 2 a random turn of every cell.
    TBitmap puzzle = original, loaded = original;
    TRandom mixRandom(seed);
    MixTiles(puzzle, loaded, grid, mixRandom);
    TRandom planRandom(seed);
    const std::vector<TCell> plan = DrawMixPlan(grid.Rows, grid.Cols, planRandom);
    std::vector<int32_t> originalAt(static_cast<size_t>(n));  // mixed cell -> original tile
    for (int32_t i = 0; i < grid.Cols; ++i)
        for (int32_t j = 0; j < grid.Rows; ++j) {
            const TCell t = plan[size_t(i) * size_t(grid.Rows) + size_t(j)];
            originalAt[size_t(t.Row * grid.Cols + t.Col)] = j * grid.Cols + i;
        }
    std::vector<int> turnedBy(static_cast<size_t>(n), 0);
    if (type == 2) {
        TRandom turnRandom(seed ^ 0x5bd1e995u);
        for (int32_t i = 0; i < n; ++i) {
            turnedBy[size_t(i)] = turnRandom.Random(4);
            for (int k = 0; k < turnedBy[size_t(i)]; ++k)
                RotateTile90(puzzle, grid.CellRect(i % grid.Cols, i / grid.Cols));
        }
    }

    // Through JPEG, the file's blocks are kept too: the solver scores the
    // borders on the mix read tile by tile, as tilora-cli does.
    std::optional<TJpegBlocks> blocks;
    std::vector<uint8_t> jpeg;
    if (jpegQuality > 0) {
        jpeg = EncodeJpeg(puzzle, jpegQuality);
        puzzle = DecodeJpeg(jpeg, 24);
        blocks = TJpegBlocks::Open(jpeg);
        blocks->ReadBlocks();
    }
    if (variant.Lossless) puzzle = MixedByBlocks(file, grid, plan);

    TSolveOptions options;
    options.Turns = type == 2;
    std::optional<TBitmap> readByTiles;
    const auto readWith = [&](const TTileGrid& g) {
        if (blocks && !variant.PlainJpeg) readByTiles = solve::ReadByTiles(*blocks, puzzle.Size(), g, options.Budget);
        options.Scored = readByTiles ? &*readByTiles : nullptr;
    };
    const auto start = std::chrono::steady_clock::now();
    TScore score;
    if (variant.FindGrid) {
        // Right when the picture cut by the counts found has the tiles of
        // the truth (with --tile the truth leaves strips of its own).
        const std::optional<TGridGuess> guess = FindGrid(puzzle);
        const TTileGrid found = guess ? guess->Grid(puzzle.Size()) : TTileGrid{puzzle.Size(), 0, 0};
        score.GridRight = guess && found.Rows == grid.Rows && found.Cols == grid.Cols &&
                          found.TileWidth() == grid.TileWidth() && found.TileHeight() == grid.TileHeight();
        if (!score.GridRight) {
            score.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-40s %3dx%-3d grid found %s: scores 0\n", file.c_str(), grid.Cols, grid.Rows,
                        GridText(guess).c_str());
            std::fflush(stdout);
            return score;
        }
    }
    if (const TTileGrid wrong = OffByOne(grid, seed);
        variant.WrongGrid && (wrong.Cols != grid.Cols || wrong.Rows != grid.Rows)) {
        readWith(wrong);
        const TSolution solution = SolveTiles(puzzle, wrong, options);
        score.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        score.GridRight = false;
        std::printf("%-40s %3dx%-3d solved as %dx%d: scores 0  %7.3f s  confidence %.3f%s\n", file.c_str(), grid.Cols,
                    grid.Rows, wrong.Cols, wrong.Rows, score.Seconds, solution.Confidence,
                    solution.Doubtful() ? "  doubtful" : "");
        std::fflush(stdout);
        return score;
    }
    readWith(grid);
    const TSolution solution = SolveTiles(puzzle, grid, options);
    score.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!saveTo.empty()) {
        TBitmap solved = puzzle;
        ApplySolution(solved, grid, solution);
        const std::string name = saveTo + "/" + file.substr(file.find_last_of('/') + 1) + ".solved.jpg";
        SavePictureFile(solved, name, TPictureType::Jpeg);
    }
    // Each result cell as (original tile, net quarter turns).
    std::vector<std::pair<int32_t, int>> result(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const TPlacement& p = solution.Cells[size_t(i)];
        const int32_t from = p.Source.Row * grid.Cols + p.Source.Col;
        result[size_t(i)] = {originalAt[size_t(from)], (turnedBy[size_t(from)] + p.Turns) % 4};
    }
    double bestSum = -1;
    for (int g = 0; g < (type == 2 ? 4 : 1); ++g) {
        if (g % 2 == 1 && grid.Rows != grid.Cols) continue;  // a turned frame would not fit
        // The whole result turned g quarter turns counter-clockwise.
        std::vector<std::pair<int32_t, int>> turned(static_cast<size_t>(n));
        for (int32_t r = 0; r < grid.Rows; ++r)
            for (int32_t c = 0; c < grid.Cols; ++c) {
                int32_t x = c, y = r, width = grid.Cols, height = grid.Rows;
                for (int k = 0; k < g; ++k) {
                    const int32_t nx = y, ny = width - 1 - x;
                    x = nx, y = ny;
                    std::swap(width, height);
                }
                const auto& cell = result[size_t(r * grid.Cols + c)];
                turned[size_t(y * grid.Cols + x)] = {cell.first, (cell.second + g) % 4};
            }
        const auto classAt = [&](int32_t i) {
            return classOf[size_t(turned[size_t(i)].first)][size_t(turned[size_t(i)].second)];
        };
        int direct = 0, neighbours = 0, pairs = 0;
        for (int32_t r = 0; r < grid.Rows; ++r)
            for (int32_t c = 0; c < grid.Cols; ++c) {
                const int32_t i = r * grid.Cols + c;
                direct += classAt(i) == classOf[size_t(i)][0];
                if (c + 1 < grid.Cols) ++pairs, neighbours += rightPairs.count({classAt(i), classAt(i + 1)}) > 0;
                if (r + 1 < grid.Rows)
                    ++pairs, neighbours += belowPairs.count({classAt(i), classAt(i + grid.Cols)}) > 0;
            }
        const double d = double(direct) / n, nb = double(neighbours) / pairs;
        if (d + nb > bestSum) {
            bestSum = d + nb;
            score.Direct = d;
            score.Neighbour = nb;
            score.Perfect = direct == n;
        }
    }
    std::printf("%-40s %3dx%-3d direct %6.2f%%  neighbour %6.2f%%  %s  %7.3f s  confidence %.3f%s\n", file.c_str(),
                grid.Cols, grid.Rows, 100 * score.Direct, 100 * score.Neighbour, score.Perfect ? "perfect" : "       ",
                score.Seconds, solution.Confidence, solution.Doubtful() ? "  doubtful" : "");
    std::fflush(stdout);
    return score;
}

}  // namespace

int main(int argc, char** argv) {
    TVariant variant;
    int32_t rows = 20, cols = 27, tile = 0;
    uint64_t seed = 20101;
    std::vector<std::string> files;
    std::string saveTo;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&] {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return std::string(argv[++i]);
        };
        if (arg == "--type") variant.Type = std::atoi(value().c_str());
        else if (arg == "--rows") rows = std::atoi(value().c_str());
        else if (arg == "--cols") cols = std::atoi(value().c_str());
        else if (arg == "--tile") tile = std::atoi(value().c_str());
        else if (arg == "--seed") seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (arg == "--jpeg") variant.JpegQuality = std::clamp(std::atoi(value().c_str()), 1, 100);
        else if (arg == "--lossless") variant.Lossless = true;
        else if (arg == "--plain-jpeg") variant.PlainJpeg = true;
        else if (arg == "--grey") variant.Grey = true;
        else if (arg == "--scale") variant.ScalePercent = std::clamp(std::atoi(value().c_str()), 10, 400);
        else if (arg == "--find-grid") variant.FindGrid = true;
        else if (arg == "--unmixed") variant.Unmixed = true;
        else if (arg == "--wrong-grid") variant.WrongGrid = true;
        else if (arg == "--save") saveTo = value();
        else files.push_back(arg);
    }
    // Turns need square tiles, which a grid one count off has not.
    if (files.empty() || (variant.Type != 1 && variant.Type != 2) || (variant.Unmixed && !variant.FindGrid) ||
        (variant.WrongGrid && (variant.FindGrid || variant.Type == 2)) ||
        (variant.Lossless &&
         (variant.Type != 1 || tile > 0 || variant.JpegQuality > 0 || variant.Grey || variant.ScalePercent != 100))) {
        std::fprintf(stderr,
                     "usage: solve_jigsaw [--type 1|2] [--rows R --cols C | --tile N] [--seed S] [--jpeg Q "
                     "[--plain-jpeg] | --lossless] [--grey] [--scale P] [--save DIR] [--find-grid [--unmixed] | "
                     "--wrong-grid] FILE...\n"
                     "(--wrong-grid is for Type 1 only; --lossless for Type 1 with the grid given)\n");
        return 2;
    }
    std::vector<TScore> scores;
    for (size_t i = 0; i < files.size(); ++i)
        scores.push_back(Measure(files[i], variant, rows, cols, tile, seed + i, saveTo));
    const auto gridsRight = std::count_if(scores.begin(), scores.end(), [](const TScore& s) { return s.GridRight; });
    if (variant.Unmixed) {
        std::printf("never mixed, %zu pictures: a grid wrongly found in %zu\n", scores.size(),
                    scores.size() - size_t(gridsRight));
        return 0;
    }
    double direct = 0, neighbour = 0;
    int perfect = 0;
    std::vector<double> times;
    for (const TScore& s : scores) {
        direct += s.Direct;
        neighbour += s.Neighbour;
        perfect += s.Perfect;
        times.push_back(s.Seconds);
    }
    std::sort(times.begin(), times.end());
    const double median =
        times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    if (variant.FindGrid) std::printf("grid found right: %zu/%zu\n", size_t(gridsRight), scores.size());
    std::printf("Type %d, %zu pictures: direct %.2f%%  neighbour %.2f%%  perfect %d/%zu  median %.3f s  max %.3f s\n",
                variant.Type, scores.size(), 100 * direct / double(scores.size()),
                100 * neighbour / double(scores.size()), perfect, scores.size(), median, times.back());
    return 0;
}
