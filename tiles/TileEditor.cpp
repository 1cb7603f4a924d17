#include "tiles/TileEditor.h"

#include <algorithm>
#include <limits>

#include "tiles/TileEdit.h"

namespace tilora {

void RecordTile(TRecordedTile& tile, const TTileGrid& grid, int32_t x, int32_t y) {
    // Left is recorded before the height is divided by, as the press does.
    tile.Left = SnapToTile(x, grid.TileWidth());
    tile.Top = SnapToTile(y, grid.TileHeight());
}

TRect ApplyPressMode(TBitmap& picture, const TRecordedTile& tile, const TTileGrid& grid, TLeftClickMode mode) {
    const int64_t right = int64_t(tile.Left) + grid.TileWidth();
    const int64_t bottom = int64_t(tile.Top) + grid.TileHeight();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const TRect rect{tile.Left, tile.Top, int32_t(std::min(right, kMax)), int32_t(std::min(bottom, kMax))};
    switch (mode) {
    case TLeftClickMode::Drags: return {};
    case TLeftClickMode::FlipHorz: FlipTileHorz(picture, rect); break;
    case TLeftClickMode::FlipVert: FlipTileVert(picture, rect); break;
    case TLeftClickMode::Rotate90: RotateTile90(picture, rect); break;
    case TLeftClickMode::RotateMinus90: RotateTileMinus90(picture, rect); break;
    }
    return rect;
}

TRect DropTile(TBitmap& picture, const TRecordedTile& tile, const TTileGrid& grid, int32_t x, int32_t y) {
    // Both rectangles use the grid current at the release, so a corner
    // recorded on another grid is snapped to this one.
    const TRect drop = grid.TileRectAt(x, y);
    const TRect start = grid.TileRectAt(tile.Left, tile.Top);
    SwapTiles(picture, start, drop);
    return {std::min(start.Left, drop.Left), std::min(start.Top, drop.Top), std::max(start.Right, drop.Right),
            std::max(start.Bottom, drop.Bottom)};
}

} // namespace tilora
