#pragma once
// The words every stage of the solver speaks: sides of a tile, the eight
// ways a tile can lie, and the steps to a neighbouring cell.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tilora::solve {

// Sides of a tile as it is shown, clockwise from the top.
constexpr int kTop = 0, kRight = 1, kBottom = 2, kLeft = 3;
constexpr int Opposite(int side) { return (side + 2) & 3; }
// Where a side ends up when the tile is mirrored left to right.
constexpr std::array<int, 4> kMirrorSide{kTop, kLeft, kBottom, kRight};

// An orientation: bit 2 mirrors the stored tile left to right, then bits
// 0-1 turn it that many quarter turns counter-clockwise.
constexpr bool Mirrored(int o) { return (o & 4) != 0; }
constexpr int TurnsOf(int o) { return o & 3; }
// The stored side that shows as `side` under orientation o. A quarter turn
// counter-clockwise brings the right side to the top.
constexpr int StoredSide(int o, int side) {
    const int turned = (side + TurnsOf(o)) & 3;
    return Mirrored(o) ? kMirrorSide[size_t(turned)] : turned;
}
// The orientation g applied after o.
constexpr int Compose(int g, int o) {
    const int t = Mirrored(g) ? TurnsOf(g) - TurnsOf(o) : TurnsOf(g) + TurnsOf(o);
    return ((Mirrored(g) != Mirrored(o)) ? 4 : 0) | (t & 3);
}

// Where cell (x, y) of a w x h block goes when the block is mirrored and
// turned as g says (as the whole picture is turned).
constexpr std::pair<int32_t, int32_t> TurnedCell(int32_t x, int32_t y, int32_t w, int32_t h, int g) {
    if (Mirrored(g)) x = w - 1 - x;
    for (int k = 0; k < TurnsOf(g); ++k) {
        const int32_t nx = y, ny = w - 1 - x;
        x = nx, y = ny;
        std::swap(w, h);
    }
    return {x, y};
}
// The orientation that undoes g.
constexpr int Undone(int g) { return Mirrored(g) ? g : (4 - TurnsOf(g)) & 3; }

// The step to the neighbouring cell on each side.
constexpr int kDx[4] = {0, 1, 0, -1};
constexpr int kDy[4] = {-1, 0, 1, 0};

}  // namespace tilora::solve
