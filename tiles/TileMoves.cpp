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
    cells_ = TTileCells<TShown>(grid_);
    for (int32_t r = 0; r < cells_.Rows(); ++r)
        for (int32_t c = 0; c < cells_.Cols(); ++c) cells_(c, r) = {c, r, {}};
}

void TTileMoves::Refuse(std::string why) {
    if (refusal_.empty()) refusal_ = std::move(why);
}

void TTileMoves::Mix(const std::vector<TCell>& plan) { Arrange(MixSources(plan, grid_.Cols, grid_.Rows)); }

void TTileMoves::Unmix(const std::vector<TCell>& plan) { Arrange(UnmixSources(plan, grid_.Cols, grid_.Rows)); }

void TTileMoves::Arrange(const std::vector<TCell>& sources) {
    // Checked even after a refusal: a wrong arrangement is the caller's
    // fault, not a move the blocks cannot make.
    CheckArrangement(sources, grid_.Cols, grid_.Rows);
    if (refusal_.empty()) cells_.Arrange(sources);
}

void TTileMoves::ApplyPressMode(const TRecordedTile& tile, TLeftClickMode mode) {
    if (mode == TLeftClickMode::Drags) return;
    int32_t c, r, w, h;
    if (tile.Left % std::max(cells_.TileWidth(), 1) != 0 || tile.Top % std::max(cells_.TileHeight(), 1) != 0)
        throw std::invalid_argument("a tile recorded on another grid");
    if (!refusal_.empty() || !cells_.CellOf({tile.Left, tile.Top, tile.Left, tile.Top}, c, r, w, h)) return;
    if (w != cells_.TileWidth() || h != cells_.TileHeight()) {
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
    TShown& cell = cells_(c, r);
    cell.Orientation = Then(cell.Orientation, edit);
}

void TTileMoves::DropTile(const TRecordedTile& tile, int32_t x, int32_t y) {
    const TRect drop = grid_.TileRectAt(x, y);
    const TRect start = grid_.TileRectAt(tile.Left, tile.Top);
    if (start == drop || !refusal_.empty()) return;
    int32_t ca, ra, wa, ha, cb, rb, wb, hb;
    if (!cells_.CellOf(start, ca, ra, wa, ha) || !cells_.CellOf(drop, cb, rb, wb, hb)) return;
    if (wa != wb || ha != hb) {
        Refuse("the tiles at " + At(start.Left, start.Top) + " and " + At(drop.Left, drop.Top) +
               " are of different sizes (the picture's edge cuts one), so only part of them trades places");
        return;
    }
    std::swap(cells_(ca, ra), cells_(cb, rb));
}

std::vector<TBlockMove> TTileMoves::Moves() const {
    std::vector<TBlockMove> moves;
    for (int32_t r = 0; r < cells_.Rows(); ++r)
        for (int32_t c = 0; c < cells_.Cols(); ++c) {
            const TShown& shown = cells_(c, r);
            const int32_t w = cells_.Width(c), h = cells_.Height(r);
            if (w <= 0 || h <= 0 || (shown.Col == c && shown.Row == r && shown.Orientation.IsUpright())) continue;
            const int32_t x = c * cells_.TileWidth(), y = r * cells_.TileHeight();
            moves.push_back({{x, y, x + w, y + h},
                             shown.Col * cells_.TileWidth(),
                             shown.Row * cells_.TileHeight(),
                             shown.Orientation});
        }
    return moves;
}

}  // namespace tilora
