#include "tiles/solve/Growth.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_map>

namespace tilora::solve {

namespace {

struct TChoice {
    int32_t Tile = -1;
    int Orient = 0;
    double Priority = -1;
};

// A board twice the frame in each direction. The picture first grows freely
// from its first tile; then a window the size of the frame is laid over it
// where it holds the most tiles, and only cells inside it stay open.
class TBoard {
public:
    TBoard(int32_t rows, int32_t cols, int32_t tiles, bool strips)
        : Rows(rows),
          Cols(cols),
          Width(2 * std::max(rows, cols) + 1),
          Height(2 * std::max(rows, cols) + 1),
          UseStrips(strips),
          cells_(size_t(Width) * size_t(Height)),
          stamps_(cells_.size(), 0),
          placed_(size_t(tiles), 0) {}

    const int32_t Rows, Cols, Width, Height;
    const bool UseStrips;
    int32_t Count = 0;
    // Lists of partners made afresh during this growth, by edge.
    std::unordered_map<int32_t, std::vector<TMatch>> Fresh;
    // The window once laid: its corner and size (cols x rows, or turned).
    bool Windowed = false, Turned = false;
    int32_t WinX = 0, WinY = 0, WinW = 0, WinH = 0;

    const TPut& At(int32_t x, int32_t y) const { return cells_[size_t(y) * size_t(Width) + size_t(x)]; }
    uint32_t& Stamp(int32_t x, int32_t y) { return stamps_[size_t(y) * size_t(Width) + size_t(x)]; }
    bool Placed(int32_t tile) const { return placed_[size_t(tile)] != 0; }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < Width && y < Height; }
    bool InWindow(int32_t x, int32_t y) const { return x >= WinX && y >= WinY && x < WinX + WinW && y < WinY + WinH; }
    bool Open(int32_t x, int32_t y) const { return Inside(x, y) && At(x, y).Tile < 0 && (!Windowed || InWindow(x, y)); }
    void Put(int32_t x, int32_t y, int32_t tile, int orient) {
        cells_[size_t(y) * size_t(Width) + size_t(x)] = {tile, orient};
        placed_[size_t(tile)] = 1;
        ++Count;
    }
    void Take(int32_t x, int32_t y) {
        TPut& cell = cells_[size_t(y) * size_t(Width) + size_t(x)];
        placed_[size_t(cell.Tile)] = 0;
        cell = {};
        --Count;
    }
    // The frame column and row of a board cell, known once the window lies
    // upright; -1 before.
    int32_t FrameCol(int32_t x) const { return Windowed && !Turned ? x - WinX : -1; }
    int32_t FrameRow(int32_t y) const { return Windowed && !Turned ? y - WinY : -1; }

