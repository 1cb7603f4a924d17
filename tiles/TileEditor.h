#pragma once
// What a left press and a left release on the picture do, shared by the
// window and tilora-cli. The caller decides whether the press counts (left
// button, a picture open) and owns the cursor.
#include <cstdint>

#include "picture/Bitmap.h"
#include "tiles/TileGrid.h"

namespace tilora {

enum class TLeftClickMode { Drags = 0, FlipHorz = 1, FlipVert = 2, Rotate90 = 3, RotateMinus90 = 4 };

// The recorded tile: top-left corner of the tile under the last accepted press.
struct TRecordedTile {
    int32_t Left = 0, Top = 0;
};

// Records the tile under (x, y): Left first, then Top. Throws
// EError("Division by zero") for a tile size of 0, with Left already
// recorded when only the height is 0.
void RecordTile(TRecordedTile& tile, const TTileGrid& grid, int32_t x, int32_t y);

// Applies a flip or turn mode to the recorded tile and returns the changed
// rectangle (empty for Drags, which only starts a drag).
TRect ApplyPressMode(TBitmap& picture, const TRecordedTile& tile, const TTileGrid& grid, TLeftClickMode mode);

// The end of a drag released at (x, y): exchanges the recorded tile with the
// tile under the release point. Throws EError("Division by zero") before
// anything is copied. Returns the union of the two rectangles.
TRect DropTile(TBitmap& picture, const TRecordedTile& tile, const TTileGrid& grid, int32_t x, int32_t y);

} // namespace tilora
