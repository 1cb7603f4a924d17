#pragma once
// The rules of editing tiles with the mouse, shared by the window and
// tilora-cli: which presses and releases edit, the tile a press records, what
// each left-click mode does to it and which tiles a drop exchanges. The
// caller owns the cursor and the repainting.
#include <cstdint>

#include "picture/Bitmap.h"
#include "tiles/TileGrid.h"

namespace tilora {

enum class TLeftClickMode { Drags = 0, FlipHorz = 1, FlipVert = 2, Rotate90 = 3, RotateMinus90 = 4 };

enum class TMouseButton { Left, Middle, Right };

// The recorded tile: top-left corner of the tile under the last accepted press.
struct TRecordedTile {
    int32_t Left = 0, Top = 0;
};

// A press edits (records a tile, then starts a drag or changes the tile)
// only with the left button while a picture is open.
bool PressEdits(TMouseButton button, bool pictureOpen);

// A release ends a drag only with the left button, in Drags, while a picture
// is open; the press need not have been one.
bool ReleaseDrops(TMouseButton button, TLeftClickMode mode, bool pictureOpen);

// Records the tile under (x, y): Left first, then Top. Throws
// EError("Division by zero") for a tile size of 0, with Left already
// recorded when only the height is 0.
void RecordTile(TRecordedTile& tile, const TTileGrid& grid, int32_t x, int32_t y);

// The recorded tile at the current tile size; it may reach past the
// picture's right or bottom edge.
TRect RecordedTileRect(const TRecordedTile& tile, const TTileGrid& grid);

// Applies a flip or turn mode to the recorded tile and returns the changed
// rectangle (empty for Drags, which only starts a drag).
TRect ApplyPressMode(TBitmap& picture, const TRecordedTile& tile, const TTileGrid& grid, TLeftClickMode mode);

// The two tiles a drop at (x, y) exchanges, both cut by the grid current at
// the release. Throws EError("Division by zero") for a tile size of 0.
struct TDropTiles {
    TRect Start, Drop;
};
TDropTiles DropTiles(const TRecordedTile& tile, const TTileGrid& grid, int32_t x, int32_t y);

// The end of a drag released at (x, y): exchanges the recorded tile with the
// tile under the release point (SwapTiles). Throws EError("Division by
// zero") before anything is copied. Returns the union of the two rectangles.
TRect DropTile(TBitmap& picture, const TRecordedTile& tile, const TTileGrid& grid, int32_t x, int32_t y);

}  // namespace tilora
