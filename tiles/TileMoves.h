#pragma once
// A tile map's arrangement without its pixels: which tile each cell shows,
// mirrored and turned how, for writers that move the tiles themselves (a
// JPEG's blocks, picture/JpegBlocks.h).
//
// The cells and operations are TTileMap's (tiles/TileMap.h), the strips'
// tiles included, and give the same arrangement. What no tile move can
// give is not made: flipping or turning a tile the picture's edge cuts,
// turning a tile that is not square (both paint part of the tile black),
// and exchanging two tiles of different sizes (only their common part
// trades places). The first such edit's reason is kept (Refusal) and the
// edits after it are not made either.
#include <cstdint>
#include <string>
#include <vector>

#include "picture/JpegBlocks.h"
#include "picture/Orientation.h"
#include "tiles/Mix.h"
#include "tiles/TileCells.h"
#include "tiles/TileEditor.h"
#include "tiles/TileGrid.h"

namespace tilora {

// Whether `count` tiles along a side `length` long (each length div count)
// are each a whole number of `grain`, and none empty.
constexpr bool TilesOfWholeGrain(int32_t length, int32_t count, int32_t grain) {
    return count > 0 && grain > 0 && length / count > 0 && (length / count) % grain == 0;
}

// The counts in kMinCount..kMaxCount nearest to `count` on each side whose
// tiles are whole grains (TilesOfWholeGrain), 0 where there is none.
struct TNearCounts {
    int32_t Below = 0, Above = 0;
};
TNearCounts NearestCountsOfWholeGrain(int32_t length, int32_t count, int32_t grain);

class TTileMoves {
public:
    // Cut by `grid`, whose Control is the picture's size.
    explicit TTileMoves(const TTileGrid& grid);

    // As TTileMap's functions of the same names.
    void Mix(const std::vector<TCell>& plan);
    void Unmix(const std::vector<TCell>& plan);
    void Arrange(const std::vector<TCell>& sources);
    void ApplyPressMode(const TRecordedTile& tile, TLeftClickMode mode);
    void DropTile(const TRecordedTile& tile, int32_t x, int32_t y);

    // Why an edit could not be made as a tile move, or empty.
    const std::string& Refusal() const { return refusal_; }

    // Every cell that does not show its own tile upright: the cell, where
    // its tile lies in the picture, and how it is shown.
    std::vector<TBlockMove> Moves() const;

private:
    struct TShown {
        int32_t Col = 0, Row = 0;  // the cell whose tile this cell shows
        TOrientation Orientation;
    };

    void Refuse(std::string why);

    TTileGrid grid_;
    TTileCells<TShown> cells_;
    std::string refusal_;
};

}  // namespace tilora
