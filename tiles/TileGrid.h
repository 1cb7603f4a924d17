#pragma once
// The grid over the displayed picture. No grid is stored: it is derived at
// every use from the picture control's size and the current counts.
#include <cstdint>

#include "picture/Color.h"

namespace tilora {

// The range of the row and column counts. Everything sized by a count (the
// occupancy table of a mix) is sized by kMaxCount.
inline constexpr int32_t kMinCount = 2;
inline constexpr int32_t kMaxCount = 99;

// The picture control's size while the picture shown is empty: the window's
// client area under the menu bar.
inline constexpr TSize kEmptyControlSize{456, 329};

struct TTileGrid {
    TSize Control;             // the picture control's size (the picture's, once one is shown)
    int32_t Rows = kMinCount;  // kMinCount..kMaxCount
    int32_t Cols = kMinCount;  // kMinCount..kMaxCount

    int32_t TileWidth() const { return Control.Width / Cols; }
    int32_t TileHeight() const { return Control.Height / Rows; }

    // The tile containing (x, y): coordinates snapped down to multiples of
    // the tile size with division truncating toward zero, nothing clamped.
    // Throws EError("Division by zero") for a tile size of 0.
    TRect TileRectAt(int32_t x, int32_t y) const;

    // The cell in column c, row r.
    TRect CellRect(int32_t c, int32_t r) const;
};

// Cells along one side of a picture `length` long, as tile maps cut it: the
// grid's `count` tiles, then the strip past them cut into tiles of the same
// size, its last one as long as what is left (at least one cell, of length
// 0 when nothing is). Tiles of size 0 leave the whole side to the one cell
// past the grid.
int32_t CellsAlong(int32_t length, int32_t count, int32_t tile);

// The x (or y) edge of the tile containing x: (x div size) * size.
// Throws EError("Division by zero") when size is 0.
int32_t SnapToTile(int32_t x, int32_t size);

}  // namespace tilora