    // Lays the window where it covers the most weight (one weight per
    // placed cell, from `weight`), turned a quarter turn too when
    // `turnedToo`, and takes out every tile outside.
    template <class TWeight>
    void LayWindow(bool turnedToo, const TWeight& weight) {
        // Weights above and left of each point.
        const size_t w = size_t(Width) + 1;
        std::vector<int32_t> sums(w * (size_t(Height) + 1), 0);
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                sums[size_t(y + 1) * w + size_t(x + 1)] =
                    sums[size_t(y) * w + size_t(x + 1)] + sums[size_t(y + 1) * w + size_t(x)] -
                    sums[size_t(y) * w + size_t(x)] + (At(x, y).Tile >= 0 ? weight(x, y) : 0);
        int32_t best = -1;
        for (int turned = 0; turned < (turnedToo ? 2 : 1); ++turned) {
            const int32_t ww = turned ? Rows : Cols, wh = turned ? Cols : Rows;
            for (int32_t y = 0; y + wh <= Height; ++y)
                for (int32_t x = 0; x + ww <= Width; ++x) {
                    const int32_t n = sums[size_t(y + wh) * w + size_t(x + ww)] - sums[size_t(y) * w + size_t(x + ww)] -
                                      sums[size_t(y + wh) * w + size_t(x)] + sums[size_t(y) * w + size_t(x)];
                    if (n > best) best = n, WinX = x, WinY = y, WinW = ww, WinH = wh, Turned = turned != 0;
                }
        }
        Windowed = true;
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                if (At(x, y).Tile >= 0 && !InWindow(x, y)) Take(x, y);
    }

private:
    std::vector<TPut> cells_;
    std::vector<uint32_t> stamps_;
    std::vector<uint8_t> placed_;
};

// The best partners among the tiles not yet placed of the edge facing
// direction `dir` from a placed tile, for when all its listed ones are.
std::vector<TMatch> FreshMatches(const TPuzzle& puzzle, const TBoard& board, int32_t edge, int dir, bool mirrored) {
    TBestMatches one(1);
    std::vector<uint8_t> tried(puzzle.Twins ? size_t(puzzle.Tiles) : 0, 0);
    for (int32_t tile = 0; tile < puzzle.Tiles; ++tile) {
        if (board.Placed(tile)) continue;
        // Of twins not yet placed, the first stands for all.
        if (puzzle.Twins && tried[size_t(puzzle.FirstTwin(tile))]++) continue;
        for (int o : puzzle.Orientations) {
            const int32_t facing = 4 * tile + StoredSide(o, Opposite(dir));
            const bool same = mirrored != Mirrored(o);
            one.Offer(0, {puzzle.Borders.Cost(edge, facing, same), facing, same});
        }
    }
    return std::vector<TMatch>(&one.At(0, 0), &one.At(0, 0) + one.Count(0));
}

// The surest tile and orientation for the open cell (x, y) beside placed
// tiles, and how sure: best buddies on every placed side first.
TChoice Evaluate(const TPuzzle& puzzle, TBoard& board, int32_t x, int32_t y) {
    struct TNeighbour {
        int Dir;
        TPut Put;
    };
    std::array<TNeighbour, 4> neighbours;
    int count = 0;
    for (int d = 0; d < 4; ++d) {
        const int32_t nx = x + kDx[d], ny = y + kDy[d];
        if (board.Inside(nx, ny) && board.At(nx, ny).Tile >= 0) neighbours[size_t(count++)] = {d, board.At(nx, ny)};
    }
    TChoice choice;
    if (count == 0) return choice;

    // Candidates: the best partners of the neighbours' facing edges.
    std::array<std::pair<int32_t, int>, 4 * size_t(kKeep)> candidates;
    int candidateCount = 0;
    float bound = 0;
    bool bounded = true;
    const auto gather = [&](int i, bool refill) {
        const TNeighbour& n = neighbours[size_t(i)];
        const int32_t edge = 4 * n.Put.Tile + StoredSide(n.Put.Orient, Opposite(n.Dir));
        auto fresh = board.Fresh.find(edge);
        if (refill && fresh == board.Fresh.end() && puzzle.Best.Full(edge))
            fresh =
                board.Fresh.emplace(edge, FreshMatches(puzzle, board, edge, Opposite(n.Dir), Mirrored(n.Put.Orient)))
                    .first;
        const TMatch* list = fresh != board.Fresh.end() ? fresh->second.data() : &puzzle.Best.At(edge, 0);
        const int listed = fresh != board.Fresh.end() ? int(fresh->second.size()) : puzzle.Best.Count(edge);
        for (int k = 0; k < listed; ++k) {
            const TMatch& m = list[k];
            const int32_t tile = m.Edge / 4;
            if (tile >= puzzle.Tiles || board.Placed(tile)) continue;
            const int o =
                puzzle.OrientFor[size_t(n.Dir)][size_t(m.Edge % 4)][size_t(int(Mirrored(n.Put.Orient)) ^ int(m.Same))];
            if (o < 0) continue;
            const std::pair<int32_t, int> c{tile, o};
            // A twin of a candidate, lying the same way, is the same candidate.
            const auto same = [&](const std::pair<int32_t, int>& d) {
                return d == c || (puzzle.Twins && d.second == o && puzzle.FirstTwin(d.first) == puzzle.FirstTwin(tile));
            };
            if (std::none_of(candidates.begin(), candidates.begin() + candidateCount, same))
                candidates[size_t(candidateCount++)] = c;
        }
        bound += Relative(listed ? list[listed - 1].Cost : 0.0f, puzzle.Best.Second(edge));
        bounded = bounded && listed == kKeep;
    };
    for (int i = 0; i < count; ++i) gather(i, false);
    if (candidateCount == 0 && puzzle.Tiles - board.Count > puzzle.Budget.ScanAll) {
        // Every listed partner is placed and too many tiles remain to try
        // them all at every look: list the best of the rest, once for each
        // edge in this growth.
        bound = 0;
        bounded = true;
        for (int i = 0; i < count; ++i) gather(i, true);
    }

    const int32_t frameCol = board.UseStrips ? board.FrameCol(x) : -1;
    const int32_t frameRow = board.UseStrips ? board.FrameRow(y) : -1;
    const auto cost = [&](int32_t tile, int o) {
        float sum = 0;
        for (int i = 0; i < count; ++i) {
            const TNeighbour& n = neighbours[size_t(i)];
            sum += puzzle.PairCost(n.Put.Tile, n.Put.Orient, tile, o, Opposite(n.Dir));
        }
        // Once the picture spans the frame, the strips are neighbours too.
        if (frameCol >= 0 && frameRow >= 0) sum += puzzle.StripCost(tile, o, frameCol, frameRow);
        return sum;
    };

    float first = INFINITY, second = INFINITY;
    const auto consider = [&](int32_t tile, int o) {
        const float c = cost(tile, o);
        if (c < first) {
            second = first;
            first = c;
            choice.Tile = tile;
            choice.Orient = o;
        } else if (c < second) {
            second = c;
        }
    };
    if (candidateCount > 0) {
        for (int i = 0; i < candidateCount; ++i) consider(candidates[size_t(i)].first, candidates[size_t(i)].second);
        // Tiles outside every list cost at least the lists' last entries.
        if (bounded) second = std::min(second, bound);
    } else {
        std::vector<uint8_t> tried(puzzle.Twins ? size_t(puzzle.Tiles) : 0, 0);
        for (int32_t tile = 0; tile < puzzle.Tiles; ++tile)
            if (!board.Placed(tile) && !(puzzle.Twins && tried[size_t(puzzle.FirstTwin(tile))]++))
                for (int o : puzzle.Orientations) consider(tile, o);
    }
    if (choice.Tile < 0) return choice;
    double confidence = (std::isfinite(second) && second > 0) ? 1.0 - double(first) / double(second) : 0.0;
    confidence = std::clamp(confidence, 0.0, 1.0);
    bool buddies = true;
    for (int i = 0; i < count && buddies; ++i) {
        const TNeighbour& n = neighbours[size_t(i)];
        buddies = puzzle.BestBuddies(n.Put.Tile, n.Put.Orient, choice.Tile, choice.Orient, Opposite(n.Dir));
    }
    // Best buddies on every placed side come first, then the surest.
    choice.Priority = confidence + (buddies ? 1.0 : 0.0) + 0.05 * (count - 1);
    return choice;
}

}  // namespace

