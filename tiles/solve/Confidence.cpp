#include "tiles/solve/Confidence.h"

#include <algorithm>
#include <cmath>

#include "tiles/solve/Groups.h"

namespace tilora::solve {

namespace {

// A seam this many times its sides' second-best costs is no fit at all.
constexpr float kHopelessSeam = 1.5f;
// The weights of a logistic model of whether a cell holds the right tile,
// fitted on the tuning photographs (every variant of the solver's log):
// the share of the cell's seams that are hopeless, and that are some
// side's first choice; the share of all tiles in its group of best
// buddies; the share of best buddies among the seams of the direction
// that has fewer.
constexpr double kBias = -3.15, kPerHopeless = -2.5, kPerFirst = 0.85, kPerGroup = 3.5, kPerBothWays = 5.3;
// A grid that does not fit leaves each cell this share of its chance.
constexpr float kMisfit = 0.1f;
// A direction fits when its seams show at least this share of the other
// direction's, once the stronger shows more than kSeamsShown.
constexpr double kFitShare = 0.4, kSeamsShown = 0.1;
constexpr int32_t kLeastJudged = 3;

// Whether b (as placed on a's side `side`) is a's side's first choice, or
// a is b's.
bool FirstChoice(const TPuzzle& puzzle, const TPut& a, const TPut& b, int side) {
    const int32_t ea = 4 * a.Tile + StoredSide(a.Orient, side), eb = 4 * b.Tile + StoredSide(b.Orient, Opposite(side));
    const bool same = Mirrored(a.Orient) != Mirrored(b.Orient);
    const TBestMatches& best = puzzle.Best;
    return (best.Count(ea) && best.At(ea, 0).Edge == eb && best.At(ea, 0).Same == same) ||
           (best.Count(eb) && best.At(eb, 0).Edge == ea && best.At(eb, 0).Same == same);
}

}  // namespace

void JudgeGrid(const TGridFit& fit, int32_t rows, int32_t cols, bool& rowsFit, bool& colsFit) {
    const double stronger = std::max(fit.RowStrength, fit.ColStrength);
    const auto fits = [&](double strength, int32_t count, bool other) {
        if (strength <= kSeamsShown && other) return false;
        return !(stronger > kSeamsShown && count >= kLeastJudged && strength < kFitShare * stronger);
    };
    rowsFit = fits(fit.RowStrength, rows, fit.OtherRows);
    colsFit = fits(fit.ColStrength, cols, fit.OtherCols);
}

TConfidence Confidence(const TPuzzle& puzzle, const TArrangement& a, const TGridFit& fit) {
    TConfidence out;
    const size_t cells = size_t(puzzle.Tiles);
    out.Cells.assign(cells, 0.0f);
    if (cells == 0) return out;

    // Per cell: seams, hopeless ones and first choices; per direction, seams
    // and best buddies.
    std::vector<uint8_t> seamsAt(cells, 0), hopeless(cells, 0), first(cells, 0);
    int64_t links[2] = {0, 0}, buddies[2] = {0, 0};
    for (int32_t r = 0; r < puzzle.Rows; ++r)
        for (int32_t c = 0; c < puzzle.Cols; ++c) {
            const size_t i = size_t(r) * size_t(puzzle.Cols) + size_t(c);
            for (const int side : {kRight, kBottom}) {
                const int32_t nc = c + kDx[side], nr = r + kDy[side];
                if (nc >= puzzle.Cols || nr >= puzzle.Rows) continue;
                const size_t j = size_t(nr) * size_t(puzzle.Cols) + size_t(nc);
                const TPut &p = a.Cells[i], &n = a.Cells[j];
                const bool isHopeless = puzzle.PairCost(p.Tile, p.Orient, n.Tile, n.Orient, side) >= kHopelessSeam;
                const bool isFirst = FirstChoice(puzzle, p, n, side);
                for (const size_t k : {i, j}) ++seamsAt[k], hopeless[k] += isHopeless, first[k] += isFirst;
                const int way = side == kRight ? 0 : 1;
                ++links[way];
                buddies[way] += puzzle.BestBuddies(p.Tile, p.Orient, n.Tile, n.Orient, side);
            }
        }
    const auto share = [](int64_t part, int64_t whole) { return whole ? double(part) / double(whole) : 1.0; };
    const double bothWays = std::min(share(buddies[0], links[0]), share(buddies[1], links[1]));

    const std::vector<int32_t> group = Segments(puzzle, a);
    std::vector<int32_t> groupSize(cells, 0);
    for (const int32_t g : group) ++groupSize[size_t(g)];

    bool rowsFit = true, colsFit = true;
    JudgeGrid(fit, puzzle.Rows, puzzle.Cols, rowsFit, colsFit);
    out.RowsFit = rowsFit;
    out.ColsFit = colsFit;
    const float misfit = rowsFit && colsFit ? 1.0f : kMisfit;

    double total = 0;
    for (size_t i = 0; i < cells; ++i) {
        const double n = std::max<int>(seamsAt[i], 1);
        const double logit = kBias + kPerHopeless * hopeless[i] / n + kPerFirst * first[i] / n +
                             kPerGroup * double(groupSize[size_t(group[i])]) / double(cells) + kPerBothWays * bothWays;
        out.Cells[i] = misfit * float(1.0 / (1.0 + std::exp(-logit)));
        total += out.Cells[i];
    }
    out.Overall = total / double(cells);
    return out;
}

}  // namespace tilora::solve
