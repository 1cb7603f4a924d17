#include "tiles/Solution.h"

#include "picture/Error.h"
#include "tiles/TileEdit.h"
#include "tiles/TileEditor.h"
#include "tiles/TileMap.h"

namespace tilora {

namespace {

// The tile each cell takes, checked: every tile once, turns 0..3, and odd
// turns only for square tiles.
std::vector<TCell> SourcesOf(const TTileGrid& grid, const TSolution& solution) {
    const size_t cells = size_t(grid.Rows) * size_t(grid.Cols);
    if (solution.Rows != grid.Rows || solution.Cols != grid.Cols || solution.Cells.size() != cells)
        throw EError("The solution does not fit the grid");
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    std::vector<uint8_t> used(cells, 0);
    std::vector<TCell> sourceOf(cells);
    for (size_t i = 0; i < cells; ++i) {
        const TPlacement& p = solution.Cells[i];
        if (p.Source.Col < 0 || p.Source.Row < 0 || p.Source.Col >= grid.Cols || p.Source.Row >= grid.Rows ||
            used[size_t(p.Source.Row) * size_t(grid.Cols) + size_t(p.Source.Col)]++ || p.Turns > 3 ||
            (p.Turns % 2 == 1 && tw != th))
            throw EError("The solution does not fit the grid");
        sourceOf[i] = p.Source;
    }
    return sourceOf;
}

// Mirrors and turns each placed tile with the editor's own steps, handed
// the cell's tile and the step.
template <class TStep>
void OrientTiles(const TTileGrid& grid, const TSolution& solution, TStep&& step) {
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c) {
            const TPlacement& p = solution.Cells[size_t(r) * size_t(grid.Cols) + size_t(c)];
            const TRecordedTile tile{c * grid.TileWidth(), r * grid.TileHeight()};
            // A half turn is both mirrors, which also holds for tiles that
            // are not square.
            const bool half = p.Turns == 2;
            if (p.Mirror != half) step(tile, TLeftClickMode::FlipHorz);
            if (half) step(tile, TLeftClickMode::FlipVert);
            if (p.Turns == 1) step(tile, TLeftClickMode::Rotate90);
            if (p.Turns == 3) step(tile, TLeftClickMode::RotateMinus90);
        }
}

}  // namespace

void ApplySolution(TBitmap& picture, const TTileGrid& grid, const TSolution& solution) {
    const std::vector<TCell> sourceOf = SourcesOf(grid, solution);
    if (grid.TileWidth() <= 0 || grid.TileHeight() <= 0) return;
    const TBitmap given(picture);
    CopyTilesFrom(picture, given, grid, sourceOf);
    OrientTiles(grid, solution,
                [&](const TRecordedTile& tile, TLeftClickMode mode) { ApplyPressMode(picture, tile, grid, mode); });
}

void ApplySolution(TTileMap& map, const TTileGrid& grid, const TSolution& solution) {
    const std::vector<TCell> sourceOf = SourcesOf(grid, solution);
    if (grid.TileWidth() <= 0 || grid.TileHeight() <= 0) return;
    map.Arrange(sourceOf);
    OrientTiles(grid, solution,
                [&](const TRecordedTile& tile, TLeftClickMode mode) { map.ApplyPressMode(tile, mode); });
}

}  // namespace tilora
