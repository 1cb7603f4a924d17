#include "tiles/TileMap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "picture/Canvas.h"
#include "picture/PixelAccess.h"

namespace tilora {

TTileMap::TTileMap(const TBitmap& loaded, const TTileGrid& grid) : loaded_(&loaded), grid_(grid) {
    // An empty picture shows nothing whatever its control's size; any other
    // must be the picture the grid was laid over.
    if (loaded.Empty()) grid_.Control = {0, 0};
    else if (grid.Control.Width != loaded.Width() || grid.Control.Height != loaded.Height())
        throw std::invalid_argument("a tile map's grid must lie over its picture");
    if (grid.Cols < 1 || grid.Rows < 1) throw std::invalid_argument("a tile map needs at least one tile");
    cells_ = TTileCells<TSource>(grid_);
    for (int32_t r = 0; r < cells_.Rows(); ++r)
        for (int32_t c = 0; c < cells_.Cols(); ++c)
            cells_(c, r) = {loaded_, c * cells_.TileWidth(), r * cells_.TileHeight()};
}

TTileMap TTileMap::EditingInPlace(TBitmap& loaded, const TTileGrid& grid) {
    TTileMap map(loaded, grid);
    map.writable_ = &loaded;
    return map;
}

void TTileMap::Mix(const std::vector<TCell>& plan) { cells_.Arrange(MixSources(plan, grid_.Cols, grid_.Rows)); }

void TTileMap::Unmix(const std::vector<TCell>& plan) { cells_.Arrange(UnmixSources(plan, grid_.Cols, grid_.Rows)); }

void TTileMap::Arrange(const std::vector<TCell>& sources) { cells_.Arrange(sources); }

int32_t TTileMap::RowOfCells(int32_t y) const {
    return cells_.TileHeight() > 0 ? std::min(y / cells_.TileHeight(), cells_.Rows() - 1) : cells_.Rows() - 1;
}

TBitmap& TTileMap::HoldApart(int32_t c, int32_t r) {
    TSource& cell = cells_(c, r);
    for (const auto& held : held_)
        if (held.get() == cell.Bitmap) return *held;
    const int32_t w = cells_.Width(c), h = cells_.Height(r);
    // Pixels under a byte are written by rewriting their byte, so those
    // bitmaps start defined.
    auto held =
        std::make_unique<TBitmap>(loaded_->BitsPerPixel() < 8 ? TBitmap(w, h, loaded_->Format())
                                                              : TBitmap::Uninitialized(w, h, loaded_->Format()));
    CopyRect(*held, held->Bounds(), *cell.Bitmap, {cell.X, cell.Y, cell.X + w, cell.Y + h});
    cell = {held.get(), 0, 0};
    held_.push_back(std::move(held));
    return *held_.back();
}

void TTileMap::ApplyPressMode(const TRecordedTile& tile, TLeftClickMode mode) {
    if (mode == TLeftClickMode::Drags) return;
    int32_t c, r, w, h;
    if (tile.Left % std::max(cells_.TileWidth(), 1) != 0 || tile.Top % std::max(cells_.TileHeight(), 1) != 0)
        throw std::invalid_argument("a tile recorded on another grid");
    if (!cells_.CellOf({tile.Left, tile.Top, tile.Left, tile.Top}, c, r, w, h)) return;
    const TSource& cell = cells_(c, r);
    if (writable_ && cell.Bitmap == loaded_) {
        // The cell shows a tile of the loaded picture of its own size (only
        // tiles of one size exchange places whole), whose part inside the
        // picture is the cell's: the editor's rule on that tile in place.
        tilora::ApplyPressMode(*writable_, TRecordedTile{cell.X, cell.Y}, grid_, mode);
        return;
    }
    // The tile's part inside the picture, in a bitmap of just that size: a
    // pixel lies inside it exactly when it lies inside the picture, and the
    // edits read and write nothing outside their tile, so the one rule of
    // the editor gives the same pixels here.
    tilora::ApplyPressMode(HoldApart(c, r), TRecordedTile{0, 0}, grid_, mode);
}

void TTileMap::DropTile(const TRecordedTile& tile, int32_t x, int32_t y) {
    // As the editor does: both rectangles on the current grid, which throws
    // for a tile size of 0 before anything changes.
    const TRect drop = grid_.TileRectAt(x, y);
    const TRect start = grid_.TileRectAt(tile.Left, tile.Top);
    if (start == drop) return;
    int32_t ca, ra, wa, ha, cb, rb, wb, hb;
    // Pixels trade places only where both partners lie inside the picture.
    if (!cells_.CellOf(start, ca, ra, wa, ha) || !cells_.CellOf(drop, cb, rb, wb, hb)) return;
    if (wa == wb && ha == hb) {
        std::swap(cells_(ca, ra), cells_(cb, rb));
        return;
    }
    // A tile cut by the picture's edge and one cut otherwise (or not at all):
    // only their common part trades places.
    const TRect common{0, 0, std::min(wa, wb), std::min(ha, hb)};
    TBitmap& a = HoldApart(ca, ra);
    TBitmap& b = HoldApart(cb, rb);
    TBitmap keep = TBitmap::Uninitialized(int32_t(common.Width()), int32_t(common.Height()), a.Format());
    CopyRect(keep, common, a, common);
    CopyRect(a, common, b, common);
    CopyRect(b, common, keep, common);
}

TRowSource TTileMap::Rows() const {
    if (loaded_->Empty()) return {{0, 0}, loaded_->Format(), [](int32_t, TRowPieces&) {}};
    const int bits = loaded_->BitsPerPixel();
    if (bits % 8 == 0) {
        return {loaded_->Size(), loaded_->Format(),
                [this, bytes = size_t(bits / 8)](int32_t y, TRowPieces& pieces) {
                    const int32_t r = RowOfCells(y);
                    const int32_t v = y - r * cells_.TileHeight();
                    for (int32_t c = 0; c < cells_.Cols(); ++c) {
                        const size_t size = size_t(cells_.Width(c)) * bytes;
                        if (size == 0) continue;
                        const TSource& cell = cells_(c, r);
                        const uint8_t* data = cell.Bitmap->ScanLine(cell.Y + v) + size_t(cell.X) * bytes;
                        if (!pieces.empty() && pieces.back().data() + pieces.back().size() == data)
                            pieces.back() = {pieces.back().data(), pieces.back().size() + size};
                        else pieces.emplace_back(data, size);
                    }
                },
                true};
    }
    // 1 and 4 bits: a cell may start inside a byte, so the row is put
    // together pixel by pixel.
    std::vector<uint8_t> row(UsedRowBytes(loaded_->Width(), bits));
    return {loaded_->Size(), loaded_->Format(), [this, bits, row](int32_t y, TRowPieces& pieces) mutable {
                const int32_t r = RowOfCells(y);
                const int32_t v = y - r * cells_.TileHeight();
                DispatchBits(bits, [&](auto b) {
                    using Row = TPixelRow<decltype(b)::value>;
                    int32_t x = 0;
                    for (int32_t c = 0; c < cells_.Cols(); ++c) {
                        const TSource& cell = cells_(c, r);
                        const uint8_t* from = cell.Bitmap->ScanLine(cell.Y + v);
                        for (int32_t u = 0, w = cells_.Width(c); u < w; ++u, ++x)
                            Row::Set(row.data(), x, Row::Get(from, cell.X + u));
                    }
                });
                pieces.emplace_back(row.data(), row.size());
            }};
}

}  // namespace tilora
