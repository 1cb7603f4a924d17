#pragma once
// A picture described as another picture seen through its tiles: which tile
// of the loaded picture each cell of the grid shows, with the few tiles an
// edit has changed kept in small bitmaps of their own. Writers take it row
// by row through Rows(), so a mixed or edited picture is saved without a
// second copy of the whole picture ever being made.
//
// The cells cut the picture along the grid's tile size: Cols x Rows tiles,
// then the tiles the strips past the grid hold (a strip W - Cols *
// TileWidth wide on the right, H - Rows * TileHeight high at the bottom),
// whole ones first and the part of one the edge cuts last. Mixes leave the
// strips alone; the editor edits their whole tiles like any other.
//
// The loaded picture must outlive the map and stay unchanged while it lives,
// except by the map itself when it edits in place.
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/RowSource.h"
#include "tiles/Mix.h"
#include "tiles/TileCells.h"
#include "tiles/TileEditor.h"
#include "tiles/TileGrid.h"

namespace tilora {

class TTileMap {
public:
    // `loaded` unchanged, cut by `grid`, whose Control is the loaded
    // picture's size.
    TTileMap(const TBitmap& loaded, const TTileGrid& grid);
    // The same over a picture the map may change: a tile flipped or turned
    // while it shows the loaded picture's own pixels is flipped or turned
    // there, as every cell shows pixels no other cell shows, instead of
    // being copied first. `loaded` must be used only through the map.
    static TTileMap EditingInPlace(TBitmap& loaded, const TTileGrid& grid);

    // The picture MixTiles would make of this one with the plan DrawMixPlan
    // drew for the grid's counts: source tile (i, j) lands in cell
    // plan[i * Rows + j]. The strips stay.
    void Mix(const std::vector<TCell>& plan);
    // The picture UnmixTiles would make of this one with the same plan.
    void Unmix(const std::vector<TCell>& plan);

    // Cell (c, r) of the Cols x Rows tiles shows what cell sources[r * Cols
    // + c] showed, each cell named once; the strips stay.
    void Arrange(const std::vector<TCell>& sources);
    // The tile editor's press and release, as TileEditor's functions of the
    // same names do them to a picture in memory. The tile must have been
    // recorded on this map's grid (RecordTile), as the editor's caller does.
    void ApplyPressMode(const TRecordedTile& tile, TLeftClickMode mode);
    void DropTile(const TRecordedTile& tile, int32_t x, int32_t y);

    // The described picture, row by row, in any order; valid while the map
    // lives and is not changed. Rows of whole-byte formats are handed over
    // as pieces of the loaded picture's own rows (neighbouring pieces that
    // lie one after the other in memory as one), lasting as long as the map;
    // 1- and 4-bit rows are put together in a buffer of the source's own.
    TRowSource Rows() const;

    // How many tiles are held in bitmaps of their own: none after mixes,
    // unmixes and exchanges of whole tiles, one per flipped or turned tile
    // unless the map edits in place, and one per tile of an exchange of
    // tiles of different sizes (an edge cuts one of them).
    size_t TilesHeldApart() const { return held_.size(); }

private:
    // Where a cell's pixels come from: its pixel (u, v) is (X + u, Y + v) of
    // Bitmap.
    struct TSource {
        const TBitmap* Bitmap = nullptr;
        int32_t X = 0, Y = 0;
    };

    // The row of cells picture row y lies in.
    int32_t RowOfCells(int32_t y) const;
    // The cell's pixels in a bitmap of its own, which the map then owns and
    // the cell shows.
    TBitmap& HoldApart(int32_t c, int32_t r);

    const TBitmap* loaded_;
    TBitmap* writable_ = nullptr;  // the loaded picture, when the map may change it
    TTileGrid grid_;
    TTileCells<TSource> cells_;
    std::vector<std::unique_ptr<TBitmap>> held_;  // the tiles held apart
};

}  // namespace tilora
