#include "tiles/solve/Groups.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

#include "tiles/solve/Growth.h"

namespace tilora::solve {

namespace {

// Groups of fewer tiles are not moved as a whole.
constexpr int32_t kLeastMoved = 4;

// A group in one of its turns: its cells from its own top left corner,
// the tiles there as they would then lie, and the sides of them that
// face no cell of the group; where the group's corner lies now.
struct TShape {
    int32_t W = 0, H = 0, X = 0, Y = 0;
    std::vector<TCell> At;
    std::vector<TPut> Put;
    std::vector<std::pair<int32_t, int>> Rim;
};

// The group on `cells` of `a` in every allowed turn, unturned first.
std::vector<TShape> Shapes(const TPuzzle& puzzle, const TArrangement& a, const std::vector<int32_t>& cells) {
    int32_t minC = puzzle.Cols, minR = puzzle.Rows, maxC = -1, maxR = -1;
    for (const int32_t i : cells)
        minC = std::min(minC, i % puzzle.Cols), maxC = std::max(maxC, i % puzzle.Cols),
        minR = std::min(minR, i / puzzle.Cols), maxR = std::max(maxR, i / puzzle.Cols);
    std::vector<TShape> shapes;
    for (const int t : puzzle.Orientations) {
        TShape shape;
        shape.W = maxC - minC + 1, shape.H = maxR - minR + 1;
        shape.X = minC, shape.Y = minR;
        if (TurnsOf(t) % 2) std::swap(shape.W, shape.H);
        std::vector<int32_t> index(size_t(shape.W) * size_t(shape.H), -1);
        for (const int32_t i : cells) {
            // The same move of cells as turning the whole picture.
            int32_t x = i % puzzle.Cols - minC, y = i / puzzle.Cols - minR, w = maxC - minC + 1, h = maxR - minR + 1;
            if (Mirrored(t)) x = w - 1 - x;
            for (int k = 0; k < TurnsOf(t); ++k) {
                const int32_t nx = y, ny = w - 1 - x;
                x = nx, y = ny;
                std::swap(w, h);
            }
            index[size_t(y) * size_t(shape.W) + size_t(x)] = int32_t(shape.At.size());
            shape.At.push_back({x, y});
            shape.Put.push_back({a.Cells[size_t(i)].Tile, Compose(t, a.Cells[size_t(i)].Orient)});
        }
        for (int32_t k = 0; k < int32_t(shape.At.size()); ++k)
            for (int d = 0; d < 4; ++d) {
                const int32_t nx = shape.At[size_t(k)].Col + kDx[d], ny = shape.At[size_t(k)].Row + kDy[d];
                if (nx < 0 || ny < 0 || nx >= shape.W || ny >= shape.H ||
                    index[size_t(ny) * size_t(shape.W) + size_t(nx)] < 0)
                    shape.Rim.push_back({k, d});
            }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

}  // namespace

std::vector<std::vector<int32_t>> Members(const std::vector<int32_t>& label) {
    std::vector<std::vector<int32_t>> members;
    for (size_t i = 0; i < label.size(); ++i) {
        if (size_t(label[i]) >= members.size()) members.resize(size_t(label[i]) + 1);
        members[size_t(label[i])].push_back(int32_t(i));
    }
    return members;
}

TArrangement LargestSegment(const TPuzzle& puzzle, const TArrangement& a) {
    const std::vector<int32_t> label = Segments(puzzle, a);
    TArrangement segment{puzzle.Rows, puzzle.Cols, std::vector<TPut>(size_t(puzzle.Tiles))};
    for (int32_t i = 0; i < puzzle.Tiles; ++i)
        if (label[size_t(i)] == 0) segment.Cells[size_t(i)] = a.Cells[size_t(i)];
    return segment;
}

std::vector<int32_t> Segments(const TPuzzle& puzzle, const TArrangement& a, bool looped, float cheap) {
    std::vector<int32_t> parent(static_cast<size_t>(puzzle.Tiles));
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int32_t i) {
        while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    // Best buddies to the right of and below each cell.
    std::vector<uint8_t> right(static_cast<size_t>(puzzle.Tiles), 0), below(static_cast<size_t>(puzzle.Tiles), 0);
    for (int32_t r = 0; r < puzzle.Rows; ++r)
        for (int32_t c = 0; c < puzzle.Cols; ++c) {
            const TPut& p = a.At(c, r);
            const size_t i = size_t(r) * size_t(puzzle.Cols) + size_t(c);
            const auto linked = [&](const TPut& n, int side) {
                return puzzle.BestBuddies(p.Tile, p.Orient, n.Tile, n.Orient, side) ||
                       (cheap > 0 && puzzle.PairCost(p.Tile, p.Orient, n.Tile, n.Orient, side) < cheap);
            };
            right[i] = c + 1 < puzzle.Cols && linked(a.At(c + 1, r), kRight);
            below[i] = r + 1 < puzzle.Rows && linked(a.At(c, r + 1), kBottom);
        }
    const auto join = [&](int32_t i, int32_t j) { parent[size_t(find(i))] = find(j); };
    for (int32_t r = 0; r < puzzle.Rows; ++r)
        for (int32_t c = 0; c < puzzle.Cols; ++c) {
            const int32_t i = r * puzzle.Cols + c;
            if (!looped) {
                if (right[size_t(i)]) join(i, i + 1);
                if (below[size_t(i)]) join(i, i + puzzle.Cols);
            } else if (c + 1 < puzzle.Cols && r + 1 < puzzle.Rows && right[size_t(i)] && below[size_t(i)] &&
                       below[size_t(i) + 1] && right[size_t(i) + size_t(puzzle.Cols)]) {
                join(i, i + 1), join(i, i + puzzle.Cols), join(i, i + puzzle.Cols + 1);
            }
        }
    std::vector<int32_t> size(static_cast<size_t>(puzzle.Tiles), 0);
    for (int32_t i = 0; i < puzzle.Tiles; ++i) ++size[size_t(find(i))];
    // Cells labelled by group, the largest group 0.
    std::vector<int32_t> roots;
    for (int32_t i = 0; i < puzzle.Tiles; ++i)
        if (find(i) == i) roots.push_back(i);
    std::stable_sort(roots.begin(), roots.end(),
                     [&](int32_t x, int32_t y) { return size[size_t(x)] > size[size_t(y)]; });
    std::vector<int32_t> rank(static_cast<size_t>(puzzle.Tiles), 0), label(static_cast<size_t>(puzzle.Tiles), 0);
    for (size_t k = 0; k < roots.size(); ++k) rank[size_t(roots[k])] = int32_t(k);
    for (int32_t i = 0; i < puzzle.Tiles; ++i) label[size_t(i)] = rank[size_t(find(i))];
    return label;
}

void TryOtherPlaces(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, size_t tries) {
    const TArrangement segment = LargestSegment(puzzle, a);
    int32_t minC = puzzle.Cols, maxC = -1, minR = puzzle.Rows, maxR = -1;
    for (int32_t r = 0; r < puzzle.Rows; ++r)
        for (int32_t c = 0; c < puzzle.Cols; ++c)
            if (segment.At(c, r).Tile >= 0)
                minC = std::min(minC, c), maxC = std::max(maxC, c), minR = std::min(minR, r), maxR = std::max(maxR, r);
    std::vector<TCell> shifts;
    for (int32_t dy = -minR; dy <= puzzle.Rows - 1 - maxR; ++dy)
        for (int32_t dx = -minC; dx <= puzzle.Cols - 1 - maxC; ++dx)
            if (dx || dy) shifts.push_back({dx, dy});
    std::stable_sort(shifts.begin(), shifts.end(), [](const TCell& x, const TCell& y) {
        return std::abs(x.Col) + std::abs(x.Row) < std::abs(y.Col) + std::abs(y.Row);
    });
    shifts.resize(std::min(shifts.size(), tries));
    for (const TCell& shift : shifts) {
        TArrangement moved = Grow(puzzle, &segment, -1, strips, &shift);
        const double movedCost = puzzle.TotalCost(moved, strips);
        if (movedCost < cost) a = std::move(moved), cost = movedCost;
    }
}

bool PlaceGroup(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int32_t group) {
    const std::vector<int32_t> label = Segments(puzzle, a);
    // The group, as cells of the frame.
    std::vector<int32_t> second;
    for (int32_t i = 0; i < puzzle.Tiles; ++i)
        if (label[size_t(i)] == group) second.push_back(i);
    if (second.size() < 4) return false;
    struct TPlace {
        double Score;
        TCell Shift;
    };
    std::vector<TPlace> places;
    for (int32_t dy = -puzzle.Rows + 1; dy < puzzle.Rows; ++dy)
        for (int32_t dx = -puzzle.Cols + 1; dx < puzzle.Cols; ++dx) {
            if (!dx && !dy) continue;
            double sum = 0;
            int contacts = 0;
            bool fits = true;
            for (const int32_t i : second) {
                const int32_t c = i % puzzle.Cols + dx, r = i / puzzle.Cols + dy;
                if (c < 0 || r < 0 || c >= puzzle.Cols || r >= puzzle.Rows ||
                    label[size_t(r) * size_t(puzzle.Cols) + size_t(c)] == 0) {
                    fits = false;
                    break;
                }
                for (int d = 0; d < 4; ++d) {
                    const int32_t nc = c + kDx[d], nr = r + kDy[d];
                    if (nc < 0 || nr < 0 || nc >= puzzle.Cols || nr >= puzzle.Rows ||
                        label[size_t(nr) * size_t(puzzle.Cols) + size_t(nc)] != 0)
                        continue;
                    const TPut& p = a.Cells[size_t(i)];
                    const TPut& n = a.At(nc, nr);
                    sum += puzzle.PairCost(p.Tile, p.Orient, n.Tile, n.Orient, d);
                    ++contacts;
                }
            }
            if (fits && contacts > 0) places.push_back({sum / contacts, {dx, dy}});
        }
    std::sort(places.begin(), places.end(), [](const TPlace& x, const TPlace& y) { return x.Score < y.Score; });
    places.resize(std::min<size_t>(places.size(), 4));
    bool improved = false;
    for (const TPlace& place : places) {
        TArrangement seed{puzzle.Rows, puzzle.Cols, std::vector<TPut>(size_t(puzzle.Tiles))};
        for (int32_t i = 0; i < puzzle.Tiles; ++i)
            if (label[size_t(i)] == 0) seed.Cells[size_t(i)] = a.Cells[size_t(i)];
        for (const int32_t i : second)
            seed.At(i % puzzle.Cols + place.Shift.Col, i / puzzle.Cols + place.Shift.Row) = a.Cells[size_t(i)];
        if (RegrowIfCheaper(puzzle, seed, a, cost, strips)) improved = true;
    }
    return improved;
}

namespace {

// A cell of the frame and the tile set down there.
using TCellPut = std::pair<TCell, TPut>;

// Sets the groups of `shapes` down round the anchor (cells of a frame) as
// wholes, again and again the group and place whose new borders beat their
// sides' second-best partners by the most, never outgrowing the frame;
// the frame over what was built, as near the anchor's place as it may
// lie, empty where nothing fits. None when no group found a place.
std::optional<TArrangement> Assemble(const TPuzzle& puzzle, const std::vector<TCellPut>& anchor,
                                     const std::vector<std::vector<TShape>>& shapes) {
    const int32_t groups = int32_t(shapes.size());
    // The picture being built, on a board three frames wide and high; the
    // anchor keeps its place in the middle frame, and the whole never
    // grows larger than a frame, so that it and the cells round it stay on
    // the board.
    const int32_t width = 3 * puzzle.Cols, height = 3 * puzzle.Rows;
    std::vector<TPut> board(size_t(width) * size_t(height));
    const auto at = [&](int32_t x, int32_t y) -> TPut& { return board[size_t(y) * size_t(width) + size_t(x)]; };
    int32_t minX = width, minY = height, maxX = -1, maxY = -1;
    const auto put = [&](int32_t x, int32_t y, const TPut& p) {
        at(x, y) = p;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    };
    for (const auto& [cell, p] : anchor) put(puzzle.Cols + cell.Col, puzzle.Rows + cell.Row, p);

    // How much better than their second-best partners the borders of a group
    // set down at (ox, oy) would be; none when it would not fit.
    const auto gain = [&](const TShape& shape, int32_t ox, int32_t oy) -> std::optional<double> {
        for (const TCell& c : shape.At)
            if (at(ox + c.Col, oy + c.Row).Tile >= 0) return std::nullopt;
        double sum = 0;
        for (const auto& [k, d] : shape.Rim) {
            const TCell& c = shape.At[size_t(k)];
            const TPut& n = at(ox + c.Col + kDx[d], oy + c.Row + kDy[d]);
            if (n.Tile < 0) continue;
            const TPut& p = shape.Put[size_t(k)];
            sum += 1.0 - double(puzzle.PairCost(p.Tile, p.Orient, n.Tile, n.Orient, d));
        }
        return sum;
    };
    // Whether a group set down at (ox, oy) keeps the whole inside a frame.
    const auto inFrame = [&](const TShape& shape, int32_t ox, int32_t oy) {
        return std::max(maxX, ox + shape.W - 1) - std::min(minX, ox) < puzzle.Cols &&
               std::max(maxY, oy + shape.H - 1) - std::min(minY, oy) < puzzle.Rows;
    };
    // Each group's best place in each of its turns, kept from step to step:
    // setting a group down changes only the places that overlap or touch it.
    struct TBest {
        double Gain = 0;
        int32_t X = 0, Y = 0;
        bool Found = false;
    };
    std::vector<std::vector<TBest>> bestOf(static_cast<size_t>(groups));
    for (int32_t g = 0; g < groups; ++g) bestOf[size_t(g)].resize(shapes[size_t(g)].size());
    std::vector<uint32_t> seen(board.size(), 0);
    uint32_t stamp = 0;
    // Tries a shape at every place that puts one of its cells on one of `cells`.
    const auto scan = [&](const TShape& shape, const std::vector<TCell>& cells, TBest& best) {
        ++stamp;
        for (const TCell& f : cells)
            for (const TCell& c : shape.At) {
                const int32_t ox = f.Col - c.Col, oy = f.Row - c.Row;
                if (ox < 0 || oy < 0 || ox + shape.W > width || oy + shape.H > height) continue;
                uint32_t& mark = seen[size_t(oy) * size_t(width) + size_t(ox)];
                if (mark == stamp) continue;
                mark = stamp;
                if (!inFrame(shape, ox, oy)) continue;
                const std::optional<double> g = gain(shape, ox, oy);
                if (g && *g > best.Gain) best = {*g, ox, oy, true};
            }
    };
    // The empty cells beside the given ones, or beside anything placed.
    const auto beside = [&](const std::vector<TCell>* around) {
        std::vector<TCell> out;
        const auto add = [&](int32_t x, int32_t y) {
            if (x < 0 || y < 0 || x >= width || y >= height || at(x, y).Tile >= 0) return;
            for (int d = 0; d < 4; ++d) {
                const int32_t nx = x + kDx[d], ny = y + kDy[d];
                if (nx >= 0 && ny >= 0 && nx < width && ny < height && at(nx, ny).Tile >= 0) {
                    out.push_back({x, y});
                    return;
                }
            }
        };
        if (around) {
            for (const TCell& c : *around)
                for (int d = 0; d < 4; ++d) add(c.Col + kDx[d], c.Row + kDy[d]);
        } else {
            for (int32_t y = minY - 1; y <= maxY + 1; ++y)
                for (int32_t x = minX - 1; x <= maxX + 1; ++x) add(x, y);
        }
        return out;
    };
    // Groups without shapes (the anchor) are not set down.
    std::vector<uint8_t> placed(static_cast<size_t>(groups), 0);
    for (int32_t g = 0; g < groups; ++g) placed[size_t(g)] = shapes[size_t(g)].empty();
    const auto setDown = std::count(placed.begin(), placed.end(), 1);
    std::vector<TCell> last;  // the cells set down in the step before
    for (bool first = true;; first = false) {
        std::vector<TCell> all;
        bool allKnown = false;
        const std::vector<TCell> near = first ? std::vector<TCell>{} : beside(&last);
        double bestGain = 0;
        int32_t bestGroup = -1;
        size_t bestShape = 0;
        for (int32_t g = 0; g < groups; ++g) {
            if (placed[size_t(g)]) continue;
            for (size_t s = 0; s < shapes[size_t(g)].size(); ++s) {
                const TShape& shape = shapes[size_t(g)][s];
                TBest& best = bestOf[size_t(g)][s];
                bool whole = first;
                if (!first && best.Found) {
                    // The best place so far stays best unless what was just
                    // set down took it, spoiled it or pushed it out of frame.
                    const std::optional<double> now =
                        inFrame(shape, best.X, best.Y) ? gain(shape, best.X, best.Y) : std::nullopt;
                    if (!now || *now < best.Gain) whole = true;
                    else best.Gain = *now;
                }
                if (whole) {
                    if (!allKnown) all = beside(nullptr), allKnown = true;
                    best = {};
                    scan(shape, all, best);
                } else {
                    scan(shape, near, best);
                }
                if (best.Found && best.Gain > bestGain) bestGain = best.Gain, bestGroup = g, bestShape = s;
            }
        }
        if (bestGroup < 0) break;
        const TShape& shape = shapes[size_t(bestGroup)][bestShape];
        const TBest& best = bestOf[size_t(bestGroup)][bestShape];
        last.clear();
        for (size_t k = 0; k < shape.At.size(); ++k) {
            last.push_back({best.X + shape.At[k].Col, best.Y + shape.At[k].Row});
            put(last.back().Col, last.back().Row, shape.Put[k]);
        }
        placed[size_t(bestGroup)] = 1;
    }
    if (std::count(placed.begin(), placed.end(), 1) == setDown) return std::nullopt;

    const int32_t fx = std::clamp(puzzle.Cols, maxX - puzzle.Cols + 1, minX),
                  fy = std::clamp(puzzle.Rows, maxY - puzzle.Rows + 1, minY);
    TArrangement seed{puzzle.Rows, puzzle.Cols, std::vector<TPut>(size_t(puzzle.Tiles))};
    for (int32_t r = 0; r < puzzle.Rows; ++r)
        for (int32_t c = 0; c < puzzle.Cols; ++c) seed.At(c, r) = at(fx + c, fy + r);
    return seed;
}

}  // namespace

bool Reassemble(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, bool looped, int32_t anchor) {
    const std::vector<std::vector<int32_t>> members = Members(Segments(puzzle, a, looped));
    const int32_t groups = int32_t(members.size());
    if (groups < 2 || anchor >= groups) return false;
    std::vector<std::vector<TShape>> shapes(static_cast<size_t>(groups));
    for (int32_t g = 0; g < groups; ++g)
        if (g != anchor) shapes[size_t(g)] = Shapes(puzzle, a, members[size_t(g)]);
    std::vector<TCellPut> cells;
    for (const int32_t i : members[size_t(anchor)])
        cells.push_back({{i % puzzle.Cols, i / puzzle.Cols}, a.Cells[size_t(i)]});
    // The rest grows in.
    const std::optional<TArrangement> seed = Assemble(puzzle, cells, shapes);
    return seed && RegrowIfCheaper(puzzle, *seed, a, cost, strips);
}

TArrangement AssemblePieces(const TPuzzle& puzzle) {
    // The tile that lies as a best buddy on shown side d of p, if any.
    const auto buddyOf = [&](const TPut& p, int d) -> TPut {
        const int32_t e = 4 * p.Tile + StoredSide(p.Orient, d), b = puzzle.Best.Buddy(e);
        if (b < 0 || b >= 4 * puzzle.Tiles) return {};
        const int o = puzzle.OrientFor[size_t(Opposite(d))][size_t(b % 4)]
                                      [size_t(int(Mirrored(p.Orient)) ^ int(puzzle.Best.At(e, 0).Same))];
        if (o < 0 || !puzzle.BestBuddies(p.Tile, p.Orient, b / 4, o, d)) return {};
        return {b / 4, o};
    };
    // Each piece on a board of its own, from the surest tiles first.
    std::vector<uint8_t> taken(static_cast<size_t>(puzzle.Tiles), 0);
    std::vector<std::vector<TCellPut>> pieces;
    const int32_t width = 2 * puzzle.Cols + 1, height = 2 * puzzle.Rows + 1;
    std::vector<int32_t> board(size_t(width) * size_t(height), -1);
    for (const int32_t first : SeedTiles(puzzle, size_t(puzzle.Tiles))) {
        if (taken[size_t(first)]) continue;
        std::vector<TCellPut> piece{{{puzzle.Cols, puzzle.Rows}, {first, 0}}};
        taken[size_t(first)] = 1;
        board[size_t(puzzle.Rows) * size_t(width) + size_t(puzzle.Cols)] = first;
        int32_t minX = puzzle.Cols, maxX = minX, minY = puzzle.Rows, maxY = minY;
        for (size_t k = 0; k < piece.size(); ++k) {
            const auto [cell, p] = piece[k];
            for (int d = 0; d < 4; ++d) {
                const TPut u = buddyOf(p, d);
                const int32_t x = cell.Col + kDx[d], y = cell.Row + kDy[d];
                if (u.Tile < 0 || taken[size_t(u.Tile)] || x < 0 || y < 0 || x >= width || y >= height ||
                    board[size_t(y) * size_t(width) + size_t(x)] >= 0)
                    continue;
                if (std::max(maxX, x) - std::min(minX, x) >= puzzle.Cols ||
                    std::max(maxY, y) - std::min(minY, y) >= puzzle.Rows)
                    continue;
                taken[size_t(u.Tile)] = 1;
                board[size_t(y) * size_t(width) + size_t(x)] = u.Tile;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                piece.push_back({{x, y}, u});
            }
        }
        for (auto& [cell, p] : piece) {
            board[size_t(cell.Row) * size_t(width) + size_t(cell.Col)] = -1;
            cell.Col -= minX, cell.Row -= minY;
        }
        pieces.push_back(std::move(piece));
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const auto& x, const auto& y) { return x.size() > y.size(); });
    TArrangement none{puzzle.Rows, puzzle.Cols, std::vector<TPut>(size_t(puzzle.Tiles))};
    if (pieces.size() < 2) {
        for (const auto& [cell, p] : pieces.front()) none.At(cell.Col, cell.Row) = p;
        return none;
    }
    // The pieces' shapes in every allowed turn, from a frame each lies in
    // alone; the largest is the anchor and has none.
    std::vector<std::vector<TShape>> shapes(pieces.size());
    TArrangement alone = none;
    std::vector<int32_t> cells;
    for (size_t g = 1; g < pieces.size(); ++g) {
        cells.clear();
        for (const auto& [cell, p] : pieces[g]) {
            alone.At(cell.Col, cell.Row) = p;
            cells.push_back(cell.Row * puzzle.Cols + cell.Col);
        }
        shapes[g] = Shapes(puzzle, alone, cells);
        for (const int32_t i : cells) alone.Cells[size_t(i)] = {};
    }
    std::optional<TArrangement> seed = Assemble(puzzle, pieces.front(), shapes);
    if (seed) return std::move(*seed);
    for (const auto& [cell, p] : pieces.front()) none.At(cell.Col, cell.Row) = p;
    return none;
}

TArrangement AgreedParts(const TPuzzle& puzzle, const TArrangement& a, const std::vector<const TArrangement*>& others,
                         int32_t need, int32_t least) {
    // Each pair of placed neighbours of an arrangement, as their cells and
    // the two sides that meet.
    const auto eachPair = [&](const TArrangement& x, const auto& visit) {
        for (int32_t r = 0; r < puzzle.Rows; ++r)
            for (int32_t c = 0; c < puzzle.Cols; ++c)
                for (const int d : {kRight, kBottom}) {
                    const int32_t nc = c + kDx[d], nr = r + kDy[d];
                    if (nc >= puzzle.Cols || nr >= puzzle.Rows) continue;
                    const TPut& p = x.At(c, r);
                    const TPut& n = x.At(nc, nr);
                    if (p.Tile < 0 || n.Tile < 0) continue;
                    visit(r * puzzle.Cols + c, nr * puzzle.Cols + nc, 4 * p.Tile + StoredSide(p.Orient, d),
                          4 * n.Tile + StoredSide(n.Orient, Opposite(d)));
                }
    };
    // Each answer's pairs, by either side: an answer turned as a whole
    // holds the same pairs the other way round.
    std::vector<std::vector<int32_t>> partners;
    for (const TArrangement* o : others) {
        std::vector<int32_t>& partner = partners.emplace_back(size_t(4) * size_t(puzzle.Tiles), -1);
        eachPair(*o,
                 [&](int32_t, int32_t, int32_t ep, int32_t en) { partner[size_t(ep)] = en, partner[size_t(en)] = ep; });
    }
    std::vector<int32_t> parent(static_cast<size_t>(puzzle.Tiles));
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int32_t i) {
        while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    eachPair(a, [&](int32_t here, int32_t there, int32_t ep, int32_t en) {
        int32_t agree = 0;
        for (const auto& partner : partners) agree += partner[size_t(ep)] == en;
        if (agree >= need) parent[size_t(find(here))] = find(there);
    });
    std::vector<int32_t> size(static_cast<size_t>(puzzle.Tiles), 0);
    int32_t largest = 0;
    for (int32_t i = 0; i < puzzle.Tiles; ++i)
        if (++size[size_t(find(i))] > size[size_t(largest)]) largest = find(i);
    TArrangement parts{puzzle.Rows, puzzle.Cols, std::vector<TPut>(size_t(puzzle.Tiles))};
    for (int32_t i = 0; i < puzzle.Tiles; ++i)
        if (find(i) == largest || size[size_t(find(i))] >= least) parts.Cells[size_t(i)] = a.Cells[size_t(i)];
    return parts;
}

bool MoveGroups(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int& tries) {
    const std::vector<int32_t> label = Segments(puzzle, a, true);
    const std::vector<std::vector<int32_t>> members = Members(label);
    const int32_t groups = int32_t(members.size());
    std::vector<uint8_t> covered(static_cast<size_t>(puzzle.Tiles), 0);
    for (int32_t g = 1; g < groups && int32_t(members[size_t(g)].size()) >= kLeastMoved && tries > 0; ++g) {
        const std::vector<TShape> shapes = Shapes(puzzle, a, members[size_t(g)]);
        struct TPlace {
            double Gain;
            size_t Shape;
            int32_t X, Y;
        };
        std::vector<TPlace> places;
        for (size_t s = 0; s < shapes.size(); ++s) {
            const TShape& shape = shapes[s];
            for (int32_t oy = 0; oy + shape.H <= puzzle.Rows; ++oy)
                for (int32_t ox = 0; ox + shape.W <= puzzle.Cols; ++ox) {
                    const int32_t away = std::abs(ox - shape.X) + std::abs(oy - shape.Y);
                    if (s == 0 && away == 0) continue;  // where it is
                    for (const TCell& c : shape.At)
                        covered[size_t(oy + c.Row) * size_t(puzzle.Cols) + size_t(ox + c.Col)] = 1;
                    double gain = 0;
                    for (const auto& [k, d] : shape.Rim) {
                        const int32_t nc = ox + shape.At[size_t(k)].Col + kDx[d];
                        const int32_t nr = oy + shape.At[size_t(k)].Row + kDy[d];
                        if (nc < 0 || nr < 0 || nc >= puzzle.Cols || nr >= puzzle.Rows) continue;
                        const int32_t j = nr * puzzle.Cols + nc;
                        if (covered[size_t(j)] || label[size_t(j)] == g) continue;
                        const TPut& p = shape.Put[size_t(k)];
                        const TPut& n = a.Cells[size_t(j)];
                        gain += 1.0 - double(puzzle.PairCost(p.Tile, p.Orient, n.Tile, n.Orient, d));
                    }
                    for (const TCell& c : shape.At)
                        covered[size_t(oy + c.Row) * size_t(puzzle.Cols) + size_t(ox + c.Col)] = 0;
                    // A cell off every way is always tried.
                    places.push_back({s == 0 && away == 1 ? INFINITY : gain, s, ox, oy});
                }
        }
        const size_t keep = std::min(places.size(), size_t(puzzle.Budget.MovePlaces));
        std::partial_sort(places.begin(), places.begin() + ptrdiff_t(keep), places.end(),
                          [](const TPlace& x, const TPlace& y) { return x.Gain > y.Gain; });
        for (size_t p = 0; p < keep && tries > 0; ++p, --tries) {
            const TShape& shape = shapes[places[p].Shape];
            TArrangement seed = a;
            for (const int32_t i : members[size_t(g)]) seed.Cells[size_t(i)] = {};
            // The tiles it now lies over grow into the cells it left.
            for (size_t k = 0; k < shape.At.size(); ++k)
                seed.At(places[p].X + shape.At[k].Col, places[p].Y + shape.At[k].Row) = shape.Put[k];
            if (RegrowIfCheaper(puzzle, seed, a, cost, strips)) return true;
        }
    }
    return false;
}

void ArrangeGroups(const TPuzzle& puzzle, TArrangement& arrangement, double& cost, bool strips,
                   const TProgressSpan& progress) {
    const TSolveBudget& budget = puzzle.Budget;
    const bool small = puzzle.Tiles <= budget.MostTilesSearched;
    // The span by steps, as the regrowths each may take at most (the
    // rebuilds, two of each anchor a round, counted as one each).
    const double regrows = budget.RegrowRounds, places = double(small ? budget.Shifts : budget.ShiftsLarge),
                 beside = small ? 2.0 * budget.Groups : 0.0,
                 rebuilds = small ? 2.0 * budget.ReassembleRounds * budget.Anchors : 0.0,
                 moves = small ? budget.MoveTries : 0.0;
    const double whole = std::max(1.0, regrows + places + beside + rebuilds + moves);
    const auto at = [&](double done) { progress.At(done / whole); };
    // Regrow from the largest group of sure pairs while that helps.
    for (int round = 0; round < budget.RegrowRounds; ++round) {
        at(round);
        const TArrangement segment = LargestSegment(puzzle, arrangement);
        TArrangement again = Grow(puzzle, &segment, -1, strips);
        const double againCost = puzzle.TotalCost(again, strips);
        if (!(againCost < cost)) break;
        arrangement = std::move(again);
        cost = againCost;
    }
    at(regrows);
    // Large grids try only the nearest places: each try is a whole growth.
    TryOtherPlaces(puzzle, arrangement, cost, strips, small ? budget.Shifts : budget.ShiftsLarge);
    at(regrows + places);
    // The next groups by size, each beside the largest; after a success the
    // groups are counted afresh.
    for (int32_t group = 1, tries = 0; group <= budget.Groups && tries < 2 * budget.Groups && small; ++tries) {
        group = PlaceGroup(puzzle, arrangement, cost, strips, group) ? 1 : group + 1;
        at(regrows + places + tries + 1);
    }
    at(regrows + places + beside);
    // Then all groups at once, by either kind of link, while that helps;
    // then one group at a time.
    for (int round = 0; round < budget.ReassembleRounds && small; ++round) {
        bool better = false;
        for (int32_t anchor = 0; anchor < budget.Anchors; ++anchor) {
            better = Reassemble(puzzle, arrangement, cost, strips, false, anchor) || better;
            better = Reassemble(puzzle, arrangement, cost, strips, true, anchor) || better;
            at(regrows + places + beside + 2.0 * (round * budget.Anchors + anchor + 1));
        }
        if (!better) break;
    }
    at(regrows + places + beside + rebuilds);
    for (int tries = small ? budget.MoveTries : 0; tries > 0;) {
        if (!MoveGroups(puzzle, arrangement, cost, strips, tries)) break;
        at(whole - tries);
    }
    progress.At(1.0);
}

}  // namespace tilora::solve
