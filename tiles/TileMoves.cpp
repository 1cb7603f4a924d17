#include "tiles/TileMoves.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tilora {

namespace {

std::string At(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

TOrientation EditOf(TLeftClickMode mode) {
    switch (mode) {
    case TLeftClickMode::FlipHorz: return kMirrorLeftRight;
    case TLeftClickMode::FlipVert: return kMirrorTopBottom;
    case TLeftClickMode::Rotate90: return kQuarterTurnLeft;
    case TLeftClickMode::RotateMinus90: return kQuarterTurnRight;
    case TLeftClickMode::Drags: break;
    }
    return {};
}

}  // namespace

TNearCounts NearestCountsOfWholeGrain(int32_t length, int32_t count, int32_t grain) {
    TNearCounts near;
    for (int32_t n = std::min(count - 1, kMaxCount); n >= kMinCount && !near.Below; --n)
        if (TilesOfWholeGrain(length, n, grain)) near.Below = n;
    for (int32_t n = std::max(count + 1, kMinCount); n <= kMaxCount && !near.Above; ++n)
        if (TilesOfWholeGrain(length, n, grain)) near.Above = n;
    return near;
}

TTileMoves::TTileMoves(const TTileGrid& grid) : grid_(grid) {
    if (grid.Cols < 1 || grid.Rows < 1) throw std::invalid_argument("a tile map needs at least one tile");
    tileWidth_ = grid_.TileWidth();
    tileHeight_ = grid_.TileHeight();
    cellCols_ = CellsAlong(grid_.Control.Width, grid_.Cols, tileWidth_);
    cellRows_ = CellsAlong(grid_.Control.Height, grid_.Rows, tileHeight_);
    cells_.resize(size_t(cellCols_) * size_t(cellRows_));
    for (int32_t r = 0; r < cellRows_; ++r)
        for (int32_t c = 0; c < cellCols_; ++c) Cell(c, r) = {c, r, {}};
}

int32_t TTileMoves::CellWidth(int32_t c) const {
    return c < cellCols_ - 1 ? tileWidth_ : grid_.Control.Width - c * tileWidth_;
}

int32_t TTileMoves::CellHeight(int32_t r) const {
    return r < cellRows_ - 1 ? tileHeight_ : grid_.Control.Height - r * tileHeight_;
}

void TTileMoves::Refuse(std::string why) {
    if (refusal_.empty()) refusal_ = std::move(why);
}

void TTileMoves::Mix(const std::vector<TCell>& plan) {
    const int32_t cols = grid_.Cols, rows = grid_.Rows;
    if (plan.size() != size_t(cols) * size_t(rows)) throw std::invalid_argument("a mix plan of another grid");
    std::vector<TCell> sources(plan.size(), TCell{-1, -1});
    for (int32_t i = 0; i < cols; ++i)
        for (int32_t j = 0; j < rows; ++j) {
            const TCell target = plan[size_t(i) * size_t(rows) + size_t(j)];
            if (target.Col >= 0 && target.Row >= 0 && target.Col < cols && target.Row < rows)
                sources[size_t(target.Row) * size_t(cols) + size_t(target.Col)] = {i, j};
        }
    Arrange(sources);
}

void TTileMoves::Unmix(const std::vector<TCell>& plan) {
    const int32_t cols = grid_.Cols, rows = grid_.Rows;
    if (plan.size() != size_t(cols) * size_t(rows)) throw std::invalid_argument("a mix plan of another grid");
    std::vector<TCell> sources(plan.size());
    for (int32_t i = 0; i < cols; ++i)
        for (int32_t j = 0; j < rows; ++j)
            sources[size_t(j) * size_t(cols) + size_t(i)] = plan[size_t(i) * size_t(rows) + size_t(j)];
    Arrange(sources);
}

void TTileMoves::Arrange(const std::vector<TCell>& sources) {
    const int32_t cols = grid_.Cols, rows = grid_.Rows;
    if (sources.size() != size_t(cols) * size_t(rows)) throw std::invalid_argument("an arrangement of another grid");
    std::vector<uint8_t> named(sources.size(), 0);
    for (const TCell& s : sources)
        if (s.Col < 0 || s.Row < 0 || s.Col >= cols || s.Row >= rows ||
            named[size_t(s.Row) * size_t(cols) + size_t(s.Col)]++)
            throw std::invalid_argument("an arrangement must name every tile once");
    if (!refusal_.empty()) return;
    const std::vector<TShown> before = cells_;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const TCell s = sources[size_t(r) * size_t(cols) + size_t(c)];
            Cell(c, r) = before[size_t(s.Row) * size_t(cellCols_) + size_t(s.Col)];
        }
}

