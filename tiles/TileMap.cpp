#include "tiles/TileMap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "picture/Canvas.h"
#include "picture/PixelAccess.h"

namespace tilora {

TTileMap::TTileMap(const TBitmap& loaded, const TTileGrid& grid)
    : loaded_(&loaded), grid_(grid), cols_(grid.Cols), rows_(grid.Rows) {
    // An empty picture shows nothing whatever its control's size; any other
    // must be the picture the grid was laid over.
    if (loaded.Empty()) grid_.Control = {0, 0};
    else if (grid.Control.Width != loaded.Width() || grid.Control.Height != loaded.Height())
        throw std::invalid_argument("a tile map's grid must lie over its picture");
    if (cols_ < 1 || rows_ < 1) throw std::invalid_argument("a tile map needs at least one tile");
    tileWidth_ = grid_.TileWidth();
    tileHeight_ = grid_.TileHeight();
    cellCols_ = CellsAlong(grid_.Control.Width, cols_, tileWidth_);
    cellRows_ = CellsAlong(grid_.Control.Height, rows_, tileHeight_);
    cells_.resize(size_t(cellCols_) * size_t(cellRows_));
    for (int32_t r = 0; r < cellRows_; ++r)
        for (int32_t c = 0; c < cellCols_; ++c) Cell(c, r) = {loaded_, c * tileWidth_, r * tileHeight_};
}

TTileMap TTileMap::EditingInPlace(TBitmap& loaded, const TTileGrid& grid) {
    TTileMap map(loaded, grid);
    map.writable_ = &loaded;
    return map;
}

int32_t TTileMap::CellWidth(int32_t c) const {
    return c < cellCols_ - 1 ? tileWidth_ : grid_.Control.Width - c * tileWidth_;
}

int32_t TTileMap::CellHeight(int32_t r) const {
    return r < cellRows_ - 1 ? tileHeight_ : grid_.Control.Height - r * tileHeight_;
}

// A plan sends source tile (i, j) to cell plan[i * Rows + j]: a mix shows in
// each cell the tile sent there, an unmix takes each tile back from the cell
// it was sent to. Both are arrangements, which check the plan.
void TTileMap::Mix(const std::vector<TCell>& plan) {
    if (plan.size() != size_t(cols_) * size_t(rows_)) throw std::invalid_argument("a mix plan of another grid");
    // Cells no tile is sent to keep {-1, -1}, which Arrange refuses.
    std::vector<TCell> sources(plan.size(), TCell{-1, -1});
    for (int32_t i = 0; i < cols_; ++i)
        for (int32_t j = 0; j < rows_; ++j) {
            const TCell target = plan[size_t(i) * size_t(rows_) + size_t(j)];
            if (target.Col >= 0 && target.Row >= 0 && target.Col < cols_ && target.Row < rows_)
                sources[size_t(target.Row) * size_t(cols_) + size_t(target.Col)] = {i, j};
        }
    Arrange(sources);
}

void TTileMap::Unmix(const std::vector<TCell>& plan) {
    if (plan.size() != size_t(cols_) * size_t(rows_)) throw std::invalid_argument("a mix plan of another grid");
    std::vector<TCell> sources(plan.size());
    for (int32_t i = 0; i < cols_; ++i)
        for (int32_t j = 0; j < rows_; ++j)
            sources[size_t(j) * size_t(cols_) + size_t(i)] = plan[size_t(i) * size_t(rows_) + size_t(j)];
    Arrange(sources);
}

void TTileMap::Arrange(const std::vector<TCell>& sources) {
    if (sources.size() != size_t(cols_) * size_t(rows_)) throw std::invalid_argument("an arrangement of another grid");
    // Each cell once: the edits in place rely on no two cells showing the
    // same pixels.
    std::vector<uint8_t> named(sources.size(), 0);
    for (const TCell& s : sources)
        if (s.Col < 0 || s.Row < 0 || s.Col >= cols_ || s.Row >= rows_ ||
            named[size_t(s.Row) * size_t(cols_) + size_t(s.Col)]++)
            throw std::invalid_argument("an arrangement must name every tile once");
    const std::vector<TSource> before = cells_;
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < cols_; ++c) {
            const TCell s = sources[size_t(r) * size_t(cols_) + size_t(c)];
            Cell(c, r) = before[size_t(s.Row) * size_t(cellCols_) + size_t(s.Col)];
        }
}

int32_t TTileMap::RowOfCells(int32_t y) const {
    return tileHeight_ > 0 ? std::min(y / tileHeight_, cellRows_ - 1) : cellRows_ - 1;
}

bool TTileMap::CellOf(const TRect& tile, int32_t& c, int32_t& r, int32_t& width, int32_t& height) const {
    // Tiles of the grid start at multiples of the tile size, so one left of
    // or above the picture lies wholly outside it.
    if (tile.Left < 0 || tile.Top < 0 || tileWidth_ == 0 || tileHeight_ == 0) return false;
    c = tile.Left / tileWidth_;
    r = tile.Top / tileHeight_;
    if (c >= cellCols_ || r >= cellRows_) return false;
    width = CellWidth(c);
    height = CellHeight(r);
    return width > 0 && height > 0;
}

TBitmap& TTileMap::HoldApart(int32_t c, int32_t r) {
    TSource& cell = Cell(c, r);
    for (const auto& held : held_)
        if (held.get() == cell.Bitmap) return *held;
    const int32_t w = CellWidth(c), h = CellHeight(r);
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
    if (tile.Left % std::max(tileWidth_, 1) != 0 || tile.Top % std::max(tileHeight_, 1) != 0)
        throw std::invalid_argument("a tile recorded on another grid");
    if (!CellOf({tile.Left, tile.Top, tile.Left, tile.Top}, c, r, w, h)) return;
    const TSource& cell = Cell(c, r);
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
    if (!CellOf(start, ca, ra, wa, ha) || !CellOf(drop, cb, rb, wb, hb)) return;
    if (wa == wb && ha == hb) {
        std::swap(Cell(ca, ra), Cell(cb, rb));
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
                    const int32_t v = y - r * tileHeight_;
                    for (int32_t c = 0; c < cellCols_; ++c) {
                        const size_t size = size_t(CellWidth(c)) * bytes;
                        if (size == 0) continue;
                        const TSource& cell = Cell(c, r);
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
                const int32_t v = y - r * tileHeight_;
                DispatchBits(bits, [&](auto b) {
                    using Row = TPixelRow<decltype(b)::value>;
                    int32_t x = 0;
                    for (int32_t c = 0; c < cellCols_; ++c) {
                        const TSource& cell = Cell(c, r);
                        const uint8_t* from = cell.Bitmap->ScanLine(cell.Y + v);
                        for (int32_t u = 0, w = CellWidth(c); u < w; ++u, ++x)
                            Row::Set(row.data(), x, Row::Get(from, cell.X + u));
                    }
                });
                pieces.emplace_back(row.data(), row.size());
            }};
}

}  // namespace tilora
