#include "tiles/TileEditor.h"

#include <algorithm>
#include <limits>

#include "tiles/TileEdit.h"

namespace tilora {

bool PressEdits(TMouseButton button, bool pictureOpen) { return button == TMouseButton::Left && pictureOpen; }

bool ReleaseDrops(TMouseButton button, TLeftClickMode mode, bool pictureOpen) {
    return mode == TLeftClickMode::Drags && PressEdits(button, pictureOpen);
}

void RecordTile(TRecordedTile& tile, const TTileGrid& grid, int32_t x, int32_t y) {
    // Left is recorded before the height is divided by, as the press does.
    tile.Left = SnapToTile(x, grid.TileWidth());
    tile.Top = SnapToTile(y, grid.TileHeight());
}

TRect RecordedTileRect(const TRecordedTile& tile, const TTileGrid& grid) {
    // Held at the largest coordinate instead of wrapping.
    const int64_t right = int64_t(tile.Left) + grid.TileWidth();
    const int64_t bottom = int64_t(tile.Top) + grid.TileHeight();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    return {tile.Left, tile.Top, int32_t(std::min(right, kMax)), int32_t(std::min(bottom, kMax))};
}

TRect ApplyPressMode(TBitmap& picture, const TRecordedTile& tile, const TTileGrid& grid, TLeftClickMode mode) {
    const TRect rect = RecordedTileRect(tile, grid);
    switch (mode) {
    case TLeftClickMode::Drags: return {};
    case TLeftClickMode::FlipHorz: FlipTileHorz(picture, rect); break;
    case TLeftClickMode::FlipVert: FlipTileVert(picture, rect); break;
    case TLeftClickMode::Rotate90: RotateTile90(picture, rect); break;
    case TLeftClickMode::RotateMinus90: RotateTileMinus90(picture, rect); break;
    }
    return rect;
}

TDropTiles DropTiles(const TRecordedTile& tile, const TTileGrid& grid, int32_t x, int32_t y) {
    // The drop is divided first; a corner recorded on another grid is
    // snapped to this one.
    const TRect drop = grid.TileRectAt(x, y);
    return {grid.TileRectAt(tile.Left, tile.Top), drop};
}

TRect DropTile(TBitmap& picture, const TRecordedTile& tile, const TTileGrid& grid, int32_t x, int32_t y) {
    const auto [start, drop] = DropTiles(tile, grid, x, y);
    SwapTiles(picture, start, drop);
    return {std::min(start.Left, drop.Left), std::min(start.Top, drop.Top), std::max(start.Right, drop.Right),
            std::max(start.Bottom, drop.Bottom)};
}

}  // namespace tilora