bool TTileMoves::CellOf(const TRect& tile, int32_t& c, int32_t& r, int32_t& width, int32_t& height) const {
    if (tile.Left < 0 || tile.Top < 0 || tileWidth_ == 0 || tileHeight_ == 0) return false;
    c = tile.Left / tileWidth_;
    r = tile.Top / tileHeight_;
    if (c >= cellCols_ || r >= cellRows_) return false;
    width = CellWidth(c);
    height = CellHeight(r);
    return width > 0 && height > 0;
}

void TTileMoves::ApplyPressMode(const TRecordedTile& tile, TLeftClickMode mode) {
    if (mode == TLeftClickMode::Drags) return;
    int32_t c, r, w, h;
    if (tile.Left % std::max(tileWidth_, 1) != 0 || tile.Top % std::max(tileHeight_, 1) != 0)
        throw std::invalid_argument("a tile recorded on another grid");
    if (!refusal_.empty() || !CellOf({tile.Left, tile.Top, tile.Left, tile.Top}, c, r, w, h)) return;
    if (w != tileWidth_ || h != tileHeight_) {
        Refuse("the picture's edge cuts the tile at " + At(tile.Left, tile.Top) + ", so it cannot be " +
               (mode == TLeftClickMode::FlipHorz || mode == TLeftClickMode::FlipVert ? "mirrored" : "turned") +
               " whole");
        return;
    }
    const TOrientation edit = EditOf(mode);
    if (edit.Transpose && w != h) {
        Refuse("tiles of " + std::to_string(w) + " x " + std::to_string(h) +
               " pixels are not square, so a turn loses " + "part of the tile at " + At(tile.Left, tile.Top));
        return;
    }
    TShown& cell = Cell(c, r);
    cell.Orientation = Then(cell.Orientation, edit);
}

void TTileMoves::DropTile(const TRecordedTile& tile, int32_t x, int32_t y) {
    const TRect drop = grid_.TileRectAt(x, y);
    const TRect start = grid_.TileRectAt(tile.Left, tile.Top);
    if (start == drop || !refusal_.empty()) return;
    int32_t ca, ra, wa, ha, cb, rb, wb, hb;
    if (!CellOf(start, ca, ra, wa, ha) || !CellOf(drop, cb, rb, wb, hb)) return;
    if (wa != wb || ha != hb) {
        Refuse("the tiles at " + At(start.Left, start.Top) + " and " + At(drop.Left, drop.Top) +
               " are of different sizes (the picture's edge cuts one), so only part of them trades places");
        return;
    }
    std::swap(Cell(ca, ra), Cell(cb, rb));
}

std::vector<TBlockMove> TTileMoves::Moves() const {
    std::vector<TBlockMove> moves;
    for (int32_t r = 0; r < cellRows_; ++r)
        for (int32_t c = 0; c < cellCols_; ++c) {
            const TShown& shown = Cell(c, r);
            const int32_t w = CellWidth(c), h = CellHeight(r);
            if (w <= 0 || h <= 0 || (shown.Col == c && shown.Row == r && shown.Orientation.IsUpright())) continue;
            const int32_t x = c * tileWidth_, y = r * tileHeight_;
            moves.push_back({{x, y, x + w, y + h}, shown.Col * tileWidth_, shown.Row * tileHeight_, shown.Orientation});
        }
    return moves;
}

}  // namespace tilora
