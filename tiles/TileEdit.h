#pragma once
// Editing single tiles of a picture in place. Writes outside the picture
// change nothing.
#include "picture/Bitmap.h"

namespace tilora {

// Exchanges the contents of two tiles of one grid (equal or disjoint). A
// pixel trades places only when its partner also lies inside the picture;
// every other pixel keeps its colour, so no tile is ever lost to the outside.
void SwapTiles(TBitmap& picture, const TRect& start, const TRect& drop);

// Flips and turns read black where the tile reaches outside the picture.
void FlipTileHorz(TBitmap& picture, const TRect& tile);
void FlipTileVert(TBitmap& picture, const TRect& tile);
// A quarter turn counter-clockwise, as seen on the screen.
void RotateTile90(TBitmap& picture, const TRect& tile);
// A quarter turn clockwise.
void RotateTileMinus90(TBitmap& picture, const TRect& tile);

}  // namespace tilora
