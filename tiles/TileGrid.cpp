#include "tiles/TileGrid.h"

#include <algorithm>
#include <limits>

#include "picture/Error.h"

namespace tilora {

namespace {

// An edge plus a size, held at the largest coordinate instead of wrapping.
int32_t Advance(int32_t edge, int32_t size) {
    const int64_t end = int64_t(edge) + size;
    return end > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(end);
}

}  // namespace

int32_t CellsAlong(int32_t length, int32_t count, int32_t tile) {
    if (tile <= 0) return count + 1;
    const int32_t strip = length - count * tile;
    return count + std::max(1, (strip + tile - 1) / tile);
}

int32_t SnapToTile(int32_t x, int32_t size) {
    if (size == 0) throw EError(kDivisionByZero);
    return (x / size) * size;  // C++ division truncates toward zero, as the grid wants
}

TRect TTileGrid::TileRectAt(int32_t x, int32_t y) const {
    const int32_t tw = TileWidth(), th = TileHeight();
    const int32_t left = SnapToTile(x, tw);
    const int32_t top = SnapToTile(y, th);
    return {left, top, Advance(left, tw), Advance(top, th)};
}

TRect TTileGrid::CellRect(int32_t c, int32_t r) const {
    const int32_t tw = TileWidth(), th = TileHeight();
    return {c * tw, r * th, (c + 1) * tw, (r + 1) * th};
}

}  // namespace tilora
