#pragma once
// Mixing, unmixing and restoring.
#include <cstdint>
#include <vector>

#include "picture/Bitmap.h"
#include "tiles/Random.h"
#include "tiles/TileGrid.h"

namespace tilora {

struct TCell {
    int32_t Col = 0, Row = 0;
    friend constexpr bool operator==(const TCell&, const TCell&) = default;
};

// The target cell of every source tile, sources taken column by column
// (index i * rows + j for source column i, row j): for each, a column then a
// row are drawn, again until the cell is free (a kMaxCount x kMaxCount
// occupancy table). This, MixTiles and UnmixTiles throw EError for a count
// outside kMinCount..kMaxCount, before anything changes.
std::vector<TCell> DrawMixPlan(int32_t rows, int32_t cols, IRandom& random);

// "Mix Image": sizes `loaded` to the control (height first, then width) and
// copies every tile of its grid area to its cell of `displayed`, one block
// copy a tile. The remainder strips of `displayed` are not written.
void MixTiles(TBitmap& displayed, TBitmap& loaded, const TTileGrid& grid, IRandom& random);

// Undoes a mix drawn with the same counts and random sequence on a picture
// of the same size: every tile goes back to its own cell.
void UnmixTiles(TBitmap& picture, const TTileGrid& grid, IRandom& random);

// Fills every cell of `displayed` with a tile of `source` (same grid, same
// size): cell (c, r) takes the tile at sourceOf[r * cols + c]. The same
// block copies as a mix; the remainder strips are not written.
void CopyTilesFrom(TBitmap& displayed, const TBitmap& source, const TTileGrid& grid,
                   const std::vector<TCell>& sourceOf);

// "Restore Image": copies the whole loaded picture onto the displayed one.
void RestoreTiles(TBitmap& displayed, TBitmap& loaded);

}  // namespace tilora