std::vector<int32_t> SeedTiles(const TPuzzle& puzzle, size_t count) {
    // Paikin and Tal's choice: a tile with best buddies all round whose
    // buddies have them too, the surest such.
    const auto buddySides = [&](int32_t tile) {
        int sides = 0;
        for (int s = 0; s < 4; ++s) {
            const int32_t e = 4 * tile + s;
            const int32_t buddy = puzzle.Best.Buddy(e);
            if (buddy >= 0 && buddy < 4 * puzzle.Tiles) ++sides;
        }
        return sides;
    };
    std::vector<std::pair<double, int32_t>> scores;
    for (int32_t t = 0; t < puzzle.Tiles; ++t) {
        double score = 10.0 * buddySides(t);
        for (int s = 0; s < 4; ++s) {
            const int32_t e = 4 * t + s;
            if (!puzzle.Best.Count(e)) continue;
            const TMatch& m = puzzle.Best.At(e, 0);
            if (m.Edge < 4 * puzzle.Tiles && puzzle.Best.Buddy(e) == m.Edge) score += 2.0 * buddySides(m.Edge / 4);
            const float second = puzzle.Best.Second(e);
            if (second > 0) score += 1.0 - double(m.Cost) / double(second);
        }
        scores.push_back({-score, t});
    }
    count = std::min(count, scores.size());
    std::partial_sort(scores.begin(), scores.begin() + ptrdiff_t(count), scores.end());
    std::vector<int32_t> seeds;
    for (size_t i = 0; i < count; ++i) seeds.push_back(scores[i].second);
    return seeds;
}

