#pragma once
// The grid over the displayed picture. No grid is stored: it is derived at
// every use from the picture control's size and the current counts.
#include <cstdint>

#include "picture/Color.h"

namespace tilora {

struct TTileGrid {
    TSize Control;      // the picture control's size (the picture's, once one is shown)
    int32_t Rows = 2;   // 2..99
    int32_t Cols = 2;   // 2..99

    int32_t TileWidth() const { return Control.Width / Cols; }
    int32_t TileHeight() const { return Control.Height / Rows; }

    // The tile containing (x, y): coordinates snapped down to multiples of
    // the tile size with division truncating toward zero, nothing clamped.
    // Throws EError("Division by zero") for a tile size of 0.
    TRect TileRectAt(int32_t x, int32_t y) const;

    // The cell in column c, row r.
    TRect CellRect(int32_t c, int32_t r) const;
};

// The x (or y) edge of the tile containing x: (x div size) * size.
// Throws EError("Division by zero") when size is 0.
int32_t SnapToTile(int32_t x, int32_t size);

} // namespace tilora
