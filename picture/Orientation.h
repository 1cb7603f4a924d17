#pragma once
// The eight ways a tile can be shown mirrored and turned, as one value that
// edits compose into, for code that moves tiles without their pixels.
#include <cstdint>

namespace tilora {

// A tile of width W and height H shown this way has at its pixel (x, y) the
// tile's own pixel Map(x, y): (x, y) exchanged first when Transpose (the tile
// is then square), then x mirrored (W - 1 - x) when MirrorX, then y mirrored
// when MirrorY.
struct TOrientation {
    bool Transpose = false;
    bool MirrorX = false;
    bool MirrorY = false;

    constexpr bool IsUpright() const { return !Transpose && !MirrorX && !MirrorY; }
    // 0..7, the three flags as bits: an index for tables.
    constexpr int Index() const { return (Transpose ? 4 : 0) | (MirrorX ? 2 : 0) | (MirrorY ? 1 : 0); }
    static constexpr TOrientation FromIndex(int i) { return {(i & 4) != 0, (i & 2) != 0, (i & 1) != 0}; }

    template <class T>
    constexpr void Map(T width, T height, T& x, T& y) const {
        if (Transpose) {
            const T t = x;
            x = y;
            y = t;
        }
        if (MirrorX) x = width - 1 - x;
        if (MirrorY) y = height - 1 - y;
    }

    friend constexpr bool operator==(const TOrientation&, const TOrientation&) = default;
};

// What the tile editor's modes do to a tile, as orientations: a tile shown
// as `o` and then edited so is shown as Then(o, edit).
inline constexpr TOrientation kMirrorLeftRight{false, true, false};
inline constexpr TOrientation kMirrorTopBottom{false, false, true};
// Counter-clockwise, the new (x, y) is the old (N - 1 - y, x); clockwise,
// the old (y, N - 1 - x).
inline constexpr TOrientation kQuarterTurnLeft{true, true, false};
inline constexpr TOrientation kQuarterTurnRight{true, false, true};

// The orientation of a tile shown as `shown` and then, as it is shown, as
// `edit`: pixel (x, y) is shown's Map of edit's Map of (x, y).
constexpr TOrientation Then(const TOrientation& shown, const TOrientation& edit) {
    // The outer map takes its x from the inner one's y when it transposes;
    // the mirrors follow their coordinate.
    if (shown.Transpose) return {!edit.Transpose, shown.MirrorX != edit.MirrorY, shown.MirrorY != edit.MirrorX};
    return {edit.Transpose, shown.MirrorX != edit.MirrorX, shown.MirrorY != edit.MirrorY};
}

}  // namespace tilora
