#pragma once
// Editing single tiles of a picture in place. Reads outside the picture
// count as black; writes outside change nothing.
#include "picture/Bitmap.h"

namespace tilora {

// Exchanges the contents of two tiles of one grid (equal or disjoint).
void SwapTiles(TBitmap& picture, const TRect& start, const TRect& drop);

void FlipTileHorz(TBitmap& picture, const TRect& tile);
void FlipTileVert(TBitmap& picture, const TRect& tile);
// A quarter turn counter-clockwise, as seen on the screen.
void RotateTile90(TBitmap& picture, const TRect& tile);
// A quarter turn clockwise.
void RotateTileMinus90(TBitmap& picture, const TRect& tile);

} // namespace tilora
