#include "tiles/Mix.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "picture/Canvas.h"
#include "picture/Cores.h"
#include "picture/Error.h"

namespace tilora {

namespace {

// Counts outside the grid's range would index past the occupancy table.
void CheckCounts(int32_t rows, int32_t cols) {
    const auto inRange = [](int32_t n) { return n >= kMinCount && n <= kMaxCount; };
    if (inRange(rows) && inRange(cols)) return;
    throw EError("Invalid tile count", std::to_string(rows) + " rows by " + std::to_string(cols) +
                                           " columns; each count runs from " + std::to_string(kMinCount) + " to " +
                                           std::to_string(kMaxCount));
}

// Tiles can move as plain row segments when both pictures share one layout
// of whole-byte pixels and hold the whole grid area.
bool CopyRowsDirectly(const TBitmap& displayed, const TBitmap& loaded, const TTileGrid& grid) {
    const TPixelFormat& a = displayed.Format();
    const TPixelFormat& b = loaded.Format();
    const int64_t gridWidth = int64_t(grid.Cols) * grid.TileWidth(),
                  gridHeight = int64_t(grid.Rows) * grid.TileHeight();
    return a.BitsPerPixel % 8 == 0 && a.BitsPerPixel == b.BitsPerPixel && a.Masks == b.Masks &&
           a.Palette == b.Palette && gridWidth > 0 && gridHeight > 0 && gridWidth <= displayed.Width() &&
           gridWidth <= loaded.Width() && gridHeight <= displayed.Height() && gridHeight <= loaded.Height();
}

// Generic over the source so that the usual TRandom's draws are inlined:
// a 99 x 99 plan takes about 190,000 of them.
template <class TSource>
std::vector<TCell> DrawPlan(int32_t rows, int32_t cols, TSource& random) {
    // One byte per possible cell, column by column: cell (c, r) at c * 99 + r.
    std::array<uint8_t, kMaxCount * kMaxCount> taken{};
    std::vector<TCell> plan;
    plan.reserve(size_t(rows) * size_t(cols));
    for (int32_t i = 0; i < cols; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            TCell cell;
            do {
                cell.Col = random.Random(cols);
                cell.Row = random.Random(rows);
            } while (taken[size_t(cell.Col) * kMaxCount + size_t(cell.Row)]);
            taken[size_t(cell.Col) * kMaxCount + size_t(cell.Row)] = 1;
            plan.push_back(cell);
        }
    }
    return plan;
}

// Where each displayed cell's tile comes from, row by row of cells.
std::vector<TCell> SourcesOfCells(const TTileGrid& grid, const std::vector<TCell>& plan) {
    std::vector<TCell> sourceOf(plan.size());
    for (int32_t i = 0; i < grid.Cols; ++i)
        for (int32_t j = 0; j < grid.Rows; ++j) {
            const TCell target = plan[size_t(i) * size_t(grid.Rows) + size_t(j)];
            sourceOf[size_t(target.Row) * size_t(grid.Cols) + size_t(target.Col)] = {i, j};
        }
    return sourceOf;
}

// Writes displayed rows first..last-1 in order, each put together from the
// segments of the tiles that land in it. The segments lie far apart, too
// many for the processor to see them as streams, so the next row's are
// asked for while this one is copied.
void CopyTileRows(TBitmap& displayed, const TBitmap& loaded, const TTileGrid& grid, const std::vector<TCell>& sourceOf,
                  int32_t first, int32_t last) {
    const size_t tileBytes = size_t(grid.TileWidth()) * size_t(loaded.BitsPerPixel() / 8);
    const int32_t th = grid.TileHeight();
    const auto segment = [&](int32_t y, int32_t c) {
        const TCell from = sourceOf[size_t(y / th) * size_t(grid.Cols) + size_t(c)];
        return loaded.ScanLine(from.Row * th + y % th) + size_t(from.Col) * tileBytes;
    };
    for (int32_t y = first; y < last; ++y) {
        if (y + 1 < last)
            for (int32_t c = 0; c < grid.Cols; ++c) {
                const uint8_t* next = segment(y + 1, c);
                for (size_t k = 0; k < tileBytes; k += 64) __builtin_prefetch(next + k);
                __builtin_prefetch(next + tileBytes - 1);
            }
        uint8_t* out = displayed.ScanLine(y);
        for (int32_t c = 0; c < grid.Cols; ++c, out += tileBytes) std::memcpy(out, segment(y, c), tileBytes);
    }
}

// Below this many bytes a second thread costs more than it saves.
constexpr size_t kBytesWorthSplitting = size_t(4) << 20;

// Runs work(first, last) over rows 0..rows-1 in bands, one per core. Tile
// segments are short scattered copies, bound by how many memory reads a
// core keeps in flight, so each core adds its own.
void SplitRowsAcrossCores(int32_t rows, size_t bytes, const std::function<void(int32_t, int32_t)>& work) {
    const unsigned cores = std::clamp(UsableCores(), 1u, 8u);
    const int32_t bands = bytes < kBytesWorthSplitting ? 1 : int32_t(std::min<unsigned>(cores, unsigned(rows)));
    std::vector<std::jthread> helpers;
    int32_t first = 0;
    for (int32_t band = 1; band < bands; ++band) {
        const int32_t last = int32_t(int64_t(rows) * band / bands);
        try {
            helpers.emplace_back(work, first, last);
            first = last;
        } catch (const std::system_error&) {
            break;  // no thread to be had: the rest runs here
        }
    }
    work(first, rows);
}

}  // namespace

