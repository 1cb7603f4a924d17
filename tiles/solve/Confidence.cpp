#include "tiles/solve/Confidence.h"

#include <algorithm>
#include <cmath>
#include <numeric>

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

// How b (as placed on a's side `side`) and a rank in each other's lists:
// whether either is the other's first choice, and whether both are. Read
// from the lists themselves, not from the buddies the stages trust, which
// a stage may confirm further: the weights were fitted to these.
struct TChoice {
    bool Either = false, Both = false;
};
TChoice FirstChoices(const TPuzzle& puzzle, const TPut& a, const TPut& b, int side) {
    const int32_t ea = 4 * a.Tile + StoredSide(a.Orient, side), eb = 4 * b.Tile + StoredSide(b.Orient, Opposite(side));
    const bool same = Mirrored(a.Orient) != Mirrored(b.Orient);
    const TBestMatches& best = puzzle.Best;
    const bool ab = best.Count(ea) && best.At(ea, 0).Edge == eb && best.At(ea, 0).Same == same;
    const bool ba = best.Count(eb) && best.At(eb, 0).Edge == ea && best.At(eb, 0).Same == same;
    return {ab || ba, ab && ba};
}

// The size of each cell's group of cells joined by seams whose tiles are
// each other's first choice (`right`, `below`: the seams to the right of
// and below each cell).
std::vector<int32_t> GroupSizes(const TPuzzle& puzzle, const std::vector<uint8_t>& right,
                                const std::vector<uint8_t>& below) {
    std::vector<int32_t> parent(size_t(puzzle.Tiles));
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int32_t i) {
        while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    for (int32_t i = 0; i < puzzle.Tiles; ++i) {
        if (right[size_t(i)]) parent[size_t(find(i))] = find(i + 1);
        if (below[size_t(i)]) parent[size_t(find(i))] = find(i + puzzle.Cols);
    }
    std::vector<int32_t> size(size_t(puzzle.Tiles), 0), sizes(size_t(puzzle.Tiles));
    for (int32_t i = 0; i < puzzle.Tiles; ++i) ++size[size_t(find(i))];
    for (int32_t i = 0; i < puzzle.Tiles; ++i) sizes[size_t(i)] = size[size_t(find(i))];
    return sizes;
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

    // Per cell: seams, hopeless ones and first choices, and whether the
    // seams right and below join mutual first choices; per direction, seams
    // and mutual first choices.
    std::vector<uint8_t> seamsAt(cells, 0), hopeless(cells, 0), first(cells, 0), right(cells, 0), below(cells, 0);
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
                const TChoice choice = FirstChoices(puzzle, p, n, side);
                for (const size_t k : {i, j}) ++seamsAt[k], hopeless[k] += isHopeless, first[k] += choice.Either;
                const int way = side == kRight ? 0 : 1;
                ++links[way];
                buddies[way] += choice.Both;
                (side == kRight ? right : below)[i] = choice.Both;
            }
        }
    const auto share = [](int64_t part, int64_t whole) { return whole ? double(part) / double(whole) : 1.0; };
    const double bothWays = std::min(share(buddies[0], links[0]), share(buddies[1], links[1]));

    const std::vector<int32_t> groupSize = GroupSizes(puzzle, right, below);

    bool rowsFit = true, colsFit = true;
    JudgeGrid(fit, puzzle.Rows, puzzle.Cols, rowsFit, colsFit);
    out.RowsFit = rowsFit;
    out.ColsFit = colsFit;
    const float misfit = rowsFit && colsFit ? 1.0f : kMisfit;

    double total = 0;
    for (size_t i = 0; i < cells; ++i) {
        const double n = std::max<int>(seamsAt[i], 1);
        const double logit = kBias + kPerHopeless * hopeless[i] / n + kPerFirst * first[i] / n +
                             kPerGroup * double(groupSize[i]) / double(cells) + kPerBothWays * bothWays;
        out.Cells[i] = misfit * float(1.0 / (1.0 + std::exp(-logit)));
        total += out.Cells[i];
    }
    out.Overall = total / double(cells);
    return out;
}

}  // namespace tilora::solve
