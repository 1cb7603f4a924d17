#pragma once
// The cells of a grid laid over a picture, whole tiles inside the remainder
// strips included, each holding what the cell shows: their sizes, which
// cell a tile of the grid is, and the arrangements that move what they show
// (the strips' cells stay). The tile map (pixels, TileMap.h) and the tile
// moves (a JPEG's blocks, TileMoves.h) are two kinds of content in the
// same cells, so both arrange a picture alike.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/Color.h"
#include "tiles/Mix.h"
#include "tiles/TileGrid.h"

namespace tilora {

// A plan sends source tile (i, j) to cell plan[i * rows + j]: a mix shows in
// each cell the tile sent there, an unmix takes each tile back from the cell
// it was sent to. Both give the sources an arrangement takes, cell (c, r)
// showing what cell sources[r * cols + c] showed; a plan of another grid
// throws std::invalid_argument, and a plan that sends two tiles to one
// cell gives sources that CheckArrangement refuses.
std::vector<TCell> MixSources(const std::vector<TCell>& plan, int32_t cols, int32_t rows);
std::vector<TCell> UnmixSources(const std::vector<TCell>& plan, int32_t cols, int32_t rows);

// Throws std::invalid_argument unless `sources` names each of the cols x
// rows cells once: the edits in place rely on no two cells showing the same
// pixels.
void CheckArrangement(const std::vector<TCell>& sources, int32_t cols, int32_t rows);

template <class T>
class TTileCells {
public:
    TTileCells() = default;
    // The cells of `grid` over a picture of grid.Control's size, each
    // holding T{}.
    explicit TTileCells(const TTileGrid& grid)
        : grid_(grid),
          tileWidth_(grid.TileWidth()),
          tileHeight_(grid.TileHeight()),
          cols_(CellsAlong(grid.Control.Width, grid.Cols, tileWidth_)),
          rows_(CellsAlong(grid.Control.Height, grid.Rows, tileHeight_)),
          cells_(size_t(cols_) * size_t(rows_)) {}

    // Cells across and down, strips included: at least one past the grid's
    // counts, the last as wide or high as what is left of the picture (0
    // when nothing is).
    int32_t Cols() const { return cols_; }
    int32_t Rows() const { return rows_; }
    int32_t TileWidth() const { return tileWidth_; }
    int32_t TileHeight() const { return tileHeight_; }
    int32_t Width(int32_t c) const { return c < cols_ - 1 ? tileWidth_ : grid_.Control.Width - c * tileWidth_; }
    int32_t Height(int32_t r) const { return r < rows_ - 1 ? tileHeight_ : grid_.Control.Height - r * tileHeight_; }

    T& operator()(int32_t c, int32_t r) { return cells_[size_t(r) * size_t(cols_) + size_t(c)]; }
    const T& operator()(int32_t c, int32_t r) const { return cells_[size_t(r) * size_t(cols_) + size_t(c)]; }

    // The cell a tile rectangle of the grid covers, and how much of the tile
    // lies inside the picture; false when none of it does.
    bool CellOf(const TRect& tile, int32_t& c, int32_t& r, int32_t& width, int32_t& height) const {
        // Tiles of the grid start at multiples of the tile size, so one left
        // of or above the picture lies wholly outside it.
        if (tile.Left < 0 || tile.Top < 0 || tileWidth_ == 0 || tileHeight_ == 0) return false;
        c = tile.Left / tileWidth_;
        r = tile.Top / tileHeight_;
        if (c >= cols_ || r >= rows_) return false;
        width = Width(c);
        height = Height(r);
        return width > 0 && height > 0;
    }

    // Cell (c, r) of the grid's Cols x Rows shows what cell sources[r * Cols
    // + c] showed; the strips stay.
    void Arrange(const std::vector<TCell>& sources) {
        CheckArrangement(sources, grid_.Cols, grid_.Rows);
        const std::vector<T> before = cells_;
        for (int32_t r = 0; r < grid_.Rows; ++r)
            for (int32_t c = 0; c < grid_.Cols; ++c) {
                const TCell s = sources[size_t(r) * size_t(grid_.Cols) + size_t(c)];
                (*this)(c, r) = before[size_t(s.Row) * size_t(cols_) + size_t(s.Col)];
            }
    }

private:
    TTileGrid grid_;
    int32_t tileWidth_ = 0, tileHeight_ = 0;
    int32_t cols_ = 0, rows_ = 0;
    std::vector<T> cells_;  // cols_ x rows_, row by row
};

}  // namespace tilora