std::vector<int32_t> SeedsOfGroups(const TPuzzle& puzzle, size_t count) {
    std::vector<int32_t> seeds;
    if (!count) return seeds;
    // Each seed's group is marked by following best buddies from it.
    std::vector<bool> taken(size_t(puzzle.Tiles), false);
    std::vector<int32_t> stack;
    for (const int32_t tile : SeedTiles(puzzle, size_t(puzzle.Tiles))) {
        if (taken[size_t(tile)]) continue;
        seeds.push_back(tile);
        if (seeds.size() == count) break;
        taken[size_t(tile)] = true;
        stack.assign(1, tile);
        while (!stack.empty()) {
            const int32_t t = stack.back();
            stack.pop_back();
            for (int s = 0; s < 4; ++s) {
                const int32_t buddy = puzzle.Best.Buddy(4 * t + s);
                if (buddy < 0 || buddy >= 4 * puzzle.Tiles || taken[size_t(buddy / 4)]) continue;
                taken[size_t(buddy / 4)] = true;
                stack.push_back(buddy / 4);
            }
        }
    }
    return seeds;
}

TArrangement Grow(const TPuzzle& puzzle, const TArrangement* seed, int32_t firstTile, bool useStrips,
                  const TCell* shift, TGrowthProgress* progress) {
    // A seed with no tile in it (a shake that took out the whole frame)
    // gives nothing to grow from: grow afresh from the surest tile.
    if (seed && std::none_of(seed->Cells.begin(), seed->Cells.end(), [](const TPut& p) { return p.Tile >= 0; }))
        seed = nullptr, shift = nullptr, firstTile = SeedTiles(puzzle, 1).front();
    TBoard board(puzzle.Rows, puzzle.Cols, puzzle.Tiles, useStrips);
    struct TEntry {
        double Priority;
        int32_t X, Y;
        uint32_t Stamp;
        bool operator<(const TEntry& o) const { return Priority < o.Priority; }
    };
    std::priority_queue<TEntry> queue;
    const auto push = [&](int32_t x, int32_t y) {
        if (!board.Open(x, y)) return;
        const TChoice c = Evaluate(puzzle, board, x, y);
        if (c.Tile < 0) return;
        queue.push({c.Priority, x, y, ++board.Stamp(x, y)});
    };
    const auto pushAll = [&] {
        queue = {};
        for (int32_t y = 0; y < board.Height; ++y)
            for (int32_t x = 0; x < board.Width; ++x)
                if (board.At(x, y).Tile >= 0)
                    for (int d = 0; d < 4; ++d) push(x + kDx[d], y + kDy[d]);
    };
    // Places the surest candidate again and again until every tile is in.
    const auto grow = [&] {
        while (board.Count < puzzle.Tiles) {
            if (queue.empty()) {
                pushAll();
                if (queue.empty()) break;
            }
            const TEntry top = queue.top();
            queue.pop();
            if (!board.Open(top.X, top.Y) || top.Stamp != board.Stamp(top.X, top.Y)) continue;
            const TChoice c = Evaluate(puzzle, board, top.X, top.Y);
            if (c.Tile < 0) continue;
            if (c.Priority < top.Priority - 1e-9) {
                queue.push({c.Priority, top.X, top.Y, ++board.Stamp(top.X, top.Y)});
                continue;
            }
            board.Put(top.X, top.Y, c.Tile, c.Orient);
            if (progress && progress->Report && board.Count % 512 == 0) {
                // Tiles outside the window go back, so count what was reached.
                const double done = progress->From + (progress->To - progress->From) * board.Count / puzzle.Tiles;
                if (done > progress->Done) progress->Report(progress->Done = done);
            }
            for (int d = 0; d < 4; ++d) push(top.X + kDx[d], top.Y + kDy[d]);
        }
    };

    const int32_t middleX = board.Width / 2, middleY = board.Height / 2;
    if (seed && shift) {
        board.Windowed = true;
        board.WinX = middleX - puzzle.Cols / 2, board.WinY = middleY - puzzle.Rows / 2, board.WinW = puzzle.Cols,
        board.WinH = puzzle.Rows;
        for (int32_t r = 0; r < puzzle.Rows; ++r)
            for (int32_t c = 0; c < puzzle.Cols; ++c)
                if (seed->At(c, r).Tile >= 0)
                    board.Put(board.WinX + c + shift->Col, board.WinY + r + shift->Row, seed->At(c, r).Tile,
                              seed->At(c, r).Orient);
        pushAll();
        grow();
    } else if (seed) {
        // The seed keeps its shape, around the board's middle.
        for (int32_t r = 0; r < puzzle.Rows; ++r)
            for (int32_t c = 0; c < puzzle.Cols; ++c)
                if (seed->At(c, r).Tile >= 0)
                    board.Put(middleX - puzzle.Cols / 2 + c, middleY - puzzle.Rows / 2 + r, seed->At(c, r).Tile,
                              seed->At(c, r).Orient);
    } else {
        board.Put(middleX, middleY, firstTile, 0);
    }
    if (!board.Windowed) {
        pushAll();
        grow();
        // Tiles joined to their neighbours by best buddies weigh most: strands
        // grown past the picture's true edge seldom are.
        board.LayWindow(puzzle.Rows != puzzle.Cols && puzzle.Allowed[1], [&](int32_t x, int32_t y) {
            const TPut& p = board.At(x, y);
            int32_t links = 1;
            for (int d = 0; d < 4; ++d) {
                const int32_t nx = x + kDx[d], ny = y + kDy[d];
                if (!board.Inside(nx, ny) || board.At(nx, ny).Tile < 0) continue;
                const TPut& n = board.At(nx, ny);
                links += 2 * puzzle.BestBuddies(p.Tile, p.Orient, n.Tile, n.Orient, d);
            }
            return links;
        });
        pushAll();
        grow();
    }

    TArrangement result{puzzle.Rows, puzzle.Cols, std::vector<TPut>(size_t(puzzle.Tiles))};
    for (int32_t y = 0; y < board.WinH; ++y)
        for (int32_t x = 0; x < board.WinW; ++x) {
            const TPut& p = board.At(board.WinX + x, board.WinY + y);
            if (!board.Turned) {
                result.At(x, y) = p;
            } else {
                // Grown on its side: a quarter turn counter-clockwise brings
                // cell (x, y) of the rows-wide window to (y, WinW - 1 - x).
                result.At(y, board.WinW - 1 - x) = {p.Tile, Compose(1, p.Orient)};
            }
        }
    return result;
}

bool RegrowIfCheaper(const TPuzzle& puzzle, const TArrangement& seed, TArrangement& a, double& cost, bool strips) {
    const TCell none{0, 0};
    TArrangement grown = Grow(puzzle, &seed, -1, strips, &none);
    const double grownCost = puzzle.TotalCost(grown, strips);
    if (!(grownCost < cost)) return false;
    a = std::move(grown);
    cost = grownCost;
    return true;
}

}  // namespace tilora::solve