std::vector<TCell> DrawMixPlan(int32_t rows, int32_t cols, IRandom& random) {
    CheckCounts(rows, cols);
    if (auto* usual = dynamic_cast<TRandom*>(&random)) return DrawPlan(rows, cols, *usual);
    return DrawPlan(rows, cols, random);
}

void MixTiles(TBitmap& displayed, TBitmap& loaded, const TTileGrid& grid, IRandom& random) {
    CheckCounts(grid.Rows, grid.Cols);  // before the loaded picture is resized
    loaded.SetHeight(grid.Control.Height);
    loaded.SetWidth(grid.Control.Width);
    const std::vector<TCell> plan = DrawMixPlan(grid.Rows, grid.Cols, random);
    CopyTilesFrom(displayed, loaded, grid, SourcesOfCells(grid, plan));
}

void CopyTilesFrom(TBitmap& displayed, const TBitmap& source, const TTileGrid& grid,
                   const std::vector<TCell>& sourceOf) {
    if (CopyRowsDirectly(displayed, source, grid)) {
        const int32_t rows = grid.Rows * grid.TileHeight();
        SplitRowsAcrossCores(rows, size_t(rows) * displayed.Stride(), [&](int32_t first, int32_t last) {
            CopyTileRows(displayed, source, grid, sourceOf, first, last);
        });
        return;
    }
    for (int32_t r = 0; r < grid.Rows; ++r)
        for (int32_t c = 0; c < grid.Cols; ++c) {
            const TCell from = sourceOf[size_t(r) * size_t(grid.Cols) + size_t(c)];
            CopyRect(displayed, grid.CellRect(c, r), source, grid.CellRect(from.Col, from.Row));
        }
}

void UnmixTiles(TBitmap& picture, const TTileGrid& grid, IRandom& random) {
    CheckCounts(grid.Rows, grid.Cols);
    const std::vector<TCell> plan = DrawMixPlan(grid.Rows, grid.Cols, random);
    const TBitmap mixed(picture);
    for (int32_t i = 0; i < grid.Cols; ++i)
        for (int32_t j = 0; j < grid.Rows; ++j) {
            const TCell target = plan[size_t(i) * size_t(grid.Rows) + size_t(j)];
            CopyRect(picture, grid.CellRect(i, j), mixed, grid.CellRect(target.Col, target.Row));
        }
}

void RestoreTiles(TBitmap& displayed, TBitmap& loaded) {
    CopyRect(displayed, loaded.Bounds(), loaded, loaded.Bounds());
}

}  // namespace tilora
